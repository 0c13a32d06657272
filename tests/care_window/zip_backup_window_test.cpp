// The zipped database backup driven through the real pharmacy shell (offscreen): "&Utilitários" >
// "Backup do Banco de Dados" writes an archive that Info-ZIP's unzip tests and reads back, shows the
// progress panel with the bytes read while it works and its message afterwards, replaces the entry
// of an archive of the same minute, keeps the previous archive when it fails or when the program is
// asked to end, and does nothing in the industrial shell.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>

#include "config/app_config.h"
#include "platform/clock.h"
#include "session/session.h"
#include "shells/industrial_shell.h"
#include "shells/pharmacy_shell.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"
#include "support/test_files.h"

using testing_support::databaseLike;
using testing_support::Installation;
using testing_support::MessageBoxCatcher;

namespace {

const std::string kServerLabel = "IP DO SERVIDOR CENTRAL.........................:";
const std::string kBackupLabel = "CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:";
const std::string kAskPasswordLabel = "PEGAR SENHA NA TELA INICIAL....................:";

const QString kArchive = QStringLiteral("ORVALIMA_09.12.2024_14.05.zip");
const QString kSuccess = QStringLiteral("Arquivos zipados com sucesso!");
const QString kCaption = QStringLiteral("Fazendo Backup do BD em c:\\backup\\ORVALIMA.BD");

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct Finished {
    int exitCode = -1;
    QByteArray out;
};

// Runs Info-ZIP's unzip (no shell) and waits for it.
Finished unzip(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("unzip"), arguments);
    Finished finished;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return finished;
    finished.exitCode = process.exitCode();
    finished.out = process.readAllStandardOutput();
    return finished;
}

// What the window showed while the backup's work ran.
struct Seen {
    QString caption;
    bool panelVisible = false;
    int panelHeight = 0;
    bool barVisible = false;
    QString barText;
};

}  // namespace

class ZipBackupWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Installation> installation_;
    const std::string database_ = databaseLike(40 << 20, 11);

    QString backup() const { return installation_->driveC() + QStringLiteral("/backup"); }
    QString archive() const { return backup() + QLatin1Char('/') + kArchive; }
    QString source() const {
        return installation_->shareOf(QStringLiteral("10.0.0.5")) + "/dados/ORVALIMA.BD";
    }
    QStringList backupFiles() const {
        return QDir(backup()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    static QWidget* panel(shells::ShellWindow& shell) {
        return shell.findChild<QWidget*>(QStringLiteral("Painel_Fazendo_BKP"));
    }

    // Creates the shell, shows it and waits until its activation step (and its daily copy) has ended.
    template <typename Shell>
    std::unique_ptr<Shell> showShell() {
        auto shell = std::make_unique<Shell>();
        QSignalSpy activated(shell.get(), &shells::ShellWindow::activated);
        shell->show();
        if (!activated.wait(60000)) return nullptr;
        // The daily copies of the activation are not the subject here.
        for (const QString& name : backupFiles()) QFile::remove(backup() + QLatin1Char('/') + name);
        return shell;
    }

    static void chooseBackup(shells::ShellWindow& shell) {
        shell.findChild<QAction*>(QStringLiteral("Backup1"))->trigger();
    }

    // Checks that the archive passes unzip's test and holds the one entry ORVALIMA.BD with `content`.
    static bool archiveHolds(const QString& path, const QByteArray& content) {
        const Finished test = unzip({QStringLiteral("-t"), path});
        if (test.exitCode != 0) {
            qWarning() << "unzip -t:" << test.exitCode << test.out;
            return false;
        }
        const Finished names = unzip({QStringLiteral("-Z1"), path});
        if (names.out != "ORVALIMA.BD\n") {
            qWarning() << "entries:" << names.out;
            return false;
        }
        return unzip({QStringLiteral("-p"), path, QStringLiteral("ORVALIMA.BD")}).out == content;
    }

  private slots:
    void init() {
        installation_ = std::make_unique<Installation>();
        installation_->shareDatabases(QStringLiteral("10.0.0.5"), database_, "interface");
        QDir().mkpath(backup());
        installation_->writeIni(
            {{kServerLabel, "10.0.0.5"}, {kBackupLabel, "c:\\backup\\"}, {kAskPasswordLabel, "NAO"}});
        config::AppConfig = {};
        session::Session = {};
        platform::setClockForTesting([] { return platform::LocalTime{2024, 12, 9, 14, 5, 30}; });
    }

    void cleanup() {
        platform::setClockForTesting({});
        installation_.reset();
    }

    // The archive is written and tested by unzip; while the work runs the panel shows its caption
    // at height 26 and the bar with the bytes read; the success message comes while the panel is
    // still shown, and the panel goes once it is closed. The server's file stays as it was.
    void backupWritesTheArchive() {
        auto window = showShell<shells::TForm1>();
        QVERIFY(window);
        MessageBoxCatcher catcher;
        QList<bool> panelShownAtBox;
        catcher.onBox = [&](QMessageBox*) { panelShownAtBox << panel(*window)->isVisible(); };
        QList<Seen> seen;
        QTimer watcher;
        watcher.setInterval(1);
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (!window->longWorkRunning()) return;
            Seen now;
            now.caption = window->findChild<QLabel*>(QStringLiteral("Painel_Fazendo_BKP_Texto"))->text();
            now.panelVisible = panel(*window)->isVisible();
            now.panelHeight = panel(*window)->height();
            auto* bar = window->findChild<QProgressBar*>(QStringLiteral("Painel_Fazendo_BKP_Progresso"));
            now.barVisible = bar->isVisible();
            now.barText = bar->text();
            seen << now;
        });
        watcher.start();
        chooseBackup(*window);
        watcher.stop();

        QVERIFY(!seen.isEmpty());
        const QRegularExpression bytesRead(QStringLiteral("^(\\d+ MB lidos|\\d+ % - \\d+ de 40 MB)$"));
        for (const Seen& now : seen) {
            QCOMPARE(now.caption, kCaption);
            QVERIFY(now.panelVisible);
            QCOMPARE(now.panelHeight, 26);
            QVERIFY(now.barVisible);
            QVERIFY2(bytesRead.match(now.barText).hasMatch(), qPrintable(now.barText));
        }
        QCOMPARE(catcher.texts, QStringList{kSuccess});
        QCOMPARE(catcher.titles, QStringList{QStringLiteral("ORVALIMA")});
        QCOMPARE(panelShownAtBox, QList<bool>{true});
        QVERIFY(panel(*window)->isHidden());
        QCOMPARE(backupFiles(), QStringList{kArchive});
        QVERIFY(archiveHolds(archive(), QByteArray::fromStdString(database_)));
        QCOMPARE(readFile(source()), QByteArray::fromStdString(database_));
        QVERIFY(window->close());
    }

    // Two backups in the same minute leave one archive whose entry holds the later copy.
    void sameMinuteKeepsTheLaterCopy() {
        auto window = showShell<shells::TForm1>();
        QVERIFY(window);
        MessageBoxCatcher catcher;
        chooseBackup(*window);
        const std::string later = databaseLike((3 << 20) + 5, 12);
        Installation::writeFile(source(), later);
        platform::setClockForTesting([] { return platform::LocalTime{2024, 12, 9, 14, 5, 59}; });
        chooseBackup(*window);
        QCOMPARE(catcher.texts, (QStringList{kSuccess, kSuccess}));
        QCOMPARE(backupFiles(), QStringList{kArchive});
        QVERIFY(archiveHolds(archive(), QByteArray::fromStdString(later)));
        QVERIFY(window->close());
    }

    // With the share unreachable the writer's error is shown in one box, no success message
    // follows, the panel is hidden, and the archive made earlier in that minute stays byte for byte.
    void unreachableShareKeepsThePreviousArchive() {
        auto window = showShell<shells::TForm1>();
        QVERIFY(window);
        MessageBoxCatcher catcher;
        chooseBackup(*window);
        QCOMPARE(catcher.texts, QStringList{kSuccess});
        const QByteArray previous = readFile(archive());

        QVERIFY(QDir(installation_->shareOf(QStringLiteral("10.0.0.5"))).removeRecursively());
        catcher.texts.clear();
        QList<bool> panelShownAtBox;
        catcher.onBox = [&](QMessageBox*) { panelShownAtBox << panel(*window)->isVisible(); };
        chooseBackup(*window);
        QCOMPARE(catcher.texts.size(), 1);
        const QString prefix =
            QStringLiteral(
                "Não foi possível zipar \n\\\\10.0.0.5\\orvalima\\dados\\ORVALIMA.BD\n em \nc:\\backup\\%1\n")
                .arg(kArchive);
        QVERIFY2(catcher.texts[0].startsWith(prefix), qPrintable(catcher.texts[0]));
        QVERIFY2(catcher.texts[0].endsWith(QString::fromLocal8Bit(std::strerror(ENOENT))),
                 qPrintable(catcher.texts[0]));
        QCOMPARE(panelShownAtBox, QList<bool>{true});
        QVERIFY(panel(*window)->isHidden());
        QCOMPARE(readFile(archive()), previous);
        QCOMPARE(backupFiles(), QStringList{kArchive});
        QVERIFY(window->close());
    }

    // With a login asked at start only the backup user's choice makes the archive; another user's
    // does nothing at all.
    void onlyTheBackupUserWhenALoginIsAsked() {
        auto window = showShell<shells::TForm1>();
        QVERIFY(window);
        MessageBoxCatcher catcher;
        config::AppConfig.AskPasswordAtStart = "SIM";
        config::AppConfig.AutoBackupUser = "GERENTE";
        session::Session.UserName = "BALCAO";
        bool panelEverShown = false;
        QTimer watcher;
        watcher.setInterval(1);
        connect(&watcher, &QTimer::timeout, this, [&] { panelEverShown |= panel(*window)->isVisible(); });
        watcher.start();
        chooseBackup(*window);
        QTest::qWait(50);
        QVERIFY(!panelEverShown);
        QVERIFY(catcher.texts.isEmpty());
        QVERIFY(backupFiles().isEmpty());

        session::Session.UserName = "GERENTE";
        chooseBackup(*window);
        QCOMPARE(catcher.texts, QStringList{kSuccess});
        QVERIFY(archiveHolds(archive(), QByteArray::fromStdString(database_)));
        QVERIFY(window->close());
    }

    // The industrial shell's "Backup do Banco de Dados" writes nothing and shows nothing.
    void industrialShellDoesNothing() {
        auto window = showShell<shells::TForm4>();
        QVERIFY(window);
        MessageBoxCatcher catcher;
        chooseBackup(*window);
        QTest::qWait(50);
        QVERIFY(catcher.texts.isEmpty());
        QVERIFY(panel(*window)->isHidden());
        QVERIFY(backupFiles().isEmpty());
        QVERIFY(QDir(installation_->currentFolder()).isEmpty());
        QVERIFY(window->close());
    }

    // Last: once the program is asked to end, every later long work of this process is stopped.
    // Asked in the middle of the backup, the writer stops: nothing is shown, the panel is hidden,
    // and the archive made earlier in that minute stays byte for byte with nothing beside it.
    void endOfTheProgramDuringTheBackup() {
        auto window = showShell<shells::TForm1>();
        QVERIFY(window);
        MessageBoxCatcher catcher;
        Installation::writeFile(source(), "an older database");
        chooseBackup(*window);
        QCOMPARE(catcher.texts, QStringList{kSuccess});
        const QByteArray previous = readFile(archive());
        Installation::writeFile(source(), database_);

        bool stopped = false;
        QTimer watcher;
        watcher.setInterval(1);
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (stopped || !window->longWorkRunning()) return;
            stopped = true;
            shells::ShellWindow::stopRunningWork();
        });
        watcher.start();
        chooseBackup(*window);
        QVERIFY(stopped);
        QCOMPARE(catcher.texts, QStringList{kSuccess});
        QVERIFY(panel(*window)->isHidden());
        QCOMPARE(readFile(archive()), previous);
        QCOMPARE(backupFiles(), QStringList{kArchive});
        QVERIFY(window->close());
    }
};

QTEST_MAIN(ZipBackupWindowTest)
#include "zip_backup_window_test.moc"
