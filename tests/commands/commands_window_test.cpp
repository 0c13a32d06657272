// The commands of the four shells driven through the real windows (offscreen). Menu entries are
// triggered and buttons clicked by their object names; the test module program, installed under
// module file names in the shell's ExeDir, records how it was started.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "module_folder.h"
#include "module_records.h"
#include "platform/files.h"
#include "session/session.h"
#include "shells/commands/command_table.h"
#include "shells/industrial_shell.h"
#include "shells/pharmacy_shell.h"
#include "shells/public_health_shell.h"
#include "shells/test_environment_shell.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"
#include "support/shell_windows.h"

namespace fs = std::filesystem;
using testing_support::choose;
using testing_support::Installation;
using testing_support::makeShell;
using testing_support::MessageBoxCatcher;
using testmodules::asLists;
using testmodules::ModuleFolder;
using enum testing_support::Shell;

namespace {

const std::string kPharmacyLabel = "NOME DA FARMACIA...............................:";
const std::string kAskPasswordLabel = "PEGAR SENHA NA TELA INICIAL....................:";

const char* kGate = "Favor identificar-se antes de continuar.";

// Maps a shell number from the data columns to its command table. Any value other than the first
// three falls to the test-environment table, so TestEnvironment needs no case of its own.
const shells::CommandTable& tableOf(int shell) {
    switch (shell) {
        case Pharmacy:
            return shells::pharmacyCommands();
        case PublicHealth:
            return shells::publicHealthCommands();
        case Industrial:
            return shells::industrialCommands();
        default:
            return shells::testEnvironmentCommands();
    }
}

// Decodes table strings as UTF-8, taking exactly text.size() bytes, so accented component names
// and captions compare equal to the widget texts. The int cast assumes no table string exceeds the
// int range.
QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// Builds the exact text a shell shows for a missing module. With shortVariant the text ends with a
// period right after the quoted file name; otherwise the longer sentence follows. In the data, the
// Ferramentas1 rows of the pharmacy and public-health shells pass true.
QString notFound(const QString& file, bool shortVariant = false) {
    return QStringLiteral("Atenção: \"") + file + QStringLiteral("\" não encontrado") +
           (shortVariant ? QStringLiteral(".")
                         : QStringLiteral(", favor entrar em contato com a QOR Sistemas"));
}

// The row a command finally runs: a kind C row's target.
const shells::CommandRow& effectiveRow(const shells::CommandTable& table, const shells::CommandRow& row) {
    // Follows AsTarget links until it reaches a row with another action, so a chain of C rows
    // resolves to its last target. For example, the data row "C button as B entry" expects
    // pharmacy BitBtn5 to end at a kind B launch of QORSNGPC2.exe.
    const shells::CommandRow* effective = &row;
    while (effective->action == shells::Action::AsTarget)
        effective = shells::findRow(table, effective->target);
    return *effective;
}

// Lowers only the bytes A to Z. Bytes of UTF-8 multi-byte sequences pass through unchanged. It is
// used to compare module file names without regard to letter case.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

// QTEST_MAIN runs each private slot as a test. Qt Test calls init before and cleanup after every
// test function and every data row, so each row starts from a fresh installation and folder.
class CommandsWindowTest : public QObject {
    Q_OBJECT

  private:
    // Rebuilt in init and dropped in cleanup, so nothing installed for one row survives into the
    // next.
    std::unique_ptr<Installation> installation_;
    // The fake program folder with its ExeDir, scratch directory and module start records. prepare
    // replaces it, and every test that uses folder_ calls prepare first.
    std::unique_ptr<ModuleFolder> folder_;
    // The global session's user name before the test. It is restored in cleanup because the tests
    // write the shared session directly.
    std::string savedUser_;

    // A fresh installation whose program folder (ExeDir) is `folderName` and whose configuration
    // asks for identification at start or not.
    void prepare(const std::string& ask, const std::string& folderName = "orvalima") {
        // Drops the old folder first. Without this, make_unique would build the new folder while
        // the old one, possibly with the same name, still exists.
        folder_.reset();
        folder_ = std::make_unique<ModuleFolder>(folderName);
        // Points the platform's program folder at the new ExeDir, where the shells find the INI
        // and the installed modules.
        platform::overrideProgramFolder(folder_->exeDir());
        // Binary mode keeps the "\r\n" endings exactly as written; in text mode on Windows each \n
        // would become \r\r\n. Each line is a label, a blank and its value.
        std::ofstream ini(folder_->exeDir() + "ORVALIMA.INI", std::ios::binary);
        ini << kPharmacyLabel << " FARMACIA TESTE\r\n" << kAskPasswordLabel << " " << ask << "\r\n";
    }

    // Installs the test module under every module file name the shell's commands test.
    void installEveryModuleOf(int shell) {
        // Keys installed names by their lowered form. Rows naming one module in different letter
        // case install it once, in the case of the first row met.
        std::set<std::string> installed;
        for (const shells::CommandRow& row : tableOf(shell).rows) {
            // Only Launch rows name a module file. AsTarget rows end at some Launch row, which
            // this loop installs on its own.
            if (row.action != shells::Action::Launch) continue;
            if (installed.insert(lowerAscii(row.moduleFile)).second) folder_->install(row.moduleFile);
        }
    }

  private slots:
    // Resets the global app configuration too, so values read by an earlier row's shell cannot
    // leak into this one.
    void init() {
        installation_ = std::make_unique<Installation>();
        config::AppConfig = {};
        savedUser_ = session::Session.UserName;
    }

    // Undoes init and prepare: drops the folder and the installation, clears the program folder
    // override and puts back the saved session user.
    void cleanup() {
        folder_.reset();
        installation_.reset();
        platform::overrideProgramFolder("");
        session::Session.UserName = savedUser_;
    }

    // Every row of a table is a component of its window: menu entries and context entries as
    // actions, buttons on the bar, each with its caption and visibility; the context menu holds
    // its entries and opens with a right click on the background picture.
    void everyRowIsAComponentOfItsWindow_data() {
        // Shell enum values are stored as int and passed unchanged to tableOf and makeShell.
        QTest::addColumn<int>("shell");
        QTest::newRow("pharmacy") << int(Pharmacy);
        QTest::newRow("public-health") << int(PublicHealth);
        QTest::newRow("industrial") << int(Industrial);
        QTest::newRow("test-environment") << int(TestEnvironment);
    }

    // Button bar rows must be visible buttons with the row's caption. All other rows must be
    // actions whose text and visibility match the row, and popup rows must also belong to
    // PopupMenu1. The show-and-right-click part runs only when the table has popup rows.
    void everyRowIsAComponentOfItsWindow() {
        QFETCH(int, shell);
        prepare("NAO");
        auto window = makeShell(shell);
        auto* popup = window->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
        QVERIFY(popup != nullptr);
        QStringList popupEntries;
        for (const shells::CommandRow& row : tableOf(shell).rows) {
            const QString name = utf8(row.component);
            if (row.place == shells::Place::ButtonBar) {
                auto* button = window->findChild<QAbstractButton*>(name);
                QVERIFY2(button != nullptr, qPrintable(name));
                QCOMPARE(button->text(), utf8(row.caption));
                QVERIFY(!button->isHidden());
                continue;
            }
            auto* action = window->findChild<QAction*>(name);
            QVERIFY2(action != nullptr, qPrintable(name));
            QCOMPARE(action->text(), utf8(row.caption));
            QCOMPARE(action->isVisible(), row.visible);
            if (row.place == shells::Place::PopupMenu) {
                QVERIFY(popup->actions().contains(action));
                popupEntries << name;
            }
        }
        // Tables without popup rows never show the window.
        if (popupEntries.isEmpty()) return;
        window->show();
        // Waits up to 10 s for the shell's activation before sending input to it.
        QVERIFY(QTest::qWaitFor([&] { return window->activationDone(); }, 10000));
        auto* image = window->findChild<QLabel*>(QStringLiteral("Image1"));
        QVERIFY(image != nullptr);
        // A mouse-reason context event at (5,5) in Image1's own coordinates, with the matching
        // global point. sendEvent delivers it synchronously to the label.
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5),
                                     image->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(image, &rightClick);
        // Polls with the QTest default timeout rather than checking once.
        QTRY_VERIFY(popup->isVisible());
        // Closes the popup again before the window is destroyed at the end of the function.
        popup->hide();
    }

    // Every entry and button that starts a module, chosen in its window, starts the module of its
    // own row (or of the row it acts as) with that row's command line.
    void everyLaunchStartsItsOwnModule_data() {
        // The ask column is the value written after the identification label in the INI, and user
        // is the session name. Each row requires that every launch start exactly one module and
        // show no message.
        QTest::addColumn<int>("shell");
        QTest::addColumn<QString>("ask");
        QTest::addColumn<QString>("user");
        QTest::newRow("pharmacy NAO") << int(Pharmacy) << "NAO"
                                      << "";
        QTest::newRow("pharmacy SIM, user identified") << int(Pharmacy) << "SIM"
                                                       << "ANA MARIA";
        QTest::newRow("public-health SIM, nobody") << int(PublicHealth) << "SIM"
                                                   << "";
        QTest::newRow("industrial NAO") << int(Industrial) << "NAO"
                                        << "";
        QTest::newRow("test-environment SIM, user identified") << int(TestEnvironment) << "SIM"
                                                               << "ANA MARIA";
        QTest::newRow("test-environment NAO") << int(TestEnvironment) << "NAO"
                                              << "";
    }

    void everyLaunchStartsItsOwnModule() {
        QFETCH(int, shell);
        QFETCH(QString, ask);
        QFETCH(QString, user);
        prepare(ask.toStdString());
        installEveryModuleOf(shell);
        auto window = makeShell(shell);
        // Set after makeShell; the choose calls below run with this user in the session.
        session::Session.UserName = user.toStdString();
        // Collects the text and title of message boxes raised while it lives. This test requires
        // none.
        MessageBoxCatcher catcher;
        const shells::CommandTable& table = tableOf(shell);
        int chosen = 0;
        for (const shells::CommandRow& row : table.rows) {
            // Keeps only Launch rows and AsTarget rows. AsTarget chains whose final row is not a
            // Launch start no module and are skipped just below.
            if (row.action != shells::Action::Launch && row.action != shells::Action::AsTarget) continue;
            const shells::CommandRow& runs = effectiveRow(table, row);
            if (runs.action != shells::Action::Launch) continue;
            const QString name = utf8(row.component);
            QVERIFY2(choose(*window, name), qPrintable(name));
            ++chosen;
            // Expected words: the lowered module file, then either USUARIO and the user split at
            // single blanks (kind B with SIM) or the argument text minus its first character. For
            // example, an argument text of " PMB" yields the word "PMB", as in the orders.exe
            // records.
            QStringList expected{utf8(lowerAscii(runs.moduleFile))};
            if (runs.kind == shells::LaunchKind::B && ask == QStringLiteral("SIM")) {
                // Split at every blank: "ANA MARIA" gives ANA and MARIA. An empty user would give
                // one empty word.
                expected << QStringLiteral("USUARIO") << user.split(QLatin1Char(' '));
            } else if (!runs.argumentText.empty()) {
                expected << utf8(runs.argumentText.substr(1));
            }
            // Waits for exactly one new start per choice. Each record is the argument list the
            // test module saw, beginning with its own file name.
            QList<QStringList> records = asLists(folder_->waitForStarts(1));
            QCOMPARE(records.size(), 1);
            records[0][0] = records[0][0].toLower();  // installed in the letter case of the table
            QCOMPARE(records[0], expected);
        }
        // Guards against the filters above skipping nearly every row and the test passing on
        // almost nothing.
        QVERIFY(chosen > 10);
        QCOMPARE(catcher.texts, QStringList{});
    }

    // Chosen cases of the command lines, through the windows.
    void startsWithTheRightCommandLine_data() {
        QTest::addColumn<int>("shell");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("ask");
        // The bytes go to the session unchanged. The expected lists read the same bytes as
        // Latin-1.
        QTest::addColumn<QByteArray>("user");  // code page 1252 bytes
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("installedAs");
        QTest::addColumn<QStringList>("expected");

        const QString plain = QStringLiteral("orvalima");
        // Kind B with SIM passes USUARIO and the user's words; with NAO and no user it passes
        // nothing after the file name.
        QTest::newRow("B, SIM and a user")
            << int(Pharmacy) << "Clientes1"
            << "SIM" << QByteArray("MARIA DA SILVA") << plain << "customers.exe"
            << QStringList{"customers.exe", "USUARIO", "MARIA", "DA", "SILVA"};
        QTest::newRow("B, NAO and nobody")
            << int(Pharmacy) << "Etiquetas1"
            << "NAO" << QByteArray() << plain << "Tagprint.exe" << QStringList{"Tagprint.exe"};
        // The same Listledger row passes the user under SIM, but under NAO it passes the fixed
        // word DROGARIA even though a user is set.
        QTest::newRow("B, SIM: the name and not DROGARIA")
            << int(Pharmacy) << "LivrodeControladosDrogaria1"
            << "SIM" << QByteArray("JOSE") << plain << "Listledger.exe"
            << QStringList{"Listledger.exe", "USUARIO", "JOSE"};
        QTest::newRow("B, NAO: DROGARIA") << int(Pharmacy) << "LivrodeControladosDrogaria1"
                                          << "NAO" << QByteArray("JOSE") << plain << "Listledger.exe"
                                          << QStringList{"Listledger.exe", "DROGARIA"};
        QTest::newRow("C button as B entry, SIM and a user")
            << int(Pharmacy) << "BitBtn5"
            << "SIM" << QByteArray("ANA") << plain << "QORSNGPC2.exe"
            << QStringList{"QORSNGPC2.exe", "USUARIO", "ANA"};
        // Kind A rows pass their fixed argument. They start under SIM with no user, so they are
        // not gated.
        QTest::newRow("A, PMB") << int(PublicHealth) << "Manipulao1"
                                << "SIM" << QByteArray() << plain << "orders.exe"
                                << QStringList{"orders.exe", "PMB"};
        QTest::newRow("C menu entry with PMB")
            << int(PublicHealth) << "Homeopticos1"
            << "NAO" << QByteArray() << plain << "orders.exe" << QStringList{"orders.exe", "PMB"};
        QTest::newRow("C button with PMB")
            << int(PublicHealth) << "BitBtn2"
            << "NAO" << QByteArray() << plain << "orders.exe" << QStringList{"orders.exe", "PMB"};
        QTest::newRow("A, PMB, tested on dispense.exe")
            << int(PublicHealth) << "ProdutosProntos1"
            << "NAO" << QByteArray() << plain << "dispense.exe" << QStringList{"dispense.exe", "PMB"};
        QTest::newRow("industrial C button")
            << int(Industrial) << "BitBtn2"
            << "NAO" << QByteArray() << plain << "orders.exe" << QStringList{"orders.exe"};
        QTest::newRow("test copy, B with the pharmacy's user")
            << int(TestEnvironment) << "MatPrimasHomeopticas1"
            << "SIM" << QByteArray("PEDRO") << plain << "Dilutionmat_Homologacao.exe"
            << QStringList{"Dilutionmat_Homologacao.exe", "USUARIO", "PEDRO"};
        QTest::newRow("test copy button Estoque")
            << int(TestEnvironment) << "BitBtn4"
            << "NAO" << QByteArray() << plain << "Onhand_homologacao.exe"
            << QStringList{"Onhand_homologacao.exe"};
        // The module exists only in upper case while the row names it in lower case. The record
        // shows the file was found and started under the installed case.
        QTest::newRow("module only in other letter case")
            << int(Pharmacy) << "Clientes1"
            << "SIM" << QByteArray("ANA") << plain << "CUSTOMERS.EXE"
            << QStringList{"CUSTOMERS.EXE", "USUARIO", "ANA"};
        QTest::newRow("tested lower, started upper")
            << int(Industrial) << "ControledeQualidade1"
            << "NAO" << QByteArray() << plain << "Labassay.exe" << QStringList{"Labassay.exe"};
        // ExeDir lies below a folder with a blank and itself holds two blanks in a row. The
        // command line words must still arrive intact.
        QTest::newRow("ExeDir with blanks")
            << int(Pharmacy) << "Clientes1"
            << "SIM" << QByteArray("JOAO DA SILVA") << "Arquivos de Programas/orvalima  dir"
            << "customers.exe" << QStringList{"customers.exe", "USUARIO", "JOAO", "DA", "SILVA"};
        QTest::newRow("ExeDir with blanks, PMB")
            << int(PublicHealth) << "BitBtn2"
            << "NAO" << QByteArray() << "Arquivos de Programas/orvalima dir"
            << "orders.exe" << QStringList{"orders.exe", "PMB"};
        // Names holding shell characters arrive as plain words; the test checks nothing else ran.
        QTest::newRow("A;touch X") << int(Pharmacy) << "Clientes1"
                                   << "SIM" << QByteArray("A;touch X") << plain << "customers.exe"
                                   << QStringList{"customers.exe", "USUARIO", "A;touch", "X"};
        QTest::newRow("$(touch X)") << int(Pharmacy) << "Clientes1"
                                    << "SIM" << QByteArray("$(touch X)") << plain << "customers.exe"
                                    << QStringList{"customers.exe", "USUARIO", "$(touch", "X)"};
        // The apostrophe stays inside its word.
        QTest::newRow("O'BRIEN") << int(Pharmacy) << "BitBtn9"
                                 << "SIM" << QByteArray("O'BRIEN") << plain << "QORLedger.exe"
                                 << QStringList{"QORLedger.exe", "USUARIO", "O'BRIEN"};
        // The double blanks between words yield no empty words, and the quotes stay part of the
        // first name word.
        QTest::newRow("name with blanks and quotes")
            << int(Pharmacy) << "Clientes1"
            << "SIM" << QByteArray("\"JO\xC3O\"  DA  SILVA") << plain << "customers.exe"
            << QStringList{"customers.exe", "USUARIO", QString::fromLatin1("\"JO\xC3O\""), "DA", "SILVA"};
    }

    void startsWithTheRightCommandLine() {
        QFETCH(int, shell);
        QFETCH(QString, component);
        QFETCH(QString, ask);
        QFETCH(QByteArray, user);
        QFETCH(QString, folder);
        QFETCH(QString, installedAs);
        QFETCH(QStringList, expected);
        // The folder name may hold a subdirectory and blanks; prepare builds ExeDir from it.
        prepare(ask.toStdString(), folder.toStdString());
        // Installs only this row's module, so any other start would find its module missing.
        folder_->install(installedAs.toStdString());
        auto window = makeShell(shell);
        // Copies the raw bytes into the session's std::string, keeping the code page 1252 name as
        // given.
        session::Session.UserName = user.toStdString();
        MessageBoxCatcher catcher;
        // A command that ran would create X in the shell's working directory.
        const fs::path previous = fs::current_path();
        // Any stray command running in the shell's working directory would leave its X here.
        fs::current_path(folder_->scratchDir());
        const bool chosen = choose(*window, component);
        const QList<QStringList> records = asLists(folder_->waitForStarts(1));
        // Restored before any check, because a failing QVERIFY returns from the function and would
        // leave the process in the scratch directory.
        fs::current_path(previous);
        QVERIFY(chosen);
        QCOMPARE(catcher.texts, QStringList{});
        QCOMPARE(records, QList<QStringList>{expected});
        // Checks both directories a shell command could use as its working directory.
        QVERIFY(!fs::exists(fs::path(folder_->scratchDir()) / "X"));
        QVERIFY(!fs::exists(fs::path(folder_->exeDir()) / "X"));
    }

    // With the modules missing: the exact message of each variant, titled "ORVALIMA", and the
    // identification gate before the file test. Nothing is started.
    void missingModulesShowTheirMessage_data() {
        QTest::addColumn<int>("shell");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("ask");
        QTest::addColumn<QString>("user");
        // The exact expected text of the single message box; the title is checked separately as
        // ORVALIMA.
        QTest::addColumn<QString>("message");

        QTest::newRow("customers.exe") << int(Pharmacy) << "Clientes1"
                                       << "NAO"
                                       << "" << notFound("customers.exe");
        // The table tests a lowercase orders.exe, but the message names "Orders.exe". The texts
        // are compared exactly, so the letter case in the message matters.
        QTest::newRow("orders.exe names Orders.exe") << int(Pharmacy) << "Manipulao1"
                                                     << "SIM"
                                                     << "ANA" << notFound("Orders.exe");
        QTest::newRow("button as Manipulados") << int(Pharmacy) << "BitBtn2"
                                               << "NAO"
                                               << "" << notFound("Orders.exe");
        QTest::newRow("short message") << int(Pharmacy) << "Ferramentas1"
                                       << "SIM"
                                       << "" << notFound("Orvalimaini.exe", true);
        QTest::newRow("short message, public-health") << int(PublicHealth) << "Ferramentas1"
                                                      << "NAO"
                                                      << "" << notFound("Orvalimaini.exe", true);
        QTest::newRow("suppliers.exe in small letters") << int(PublicHealth) << "Fornecedores1"
                                                        << "NAO"
                                                        << "" << notFound("suppliers.exe");
        // Public health with SIM and no user still reaches the file test and shows not-found, not
        // the gate.
        QTest::newRow("public-health never gates") << int(PublicHealth) << "Manipulao1"
                                                   << "SIM"
                                                   << "" << notFound("Orders.exe");
        QTest::newRow("industrial Fornecedores") << int(Industrial) << "Fornecedores1"
                                                 << "NAO"
                                                 << "" << notFound("suppliers.exe");
        QTest::newRow("industrial Formulações button") << int(Industrial) << "BitBtn5"
                                                       << "NAO"
                                                       << "" << notFound("Recipes.exe");
        QTest::newRow("industrial Ferramentas") << int(Industrial) << "Ferramentas1"
                                                << "NAO"
                                                << "" << notFound("Toolbox.exe");
        QTest::newRow("test copy") << int(TestEnvironment) << "Clientes1"
                                   << "NAO"
                                   << "" << notFound("Customers_Homologacao.exe");
        // The test-environment row's message names the production file rather than its
        // _Homologacao copy.
        QTest::newRow("test copy names the production module")
            << int(TestEnvironment) << "MatPrimasHomeopticas1"
            << "NAO"
            << "" << notFound("Dilutionmat.exe");
        QTest::newRow("test copy button Venda Fórm.") << int(TestEnvironment) << "BitBtn2"
                                                      << "NAO"
                                                      << "" << notFound("Orders_homologacao.exe");
        // SIM and no user: only the gate appears, though the module is missing too. The gate comes
        // before the file test.
        QTest::newRow("gate before the file test") << int(Pharmacy) << "Clientes1"
                                                   << "SIM"
                                                   << "" << kGate;
        QTest::newRow("gate through a button") << int(Pharmacy) << "BitBtn5"
                                               << "SIM"
                                               << "" << kGate;
        QTest::newRow("gate of the test copy") << int(TestEnvironment) << "MatPrimasHomeopticas1"
                                               << "SIM"
                                               << "" << kGate;
    }

    void missingModulesShowTheirMessage() {
        QFETCH(int, shell);
        QFETCH(QString, component);
        QFETCH(QString, ask);
        QFETCH(QString, user);
        QFETCH(QString, message);
        prepare(ask.toStdString());
        auto window = makeShell(shell);
        session::Session.UserName = user.toStdString();
        MessageBoxCatcher catcher;
        QVERIFY(choose(*window, component));
        QCOMPARE(catcher.texts, QStringList{message});
        QCOMPARE(catcher.titles, QStringList{QStringLiteral("ORVALIMA")});
        // No start record was written, so no module ran.
        QVERIFY(folder_->recordsUpToMarker().empty());
    }

    // The gate shows even when the module is there, and starts nothing.
    void gateStartsNothingWhenTheModuleIsThere() {
        prepare("SIM");
        installEveryModuleOf(Pharmacy);
        auto window = makeShell(Pharmacy);
        // Cleared after makeShell, so the kind B commands see no user when chosen.
        session::Session.UserName.clear();
        MessageBoxCatcher catcher;
        QVERIFY(choose(*window, QStringLiteral("Clientes1")));
        QVERIFY(choose(*window, QStringLiteral("BitBtn7")));
        // One gate per choice, for the menu entry and the button alike.
        QCOMPARE(catcher.texts, (QStringList{kGate, kGate}));
        QVERIFY(folder_->recordsUpToMarker().empty());
    }

    // The pharmacy shell opened with identification asked: the login panel waits, the button bar
    // is hidden, kind A entries start their modules and every kind B entry shows the gate.
    void menusWhileTheLoginPanelWaits() {
        prepare("SIM");
        installEveryModuleOf(Pharmacy);
        auto window = makeShell(Pharmacy);
        window->show();
        QVERIFY(QTest::qWaitFor([&] { return window->activationDone(); }, 10000));
        // After activation with SIM the button bar panel stays hidden and no user has been set.
        QVERIFY(!window->findChild<QFrame*>(QStringLiteral("Panel1"))->isVisible());
        QVERIFY(session::Session.UserName.empty());
        MessageBoxCatcher catcher;
        int kindB = 0;
        QStringList startedByA;
        for (const shells::CommandRow& row : tableOf(Pharmacy).rows) {
            // Button bar rows are skipped because the bar is hidden. Only menu and popup launches
            // are chosen.
            if (row.action != shells::Action::Launch || row.place == shells::Place::ButtonBar) continue;
            QVERIFY(choose(*window, utf8(row.component)));
            if (row.kind == shells::LaunchKind::B) {
                ++kindB;
            } else {
                startedByA << utf8(row.moduleFile).toLower();
            }
        }
        // Exactly one gate message per kind B row, and no other message.
        QCOMPARE(catcher.texts, QStringList(kindB, QString::fromUtf8(kGate)));
        QStringList started;
        // Waits for one start per kind A row. Starts may arrive in any order, so both lists are
        // sorted before comparing.
        for (const QStringList& record : asLists(folder_->waitForStarts(startedByA.size()))) {
            started << record[0].toLower();
        }
        started.sort();
        startedByA.sort();
        // Fixes the set of pharmacy kind A modules, so a table change that adds or drops one fails
        // here too.
        QCOMPARE(started, (QStringList{"custreport.exe", "labassay.exe", "orvalimaini.exe", "reports.exe"}));
        QCOMPARE(started, startedByA);
        window->close();
    }

    // A module that is already running is started again: a new process each time.
    void runningModuleIsStartedAgain() {
        prepare("NAO");
        folder_->install("orders.exe");
        auto window = makeShell(PublicHealth);
        // Makes the started test modules stay running, which runningModules() counts below. It is
        // set before the first choice so both processes remain alive.
        qputenv("ORVALIMA_TEST_STAY", "1");
        QVERIFY(choose(*window, QStringLiteral("BitBtn2")));
        // The first start must be recorded before the second choice, so the second starts while
        // the first module still runs.
        QCOMPARE(folder_->waitForRecords(1).size(), std::size_t(1));
        QVERIFY(choose(*window, QStringLiteral("Manipulao1")));
        const QList<QStringList> records = asLists(folder_->waitForRecords(2));
        // Unset before the comparisons, so a failing check does not leave it set for later tests.
        qunsetenv("ORVALIMA_TEST_STAY");
        QCOMPARE(records, (QList<QStringList>{{"orders.exe", "PMB"}, {"orders.exe", "PMB"}}));
        // Two separate processes: the shell did not reuse the running one.
        QCOMPARE(folder_->runningModules().size(), std::size_t(2));
        // Ends both kept-alive processes so they do not outlive the test.
        folder_->killRunningModules();
    }

    // Entries that exist without an action, and submenu entries, do nothing when chosen.
    void entriesWithoutActionDoNothing_data() {
        QTest::addColumn<int>("shell");
        QTest::addColumn<QStringList>("components");
        // Sair1 is in this list: in the test-environment shell the menu exit has no action, so
        // only its button closes the shell.
        QTest::newRow("test-environment")
            << int(TestEnvironment)
            << QStringList{"Sair1", "Financeiro1", "Clientes2", "ControledeQualidade1", "Pedidos1"};
        QTest::newRow("industrial") << int(Industrial)
                                    << QStringList{"Backup1", "ReplicarBancodeDados1", "Mdicos1"};
        QTest::newRow("pharmacy submenus")
            << int(Pharmacy) << QStringList{"PolciaFederalSiproquim21", "RelatriodeMovimentaoAnaltico1"};
    }

    void entriesWithoutActionDoNothing() {
        QFETCH(int, shell);
        QFETCH(QStringList, components);
        prepare("NAO");
        installEveryModuleOf(shell);
        auto window = makeShell(shell);
        window->show();
        // Activation must finish so the choices reach a fully set-up window.
        QVERIFY(QTest::qWaitFor([&] { return window->activationDone(); }, 10000));
        MessageBoxCatcher catcher;
        for (const QString& component : components)
            QVERIFY2(choose(*window, component), qPrintable(component));
        // A short wait lets any queued effect of the choices happen before the checks below.
        QTest::qWait(50);
        QVERIFY(window->isVisible());
        QCOMPARE(catcher.texts, QStringList{});
        // Every module is installed, so an empty record list means nothing was started at all.
        QVERIFY(folder_->recordsUpToMarker().empty());
        window->close();
    }

    // "Sa&ir" and the button "Sair" close their shell (in the test-environment shell only the button).
    void sairClosesTheShell_data() {
        QTest::addColumn<int>("shell");
        QTest::addColumn<QString>("component");
        QTest::newRow("pharmacy menu") << int(Pharmacy) << "Sair1";
        QTest::newRow("pharmacy button") << int(Pharmacy) << "BitBtn10";
        QTest::newRow("public-health menu") << int(PublicHealth) << "Sair1";
        QTest::newRow("public-health button") << int(PublicHealth) << "BitBtn10";
        QTest::newRow("industrial menu") << int(Industrial) << "Sair1";
        QTest::newRow("industrial button") << int(Industrial) << "BitBtn10";
        // The menu Sair1 is absent here; entriesWithoutActionDoNothing expects it to do nothing in
        // this shell.
        QTest::newRow("test-environment button") << int(TestEnvironment) << "BitBtn10";
    }

    void sairClosesTheShell() {
        QFETCH(int, shell);
        QFETCH(QString, component);
        prepare("NAO");
        auto window = makeShell(shell);
        window->show();
        QVERIFY(QTest::qWaitFor([&] { return window->activationDone(); }, 10000));
        MessageBoxCatcher catcher;
        QVERIFY(choose(*window, component));
        // Polls, because the window may be hidden after choose returns.
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(catcher.texts, QStringList{});
    }

    // "Ambiente de Testes" opens a new test-environment shell modally, also when no test copy
    // exists (its commands then answer with the not-found message), and disposes of it when closed.
    void testEnvironmentOpensModally() {
        prepare("NAO");
        auto window = makeShell(Pharmacy);
        MessageBoxCatcher catcher;
        QPointer<QWidget> opened;
        bool wasModal = false;
        bool handled = false;
        // The timer ticks inside the modal shell's event loop. The choose call below does not
        // return until the opened shell closes, so the checks must run from here.
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] {
            if (handled) return;
            // The shells' global pointer to the opened test-environment shell. The probe waits
            // until it is shown and its activation is done.
            auto* shell = shells::Form5;
            if (shell == nullptr || !shell->isVisible() || !shell->activationDone()) return;
            // Set first so later ticks do nothing while the click below closes the shell.
            handled = true;
            opened = shell;
            // True only if the opened shell is the application's active modal widget.
            wasModal = QApplication::activeModalWidget() == shell;
            // No test copy is installed, so this produces the not-found message for
            // Customers_Homologacao.exe that is checked at the end.
            choose(*shell, QStringLiteral("Clientes1"));
            // BitBtn10 is the Sair button, which closes the modal shell and lets choose return.
            shell->findChild<QAbstractButton*>(QStringLiteral("BitBtn10"))->click();
        });
        probe.start();
        QVERIFY(choose(*window, QStringLiteral("AmbientedeTestes1")));
        // Stopped once choose returns, since the modal loop has ended.
        probe.stop();
        QVERIFY(handled);
        QVERIFY(wasModal);
        // The QPointer turns null only when the widget is deleted, not when it is just hidden.
        QTRY_VERIFY(opened.isNull());  // disposed of when it closed
        QCOMPARE(catcher.texts, QStringList{notFound("Customers_Homologacao.exe")});
    }
};

// Creates the QApplication and runs every private slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(CommandsWindowTest)
#include "commands_window_test.moc"
