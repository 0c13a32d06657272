#include "care/database_backup.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "care/fake_care_view.h"
#include "config/app_config.h"
#include "platform/text.h"
#include "session/session.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

namespace care {
namespace {

namespace fs = std::filesystem;
using platform::LocalTime;
using testing_support::databaseLike;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::writeFile;

const char* const kSource = "\\\\10.0.0.5\\orvalima\\dados\\ORVALIMA.BD";
const char* const kArchive = "ORVALIMA_09.12.2024_14.05.zip";
const char* const kSuccess = "Arquivos zipados com sucesso!";

// The archive's entries, name and content, as libzip reads them back.
struct Entry {
    std::string name;
    std::string content;
    bool operator==(const Entry&) const = default;
};
// Failures name the entry and the size of its content, not its bytes.
void PrintTo(const Entry& entry, std::ostream* out) {
    *out << entry.name << " (" << entry.content.size() << " bytes)";
}
std::vector<Entry> entriesOf(const fs::path& archive) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip == nullptr) return {{"<not a readable archive>", std::to_string(error)}};
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t info;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &info);
        Entry entry{info.name, std::string(info.size, '\0')};
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (file == nullptr || zip_fread(file, entry.content.data(), info.size) != zip_int64_t(info.size))
            entry.content = "<unreadable>";
        if (file != nullptr) zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    zip_discard(zip);
    return entries;
}

// A view that also records the progress style of each blocking work, and can have the program
// asked to end once the work has reported its first progress.
class BackupView : public FakeCareView {
  public:
    bool runBlocking(ProgressStyle style, const BlockingWork& work) override {
        styles.push_back(style);
        if (!stopAtFirstReport) return FakeCareView::runBlocking(style, work);
        calls.push_back("runBlocking");
        StopAtFirstReport progress(*this);
        work(stop.get_token(), progress);
        return !stop.stop_requested();
    }

    std::vector<ProgressStyle> styles;
    bool stopAtFirstReport = false;

  private:
    class StopAtFirstReport : public WorkProgress {
      public:
        explicit StopAtFirstReport(BackupView& view) : view_(view) {}
        void report(std::uint64_t done, std::uint64_t total) override {
            view_.reports.emplace_back(done, total);
            view_.stop.request_stop();
        }

      private:
        BackupView& view_;
    };
};

// An installation whose central server 10.0.0.5 shares its "orvalima" folder (under the UNC root,
// its names in other letter cases than the program writes them) and whose backup folder is
// c:\backup\, with no login asked at start and a clock the test sets.
class DatabaseBackupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/orv-care-backup-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        fs::create_directories(share() / "Dados");
        fs::create_directories(backup());
        fs::create_directories(current());
        writeFile(source(), database_);
        unc_.emplace("ORVALIMA_UNC_ROOT", (root_ / "unc").string());
        driveC_.emplace("ORVALIMA_DRIVE_C", (root_ / "c").string());
        previousDirectory_ = fs::current_path();
        fs::current_path(current());
        savedConfig_ = config::AppConfig;
        savedSession_ = session::Session;
        config::AppConfig = {};
        config::AppConfig.CentralServerIp = "10.0.0.5";
        config::AppConfig.ManualBackupPath = "c:\\backup\\";
        config::AppConfig.AskPasswordAtStart = "NAO";
        session::Session = {};
        setClock({2024, 12, 9, 14, 5, 30});
    }
    void TearDown() override {
        platform::setClockForTesting({});
        config::AppConfig = savedConfig_;
        session::Session = savedSession_;
        fs::current_path(previousDirectory_);
        unc_.reset();
        driveC_.reset();
        fs::remove_all(root_);
    }

    fs::path share() const { return root_ / "unc" / "10.0.0.5" / "Orvalima"; }
    fs::path source() const { return share() / "Dados" / "orvalima.bd"; }
    fs::path backup() const { return root_ / "c" / "backup"; }
    fs::path current() const { return root_ / "current"; }

    void setClock(LocalTime time) {
        clock_ = time;
        platform::setClockForTesting([this] { return clock_; });
    }

    // The calls of a backup that ran to its end and told `message`.
    static std::vector<std::string> backupCalls(const std::string& caption) {
        return {"setProgressPanelHeight:26", "showProgressPanel:" + caption, "runBlocking", "showMessage",
                "hideProgressPanel"};
    }

    fs::path root_;
    LocalTime clock_;
    const std::string database_ = databaseLike(3 << 20, 7);

  private:
    std::optional<ScopedEnv> unc_;
    std::optional<ScopedEnv> driveC_;
    fs::path previousDirectory_;
    config::AppConfigValues savedConfig_;
    session::SessionState savedSession_;
};

TEST_F(DatabaseBackupTest, ArchiveNamedAfterTheMinute) {
    struct Case {
        std::string folder;
        LocalTime time;
        std::string archive;
    };
    const Case cases[] = {
        {"c:\\backup\\", {2024, 12, 9, 14, 5, 30}, "c:\\backup\\ORVALIMA_09.12.2024_14.05.zip"},
        {"c:\\backup\\", {2025, 1, 1, 0, 0, 59}, "c:\\backup\\ORVALIMA_01.01.2025_00.00.zip"},
        {"\\\\srv\\Orvalima\\Backup\\",
         {2024, 10, 31, 23, 59, 0},
         "\\\\srv\\Orvalima\\Backup\\ORVALIMA_31.10.2024_23.59.zip"},
        {"", {2030, 2, 28, 9, 7, 1}, "ORVALIMA_28.02.2030_09.07.zip"},
    };
    for (const Case& c : cases) EXPECT_EQ(BackupArchivePath(c.folder, c.time), c.archive);
}

// The archive holds one entry "ORVALIMA.BD" equal to the server's file, which stays as it was; the
// panel shows its caption at height 26 with the bytes read, the success message comes before the
// panel is hidden; nothing else is left in the backup folder. The folder may be configured on a
// drive, on a share, or not at all (the current directory).
TEST_F(DatabaseBackupTest, WritesTheArchiveAndTellsTheUser) {
    struct Case {
        std::string folder;
        fs::path written;  // where the archive lies on this machine
    };
    fs::create_directories(share() / "BACKUP");
    const Case cases[] = {
        {"c:\\backup\\", backup()},
        {"\\\\10.0.0.5\\orvalima\\backup\\", share() / "BACKUP"},
        {"", current()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        config::AppConfig.ManualBackupPath = c.folder;
        BackupView view;
        ZipDatabaseBackup(view);

        EXPECT_EQ(view.calls, backupCalls("Fazendo Backup do BD em " + c.folder + "ORVALIMA.BD"));
        EXPECT_EQ(view.messages, std::vector<std::string>{kSuccess});
        EXPECT_EQ(view.styles, std::vector<ProgressStyle>{ProgressStyle::ShareAndBytesRead});
        EXPECT_FALSE(view.panelVisible);
        EXPECT_EQ(namesIn(c.written), std::set<std::string>{kArchive});
        EXPECT_EQ(entriesOf(c.written / kArchive), (std::vector<Entry>{{"ORVALIMA.BD", database_}}));
        ASSERT_FALSE(view.reports.empty());
        EXPECT_EQ(view.reports.back(),
                  std::make_pair(std::uint64_t{database_.size()}, std::uint64_t{database_.size()}));
        EXPECT_TRUE(readFile(source()) == database_) << "the database file changed";
        EXPECT_FALSE(fs::exists(backup() / "ORVALIMA.BD"));
    }
}

// Two backups in the same minute leave one archive whose entry holds the later copy; the next
// minute makes another archive. An empty database file is archived as an empty entry.
TEST_F(DatabaseBackupTest, SameMinuteReplacesTheEntry) {
    BackupView first;
    ZipDatabaseBackup(first);
    const std::string later = databaseLike((1 << 20) + 1, 8);
    writeFile(source(), later);
    setClock({2024, 12, 9, 14, 5, 59});
    BackupView second;
    ZipDatabaseBackup(second);
    EXPECT_EQ(second.messages, std::vector<std::string>{kSuccess});
    EXPECT_EQ(namesIn(backup()), std::set<std::string>{kArchive});
    EXPECT_EQ(entriesOf(backup() / kArchive), (std::vector<Entry>{{"ORVALIMA.BD", later}}));

    writeFile(source(), "");
    setClock({2024, 12, 9, 14, 6, 0});
    BackupView next;
    ZipDatabaseBackup(next);
    EXPECT_EQ(next.messages, std::vector<std::string>{kSuccess});
    EXPECT_EQ(namesIn(backup()), (std::set<std::string>{kArchive, "ORVALIMA_09.12.2024_14.06.zip"}));
    EXPECT_EQ(entriesOf(backup() / "ORVALIMA_09.12.2024_14.06.zip"),
              (std::vector<Entry>{{"ORVALIMA.BD", ""}}));
    EXPECT_EQ(entriesOf(backup() / kArchive), (std::vector<Entry>{{"ORVALIMA.BD", later}}));
}

// Who may make the backup: the configured backup user, or anybody when no login is asked at start.
// Refused, nothing is shown and nothing written.
TEST_F(DatabaseBackupTest, BackupUserRule) {
    struct Case {
        const char* askPassword;
        const char* backupUser;
        const char* user;
        bool runs;
    };
    const Case cases[] = {
        {"SIM", "GERENTE", "GERENTE", true},
        {"SIM", "GERENTE", "BALCAO", false},
        {"SIM", "GERENTE", "", false},
        {"SIM", "", "", true},
        {"SIM", "", "BALCAO", false},
        {"NAO", "GERENTE", "BALCAO", true},
        {"NAO", "GERENTE", "GERENTE", true},
        {"", "GERENTE", "BALCAO", true},
        {"", "", "", true},
        {"S", "GERENTE", "BALCAO", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.askPassword) + "/" + c.backupUser + "/" + c.user);
        fs::remove_all(backup());
        fs::create_directories(backup());
        config::AppConfig.AskPasswordAtStart = c.askPassword;
        config::AppConfig.AutoBackupUser = c.backupUser;
        session::Session.UserName = c.user;
        BackupView view;
        ZipDatabaseBackup(view);
        if (c.runs) {
            EXPECT_EQ(view.messages, std::vector<std::string>{kSuccess});
            EXPECT_EQ(namesIn(backup()), std::set<std::string>{kArchive});
        } else {
            EXPECT_TRUE(view.calls.empty());
            EXPECT_TRUE(namesIn(backup()).empty());
        }
    }
}

// Whatever keeps the archive from being written, the user reads the files involved and the
// writer's own words, no success message follows, the panel is hidden after the message, and the
// previous archive of that name stays byte for byte with nothing beside it.
TEST_F(DatabaseBackupTest, FailureTellsTheWritersWordsAndKeepsThePreviousArchive) {
    struct Case {
        const char* what;
        std::string server;
        std::string folder;
        std::string shownSource;
        std::string shownArchive;
    };
    const std::string archive = std::string("c:\\backup\\") + kArchive;
    const Case cases[] = {
        {"share unreachable", "10.0.0.9", "c:\\backup\\", "\\\\10.0.0.9\\orvalima\\dados\\ORVALIMA.BD",
         archive},
        {"no server configured", "", "c:\\backup\\", "\\\\\\orvalima\\dados\\ORVALIMA.BD", archive},
        {"backup folder missing", "10.0.0.5", "c:\\missing\\", kSource,
         std::string("c:\\missing\\") + kArchive},
    };
    BackupView first;
    ZipDatabaseBackup(first);
    ASSERT_EQ(first.messages, std::vector<std::string>{kSuccess});
    const std::string previous = readFile(backup() / kArchive);
    writeFile(source(), "a newer database");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config::AppConfig.CentralServerIp = c.server;
        config::AppConfig.ManualBackupPath = c.folder;
        BackupView view;
        ZipDatabaseBackup(view);
        EXPECT_EQ(view.calls, backupCalls("Fazendo Backup do BD em " + c.folder + "ORVALIMA.BD"));
        ASSERT_EQ(view.messages.size(), 1u);
        const std::string& message = view.messages.front();
        const std::string expectedStart = platform::utf8ToCp1252("Não foi possível zipar \r") +
                                          c.shownSource + "\r em \r" + c.shownArchive + "\r";
        EXPECT_EQ(message.substr(0, expectedStart.size()), expectedStart);
        const std::string cause = message.substr(std::min(expectedStart.size(), message.size()));
        EXPECT_NE(cause.find(std::strerror(ENOENT)), std::string::npos) << cause;
        EXPECT_FALSE(view.panelVisible);
        EXPECT_TRUE(readFile(backup() / kArchive) == previous) << "the previous archive changed";
        EXPECT_EQ(namesIn(backup()), std::set<std::string>{kArchive});
        EXPECT_FALSE(fs::exists(root_ / "c" / "missing"));
    }
    EXPECT_EQ(ZipFailureMessage("a", "b", "Can't open file: No such file or directory"),
              platform::utf8ToCp1252(
                  "Não foi possível zipar \ra\r em \rb\rCan't open file: No such file or directory"));
    // A cause in the user's language (a UTF-8 locale) arrives in the message's code page.
    EXPECT_EQ(
        ZipFailureMessage("a", "b", "Arquivo ou diretório inexistente"),
        platform::utf8ToCp1252("Não foi possível zipar \ra\r em \rb\rArquivo ou diretório inexistente"));
}

// When the program is asked to end, before the work or while it reads the database, the writer
// stops: nothing is shown, the panel is hidden, the previous archive stays and nothing is left.
TEST_F(DatabaseBackupTest, ProgramEndingStopsQuietly) {
    BackupView first;
    ZipDatabaseBackup(first);
    const std::string previous = readFile(backup() / kArchive);
    writeFile(source(), databaseLike(24 << 20, 9));

    for (const bool midway : {false, true}) {
        SCOPED_TRACE(midway ? "while reading" : "before the work");
        BackupView view;
        view.stopBeforeWork = !midway;
        view.stopAtFirstReport = midway;
        ZipDatabaseBackup(view);
        EXPECT_TRUE(view.messages.empty());
        EXPECT_EQ(view.calls.back(), "hideProgressPanel");
        EXPECT_FALSE(view.panelVisible);
        EXPECT_TRUE(readFile(backup() / kArchive) == previous) << "the previous archive changed";
        EXPECT_EQ(namesIn(backup()), std::set<std::string>{kArchive});
        if (midway) {
            ASSERT_FALSE(view.reports.empty());
            EXPECT_LT(view.reports.front().first, view.reports.front().second);
        }
    }
}

}  // namespace
}  // namespace care
