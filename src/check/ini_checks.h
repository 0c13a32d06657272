// Checks of the layout of ORVALIMA.INI's bytes: line ends, code page, columns, labels, repeated
// labels, value widths, and the reading of the chosen shell (where a background-colour value stops
// it). The labels, widths and the reading itself are the configuration reader's (config/).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/report.h"
#include "config/ini_reader.h"

namespace check {

// Edit distance (insertions, deletions, replacements of one byte) between two texts.
std::size_t editDistance(std::string_view a, std::string_view b);

// The known label nearest to a label text, and how far it is.
struct NearestLabel {
    std::string_view label;
    std::size_t distance = 0;
};
NearestLabel nearestLabel(std::string_view text);

// A label text this far or nearer from a known label is taken as that label misspelt.
inline constexpr std::size_t kMisspeltDistance = 4;

// The lines of the check of the file's bytes, in order. `filePath` is the file's native path, named
// in the remedies' commands. `set` is the reading of the chosen shell.
std::vector<CheckLine> checkConfigurationText(std::string_view bytes, config::LabelSet set,
                                              const std::string& filePath);

}  // namespace check
