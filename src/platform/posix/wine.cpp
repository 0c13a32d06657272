// Windows program files on POSIX systems: recognised by their first two bytes and started through
// the Wine loader, with the module's path and arguments as the loader's arguments.
//
// Wine builds the Windows command line from its argument vector, quoting and escaping every word
// so that the Microsoft C runtime's parsing gives the same words back (blanks, apostrophes, double
// quotes and backslashes included). It reads the vector in the character set of the locale that
// its environment selects, and the module then sees each word in its own code page. The suite's
// texts are code page 1252 bytes, which are not valid UTF-8 and which a non-UTF-8 locale ("C",
// the default of a machine without LANG) reduces to seven bits. So the words are handed over in
// UTF-8 and the loader runs in a UTF-8 locale: "JOÃO" arrives as the bytes it left.

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/process.h"
#include "platform/text.h"

namespace platform {
namespace {

struct Category {
    const char* name;
    int mask;
};

// Every category that setlocale(LC_ALL, "") sets from the environment in the GNU C library.
constexpr Category kCategories[] = {
    {"LC_CTYPE", LC_CTYPE_MASK},
    {"LC_NUMERIC", LC_NUMERIC_MASK},
    {"LC_TIME", LC_TIME_MASK},
    {"LC_COLLATE", LC_COLLATE_MASK},
    {"LC_MONETARY", LC_MONETARY_MASK},
    {"LC_MESSAGES", LC_MESSAGES_MASK},
    {"LC_PAPER", LC_PAPER_MASK},
    {"LC_NAME", LC_NAME_MASK},
    {"LC_ADDRESS", LC_ADDRESS_MASK},
    {"LC_TELEPHONE", LC_TELEPHONE_MASK},
    {"LC_MEASUREMENT", LC_MEASUREMENT_MASK},
    {"LC_IDENTIFICATION", LC_IDENTIFICATION_MASK},
};

std::optional<std::string_view> variable(const std::vector<std::string>& environment, std::string_view name) {
    for (const std::string& entry : environment) {
        if (entry.size() > name.size() && entry[name.size()] == '=' &&
            entry.compare(0, name.size(), name) == 0)
            return std::string_view(entry).substr(name.size() + 1);
    }
    return std::nullopt;
}

// The locale name that setlocale(LC_ALL, "") takes for a category: LC_ALL, then the category's own
// variable, then LANG, the first that is set and not empty; "C" when none is.
std::string selectedLocale(const std::vector<std::string>& environment, const Category& category) {
    for (std::string_view name :
         {std::string_view("LC_ALL"), std::string_view(category.name), std::string_view("LANG")}) {
        const std::optional<std::string_view> value = variable(environment, name);
        if (value && !value->empty()) return std::string(*value);
    }
    return "C";
}

// Loads a locale's category as setlocale would. `isUtf8` tells whether its character set is UTF-8.
bool loadable(const std::string& name, int mask, bool* isUtf8 = nullptr) {
    const locale_t locale = newlocale(mask, name.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return false;
    if (isUtf8 != nullptr) *isUtf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return true;
}

// "pt_BR.ISO-8859-1@euro" -> "pt_BR.UTF-8" when that locale is installed; otherwise "C.UTF-8".
std::string utf8Form(const std::string& name) {
    const std::string base = name.substr(0, name.find_first_of(".@"));
    if (!base.empty() && base != "C" && base != "POSIX") {
        const std::string candidate = base + ".UTF-8";
        bool isUtf8 = false;
        if (loadable(candidate, LC_CTYPE_MASK, &isUtf8) && isUtf8) return candidate;
    }
    return "C.UTF-8";
}

bool isCategoryVariable(std::string_view entry) {
    const std::size_t equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    if (name == "LC_ALL") return true;
    for (const Category& category : kCategories) {
        if (name == category.name) return true;
    }
    return false;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Looks a command name up in the folders of PATH as the C library's execvp does (an empty entry is
// the current folder; no PATH at all means the system's default search path).
std::string searchPath(const std::string& name) {
    std::string folders;
    if (const char* path = std::getenv("PATH")) {
        folders = path;
    } else {
        const std::size_t size = confstr(_CS_PATH, nullptr, 0);
        if (size > 0) {
            folders.resize(size);
            confstr(_CS_PATH, folders.data(), size);
            folders.resize(size - 1);
        }
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', start);
        std::string folder =
            folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        if (colon == std::string::npos) return "";
        start = colon + 1;
    }
}

}  // namespace

bool isWindowsProgram(const std::string& nativePath) {
    const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    char mark[2] = {};
    ssize_t got = 0;
    while (got < 2) {
        const ssize_t n = read(fd, mark + got, 2 - static_cast<std::size_t>(got));
        if (n <= 0) break;
        got += n;
    }
    close(fd);
    return got == 2 && mark[0] == 'M' && mark[1] == 'Z';
}

WineLoader findWineLoader() {
    WineLoader loader;
    const char* configured = std::getenv("ORVALIMA_WINE");
    loader.wanted = configured != nullptr && configured[0] != '\0' ? configured : "wine";
    if (loader.wanted.find('/') != std::string::npos) {
        if (isExecutableFile(loader.wanted)) loader.path = loader.wanted;
    } else {
        loader.path = searchPath(loader.wanted);
    }
    return loader;
}

std::vector<std::string> wineEnvironment(const std::vector<std::string>& environment) {
    bool everyCategoryLoads = true;
    for (const Category& category : kCategories) {
        if (category.mask == LC_CTYPE_MASK) continue;
        everyCategoryLoads =
            everyCategoryLoads && loadable(selectedLocale(environment, category), category.mask);
    }
    const std::string ctype = selectedLocale(environment, kCategories[0]);
    bool ctypeIsUtf8 = false;
    const bool ctypeLoads = loadable(ctype, LC_CTYPE_MASK, &ctypeIsUtf8);
    if (everyCategoryLoads && ctypeLoads && ctypeIsUtf8) return environment;

    // setlocale(LC_ALL, "") changes nothing when one category cannot be loaded, so every category
    // is named here with a locale that loads.
    std::vector<std::string> adjusted;
    for (const std::string& entry : environment) {
        if (!isCategoryVariable(entry)) adjusted.push_back(entry);
    }
    adjusted.push_back(std::string("LC_CTYPE=") + utf8Form(ctype));
    for (const Category& category : kCategories) {
        if (category.mask == LC_CTYPE_MASK) continue;
        const std::string selected = selectedLocale(environment, category);
        adjusted.push_back(std::string(category.name) + "=" +
                           (loadable(selected, category.mask) ? selected : std::string("C")));
    }
    return adjusted;
}

ProgramStart startProgram(const std::string& programPath, const std::vector<std::string>& arguments) {
    ProgramStart start;
    if (!isWindowsProgram(programPath)) {
        start.status = startDetached(programPath, arguments) ? ProgramStart::Status::Started
                                                             : ProgramStart::Status::Refused;
        return start;
    }
    const WineLoader loader = findWineLoader();
    start.loader = loader.wanted;
    if (loader.path.empty()) {
        start.status = ProgramStart::Status::LoaderMissing;
        return start;
    }
    std::vector<std::string> loaderArguments;
    loaderArguments.reserve(arguments.size() + 1);
    loaderArguments.push_back(programPath);
    for (const std::string& argument : arguments) loaderArguments.push_back(cp1252ToUtf8(argument));
    start.status = startDetached(loader.path, loaderArguments, wineEnvironment(currentEnvironment()))
                       ? ProgramStart::Status::Started
                       : ProgramStart::Status::Refused;
    return start;
}

}  // namespace platform
