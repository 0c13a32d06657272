// The daily and dated database copies driven through the real pharmacy, public-health and
// industrial shells (offscreen): the copies made at activation, the button bar and the progress
// panel while a copy runs, the messages of a failed copy, "Replicar Banco de Dados agora",
// "Backup", Timer2, and the end of the program in the middle of a copy.
//
// The copies stamp the new file with the clock's time from the copying thread, once the data is
// copied; the clock of these tests holds that thread there until the window's thread has looked
// at the window, so that what the user sees during a copy is observed at a known moment.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "config/app_config.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "session/session.h"
#include "shells/industrial_shell.h"
#include "shells/pharmacy_shell.h"
#include "shells/public_health_shell.h"
#include "support/file_times.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"
#include "support/shell_windows.h"

using testing_support::Installation;
using testing_support::makeShell;
using testing_support::MessageBoxCatcher;
using testing_support::toTime;
using enum testing_support::Shell;

namespace {

const std::string kServerLabel = "IP DO SERVIDOR CENTRAL.........................:";
const std::string kBackupLabel = "CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:";
const std::string kAskPasswordLabel = "PEGAR SENHA NA TELA INICIAL....................:";
const std::string kIntervalLabel = "TEMPO PARA BACKUP AUTOMATICO...................:";

const std::string kMainData = std::string(2 << 20, 'M') + "main";
const std::string kInterfaceData = std::string(1 << 20, 'I') + "interface";

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

std::time_t modificationTime(const QString& path) {
    return testing_support::modificationTime(path.toStdString());
}

void setModificationTime(const QString& path, const platform::LocalTime& local) {
    QVERIFY2(testing_support::setModificationTime(path.toStdString(), local), qPrintable(path));
}

// The message texts as the box shows them: carriage returns break lines.
QString shown(const char* utf8) {
    return QString::fromUtf8(utf8).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

const QString kCheckShare = shown(
    "Favor verificar se a pasta ORVALIMA está compartilhada \re se o caminho de destino do backup está "
    "configurado \rcorretamente na opção \"CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA\" \rdo arquivo "
    "ORVALIMA.INI "
    "(Exemplo: \\\\127.0.0.1\\Orvalima\\Backup\\).");

// What the window showed while a copy ran.
struct Seen {
    QString caption;
    bool panelVisible = false;
    int panelHeight = 0;
    bool barVisible = false;
    int enabledButtons = 0;
    int buttons = 0;
    QStringList backupFiles;
};

// The test clock. Asked from the window's thread it answers at once; asked from a copying thread it
// waits until the window's thread has recorded what the window shows (see the file's comment).
class Clock {
  public:
    explicit Clock(platform::LocalTime time) : time_(time) {
        platform::setClockForTesting([this] { return now(); });
        watcher_.setInterval(2);
        QObject::connect(&watcher_, &QTimer::timeout, [this] { look(); });
        watcher_.start();
    }
    ~Clock() { platform::setClockForTesting({}); }

    void set(platform::LocalTime time) {
        std::lock_guard lock(mutex_);
        time_ = time;
    }
    platform::LocalTime time() const {
        std::lock_guard lock(mutex_);
        return time_;
    }

    // The window looked at during each copy, its backup folder, and what else to do then (on the
    // window's thread).
    shells::ShellWindow* window = nullptr;
    QString backupFolder;
    std::function<void()> duringCopy;
    QList<Seen> seen;

  private:
    platform::LocalTime now() {
        if (std::this_thread::get_id() == windowThread_) return time();
        const int mine = ++waiting_;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (looked_.load() < mine && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return time();
    }

    void look() {
        if (looking_ || waiting_.load() <= looked_.load() || window == nullptr) return;
        looking_ = true;
        Seen now;
        auto* panel = window->findChild<QWidget*>(QStringLiteral("Painel_Fazendo_BKP"));
        now.caption = window->findChild<QLabel*>(QStringLiteral("Painel_Fazendo_BKP_Texto"))->text();
        now.panelVisible = panel->isVisible();
        now.panelHeight = panel->height();
        now.barVisible =
            window->findChild<QProgressBar*>(QStringLiteral("Painel_Fazendo_BKP_Progresso"))->isVisible();
        for (auto* button :
             window->findChild<QWidget*>(QStringLiteral("Panel1"))->findChildren<QToolButton*>()) {
            ++now.buttons;
            if (button->isEnabled()) ++now.enabledButtons;
        }
        now.backupFiles = QDir(backupFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        if (duringCopy) duringCopy();
        seen << now;
        looking_ = false;
        ++looked_;
    }

    mutable std::mutex mutex_;
    platform::LocalTime time_;
    const std::thread::id windowThread_ = std::this_thread::get_id();
    std::atomic<int> waiting_{0};
    std::atomic<int> looked_{0};
    bool looking_ = false;
    QTimer watcher_;
};

}  // namespace

class DatabaseCopiesWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Installation> installation_;
    std::unique_ptr<Clock> clock_;

    QString backup() const { return installation_->driveC() + QStringLiteral("/backup"); }
    QString backupFile(const char* name) const { return backup() + QLatin1Char('/') + QLatin1String(name); }
    QStringList backupFiles() const {
        return QDir(backup()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // The configuration of these tests: server 10.0.0.5, backup folder c:\backup\, no login.
    void writeIni(const std::string& interval = std::string()) {
        std::vector<std::pair<std::string, std::string>> lines{
            {kServerLabel, "10.0.0.5"}, {kBackupLabel, "c:\\backup\\"}, {kAskPasswordLabel, "NAO"}};
        if (!interval.empty()) lines.emplace_back(kIntervalLabel, interval);
        installation_->writeIni(lines);
    }

    // Creates the shell, shows it and waits until its activation step has ended.
    std::unique_ptr<shells::ShellWindow> showShell(int which, QTimer** timer2 = nullptr) {
        auto shell = makeShell(which);
        clock_->window = shell.get();
        if (timer2 != nullptr) *timer2 = shell->findChild<QTimer*>(QStringLiteral("Timer2"));
        QSignalSpy activated(shell.get(), &shells::ShellWindow::activated);
        shell->show();
        if (!activated.wait(30000)) return nullptr;
        return shell;
    }

    static bool allButtonsEnabled(shells::ShellWindow& shell) {
        for (auto* button : shell.findChild<QWidget*>(QStringLiteral("Panel1"))->findChildren<QToolButton*>())
            if (!button->isEnabled()) return false;
        return true;
    }
    static QWidget* panel(shells::ShellWindow& shell) {
        return shell.findChild<QWidget*>(QStringLiteral("Painel_Fazendo_BKP"));
    }
    static QString caption(shells::ShellWindow& shell) {
        return shell.findChild<QLabel*>(QStringLiteral("Painel_Fazendo_BKP_Texto"))->text();
    }

  private slots:
    void init() {
        installation_ = std::make_unique<Installation>();
        installation_->shareDatabases(QStringLiteral("10.0.0.5"), kMainData, kInterfaceData);
        QDir().mkpath(backup());
        writeIni();
        config::AppConfig = {};
        session::Session = {};
        clock_ = std::make_unique<Clock>(platform::LocalTime{2024, 12, 9, 14, 5, 30});
        clock_->backupFolder = backup();
    }

    void cleanup() {
        clock_.reset();
        installation_.reset();
    }

    void firstStartOfTheDayCopiesBothFiles_data() {
        QTest::addColumn<int>("shell");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("firstPanelHeight");
        QTest::addColumn<QString>("daily");
        QTest::addColumn<QString>("interface");
        QTest::newRow("pharmacy, odd day") << int(Pharmacy) << 9 << 50 << "ORVALIMA1.BD"
                                           << "ORVALIMAInterfac1.BD";
        QTest::newRow("pharmacy, even day") << int(Pharmacy) << 10 << 50 << "ORVALIMA2.BD"
                                            << "ORVALIMAInterfac2.BD";
        QTest::newRow("public-health, odd day") << int(PublicHealth) << 31 << 26 << "ORVALIMA1.BD"
                                                << "ORVALIMAInterfac1.BD";
        QTest::newRow("public-health, even day") << int(PublicHealth) << 2 << 26 << "ORVALIMA2.BD"
                                                 << "ORVALIMAInterfac2.BD";
    }

    // During each copy the panel shows its caption and progress bar and the bar's buttons are
    // disabled; afterwards the panel is hidden, the buttons are back, both copies carry the time.
    void firstStartOfTheDayCopiesBothFiles() {
        QFETCH(int, shell);
        QFETCH(int, day);
        QFETCH(int, firstPanelHeight);
        QFETCH(QString, daily);
        QFETCH(QString, interface);
        clock_->set({2024, 12, day, 7, 30, 0});
        MessageBoxCatcher catcher;
        auto window = showShell(shell);
        QVERIFY(window);

        QCOMPARE(clock_->seen.size(), 2);
        const Seen& main = clock_->seen[0];
        QCOMPARE(main.caption,
                 QStringLiteral("Fazendo Backup em c:\\backup\\") + daily + ". Por favor, aguarde...");
        QVERIFY(main.panelVisible);
        QCOMPARE(main.panelHeight, firstPanelHeight);
        QVERIFY(main.barVisible);
        QVERIFY(main.buttons > 0);
        QCOMPARE(main.enabledButtons, 0);
        // The copy being written has no name in the folder yet.
        QVERIFY(main.backupFiles.isEmpty());
        const Seen& second = clock_->seen[1];
        QCOMPARE(second.caption, QStringLiteral("Backup do Interfac em c:\\backup\\") + interface);
        QVERIFY(second.panelVisible);
        QCOMPARE(second.panelHeight, 26);
        QCOMPARE(second.enabledButtons, 0);
        QCOMPARE(second.backupFiles, QStringList{daily});

        QVERIFY(catcher.texts.isEmpty());
        QVERIFY(panel(*window)->isHidden());
        QVERIFY(allButtonsEnabled(*window));
        QCOMPARE(backupFiles(), (QStringList{daily, interface}));
        QCOMPARE(readFile(backup() + "/" + daily), QByteArray::fromStdString(kMainData));
        QCOMPARE(readFile(backup() + "/" + interface), QByteArray::fromStdString(kInterfaceData));
        QCOMPARE(modificationTime(backup() + "/" + daily), toTime(clock_->time()));
        QVERIFY(window->close());
    }

    void secondStartCopiesNothing_data() {
        QTest::addColumn<int>("shell");
        QTest::newRow("pharmacy") << int(Pharmacy);
        QTest::newRow("public-health") << int(PublicHealth);
    }

    void secondStartCopiesNothing() {
        QFETCH(int, shell);
        MessageBoxCatcher catcher;
        auto first = showShell(shell);
        QVERIFY(first);
        QVERIFY(first->close());
        first.reset();
        clock_->window = nullptr;
        QCOMPARE(clock_->seen.size(), 2);
        installation_->shareDatabases(QStringLiteral("10.0.0.5"), "changed", "changed");
        clock_->set({2024, 12, 9, 23, 59, 0});

        bool panelEverShown = false;
        QTimer watcher;
        watcher.setInterval(1);
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (clock_->window != nullptr && panel(*clock_->window)->isVisible()) panelEverShown = true;
        });
        watcher.start();
        auto second = showShell(shell);
        QVERIFY(second);
        QCOMPARE(clock_->seen.size(), 2);
        QVERIFY(!panelEverShown);
        QVERIFY(catcher.texts.isEmpty());
        QCOMPARE(readFile(backupFile("ORVALIMA1.BD")), QByteArray::fromStdString(kMainData));
        QVERIFY(second->close());
    }

    void unreachableShare_data() { secondStartCopiesNothing_data(); }

    // Both copies fail: the panel is hidden before each of the four messages, the buttons stay
    // disabled until the check ends, the old copy stays.
    void unreachableShare() {
        QFETCH(int, shell);
        QDir(installation_->shareOf(QStringLiteral("10.0.0.5"))).removeRecursively();
        Installation::writeFile(backupFile("ORVALIMA1.BD"), "two days ago");
        setModificationTime(backupFile("ORVALIMA1.BD"), {2024, 12, 7, 8, 0, 0});
        MessageBoxCatcher catcher;
        QList<bool> panelHiddenAtBox;
        QList<bool> buttonsEnabledAtBox;
        catcher.onBox = [&](QMessageBox*) {
            panelHiddenAtBox << panel(*clock_->window)->isHidden();
            buttonsEnabledAtBox << allButtonsEnabled(*clock_->window);
        };
        auto window = showShell(shell);
        QVERIFY(window);
        const QStringList expected{
            shown("Não foi possível copiar \r\\\\10.0.0.5\\orvalima\\dados\\ORVALIMA.BD\r para "
                  "\rc:\\backup\\ORVALIMA1.BD"),
            kCheckShare,
            shown("Não foi possível copiar \r\\\\10.0.0.5\\orvalima\\interfac\\ORVALIMA.BD\r para "
                  "\rc:\\backup\\ORVALIMAInterfac1.BD"),
            kCheckShare,
        };
        QCOMPARE(catcher.texts, expected);
        QCOMPARE(catcher.titles, QStringList(4, QStringLiteral("ORVALIMA")));
        QCOMPARE(panelHiddenAtBox, QList<bool>(4, true));
        QCOMPARE(buttonsEnabledAtBox, QList<bool>(4, false));
        QVERIFY(panel(*window)->isHidden());
        QVERIFY(allButtonsEnabled(*window));
        QCOMPARE(readFile(backupFile("ORVALIMA1.BD")), QByteArray("two days ago"));
        QCOMPARE(backupFiles(), QStringList{"ORVALIMA1.BD"});
        QVERIFY(window->close());
    }

    // "Replicar Banco de Dados agora" copies at once under the names chosen at activation, also
    // when today's copy exists, without disabling the bar.
    void pharmacyReplicatesOnDemand() {
        MessageBoxCatcher catcher;
        auto window = showShell(Pharmacy);
        QVERIFY(window);
        installation_->shareDatabases(QStringLiteral("10.0.0.5"), "newer main", "newer interface");
        clock_->set({2024, 12, 10, 9, 0, 0});  // the next day: the names stay those of the activation
        clock_->seen.clear();
        window->findChild<QAction*>(QStringLiteral("ReplicarBancodeDados1"))->trigger();
        QCOMPARE(clock_->seen.size(), 2);
        QCOMPARE(clock_->seen[0].enabledButtons, clock_->seen[0].buttons);
        QCOMPARE(clock_->seen[0].panelHeight, 26);  // the height set by the interface copy stays
        QCOMPARE(readFile(backupFile("ORVALIMA1.BD")), QByteArray("newer main"));
        QCOMPARE(readFile(backupFile("ORVALIMAInterfac1.BD")), QByteArray("newer interface"));
        QCOMPARE(backupFiles(), (QStringList{"ORVALIMA1.BD", "ORVALIMAInterfac1.BD"}));
        QVERIFY(catcher.texts.isEmpty());
        QVERIFY(panel(*window)->isHidden());
        QVERIFY(window->close());
    }

    // "Backup" and the popup item of the public-health shell make dated copies that keep the
    // source's time, one per minute; the user rule refuses them silently.
    void publicHealthDatedCopies() {
        MessageBoxCatcher catcher;
        auto window = showShell(PublicHealth);
        QVERIFY(window);
        const QString source = installation_->shareOf(QStringLiteral("10.0.0.5")) + "/dados/ORVALIMA.BD";
        setModificationTime(source, {2024, 12, 9, 6, 0, 0});
        window->findChild<QAction*>(QStringLiteral("Backup1"))->trigger();
        QCOMPARE(caption(*window),
                 QStringLiteral("Fazendo Backup do BD em c:\\backup\\ORVALIMA_09.12.2024_14.05.BD"));
        QVERIFY(panel(*window)->isHidden());
        QCOMPARE(readFile(backupFile("ORVALIMA_09.12.2024_14.05.BD")), QByteArray::fromStdString(kMainData));
        QCOMPARE(modificationTime(backupFile("ORVALIMA_09.12.2024_14.05.BD")),
                 toTime({2024, 12, 9, 6, 0, 0}));

        clock_->set({2024, 12, 9, 14, 6, 0});
        window->findChild<QAction*>(QStringLiteral("ReplicarBancodeDados1"))->trigger();
        QVERIFY(QFile::exists(backupFile("ORVALIMA_09.12.2024_14.06.BD")));

        config::AppConfig.AskPasswordAtStart = "SIM";
        config::AppConfig.AutoBackupUser = "GERENTE";
        clock_->set({2024, 12, 9, 14, 7, 0});
        window->findChild<QAction*>(QStringLiteral("Backup1"))->trigger();
        QVERIFY(!QFile::exists(backupFile("ORVALIMA_09.12.2024_14.07.BD")));
        QVERIFY(catcher.texts.isEmpty());
        QVERIFY(window->close());
    }

    // Each period of Timer2 makes a dated copy with the timer stopped meanwhile (also while its
    // failure messages are open) and starts it again afterwards.
    void timer2MakesDatedCopies() {
        writeIni("60");
        MessageBoxCatcher catcher;
        QTimer* timer2 = nullptr;
        auto window = showShell(PublicHealth, &timer2);
        QVERIFY(window);
        QVERIFY(timer2->isActive());
        QCOMPARE(timer2->interval(), 3600000);
        timer2->start(20);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(backupFile("ORVALIMA_09.12.2024_14.05.BD")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(timer2->isActive(), 10000);
        QCOMPARE(timer2->interval(), 20);

        QList<bool> timerActiveAtBox;
        catcher.onBox = [&](QMessageBox*) { timerActiveAtBox << timer2->isActive(); };
        QDir(installation_->shareOf(QStringLiteral("10.0.0.5"))).removeRecursively();
        QTRY_VERIFY_WITH_TIMEOUT(catcher.texts.size() >= 2, 10000);
        timer2->setInterval(3600000);
        QCOMPARE(
            catcher.texts.mid(0, 2),
            (QStringList{shown("Não foi possível copiar \r\\\\10.0.0.5\\orvalima\\dados\\ORVALIMA.BD\rPara "
                               "\rc:\\backup\\ORVALIMA_09.12.2024_14.05.BD"),
                         kCheckShare}));
        QVERIFY(!timerActiveAtBox.contains(true));
        QTRY_VERIFY_WITH_TIMEOUT(timer2->isActive(), 10000);
        QVERIFY(window->close());
    }

    // A period of Timer2 that comes while the daily copy runs makes its copy after it, not inside.
    void timer2WaitsForTheDailyCopy() {
        writeIni("60");
        MessageBoxCatcher catcher;
        QTimer* timer2 = nullptr;
        int periodsDuringDailyCopy = 0;
        bool datedDuringDailyCopy = true;
        bool timerStoppedDuringDailyCopy = false;
        clock_->duringCopy = [&] {
            if (clock_->seen.size() != 0) return;  // the main daily copy only
            QSignalSpy fired(timer2, &QTimer::timeout);
            timer2->start(1);
            QTest::qWait(100);
            periodsDuringDailyCopy = static_cast<int>(fired.size());
            timerStoppedDuringDailyCopy = !timer2->isActive();
            datedDuringDailyCopy = QFile::exists(backupFile("ORVALIMA_09.12.2024_14.05.BD"));
        };
        auto window = showShell(PublicHealth, &timer2);
        QVERIFY(window);
        QCOMPARE(periodsDuringDailyCopy, 1);  // the period stopped the timer until its copy is made
        QVERIFY(timerStoppedDuringDailyCopy);
        QVERIFY(!datedDuringDailyCopy);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(backupFile("ORVALIMA_09.12.2024_14.05.BD")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(timer2->isActive(), 10000);
        timer2->setInterval(3600000);
        QCOMPARE(readFile(backupFile("ORVALIMA1.BD")), QByteArray::fromStdString(kMainData));
        QCOMPARE(readFile(backupFile("ORVALIMAInterfac1.BD")), QByteArray::fromStdString(kInterfaceData));
        QVERIFY(catcher.texts.isEmpty());
        QVERIFY(window->close());
    }

    // The industrial shell makes no copy at activation, and its two items do nothing.
    void industrialShellMakesNoCopies() {
        MessageBoxCatcher catcher;
        auto window = showShell(Industrial);
        QVERIFY(window);
        window->findChild<QAction*>(QStringLiteral("Backup1"))->trigger();
        window->findChild<QAction*>(QStringLiteral("ReplicarBancodeDados1"))->trigger();
        QTest::qWait(50);
        QVERIFY(backupFiles().isEmpty());
        QVERIFY(clock_->seen.isEmpty());
        QVERIFY(catcher.texts.isEmpty());
        QVERIFY(window->close());
    }

    // Last: once the program is asked to end, every later long work of this process is stopped.
    // The end of the program in the middle of the daily copy stops it: no message, the previous
    // copy whole, no other file, the interface copy not started.
    void endOfTheProgramDuringTheDailyCopy() {
        Installation::writeFile(backupFile("ORVALIMA1.BD"), "two days ago");
        setModificationTime(backupFile("ORVALIMA1.BD"), {2024, 12, 7, 8, 0, 0});
        MessageBoxCatcher catcher;
        clock_->duringCopy = [] { shells::ShellWindow::stopRunningWork(); };
        auto window = showShell(Pharmacy);
        QVERIFY(window);
        QCOMPARE(clock_->seen.size(), 1);
        QVERIFY(catcher.texts.isEmpty());
        QCOMPARE(readFile(backupFile("ORVALIMA1.BD")), QByteArray("two days ago"));
        QCOMPARE(backupFiles(), QStringList{"ORVALIMA1.BD"});
        QVERIFY(panel(*window)->isHidden());
        QVERIFY(allButtonsEnabled(*window));
        QVERIFY(window->close());
    }
};

QTEST_MAIN(DatabaseCopiesWindowTest)
#include "database_copies_window_test.moc"
