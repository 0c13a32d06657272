/*
 * Checks that ORVALIMA.INI in the program's folder exists and is readable, reports its size, and
 * then adds each line that checkConfigurationText gives for the shell's label set. It also repeats
 * the program's own start-up reading of the configuration. configurationFound is set only on a
 * successful read and is consulted by later checks.
 */
#include "check/configuration_checks.h"

#include <exception>
#include <string>
#include <utility>

#include "check/ini_checks.h"
#include "config/app_config.h"
#include "config/ini_reader.h"
#include "platform/files.h"

namespace check {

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
    // Only a readable file counts as found; the backup trial copy uses this to choose its source
    // file.
    context.configurationFound = true;
    report.passed("ORVALIMA.INI",
                  "found: " + nativePath + " (" + std::to_string(file.bytes.size()) + " bytes)");
    for (CheckLine& line : checkConfigurationText(file.bytes, labelSetOf(context.shell), nativePath)) {
        report.add(std::move(line));
    }
}

void readLikeTheShell(Context& context, data::TDM& dm) {
    const config::ReadHooks hooks;  // the missing file is reported above; no message is shown
    try {
        // Exceptions from either reading are swallowed, so the checks go on with whatever values
        // were read.
        dm.runCreationStep(hooks);
    } catch (const std::exception&) {
        // Reported by the configuration checks.
    }
    try {
        config::readConfiguration(labelSetOf(context.shell), config::AppConfig, hooks);
    } catch (const std::exception&) {
        // A colour that stops the reading: the values read before it stay, as in the shell.
    }
    // Set last, whatever either reading did.
    config::ExeDir = context.exeDir;
}

}  // namespace check
