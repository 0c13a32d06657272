// Windows modules started from the shells' windows (offscreen) under real Wine. The Windows build
// of the test module records the words its C runtime gives main(); each start is compared with the
// same start of the native test module. The Wine prefix of the test run comes from WINEPREFIX.
#include <QAbstractButton>
#include <QAction>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "module_folder.h"
#include "module_records.h"
#include "platform/files.h"
#include "session/session.h"
#include "shells/pharmacy_shell.h"
#include "shells/public_health_shell.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"
#include "support/shell_windows.h"
#include "support/stderr_capture.h"

using testing_support::choose;
using testing_support::Installation;
using testing_support::makeShell;
using testing_support::MessageBoxCatcher;
using testing_support::StderrCapture;
using testmodules::asLists;
using testmodules::ModuleFolder;
using enum testing_support::Shell;

namespace {

enum class Build { Native, Windows };

const std::string kPharmacyLabel = "NOME DA FARMACIA...............................:";
const std::string kAskPasswordLabel = "PEGAR SENHA NA TELA INICIAL....................:";

}  // namespace

class WineCommandsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Installation> installation_;
    std::unique_ptr<ModuleFolder> folder_;
    std::string savedUser_;
    std::optional<std::string> savedWine_;

    // A fresh installation folder (ExeDir) whose configuration asks for identification at start or not.
    void prepare(const std::string& ask) {
        folder_.reset();
        folder_ = std::make_unique<ModuleFolder>();
        platform::overrideProgramFolder(folder_->exeDir());
        std::ofstream ini(folder_->exeDir() + "ORVALIMA.INI", std::ios::binary);
        ini << kPharmacyLabel << " FARMACIA TESTE\r\n" << kAskPasswordLabel << " " << ask << "\r\n";
    }

    // Chooses `component` in a new shell whose ExeDir holds the test module of the given build
    // under `installedAs`, and returns what the started module recorded and the messages shown.
    QList<QStringList> startOnce(Build build, int shell, const QString& component, const QString& ask,
                                 const QByteArray& user, const QString& installedAs, QStringList* messages) {
        prepare(ask.toStdString());
        if (build == Build::Windows) {
            folder_->installWindows(installedAs.toStdString());
        } else {
            folder_->install(installedAs.toStdString());
        }
        auto window = makeShell(shell);
        session::Session.UserName = user.toStdString();
        MessageBoxCatcher catcher;
        if (!choose(*window, component)) return {};
        const QList<QStringList> records = asLists(folder_->waitForStarts(1));
        *messages += catcher.texts;
        return records;
    }

  private slots:
    void initTestCase() {
        QVERIFY2(std::getenv("WINEPREFIX") != nullptr, "the tests run in the prefix of the test run");
    }

    void init() {
        installation_ = std::make_unique<Installation>();
        config::AppConfig = {};
        savedUser_ = session::Session.UserName;
        const char* wine = std::getenv("ORVALIMA_WINE");
        savedWine_ = wine != nullptr ? std::optional<std::string>(wine) : std::nullopt;
    }

    void cleanup() {
        folder_.reset();
        installation_.reset();
        platform::overrideProgramFolder("");
        session::Session.UserName = savedUser_;
        if (savedWine_) {
            qputenv("ORVALIMA_WINE", QByteArray::fromStdString(*savedWine_));
        } else {
            qunsetenv("ORVALIMA_WINE");
        }
    }

    // The Windows module, chosen from a shell's menu, records exactly the words the native module
    // records for the same choice.
    void windowsModuleGetsTheWordsOfANativeModule_data() {
        QTest::addColumn<int>("shell");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("ask");
        QTest::addColumn<QByteArray>("user");  // code page 1252 bytes
        QTest::addColumn<QString>("installedAs");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("Customers.exe, USUARIO and a name with ' \" \\")
            << int(Pharmacy) << "Clientes1"
            << "SIM" << QByteArray("D'AVILA \"ZE\" C:\\PASTA\\ A\\\"B JO\xC3O") << "Customers.exe"
            << QStringList{"Customers.exe",
                           "USUARIO",
                           "D'AVILA",
                           "\"ZE\"",
                           "C:\\PASTA\\",
                           "A\\\"B",
                           QString::fromLatin1("JO\xC3O")};
        QTest::newRow("module only in other letter case") << int(Pharmacy) << "Clientes1"
                                                          << "SIM" << QByteArray("ANA") << "CUSTOMERS.EXE"
                                                          << QStringList{"CUSTOMERS.EXE", "USUARIO", "ANA"};
        QTest::newRow("kind A with an argument text")
            << int(PublicHealth) << "Manipulao1"
            << "SIM" << QByteArray() << "Orders.exe" << QStringList{"Orders.exe", "PMB"};
    }

    void windowsModuleGetsTheWordsOfANativeModule() {
        QFETCH(int, shell);
        QFETCH(QString, component);
        QFETCH(QString, ask);
        QFETCH(QByteArray, user);
        QFETCH(QString, installedAs);
        QFETCH(QStringList, expected);
        QStringList messages;
        const QList<QStringList> native =
            startOnce(Build::Native, shell, component, ask, user, installedAs, &messages);
        const QList<QStringList> windows =
            startOnce(Build::Windows, shell, component, ask, user, installedAs, &messages);
        QCOMPARE(messages, QStringList{});
        QCOMPARE(native, QList<QStringList>{expected});
        QCOMPARE(windows, native);
    }

    // Wine missing: nothing starts, no message box, one line on standard error names the module and
    // the loader, and the shell goes on: its other commands work, and the same entry starts the
    // module once the loader is there.
    void wineMissing() {
        prepare("NAO");
        folder_->installWindows("Customers.exe");
        folder_->install("Reports.exe");
        auto window = makeShell(Pharmacy);
        window->show();
        QVERIFY(QTest::qWaitFor([&] { return window->activationDone(); }, 10000));
        MessageBoxCatcher catcher;
        const std::string loader = folder_->scratchDir() + "no-wine/wine";
        qputenv("ORVALIMA_WINE", QByteArray::fromStdString(loader));
        std::string written;
        {
            StderrCapture capture;
            QVERIFY(choose(*window, QStringLiteral("Clientes1")));
            QTest::qWait(50);
            written = capture.text();
        }
        QCOMPARE(catcher.texts, QStringList{});
        QVERIFY(folder_->recordsUpToMarker().empty());
        QCOMPARE(QString::fromStdString(written),
                 QString::fromStdString(
                     "ORVALIMA: \"" + folder_->exeDir() +
                     "Customers.exe\" not started: a Windows program, and its loader \"" + loader +
                     "\" was not found (install Wine, or name the loader in ORVALIMA_WINE)\n"));

        QVERIFY(window->isVisible());
        QVERIFY(choose(*window, QStringLiteral("Outros1")));
        QCOMPARE(asLists(folder_->waitForStarts(1)), (QList<QStringList>{{"Reports.exe"}}));
        qunsetenv("ORVALIMA_WINE");
        QVERIFY(choose(*window, QStringLiteral("Clientes1")));
        QCOMPARE(asLists(folder_->waitForStarts(1)), (QList<QStringList>{{"Customers.exe"}}));
        QCOMPARE(catcher.texts, QStringList{});
        window->close();
    }
};

QTEST_MAIN(WineCommandsTest)
#include "wine_commands_test.moc"
