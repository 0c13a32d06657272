// A program that makes one copy with copyFileAtomically, for the tests that need the copy in a
// process of its own: killed in the middle, or limited in the size of the files it may write.
//
//   copy_child SOURCE DESTINATION [--named] [--pause-after-first-chunk] [--file-size-limit BYTES]
//
// Prints "progress" once the first chunk is copied, then "copied", "stopped" or "failed: <text>";
// the exit code is 0 when copied, 1 otherwise. With --pause-after-first-chunk it waits after the
// first chunk (for the test to kill it) before going on.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/file_copy.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: copy_child SOURCE DESTINATION [options]\n");
        return 2;
    }
    platform::CopyOptions options;
    bool pause = false;
    for (int k = 3; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--named") {
            options.unnamedTemporary = false;
        } else if (option == "--pause-after-first-chunk") {
            pause = true;
        } else if (option == "--file-size-limit" && k + 1 < argc) {
            const rlim_t limit = std::strtoull(argv[++k], nullptr, 10);
            const rlimit value{limit, limit};
            // Past the limit a write fails with EFBIG instead of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &value) != 0) {
                std::perror("setrlimit");
                return 2;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    bool told = false;
    options.progress = [&](std::uint64_t done, std::uint64_t) {
        if (done == 0 || told) return;
        told = true;
        std::printf("progress\n");
        std::fflush(stdout);
        if (pause) std::this_thread::sleep_for(std::chrono::seconds(60));
    };
    const platform::CopyResult result = platform::copyFileAtomically(argv[1], argv[2], options);
    switch (result.status) {
        case platform::CopyStatus::Copied:
            std::printf("copied\n");
            return 0;
        case platform::CopyStatus::Stopped:
            std::printf("stopped\n");
            return 1;
        case platform::CopyStatus::Failed:
            std::printf("failed: %s\n", result.errorText.c_str());
            return 1;
    }
    return 1;
}
