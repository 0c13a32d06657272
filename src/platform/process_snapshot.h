// The processes of the machine: a snapshot of every running process with its program file, and
// the immediate termination of one of them. The shell ends hung module programs through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The longest program file a snapshot entry holds: the entry's field is 260 bytes, the text and
// its terminating zero, so a longer program file is cut to its first 259 characters.
inline constexpr std::size_t kProgramFileLength = 259;

// One process as the snapshot saw it.
struct ProcessEntry {
    std::uint32_t processId = 0;
    // The file the process was started from, as the process names it: on POSIX systems its first
    // argument (argv[0]), which holds the path the launcher gave (or, under Wine, the Windows path
    // of the program); bytes as they are, blanks included, cut to kProgramFileLength.
    std::string programFile;

    bool operator==(const ProcessEntry&) const = default;
};

class ProcessTable {
  public:
    virtual ~ProcessTable() = default;

    // Every process of the machine at one moment. Processes that end while the list is taken are
    // left out, and so are those without a program file (kernel threads, processes that have ended
    // but not been collected by their parent). A list that cannot be taken is empty.
    virtual std::vector<ProcessEntry> snapshot() = 0;

    // Ends the process of the entry at once (SIGKILL on POSIX systems), without warning it. The
    // process is checked to be still the entry's: when the identifier now belongs to a process with
    // another program file (the entry's process ended and the number was given out again), nothing
    // is done. False when no process was ended (it has gone, it is not the entry's any more, or it
    // belongs to another user and may not be ended).
    virtual bool terminate(const ProcessEntry& entry) = 0;

    // The identifier of the calling process.
    virtual std::uint32_t ownProcessId() const = 0;
};

// The machine's processes.
ProcessTable& systemProcesses();

// The program file of one running process as a snapshot entry holds it; empty when the process has
// gone or has no program file.
std::string programFileOf(std::uint32_t processId);

}  // namespace platform
