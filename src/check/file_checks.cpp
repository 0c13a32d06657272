/*
 * Checks the folders and files the shell writes to or reads from: drive C and c:\orvalima, and the
 * root that network paths map under. It then checks the central server's share with its two
 * database files, and the manual backup folder with a real trial copy and a free-space comparison.
 * Last come the Interfac folder and the shell's list of failed schema statements. Each check adds
 * passed, warning or failed lines to the Report, a failed line carrying a shell command as its
 * remedy. checkShare stores the combined size of both database files in the Context, which
 * checkBackupFolder compares free space against, so checkShare must run first for that comparison
 * to happen.
 */
#include "check/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "care/database_copies.h"
#include "care/schema_cleanup.h"
#include "check/report_texts.h"
#include "config/app_config.h"
#include "platform/file_copy.h"
#include "platform/files.h"

namespace check {
namespace {

// The name of the trial copy in the backup folder; written twice and removed.
constexpr const char* kTrialName = "orvalima-check.tmp";

// The native folder that network paths lie under: where "\\host\share" maps, two names up.
std::string uncRoot() {
    // A made-up host and share name is mapped to its native path; stripping the last two names
    // leaves the folder that every \\host\share maps under.
    std::string path = platform::nativePath("\\\\orvalima-check-host\\orvalima-check-share");
    for (int i = 0; i < 2; ++i) path = folderOf(path);
    return path;
}

// Whether this account may write the file (or create it in its folder when it is not there),
// asked of the system without writing anything.
std::optional<std::string> cannotWrite(const std::string& native) {
    // An existing file needs write permission itself; a missing one needs write and search
    // permission on its folder to be created. access() checks with the real user and group IDs and
    // writes nothing.
    if (::access(native.c_str(), F_OK) == 0) {
        if (::access(native.c_str(), W_OK) != 0) return systemError(errno);
        return std::nullopt;
    }
    const std::string folder = folderOf(native);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot be created in " + folder + ": " + systemError(errno);
    return std::nullopt;
}

}  // namespace

void checkDriveC(Report& report) {
    // Drive C itself is checked first, then c:\orvalima; each failure stops the check with its own
    // remedy, the second creating the folder and its backup subfolder, group-owned with setgid.
    if (!platform::folderExists("C:\\")) {
        report.failed("drive C", mapped("C:\\") + " does not exist",
                      "set ORVALIMA_DRIVE_C in /etc/environment to an existing folder, or create " +
                          platform::nativePath("C:\\"));
        return;
    }
    const std::string folder = "C:\\orvalima\\";
    if (!platform::folderExists(folder)) {
        report.failed("drive C", mapped(folder) + " does not exist",
                      "install -d -m 2775 -g farmacia " + withoutTrailingSlash(platform::nativePath(folder)) +
                          " " + withoutTrailingSlash(platform::nativePath(folder)) + "/backup");
        return;
    }
    report.passed("drive C", mapped(folder));
}

void checkShare(Context& context, Report& report) {
    const std::string root = uncRoot();
    struct stat status {};
    // A missing root is reported but does not stop the share checks below.
    if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        report.failed(
            "UNC root", "\\\\ -> " + root + " does not exist",
            "mkdir -p " + root +
                ", or set ORVALIMA_UNC_ROOT in /etc/environment to the folder the shares are mounted under");
    } else {
        report.passed("UNC root", "\\\\ -> " + root);
    }

    const std::string server = config::AppConfig.CentralServerIp;
    if (server.empty()) {
        report.failed(
            "central server", "IP DO SERVIDOR CENTRAL is not set in ORVALIMA.INI",
            "write the server's address after \"IP DO SERVIDOR CENTRAL.........................:\"");
    }
    const std::string share = "\\\\" + server + "\\orvalima\\";
    const std::string shareFolder = withoutTrailingSlash(platform::nativePath(share));
    // One mount command serves as the remedy both for a share that is not mounted and for a
    // database file that does not exist on it.
    const std::string mount = "mkdir -p " + shareFolder + " && mount -t cifs //" + utf8(server) +
                              "/orvalima " + shareFolder +
                              " -o credentials=/etc/orvalima-share,gid=farmacia,file_mode=0660,dir_mode=0770";
    if (!platform::folderExists(share)) {
        // The database files lie in it: their lines would only repeat this one.
        report.failed(
            "central server's share",
            mapped(share) + " does not exist (not mounted): the daily copy of the database files fails",
            mount);
        return;
    }
    report.passed("central server's share", mapped(share));

    std::uint64_t total = 0;
    bool bothRead = true;
    // Both database files are tried even when the first fails, so each gets its own line.
    for (const auto& [subject, source] :
         {std::pair<const char*, std::string>{"main database file", care::MainDatabaseSource(server)},
          std::pair<const char*, std::string>{"interface database file",
                                              care::InterfaceDatabaseSource(server)}}) {
        const std::string native = platform::nativePath(source);
        // O_NONBLOCK keeps the open from waiting on a name that is not a regular file, such as a
        // FIFO; the fstat below rejects such names.
        const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            // errno is kept before the report call can change it; ENOENT points at the share not
            // being mounted, any other error at permissions.
            const int error = errno;
            bothRead = false;
            report.failed(subject, mapped(source) + ": " + systemError(error) + " (the daily copy fails)",
                          error == ENOENT ? mount
                                          : "give this account read access to " + native +
                                                " (the share's file_mode and gid)");
            continue;
        }
        struct stat fileStatus {};
        char byte = 0;
        const bool isFile = ::fstat(fd, &fileStatus) == 0 && S_ISREG(fileStatus.st_mode);
        // One byte is read because a file that opens may still fail to read; nothing is read from
        // what is not a regular file.
        const ssize_t read = isFile ? ::read(fd, &byte, 1) : -1;
        // Taken before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (!isFile || read < 0) {
            bothRead = false;
            report.failed(subject,
                          mapped(source) + ": " + (isFile ? systemError(error) : std::string("not a file")),
                          "give this account read access to " + native);
            continue;
        }
        total += static_cast<std::uint64_t>(fileStatus.st_size);
        const auto modified = platform::fileModificationTime(source);
        report.passed(subject, mapped(source) + ", " +
                                   megabytes(static_cast<std::uint64_t>(fileStatus.st_size)) +
                                   (modified ? ", modified " + timeText(*modified) : std::string()));
    }
    // The total is kept only when both files were read, so the free-space check never compares
    // against a partial sum.
    if (bothRead) context.databaseBytes = total;
}

void checkBackupFolder(Context& context, Report& report) {
    const std::string folder = config::AppConfig.ManualBackupPath;
    const std::string label = "\"CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:\"";
    // A lone backslash counts as unset, like an empty value.
    if (folder.empty() || folder == "\\") {
        report.failed("backup folder", "not set in ORVALIMA.INI: the daily copies go to the current folder",
                      "write C:\\orvalima\\backup\\ after " + label);
        return;
    }
    const std::string native = withoutTrailingSlash(platform::nativePath(folder));
    if (!platform::folderExists(folder)) {
        report.failed("backup folder", mapped(folder) + " does not exist",
                      "install -d -m 2775 -g farmacia " + native);
        return;
    }
    report.passed("backup folder", mapped(folder));

    // The trial does exactly what a daily copy does there: a new file written, flushed and closed,
    // renamed over the name; the second copy renames over the first; then the name is removed.
    const std::string trial = folder + kTrialName;
    // Any readable file will do: the configuration when it was found, else the running program
    // itself.
    const std::string source =
        context.configurationFound ? context.exeDir + "ORVALIMA.INI" : std::string("/proc/self/exe");
    std::string failure;
    // The second round renames over the first copy, as the next day's copy would; the loop ends at
    // the first failure.
    for (int round = 0; round < 2 && failure.empty(); ++round) {
        const platform::CopyResult result = platform::copyFileAtomically(source, trial);
        if (!result.copied())
            failure = (round == 0 ? "a copy: " : "a copy over an existing copy: ") + result.errorText;
    }
    // The removal runs even after a failed copy, so no trial file is left where it can be removed;
    // its own failure is reported only when the copies worked.
    const platform::FileChange removal = platform::deleteFile(trial);
    if (failure.empty() && !removal.done) failure = "removing the copy: " + removal.errorText;
    if (!failure.empty()) {
        report.failed("backup folder trial copy",
                      "copying into " + mapped(folder) + " fails at " + failure +
                          " (the daily copy fails the same way)",
                      "chgrp farmacia " + native + " && chmod 2775 " + native +
                          "   (on a share: mount it with this account's gid and dir_mode=0770)");
    } else {
        report.passed("backup folder trial copy",
                      "written, flushed, renamed over a copy and removed (" + utf8(trial) + ")");
    }

    struct statvfs space {};
    if (::statvfs(platform::nativePath(folder).c_str(), &space) != 0) {
        report.warning("backup folder free space", "unknown: " + systemError(errno));
        return;
    }
    if (space.f_blocks == 0) {
        // A file system that tells no sizes at all (smbnetfs reports 0 blocks in all): nothing to
        // compare, which is no fault of the folder.
        report.warning("backup folder free space",
                       "unknown: the file system of " + native + " does not tell its free space");
        return;
    }
    // Blocks available to an unprivileged account times the fragment size, e.g. 1,000,000 × 4096 =
    // 4,096,000,000 bytes.
    const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    if (!context.databaseBytes) {
        report.warning("backup folder free space",
                       megabytes(free) + " free; not compared: the database files could not be read");
        return;
    }
    // The daily copies alternate between two names, so two copies of both files are kept.
    const std::uint64_t twoCopies = 2 * *context.databaseBytes;
    const std::string detail =
        megabytes(free) + " free, two copies of the database files take " + megabytes(twoCopies);
    if (free < *context.databaseBytes) {
        report.failed("backup folder free space", detail + ": the next copy does not fit",
                      "free space on " + native + " (remove old dated copies and zipped backups)");
    } else if (free < twoCopies) {
        report.warning("backup folder free space", detail, "free space on " + native);
    } else {
        report.passed("backup folder free space", detail);
    }
}

void checkInterfac(Context& context, Report& report) {
    const std::string folder = context.exeDir + "Interfac\\";
    const std::string native = withoutTrailingSlash(platform::nativePath(folder));
    const std::string remedy =
        "cd " + withoutTrailingSlash(context.exeDir) +
        " && chgrp farmacia Interfac && chmod 2775 Interfac && for f in Interfac/LOGON.LLF "
        "Interfac/ultativ.LLF; do install -m 664 -g farmacia /dev/null $f; done";
    if (!platform::folderExists(folder)) {
        report.failed("Interfac", native + " does not exist (the login writes its activity files there)",
                      "mkdir " + native + " && " + remedy);
        return;
    }
    std::string problems;
    // Creating files in the folder needs both write and search permission.
    if (::access(native.c_str(), W_OK | X_OK) != 0) problems = native + ": " + systemError(errno);
    for (const char* name : {"LOGON.LLF", "ultativ.LLF"}) {
        const std::string file = platform::nativePath(folder + name);
        // A file that is not there yet is no problem, as the remedy creates both; one that exists
        // must be writable, and errno is that of its failed write test.
        if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0) {
            problems += (problems.empty() ? "" : "; ") + file + ": " + systemError(errno);
        }
    }
    if (!problems.empty()) {
        report.failed("Interfac", "not writable by this account: " + problems, remedy);
    } else {
        report.passed("Interfac", native + " writable by this account");
    }
}

void checkFailureList(Context& context, Report& report) {
    std::string windowsPath;
    // Public health keeps its list at a fixed path on drive C and the industrial shell keeps it in
    // the program's folder; any other shell ends the check with no line.
    if (context.shell == ShellKind::PublicHealth) windowsPath = care::kPublicHealthFailureList;
    if (context.shell == ShellKind::Industrial) windowsPath = context.exeDir + care::kFailureListName;
    if (windowsPath.empty()) return;  // the pharmacy shell keeps no list
    const std::string native = platform::nativePath(windowsPath);
    // Only permission is tested and nothing is written, so an existing list keeps its contents.
    if (const auto problem = cannotWrite(native)) {
        report.failed("Erros_SQL.txt", mapped(windowsPath) + " not writable by this account: " + *problem,
                      "install -m 664 -g farmacia /dev/null " + native);
    } else {
        report.passed("Erros_SQL.txt", mapped(windowsPath) + " writable by this account");
    }
}

}  // namespace check
