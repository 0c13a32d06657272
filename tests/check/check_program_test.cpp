// The installation check as the technician runs it: the built orvalima-check copied into an
// installation prepared like the end-to-end tests' (program folder with ORVALIMA.INI, Interfac and
// the module files, a drive C with the backup folder and the pictures, the central server's share),
// against the Firebird test server. A healthy installation passes whole and is left as it was; each
// broken one, with one fault planted, shows the failed line that names the fault and exits with 1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "firebird_fixture.h"
#include "session/scramble.h"
#include "support/program_process.h"
#include "support/samba_share.h"
#include "support/silent_server.h"

namespace fs = std::filesystem;
using testing_support::ProgramProcess;

namespace {

// Each label is padded with dots to the same width and matched as exact text, so the
// misspelt-label case below is built by dropping one dot from kPharmacyLabel.
const std::string kServerLabel = "IP DO SERVIDOR CENTRAL.........................:";
const std::string kBackupLabel = "CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:";
const std::string kColourLabel = "COR DE FUNDO DAS TELAS.........................:";
const std::string kAskLabel = "PEGAR SENHA NA TELA INICIAL....................:";
const std::string kPharmacyLabel = "NOME DA FARMACIA...............................:";

using IniLines = std::vector<std::pair<std::string, std::string>>;

IniLines healthyIni(const std::string& server = "127.0.0.1") {
    return {{kServerLabel, server},
            {kBackupLabel, "C:\\orvalima\\backup\\"},
            {kColourLabel, "0"},
            {kAskLabel, "SIM"},
            {kPharmacyLabel,
             "Farm\xE1"
             "cia Modelo"}};
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and writes the bytes unchanged; a failed open is not reported.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A loopback port where nothing listens: one the system handed out and that was closed again.
int closedPort() {
    // The zeroed address has port 0, so bind lets the system pick a free loopback port,
    // getsockname reads which one it chose, and close frees it again.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(listener);
    return ntohs(address.sin_port);
}

// An installation with everything a morning start needs.
class CheckInstallation {
  public:
    // Builds a fresh installation under its own temporary root, so each planted fault starts from
    // a healthy copy. mkdtemp replaces the XXXXXX in place, which is why pattern is a mutable
    // string.
    CheckInstallation() {
        std::string pattern = (fs::temp_directory_path() / "orv-check-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        fs::create_directories(folder() / "Interfac");
        fs::create_directories(orvalimaFolder() / "backup");
        fs::create_directories(root_ / "config");
        fs::copy_file(ORVALIMA_CHECK_PROGRAM, program());
        // Every module file of the demo installation, which holds those of the three shells.
        std::ifstream list(ORVALIMA_DEMO_MODULES_LIST);
        // Each non-empty line of the list names one module file, written as a script that exits 0
        // and made executable with 0755.
        for (std::string name; std::getline(list, name);) {
            if (name.empty()) continue;
            writeFile(folder() / name, "#!/bin/sh\nexit 0\n");
            fs::permissions(folder() / name, fs::perms(0755));
        }
        fs::copy_file(fs::path(ORVALIMA_TEST_INPUTS) / "bmp-valid-4bit.bmp",
                      orvalimaFolder() / "Imagem1.bmp");
        fs::copy_file(fs::path(ORVALIMA_TEST_INPUTS) / "bmp-valid-16bit-555.bmp",
                      orvalimaFolder() / "ImagemViva.bmp");
        shareDatabases("127.0.0.1");
        writeIni(healthyIni());
    }
    // The read-only case leaves the backup folder at 0555, and its permissions are set back to
    // 0755 before the tree is removed. The error_code overloads keep the destructor from throwing.
    ~CheckInstallation() {
        std::error_code ignored;
        fs::permissions(orvalimaFolder() / "backup", fs::perms(0755), ignored);
        fs::remove_all(root_, ignored);
    }
    // Copying is deleted because each object owns its temporary root and removes it on
    // destruction.
    CheckInstallation(const CheckInstallation&) = delete;
    CheckInstallation& operator=(const CheckInstallation&) = delete;

    fs::path root() const { return root_; }
    fs::path folder() const { return root_ / "installation"; }
    std::string program() const { return (folder() / "orvalima-check").string(); }
    fs::path orvalimaFolder() const { return root_ / "drive-c" / "orvalima"; }
    fs::path uncRoot() const { return root_ / "unc"; }

    void writeIni(const IniLines& lines, const std::string& end = "\r\n") const {
        std::string text;
        for (const auto& [label, value] : lines) text += label + " " + value + end;
        writeFile(folder() / "ORVALIMA.INI", text);
    }

    // The two database files on the share of the server named as in ORVALIMA.INI.
    void shareDatabases(const std::string& server) const {
        const fs::path share = uncRoot() / server / "orvalima";
        for (const char* sub : {"dados", "interfac"}) {
            fs::create_directories(share / sub);
            writeFile(share / sub / "ORVALIMA.BD", std::string("database of ") + sub);
        }
    }

    // Variables for the check's process; runCheck copies this map and lets extraEnv replace
    // entries by name, as the Wine case does for ORVALIMA_WINE.
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"ORVALIMA_DRIVE_C", (root_ / "drive-c").string()},
                {"ORVALIMA_UNC_ROOT", uncRoot().string()},
                {"XDG_CONFIG_HOME", (root_ / "config").string()},
                {"ORVALIMA_INFORMATION_PAGE", ""},
                {"ORVALIMA_WINE", std::nullopt}};
    }

    // Every file and folder below the root with its bytes.
    std::map<std::string, std::string> snapshot() const {
        // Folders are keyed with a trailing "/" and an empty value, so an added or removed empty
        // folder also changes the map. Files carry their bytes, so comparing two snapshots catches
        // any change in the set of entries or in their contents.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            const std::string name = fs::relative(entry.path(), root_).string();
            files[entry.is_directory() ? name + "/" : name] =
                entry.is_directory() ? "" : readFile(entry.path());
        }
        return files;
    }

  private:
    fs::path root_;
};

// The outcome of one run of the check: its status, its whole output and its failed lines.
struct CheckRun {
    int status = -1;  // the exit status; -1 when the program did not end by itself
    std::string output;
    // Taken from standard output only, while output also includes standard error.
    std::vector<std::string> failed;  // the "[FAIL]" lines
    std::string describe() const { return "status " + std::to_string(status) + ", output:\n" + output; }
    // A "\n" is put in front of the output so that its first line can match as well; only whole
    // line starts count, not text in the middle of a line.
    bool hasLineStarting(const std::string& start) const {
        return ("\n" + output).find("\n" + start) != std::string::npos;
    }
};

// Runs the installation's check as the technician does, optionally as an account that is not root
// (root writes everywhere, so a read-only folder shows only to another account).
CheckRun runCheck(const CheckInstallation& installation, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::optional<std::string>>& extraEnv = {},
                  bool asNobody = false) {
    // extraEnv is applied over the installation's own variables, so its values win.
    auto env = installation.env();
    for (const auto& [name, value] : extraEnv) env[name] = value;
    std::string program = installation.program();
    std::vector<std::string> words = arguments;
    // To run as account 65534, setpriv becomes the program and the check's path moves to the front
    // of the arguments, after the switches that drop the ids and groups.
    if (asNobody) {
        words.insert(words.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
        program = "/usr/bin/setpriv";
    }
    ProgramProcess check(program, words, {installation.root().string(), env, -1});
    CheckRun run;
    // Status stays -1 when the wait gives nothing back or the process ended by a signal instead of
    // exiting.
    const auto status = check.waitForExit(std::chrono::seconds(60));
    if (status && WIFEXITED(*status)) run.status = WEXITSTATUS(*status);
    run.output = check.output() + check.errors();
    std::istringstream lines(check.output());
    // rfind with position 0 only tests whether the line starts with "[FAIL]".
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[FAIL]", 0) == 0) run.failed.push_back(line);
    }
    return run;
}

class CheckProgram : public ::testing::Test {
  protected:
    // A non-empty string from connect is the reason the Firebird fixture could not connect, and
    // the assertion stops the test there.
    void SetUp() override {
        const std::string failure = rows_.connect();
        ASSERT_TRUE(failure.empty()) << failure;
        // A user and his workstation, so that the login's tables hold someone.
        rows_.addUser(session::ScrambleName("CHECKUSER"));
        // The station's database path is written in the Windows form used in ORVALIMA.INI.
        rows_.addStation("T81", std::string("CHECKUSER"), std::string("C:\\ORVALIMA\\INTERFAC\\ORVALIMA.BD"));
    }

    // Members are built in declaration order and destroyed in reverse, so the lock is held before
    // the rows and the installation are made and is released last.
    integration::DatabaseTestLock lock_;
    integration::TestRows rows_;
    CheckInstallation installation_;
};

TEST_F(CheckProgram, AHealthyInstallationPassesWholeAndIsLeftAsItWas) {
    // Taken before the run so that the final comparison shows the check wrote, removed and changed
    // nothing.
    const auto before = installation_.snapshot();
    const CheckRun run = runCheck(installation_, {});
    EXPECT_EQ(run.status, 0) << run.describe();
    EXPECT_TRUE(run.failed.empty()) << run.describe();
    // The checks of a morning start, in its order.
    const std::vector<std::string> subjects = {"[ok]   ORVALIMA.INI: found",
                                               "[ok]   ORVALIMA.INI reading",
                                               "[ok]   drive C",
                                               "[ok]   UNC root",
                                               "[ok]   central server's share",
                                               "[ok]   main database file",
                                               "[ok]   interface database file",
                                               "[ok]   backup folder:",
                                               "[ok]   backup folder trial copy",
                                               "[ok]   backup folder free space",
                                               "[ok]   Firebird server",
                                               "[ok]   SYSDBA login",
                                               "[ok]   main database",
                                               "[ok]   tables",
                                               "[ok]   users and workstations",
                                               "[ok]   Interfac",
                                               "[ok]   modules",
                                               "[ok]   background picture",
                                               "[ok]   information page"};
    // Each subject is searched for only after the previous one's match, and from moves one past
    // the newline it found, so the subjects must appear in this order. A missing subject leaves
    // from where it was, so the later ones are still checked.
    std::size_t from = 0;
    for (const std::string& subject : subjects) {
        const std::size_t at = run.output.find("\n" + subject, from);
        EXPECT_NE(at, std::string::npos) << subject << " missing or out of order in\n" << run.output;
        if (at != std::string::npos) from = at + 1;
    }
    // Paths shown as the Windows text and the folder it maps to.
    EXPECT_NE(run.output.find("C:\\orvalima\\backup\\ -> " +
                              (installation_.orvalimaFolder() / "backup").string() + "/"),
              std::string::npos)
        << run.output;
    // The picture is named with a lower-case "c:" path and mapped to the file under drive-c.
    EXPECT_NE(run.output.find("c:\\orvalima\\Imagem1.bmp -> " +
                              (installation_.orvalimaFolder() / "Imagem1.bmp").string() + " shown"),
              std::string::npos)
        << run.output;
    // Compares the full snapshots, bytes included, not just the file names.
    EXPECT_TRUE(installation_.snapshot() == before) << "the check changed the installation";
}

// The central server's share and the backup folder on the Samba test share (scripts/samba-share),
// as a pharmacy keeps them: every check passes, the trial copy included, and the backup folder holds
// nothing afterwards.
TEST_F(CheckProgram, AnInstallationOnTheTestSharePassesWhole) {
    using testing_support::SambaShare;
    // The lock keeps other tests that use the same share from running at the same time as this
    // one.
    const testing_support::ShareTestLock shareLock;
    ASSERT_TRUE(SambaShare::reachable()) << "the test share is not mounted: run scripts/samba-share";
    // The process id keeps the backup folder apart from that of any other run on the same share.
    const std::string folder = "check-" + std::to_string(::getpid());
    const fs::path backup = SambaShare::share() / "backup" / folder;
    fs::create_directories(backup);
    IniLines ini = healthyIni();
    for (auto& [label, value] : ini)
        if (label == kBackupLabel) value = "\\\\127.0.0.1\\orvalima\\backup\\" + folder + "\\";
    installation_.writeIni(ini);
    const CheckRun run = runCheck(installation_, {}, {{"ORVALIMA_UNC_ROOT", SambaShare::uncRoot().string()}});
    // The names are gathered and the folder is removed before any expectation, so the share is
    // cleaned up whatever the result.
    const std::set<std::string> left = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(backup)) names.insert(entry.path().filename().string());
        return names;
    }();
    std::error_code ignored;
    fs::remove_all(backup, ignored);
    EXPECT_EQ(run.status, 0) << run.describe();
    EXPECT_TRUE(run.failed.empty()) << run.describe();
    EXPECT_TRUE(run.hasLineStarting("[ok]   backup folder trial copy")) << run.describe();
    EXPECT_TRUE(run.hasLineStarting("[ok]   main database file")) << run.describe();
    EXPECT_NE(run.output.find("\\\\127.0.0.1\\orvalima\\backup\\" + folder + "\\ -> " + backup.string()),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(left.empty()) << "the check left " << left.size() << " files in the backup folder";
}

TEST_F(CheckProgram, ThePublicHealthAndIndustrialShellsAreCheckedWithTheirOwnFiles) {
    // With "PMB" or "IND" as its argument, the check must exit with 0, cover Erros_SQL.txt and
    // leave out the information page.
    for (const char* shell : {"PMB", "IND"}) {
        SCOPED_TRACE(shell);
        const CheckRun run = runCheck(installation_, {shell});
        EXPECT_EQ(run.status, 0) << run.describe();
        EXPECT_TRUE(run.hasLineStarting("[ok]   Erros_SQL.txt")) << run.output;
        EXPECT_FALSE(run.hasLineStarting("[ok]   information page")) << run.output;
    }
    // Run again for "PMB" alone to see its own picture and its own error-list path in the output.
    const CheckRun publicHealth = runCheck(installation_, {"PMB"});
    EXPECT_NE(publicHealth.output.find("c:\\orvalima\\ImagemViva.bmp"), std::string::npos)
        << publicHealth.output;
    EXPECT_NE(publicHealth.output.find("c:\\orvalima\\Erros_SQL.txt"), std::string::npos)
        << publicHealth.output;
}

TEST_F(CheckProgram, AWrongArgumentEndsWithStatusTwo) {
    // A lower-case shell name, an unknown switch and two shell names must each end with 2 before
    // any check reports "[ok]".
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"pmb"}, {"-reverse"}, {"PMB", "IND"}}) {
        const CheckRun run = runCheck(installation_, arguments);
        EXPECT_EQ(run.status, 2) << run.describe();
        EXPECT_EQ(run.output.find("[ok]"), std::string::npos) << run.output;
    }
}

// One planted fault each: the failed line that names it, and no other failed line unless the fault
// leaves the shell without what the later checks need (no configuration at all).
TEST_F(CheckProgram, EachBrokenInstallationShowsTheFailedLineThatNamesIt) {
    const std::string stoppedServer = "127.0.0.1/" + std::to_string(closedPort());
    // The database name is the server address followed by the fixed path, so a wrong name is
    // planted through the address: "127.0.0.1:C:\orvalima\testes\ausente.bd" makes the server look
    // for "C:\orvalima\testes\ausente.bd:C:\orvalima\dados\orvalima.bd", for which neither an
    // alias nor a file exists. Its share lies where that address's path text maps.
    const std::string wrongName = "127.0.0.1:C:\\orvalima\\testes\\ausente.bd";
    // The same address with slashes in place of backslashes, so that shareDatabases builds the
    // folders where the check looks for this server's share.
    const std::string wrongNameShare = "127.0.0.1:C:/orvalima/testes/ausente.bd";
    // One planted fault, the failed line it must cause and the words that must follow it.
    struct Case {
        const char* name;
        std::function<void(CheckInstallation&)> plant;
        std::string failedLine;          // the start of the failed line
        std::vector<std::string> words;  // what else it says
        // False only where the fault takes away what later checks need, so more than one failed
        // line is allowed.
        bool onlyFailure = true;
        std::map<std::string, std::optional<std::string>> env = {};
        bool asNobody = false;
    };
    const std::vector<Case> cases = {
        {"no configuration",
         [](CheckInstallation& i) { fs::remove(i.folder() / "ORVALIMA.INI"); },
         "[FAIL] ORVALIMA.INI: not found",
         {"ORVALIMA.INI.example"},
         false},
        {"LF line ends",
         [](CheckInstallation& i) { i.writeIni(healthyIni(), "\n"); },
         "[FAIL] ORVALIMA.INI line ends",
         {"5 of 5 lines end with LF alone"}},
        {"misspelt label",
         [](CheckInstallation& i) {
             // The label is one dot shorter than kPharmacyLabel, which the check reports as "1
             // character short" of the nearest known label.
             IniLines lines = healthyIni();
             lines.back().first = "NOME DA FARMACIA..............................:";
             i.writeIni(lines);
         },
         "[FAIL] ORVALIMA.INI label",
         {"line 5", "nearest: \"" + kPharmacyLabel + "\"", "1 character short"}},
        {"colour that stops the reading",
         [](CheckInstallation& i) {
             IniLines lines = healthyIni();
             lines[2].second = "azul";
             i.writeIni(lines);
         },
         "[FAIL] ORVALIMA.INI reading",
         {"line 3", "'azul'", "left unread: PEGAR SENHA NA TELA INICIAL"}},
        {"UTF-8 text",
         [](CheckInstallation& i) {
             IniLines lines = healthyIni();
             // The single pharmacy-name byte is replaced by its UTF-8 encoding, which the check
             // must catch as text not in code page 1252.
             lines.back().second =
                 "Farm\xC3\xA1"
                 "cia Modelo";
             i.writeIni(lines);
         },
         "[FAIL] ORVALIMA.INI code page 1252",
         {"1 UTF-8 character", "line 5", "iconv -f UTF-8 -t CP1252"}},
        {"missing share",
         [](CheckInstallation& i) { fs::remove_all(i.uncRoot() / "127.0.0.1"); },
         "[FAIL] central server's share",
         {"\\\\127.0.0.1\\orvalima\\ -> ", "mount -t cifs //127.0.0.1/orvalima"}},
        {"read-only backup folder",
         [](CheckInstallation& i) {
             // As root the folder would be writable anyway, so the tree is given to account 65534
             // and the root made reachable with 0755, and asNobody below runs the check as that
             // account. lchown changes links themselves instead of their targets.
             if (::geteuid() == 0) {
                 fs::permissions(i.root(), fs::perms(0755));
                 for (const auto& entry : fs::recursive_directory_iterator(i.root()))
                     (void)::lchown(entry.path().c_str(), 65534, 65534);
                 (void)::chown(i.root().c_str(), 65534, 65534);
             }
             // 0555 lets the folder be read and entered but not written, so only the trial copy
             // fails.
             fs::permissions(i.orvalimaFolder() / "backup", fs::perms(0555));
         },
         "[FAIL] backup folder trial copy",
         {"Permission denied", "chmod 2775"},
         true,
         {},
         ::geteuid() == 0},
        {"server stopped",
         [stoppedServer](CheckInstallation& i) {
             // The share exists, so the share checks pass and only the Firebird connection fails.
             i.shareDatabases(stoppedServer);
             i.writeIni(healthyIni(stoppedServer));
         },
         "[FAIL] Firebird server",
         {stoppedServer + ":C:\\orvalima\\dados\\orvalima.bd", "Unable to complete network request"}},
        {"no database behind the name",
         [wrongName, wrongNameShare](CheckInstallation& i) {
             // The share lies at the slash form of the wrong name, so the file checks pass and
             // only the database lookup fails.
             i.shareDatabases(wrongNameShare);
             i.writeIni(healthyIni(wrongName));
         },
         "[FAIL] main database",
         {"no database behind the name: unavailable database", "databases.conf"}},
        {"missing module",
         [](CheckInstallation& i) { fs::remove(i.folder() / "customers.exe"); },
         "[FAIL] modules",
         {"1 of ", "missing in", "customers.exe"}},
        {"Windows module without Wine",
         [](CheckInstallation& i) {
             // The length 8 is given because the header holds zero bytes, which a plain char
             // pointer would end at.
             writeFile(i.folder() / "Suppliers.exe", std::string("MZ\x90\0\3\0\0\0", 8));
             // 0644 leaves the file not executable, so it needs Wine, and ORVALIMA_WINE points to
             // a path that does not exist.
             fs::permissions(i.folder() / "Suppliers.exe", fs::perms(0644));
         },
         "[FAIL] Wine",
         {"Suppliers.exe", "\"/nonexistent/wine\" not found", "apt-get install wine"},
         true,
         {{"ORVALIMA_WINE", "/nonexistent/wine"}}},
        {"unreadable picture",
         [](CheckInstallation& i) {
             // overwrite_existing replaces the healthy picture copied by the constructor.
             fs::copy_file(fs::path(ORVALIMA_TEST_INPUTS) / "bmp-32bit-truncated-174.bmp",
                           i.orvalimaFolder() / "Imagem1.bmp", fs::copy_options::overwrite_existing);
         },
         "[FAIL] background picture",
         {"c:\\orvalima\\Imagem1.bmp", "damaged"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new installation for each case, so no planted fault leaks into the next one.
        CheckInstallation installation;
        c.plant(installation);
        const CheckRun run = runCheck(installation, {}, c.env, c.asNobody);
        EXPECT_EQ(run.status, 1) << run.describe();
        ASSERT_FALSE(run.failed.empty()) << run.describe();
        if (c.onlyFailure) {
            EXPECT_EQ(run.failed.size(), 1u) << run.describe();
        }
        // rfind at position 0 returns 0 only when the first failed line starts with the expected
        // text.
        EXPECT_EQ(run.failed.front().rfind(c.failedLine, 0), 0u) << run.describe();
        for (const std::string& word : c.words) {
            // Each word is searched from the first failed line onward, so it may be on that line
            // or on any line after it.
            const std::size_t line = run.output.find(run.failed.front());
            EXPECT_NE(run.output.find(word, line), std::string::npos) << word << " not said in\n"
                                                                      << run.output;
        }
        // Every check ran after it: the last one of the pharmacy shell is there.
        EXPECT_TRUE(run.hasLineStarting("[ok]   information page")) << run.output;
    }
}

// A server that accepts and never answers: the check says so once the connection bound has passed,
// and the checks after it run.
TEST_F(CheckProgram, ASilentServerIsReportedAndTheNextChecksRun) {
    testing_support::SilentServer silent;
    // A port of 0 means the silent server could not start listening.
    ASSERT_NE(silent.port(), 0);
    installation_.shareDatabases(silent.host());
    installation_.writeIni(healthyIni(silent.host()));
    const CheckRun run = runCheck(installation_, {});
    EXPECT_EQ(run.status, 1) << run.describe();
    ASSERT_EQ(run.failed.size(), 1u) << run.describe();
    // The whole failed line is compared, including the 15-second bound after which the check gave
    // up.
    EXPECT_EQ(run.failed.front(), "[FAIL] Firebird server: " + silent.host() +
                                      ":C:\\orvalima\\dados\\orvalima.bd: did not answer within 15 s")
        << run.describe();
    // With the server silent, the login is reported as not checked instead of failing a second
    // time.
    EXPECT_TRUE(run.hasLineStarting("[warn] SYSDBA login: not checked")) << run.output;
    EXPECT_TRUE(run.hasLineStarting("[ok]   modules")) << run.output;
    // At least one accepted connection shows that the check really reached the silent server.
    EXPECT_GE(silent.accepted(), 1);
}

}  // namespace
