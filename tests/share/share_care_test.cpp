// The database copies and the zipped backup onto a real Windows file share (Samba on 127.0.0.1,
// the network mounted with smbnetfs, started by scripts/samba-share), as an installation whose
// central server shares its database files and whose backup folder is on a share meets them:
// the names, the contents and the times of what lands on the share, seen through the mount and in
// the server's own folder; nothing else left in the backup folder; the server stopped in the middle
// of a copy and of a zipped backup; several workstations copying into one folder at once.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "care/care_view.h"
#include "care/database_backup.h"
#include "care/database_copies.h"
#include "care/fake_care_view.h"
#include "config/app_config.h"
#include "platform/clock.h"
#include "platform/file_copy.h"
#include "platform/text.h"
#include "session/session.h"
#include "support/file_times.h"
#include "support/samba_share.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::LocalTime;
using testing_support::databaseLike;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::SambaShare;
using testing_support::ScopedEnv;
using testing_support::ShareTestLock;
using testing_support::toTime;
using testing_support::writeFile;

// How long the failure of a copy or a backup may take once the server is gone (the README's bound).
constexpr auto kFailureBound = 30s;

std::string cp1252(const char* utf8) {
    return platform::utf8ToCp1252(utf8);
}

std::time_t timeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return info.st_mtime;
}

// The contents of the one entry `name` of the zip archive at `path`, or nothing.
std::optional<std::string> entryOf(const fs::path& path, const std::string& name) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) return std::nullopt;
    std::optional<std::string> contents;
    zip_stat_t info;
    if (zip_get_num_entries(archive, 0) == 1 && zip_stat(archive, name.c_str(), 0, &info) == 0) {
        if (zip_file_t* entry = zip_fopen(archive, name.c_str(), 0)) {
            std::string data(info.size, '\0');
            if (zip_fread(entry, data.data(), info.size) == static_cast<zip_int64_t>(info.size))
                contents = std::move(data);
            zip_fclose(entry);
        }
    }
    zip_discard(archive);
    return contents;
}

// A care view that runs the work inline, like FakeCareView, and calls `onProgress` once, at the
// first report past `after` bytes: the moment the test takes the server away.
class InterruptingView : public care::FakeCareView {
  public:
    bool runBlocking(care::ProgressStyle, const care::BlockingWork& work) override {
        calls.push_back("runBlocking");
        Hook hook(*this);
        work(stop.get_token(), hook);
        return true;
    }
    std::uint64_t after = 0;
    std::function<void()> onProgress;

  private:
    class Hook : public care::WorkProgress {
      public:
        explicit Hook(InterruptingView& view) : view_(view) {}
        void report(std::uint64_t done, std::uint64_t) override {
            if (done <= view_.after || !view_.onProgress) return;
            const auto action = std::move(view_.onProgress);
            view_.onProgress = nullptr;
            action();
        }

      private:
        InterruptingView& view_;
    };
};

// An installation whose central server is \\127.0.0.1 (its share "orvalima" served by Samba) and
// whose backup folder is \\127.0.0.1\orvalima\backup\<folder of this test>\, with a clock the test
// sets.
class ShareCareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SambaShare::reachable())
            << "the test share is not mounted at " << SambaShare::share() << ": run scripts/samba-share";
        folderName_ = "care-" + std::to_string(::getpid());
        fs::create_directories(backup());
        unc_.emplace("ORVALIMA_UNC_ROOT", SambaShare::uncRoot().string());
        savedConfig_ = config::AppConfig;
        savedSession_ = session::Session;
        config::AppConfig = {};
        config::AppConfig.CentralServerIp = SambaShare::kHost;
        config::AppConfig.ManualBackupPath = "\\\\127.0.0.1\\orvalima\\backup\\" + folderName_ + "\\";
        config::AppConfig.AskPasswordAtStart = "NAO";
        setClock({2024, 12, 9, 14, 5, 30});
    }
    void TearDown() override {
        if (serverStopped_) startServer();
        platform::setClockForTesting({});
        config::AppConfig = savedConfig_;
        session::Session = savedSession_;
        unc_.reset();
        std::error_code ignored;
        fs::remove_all(serverBackup(), ignored);
    }

    fs::path backup() const { return SambaShare::share() / "backup" / folderName_; }
    fs::path serverBackup() const { return SambaShare::serverFolder() / "backup" / folderName_; }

    void setClock(LocalTime time) {
        clock_ = time;
        platform::setClockForTesting([this] { return clock_; });
    }

    // The central server's two database files, changed at `changed`, written through the share as
    // any change on the server shows to a workstation (a link in the server's folder is replaced,
    // never written through).
    void writeDatabases(const std::string& main, const std::string& interface, const LocalTime& changed) {
        for (const auto& [folder, data] : {std::pair{"dados", &main}, std::pair{"interfac", &interface}}) {
            const fs::path path = SambaShare::share() / folder / "ORVALIMA.BD";
            std::error_code ignored;
            fs::remove(path, ignored);
            writeFile(path, *data);
            ASSERT_TRUE(testing_support::setModificationTime(path, changed));
        }
    }

    void stopServer() {
        ASSERT_TRUE(SambaShare::runScript(ORVALIMA_SAMBA_SCRIPT, "--stop-server"));
        serverStopped_ = true;
    }
    // Has `view` stop the server once the work is 8 MiB on, and note the moment in `stopped`.
    void stopServerDuring(InterruptingView& view, std::optional<Clock::time_point>& stopped) {
        view.after = 8 << 20;
        view.onProgress = [this, &stopped] {
            stopServer();
            stopped = Clock::now();
        };
    }
    void startServer() {
        ASSERT_TRUE(SambaShare::runScript(ORVALIMA_SAMBA_SCRIPT, "--start-server"));
        serverStopped_ = false;
        ASSERT_TRUE(SambaShare::waitReachable(60s)) << "the share did not come back";
    }

    ShareTestLock lock_;
    std::string folderName_;
    LocalTime clock_;
    bool serverStopped_ = false;

  private:
    std::optional<ScopedEnv> unc_;
    config::AppConfigValues savedConfig_;
    session::SessionState savedSession_;
};

TEST_F(ShareCareTest, DailyCopiesLandWholeWithTheTimeTheyWereMade) {
    const std::string main = databaseLike(6 << 20, 1);
    const std::string interface = databaseLike(2 << 20, 2);
    writeDatabases(main, interface, {2024, 1, 15, 12, 0, 0});
    // A copy of another day under the name of today's parity: due, and replaced.
    writeFile(backup() / "ORVALIMA1.BD", "yesterday's copy");

    care::FakeCareView view;
    const care::DailyCopyPaths paths = care::ChooseDailyCopyPaths(config::AppConfig.ManualBackupPath, 9);
    care::DailyCheck(view, paths);
    EXPECT_EQ(view.messages, std::vector<std::string>{});
    EXPECT_TRUE(view.buttonsEnabled);

    const std::set<std::string> copies{"ORVALIMA1.BD", "ORVALIMAInterfac1.BD"};
    EXPECT_EQ(namesIn(backup()), copies);
    EXPECT_EQ(namesIn(serverBackup()), copies);
    EXPECT_TRUE(readFile(backup() / "ORVALIMA1.BD") == main) << "differs";
    EXPECT_TRUE(readFile(serverBackup() / "ORVALIMAInterfac1.BD") == interface) << "differs";
    // The time of the copy is the moment it was made, through the share and on the server's disk
    // (a server may set a time of its own when the file is closed).
    for (const fs::path& copy :
         {backup() / "ORVALIMA1.BD", serverBackup() / "ORVALIMA1.BD", backup() / "ORVALIMAInterfac1.BD",
          serverBackup() / "ORVALIMAInterfac1.BD"}) {
        EXPECT_EQ(timeOf(copy), toTime(clock_)) << copy;
    }
    // Today's copies are there: the next start of the day copies nothing.
    care::FakeCareView second;
    care::DailyCheck(second, paths);
    EXPECT_EQ(std::count(second.calls.begin(), second.calls.end(), "runBlocking"), 0);
}

TEST_F(ShareCareTest, DatedCopyKeepsTheTimeOfTheDatabaseFile) {
    const std::string main = databaseLike(5 << 20, 3);
    const LocalTime changed{2024, 1, 15, 12, 0, 0};
    writeDatabases(main, "interface", changed);
    care::FakeCareView view;
    care::CopyDatabaseDated(view);
    EXPECT_EQ(view.messages, std::vector<std::string>{});
    const std::string name = "ORVALIMA_09.12.2024_14.05.BD";
    EXPECT_EQ(namesIn(backup()), std::set<std::string>{name});
    EXPECT_TRUE(readFile(backup() / name) == main) << "differs";
    EXPECT_EQ(timeOf(backup() / name), toTime(changed));
    EXPECT_EQ(timeOf(serverBackup() / name), toTime(changed));
}

TEST_F(ShareCareTest, ZippedBackupCreatesAndThenReplacesItsEntry) {
    const std::string first = databaseLike(6 << 20, 4);
    writeDatabases(first, "interface", {2024, 1, 15, 12, 0, 0});
    const std::string archive = "ORVALIMA_09.12.2024_14.05.zip";
    {
        care::FakeCareView view;
        care::ZipDatabaseBackup(view);
        EXPECT_EQ(view.messages, std::vector<std::string>{"Arquivos zipados com sucesso!"});
    }
    EXPECT_EQ(namesIn(backup()), std::set<std::string>{archive});
    EXPECT_TRUE(entryOf(serverBackup() / archive, "ORVALIMA.BD") == first) << "the entry differs";

    // A second backup in the same minute replaces the entry of the archive that is there: the old
    // archive is read, then replaced by the new one.
    const std::string second = databaseLike(7 << 20, 5);
    writeDatabases(second, "interface", {2024, 1, 15, 12, 0, 0});
    {
        care::FakeCareView view;
        care::ZipDatabaseBackup(view);
        EXPECT_EQ(view.messages, std::vector<std::string>{"Arquivos zipados com sucesso!"});
    }
    EXPECT_EQ(namesIn(backup()), std::set<std::string>{archive});
    EXPECT_TRUE(entryOf(serverBackup() / archive, "ORVALIMA.BD") == second) << "the entry differs";
}

// The server goes away in the middle of the main database's copy: both copies fail with their
// messages within the bound, the previous copies stay as they were, and once the server is back
// the next copy works and leaves nothing else in the folder (also not the temporary that could not
// be removed while the server was away).
TEST_F(ShareCareTest, ServerGoneInTheMiddleOfADailyCopy) {
    const std::string main = databaseLike(160 << 20, 6);
    const std::string interface = databaseLike(1 << 20, 7);
    writeDatabases(main, interface, {2024, 1, 15, 12, 0, 0});
    writeFile(serverBackup() / "ORVALIMA1.BD", "previous main copy");
    writeFile(serverBackup() / "ORVALIMAInterfac1.BD", "previous interface copy");
    const care::DailyCopyPaths paths = care::ChooseDailyCopyPaths(config::AppConfig.ManualBackupPath, 9);

    InterruptingView view;
    std::optional<Clock::time_point> stopped;
    stopServerDuring(view, stopped);
    care::CopyDatabaseFiles(view, paths);
    const auto took = Clock::now() - stopped.value_or(Clock::now());
    ASSERT_TRUE(stopped) << "the copy never reported progress";
    std::printf("copies failed %.2f s after the server stopped\n",
                std::chrono::duration<double>(took).count());
    EXPECT_LT(took, 2 * kFailureBound);  // two copies, each within the bound
    ASSERT_EQ(view.messages.size(), 4u);
    EXPECT_EQ(view.messages[0].rfind(cp1252("Não foi possível copiar \r\\\\127.0.0.1\\orvalima\\dados\\"), 0),
              0u)
        << view.messages[0];
    EXPECT_EQ(
        view.messages[2].rfind(cp1252("Não foi possível copiar \r\\\\127.0.0.1\\orvalima\\interfac\\"), 0),
        0u)
        << view.messages[2];
    EXPECT_FALSE(view.panelVisible);
    EXPECT_EQ(readFile(serverBackup() / "ORVALIMA1.BD"), "previous main copy");
    EXPECT_EQ(readFile(serverBackup() / "ORVALIMAInterfac1.BD"), "previous interface copy");

    startServer();
    care::FakeCareView again;
    care::CopyDatabaseFiles(again, paths);
    EXPECT_EQ(again.messages, std::vector<std::string>{});
    EXPECT_TRUE(readFile(serverBackup() / "ORVALIMA1.BD") == main) << "differs";
    EXPECT_TRUE(readFile(serverBackup() / "ORVALIMAInterfac1.BD") == interface) << "differs";
    EXPECT_EQ(namesIn(serverBackup()), (std::set<std::string>{"ORVALIMA1.BD", "ORVALIMAInterfac1.BD"}));
}

TEST_F(ShareCareTest, ServerGoneInTheMiddleOfAZippedBackup) {
    const std::string main = databaseLike(160 << 20, 8);
    writeDatabases(main, "interface", {2024, 1, 15, 12, 0, 0});
    const std::string archive = "ORVALIMA_09.12.2024_14.05.zip";
    const std::string previous = databaseLike(1 << 20, 9);
    {
        // The archive of this minute holds an earlier backup.
        writeDatabases(previous, "interface", {2024, 1, 15, 12, 0, 0});
        care::FakeCareView view;
        care::ZipDatabaseBackup(view);
        ASSERT_EQ(view.messages, std::vector<std::string>{"Arquivos zipados com sucesso!"});
        writeDatabases(main, "interface", {2024, 1, 15, 12, 0, 0});
    }
    const std::string archiveBefore = readFile(serverBackup() / archive);

    InterruptingView view;
    std::optional<Clock::time_point> stopped;
    stopServerDuring(view, stopped);
    care::ZipDatabaseBackup(view);
    ASSERT_TRUE(stopped) << "the backup never reported progress";
    const auto took = Clock::now() - *stopped;
    std::printf("zipped backup failed %.2f s after the server stopped\n",
                std::chrono::duration<double>(took).count());
    EXPECT_LT(took, kFailureBound);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0], "Arquivos zipados com sucesso!");
    EXPECT_NE(view.messages[0].find(archive), std::string::npos) << view.messages[0];
    EXPECT_TRUE(readFile(serverBackup() / archive) == archiveBefore) << "the archive changed";

    startServer();
    care::FakeCareView again;
    care::ZipDatabaseBackup(again);
    EXPECT_EQ(again.messages, std::vector<std::string>{"Arquivos zipados com sucesso!"});
    EXPECT_TRUE(entryOf(serverBackup() / archive, "ORVALIMA.BD") == main) << "the entry differs";
    EXPECT_EQ(namesIn(serverBackup()), std::set<std::string>{archive});
}

// A backup folder on a share that refuses writes, and one that is full: the copies fail with their
// messages, the previous copy stays, and nothing else is left. The server's folder is made so by a
// read-only bind mount and by a small tmpfs (the share's guest is root on the server, whom
// permission bits would not stop).
TEST_F(ShareCareTest, BackupFolderRefusingWritesOrFull) {
    writeDatabases(databaseLike(6 << 20, 11), databaseLike(6 << 20, 12), {2024, 1, 15, 12, 0, 0});
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        std::error_code ignored;
        fs::remove_all(serverBackup(), ignored);
        fs::create_directories(serverBackup());
        if (full) {
            ASSERT_EQ(::mount("tmpfs", serverBackup().c_str(), "tmpfs", 0, "size=4m,mode=0755"), 0)
                << "cannot mount a tmpfs here";
        }
        writeFile(serverBackup() / "ORVALIMA1.BD", "previous main copy");
        if (!full) {
            ASSERT_EQ(::mount(serverBackup().c_str(), serverBackup().c_str(), nullptr, MS_BIND, nullptr), 0);
            ASSERT_EQ(
                ::mount(nullptr, serverBackup().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                0);
        }
        care::FakeCareView view;
        care::CopyDatabaseFiles(view, care::ChooseDailyCopyPaths(config::AppConfig.ManualBackupPath, 9));
        const std::set<std::string> left = namesIn(serverBackup());
        const std::string kept = readFile(serverBackup() / "ORVALIMA1.BD");
        ::umount2(serverBackup().c_str(), MNT_DETACH);
        EXPECT_EQ(view.messages.size(), 4u);
        EXPECT_TRUE(view.buttonsEnabled);
        EXPECT_EQ(kept, "previous main copy");
        EXPECT_EQ(left, std::set<std::string>{"ORVALIMA1.BD"});
    }
}

// Five workstations make their daily copy onto one backup folder on the share at once, each in a
// process of its own: every one succeeds, the copy is whole, and nothing else is left.
TEST_F(ShareCareTest, FiveWorkstationsCopyIntoOneFolderAtOnce) {
    const std::string main = databaseLike(48 << 20, 10);
    writeDatabases(main, "interface", {2024, 1, 15, 12, 0, 0});
    const std::string source = (SambaShare::share() / "dados" / "ORVALIMA.BD").string();
    const std::string destination = (backup() / "ORVALIMA2.BD").string();
    std::vector<FILE*> children;
    for (int k = 0; k < 5; ++k) {
        const std::string command =
            "'" + std::string(ORVALIMA_COPY_CHILD) + "' '" + source + "' '" + destination + "' --named 2>&1";
        children.push_back(::popen(command.c_str(), "r"));
        ASSERT_NE(children.back(), nullptr);
    }
    for (FILE* child : children) {
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, child) != nullptr) output += buffer;
        const int status = ::pclose(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_NE(output.find("copied"), std::string::npos) << output;
    }
    EXPECT_TRUE(readFile(serverBackup() / "ORVALIMA2.BD") == main) << "differs";
    EXPECT_EQ(namesIn(serverBackup()), std::set<std::string>{"ORVALIMA2.BD"});
}

}  // namespace
