// The processes of the machine: a snapshot of every running process with its program file, and
// the immediate termination of one of them. The shell ends hung module programs through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One process as the snapshot saw it.
struct ProcessEntry {
    std::uint32_t processId = 0;
    // The file the process was started from, as the process names it: on POSIX systems its first
    // argument (argv[0]). It holds the path the launcher gave, for a module run under Wine too
    // (Wine keeps the path its loader was given), while Wine's own service processes show their
    // Windows paths ("C:\windows\system32\services.exe"). Bytes as they are, blanks included,
    // whole however long: a module in a deep folder keeps its file name, which termination by
    // name compares, at the end.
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

// A program file of the snapshot (or a part of one) as a code page 1252 text, the encoding of the
// names typed in the suite: the operating system's names are UTF-8 and are converted; a program file
// that is not UTF-8 (started from a name made with code page 1252 bytes) is taken as those bytes.
// Nothing when it holds a character that code page 1252 cannot hold: no typed name can be that file.
std::optional<std::string> programFileText(std::string_view programFile);

// The program file of one running process as a snapshot entry holds it; empty when the process has
// gone or has no program file.
std::string programFileOf(std::uint32_t processId);

}  // namespace platform
