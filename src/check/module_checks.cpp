/*
 * Checks that every module program the chosen shell's menus and buttons can launch is present and
 * executable, and that a loader exists for those that are Windows programs. checkModules walks the
 * shell's command table and keeps only Launch rows whose whole parent chain is visible. It tests
 * each module path once, whatever its letter case, and sorts the results into missing,
 * not-executable and Windows lists, each of which becomes a report line. The Wine line appears
 * only when some module is a Windows program.
 */
#include "check/module_checks.h"

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "check/report_texts.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shells/commands/command_table.h"
#include "shells/commands/launcher.h"

namespace check {
namespace {

// Pharmacy falls through to the return after the switch, and so does any value outside the three
// kinds.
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
    // Walks up parent names for at most 16 levels, so a cycle in the table cannot loop forever. A
    // row whose named parent is not found counts as reachable; a chain still unfinished after 16
    // steps counts as unreachable.
    const shells::CommandRow* current = &row;
    for (int depth = 0; current != nullptr && depth < 16; ++depth) {
        if (!current->visible) return false;
        if (current->parent.empty()) return true;
        current = shells::findRow(table, current->parent);
    }
    return current == nullptr;
}

}  // namespace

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
        // The key is upper-cased, so two rows naming the same file in different letter case are
        // tested only once.
        if (!seen.insert(platform::upperAscii(tested)).second) continue;
        const std::string name(row.moduleFile);
        if (!platform::fileExists(tested)) {
            missing.push_back(name);
            continue;
        }
        ++found;
        // Executability is judged on the started path, which may differ from the tested one.
        const std::string started = platform::nativePath(shells::startedModulePath(row, context.exeDir));
        if (platform::isWindowsProgram(started)) {
            windows.push_back(name);
        } else if (::access(started.c_str(), X_OK) != 0) {
            notExecutable.push_back(started);
        }
    }
    const std::string folder = withoutTrailingSlash(platform::nativePath(context.exeDir));
    // total counts the distinct modules tested: 7 found and 2 missing gives "2 of 9 missing".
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

}  // namespace check
