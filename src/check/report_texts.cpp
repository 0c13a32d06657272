/*
 * Small text helpers for the report: conversion of CP1252 text to UTF-8, pairs of a Windows path
 * and its native path, and formatting of sizes, counts, times and lists.
 */
#include "check/report_texts.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"

namespace check {

std::string utf8(const std::string& cp1252) {
    return platform::cp1252ToUtf8(cp1252);
}

std::string mapped(const std::string& windowsPath) {
    return utf8(windowsPath) + " -> " + platform::nativePath(windowsPath);
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string folderOf(const std::string& nativePath) {
    // Trailing slashes are dropped first, so "/a/b/" gives "/a" and not "/a/b". "x" with no slash
    // gives ".", and "/x" gives "/".
    const std::size_t slash = withoutTrailingSlash(nativePath).find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : nativePath.substr(0, slash);
}

std::string systemError(int error) {
    return std::strerror(error);
}

std::string megabytes(std::uint64_t bytes) {
    char text[64];
    // Picks the largest unit the value reaches: 1536 bytes gives "1.5 KiB", while 1023 stays "1023
    // bytes".
    if (bytes >= 1024u * 1024u * 1024u) {
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    } else if (bytes >= 1024u * 1024u) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    } else if (bytes >= 1024u) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

// A plain "s" is added for any count but 1, zero included: "0 users".
std::string counted(std::size_t count, const std::string& thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string timeText(const platform::LocalTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", time.day, time.month, time.year, time.hour,
                  time.minute);
    return text;
}

std::string millisecondsSince(Clock::time_point start) {
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return std::to_string(taken.count()) + " ms";
}

std::string nameList(const std::vector<std::string>& names) {
    std::string text;
    // Empty input gives an empty text.
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
    return text;
}

}  // namespace check
