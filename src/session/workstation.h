// The activity files written at a login and the binding of the identified user to his
// workstation row.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/error_text.h"
#include "session/login.h"

namespace session {

// Raised when an activity file cannot be created or written; its text names the file, whose name
// (the station code comes from the database) may hold any byte: text() keeps all of it.
class ActivityFileError : public platform::TextError {
  public:
    using platform::TextError::TextError;
};

// Writes ExeDir + "Interfac" + Session.StationCode + "\LOGON.LLF" (the key, Session.UserName, the
// date "dd/mm/yy", the time "hh:nn:ss") and then "\ultativ.LLF" in the same folder (date, time),
// CR LF lines, each file opened, written and closed in turn. The clock is read once per line.
// The folder must exist; it is not created. Throws ActivityFileError; a file written before the
// error stays written.
void WriteActivityFiles(const std::string& key);

// Looks up the workstation row that names Session.UserName (compared upper-cased on both sides).
// Found: Session.StationCode := its ESTACAO (first 3 characters), the caption is set through the
// view and the row's DATBASNAM is returned. Not found: Session.StationCode stays empty, the
// message of noWorkstationMessage() is shown and an empty text is returned.
// Database errors propagate.
std::string BindWorkstation(LoginView& view);

// The message shown when no workstation row names the user (code page 1252, lines broken by CR).
std::string noWorkstationMessage(const std::string& userName);

// The pharmacy shell's caption once a user is identified (code page 1252).
std::string identifiedCaption(const std::string& userName, const std::string& stationCode);

// The query run by BindWorkstation; its one parameter is the upper-cased user name.
extern const char* const kWorkstationQuery;

}  // namespace session
