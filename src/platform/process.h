// Starting programs. No shell is ever involved: the program path and its arguments are handed
// to the operating system as they are.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts the program at the native path with the given arguments (argv[0] is the path itself).
// The new process inherits the working directory and the environment. The start is detached:
// the caller never waits for it and no zombie is left behind. Returns false when the operating
// system refused the start (missing file, not a program, no rights), and without asking it when the
// path or an argument holds a NUL byte, which the system would take as the end of that text.
bool startDetached(const std::string& programPath, const std::vector<std::string>& arguments);

}  // namespace platform
