// orvalima-check [PMB|IND]: the installation check of the pharmacy shell (no argument), the
// public-health shell (PMB) or the industrial shell (IND), run beside the shell by the account
// that runs it. Exit status 0 when nothing failed (warnings allowed), 1 when something did, 2 for
// a wrong argument.
#include <cstdio>
#include <string_view>

#include "check/installation_check.h"
#include "check/report.h"

namespace {

constexpr const char* kUsage =
    "usage: orvalima-check [PMB|IND]\n"
    "  checks the installation beside this program for the pharmacy shell (no argument),\n"
    "  the public-health shell (PMB) or the industrial shell (IND)\n";

const char* shellName(check::ShellKind shell) {
    switch (shell) {
        case check::ShellKind::Pharmacy:
            return "the pharmacy shell (orvalima)";
        case check::ShellKind::PublicHealth:
            return "the public-health shell (orvalima PMB)";
        case check::ShellKind::Industrial:
            return "the industrial shell (orvalima IND)";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    check::ShellKind shell = check::ShellKind::Pharmacy;
    if (argc > 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (argc == 2) {
        const std::string_view argument = argv[1];
        if (argument == "PMB") {
            shell = check::ShellKind::PublicHealth;
        } else if (argument == "IND") {
            shell = check::ShellKind::Industrial;
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "orvalima-check: unknown argument \"%s\" (the shells are PMB and IND)\n%s",
                         argv[1], kUsage);
            return 2;
        }
    }
    std::printf("ORVALIMA installation check for %s\n", shellName(shell));
    std::fflush(stdout);
    check::Report report(stdout);
    check::runInstallationCheck(shell, report);
    std::printf("%s\n", report.summary().c_str());
    return report.anyFailed() ? 1 : 0;
}
