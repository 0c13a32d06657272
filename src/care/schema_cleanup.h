// The clean-up of the schema-change files, run once by `Timer1` two seconds after the public-health
// or the industrial shell has been activated: the list of failed schema statements is emptied, the
// interface connections are closed and the schema script is deleted. This program applies no
// schema change itself, so the list always stays empty.
#pragma once

#include <stdexcept>
#include <string>

namespace data {
class TDM;
}

namespace care {

// The schema script, deleted without being read.
inline constexpr const char* kSchemaScript = "c:\\orvalima\\SQLTAB.txt";
// The public-health shell's list of failed schema statements.
inline constexpr const char* kPublicHealthFailureList = "c:\\orvalima\\Erros_SQL.txt";
// The industrial shell keeps its list in the program's folder, under this name.
inline constexpr const char* kFailureListName = "Erros_SQL.txt";

// The failure list could not be created or truncated. what() (UTF-8) names the file and the
// system's reason.
class InputOutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// In this order:
//  1. the failure list (a Windows path text) is created empty, or truncated when it exists;
//  2. SQLConnection2, SQLConnection3 and SQLConnection4 of `dm` are closed (none when `dm` is null);
//  3. the schema script is deleted; a missing or undeletable script is no error.
// Throws InputOutputError when step 1 fails; steps 2 and 3 are then not done.
void cleanUpSchemaFiles(const std::string& failureList, data::TDM* dm);

}  // namespace care
