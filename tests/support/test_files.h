// Test helpers for files: whole files written and read back as bytes, the names in a folder, and
// data of a given size to copy or compress.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

namespace testing_support {

// Replaces the file at `path` (made when missing) by `bytes`.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the entries of `folder`, without the folder.
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Bytes that differ from position to position and from seed to seed, so that a piece copied to the
// wrong place or from the wrong file shows.
inline std::string patternBytes(std::uint64_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2166136261u ^ seed;
    for (std::uint64_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Data that compresses like a database file: rows of text between stretches of random bytes.
inline std::string databaseLike(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data;
    data.reserve(size);
    while (data.size() < size) {
        if (random() % 4 == 0) {
            for (int i = 0; i < 512 && data.size() < size; ++i) data.push_back(static_cast<char>(random()));
        } else {
            const std::string row =
                "CLIENTE " + std::to_string(random()) + ";RUA " + std::to_string(random() % 999) + "\n";
            data.append(row, 0, std::min(row.size(), size - data.size()));
        }
    }
    return data;
}

}  // namespace testing_support
