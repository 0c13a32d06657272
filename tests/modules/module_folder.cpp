/*
 * Builds a per-instance temporary tree with an installation folder, a scratch folder and a record
 * file, copies the test module programs into the installation folder, and reads back the
 * tab-separated lines those programs append to the record file. The constructor points the
 * process-wide ORVALIMA_TEST_RECORD at this instance's file, so records go to the most recently
 * constructed folder. Records are split on tabs and un-escaped, and recordsUpToMarker starts a
 * marker module and cuts the list at its record. Scans of /proc find the modules left running and
 * the processes of a Wine prefix, and the destructor kills those modules before removing the tree.
 */
#include "module_folder.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace testmodules {
namespace {

constexpr const char* kMarker = "records-marker.exe";

// A backslash escapes the next character: "\t" and "\n" become tab and newline, and any other
// character stands for itself, so "\\" gives one backslash. A lone backslash at the end is kept.
// Example: the four characters a, \, t, b give "a", tab, "b".
std::string unescape(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            text += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Every tab ends a field, so n tabs give n+1 fields, empty ones included. An empty line still
// gives one empty field, which is why callers may use front().
Record parseLine(const std::string& line) {
    Record record;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // On the last field tab is npos, so tab - start wraps to a huge count, which substr clamps
        // to the rest of the line.
        record.push_back(unescape(std::string_view(line).substr(start, tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return record;
}

// A file that cannot be opened, such as that of a process that has just ended, reads as an empty
// string.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// environ is a NUL-separated list. A process matches only when one entry equals
// "WINEPREFIX=<value>" exactly, because compare sets the entry's own length against the whole
// wanted string.
std::map<int, std::string> processesOfTheWinePrefix() {
    std::map<int, std::string> found;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) return found;
    const std::string wanted = std::string("WINEPREFIX=") + prefix;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Skips /proc entries that are not process identifiers, such as "self" or "sys".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string environment = readWhole(entry.path() / "environ");
        std::size_t start = 0;
        while (start < environment.size()) {
            const std::size_t end = environment.find('\0', start);
            if (environment.compare(start, end - start, wanted) == 0) {
                const std::string argv = readWhole(entry.path() / "cmdline");
                found[std::stoi(name)] = argv.substr(0, argv.find('\0'));
                break;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return found;
}

std::string recorderProgram() {
    return ORVALIMA_ARG_RECORDER;
}

std::string windowsRecorderProgram() {
    return ORVALIMA_WINDOWS_RECORDER;
}

ModuleFolder::ModuleFolder(std::string_view folderName) {
    // The pid and the counter together give each instance its own root, across test processes and
    // within one. remove_all clears what a finished run with the same pid left behind.
    static std::atomic<int> counter{0};
    root_ = (fs::temp_directory_path() /
             ("orv-modules-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                .string();
    fs::remove_all(root_);
    exeDir_ = root_ + "/" + std::string(folderName) + "/";
    scratch_ = root_ + "/scratch/";
    recordFile_ = root_ + "/record.txt";
    fs::create_directories(exeDir_);
    fs::create_directories(scratch_);
    setenv("ORVALIMA_TEST_RECORD", recordFile_.c_str(), 1);
    // Clears a value left by an earlier test, so a module started from this folder does not stay
    // unless the test sets it again.
    unsetenv("ORVALIMA_TEST_STAY");
}

ModuleFolder::~ModuleFolder() {
    // The modules are killed before the folder they run from is removed.
    killRunningModules();
    unsetenv("ORVALIMA_TEST_RECORD");
    unsetenv("ORVALIMA_TEST_STAY");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void ModuleFolder::install(std::string_view fileName) const {
    const fs::path target = exeDir_ + std::string(fileName);
    // overwrite_existing lets a test install again under a name it already used.
    fs::copy_file(recorderProgram(), target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

void ModuleFolder::installWindows(std::string_view fileName) const {
    // An empty path means no Windows build exists, which is reported here rather than as a failing
    // copy.
    if (windowsRecorderProgram().empty()) throw std::runtime_error("the Windows test module was not built");
    const fs::path target = exeDir_ + std::string(fileName);
    fs::copy_file(windowsRecorderProgram(), target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
}

void ModuleFolder::installNonProgram(std::string_view fileName) const {
    std::ofstream file(exeDir_ + std::string(fileName));
    file << "not a program\n";
}

void ModuleFolder::remove(std::string_view fileName) const {
    fs::remove(exeDir_ + std::string(fileName));
}

std::vector<Record> ModuleFolder::records() const {
    std::vector<Record> found;
    std::ifstream in(recordFile_, std::ios::binary);
    std::string line;
    // Only complete lines count; a module writes its line with one write().
    while (std::getline(in, line)) {
        // getline sets eof when the last line has no newline yet, so a line still being written is
        // dropped rather than parsed half-done. A missing record file gives no records.
        if (in.eof()) break;
        found.push_back(parseLine(line));
    }
    return found;
}

std::vector<Record> ModuleFolder::waitForRecords(std::size_t count) const {
    // After 60 s the method returns whatever is there, possibly fewer than count, so the caller's
    // comparison fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<Record> found = records();
    while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        found = records();
    }
    return found;
}

std::vector<Record> ModuleFolder::recordsUpToMarker() {
    // The marker is started with no arguments, so its record's first field is its file name,
    // kMarker.
    if (!fs::exists(exeDir_ + kMarker)) install(kMarker);
    if (!platform::startDetached(exeDir_ + kMarker, {})) throw std::runtime_error("marker did not start");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::vector<Record> found = records();
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i].front() == kMarker) {
                found.resize(i);
                // Removing the file also drops records written after the marker, so the next call
                // starts from nothing.
                clearRecords();
                return found;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("marker never recorded");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<Record> ModuleFolder::waitForStarts(std::size_t count) {
    // The returned records are discarded: the call only delays until count starts have recorded,
    // and the marker then bounds the list.
    waitForRecords(count);
    return recordsUpToMarker();
}

void ModuleFolder::clearRecords() const {
    std::error_code ignored;
    // A record file that does not exist yet is not an error.
    fs::remove(recordFile_, ignored);
}

std::vector<int> ModuleFolder::runningModules() const {
    std::vector<int> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        // The exe link cannot be read for processes of other users or processes that have ended;
        // those are skipped.
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (error) continue;
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::string argv0;
        std::getline(cmdline, argv0, '\0');
        // exeDir_ ends with "/", so a sibling folder whose name merely begins the same is not
        // matched.
        if (exe.string().rfind(exeDir_, 0) == 0 || argv0.rfind(exeDir_, 0) == 0)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

void ModuleFolder::killRunningModules() const {
    for (int pid : runningModules()) kill(pid, SIGKILL);
}

}  // namespace testmodules
