#include "check/installation_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "care/database_copies.h"
#include "care/schema_cleanup.h"
#include "check/ini_checks.h"
#include "config/app_config.h"
#include "config/ini_reader.h"
#include "data/database_error.h"
#include "data/dataset.h"
#include "data/dm.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shells/background_pictures.h"
#include "shells/commands/command_table.h"
#include "shells/commands/launcher.h"
#include "shells/information_page.h"

namespace check {
namespace {

using Clock = std::chrono::steady_clock;

// The name of the trial copy in the backup folder; written twice and removed.
constexpr const char* kTrialName = "orvalima-check.tmp";

std::string utf8(const std::string& cp1252) {
    return platform::cp1252ToUtf8(cp1252);
}

// A Windows path text and the native path it maps to, as the report shows them.
std::string mapped(const std::string& windowsPath) {
    return utf8(windowsPath) + " -> " + platform::nativePath(windowsPath);
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The native folder of a native path to a file.
std::string folderOf(const std::string& nativePath) {
    const std::size_t slash = withoutTrailingSlash(nativePath).find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : nativePath.substr(0, slash);
}

std::string systemError(int error) {
    return std::strerror(error);
}

std::string megabytes(std::uint64_t bytes) {
    char text[64];
    if (bytes >= 1024u * 1024u * 1024u) {
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    } else if (bytes >= 1024u * 1024u) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    } else if (bytes >= 1024u) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

// "1 user", "3 users".
std::string counted(std::size_t count, const std::string& thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string timeText(const platform::LocalTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", time.day, time.month, time.year, time.hour,
                  time.minute);
    return text;
}

std::string millisecondsSince(Clock::time_point start) {
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return std::to_string(taken.count()) + " ms";
}

config::LabelSet labelSetOf(ShellKind shell) {
    return shell == ShellKind::PublicHealth ? config::LabelSet::PublicHealth : config::LabelSet::FullShell;
}

// What the checks after the configuration need from it.
struct Context {
    ShellKind shell = ShellKind::Pharmacy;
    std::string exeDir;
    bool configurationFound = false;
    std::optional<std::uint64_t> databaseBytes;  // both database files on the share, when readable
    bool serverReached = false;
};

// --- ORVALIMA.INI -------------------------------------------------------------------------------

void checkConfiguration(Context& context, Report& report) {
    const std::string windowsPath = context.exeDir + "ORVALIMA.INI";
    const std::string nativePath = platform::nativePath(windowsPath);
    const std::string example = context.exeDir + "ORVALIMA.INI.example";
    const platform::FileContents file = platform::readWholeFile(windowsPath);
    switch (file.status) {
        case platform::FileReadStatus::Missing:
            report.failed(
                "ORVALIMA.INI", "not found: " + nativePath + " (the shell starts with nothing configured)",
                "cp " +
                    (platform::fileExists(example) ? platform::nativePath(example)
                                                   : std::string("/opt/orvalima/ORVALIMA.INI.example")) +
                    " " + nativePath + " and set its values");
            return;
        case platform::FileReadStatus::Failed:
            report.failed("ORVALIMA.INI", "cannot be read: " + nativePath + ": " + file.errorText,
                          "chmod a+r " + nativePath);
            return;
        case platform::FileReadStatus::Read:
            break;
    }
    context.configurationFound = true;
    report.passed("ORVALIMA.INI",
                  "found: " + nativePath + " (" + std::to_string(file.bytes.size()) + " bytes)");
    for (CheckLine& line : checkConfigurationText(file.bytes, labelSetOf(context.shell), nativePath)) {
        report.add(std::move(line));
    }
}

// The readings the program makes at its start: the data module's, then the shell's.
void readLikeTheShell(Context& context, data::TDM& dm) {
    const config::ReadHooks hooks;  // the missing file is reported above; no message is shown
    try {
        dm.runCreationStep(hooks);
    } catch (const std::exception&) {
        // Reported by the configuration checks.
    }
    try {
        config::readConfiguration(labelSetOf(context.shell), config::AppConfig, hooks);
    } catch (const std::exception&) {
        // A colour that stops the reading: the values read before it stay, as in the shell.
    }
    config::ExeDir = context.exeDir;
}

// --- Drive C, the share and the database files ---------------------------------------------------

// The native folder that network paths lie under: where "\\host\share" maps, two names up.
std::string uncRoot() {
    std::string path = platform::nativePath("\\\\orvalima-check-host\\orvalima-check-share");
    for (int i = 0; i < 2; ++i) path = folderOf(path);
    return path;
}

void checkDriveC(Report& report) {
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
    for (const auto& [subject, source] :
         {std::pair<const char*, std::string>{"main database file", care::MainDatabaseSource(server)},
          std::pair<const char*, std::string>{"interface database file",
                                              care::InterfaceDatabaseSource(server)}}) {
        const std::string native = platform::nativePath(source);
        const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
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
        const ssize_t read = isFile ? ::read(fd, &byte, 1) : -1;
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
    if (bothRead) context.databaseBytes = total;
}

// --- The backup folder ---------------------------------------------------------------------------

void checkBackupFolder(Context& context, Report& report) {
    const std::string folder = config::AppConfig.ManualBackupPath;
    const std::string label = "\"CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:\"";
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
    const std::string source =
        context.configurationFound ? context.exeDir + "ORVALIMA.INI" : std::string("/proc/self/exe");
    std::string failure;
    for (int round = 0; round < 2 && failure.empty(); ++round) {
        const platform::CopyResult result = platform::copyFileAtomically(source, trial);
        if (!result.copied())
            failure = (round == 0 ? "a copy: " : "a copy over an existing copy: ") + result.errorText;
    }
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

// --- The Firebird server -------------------------------------------------------------------------

void checkServer(Context& context, data::TDM& dm, Report& report) {
    const std::string database = dm.SQLConnection1.param("Database");
    const std::string shown = utf8(database);
    const std::string notChecked = "not checked: ";
    const Clock::time_point start = Clock::now();
    try {
        dm.SQLConnection1.open();
    } catch (const data::DatabaseError& error) {
        const std::string text = utf8(platform::systemTextToCp1252(error.what()));
        const std::string took = millisecondsSince(start);
        // Whatever the client says once the connection bound has passed, no server answered in time.
        const bool timedOut = Clock::now() - start >= std::chrono::seconds(data::kConnectTimeoutSeconds);
        switch (timedOut ? data::DatabaseFault::ServerUnreachable : error.fault()) {
            case data::DatabaseFault::ServerUnreachable: {
                report.failed("Firebird server",
                              shown + (timedOut ? ": did not answer within " +
                                                      std::to_string(data::kConnectTimeoutSeconds) + " s"
                                                : ": " + text + " (" + took + ")"),
                              "start the Firebird server on " + utf8(config::AppConfig.CentralServerIp) +
                                  " (systemctl start firebird3.0) and let port 3050 through its firewall");
                report.warning("SYSDBA login", notChecked + "the server did not answer");
                report.warning("main database", notChecked + "the server did not answer");
                return;
            }
            case data::DatabaseFault::LoginRefused:
                context.serverReached = true;
                report.passed("Firebird server", shown + " answers (" + took + ")");
                report.failed("SYSDBA login", "refused: " + text,
                              "set the suite's SYSDBA password on the server (scripts/firebird-server does "
                              "it on a test server)");
                report.warning("main database", notChecked + "the login was refused");
                return;
            case data::DatabaseFault::DatabaseUnavailable:
            case data::DatabaseFault::TableMissing:
            case data::DatabaseFault::Other:
                context.serverReached = true;
                report.passed("Firebird server", shown + " answers (" + took + ")");
                report.passed("SYSDBA login", "accepted");
                report.failed(
                    "main database", "no database behind the name: " + text,
                    "on the server, map the alias in /etc/firebird/3.0/databases.conf to the database file: "
                    "C:\\orvalima\\dados\\orvalima.bd = /var/lib/firebird/3.0/data/orvalima.fdb (then "
                    "restart it)");
                return;
        }
    }
    context.serverReached = true;
    report.passed("Firebird server", shown + " answers (" + millisecondsSince(start) + ")");
    report.passed("SYSDBA login", "accepted");
    report.passed("main database", "open");

    // The tables read at the login, through the data module's own datasets and queries.
    bool tablesRead = true;
    std::size_t users = 0;
    std::size_t stations = 0;
    for (data::ClientDataSet* dataSet : {&dm.Usuarios, &dm.Estacoes}) {
        try {
            const data::CloseOnExit closed(*dataSet);
            dataSet->open();
            (dataSet == &dm.Usuarios ? users : stations) = dataSet->recordCount();
        } catch (const std::exception& error) {
            tablesRead = false;
            const std::string table = dataSet == &dm.Usuarios ? "USUARIOS" : "ESTACOES";
            report.failed("table " + table,
                          "cannot be read: " + utf8(platform::systemTextToCp1252(error.what())),
                          "create the table " + table + " with the suite's columns in the main database");
        }
    }
    if (!tablesRead) return;
    report.passed("tables", "USUARIOS and ESTACOES hold the columns the shell reads");

    if (context.shell != ShellKind::Pharmacy) return;
    if (config::AppConfig.AskPasswordAtStart != "SIM") {
        report.passed("users and workstations", "not read at start (PEGAR SENHA NA TELA INICIAL is not SIM)");
    } else if (users == 0) {
        report.failed("users and workstations", "the users table is empty: nobody can log in",
                      "add the pharmacy's users in the suite's user module");
    } else if (stations == 0) {
        report.failed("users and workstations",
                      counted(users, "user") + ", no workstation row: every login stops at the workstation",
                      "add a row of ESTACOES for each user (its USUARIO column naming him)");
    } else {
        report.passed("users and workstations",
                      counted(users, "user") + " and " + counted(stations, "workstation") + " read");
    }
}

// --- Files the shell writes ----------------------------------------------------------------------

// Whether this account may write the file (or create it in its folder when it is not there),
// asked of the system without writing anything.
std::optional<std::string> cannotWrite(const std::string& native) {
    if (::access(native.c_str(), F_OK) == 0) {
        if (::access(native.c_str(), W_OK) != 0) return systemError(errno);
        return std::nullopt;
    }
    const std::string folder = folderOf(native);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot be created in " + folder + ": " + systemError(errno);
    return std::nullopt;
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
    if (::access(native.c_str(), W_OK | X_OK) != 0) problems = native + ": " + systemError(errno);
    for (const char* name : {"LOGON.LLF", "ultativ.LLF"}) {
        const std::string file = platform::nativePath(folder + name);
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
    if (context.shell == ShellKind::PublicHealth) windowsPath = care::kPublicHealthFailureList;
    if (context.shell == ShellKind::Industrial) windowsPath = context.exeDir + care::kFailureListName;
    if (windowsPath.empty()) return;  // the pharmacy shell keeps no list
    const std::string native = platform::nativePath(windowsPath);
    if (const auto problem = cannotWrite(native)) {
        report.failed("Erros_SQL.txt", mapped(windowsPath) + " not writable by this account: " + *problem,
                      "install -m 664 -g farmacia /dev/null " + native);
    } else {
        report.passed("Erros_SQL.txt", mapped(windowsPath) + " writable by this account");
    }
}

// --- Modules -------------------------------------------------------------------------------------

const shells::CommandTable& tableOf(ShellKind shell) {
    switch (shell) {
        case ShellKind::PublicHealth:
            return shells::publicHealthCommands();
        case ShellKind::Industrial:
            return shells::industrialCommands();
        case ShellKind::Pharmacy:
            break;
    }
    return shells::pharmacyCommands();
}

// A row the user can reach: visible, and under visible menu entries.
bool reachable(const shells::CommandTable& table, const shells::CommandRow& row) {
    const shells::CommandRow* current = &row;
    for (int depth = 0; current != nullptr && depth < 16; ++depth) {
        if (!current->visible) return false;
        if (current->parent.empty()) return true;
        current = shells::findRow(table, current->parent);
    }
    return current == nullptr;
}

std::string nameList(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
    return text;
}

void checkModules(Context& context, Report& report) {
    const shells::CommandTable& table = tableOf(context.shell);
    std::vector<std::string> missing;
    std::vector<std::string> notExecutable;
    std::vector<std::string> windows;
    std::set<std::string> seen;
    std::size_t found = 0;
    for (const shells::CommandRow& row : table.rows) {
        if (row.action != shells::Action::Launch || !reachable(table, row)) continue;
        const std::string tested = shells::testedModulePath(row, context.exeDir);
        if (!seen.insert(platform::upperAscii(tested)).second) continue;
        const std::string name(row.moduleFile);
        if (!platform::fileExists(tested)) {
            missing.push_back(name);
            continue;
        }
        ++found;
        const std::string started = platform::nativePath(shells::startedModulePath(row, context.exeDir));
        if (platform::isWindowsProgram(started)) {
            windows.push_back(name);
        } else if (::access(started.c_str(), X_OK) != 0) {
            notExecutable.push_back(started);
        }
    }
    const std::string folder = withoutTrailingSlash(platform::nativePath(context.exeDir));
    const std::size_t total = found + missing.size();
    if (!missing.empty()) {
        report.failed("modules",
                      std::to_string(missing.size()) + " of " + std::to_string(total) + " missing in " +
                          folder + ": " + nameList(missing),
                      "copy the module files into " + folder + " (any letter case)");
    } else {
        report.passed("modules", "all " + std::to_string(total) +
                                     " modules of the menus and buttons found in " + folder);
    }
    if (!notExecutable.empty()) {
        report.failed("modules", "not executable: " + nameList(notExecutable),
                      "chmod a+x " + nameList(notExecutable));
    }
    if (!windows.empty()) {
        const platform::WineLoader loader = platform::findWineLoader();
        const std::string which =
            std::to_string(windows.size()) + " Windows module" + (windows.size() == 1 ? "" : "s");
        if (loader.path.empty()) {
            report.failed("Wine",
                          which + " (" + nameList(windows) + ") and the loader \"" + loader.wanted +
                              "\" not found: " + (windows.size() == 1 ? "it does" : "they do") + " not start",
                          "apt-get install wine wine64, or name the loader in ORVALIMA_WINE");
        } else {
            report.passed("Wine", which + " start through " + loader.path);
        }
    }
}

// --- Pictures and the information page -----------------------------------------------------------

// `needed`: a shell whose pictures are all absent is worth a warning (the test environment's is not).
void checkPictures(const char* subject, std::span<const char* const> pictures, bool needed, Report& report) {
    std::string shown;
    std::vector<std::string> absent;
    bool anyFailed = false;
    for (const char* picture : pictures) {
        if (!platform::fileExists(picture)) {
            if (platform::folderExists(picture) ||
                ::access(platform::nativePath(picture).c_str(), F_OK) == 0) {
                anyFailed = true;
                report.failed(subject, mapped(picture) + " is not a picture file",
                              "rm -r " + platform::nativePath(picture));
            } else {
                absent.push_back(picture);
            }
            continue;
        }
        if (!shells::pictureShows(picture)) {
            anyFailed = true;
            const std::string native = platform::nativePath(picture);
            const bool readable = ::access(native.c_str(), R_OK) == 0;
            report.failed(subject,
                          mapped(picture) + (readable ? " is damaged or not a picture the shell shows"
                                                      : " cannot be read by this account"),
                          readable ? "replace it with a whole picture, or remove it" : "chmod a+r " + native);
            continue;
        }
        if (shown.empty()) shown = picture;
    }
    if (anyFailed) return;
    if (!shown.empty()) {
        report.passed(subject, mapped(shown) + " shown");
    } else {
        std::vector<std::string> names;
        for (const std::string& picture : absent) names.push_back(utf8(picture));
        const std::string detail = nameList(names) +
                                   (names.size() == 1 ? " is not there" : " are not there") +
                                   ": the shell shows its stored picture";
        if (needed) {
            report.warning(subject, detail,
                           "copy the pharmacy's picture to " + platform::nativePath(pictures.back()));
        } else {
            report.passed(subject, detail);
        }
    }
}

void checkInformationPage(Report& report) {
    const char* variable = std::getenv("ORVALIMA_INFORMATION_PAGE");
    if (variable != nullptr && *variable == '\0') {
        report.passed("information page", "not asked (ORVALIMA_INFORMATION_PAGE is set but empty)");
        return;
    }
    const std::string address = shells::panels::informationPageAddress();
    const Clock::time_point start = Clock::now();
    if (platform::IsPageReachable(address)) {
        report.passed("information page", address + " answers (" + millisecondsSince(start) + ")");
    } else {
        report.warning("information page",
                       address + " does not answer within " +
                           std::to_string(platform::kReachabilityTotalTimeout.count() / 1000) +
                           " s: the shell starts that much later and shows no page",
                       "let this workstation reach the page (proxy: http_proxy/https_proxy), or set "
                       "ORVALIMA_INFORMATION_PAGE= (empty) in /etc/environment to ask none");
    }
}

}  // namespace

void runInstallationCheck(ShellKind shell, Report& report) {
    Context context;
    context.shell = shell;
    context.exeDir = platform::programFolder();
    config::ExeDir = context.exeDir;

    checkConfiguration(context, report);
    data::TDM dm;
    data::DM = &dm;
    readLikeTheShell(context, dm);

    checkDriveC(report);
    checkShare(context, report);
    checkBackupFolder(context, report);
    checkServer(context, dm, report);
    checkInterfac(context, report);
    checkFailureList(context, report);
    checkModules(context, report);

    switch (shell) {
        case ShellKind::Pharmacy:
            checkPictures("background picture", shells::kPharmacyBackgrounds, true, report);
            checkPictures("test environment picture", shells::kTestEnvironmentBackgrounds, false, report);
            checkInformationPage(report);
            break;
        case ShellKind::PublicHealth:
            checkPictures("background picture", shells::kPublicHealthBackgrounds, true, report);
            break;
        case ShellKind::Industrial:
            checkPictures("background picture", shells::kIndustrialBackgrounds, true, report);
            break;
    }
    data::DM = nullptr;
}

}  // namespace check
