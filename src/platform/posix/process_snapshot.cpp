// The machine's processes on Linux, read from /proc.
//
// Snapshot: one directory entry per process (threads do not appear at the top of /proc). The program
// file of a process is the first NUL-terminated element of /proc/<pid>/cmdline, its argv[0]: the
// launcher starts a module with its full path there, and Wine puts the Windows path of the program
// file there; a Windows module run under Wine keeps the path its loader was given, and Wine's own
// service processes show their Windows paths. argv[0] is read whole, however long: the file is read
// in small pieces until its first NUL, so a long list of arguments behind it is not read.
// Kernel threads and processes that have ended but not yet been collected have an empty cmdline and
// are left out; a process that ends while the list is taken simply has no cmdline to open any more.
//
// Names: argv[0] holds the bytes the process was started with, which on this system are UTF-8 names
// (the launcher hands nativePath()'s UTF-8 names over); programFileText() turns them into the code
// page 1252 texts that names typed in the suite are.
//
// Termination: between the snapshot and the signal the process may have ended and its identifier
// been given to another process. The process is therefore first pinned with a pidfd, which refers
// to one process for good, and its program file read again: only when it is still the entry's is
// the signal sent, through the pidfd, so that it reaches the process that was checked and no other.
// Kernels without pidfds get the same check followed by kill(), which leaves the short gap between
// the check and the signal open.

#include "platform/process_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/text.h"

namespace platform {
namespace {

// "/proc/" + up to 10 digits + "/cmdline" + NUL.
constexpr std::size_t kPathSize = 6 + 10 + 8 + 1;

// Fills `path` with /proc/<pid>/cmdline.
void cmdlinePath(char (&path)[kPathSize], const char* digits, std::size_t count) {
    std::memcpy(path, "/proc/", 6);
    std::memcpy(path + 6, digits, count);
    std::memcpy(path + 6 + count, "/cmdline", 9);
}

// Reads argv[0] from the cmdline file at `path`. False when the file cannot be opened or read
// (the process has gone, possibly halfway through a long argv[0]) or argv[0] is empty (a kernel
// thread, an ended process).
bool readProgramFile(const char* path, std::string& programFile) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    programFile.clear();
    // Most program files fit the first piece; a longer one takes further reads, up to its NUL.
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) programFile.clear();
        if (n <= 0) break;
        const std::size_t got = static_cast<std::size_t>(n);
        const void* zero = std::memchr(buffer, '\0', got);
        if (zero != nullptr) {
            programFile.append(buffer, static_cast<std::size_t>(static_cast<const char*>(zero) - buffer));
            break;
        }
        programFile.append(buffer, got);
    }
    ::close(fd);
    return !programFile.empty();
}

bool parseProcessId(const char* name, std::uint32_t& processId, std::size_t& digits) {
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > 10) return false;
    const auto [end, error] = std::from_chars(name, name + length, processId);
    if (error != std::errc() || end != name + length || processId == 0) return false;
    digits = length;
    return true;
}

// Sends SIGKILL through a pidfd once the process it pins is checked to be the entry's.
// Returns 1 when sent, 0 when refused or the process is not the entry's, -1 when this kernel
// offers no pidfds (the caller falls back to kill()).
int terminateThroughPidfd(const ProcessEntry& entry) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    const long pidfd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(entry.processId), 0U);
    if (pidfd < 0) return errno == ESRCH ? 0 : -1;
    int result = 0;
    if (programFileOf(entry.processId) == entry.programFile)
        result = ::syscall(SYS_pidfd_send_signal, static_cast<int>(pidfd), SIGKILL, nullptr, 0U) == 0 ? 1 : 0;
    ::close(static_cast<int>(pidfd));
    return result;
#else
    (void)entry;
    return -1;
#endif
}

class ProcFileSystemTable final : public ProcessTable {
  public:
    std::vector<ProcessEntry> snapshot() override {
        std::vector<ProcessEntry> entries;
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr) return entries;
        char path[kPathSize];
        std::string programFile;
        while (const dirent* item = ::readdir(proc)) {
            std::uint32_t processId = 0;
            std::size_t digits = 0;
            if (!parseProcessId(item->d_name, processId, digits)) continue;
            cmdlinePath(path, item->d_name, digits);
            if (!readProgramFile(path, programFile)) continue;
            entries.push_back(ProcessEntry{processId, programFile});
        }
        ::closedir(proc);
        return entries;
    }

    bool terminate(const ProcessEntry& entry) override {
        if (entry.processId == 0 || entry.processId > static_cast<std::uint32_t>(INT32_MAX)) return false;
        const int sent = terminateThroughPidfd(entry);
        if (sent >= 0) return sent == 1;
        if (programFileOf(entry.processId) != entry.programFile) return false;
        return ::kill(static_cast<pid_t>(entry.processId), SIGKILL) == 0;
    }

    std::uint32_t ownProcessId() const override { return static_cast<std::uint32_t>(::getpid()); }
};

}  // namespace

ProcessTable& systemProcesses() {
    static ProcFileSystemTable table;
    return table;
}

std::optional<std::string> programFileText(std::string_view programFile) {
    if (!isUtf8(programFile)) return std::string(programFile);
    return utf8ToCp1252Exactly(programFile);
}

std::string programFileOf(std::uint32_t processId) {
    char digits[10];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, processId);
    if (error != std::errc()) return {};
    char path[kPathSize];
    cmdlinePath(path, digits, static_cast<std::size_t>(end - digits));
    std::string programFile;
    if (!readProgramFile(path, programFile)) return {};
    return programFile;
}

}  // namespace platform
