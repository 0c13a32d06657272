// The progress panel `Painel_Fazendo_BKP` and the long work of the shells, driven through a real
// industrial shell (offscreen): captions, heights, the progress bar while a work runs on its own
// thread, errors carried back to the window's thread, and the stop when the program is asked to end.
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "shells/industrial_shell.h"
#include "shells/panels/progress_panel.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"

using testing_support::MessageBoxCatcher;

namespace {

// An installation folder with a configuration file, so that the shell opens without messages.
class Installation : public testing_support::Installation {
public:
    Installation() { writeIni({{"NOME DA FARMACIA...............................:", "Teste"}}); }
};

}  // namespace

class ProgressWindowTest : public QObject {
    Q_OBJECT

private:
    static QWidget* panel(QWidget& shell) { return shell.findChild<QWidget*>(QStringLiteral("Painel_Fazendo_BKP")); }
    static QLabel* caption(QWidget& shell) { return shell.findChild<QLabel*>(QStringLiteral("Painel_Fazendo_BKP_Texto")); }
    static QProgressBar* bar(QWidget& shell) {
        return shell.findChild<QProgressBar*>(QStringLiteral("Painel_Fazendo_BKP_Progresso"));
    }

private slots:
    void progressTexts_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<qulonglong>("done");
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<QString>("text");
        const int share = static_cast<int>(care::ProgressStyle::Share);
        const int bytes = static_cast<int>(care::ProgressStyle::ShareAndBytesRead);
        QTest::newRow("nothing yet") << share << 0ull << 100ull << "0 %";
        QTest::newRow("a third") << share << 1ull << 3ull << "33 %";
        QTest::newRow("all") << share << 7ull << 7ull << "100 %";
        QTest::newRow("more than announced") << share << 9ull << 7ull << "100 %";
        QTest::newRow("unknown total") << share << 5ull << 0ull << "";
        QTest::newRow("bytes read") << bytes << (190ull << 20) << (512ull << 20) << "37 % - 190 de 512 MB";
        QTest::newRow("bytes of an unknown total") << bytes << (3ull << 20) << 0ull << "3 MB lidos";
        QTest::newRow("beyond 4 GiB") << bytes << (5ull << 30) << (10ull << 30) << "50 % - 5120 de 10240 MB";
        QTest::newRow("huge") << share << qulonglong(UINT64_MAX / 2) << qulonglong(UINT64_MAX) << "49 %";
    }
    void progressTexts() {
        QFETCH(int, style);
        QFETCH(qulonglong, done);
        QFETCH(qulonglong, total);
        QFETCH(QString, text);
        QCOMPARE(shells::progressText(static_cast<care::ProgressStyle>(style), done, total), text);
    }

    void captionHeightAndButtons() {
        Installation installation;
        shells::TForm4 shell;
        shell.show();
        QVERIFY(panel(shell)->isHidden());
        QCOMPARE(panel(shell)->height(), 26);

        shell.showProgressPanel("Backup do Interfac em c:\\b\\ORVALIMAInterfac1.BD");
        QVERIFY(panel(shell)->isVisible());
        QCOMPARE(caption(shell)->text(), QStringLiteral("Backup do Interfac em c:\\b\\ORVALIMAInterfac1.BD"));
        // Code page 1252 captions arrive as their characters.
        shell.showProgressPanel("Formata\xE7\xE3o");
        QCOMPARE(caption(shell)->text(), QStringLiteral("Formatação"));

        shell.setProgressPanelHeight(40);
        QCOMPARE(panel(shell)->height(), 40);
        shell.applyLayout();
        QCOMPARE(panel(shell)->height(), 40);  // kept when the window is laid out again
        QCOMPARE(panel(shell)->width(), shell.centralWidget()->width());
        shell.hideProgressPanel();
        QVERIFY(panel(shell)->isHidden());

        const auto buttons = shell.findChild<QWidget*>(QStringLiteral("Panel1"))->findChildren<QToolButton*>();
        QVERIFY(!buttons.isEmpty());
        shell.setButtonBarEnabled(false);
        for (auto* button : buttons) QVERIFY(!button->isEnabled());
        shell.setButtonBarEnabled(true);
        for (auto* button : buttons) QVERIFY(button->isEnabled());
    }

    // The work runs on another thread while the window's thread goes on with its timers and shows
    // the progress reported; the bar goes away afterwards.
    void workRunsBesideTheWindow() {
        Installation installation;
        shells::TForm4 shell;
        shell.show();
        shell.showProgressPanel("Fazendo Backup do BD em x");

        const auto windowThread = std::this_thread::get_id();
        std::atomic<bool> halfway{false};
        std::atomic<bool> seenByWindow{false};
        int barValueSeen = -1;
        QString barTextSeen;
        QTimer watcher;
        watcher.setInterval(20);
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (halfway.load() && bar(shell)->isVisible() && bar(shell)->value() == 500) {
                barValueSeen = bar(shell)->value();
                barTextSeen = bar(shell)->text();
                seenByWindow.store(true);
            }
        });
        watcher.start();

        std::thread::id workThread;
        const bool ended = shell.runBlocking(care::ProgressStyle::ShareAndBytesRead,
                                             [&](std::stop_token, care::WorkProgress& progress) {
            workThread = std::this_thread::get_id();
            progress.report(50ull << 20, 100ull << 20);
            halfway.store(true);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!seenByWindow.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        QVERIFY(ended);
        QVERIFY(workThread != windowThread);
        QCOMPARE(barValueSeen, 500);
        QCOMPARE(barTextSeen, QStringLiteral("50 % - 50 de 100 MB"));
        QVERIFY(!bar(shell)->isVisible());
        QVERIFY(panel(shell)->isVisible());  // hiding the panel is the caller's step
    }

    void errorOfTheWorkComesBack() {
        Installation installation;
        shells::TForm4 shell;
        shell.show();
        try {
            shell.runBlocking(care::ProgressStyle::Share, [](std::stop_token, care::WorkProgress&) {
                throw std::runtime_error("disco cheio");
            });
            QFAIL("the error of the work was lost");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("disco cheio"));
        }
        QVERIFY(!bar(shell)->isVisible());
        // The window takes work again afterwards.
        bool ran = false;
        QVERIFY(shell.runBlocking(care::ProgressStyle::Share, [&](std::stop_token, care::WorkProgress&) { ran = true; }));
        QVERIFY(ran);
    }

    // No thread can be made for a work (the process is out of threads): the work runs on the
    // window's thread and ends as it would have, its error included; the window kept its timers
    // and paints through the work's reports; nothing stays counted as running, so the window
    // closes, and the next work runs on a thread again.
    void aWorkWithoutAThreadRunsOnTheWindowsThread() {
        Installation installation;
        shells::TForm4 shell;
        shell.show();
        int attempts = 0;
        shells::ShellWindow::setWorkThreadMaker([&](std::function<void()>) -> std::jthread {
            ++attempts;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
        const auto standardMaker = qScopeGuard([] { shells::ShellWindow::setWorkThreadMaker({}); });
        QSignalSpy ended(&shell, &shells::ShellWindow::longWorkEnded);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);

        std::thread::id ranOn;
        bool countedWhileRunning = false;
        QString shownWhileRunning;
        const bool completed = shell.runBlocking(care::ProgressStyle::Share, [&](std::stop_token, care::WorkProgress& progress) {
            ranOn = std::this_thread::get_id();
            countedWhileRunning = shell.longWorkRunning();
            for (int part = 1; part <= 30; ++part) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                progress.report(part, 40);
            }
            shownWhileRunning = bar(shell)->text();
        });
        QVERIFY(completed);
        QCOMPARE(attempts, 1);
        QCOMPARE(ranOn, std::this_thread::get_id());
        QVERIFY(countedWhileRunning);
        QVERIFY(ticks > 0);
        QVERIFY(shownWhileRunning.endsWith(QStringLiteral(" %")));  // the bar showed the reports
        QVERIFY(!shell.longWorkRunning());
        QCOMPARE(ended.count(), 1);

        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 shell.runBlocking(care::ProgressStyle::Share, [](std::stop_token, care::WorkProgress&) {
                                     throw std::runtime_error("disco cheio");
                                 }));
        QCOMPARE(attempts, 2);
        QVERIFY(!shell.longWorkRunning());
        QCOMPARE(ended.count(), 2);

        shells::ShellWindow::setWorkThreadMaker({});
        std::thread::id nextRanOn;
        QVERIFY(shell.runBlocking(care::ProgressStyle::Share,
                                  [&](std::stop_token, care::WorkProgress&) { nextRanOn = std::this_thread::get_id(); }));
        QVERIFY(nextRanOn != std::this_thread::get_id());
        QVERIFY(shell.close());
    }

    // The window does not close under a running work; the end of the program stops the work.
    void endOfProgramStopsTheWork() {
        Installation installation;
        shells::TForm4 shell;
        shell.show();
        bool closedDuringWork = true;
        bool sawStop = false;
        QTimer::singleShot(50, this, [&] {
            closedDuringWork = shell.close();
            shells::ShellWindow::stopRunningWork();
        });
        MessageBoxCatcher catcher;
        const bool ended = shell.runBlocking(care::ProgressStyle::Share, [&](std::stop_token stop, care::WorkProgress&) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sawStop = stop.stop_requested();
        });
        QVERIFY(!closedDuringWork);
        QVERIFY(shell.isVisible());
        QVERIFY(sawStop);
        QVERIFY(!ended);
        // Once the program is ending, a work started later is stopped from its start.
        bool stoppedAtOnce = false;
        QVERIFY(!shell.runBlocking(care::ProgressStyle::Share, [&](std::stop_token stop, care::WorkProgress&) {
            stoppedAtOnce = stop.stop_requested();
        }));
        QVERIFY(stoppedAtOnce);
        QVERIFY(shell.close());
    }

    // The program's event loops end (the orderly end of the program) while a work runs: the work
    // is stopped and waited for, without spinning. Runs last: the loops stay ended afterwards.
    void eventLoopsEndingStopTheWork() {
        Installation installation;
        shells::TForm4 shell;
        shell.show();
        std::atomic<int> checks{0};
        QTimer::singleShot(50, this, [] { QCoreApplication::exit(0); });
        const bool ended = shell.runBlocking(care::ProgressStyle::Share, [&](std::stop_token stop, care::WorkProgress&) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
                ++checks;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QVERIFY(!ended);
        QVERIFY(checks.load() < 4000);  // stopped at the end of the loops, not by the 20 s guard
    }
};

QTEST_MAIN(ProgressWindowTest)
#include "progress_window_test.moc"
