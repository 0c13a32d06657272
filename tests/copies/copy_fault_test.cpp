// Faults of a database copy that the machine produces: a read-only destination folder, a full
// destination, a file-size limit, and the copying process killed in the middle. After each, the
// previous copy is byte-identical and no partial or temporary file is left in the folder (a copy
// written under a hidden temporary name, where the file system has no unnamed files, leaves that
// name when killed; the next copy to that destination removes it).
//
// The tests run as root, who ignores permission bits: a read-only bind mount and a small tmpfs
// made by the test give the real errors. Without the right to mount, a non-root user gets a folder
// without write permission instead, and the full destination is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "support/test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::namesIn;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::writeFile;

constexpr std::uint64_t kMiB = 1u << 20;

// A mount made by a test, undone when the object goes.
class Mount {
  public:
    // A tmpfs of `size` at `at`; nothing when this process may not mount.
    static std::unique_ptr<Mount> tmpfs(const fs::path& at, const std::string& size) {
        const std::string options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return nullptr;
        return std::unique_ptr<Mount>(new Mount(at));
    }
    // `folder` mounted over itself read-only; nothing when this process may not mount.
    static std::unique_ptr<Mount> readOnly(const fs::path& folder) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return nullptr;
        auto made = std::unique_ptr<Mount>(new Mount(folder));
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return nullptr;
        return made;
    }
    ~Mount() { ::umount2(at_.c_str(), MNT_DETACH); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

  private:
    explicit Mount(fs::path at) : at_(std::move(at)) {}
    fs::path at_;
};

// The copy program started with `arguments`, its output read line by line.
class Child {
  public:
    explicit Child(const std::vector<std::string>& arguments) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> all{ORVALIMA_COPY_CHILD};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }

    // The next line of output, without its end; empty at the end of the output.
    std::string readLine() {
        std::string line;
        char c = 0;
        while (::read(out_, &c, 1) == 1) {
            if (c == '\n') return line;
            line.push_back(c);
        }
        return line;
    }

    // Ends the child with `signal` (0: lets it end) and returns its wait status.
    int end(int signal = 0) {
        if (signal != 0) ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class CopyFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/orv-copy-faults-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        fs::create_directories(root_ / "share");
        fs::create_directories(root_ / "backup");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path source() const { return root_ / "share" / "ORVALIMA.BD"; }
    fs::path destination(const fs::path& folder) const { return folder / "ORVALIMA1.BD"; }

    // A source of `size` bytes and a previous copy in `folder`.
    void prepare(std::uint64_t size, const fs::path& folder) {
        writeFile(source(), patternBytes(size, 7));
        writeFile(destination(folder), previous_);
    }

    void expectPreviousCopyAlone(const fs::path& folder) const {
        EXPECT_EQ(readFile(destination(folder)), previous_);
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"ORVALIMA1.BD"});
    }

    fs::path root_;
    const std::string previous_ = patternBytes(1 * kMiB + 3, 99);
};

TEST_F(CopyFaultTest, ReadOnlyDestinationFolder) {
    const fs::path backup = root_ / "backup";
    prepare(12 * kMiB, backup);
    std::unique_ptr<Mount> mount;
    int expected = EACCES;
    if (::geteuid() == 0) {
        mount = Mount::readOnly(backup);
        if (!mount) GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
        expected = EROFS;
    } else {
        fs::permissions(backup, fs::perms::owner_read | fs::perms::owner_exec);
    }
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        platform::CopyOptions options;
        options.unnamedTemporary = unnamed;
        const platform::CopyResult result =
            platform::copyFileAtomically(source().string(), destination(backup).string(), options);
        EXPECT_EQ(result.status, platform::CopyStatus::Failed);
        EXPECT_EQ(result.errorText, std::strerror(expected));
        expectPreviousCopyAlone(backup);
    }
    mount.reset();
    fs::permissions(backup, fs::perms::owner_all);
}

TEST_F(CopyFaultTest, DestinationFull) {
    const fs::path small = root_ / "small";
    fs::create_directories(small);
    const auto mount = Mount::tmpfs(small, "4m");
    if (!mount) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    prepare(16 * kMiB, small);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        platform::CopyOptions options;
        options.unnamedTemporary = unnamed;
        const platform::CopyResult result =
            platform::copyFileAtomically(source().string(), destination(small).string(), options);
        EXPECT_EQ(result.status, platform::CopyStatus::Failed);
        EXPECT_EQ(result.errorText, std::strerror(ENOSPC));
        EXPECT_GT(result.bytes, 0u);
        expectPreviousCopyAlone(small);
    }
    // The space the failed copies took is free again: a copy that fits goes through.
    writeFile(source(), patternBytes(2 * kMiB, 8));
    ASSERT_TRUE(platform::copyFileAtomically(source().string(), destination(small).string()).copied());
    EXPECT_EQ(readFile(destination(small)), patternBytes(2 * kMiB, 8));
}

TEST_F(CopyFaultTest, FileSizeLimit) {
    const fs::path backup = root_ / "backup";
    prepare(16 * kMiB, backup);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        std::vector<std::string> arguments{source().string(), destination(backup).string(),
                                           "--file-size-limit", std::to_string(2 * kMiB)};
        if (!unnamed) arguments.emplace_back("--named");
        Child child(arguments);
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.readLine(), "progress");
        EXPECT_EQ(child.readLine(), std::string("failed: ") + std::strerror(EFBIG));
        const int status = child.end();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        expectPreviousCopyAlone(backup);
    }
}

TEST_F(CopyFaultTest, KilledInTheMiddle) {
    const fs::path backup = root_ / "backup";
    const std::uint64_t size = 128 * kMiB;
    prepare(size, backup);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        std::vector<std::string> arguments{source().string(), destination(backup).string(),
                                           "--pause-after-first-chunk"};
        if (!unnamed) arguments.emplace_back("--named");
        Child child(arguments);
        ASSERT_TRUE(child.started());
        ASSERT_EQ(child.readLine(), "progress");
        const int status = child.end(SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        EXPECT_EQ(readFile(destination(backup)), previous_);
        std::set<std::string> names = namesIn(backup);
        if (unnamed) {
            // Nothing of the new copy has a name before it is complete.
            EXPECT_EQ(names, std::set<std::string>{"ORVALIMA1.BD"});
        } else {
            ASSERT_EQ(names.size(), 2u);
            names.erase("ORVALIMA1.BD");
            const std::string left = *names.begin();
            EXPECT_EQ(left.rfind(".ORVALIMA1.BD-", 0), 0u) << left;
            EXPECT_LT(fs::file_size(backup / left), size);
        }
        // The next copy completes and leaves the folder clean.
        platform::CopyOptions options;
        options.unnamedTemporary = unnamed;
        ASSERT_TRUE(
            platform::copyFileAtomically(source().string(), destination(backup).string(), options).copied());
        EXPECT_EQ(namesIn(backup), std::set<std::string>{"ORVALIMA1.BD"});
        EXPECT_EQ(fs::file_size(destination(backup)), size);
        writeFile(destination(backup), previous_);
    }
}

}  // namespace
