// What the checks of the installation check pass on to the ones after them, and the shell checked.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "check/installation_check.h"
#include "config/ini_reader.h"

namespace check {

using Clock = std::chrono::steady_clock;

inline config::LabelSet labelSetOf(ShellKind shell) {
    return shell == ShellKind::PublicHealth ? config::LabelSet::PublicHealth : config::LabelSet::FullShell;
}

// What the checks after the configuration need from it.
struct Context {
    ShellKind shell = ShellKind::Pharmacy;
    std::string exeDir;
    bool configurationFound = false;
    std::optional<std::uint64_t> databaseBytes;  // both database files on the share, when readable
    bool serverReached = false;
};

}  // namespace check
