// Test helpers for the modification time of files, given as a moment of the local clock.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "platform/clock.h"

namespace testing_support {

// The moment `local` names in the machine's time zone.
inline std::time_t toTime(const platform::LocalTime& local) {
    std::tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

// Gives the file at `path` the access and modification time `local`; false when that failed.
inline bool setModificationTime(const std::filesystem::path& path, const platform::LocalTime& local) {
    const timespec times[2] = {timespec{toTime(local), 0}, timespec{toTime(local), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The modification time of the file at `path`; 0 when there is none.
inline std::time_t modificationTime(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

}  // namespace testing_support
