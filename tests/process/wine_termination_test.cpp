// Termination of Windows modules running under real Wine. The Windows build of the test module is
// started by the launcher and stays running; under Wine its process keeps the module's path as
// argv[0], while Wine's own processes of the prefix (wineserver and the Windows services) show
// Wine's paths. Only processes the test started are ever ended: the literal module name
// ("Orders.exe") is ended through a table narrowed to the test's modules, its decoys and the Wine
// processes of the test run's prefix (WINEPREFIX, made by a CTest fixture); the walk over every
// process of the machine is used with names no other program has.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_processes.h"
#include "config/app_config.h"
#include "module_folder.h"
#include "narrowed_table.h"
#include "platform/files.h"
#include "platform/process_snapshot.h"
#include "process/module_termination.h"
#include "shells/commands/launcher.h"

namespace fs = std::filesystem;
using platform::ProcessEntry;
using testmodules::ModuleFolder;
using testprocesses::ChildProcesses;
using testprocesses::NarrowedTable;
using testprocesses::uniqueName;

namespace {

std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The running processes whose argv[0] is exactly `programFile`.
std::vector<ProcessEntry> processesOf(const std::string& programFile) {
    std::vector<ProcessEntry> found;
    for (const ProcessEntry& entry : platform::systemProcesses().snapshot()) {
        if (entry.programFile == programFile) found.push_back(entry);
    }
    return found;
}

// True when the process of the entry has ended within `bound` (it is gone, or has ended and
// waits to be collected by its parent: no program file any more).
bool endsWithin(const ProcessEntry& entry, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (platform::programFileOf(entry.processId) == entry.programFile) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool stillRuns(const ProcessEntry& entry) {
    return platform::programFileOf(entry.processId) == entry.programFile;
}

// A process table that passes everything to another and records the processes it was asked to end.
class RecordingTable : public platform::ProcessTable {
  public:
    explicit RecordingTable(platform::ProcessTable& inner) : inner_(inner) {}
    std::vector<ProcessEntry> attempts;

    std::vector<ProcessEntry> snapshot() override { return inner_.snapshot(); }
    bool terminate(const ProcessEntry& entry) override {
        attempts.push_back(entry);
        return inner_.terminate(entry);
    }
    std::uint32_t ownProcessId() const override { return inner_.ownProcessId(); }

  private:
    platform::ProcessTable& inner_;
};

// Windows modules started by the launcher from a folder of their own, under Wine, staying
// running; a native decoy started by the test; and Wine's own processes of the prefix.
class WineModulesRunning : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "the tests run in the prefix of the test run";
        savedExeDir_ = config::ExeDir;
        config::ExeDir = folder_.exeDir();
        platform::overrideProgramFolder(folder_.exeDir());
    }
    void TearDown() override {
        unsetenv("ORVALIMA_TEST_STAY");
        config::ExeDir = savedExeDir_;
        platform::overrideProgramFolder("");
    }

    // Installs the Windows test module under `file` (a path inside the folder) and starts it
    // `copies` times through the launcher; returns once every copy runs, with their entries.
    std::vector<ProcessEntry> startUnderWine(const std::string& file, int copies) {
        const fs::path path = folder_.exeDir() + file;
        fs::create_directories(path.parent_path());
        folder_.installWindows(file);
        const std::size_t before = folder_.records().size();
        setenv("ORVALIMA_TEST_STAY", "1", 1);
        for (int i = 0; i < copies; ++i) shells::RunModule(folder_.exeDir() + file + " USUARIO");
        unsetenv("ORVALIMA_TEST_STAY");
        EXPECT_EQ(folder_.waitForRecords(before + copies).size(), before + copies)
            << file << " did not start";
        std::vector<ProcessEntry> running = processesOf(path.string());
        EXPECT_EQ(running.size(), static_cast<std::size_t>(copies)) << file;
        return running;
    }

    // Starts the native test module as a child of the test under `file`, outside the folder.
    ProcessEntry startNative(const std::string& file) {
        const std::string program = folder_.scratchDir() + file;
        fs::copy_file(testmodules::recorderProgram(), program);
        fs::permissions(program, fs::perms::owner_all);
        nativePid_ = children_.start(program, {program}).pid;
        return ProcessEntry{static_cast<std::uint32_t>(nativePid_), program};
    }

    // Wine's own processes of the prefix: every process started in it but the test's modules
    // (those of any test of the run, which lie in folders of the test module's helper).
    static std::vector<ProcessEntry> wineOwnProcesses() {
        const std::string testFolders = (fs::temp_directory_path() / "orv-modules-").string();
        std::vector<ProcessEntry> found;
        for (const auto& [pid, argv0] : testmodules::processesOfTheWinePrefix()) {
            if (pid == getpid() || argv0.empty() || argv0.rfind(testFolders, 0) == 0) continue;
            found.push_back(ProcessEntry{static_cast<std::uint32_t>(pid), argv0});
        }
        return found;
    }

    static std::set<std::string> namesOf(const std::vector<ProcessEntry>& entries) {
        std::set<std::string> names;
        for (const ProcessEntry& entry : entries)
            names.insert(std::string(process::fileNamePart(entry.programFile)));
        return names;
    }

    // Checks what a termination did: it attempted to end exactly the copies, and every copy ended;
    // the decoys keep running, and so do the processes that Wine keeps for the life of the prefix
    // (its server and services.exe). Wine starts and ends its other processes (the device hosts,
    // the desktop) by itself, so those are only checked to be left out of the attempts.
    void expectOnlyCopiesEnd(const std::vector<ProcessEntry>& copies, const std::vector<ProcessEntry>& decoys,
                             const std::vector<ProcessEntry>& wine, const std::vector<ProcessEntry>& attempts,
                             int result) {
        EXPECT_NE(result, 0);
        std::set<std::uint32_t> copyIds;
        for (const ProcessEntry& copy : copies) copyIds.insert(copy.processId);
        std::set<std::uint32_t> attemptIds;
        for (const ProcessEntry& attempt : attempts) {
            attemptIds.insert(attempt.processId);
            EXPECT_EQ(copyIds.count(attempt.processId), 1u) << attempt.programFile << " should not be ended";
        }
        EXPECT_EQ(attemptIds, copyIds);
        for (const ProcessEntry& copy : copies)
            EXPECT_TRUE(endsWithin(copy, std::chrono::seconds(30)))
                << copy.programFile << " should have ended";
        // Give a wrongly ended process time to go.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (const ProcessEntry& entry : decoys) {
            if (entry.processId == static_cast<std::uint32_t>(nativePid_)) {
                EXPECT_TRUE(children_.stillRunning(nativePid_)) << "the native decoy should keep running";
            } else {
                EXPECT_TRUE(stillRuns(entry)) << entry.programFile << " should keep running";
            }
        }
        for (const ProcessEntry& entry : wine) {
            const std::string_view name = process::fileNamePart(entry.programFile);
            if (name == "services.exe" || name.starts_with("wineserver")) {
                EXPECT_TRUE(stillRuns(entry)) << entry.programFile << " should keep running";
            }
        }
    }

    ModuleFolder folder_;
    ChildProcesses children_;

  private:
    std::string savedExeDir_;
    pid_t nativePid_ = -1;
};

std::vector<ProcessEntry> joined(std::vector<ProcessEntry> first, const std::vector<ProcessEntry>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Two copies of the orders module, and a third installed in a folder whose path is longer than
// a Windows path may be, all end on the name typed in another letter case; the decoys with a
// longer name, native and under Wine, keep running, and no process of Wine is ended.
TEST_F(WineModulesRunning, EveryCopyOfTheModuleEndsAndWineKeepsRunning) {
    std::vector<ProcessEntry> copies = startUnderWine("Orders.exe", 2);
    const std::string deep = "programas/" + std::string(250, 'p') + "/Orders.exe";
    ASSERT_GT((folder_.exeDir() + deep).size(), 300u);
    copies = joined(copies, startUnderWine(deep, 1));
    const std::vector<ProcessEntry> wineDecoy = startUnderWine("XOrders.exe", 1);
    const ProcessEntry nativeDecoy = startNative("XOrders.exe");
    ASSERT_EQ(copies.size(), 3u);
    ASSERT_EQ(wineDecoy.size(), 1u);

    const std::vector<ProcessEntry> wine = wineOwnProcesses();
    const std::set<std::string> wineNames = namesOf(wine);
    ASSERT_EQ(wineNames.count("services.exe"), 1u) << "Wine's services are expected to run";
    ASSERT_EQ(wineNames.count("wineserver64") + wineNames.count("wineserver"), 1u)
        << "Wine's server is expected to run";

    NarrowedTable narrowed;
    const std::vector<ProcessEntry> decoys = joined(wineDecoy, {nativeDecoy});
    for (const ProcessEntry& entry : joined(joined(copies, decoys), wine))
        narrowed.processes.insert(entry.processId);
    // The table lists Wine's processes with their program files as the snapshot reads them: every
    // one but those Wine ended meanwhile.
    const std::vector<ProcessEntry> listed = narrowed.snapshot();
    for (const ProcessEntry& entry : wine) {
        if (std::find(listed.begin(), listed.end(), entry) == listed.end()) {
            EXPECT_FALSE(stillRuns(entry)) << entry.programFile << " is not listed";
        }
    }
    RecordingTable table(narrowed);

    const int result = process::TerminateModuleProcesses("orders.EXE", table);

    expectOnlyCopiesEnd(copies, decoys, wine, table.attempts, result);
}

// The same over every process of the machine (other Wine prefixes included), with a module name
// no other program has.
TEST_F(WineModulesRunning, MachineWideWalkEndsTheCopiesAndNoProcessOfWine) {
    const std::string name = uniqueName("Orders");
    const std::vector<ProcessEntry> copies = startUnderWine(name, 2);
    const std::vector<ProcessEntry> wineDecoy = startUnderWine("X" + name, 1);
    const ProcessEntry nativeDecoy = startNative("X" + name);
    ASSERT_EQ(copies.size(), 2u);
    const std::vector<ProcessEntry> wine = wineOwnProcesses();
    ASSERT_EQ(namesOf(wine).count("services.exe"), 1u) << "Wine's services are expected to run";
    RecordingTable table(platform::systemProcesses());

    const int result = process::TerminateModuleProcesses(upperAscii(name), table);

    expectOnlyCopiesEnd(copies, joined(wineDecoy, {nativeDecoy}), wine, table.attempts, result);
}

}  // namespace
