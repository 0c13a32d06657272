// Test helper: the Windows file share that scripts/samba-share serves on 127.0.0.1 and mounts with
// smbnetfs, as an installation meets its central server's share. Tests that use it hold its lock
// for their whole run (other tests stop the server under it), work in folders of their own under
// backup/, and start the server again when they stopped it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace testing_support {

class SambaShare {
  public:
    static constexpr const char* kHost = "127.0.0.1";
    static std::filesystem::path uncRoot() { return "/run/orvalima-samba/unc"; }
    // \\127.0.0.1\orvalima as this machine reaches it.
    static std::filesystem::path share() { return uncRoot() / kHost / "orvalima"; }
    // The folder the server serves, on this machine's own disk.
    static std::filesystem::path serverFolder() {
        std::ifstream record("/run/orvalima-samba/folder");
        std::string folder;
        std::getline(record, folder);
        return folder;
    }
    static bool reachable() {
        std::error_code error;
        return std::filesystem::is_directory(share() / "backup", error);
    }
    // Runs scripts/samba-share with `argument`; true when it succeeded.
    static bool runScript(const std::string& script, const std::string& argument) {
        const std::string command = "'" + script + "' " + argument + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Waits until the share answers through the mount again.
    static bool waitReachable(std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (reachable()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
};

// Held for the life of a test that uses the share.
class ShareTestLock {
  public:
    static constexpr const char* kPath = "/tmp/orvalima-samba-tests.lock";
    ShareTestLock() : fd_(::open(kPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    ~ShareTestLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ShareTestLock(const ShareTestLock&) = delete;
    ShareTestLock& operator=(const ShareTestLock&) = delete;
    bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

}  // namespace testing_support
