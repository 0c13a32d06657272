// orvalima-zip-file: adds one file to a zip archive as one deflated entry, as the zipped database
// backup does. Used by the tests that need the writer in a process of its own (killed, limited,
// measured) and by the benchmark.
//
//   orvalima-zip-file [--level N] [--threads N] [--block-size BYTES] [--progress] SOURCE ARCHIVE ENTRY
//
// With --progress it prints "progress <bytes done> <total bytes>" lines as it goes. It exits with 0
// when the archive was written, else with 1 and the error text on standard error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "care/zip_backup.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: orvalima-zip-file [--level N] [--threads N] [--block-size BYTES] [--progress] "
                 "SOURCE ARCHIVE ENTRY\n");
    return 2;
}

bool number(const char* text, unsigned long long& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    care::ZipOptions options;
    bool showProgress = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        unsigned long long value = 0;
        if (argument == "--progress") {
            showProgress = true;
        } else if ((argument == "--level" || argument == "--threads" || argument == "--block-size") &&
                   i + 1 < argc) {
            if (!number(argv[++i], value)) return usage();
            if (argument == "--level") options.level = static_cast<int>(value);
            if (argument == "--threads") options.threads = static_cast<unsigned>(value);
            if (argument == "--block-size") options.blockSize = static_cast<std::size_t>(value);
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.size() != 3) return usage();

    care::ZipProgress progress;
    if (showProgress) {
        progress = [](std::uint64_t done, std::uint64_t total) {
            std::printf("progress %llu %llu\n", static_cast<unsigned long long>(done),
                        static_cast<unsigned long long>(total));
            std::fflush(stdout);
        };
    }
    const care::ZipResult result = care::addFileToArchive(paths[0], paths[1], paths[2], options, progress);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.errorText.c_str());
        return 1;
    }
    return 0;
}
