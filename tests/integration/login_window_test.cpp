// The login panel of the pharmacy shell driven through the real window (offscreen) against the
// Firebird server: the name is typed into EditNome, Enter or "OK" confirms, and the caption, the
// panels, the messages, the session, the activity files and a module started afterwards are checked.
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "data/dm.h"
#include "firebird_fixture.h"
#include "module_folder.h"
#include "pharmacy_shell_on_server.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "session/scramble.h"
#include "session/session.h"
#include "session/workstation.h"
#include "shells/message_box.h"
#include "shells/pharmacy_shell.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using integration::DatabaseTestLock;
using integration::TestRows;
using testing_support::Installation;
using testing_support::MessageBoxCatcher;
using testmodules::ModuleFolder;

namespace {

const std::string kServerLabel = "IP DO SERVIDOR CENTRAL.........................:";
const std::string kAskPasswordLabel = "PEGAR SENHA NA TELA INICIAL....................:";

std::string keyOf(const std::string& name) {
    return session::ScrambleName(platform::upperAscii(name));
}

using testing_support::readFile;

}  // namespace

class LoginWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<DatabaseTestLock> lock_;
    std::unique_ptr<TestRows> rows_;
    std::unique_ptr<Installation> installation_;
    std::unique_ptr<ModuleFolder> folder_;
    std::unique_ptr<data::TDM> dm_;
    std::unique_ptr<shells::TForm1> window_;
    std::unique_ptr<MessageBoxCatcher> catcher_;

    // The program's start as far as the pharmacy shell: the data module, then the shell shown and
    // activated with the login panel waiting.
    bool startShell(const std::string& centralServer = "127.0.0.1") {
        std::ofstream(folder_->exeDir() + "ORVALIMA.INI", std::ios::binary)
            << kServerLabel << ' ' << centralServer << "\r\n"
            << kAskPasswordLabel << " SIM\r\n";
        if (!integration::startPharmacyShell(dm_, window_)) return false;
        catcher_->texts.clear();  // only what the login shows counts
        return true;
    }

    QLineEdit* editNome() const { return window_->findChild<QLineEdit*>(QStringLiteral("EditNome")); }
    QWidget* painelLogin() const { return window_->findChild<QWidget*>(QStringLiteral("PainelLogin")); }
    QWidget* panel1() const { return window_->findChild<QWidget*>(QStringLiteral("Panel1")); }

    void typeAndPressEnter(const QString& name) {
        activateShell();
        editNome()->setFocus();
        QTest::keyClicks(editNome(), name);
        QTest::keyClick(editNome(), Qt::Key_Return);
    }

    void activateShell() {
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    // Escape as the user presses it: into the active shell window (a message box may have taken the
    // activation away from it meanwhile).
    void pressEscape() {
        activateShell();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window_.get(),
                        Qt::Key_Escape);
    }

    fs::path interfac() const { return fs::path(folder_->exeDir()) / "Interfac"; }

  private slots:
    void init() {
        lock_ = std::make_unique<DatabaseTestLock>();
        rows_ = std::make_unique<TestRows>();
        const std::string serverDown = rows_->connect();
        QVERIFY2(serverDown.empty(), serverDown.c_str());
        installation_ = std::make_unique<Installation>();
        folder_ = std::make_unique<ModuleFolder>();
        fs::create_directories(fs::path(folder_->exeDir()) / "Interfac");
        platform::overrideProgramFolder(folder_->exeDir());
        platform::setClockForTesting([] { return platform::LocalTime{2024, 2, 3, 9, 5, 7}; });
        config::AppConfig = {};
        session::Session = {};
        catcher_ = std::make_unique<MessageBoxCatcher>();
    }

    void cleanup() {
        integration::endPharmacyShell(dm_, window_);
        catcher_.reset();
        folder_.reset();
        installation_.reset();
        platform::overrideProgramFolder("");
        platform::setClockForTesting({});
        session::Session = {};
        rows_.reset();
        lock_.reset();
    }

    void enterWithAKnownNameLogsInAndAModuleGetsTheName() {
        rows_->addUser(keyOf("ITGWINDOW"));
        rows_->addStation("T20", std::string("ITGWINDOW"), std::string("C:\\W.BD"));
        folder_->install("customers.exe");
        QVERIFY(startShell());
        QVERIFY(painelLogin()->isVisible());
        QVERIFY(!panel1()->isVisible());

        typeAndPressEnter(QStringLiteral("itgwindow"));

        QVERIFY(catcher_->texts.isEmpty());
        QVERIFY(!painelLogin()->isVisible());
        QVERIFY(panel1()->isVisible());
        QCOMPARE(editNome()->text(), QString());
        QCOMPARE(window_->windowTitle(),
                 QStringLiteral("  ORVALIMA  -  Usuário: \"ITGWINDOW\"   Estação: T20"));
        QCOMPARE(session::Session.UserName, std::string("ITGWINDOW"));
        QCOMPARE(readFile(interfac() / "LOGON.LLF"),
                 keyOf("ITGWINDOW") + "\r\nITGWINDOW\r\n03/02/24\r\n09:05:07\r\n");
        QCOMPARE(readFile(interfac() / "ultativ.LLF"), std::string("03/02/24\r\n09:05:07\r\n"));

        // Escape no longer ends the program once the user is identified.
        pressEscape();
        QVERIFY(window_->isVisible());

        // A command that passes the user's name: "Clientes" starts its module with USUARIO and the name.
        auto* clientes = window_->findChild<QAction*>(QStringLiteral("Clientes1"));
        QVERIFY(clientes != nullptr);
        clientes->trigger();
        const auto records = folder_->waitForStarts(1);
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(records[0], (testmodules::Record{"customers.exe", "USUARIO", "ITGWINDOW"}));
    }

    void aRefusedNameKeepsThePanelAndShowsTheTextAsTypedOrUpperCasedByOk() {
        QVERIFY(startShell());
        typeAndPressEnter(QStringLiteral("itgnobody"));
        QCOMPARE(catcher_->texts, QStringList{QStringLiteral("Usuário itgnobody não autorizado")});
        QVERIFY(painelLogin()->isVisible());
        QVERIFY(!panel1()->isVisible());
        QCOMPARE(session::Session.UserName, std::string());

        // Clicking "OK" takes the focus from the field, which upper-cases it first.
        catcher_->texts.clear();
        editNome()->setText(QStringLiteral("itgnobody"));
        activateShell();
        editNome()->setFocus();
        QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("BotOkSenha")), Qt::LeftButton);
        QCOMPARE(catcher_->texts, QStringList{QStringLiteral("Usuário ITGNOBODY não autorizado")});
        QVERIFY(!fs::exists(interfac() / "LOGON.LLF"));

        // Escape while the panel waits ends the program.
        pressEscape();
        QVERIFY(QTest::qWaitFor([&] { return !window_->isVisible(); }, 5000));
    }

    // After a refusal the panel keeps the text as typed: the message box taking the focus for a
    // moment is no leaving of the field, and Enter types no character.
    void theTypedTextStaysAfterARefusalByEnter() {
        QVERIFY(startShell());
        typeAndPressEnter(QStringLiteral("itgnobody"));
        QCOMPARE(catcher_->texts.size(), 1);
        QCOMPARE(editNome()->text(), QStringLiteral("itgnobody"));
    }

    void anEmptyFieldAndAServerThatRefusesKeepTheWindowOpen() {
        QVERIFY(startShell("127.0.0.1/3999"));
        QTest::keyClick(editNome(), Qt::Key_Return);
        QCOMPARE(catcher_->texts, QStringList{QStringLiteral("Não foi informado o Nome do Usuário.")});
        QVERIFY(!dm_->SQLConnection1.connected());

        catcher_->texts.clear();
        typeAndPressEnter(QStringLiteral("ITGWINDOW"));
        // The program's error report shows the client library's own text; nothing else happens.
        QCOMPARE(catcher_->texts.size(), 1);
        QVERIFY2(catcher_->texts[0].contains(QStringLiteral("127.0.0.1")), qPrintable(catcher_->texts[0]));
        QVERIFY(window_->isVisible());
        QVERIFY(painelLogin()->isVisible());
        QVERIFY(fs::is_directory(fs::path(folder_->exeDir()) / "LOG"));
    }

    void aUserWithoutWorkstationIsToldAndTheShellCloses() {
        rows_->addUser(keyOf("ITGWINNOWS"));
        QVERIFY(startShell());
        typeAndPressEnter(QStringLiteral("ITGWINNOWS"));
        QCOMPARE(catcher_->texts.size(), 1);
        QCOMPARE(catcher_->texts[0], shells::displayText(session::noWorkstationMessage("ITGWINNOWS")));
        QVERIFY(catcher_->texts[0].startsWith(QStringLiteral(
            "Não foi possível selecionar uma área de trabalho para o usuário \"ITGWINNOWS\".")));
        QVERIFY(QTest::qWaitFor([&] { return !window_->isVisible(); }, 5000));
        QCOMPARE(window_->windowTitle(),
                 QStringLiteral("  ORVALIMA  -  Usuário: \"ITGWINNOWS\"   Estação: "));
        QVERIFY(fs::exists(interfac() / "LOGON.LLF"));
    }
};

QTEST_MAIN(LoginWindowTest)
#include "login_window_test.moc"
