// A temporary installation folder for tests that start modules: the test module program
// (arg-recorder, or its Windows build run under Wine) is copied into it under module file names,
// its record file is read back, and the modules it started that stay running are killed when the
// folder goes away.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testmodules {

// One start of the test module: the file name it was started under, then its arguments.
using Record = std::vector<std::string>;

class ModuleFolder {
  public:
    // Creates <temp>/orv-modules-<pid>-<n>/<folderName>/ (folderName may hold blanks) and points
    // ORVALIMA_TEST_RECORD at a record file beside it.
    explicit ModuleFolder(std::string_view folderName = "orvalima");
    ~ModuleFolder();
    ModuleFolder(const ModuleFolder&) = delete;
    ModuleFolder& operator=(const ModuleFolder&) = delete;

    // The folder with a trailing "/", as ExeDir holds it.
    const std::string& exeDir() const { return exeDir_; }
    // A scratch folder outside the installation (for a working directory, marker files).
    const std::string& scratchDir() const { return scratch_; }

    // Copies the test module into the folder under `fileName`, executable.
    void install(std::string_view fileName) const;
    // Copies the Windows build of the test module into the folder under `fileName`, without
    // execute permission, as a file copied from a Windows machine comes.
    void installWindows(std::string_view fileName) const;
    // Puts a file under `fileName` that is no program (text, not executable).
    void installNonProgram(std::string_view fileName) const;
    void remove(std::string_view fileName) const;

    // The records written so far.
    std::vector<Record> records() const;
    // Waits until at least `count` records are there and returns them all. The wait is bounded
    // only so that a start that never happens ends the test instead of hanging it.
    std::vector<Record> waitForRecords(std::size_t count) const;
    // Starts a marker module directly, waits for its record and returns the records written
    // before it, forgetting all. Starts run side by side, so a start made just before the marker
    // may still record after it: this shows what has certainly been started, and that nothing was
    // when nothing should be (a wrong start could at worst slip past, never fail a right one).
    std::vector<Record> recordsUpToMarker();
    // Waits for `count` records, then returns every record written before a marker as above: the
    // expected starts, and any start that should not have happened and recorded meanwhile.
    std::vector<Record> waitForStarts(std::size_t count);
    void clearRecords() const;

    // Processes running a program of this folder (the modules left running): those whose program
    // file lies in it, and those whose argv[0] names a file in it (a Windows module under Wine runs
    // the Wine loader's program, and shows the module's path as its argv[0]).
    std::vector<int> runningModules() const;
    void killRunningModules() const;

  private:
    std::string root_;
    std::string exeDir_;
    std::string scratch_;
    std::string recordFile_;
};

// The processes of the Wine prefix named by this process's WINEPREFIX (the prefix of the test run):
// those started with that WINEPREFIX, as identifier and argv[0]. Empty when WINEPREFIX is not set.
std::map<int, std::string> processesOfTheWinePrefix();

// The path of the test module program.
std::string recorderProgram();
// The path of its Windows build; empty when the build has no cross compiler.
std::string windowsRecorderProgram();

}  // namespace testmodules
