// The user session: who is identified and at which workstation. Empty at program start and
// never reset during a run.
#pragma once

#include <string>

namespace session {

struct SessionState {
    std::string UserName;     // upper case, at most 30 characters; written only by the login
    std::string StationCode;  // at most 3 characters; written only by the workstation binding
};

extern SessionState Session;

}  // namespace session
