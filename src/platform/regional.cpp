/*
 * Keeps the user's decimal and thousands separators in a small per-user file of key=value lines
 * and reads them back over the locale's defaults. Reading starts from the environment's LC_NUMERIC
 * separators and lets each well-formed line of the file replace one of them. Writing puts both
 * lines in a temporary beside the file and renames it over the file, under a TerminationDeferral.
 * programSeparators reads once, on its first call, and returns the same object after that.
 */
#include "platform/regional.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/termination.h"

namespace platform {
namespace {

constexpr const char* kDecimalKey = "DecimalSeparator=";
constexpr const char* kThousandsKey = "ThousandSeparator=";

std::string configHome() {
    // XDG_CONFIG_HOME counts only when absolute: "cfg" is ignored and $HOME/.config used; with
    // neither set, /tmp.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home) + "/.config";
    return "/tmp";
}

// Separators of the environment's numeric locale, without changing the program's own C locale.
NumberSeparators localeSeparators() {
    NumberSeparators result;
    // An empty name takes LC_NUMERIC from the environment; a locale that cannot be loaded leaves
    // the defaults '.' and ','.
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return result;
    // uselocale switches only this thread, so localeconv reads the locale without touching the
    // program's global one; it is switched back before the locale is freed.
    const locale_t previous = uselocale(loc);
    const lconv* conv = localeconv();
    // Only one-byte separators fit a char: the C locale's empty thousands separator, or a
    // multibyte one, keeps the default.
    if (conv->decimal_point != nullptr && std::strlen(conv->decimal_point) == 1)
        result.decimal = conv->decimal_point[0];
    if (conv->thousands_sep != nullptr && std::strlen(conv->thousands_sep) == 1)
        result.thousands = conv->thousands_sep[0];
    uselocale(previous);
    freelocale(loc);
    return result;
}

}  // namespace

std::string regionalSettingsFile() { return configHome() + "/orvalima/regional"; }

NumberSeparators readUserSeparators() {
    NumberSeparators result = localeSeparators();
    // A missing file gives no lines, so the locale's separators come back unchanged.
    std::ifstream in(regionalSettingsFile(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto take = [&line](const char* key, char& target) {
            const std::size_t keyLength = std::strlen(key);
            // The key must be followed by exactly one character: "DecimalSeparator=," is 18
            // characters and is taken, "DecimalSeparator=,," is ignored; a later valid line
            // overrides an earlier one.
            if (line.size() == keyLength + 1 && line.compare(0, keyLength, key) == 0) target = line[keyLength];
        };
        take(kDecimalKey, result.decimal);
        take(kThousandsKey, result.thousands);
    }
    return result;
}

void writeUserSeparators(NumberSeparators separators) {
    // A forced end of the program waits until the file is replaced and the temporary one gone.
    const TerminationDeferral wholeOrAbsent;
    const std::filesystem::path file = regionalSettingsFile();
    std::error_code ec;
    // A failure here is not reported itself; it shows when the temporary cannot be opened.
    std::filesystem::create_directories(file.parent_path(), ec);
    // Written beside the old file and renamed over it, so a failed write leaves the old settings.
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << kDecimalKey << separators.decimal << '\n' << kThousandsKey << separators.thousands << '\n';
        out.flush();
        // The check after the flush catches both a failed open and a failed write; errno is saved
        // before remove can change it.
        if (!out) {
            const int error = errno;
            std::filesystem::remove(temporary, ec);
            throw std::runtime_error("Cannot write " + file.string() + ": " + std::strerror(error));
        }
    }
    // The rename replaces the old file in one step, so readers see the old settings or the new
    // ones.
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        throw std::runtime_error("Cannot write " + file.string() + ": " + ec.message());
    }
}

NumberSeparators& programSeparators() {
    // Initialised once on first use; later calls to writeUserSeparators do not change it, only
    // writes through the returned reference do.
    static NumberSeparators separators = readUserSeparators();
    return separators;
}

}  // namespace platform
