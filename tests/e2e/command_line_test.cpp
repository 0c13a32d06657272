// The built program's command line: the routing reads the program's own first argument as typed, and
// the shell takes no toolkit options from it. An option that the window toolkit would understand is
// an unknown first argument like any other: the start steps run and the program ends silently with
// status 0. The toolkit's display platform comes from the environment (QT_QPA_PLATFORM).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "program_installation.h"
#include "support/program_process.h"
#include "support/test_files.h"

namespace {

using testing_support::ProgramProcess;

struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    bool shellShown;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << c.name;
}

using testing_support::readFile;

// Separators other than the ones the start steps force, so that their rewriting shows the steps ran.
const std::string kBrazilianSeparators = "DecimalSeparator=,\nThousandSeparator=.\n";
const std::string kForcedSeparators = "DecimalSeparator=.\nThousandSeparator=,\n";

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, OnlyTheProgramsOwnFirstArgumentChoosesTheShell) {
    const CommandLineCase& c = GetParam();
    e2e::ProgramInstallation installation;
    installation.writeIni({{e2e::kAskPasswordLabel, "NAO"}, {e2e::kPharmacyLabel, "Teste"}});
    std::filesystem::create_directories(installation.configHome() / "orvalima");
    std::ofstream(installation.configHome() / "orvalima" / "regional", std::ios::binary)
        << kBrazilianSeparators;

    ProgramProcess::Options options;
    options.workingFolder = installation.folder().string();
    options.env = installation.env();
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    ProgramProcess program(installation.program(), c.arguments, options);
    ASSERT_TRUE(program.started());

    if (c.shellShown) {
        ASSERT_TRUE(program.waitForOutputLine("shown", std::chrono::seconds(60))) << program.describe();
        program.signal(SIGTERM);
        ASSERT_TRUE(program.waitForExit(std::chrono::seconds(10))) << program.describe();
    } else {
        ASSERT_TRUE(program.waitForExit(std::chrono::seconds(60))) << program.describe();
        EXPECT_EQ(program.output().find("shown"), std::string::npos) << program.describe();
    }
    EXPECT_TRUE(program.exitedWithStatusZero()) << program.describe();
    // The start steps ran whatever the arguments: the regional-settings step forced the separators.
    EXPECT_EQ(readFile(installation.configHome() / "orvalima" / "regional"), kForcedSeparators);
}

INSTANTIATE_TEST_SUITE_P(
    ToolkitOptions, CommandLine,
    ::testing::Values(CommandLineCase{"reverse", {"-reverse"}, false},
                      CommandLineCase{"styleJoined", {"-style=fusion"}, false},
                      CommandLineCase{"styleApart", {"-style", "fusion"}, false},
                      CommandLineCase{"windowTitle", {"-qwindowtitle", "X"}, false},
                      CommandLineCase{"platformUnknown", {"-platform", "foo"}, false},
                      CommandLineCase{"platformOffscreen", {"-platform", "offscreen"}, false},
                      CommandLineCase{"platformThenPMB", {"-platform", "offscreen", "PMB"}, false},
                      CommandLineCase{"reverseThenPMB", {"-reverse", "PMB"}, false},
                      CommandLineCase{"reverseThenIND", {"-reverse", "IND"}, false},
                      CommandLineCase{"geometry", {"-geometry", "100x100+0+0"}, false},
                      CommandLineCase{"display", {"-display", ":0"}, false},
                      CommandLineCase{"session", {"-session", "x"}, false},
                      CommandLineCase{"widgetCount", {"-widgetcount"}, false},
                      CommandLineCase{"doubleDashStyle", {"--style=fusion"}, false},
                      CommandLineCase{"PMBThenReverse", {"PMB", "-reverse"}, true},
                      CommandLineCase{"INDThenStyle", {"IND", "-style=fusion"}, true},
                      CommandLineCase{"none", {}, true}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

}  // namespace
