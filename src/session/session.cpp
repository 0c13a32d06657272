#include "session/session.h"

namespace session {

SessionState Session;

}  // namespace session
