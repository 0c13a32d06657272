// Texts and paths as the installation check's report shows them: Windows paths with the native
// path they map to, system errors, sizes, counts, times and lists of names (UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/check_context.h"
#include "platform/clock.h"

namespace check {

std::string utf8(const std::string& cp1252);

// A Windows path text and the native path it maps to, as the report shows them.
std::string mapped(const std::string& windowsPath);

std::string withoutTrailingSlash(std::string path);

// The native folder of a native path to a file.
std::string folderOf(const std::string& nativePath);

std::string systemError(int error);

// "512 bytes", "1.5 KiB", "20.0 MiB", "1.2 GiB".
std::string megabytes(std::uint64_t bytes);

// "1 user", "3 users".
std::string counted(std::size_t count, const std::string& thing);

// "dd/mm/yyyy hh:mm".
std::string timeText(const platform::LocalTime& time);

// "37 ms": the time taken since `start`.
std::string millisecondsSince(Clock::time_point start);

// "a, b, c".
std::string nameList(const std::vector<std::string>& names);

}  // namespace check
