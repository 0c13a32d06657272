// Module process termination with real processes. The test module program (arg-recorder) stays
// running under module file names as a child of the test, which sees for certain how each child
// ended. Only processes the test started are ever ended: the cases that use the literal module
// names ("Orders.exe") walk a table narrowed to the test's own children, and the cases that walk
// every process of the machine use names no other program has.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_processes.h"
#include "config/app_config.h"
#include "module_folder.h"
#include "narrowed_table.h"
#include "platform/process_snapshot.h"
#include "platform/text.h"
#include "process/module_termination.h"
#include "shells/commands/launcher.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;
using platform::ProcessEntry;
using testmodules::ModuleFolder;
using testprocesses::Child;
using testprocesses::ChildProcesses;
using testprocesses::NarrowedTable;
using testprocesses::StartOptions;
using testprocesses::uniqueName;

namespace {

std::uint32_t idOf(pid_t pid) {
    return static_cast<std::uint32_t>(pid);
}

const ProcessEntry* findEntry(const std::vector<ProcessEntry>& entries, pid_t pid) {
    const auto found = std::find_if(entries.begin(), entries.end(), [pid](const ProcessEntry& entry) {
        return entry.processId == idOf(pid);
    });
    return found == entries.end() ? nullptr : &*found;
}

char stateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// The snapshot

struct ProgramFileCase {
    const char* title;
    std::string argv0;     // "{dir}" stands for the program's folder
    std::string expected;  // the entry's program file
};

void PrintTo(const ProgramFileCase& c, std::ostream* os) {
    *os << c.title;
}

class SnapshotProgramFile : public testing::TestWithParam<ProgramFileCase> {};

TEST_P(SnapshotProgramFile, IsArgvZeroAsTheProcessWasStarted) {
    ModuleFolder folder("Arquivos de Programas");
    folder.install("Orders.exe");
    const std::string program = folder.exeDir() + "Orders.exe";
    auto expand = [&](std::string text) {
        if (const std::size_t at = text.find("{dir}"); at != std::string::npos)
            text.replace(at, 5, folder.exeDir());
        return text;
    };
    ChildProcesses children;
    const Child child = children.start(program, {expand(GetParam().argv0), "Orders.exe", "second argument"});

    const std::vector<ProcessEntry> entries = platform::systemProcesses().snapshot();
    const ProcessEntry* entry = findEntry(entries, child.pid);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->programFile, expand(GetParam().expected));
    EXPECT_EQ(platform::programFileOf(idOf(child.pid)), expand(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotProgramFile,
    testing::Values(
        ProgramFileCase{"FullPathWithBlanks", "{dir}Orders.exe", "{dir}Orders.exe"},
        ProgramFileCase{"BareName", "Orders.exe", "Orders.exe"},
        ProgramFileCase{"WindowsPath", "C:\\Arquivos de Programas\\Orders.exe",
                        "C:\\Arquivos de Programas\\Orders.exe"},
        ProgramFileCase{"LeadingAndTrailingBlanks", " Orders.exe ", " Orders.exe "},
        // Long program files are kept whole, their file name included.
        ProgramFileCase{"Of255Characters", std::string(251, 'a') + ".exe", std::string(251, 'a') + ".exe"},
        ProgramFileCase{"Of256Characters", std::string(252, 'a') + ".exe", std::string(252, 'a') + ".exe"},
        ProgramFileCase{"Of257Characters", std::string(253, 'a') + ".exe", std::string(253, 'a') + ".exe"},
        ProgramFileCase{"Of259Characters", std::string(255, 'a') + ".exe", std::string(255, 'a') + ".exe"},
        ProgramFileCase{"Of260Characters", std::string(256, 'a') + ".exe", std::string(256, 'a') + ".exe"},
        ProgramFileCase{"DeepFolder", "/" + std::string(400, 'b') + "/Orders.exe",
                        "/" + std::string(400, 'b') + "/Orders.exe"},
        // The longest single argument the system takes (128 KiB with its NUL).
        ProgramFileCase{"AsLongAsAnArgumentMayBe", "/" + std::string(131059, 'c') + "/Orders.exe",
                        "/" + std::string(131059, 'c') + "/Orders.exe"}),
    [](const testing::TestParamInfo<ProgramFileCase>& info) { return std::string(info.param.title); });

TEST(Snapshot, ListsTheCallingProcessAndLeavesOutEndedOnes) {
    ModuleFolder folder;
    folder.install("Orders.exe");
    ChildProcesses children;
    const Child ended = children.start(folder.exeDir() + "Orders.exe", {folder.exeDir() + "Orders.exe"});
    // Ended but not collected: the process is still in /proc, without a command line.
    ASSERT_EQ(kill(ended.pid, SIGKILL), 0);
    for (int i = 0; i < 5000 && stateOf(ended.pid) != 'Z'; ++i) usleep(1000);
    ASSERT_EQ(stateOf(ended.pid), 'Z');

    const std::vector<ProcessEntry> entries = platform::systemProcesses().snapshot();
    EXPECT_EQ(findEntry(entries, ended.pid), nullptr);
    EXPECT_EQ(platform::programFileOf(idOf(ended.pid)), "");
    const ProcessEntry* own = findEntry(entries, getpid());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(platform::systemProcesses().ownProcessId(), idOf(getpid()));
    EXPECT_FALSE(own->programFile.empty());
    EXPECT_TRUE(children.endedByKill(ended.pid));
}

TEST(Snapshot, TerminateEndsOnlyTheProcessTheEntryWasTakenFrom) {
    ModuleFolder folder;
    folder.install("Orders.exe");
    const std::string program = folder.exeDir() + "Orders.exe";
    ChildProcesses children;
    const Child child = children.start(program, {program});
    platform::ProcessTable& table = platform::systemProcesses();

    // The identifier now belongs to a process with another program file: left alone.
    EXPECT_FALSE(table.terminate(ProcessEntry{idOf(child.pid), folder.exeDir() + "Customers.exe"}));
    EXPECT_TRUE(children.stillRunning(child.pid));

    const ProcessEntry taken{idOf(child.pid), program};
    EXPECT_TRUE(table.terminate(taken));
    EXPECT_TRUE(children.endedByKill(child.pid));
    // Gone and collected: nothing to end.
    EXPECT_FALSE(table.terminate(taken));
}

// ---------------------------------------------------------------------------------------------
// Termination by the module names of the suite, among the test's own children

// The processes of every case: several copies of the orders module as the launcher, a bare name,
// an upper-cased file and Wine show them, and programs whose names only resemble it.
struct Start {
    const char* label;
    const char* file;   // in the folder
    std::string argv0;  // "{dir}" stands for the folder
    std::vector<std::string> arguments;
};

const std::vector<Start>& scene() {
    static const std::vector<Start> starts = {
        {"copy 1", "Orders.exe", "{dir}Orders.exe", {}},
        {"copy 2", "Orders.exe", "{dir}Orders.exe", {"USUARIO", "ANA"}},
        {"bare", "Orders.exe", "Orders.exe", {}},
        {"upper", "ORDERS.EXE", "{dir}ORDERS.EXE", {}},
        {"wine", "Orders.exe", "C:\\orvalima\\Orders.exe", {}},
        {"bak", "Orders.exe.bak", "{dir}Orders.exe.bak", {}},
        {"x", "XOrders.exe", "{dir}XOrders.exe", {}},
        {"ex", "Orders.ex", "{dir}Orders.ex", {}},
        {"argument", "Sleeper.exe", "{dir}Sleeper.exe", {"Orders.exe"}},
    };
    return starts;
}

struct NameCase {
    const char* title;
    std::string name;  // "{dir}" and "{DIR}" stand for the folder, as it is and upper-cased
    std::set<std::string> ended;
};

const std::set<std::string> kEveryCopy = {"copy 1", "copy 2", "bare", "upper", "wine"};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.title << " \"" << c.name << '"';
}

class TerminationByName : public testing::TestWithParam<NameCase> {};

TEST_P(TerminationByName, EndsExactlyTheMatchingProcesses) {
    const NameCase& c = GetParam();
    ModuleFolder folder("Arquivos de Programas");
    auto expand = [&](std::string text) {
        if (const std::size_t at = text.find("{dir}"); at != std::string::npos)
            text.replace(at, 5, folder.exeDir());
        if (const std::size_t at = text.find("{DIR}"); at != std::string::npos)
            text.replace(at, 5, upperAscii(folder.exeDir()));
        return text;
    };
    ChildProcesses children;
    NarrowedTable table;
    std::map<std::string, pid_t> started;
    for (const Start& start : scene()) {
        if (!fs::exists(folder.exeDir() + start.file)) folder.install(start.file);
        std::vector<std::string> argv{expand(start.argv0)};
        argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
        const pid_t pid = children.start(folder.exeDir() + start.file, argv).pid;
        started[start.label] = pid;
        table.processes.insert(idOf(pid));
    }

    const int result = process::TerminateModuleProcesses(expand(c.name), table);

    for (const auto& [label, pid] : started) {
        if (c.ended.count(label) != 0) {
            EXPECT_TRUE(children.endedByKill(pid)) << label << " should have been ended";
        }
    }
    for (const auto& [label, pid] : started) {
        if (c.ended.count(label) == 0) {
            EXPECT_TRUE(children.stillRunning(pid)) << label << " should keep running";
        }
    }
    EXPECT_EQ(result != 0, !c.ended.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminationByName,
    testing::Values(NameCase{"AsListed", "Orders.exe", kEveryCopy},
                    NameCase{"MixedCase", "oRDERS.eXE", kEveryCopy},
                    NameCase{"UpperCase", "ORDERS.EXE", kEveryCopy},
                    NameCase{"FullPath", "{dir}Orders.exe", {"copy 1", "copy 2", "upper"}},
                    NameCase{"FullPathUpperCased", "{DIR}ORDERS.EXE", {"copy 1", "copy 2", "upper"}},
                    NameCase{"WindowsPath", "c:\\ORVALIMA\\orders.exe", {"wine"}},
                    NameCase{"LeadingBlank", " Orders.exe", {}}, NameCase{"TrailingBlank", "Orders.exe ", {}},
                    NameCase{"Empty", "", {}}, NameCase{"NoExtension", "Orders", {}},
                    NameCase{"NoWildcard", "Orders.*", {}}, NameCase{"ShorterName", "Orders.ex", {"ex"}},
                    NameCase{"OnlyTheProgramNotItsArguments", "Sleeper.exe", {"argument"}}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.title); });

// A module installed in a deep folder, whose full path (its argv[0]) is longer than a Windows path
// may be, is still ended by its bare file name; a look-alike beside it keeps running.
TEST(DeepFolderTermination, ModuleWithAPathOf300CharactersIsEndedByItsBareName) {
    ModuleFolder folder;
    const std::string parent = folder.exeDir() + "Arquivos de Programas/";
    const std::size_t padding = 300 - parent.size() - 1 - std::string("Orders.exe").size();
    ASSERT_LT(padding, 256u) << "the temporary folder leaves no room for the deep folder";
    const std::string deep = parent + std::string(padding, 'p') + "/";
    fs::create_directories(deep);
    const std::string program = deep + "Orders.exe";
    ASSERT_EQ(program.size(), 300u);
    for (const std::string& file : {program, deep + "XOrders.exe"}) {
        fs::copy_file(testmodules::recorderProgram(), file);
        fs::permissions(file, fs::perms::owner_all);
    }
    ChildProcesses children;
    NarrowedTable table;
    const pid_t module = children.start(program, {program, "USUARIO"}).pid;
    const pid_t lookAlike = children.start(deep + "XOrders.exe", {deep + "XOrders.exe"}).pid;
    table.processes = {idOf(module), idOf(lookAlike)};
    const std::vector<ProcessEntry> entries = table.snapshot();
    const ProcessEntry* entry = findEntry(entries, module);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->programFile, program);

    EXPECT_EQ(process::TerminateModuleProcesses("orders.EXE", table), 1);

    EXPECT_TRUE(children.endedByKill(module));
    EXPECT_TRUE(children.stillRunning(lookAlike));
}

// ---------------------------------------------------------------------------------------------
// Termination over every process of the machine, with names no other program has

TEST(MachineWideTermination, EndsEveryCopyAndLeavesLookAlikesRunning) {
    ModuleFolder folder;
    const std::string name = uniqueName("Orders");
    const std::string stem = name.substr(0, name.size() - 4);
    ChildProcesses children;
    auto startAs = [&](const std::string& file, std::vector<std::string> arguments = {}) {
        if (!fs::exists(folder.exeDir() + file)) folder.install(file);
        std::vector<std::string> argv{folder.exeDir() + file};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return children.start(folder.exeDir() + file, argv).pid;
    };
    const std::vector<pid_t> copies = {startAs(name), startAs(name), startAs(upperAscii(name))};
    const std::vector<pid_t> lookAlikes = {startAs(name + ".bak"), startAs("X" + name), startAs(stem + ".ex"),
                                           startAs("Sleeper" + name, {name})};

    EXPECT_NE(process::TerminateModuleProcesses(name), 0);

    for (const pid_t pid : copies) EXPECT_TRUE(children.endedByKill(pid));
    for (const pid_t pid : lookAlikes) EXPECT_TRUE(children.stillRunning(pid));
}

TEST(MachineWideTermination, NothingMatchingEndsNothingAndGivesZero) {
    ModuleFolder folder;
    const std::string name = uniqueName("Orders");
    folder.install(name);
    ChildProcesses children;
    const pid_t pid = children.start(folder.exeDir() + name, {folder.exeDir() + name}).pid;

    EXPECT_EQ(process::TerminateModuleProcesses(uniqueName("Orders")), 0);
    EXPECT_EQ(process::TerminateModuleProcesses(name + " "), 0);
    EXPECT_EQ(process::TerminateModuleProcesses(""), 0);
    EXPECT_TRUE(children.stillRunning(pid));
}

// The calling process matches and is met first in the walk (it was started before the copies):
// it is ended only after every copy.
TEST(MachineWideTermination, TheCallingProcessIsEndedLast) {
    ModuleFolder folder;
    const std::string name = uniqueName("Orders");
    fs::copy_file(ORVALIMA_TERMINATE_BY_NAME, folder.exeDir() + name);
    fs::permissions(folder.exeDir() + name, fs::perms::owner_all);
    folder.install("copy-" + name);
    ChildProcesses children;
    StartOptions withPipes;
    withPipes.pipes = true;
    const Child terminator =
        children.start(folder.exeDir() + name, {folder.exeDir() + name, name}, withPipes);
    std::vector<pid_t> copies;
    for (int i = 0; i < 3; ++i)
        copies.push_back(children.start(folder.exeDir() + "copy-" + name, {"C:\\orvalima\\" + name}).pid);

    ASSERT_EQ(write(terminator.input, "g", 1), 1);

    EXPECT_TRUE(children.endedByKill(terminator.pid));
    for (const pid_t pid : copies) EXPECT_TRUE(children.endedByKill(pid));
    EXPECT_EQ(ChildProcesses::readAll(terminator.output), "");
}

// Run as another user, the termination passes over the copy it may not end, ends the other, and
// gives the outcome of the last attempt in the walk (which goes by ascending identifier).
TEST(MachineWideTermination, AnotherUsersProcessIsPassedOver) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to start processes as two users";
    const uid_t nobody = 65534;
    ModuleFolder folder;
    // The other user must reach the programs.
    const fs::path programs = fs::path(folder.exeDir()).parent_path();
    for (const fs::path& level : {programs.parent_path(), programs})
        fs::permissions(level, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const std::string name = uniqueName("Orders");
    folder.install(name);
    fs::copy_file(ORVALIMA_TERMINATE_BY_NAME, folder.exeDir() + "terminate-by-name");
    ChildProcesses children;
    StartOptions asNobody;
    asNobody.user = nobody;
    StartOptions asNobodyWithPipes = asNobody;
    asNobodyWithPipes.pipes = true;

    for (const bool ownFirst : {true, false}) {
        SCOPED_TRACE(ownFirst ? "own copy first" : "other user's copy first");
        const std::string program = folder.exeDir() + name;
        pid_t own = 0;
        pid_t others = 0;
        if (ownFirst) {
            own = children.start(program, {program}, asNobody).pid;
            others = children.start(program, {program}).pid;
        } else {
            others = children.start(program, {program}).pid;
            own = children.start(program, {program}, asNobody).pid;
        }
        const Child terminator =
            children.start(folder.exeDir() + "terminate-by-name",
                           {folder.exeDir() + "terminate-by-name", name}, asNobodyWithPipes);
        ASSERT_EQ(write(terminator.input, "g", 1), 1);
        const std::string result = ChildProcesses::readAll(terminator.output);

        EXPECT_TRUE(children.endedByKill(own));
        EXPECT_TRUE(children.stillRunning(others));
        // The walk goes by ascending identifier; the last attempt is on the higher one.
        EXPECT_EQ(result, own > others ? "1\n" : "0\n");
        kill(others, SIGKILL);
        EXPECT_TRUE(children.endedByKill(others));
    }
}

// ---------------------------------------------------------------------------------------------
// Accented module names: code page 1252 in the suite, UTF-8 on disk and in the process table

// How many processes of the machine were started from the program file (their argv[0]).
std::size_t copiesRunning(const std::string& programFile) {
    const std::vector<ProcessEntry> entries = platform::systemProcesses().snapshot();
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(),
                      [&](const ProcessEntry& entry) { return entry.programFile == programFile; }));
}

// Waits, bounded, until no process started from the program file runs any more.
bool endedWithin(const std::string& programFile, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (copiesRunning(programFile) != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The launcher starts modules named in code page 1252 from files named in UTF-8 (in the program
// folder, and under a drive through a folder written in code page 1252 and another letter case),
// and "Finalizar processo" ends them by the accented name typed, and by nothing else.
TEST(AccentedModuleTermination, StartedFromTheirUtf8FilesAndEndedByTheTypedNames) {
    ModuleFolder folder(
        "Farm\xC3\xA1"
        "cia");  // "Farmácia" made by a UTF-8 shell
    const std::string saved = config::ExeDir;
    config::ExeDir = folder.exeDir();  // the program folder, as the system names it
    const std::string relatorio = uniqueName("Rel\xF3");
    const std::string cadastro = uniqueName("Cad\xE3");
    folder.install(platform::cp1252ToUtf8(relatorio));
    folder.install(platform::cp1252ToUtf8(cadastro));
    const testing_support::ScopedEnv stay("ORVALIMA_TEST_STAY", "1");
    const testing_support::ScopedEnv drive("ORVALIMA_DRIVE_Q",
                                           fs::path(folder.exeDir()).parent_path().parent_path().c_str());

    shells::RunModule(config::ExeDir + relatorio + " USUARIO JO\xC3O");
    shells::RunModule(
        "q:\\FARM\xC1"
        "CIA\\" +
        upperAscii(cadastro));
    config::ExeDir = saved;
    const std::vector<testmodules::Record> records = folder.waitForStarts(2);
    ASSERT_EQ(records.size(), 2u);
    const std::string relatorioFile = folder.exeDir() + platform::cp1252ToUtf8(relatorio);
    const std::string cadastroFile = folder.exeDir() + platform::cp1252ToUtf8(cadastro);
    ASSERT_EQ(copiesRunning(relatorioFile), 1u);
    ASSERT_EQ(copiesRunning(cadastroFile), 1u);

    // The process table shows the UTF-8 paths; a name that only looks like them ends nothing.
    EXPECT_EQ(process::TerminateModuleProcesses(platform::cp1252ToUtf8(relatorio)), 0);
    EXPECT_EQ(process::TerminateModuleProcesses("Rel?" + relatorio.substr(4)), 0);
    EXPECT_EQ(copiesRunning(relatorioFile), 1u);

    EXPECT_NE(process::TerminateModuleProcesses(upperAscii(relatorio)), 0);
    EXPECT_NE(process::TerminateModuleProcesses(folder.exeDir().substr(0, folder.exeDir().size() - 10) +
                                                "FARM\xE1"
                                                "CIA/" +
                                                upperAscii(cadastro)),
              0);
    EXPECT_TRUE(endedWithin(relatorioFile, std::chrono::seconds(10)));
    EXPECT_TRUE(endedWithin(cadastroFile, std::chrono::seconds(10)));
}

}  // namespace
