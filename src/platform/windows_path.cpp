#include "platform/windows_path.h"

namespace platform {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDotName(std::string_view name) {
    return name == "." || name == "..";
}

// A root folder without its trailing separators ("/" itself stays "/").
std::string withoutTrailingSlashes(std::string_view root) {
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    return std::string(root);
}

std::vector<std::string_view> splitNames(std::string_view rest) {
    std::vector<std::string_view> names;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t end = pos;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        if (end > pos) names.push_back(rest.substr(pos, end - pos));
        pos = end + 1;
    }
    return names;
}

TranslatedPath namingNothing(std::string_view what) {
    TranslatedPath path;
    path.root = std::string(kNoFileFolder) + "/" + std::string(what);
    return path;
}

// Resolves "." and ".." as Windows does for a drive or a share: by the names as written, and never
// above the first `fixed` names (the host and the share).
std::vector<std::string> resolvedNames(const std::vector<std::string_view>& names, std::size_t fixed) {
    std::vector<std::string> resolved;
    resolved.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
        if (i >= fixed && name == ".") continue;
        if (i >= fixed && name == "..") {
            if (resolved.size() > fixed) resolved.pop_back();
            continue;
        }
        resolved.emplace_back(name);
    }
    return resolved;
}

}  // namespace

TranslatedPath translateWindowsPath(std::string_view text, const PathRoots& roots) {
    if (text.find('\0') != std::string_view::npos) return namingNothing("NUL");

    TranslatedPath path;
    std::string_view rest = text;
    bool resolveDots = true;
    std::size_t fixedNames = 0;
    if (rest.size() >= 2 && isSeparator(rest[0]) && isSeparator(rest[1])) {
        // \\host\share\rest: the shares of other machines are mounted under one folder.
        if (roots.shares.empty()) return namingNothing("UNC");
        path.root = withoutTrailingSlashes(roots.shares);
        rest.remove_prefix(2);
        fixedNames = 2;
    } else if (rest.size() >= 2 && rest[1] == ':' && isDriveLetter(rest[0])) {
        const char letter = static_cast<char>(rest[0] & ~0x20);
        const std::string& folder = roots.drives[static_cast<std::size_t>(letter - 'A')];
        // A drive that is not mapped names no folder of this machine, as a missing drive on Windows.
        path.root =
            folder.empty() ? std::string(kNoFileFolder) + "/" + letter + ":" : withoutTrailingSlashes(folder);
        rest.remove_prefix(2);
    } else {
        // A rooted text without drive is a native absolute path; any other text is relative.
        if (!rest.empty() && isSeparator(rest[0])) path.root = "/";
        resolveDots = false;
    }

    const std::vector<std::string_view> names = splitNames(rest);
    for (std::size_t i = 0; i < fixedNames && i < names.size(); ++i) {
        if (isDotName(names[i])) return namingNothing("UNC");
    }
    if (resolveDots) {
        path.names = resolvedNames(names, fixedNames);
    } else {
        path.names.assign(names.begin(), names.end());
    }
    path.trailingSeparator = !rest.empty() && isSeparator(rest.back()) && !path.names.empty();
    return path;
}

std::string joinedPath(const TranslatedPath& path) {
    std::string joined = path.root;
    for (const std::string& name : path.names) {
        if (!joined.empty() && joined.back() != '/') joined.push_back('/');
        joined += name;
    }
    if (path.trailingSeparator) joined.push_back('/');
    return joined;
}

}  // namespace platform
