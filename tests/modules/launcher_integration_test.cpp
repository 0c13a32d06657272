// The launcher with real module processes: the test module program is installed under module file
// names in a temporary ExeDir, the rows of the shells' command tables are launched, and what each
// started module received is read back from its record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "module_folder.h"
#include "platform/files.h"
#include "session/session.h"
#include "shells/commands/command_table.h"
#include "shells/commands/launcher.h"
#include "support/stderr_capture.h"

namespace fs = std::filesystem;

namespace {

using testmodules::ModuleFolder;
using testmodules::Record;
using Messages = std::vector<std::string>;

// These thin wrappers give each table the function-pointer type that StartCase and MissingCase
// hold, so a case names its table without copying it.
const shells::CommandTable& pharmacy() {
    return shells::pharmacyCommands();
}
const shells::CommandTable& publicHealth() {
    return shells::publicHealthCommands();
}
const shells::CommandTable& industrial() {
    return shells::industrialCommands();
}
const shells::CommandTable& testEnvironment() {
    return shells::testEnvironmentCommands();
}

// Keeps the program-wide values the launcher reads and puts them back after each test.
class LauncherWithModules : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test overwrites these three program-wide values; saving them here lets TearDown
        // put them back for the next test.
        savedExeDir_ = config::ExeDir;
        savedAsk_ = config::AppConfig.AskPasswordAtStart;
        savedUser_ = session::Session.UserName;
    }
    void TearDown() override {
        config::ExeDir = savedExeDir_;
        config::AppConfig.AskPasswordAtStart = savedAsk_;
        session::Session.UserName = savedUser_;
        platform::overrideProgramFolder("");
    }
    // Both the platform's program folder and config::ExeDir are pointed at the test folder, so the
    // launcher finds and starts modules there.
    static void useFolder(const ModuleFolder& folder) {
        platform::overrideProgramFolder(folder.exeDir());
        config::ExeDir = folder.exeDir();
    }
    // An unknown component fails the test through EXPECT_NE and launches nothing. Every text the
    // launcher shows reaches the callback, so an empty result means it showed nothing.
    static Messages launch(const shells::CommandTable& table, const char* component) {
        const shells::CommandRow* row = shells::findRow(table, component);
        EXPECT_NE(row, nullptr) << component;
        Messages shown;
        if (row != nullptr)
            shells::launchModule(*row, [&](const std::string& text) { shown.push_back(text); });
        return shown;
    }

  private:
    std::string savedExeDir_, savedAsk_, savedUser_;
};

// ask becomes AskPasswordAtStart and user becomes UserName. installedAs can differ in letter case
// from the name the row spells, and expected starts with the file name the module was started
// under.
struct StartCase {
    const char* why;
    const shells::CommandTable& (*table)();
    const char* component;
    const char* ask;
    const char* user;
    const char* installedAs;  // the file name on disk
    Record expected;          // started file name, then the arguments
};

TEST_F(LauncherWithModules, StartsTheRowsModuleWithTheRightArguments) {
    // Only the exact value "SIM" passes the user name: "S" does not. The name is split at blanks
    // into separate arguments after USUARIO. A module found only in another letter case starts
    // under its on-disk name, e.g. CUSTOMERS.EXE.
    const StartCase cases[] = {
        {"kind B, SIM and a user: USUARIO and the name's words",
         pharmacy,
         "Clientes1",
         "SIM",
         "MARIA DA SILVA",
         "customers.exe",
         {"customers.exe", "USUARIO", "MARIA", "DA", "SILVA"}},
        {"kind B, NAO and nobody", pharmacy, "Clientes1", "NAO", "", "customers.exe", {"customers.exe"}},
        {"kind B, NAO and a user: no name passed",
         pharmacy,
         "Etiquetas1",
         "NAO",
         "JOSE",
         "Tagprint.exe",
         {"Tagprint.exe"}},
        {"kind B, SIM: the name replaces the argument text",
         pharmacy,
         "LivrodeControladosDrogaria1",
         "SIM",
         "ANA",
         "Listledger.exe",
         {"Listledger.exe", "USUARIO", "ANA"}},
        {"kind B, NAO: argument text DROGARIA",
         pharmacy,
         "LivrodeControladosDrogaria1",
         "NAO",
         "ANA",
         "Listledger.exe",
         {"Listledger.exe", "DROGARIA"}},
        {"kind B, value S is not SIM",
         pharmacy,
         "Visualizar1",
         "S",
         "",
         "Listledger.exe",
         {"Listledger.exe", "SIPROQUIMVIEW"}},
        {"kind B, Por Lista has no argument text",
         pharmacy,
         "LivrodeControlados1",
         "NAO",
         "",
         "Listledger.exe",
         {"Listledger.exe"}},
        {"kind A ignores SIM and nobody", pharmacy, "Outros1", "SIM", "", "Reports.exe", {"Reports.exe"}},
        {"kind A context entry, SIM and nobody",
         pharmacy,
         "Ferramentas1",
         "SIM",
         "",
         "Orvalimaini.exe",
         {"Orvalimaini.exe"}},
        {"kind A, argument text PMB",
         publicHealth,
         "Manipulao1",
         "SIM",
         "",
         "orders.exe",
         {"orders.exe", "PMB"}},
        {"kind A, PMB tested on dispense.exe alone",
         publicHealth,
         "ProdutosProntos1",
         "NAO",
         "MARIA",
         "dispense.exe",
         {"dispense.exe", "PMB"}},
        {"kind A button of its own", industrial, "BitBtn9", "SIM", "", "QORLedger.exe", {"QORLedger.exe"}},
        {"tested as labassay.exe, started as Labassay.exe",
         industrial,
         "ControledeQualidade1",
         "NAO",
         "",
         "Labassay.exe",
         {"Labassay.exe"}},
        {"module present only in other letter case",
         pharmacy,
         "Clientes1",
         "SIM",
         "PEDRO",
         "CUSTOMERS.EXE",
         {"CUSTOMERS.EXE", "USUARIO", "PEDRO"}},
        {"test copy, kind B with the pharmacy's user",
         testEnvironment,
         "MatPrimasHomeopticas1",
         "SIM",
         "ANA",
         "Dilutionmat_Homologacao.exe",
         {"Dilutionmat_Homologacao.exe", "USUARIO", "ANA"}},
        {"test copy, kind B with NAO",
         testEnvironment,
         "MatPrimasHomeopticas1",
         "NAO",
         "ANA",
         "dilutionmat_homologacao.exe",
         {"dilutionmat_homologacao.exe"}},
        {"test copy, kind A",
         testEnvironment,
         "Clientes1",
         "SIM",
         "",
         "customers_homologacao.exe",
         {"customers_homologacao.exe"}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets a fresh folder holding one installed file, so a start cannot be credited
        // to another case's module.
        ModuleFolder folder;
        useFolder(folder);
        folder.install(c.installedAs);
        config::AppConfig.AskPasswordAtStart = c.ask;
        session::Session.UserName = c.user;
        EXPECT_EQ(launch(c.table(), c.component), Messages{});
        // Comparing the whole vector shows exactly one start, with exactly these arguments.
        EXPECT_EQ(folder.waitForStarts(1), std::vector<Record>{c.expected});
    }
}

TEST_F(LauncherWithModules, ExeDirWithBlanksNeedsNoQuotes) {
    // The folder path holds one blank and then two, so an exact match of the records shows the
    // path reached the launcher unsplit.
    ModuleFolder folder("Program Files/orvalima  two blanks");
    useFolder(folder);
    folder.install("customers.exe");
    folder.install("orders.exe");
    config::AppConfig.AskPasswordAtStart = "SIM";
    session::Session.UserName = "JOAO DA SILVA";
    EXPECT_EQ(launch(pharmacy(), "Clientes1"), Messages{});
    EXPECT_EQ(launch(publicHealth(), "Manipulao1"), Messages{});
    // Both modules run at once, so their lines can land in either order; sorting makes the
    // comparison independent of that.
    std::vector<Record> records = folder.waitForStarts(2);
    std::sort(records.begin(), records.end());  // the two modules run side by side
    EXPECT_EQ(records, (std::vector<Record>{{"customers.exe", "USUARIO", "JOAO", "DA", "SILVA"},
                                            {"orders.exe", "PMB"}}));
}

TEST_F(LauncherWithModules, ModuleRunningAlreadyIsStartedAgain) {
    ModuleFolder folder;
    useFolder(folder);
    folder.install("orders.exe");
    // ORVALIMA_TEST_STAY keeps the first module alive, so the second launch happens while it is
    // still running.
    setenv("ORVALIMA_TEST_STAY", "1", 1);
    config::AppConfig.AskPasswordAtStart = "NAO";
    EXPECT_EQ(launch(industrial(), "Produto1"), Messages{});
    ASSERT_EQ(folder.waitForRecords(1).size(), 1u);
    EXPECT_EQ(folder.runningModules().size(), 1u);
    EXPECT_EQ(launch(industrial(), "Produto1"), Messages{});
    EXPECT_EQ(folder.waitForRecords(2), (std::vector<Record>{{"orders.exe"}, {"orders.exe"}}));
    // Two live processes show the launcher starts another copy instead of refusing while one is
    // running.
    EXPECT_EQ(folder.runningModules().size(), 2u);
    unsetenv("ORVALIMA_TEST_STAY");
    // The variable is cleared before the kill so that later launches in this process start modules
    // that exit.
    folder.killRunningModules();
}

TEST_F(LauncherWithModules, NamesWithShellCharactersArriveAsPlainWords) {
    ModuleFolder folder;
    useFolder(folder);
    folder.install("customers.exe");
    config::AppConfig.AskPasswordAtStart = "SIM";
    // The module runs in the shell's working directory: a command that ran would create X there.
    const fs::path previous = fs::current_path();
    fs::current_path(folder.scratchDir());
    struct NameCase {
        const char* name;
        Record arguments;
    };
    // Names are split only at runs of blanks. Semicolons, pipes, backquotes, $( ), && and both
    // kinds of quote reach the module as literal text.
    const NameCase cases[] = {
        {"A;touch X", {"A;touch", "X"}},
        {"$(touch X)", {"$(touch", "X)"}},
        {"`touch X`", {"`touch", "X`"}},
        {"A|touch X", {"A|touch", "X"}},
        {"A && touch X", {"A", "&&", "touch", "X"}},
        {"O'BRIEN", {"O'BRIEN"}},
        {"\"QUOTED NAME\"", {"\"QUOTED", "NAME\""}},
        {"MARIA  DA   SILVA", {"MARIA", "DA", "SILVA"}},
        {"JO\xC3O CONCEI\xC7\xC3O", {"JO\xC3O", "CONCEI\xC7\xC3O"}},  // code page 1252 bytes unchanged
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        session::Session.UserName = c.name;
        EXPECT_EQ(launch(pharmacy(), "Clientes1"), Messages{});
        Record expected{"customers.exe", "USUARIO"};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(folder.waitForStarts(1), std::vector<Record>{expected});
    }
    // The working directory is restored before the checks, so a failed expectation does not leave
    // later tests in the scratch directory.
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(fs::path(folder.scratchDir()) / "X"));
    EXPECT_FALSE(fs::exists(fs::path(folder.exeDir()) / "X"));
}

struct MissingCase {
    const char* why;
    const shells::CommandTable& (*table)();
    const char* component;
    const char* ask;
    const char* user;
    const char* message;  // UTF-8 here; shown in code page 1252
};

TEST_F(LauncherWithModules, MissingModulesAnswerWithTheExactMessage) {
    // Every missing-module message ends with this tail, except the short variant for Ferramentas1,
    // which ends with a full stop.
    const char* standard = ", favor entrar em contato com a QOR Sistemas";
    // The message names the file as the row spells it (e.g. "Orders.exe"), not as any file on
    // disk. A nullptr message marks the gate: "SIM" with no user on a kind B row asks for
    // identification before any file test. A kind B row with a user set still gets the
    // missing-module message.
    const MissingCase cases[] = {
        {"standard, module file named", pharmacy, "Clientes1", "NAO", "", "customers.exe"},
        {"standard, message names another case", pharmacy, "Manipulao1", "NAO", "", "Orders.exe"},
        {"short variant", pharmacy, "Ferramentas1", "SIM", "", "Orvalimaini.exe"},
        {"short variant, public-health", publicHealth, "Ferramentas1", "NAO", "", "Orvalimaini.exe"},
        {"public-health, small letters", publicHealth, "Fornecedores1", "SIM", "", "suppliers.exe"},
        {"industrial started as Labassay.exe", industrial, "ControledeQualidade1", "NAO", "", "Labassay.exe"},
        {"test copy", testEnvironment, "Clientes1", "NAO", "", "Customers_Homologacao.exe"},
        {"test copy names the production module", testEnvironment, "MatPrimasHomeopticas1", "NAO", "",
         "Dilutionmat.exe"},
        {"kind B with a user identified", pharmacy, "SNGPC", "SIM", "ANA", "QORSNGPC2.exe"},
        {"gate before the file test", pharmacy, "Clientes1", "SIM", "", nullptr},
        {"gate before the file test, test copy", testEnvironment, "MatPrimasHomeopticas1", "SIM", "",
         nullptr},
    };
    // One empty folder serves every case, since nothing is ever installed in it.
    ModuleFolder folder;
    useFolder(folder);
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.why);
        config::AppConfig.AskPasswordAtStart = c.ask;
        session::Session.UserName = c.user;
        std::string expected;
        if (c.message == nullptr) {
            expected = "Favor identificar-se antes de continuar.";
        } else {
            const bool isShort = std::string(c.component) == "Ferramentas1";
            // The fixed words are written as byte escapes in the code page the message is shown
            // in, while the file name is plain ASCII. Ferramentas1 yields the file name in quotes
            // followed by a full stop.
            expected = std::string("Aten\xE7\xE3o: \"") + c.message + "\" n\xE3o encontrado" +
                       (isShort ? "." : standard);
        }
        EXPECT_EQ(launch(c.table(), c.component), Messages{expected});
    }
    // An empty record list shows that no case started anything.
    EXPECT_TRUE(folder.recordsUpToMarker().empty());
}

TEST_F(LauncherWithModules, GateStartsNothingEvenWhenTheModuleIsThere) {
    ModuleFolder folder;
    useFolder(folder);
    folder.install("customers.exe");
    folder.install("QORLedger.exe");
    config::AppConfig.AskPasswordAtStart = "SIM";
    session::Session.UserName = "";
    // The gate comes before the file test, so even installed modules stay unstarted.
    EXPECT_EQ(launch(pharmacy(), "Clientes1"), Messages{"Favor identificar-se antes de continuar."});
    EXPECT_EQ(launch(pharmacy(), "BitBtn9"), Messages{"Favor identificar-se antes de continuar."});
    EXPECT_TRUE(folder.recordsUpToMarker().empty());
}

TEST_F(LauncherWithModules, ModuleThatCannotStartFailsSilently) {
    ModuleFolder folder;
    useFolder(folder);
    // The file exists but is no program; the failed start shows no message and leaves no record.
    folder.installNonProgram("customers.exe");
    config::AppConfig.AskPasswordAtStart = "NAO";
    EXPECT_EQ(launch(pharmacy(), "Clientes1"), Messages{});
    EXPECT_TRUE(folder.recordsUpToMarker().empty());
}

TEST_F(LauncherWithModules, RunModuleStartsFromAnyWorkingDirectory) {
    ModuleFolder folder;
    useFolder(folder);
    folder.install("Toolbox.exe");
    const fs::path previous = fs::current_path();
    fs::current_path("/");
    // RunModule takes a whole command line. The lower-case name finds Toolbox.exe, runs of blanks
    // and tabs split the arguments, and the trailing blank adds no empty argument. A working
    // directory of "/" shows that the path given is used as is.
    shells::RunModule(folder.exeDir() + "toolbox.exe  one\ttwo ");
    fs::current_path(previous);
    EXPECT_EQ(folder.waitForStarts(1), (std::vector<Record>{{"Toolbox.exe", "one", "two"}}));
}

TEST_F(LauncherWithModules, CommandLineLongerThanTheLaunchBufferIsCut) {
    ModuleFolder folder;
    useFolder(folder);
    folder.install("customers.exe");
    const std::string head = folder.exeDir() + "customers.exe USUARIO ";
    // The command line is cut to 2000 characters in all: the name keeps 2000 minus head.size()
    // characters, and " REST" is lost. For example, with a 60-character head, 1940 N's remain.
    const std::string name(2100, 'N');
    shells::RunModule(head + name + " REST");
    const std::vector<Record> records = folder.waitForStarts(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (Record{"customers.exe", "USUARIO", name.substr(0, 2000 - head.size())}));
}

// Windows module files ("MZ") start through the Wine loader. Here the loader is a stand-in, the
// test module installed as "wine-stand-in": it records the loader's argument vector. Real Wine runs
// in wine_launcher_test.cpp.
class WindowsModules : public LauncherWithModules {
  protected:
    // ORVALIMA_WINE is saved here because the tests set or clear it, and TearDown puts it back.
    void SetUp() override {
        LauncherWithModules::SetUp();
        const char* wine = std::getenv("ORVALIMA_WINE");
        savedWine_ = wine != nullptr ? std::optional<std::string>(wine) : std::nullopt;
    }
    void TearDown() override {
        if (savedWine_) {
            setenv("ORVALIMA_WINE", savedWine_->c_str(), 1);
        } else {
            unsetenv("ORVALIMA_WINE");
        }
        LauncherWithModules::TearDown();
    }
    static void installWindowsFile(const ModuleFolder& folder, const std::string& fileName) {
        std::ofstream file(folder.exeDir() + fileName, std::ios::binary);
        // Only the first bytes matter: they make the launcher treat the file as a Windows program
        // rather than start it natively.
        file << std::string("MZ\x90\0\x03\0\0\0", 8) << "This program cannot be run in DOS mode.";
    }

  private:
    std::optional<std::string> savedWine_;
};

TEST_F(WindowsModules, LoaderGetsTheModulesPathAndTheWordsANativeModuleGets) {
    ModuleFolder folder("Arquivos de Programas/orvalima");
    useFolder(folder);
    folder.install("wine-stand-in");
    setenv("ORVALIMA_WINE", (folder.exeDir() + "wine-stand-in").c_str(), 1);
    installWindowsFile(folder, "CUSTOMERS.EXE");
    installWindowsFile(folder, "orders.exe");
    config::AppConfig.AskPasswordAtStart = "SIM";
    // The name mixes an apostrophe, double quotes, backslashes and a colon, to show the words
    // reach the loader without added quoting.
    session::Session.UserName = "JO\xC3O D'AVILA \"ZE\" C:\\PASTA\\";
    EXPECT_EQ(launch(pharmacy(), "Clientes1"), Messages{});
    // After the loader's name comes the module's full path as installed (upper case here), then
    // the same words a native module gets.
    EXPECT_EQ(folder.waitForStarts(1),
              (std::vector<Record>{{"wine-stand-in", folder.exeDir() + "CUSTOMERS.EXE", "USUARIO",
                                    "JO\xC3\x83O", "D'AVILA", "\"ZE\"", "C:\\PASTA\\"}}));
    EXPECT_EQ(launch(publicHealth(), "Manipulao1"), Messages{});
    EXPECT_EQ(folder.waitForStarts(1),
              (std::vector<Record>{{"wine-stand-in", folder.exeDir() + "orders.exe", "PMB"}}));
}

TEST_F(WindowsModules, MissingLoaderStartsNothingAndNamesModuleAndLoaderOnStandardError) {
    ModuleFolder folder;
    useFolder(folder);
    installWindowsFile(folder, "customers.exe");
    folder.install("Reports.exe");
    config::AppConfig.AskPasswordAtStart = "SIM";
    session::Session.UserName = "ANA";
    struct Case {
        const char* why;
        const char* orvalimaWine;  // nullptr: unset, and PATH without wine
        std::string loader;
    };
    const Case cases[] = {
        {"ORVALIMA_WINE names no file", "/nonexistent/wine", "/nonexistent/wine"},
        {"no wine on PATH", nullptr, "wine"},
    };
    // PATH is saved because the second case replaces it with the scratch directory, where no wine
    // exists.
    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.orvalimaWine != nullptr) {
            setenv("ORVALIMA_WINE", c.orvalimaWine, 1);
        } else {
            unsetenv("ORVALIMA_WINE");
            setenv("PATH", folder.scratchDir().c_str(), 1);
        }
        std::string written;
        Messages shown;
        {
            // The capture is read inside its scope and ends there, before PATH is restored and
            // before Google Test writes anything.
            testing_support::StderrCapture capture;
            shown = launch(pharmacy(), "Clientes1");
            written = capture.text();
        }
        // PATH is restored right after the failed launch, so the native launch below and the next
        // case find programs as before.
        setenv("PATH", savedPath.c_str(), 1);
        EXPECT_EQ(shown, Messages{});
        // The message gives the module's full path, then the loader as ORVALIMA_WINE named it, or
        // the bare name "wine" that was searched for on PATH.
        EXPECT_EQ(written, "ORVALIMA: \"" + folder.exeDir() +
                               "customers.exe\" not started: a Windows program, and "
                               "its loader \"" +
                               c.loader +
                               "\" was not found (install Wine, or name the loader in "
                               "ORVALIMA_WINE)\n");
        EXPECT_TRUE(folder.recordsUpToMarker().empty());
        // The launcher goes on as before: a native module starts.
        EXPECT_EQ(launch(pharmacy(), "Outros1"), Messages{});
        EXPECT_EQ(folder.waitForStarts(1), std::vector<Record>{{"Reports.exe"}});
    }
}

}  // namespace
