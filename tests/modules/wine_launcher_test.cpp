// The launcher with real Wine: the Windows build of the test module, installed under module file
// names, records the words its C runtime hands main(), and they are compared with what the native
// test module records for the same command line. The Wine prefix of the test run comes from
// WINEPREFIX (a CTest fixture makes it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "module_folder.h"
#include "platform/files.h"
#include "session/session.h"
#include "shells/commands/command_table.h"
#include "shells/commands/launcher.h"

namespace fs = std::filesystem;

namespace {

using testmodules::ModuleFolder;
using testmodules::Record;

// A user name whose words hold what a Windows command line gives meaning to (apostrophe, double
// quote, backslash, a backslash before a quote, a drive colon) and code page 1252 letters,
// the euro sign and bytes that code page 1252 leaves undefined.
const std::string kName = "JO\xC3O D'AVILA \"ZE\" C:\\PASTA\\ A\\\"B \\\\ CONCEI\xC7\xC3O \x80\x81\x9D\xFF";
const Record kNameWords = {"JO\xC3O", "D'AVILA", "\"ZE\"",          "C:\\PASTA\\",
                           "A\\\"B",  "\\\\",    "CONCEI\xC7\xC3O", "\x80\x81\x9D\xFF"};

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> cmdline(int pid) {
    const std::string bytes = readWhole("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> argv;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        argv.push_back(bytes.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return argv;
}

// Keeps the program-wide values and the environment variables the tests change.
class UnderWine : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "the tests run in the prefix of the test run";
        savedExeDir_ = config::ExeDir;
        savedAsk_ = config::AppConfig.AskPasswordAtStart;
        savedUser_ = session::Session.UserName;
        for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "ORVALIMA_WINE"}) {
            const char* value = std::getenv(name);
            savedEnvironment_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override {
        config::ExeDir = savedExeDir_;
        config::AppConfig.AskPasswordAtStart = savedAsk_;
        session::Session.UserName = savedUser_;
        platform::overrideProgramFolder("");
        restoreEnvironment();
    }
    void restoreEnvironment() const {
        for (const auto& [name, value] : savedEnvironment_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    static void useFolder(const ModuleFolder& folder) {
        platform::overrideProgramFolder(folder.exeDir());
        config::ExeDir = folder.exeDir();
    }

  private:
    std::string savedExeDir_, savedAsk_, savedUser_;
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

TEST_F(UnderWine, WindowsModuleGetsExactlyTheWordsOfANativeModule) {
    struct Case {
        const char* why;
        std::vector<std::pair<const char*, const char*>> locale;  // nullptr value: unset
    };
    const Case cases[] = {
        {"UTF-8 locale", {{"LANG", "C.UTF-8"}, {"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}}},
        {"no locale variable", {{"LANG", nullptr}, {"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}}},
        {"LC_ALL=C over a UTF-8 LANG", {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}, {"LC_CTYPE", nullptr}}},
        {"a locale that is not installed",
         {{"LANG", "xx_YY.UTF-8"}, {"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}}},
    };
    Record expected = {"customers.exe", "USUARIO"};
    expected.insert(expected.end(), kNameWords.begin(), kNameWords.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (const auto& [name, value] : c.locale) {
            if (value != nullptr) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
        ModuleFolder native;
        native.install("customers.exe");
        useFolder(native);
        shells::RunModule(native.exeDir() + "customers.exe USUARIO " + kName);
        const std::vector<Record> nativeRecords = native.waitForStarts(1);

        ModuleFolder windows;
        windows.installWindows("customers.exe");
        useFolder(windows);
        shells::RunModule(windows.exeDir() + "customers.exe USUARIO " + kName);
        const std::vector<Record> windowsRecords = windows.waitForStarts(1);
        restoreEnvironment();

        EXPECT_EQ(nativeRecords, std::vector<Record>{expected});
        EXPECT_EQ(windowsRecords, nativeRecords);
    }
}

TEST_F(UnderWine, LoaderNamedByOrvalimaWineAndExeDirWithBlanks) {
    ModuleFolder folder("Arquivos de Programas/orvalima  dir");
    useFolder(folder);
    folder.installWindows("customers.exe");
    folder.installWindows("Orders.exe");
    setenv("ORVALIMA_WINE", ORVALIMA_WINE_LOADER, 1);
    config::AppConfig.AskPasswordAtStart = "SIM";
    session::Session.UserName = "MARIA DA SILVA";
    std::vector<std::string> shown;
    const auto showMessage = [&](const std::string& text) { shown.push_back(text); };
    shells::launchModule(*shells::findRow(shells::pharmacyCommands(), "Clientes1"), showMessage);
    EXPECT_EQ(folder.waitForStarts(1),
              (std::vector<Record>{{"customers.exe", "USUARIO", "MARIA", "DA", "SILVA"}}));
    // Kind A with an argument text; the file tested is orders.exe, the one on disk Orders.exe.
    shells::launchModule(*shells::findRow(shells::publicHealthCommands(), "Manipulao1"), showMessage);
    EXPECT_EQ(folder.waitForStarts(1), (std::vector<Record>{{"Orders.exe", "PMB"}}));
    EXPECT_EQ(shown, std::vector<std::string>{});
}

// A Windows module that stays running is a process of the Wine loader's program whose argv[0] is
// the module's path as the launcher gave it, so that it is found (and can be ended) by its file
// name; Wine's own processes of the prefix show their Windows paths instead.
TEST_F(UnderWine, RunningWindowsModulesShowTheirPathAsArgv0) {
    ModuleFolder folder;
    useFolder(folder);
    folder.installWindows("Orders.exe");
    setenv("ORVALIMA_TEST_STAY", "1", 1);
    shells::RunModule(folder.exeDir() + "Orders.exe PMB");
    shells::RunModule(folder.exeDir() + "orders.exe");
    const std::vector<Record> records = folder.waitForRecords(2);
    unsetenv("ORVALIMA_TEST_STAY");
    ASSERT_EQ(records.size(), 2u);

    const std::vector<int> modules = folder.runningModules();
    ASSERT_EQ(modules.size(), 2u);
    for (int pid : modules) {
        const std::vector<std::string> argv = cmdline(pid);
        ASSERT_FALSE(argv.empty());
        EXPECT_EQ(argv.front(), folder.exeDir() + "Orders.exe");
    }
    std::set<std::string> serviceNames;
    for (const auto& [pid, argv0] : testmodules::processesOfTheWinePrefix()) {
        if (std::find(modules.begin(), modules.end(), pid) != modules.end()) continue;
        EXPECT_NE(argv0.rfind(folder.exeDir(), 0), 0u) << argv0;
        serviceNames.insert(argv0.substr(argv0.find_last_of("\\/:") + 1));
    }
    EXPECT_TRUE(serviceNames.count("services.exe") == 1) << "Wine's services.exe is expected to run";

    folder.killRunningModules();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!folder.runningModules().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(folder.runningModules().empty());
}

}  // namespace
