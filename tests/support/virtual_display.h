// Test helper: an X server of its own (Xvfb) for the programs a test starts, on a display number
// that the server picks itself and reports (-displayfd), ended with the helper.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/program_process.h"

namespace testing_support {

class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string& screen = "1280x800x24") {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        ProgramProcess::Options options;
        options.descriptorAsThree = fds[1];
        server_ =
            std::make_unique<ProgramProcess>("/usr/bin/Xvfb",
                                             std::vector<std::string>{"-displayfd", "3", "-screen", "0",
                                                                      screen, "-nolisten", "tcp", "-noreset"},
                                             options);
        ::close(fds[1]);
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        char byte = 0;
        while (::poll(&readable, 1, 30000) == 1 && ::read(fds[0], &byte, 1) == 1 && byte != '\n')
            number += byte;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (server_ && server_->running()) {
            ::kill(server_->pid(), SIGTERM);
            server_->waitForExit(std::chrono::seconds(10));
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", empty when the server did not start.
    const std::string& name() const { return name_; }

  private:
    std::unique_ptr<ProgramProcess> server_;
    std::string name_;
};

}  // namespace testing_support
