#include "care/database_copies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "care/fake_care_view.h"
#include "config/app_config.h"
#include "platform/file_copy.h"
#include "platform/text.h"
#include "session/session.h"
#include "support/file_times.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

namespace care {
namespace {

namespace fs = std::filesystem;
using platform::LocalTime;
using testing_support::modificationTime;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::toTime;
using testing_support::writeFile;

std::string cp1252(const char* utf8) {
    return platform::utf8ToCp1252(utf8);
}

void setModificationTime(const fs::path& path, const LocalTime& local) {
    ASSERT_TRUE(testing_support::setModificationTime(path, local)) << path;
}

// The texts the user reads when a copy fails, as the system has always shown them.
std::string cannotCopy(const std::string& source, const std::string& toWord, const std::string& destination) {
    return cp1252("Não foi possível copiar \r") + source + "\r" + toWord + "\r" + destination;
}
const std::string kCheckShare = cp1252(
    "Favor verificar se a pasta ORVALIMA está compartilhada \re se o caminho de destino do backup está "
    "configurado \rcorretamente na opção \"CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA\" \rdo arquivo "
    "ORVALIMA.INI "
    "(Exemplo: \\\\127.0.0.1\\Orvalima\\Backup\\).");

const char* kMainSource = "\\\\10.0.0.5\\orvalima\\dados\\ORVALIMA.BD";
const char* kInterfaceSource = "\\\\10.0.0.5\\orvalima\\interfac\\ORVALIMA.BD";

// An installation whose central server 10.0.0.5 shares its "orvalima" folder (mounted under the UNC
// root, its names in other letter cases than the program writes them) and whose backup folder is
// c:\backup\, with a clock the test sets.
class DatabaseCopiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/orv-care-copies-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        fs::create_directories(share() / "Dados");
        fs::create_directories(share() / "INTERFAC");
        fs::create_directories(backup());
        writeFile(share() / "Dados" / "orvalima.bd", mainData_);
        writeFile(share() / "INTERFAC" / "Orvalima.bd", interfaceData_);
        unc_.emplace("ORVALIMA_UNC_ROOT", (root_ / "unc").string());
        driveC_.emplace("ORVALIMA_DRIVE_C", (root_ / "c").string());
        savedConfig_ = config::AppConfig;
        savedSession_ = session::Session;
        config::AppConfig = {};
        config::AppConfig.CentralServerIp = "10.0.0.5";
        config::AppConfig.ManualBackupPath = "c:\\backup\\";
        setClock({2024, 12, 9, 14, 5, 30});
    }
    void TearDown() override {
        platform::setClockForTesting({});
        config::AppConfig = savedConfig_;
        session::Session = savedSession_;
        unc_.reset();
        driveC_.reset();
        fs::remove_all(root_);
    }

    fs::path share() const { return root_ / "unc" / "10.0.0.5" / "Orvalima"; }
    fs::path backup() const { return root_ / "c" / "backup"; }

    void setClock(LocalTime time) {
        clock_ = time;
        platform::setClockForTesting([this] { return clock_; });
    }

    fs::path root_;
    LocalTime clock_;
    const std::string mainData_ = std::string(3 << 20, 'M') + "end of the main database";
    const std::string interfaceData_ = std::string(1 << 20, 'I') + "end of the interface database";

  private:
    std::optional<ScopedEnv> unc_;
    std::optional<ScopedEnv> driveC_;
    config::AppConfigValues savedConfig_;
    session::SessionState savedSession_;
};

TEST_F(DatabaseCopiesTest, NamesByParityOfTheDay) {
    struct Case {
        std::string folder;
        int day;
        std::string daily;
        std::string interface;
    };
    const Case cases[] = {
        {"c:\\backup\\", 1, "c:\\backup\\ORVALIMA1.BD", "c:\\backup\\ORVALIMAInterfac1.BD"},
        {"c:\\backup\\", 2, "c:\\backup\\ORVALIMA2.BD", "c:\\backup\\ORVALIMAInterfac2.BD"},
        {"\\\\srv\\Orvalima\\Backup\\", 30, "\\\\srv\\Orvalima\\Backup\\ORVALIMA2.BD",
         "\\\\srv\\Orvalima\\Backup\\ORVALIMAInterfac2.BD"},
        {"\\\\srv\\Orvalima\\Backup\\", 31, "\\\\srv\\Orvalima\\Backup\\ORVALIMA1.BD",
         "\\\\srv\\Orvalima\\Backup\\ORVALIMAInterfac1.BD"},
        {"", 17, "ORVALIMA1.BD", "ORVALIMAInterfac1.BD"},  // no backup folder configured
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + std::to_string(c.day));
        const DailyCopyPaths paths = ChooseDailyCopyPaths(c.folder, c.day);
        EXPECT_EQ(paths.DailyCopyPath, c.daily);
        EXPECT_EQ(paths.InterfaceCopyPath, c.interface);
    }
    // Without arguments: the configured folder and the day of the clock.
    setClock({2025, 3, 4, 0, 0, 0});
    EXPECT_EQ(ChooseDailyCopyPaths().DailyCopyPath, "c:\\backup\\ORVALIMA2.BD");
    setClock({2025, 3, 5, 23, 59, 59});
    EXPECT_EQ(ChooseDailyCopyPaths().InterfaceCopyPath, "c:\\backup\\ORVALIMAInterfac1.BD");
}

TEST_F(DatabaseCopiesTest, StampOfDatedCopies) {
    struct Case {
        LocalTime time;
        const char* stamp;
    };
    const Case cases[] = {
        {{2024, 12, 9, 14, 5, 30}, "09.12.2024_14.05"},
        {{2025, 1, 1, 0, 0, 59}, "01.01.2025_00.00"},
        {{2024, 10, 31, 23, 59, 0}, "31.10.2024_23.59"},
        {{2030, 2, 28, 9, 7, 1}, "28.02.2030_09.07"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackupStamp(c.time), c.stamp);
        EXPECT_EQ(DatedCopyPath("c:\\b\\", c.time), std::string("c:\\b\\ORVALIMA_") + c.stamp + ".BD");
    }
}

// The first start of a shell on an odd and on an even day copies both files under that day's names,
// with the bar disabled meanwhile and the captions and heights of the progress panel; the copies
// carry the current time, and the other parity's copies stay as they were.
TEST_F(DatabaseCopiesTest, FirstStartOfTheDayCopiesBothFiles) {
    struct Case {
        int day;
        const char* daily;
        const char* interface;
        const char* otherDaily;
    };
    for (const Case& c : {Case{9, "ORVALIMA1.BD", "ORVALIMAInterfac1.BD", "ORVALIMA2.BD"},
                          Case{10, "ORVALIMA2.BD", "ORVALIMAInterfac2.BD", "ORVALIMA1.BD"}}) {
        SCOPED_TRACE(c.day);
        fs::remove_all(backup());
        fs::create_directories(backup());
        writeFile(backup() / c.otherDaily, "the other day's copy");
        setClock({2024, 12, c.day, 7, 45, 12});
        const DailyCopyPaths paths = ChooseDailyCopyPaths();
        FakeCareView view;
        DailyCheck(view, paths);

        const std::vector<std::string> expected{
            "disableButtons",
            std::string("showProgressPanel:Fazendo Backup em c:\\backup\\") + c.daily +
                ". Por favor, aguarde...",
            "processMessages",
            "runBlocking",
            "hideProgressPanel",
            "processMessages",
            "setProgressPanelHeight:26",
            std::string("showProgressPanel:Backup do Interfac em c:\\backup\\") + c.interface,
            "runBlocking",
            "hideProgressPanel",
            "enableButtons",
        };
        EXPECT_EQ(view.calls, expected);
        EXPECT_TRUE(view.messages.empty());
        EXPECT_EQ(readFile(backup() / c.daily), mainData_);
        EXPECT_EQ(readFile(backup() / c.interface), interfaceData_);
        EXPECT_EQ(readFile(backup() / c.otherDaily), "the other day's copy");
        EXPECT_EQ(namesIn(backup()), (std::set<std::string>{c.daily, c.interface, c.otherDaily}));
        EXPECT_EQ(modificationTime(backup() / c.daily), toTime(clock_));
        EXPECT_EQ(modificationTime(backup() / c.interface), toTime(clock_));
        ASSERT_FALSE(view.reports.empty());
        const std::uint64_t interfaceSize = interfaceData_.size();
        EXPECT_EQ(view.reports.back(), std::make_pair(interfaceSize, interfaceSize));
    }
}

// Later starts on the same day find today's copy by its date, whatever the time, and copy nothing.
TEST_F(DatabaseCopiesTest, SecondStartOfTheDayCopiesNothing) {
    const DailyCopyPaths paths = ChooseDailyCopyPaths();
    FakeCareView first;
    DailyCheck(first, paths);
    ASSERT_EQ(readFile(backup() / "ORVALIMA1.BD"), mainData_);

    writeFile(share() / "Dados" / "orvalima.bd", "changed since the morning");
    for (const LocalTime later : {LocalTime{2024, 12, 9, 14, 5, 31}, LocalTime{2024, 12, 9, 23, 59, 59}}) {
        setClock(later);
        FakeCareView view;
        DailyCheck(view, paths);
        EXPECT_TRUE(view.calls.empty());
        EXPECT_FALSE(view.panelVisible);
    }
    EXPECT_EQ(readFile(backup() / "ORVALIMA1.BD"), mainData_);
}

// An existing copy of the same parity is replaced when its date is not today's: two days before,
// today's day and month of another year, a date ahead. Only the main copy's date counts.
TEST_F(DatabaseCopiesTest, CopyOfAnotherDateIsReplaced) {
    struct Case {
        const char* what;
        LocalTime mainCopyTime;
        LocalTime interfaceCopyTime;
        bool replaced;
    };
    const Case cases[] = {
        {"two days before", {2024, 12, 7, 14, 5, 30}, {2024, 12, 7, 14, 6, 0}, true},
        {"another year", {2023, 12, 9, 14, 5, 30}, {2023, 12, 9, 14, 6, 0}, true},
        {"a month before", {2024, 11, 9, 8, 0, 0}, {2024, 11, 9, 8, 0, 0}, true},
        {"ahead of the clock", {2024, 12, 11, 8, 0, 0}, {2024, 12, 11, 8, 0, 0}, true},
        {"today, earlier", {2024, 12, 9, 0, 0, 1}, {2024, 12, 7, 0, 0, 1}, false},
        {"interface copy of today only", {2024, 12, 7, 10, 0, 0}, {2024, 12, 9, 10, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(backup() / "ORVALIMA1.BD", "old main copy");
        writeFile(backup() / "ORVALIMAInterfac1.BD", "old interface copy");
        setModificationTime(backup() / "ORVALIMA1.BD", c.mainCopyTime);
        setModificationTime(backup() / "ORVALIMAInterfac1.BD", c.interfaceCopyTime);
        FakeCareView view;
        DailyCheck(view, ChooseDailyCopyPaths());
        EXPECT_EQ(readFile(backup() / "ORVALIMA1.BD"), c.replaced ? mainData_ : "old main copy");
        EXPECT_EQ(readFile(backup() / "ORVALIMAInterfac1.BD"),
                  c.replaced ? interfaceData_ : "old interface copy");
        EXPECT_EQ(modificationTime(backup() / "ORVALIMA1.BD"), toTime(c.replaced ? clock_ : c.mainCopyTime));
        EXPECT_EQ(namesIn(backup()), (std::set<std::string>{"ORVALIMA1.BD", "ORVALIMAInterfac1.BD"}));
    }
}

// With the share unreachable both copies fail: each hides the panel, then tells the user in two
// messages; the bar comes back, the old copies stay, and the next start tries again.
TEST_F(DatabaseCopiesTest, UnreachableShare) {
    fs::remove_all(root_ / "unc" / "10.0.0.5");
    writeFile(backup() / "ORVALIMA1.BD", "old main copy");
    setModificationTime(backup() / "ORVALIMA1.BD", {2024, 12, 7, 9, 0, 0});
    const DailyCopyPaths paths = ChooseDailyCopyPaths();
    FakeCareView view;
    DailyCheck(view, paths);

    const std::vector<std::string> messages{
        cannotCopy(kMainSource, " para ", "c:\\backup\\ORVALIMA1.BD"),
        kCheckShare,
        cannotCopy(kInterfaceSource, " para ", "c:\\backup\\ORVALIMAInterfac1.BD"),
        kCheckShare,
    };
    EXPECT_EQ(view.messages, messages);
    const std::vector<std::string> calls{
        "disableButtons",
        "showProgressPanel:Fazendo Backup em c:\\backup\\ORVALIMA1.BD. Por favor, aguarde...",
        "processMessages",
        "runBlocking",
        "hideProgressPanel",
        "showMessage",
        "showMessage",
        "processMessages",
        "setProgressPanelHeight:26",
        "showProgressPanel:Backup do Interfac em c:\\backup\\ORVALIMAInterfac1.BD",
        "runBlocking",
        "hideProgressPanel",
        "showMessage",
        "showMessage",
        "enableButtons",
    };
    EXPECT_EQ(view.calls, calls);
    EXPECT_EQ(readFile(backup() / "ORVALIMA1.BD"), "old main copy");
    EXPECT_EQ(namesIn(backup()), std::set<std::string>{"ORVALIMA1.BD"});
    EXPECT_TRUE(DailyCopyDue(paths.DailyCopyPath));

    // The dated copy says "Para " instead.
    FakeCareView dated;
    CopyDatabaseDated(dated);
    EXPECT_EQ(
        dated.messages,
        (std::vector<std::string>{
            cannotCopy(kMainSource, "Para ", "c:\\backup\\ORVALIMA_09.12.2024_14.05.BD"), kCheckShare}));
    EXPECT_EQ(namesIn(backup()), std::set<std::string>{"ORVALIMA1.BD"});
}

// A failed main copy does not keep the interface copy from being made; a missing backup folder
// fails both.
TEST_F(DatabaseCopiesTest, InterfaceCopyAfterAFailedMainCopy) {
    fs::remove(share() / "Dados" / "orvalima.bd");
    FakeCareView view;
    DailyCheck(view, ChooseDailyCopyPaths());
    EXPECT_EQ(view.messages,
              (std::vector<std::string>{cannotCopy(kMainSource, " para ", "c:\\backup\\ORVALIMA1.BD"),
                                        kCheckShare}));
    EXPECT_EQ(readFile(backup() / "ORVALIMAInterfac1.BD"), interfaceData_);
    EXPECT_FALSE(fs::exists(backup() / "ORVALIMA1.BD"));

    config::AppConfig.ManualBackupPath = "c:\\missing\\";
    FakeCareView missing;
    DailyCheck(missing, ChooseDailyCopyPaths());
    EXPECT_EQ(missing.messages.size(), 4u);
    EXPECT_FALSE(fs::exists(root_ / "c" / "missing"));
}

// "Replicar Banco de Dados agora" copies at once, also when today's copy exists, without touching
// the bar, under the names chosen at activation.
TEST_F(DatabaseCopiesTest, CopyOnDemandWithoutTheCheck) {
    const DailyCopyPaths paths = ChooseDailyCopyPaths();
    FakeCareView first;
    DailyCheck(first, paths);
    writeFile(share() / "Dados" / "orvalima.bd", "newer main database");
    setClock({2024, 12, 10, 8, 0, 0});  // the day changed since the activation
    FakeCareView view;
    CopyDatabaseFiles(view, paths);
    EXPECT_EQ(readFile(backup() / "ORVALIMA1.BD"), "newer main database");
    EXPECT_EQ(modificationTime(backup() / "ORVALIMA1.BD"), toTime(clock_));
    EXPECT_FALSE(fs::exists(backup() / "ORVALIMA2.BD"));
    for (const std::string& call : view.calls) EXPECT_EQ(call.find("Buttons"), std::string::npos) << call;
}

// When the program is asked to end during the main copy, the copy stops, the previous copy stays,
// no message is shown and the interface copy is not started.
TEST_F(DatabaseCopiesTest, ProgramEndingStopsQuietly) {
    writeFile(backup() / "ORVALIMA1.BD", "old main copy");
    setModificationTime(backup() / "ORVALIMA1.BD", {2024, 12, 7, 9, 0, 0});
    FakeCareView view;
    view.stopBeforeWork = true;
    DailyCheck(view, ChooseDailyCopyPaths());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "runBlocking"), 1);
    EXPECT_FALSE(view.panelVisible);
    EXPECT_TRUE(view.buttonsEnabled);
    EXPECT_EQ(readFile(backup() / "ORVALIMA1.BD"), "old main copy");
    EXPECT_EQ(namesIn(backup()), std::set<std::string>{"ORVALIMA1.BD"});

    FakeCareView dated;
    dated.stopBeforeWork = true;
    CopyDatabaseDated(dated);
    EXPECT_TRUE(dated.messages.empty());
    EXPECT_EQ(namesIn(backup()), std::set<std::string>{"ORVALIMA1.BD"});
}

// The dated copy: named after the minute, keeping the source's time; a second copy in the same
// minute replaces the first, the next minute makes another file.
TEST_F(DatabaseCopiesTest, DatedCopies) {
    config::AppConfig.AskPasswordAtStart = "NAO";
    const LocalTime sourceTime{2024, 12, 9, 6, 30, 0};
    setModificationTime(share() / "Dados" / "orvalima.bd", sourceTime);
    FakeCareView view;
    CopyDatabaseDated(view);
    const std::vector<std::string> calls{
        "setProgressPanelHeight:26",
        "showProgressPanel:Fazendo Backup do BD em c:\\backup\\ORVALIMA_09.12.2024_14.05.BD",
        "runBlocking",
        "hideProgressPanel",
    };
    EXPECT_EQ(view.calls, calls);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(readFile(backup() / "ORVALIMA_09.12.2024_14.05.BD"), mainData_);
    EXPECT_EQ(modificationTime(backup() / "ORVALIMA_09.12.2024_14.05.BD"), toTime(sourceTime));

    writeFile(share() / "Dados" / "orvalima.bd", "a little later");
    setClock({2024, 12, 9, 14, 5, 59});
    FakeCareView again;
    CopyDatabaseDated(again);
    EXPECT_EQ(readFile(backup() / "ORVALIMA_09.12.2024_14.05.BD"), "a little later");
    setClock({2024, 12, 9, 14, 6, 0});
    FakeCareView next;
    CopyDatabaseDated(next);
    EXPECT_EQ(namesIn(backup()),
              (std::set<std::string>{"ORVALIMA_09.12.2024_14.05.BD", "ORVALIMA_09.12.2024_14.06.BD"}));
}

// Refused by the backup-user rule: nothing shown, nothing written.
TEST_F(DatabaseCopiesTest, DatedCopyRefusedSilently) {
    config::AppConfig.AskPasswordAtStart = "SIM";
    config::AppConfig.AutoBackupUser = "ADMIN";
    session::Session.UserName = "BALCAO";
    FakeCareView view;
    CopyDatabaseDated(view);
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(namesIn(backup()).empty());

    session::Session.UserName = "ADMIN";
    CopyDatabaseDated(view);
    EXPECT_EQ(namesIn(backup()), std::set<std::string>{"ORVALIMA_09.12.2024_14.05.BD"});
}

}  // namespace
}  // namespace care
