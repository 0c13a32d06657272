// The termination panel `PainelFinalizar` of the pharmacy shell driven through the real window
// (offscreen): opened from "Finalizar processo", its components, its list, the focus, the text it
// keeps, and its two buttons against real processes. The processes ended carry names that no other
// program of the machine has.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

#include "child_processes.h"
#include "config/app_config.h"
#include "module_folder.h"
#include "platform/files.h"
#include "shells/pharmacy_shell.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"

using testing_support::Installation;
using testing_support::MessageBoxCatcher;
using testmodules::ModuleFolder;
using testprocesses::ChildProcesses;

namespace {

// init writes this label, a blank, "NAO" and a CRLF into the folder's ORVALIMA.INI before each
// window is built; binary mode keeps the CRLF exactly as written.
const std::string kAskPasswordLabel = "PEGAR SENHA NA TELA INICIAL....................:";

// The list the panel's combo box must hold, in this order: 48 entries, with "Orders.exe" at index
// 0 and again at index 26, and "Customers.exe" at index 14, which textIsKeptBetweenOpenings
// selects.
const QStringList kModules = {
    "Orders.exe",     "medicbal.exe",    "SUBSTBAL.exe",     "shellunits.exe",   "Packaging.exe",
    "Fillers.exe",    "Herbalmat.exe",   "blossommat.exe",   "Dilutionmat.exe",  "Actives.exe",
    "Resaleprod.exe", "Carriers.exe",    "Tilldesk.exe",     "Tilldesk2.exe",    "Customers.exe",
    "Agreements.exe", "Recipes.exe",     "Suppliers.exe",    "Spooler.exe",      "QORLedger.exe",
    "QORSNGPC2.exe",  "listledger.exe",  "Rxbook.exe",       "prescribers.exe",  "Invoices.exe",
    "PRODORDERS.exe", "Orders.exe",      "Readyorders.exe",  "Dispense2.exe",    "Losses.exe",
    "Weighing.exe",   "Avgweight.exe",   "Onhand.exe",       "Reports.exe",      "Publicrep.exe",
    "Stdreports.exe", "Matusage.exe",    "Moneyreport.exe",  "Rollback.exe",     "NOTIFA.exe",
    "NOTIFB2.exe",    "Labels.exe",      "Shapelists.exe",   "Printerlists.exe", "Doselists.exe",
    "Benchlists.exe", "Carecenters.exe", "Registertool.exe",
};

}  // namespace

// Each slot runs against a fresh installation, module folder and shell window, which init builds
// and cleanup destroys, so no text or selection carries over from one test to the next.
class TerminationWindowTest : public QObject {
    Q_OBJECT

  private:
    // cleanup destroys these in reverse order of creation: the window first, then the folder it
    // reads from, then the installation.
    std::unique_ptr<Installation> installation_;
    std::unique_ptr<ModuleFolder> folder_;
    std::unique_ptr<shells::TForm1> window_;

    // Components are found by object name; findChild gives null when the name is missing, which
    // panelAsStored checks before the other slots rely on it.
    QWidget* panel() const { return window_->findChild<QWidget*>(QStringLiteral("PainelFinalizar")); }
    QComboBox* combo() const { return window_->findChild<QComboBox*>(QStringLiteral("ComboBox1")); }
    QAbstractButton* button(const char* name) const {
        return window_->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }

    // Opens the panel through the menu action, as the user does; the panel must already be visible
    // when trigger returns.
    void openPanel() {
        auto* entry = window_->findChild<QAction*>(QStringLiteral("Finalizarprocesso1"));
        QVERIFY(entry != nullptr);
        entry->trigger();
        QVERIFY(panel()->isVisible());
    }

    // Replaces the list's text as the user does: everything selected, then typed over.
    void typeIntoCombo(const QString& text) {
        // Selecting first makes the typed keys replace the current text instead of being appended
        // to it.
        combo()->lineEdit()->selectAll();
        QTest::keyClicks(combo(), text);
    }

  private slots:
    // The program folder is overridden and the INI written before the window is constructed, so
    // the shell reads this test's settings; AppConfig is reset so values loaded by a previous test
    // are not reused. The window must finish activating (within 10 seconds) and be the active
    // window, or the focus checks later would fail.
    void init() {
        installation_ = std::make_unique<Installation>();
        folder_ = std::make_unique<ModuleFolder>();
        platform::overrideProgramFolder(folder_->exeDir());
        std::ofstream(folder_->exeDir() + "ORVALIMA.INI", std::ios::binary)
            << kAskPasswordLabel << " NAO\r\n";
        config::AppConfig = {};
        window_ = std::make_unique<shells::TForm1>();
        window_->show();
        QVERIFY(QTest::qWaitFor([this] { return window_->activationDone(); }, 10000));
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    void cleanup() {
        window_.reset();
        folder_.reset();
        installation_.reset();
        // An empty folder drops the override set in init.
        platform::overrideProgramFolder("");
    }

    // Hidden at its stored place when the shell opens, with its components where they belong.
    void panelAsStored() {
        QVERIFY(panel() != nullptr);
        QVERIFY(panel()->isHidden());
        // The stored geometry: opening the panel moves it and cuts its height from 214 to 193.
        QCOMPARE(panel()->geometry(), QRect(640, 208, 593, 214));
        QCOMPARE(panel()->parentWidget(), window_->centralWidget());

        auto* label = panel()->findChild<QLabel*>(QStringLiteral("Label22"));
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), QStringLiteral("Módulo a ser finalizado"));
        QCOMPARE(label->geometry(), QRect(118, 61, 160, 18));

        QVERIFY(combo() != nullptr);
        QCOMPARE(combo()->parentWidget(), panel());
        QCOMPARE(combo()->geometry(), QRect(285, 57, 196, 27));
        QVERIFY(combo()->isEditable());
        QVERIFY(combo()->font().bold());
        QCOMPARE(combo()->palette().color(QPalette::Text), QColor(0x00, 0x00, 0x80));
        QCOMPARE(combo()->currentText(), QStringLiteral("Orders.exe"));

        struct Expected {
            const char* name;
            QString caption;
            QRect geometry;
            QColor colour;
        };
        // Both buttons are checked the same way: parent, caption, geometry, bold font and text
        // colour.
        for (const Expected& expected :
             {Expected{"BitBtn11", "Finalizar", QRect(297, 116, 184, 32), Qt::red},
              Expected{"BitBtn12", "Voltar", QRect(120, 116, 165, 32), QColor(0x00, 0x80, 0x00)}}) {
            QAbstractButton* found = button(expected.name);
            QVERIFY2(found != nullptr, expected.name);
            QCOMPARE(found->parentWidget(), panel());
            QCOMPARE(found->text(), expected.caption);
            QCOMPARE(found->geometry(), expected.geometry);
            QVERIFY(found->font().bold());
            QCOMPARE(found->palette().color(QPalette::ButtonText), expected.colour);
        }
    }

    // The 48 entries in order, the orders module first and twenty-seventh.
    void listHoldsTheModules() {
        QStringList entries;
        for (int i = 0; i < combo()->count(); ++i) entries << combo()->itemText(i);
        QCOMPARE(entries, kModules);
    }

    // "Finalizar processo" places the panel, shows it and puts the focus into the list.
    void openingPlacesAndFocuses() {
        openPanel();
        QCOMPARE(panel()->geometry(), QRect(136, 184, 593, 193));
        // Focus reaches the combo box only after pending events are processed, so the comparison
        // is retried until it holds or times out.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(combo()));
        QCOMPARE(combo()->currentText(), QStringLiteral("Orders.exe"));
    }

    // The text chosen or typed stays for the next opening; typing and Enter add nothing to the list.
    void textIsKeptBetweenOpenings_data() {
        QTest::addColumn<QString>("closeWith");
        QTest::newRow("Voltar") << "BitBtn12";
        QTest::newRow("Finalizar") << "BitBtn11";
    }

    // The typed name comes from uniqueName, so pressing "Finalizar" on it cannot end a process
    // outside the test. Enter must leave the count at 48, that is, add no entry.
    void textIsKeptBetweenOpenings() {
        QFETCH(QString, closeWith);
        const QString typed = QString::fromStdString(testprocesses::uniqueName("nada", ".EXE"));
        openPanel();
        typeIntoCombo(typed);
        QTest::keyClick(combo(), Qt::Key_Return);
        QCOMPARE(combo()->currentText(), typed);
        button(closeWith.toLatin1().constData())->click();
        QVERIFY(panel()->isHidden());

        openPanel();
        QCOMPARE(combo()->currentText(), typed);
        QCOMPARE(combo()->count(), 48);

        // Index 14 is "Customers.exe"; a choice made from the list must also survive closing with
        // "Voltar".
        combo()->setCurrentIndex(14);
        button("BitBtn12")->click();
        openPanel();
        QCOMPARE(combo()->currentText(), QStringLiteral("Customers.exe"));
    }

    // "Finalizar" ends every running copy of the module named, in any letter case, and closes the
    // panel without a word; "Voltar" closes it and ends nothing.
    void buttonsAgainstRunningModules_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("typedUpperCase");
        QTest::addColumn<bool>("ends");
        QTest::newRow("Finalizar") << "BitBtn11" << false << true;
        QTest::newRow("Finalizar, other letter case") << "BitBtn11" << true << true;
        QTest::newRow("Voltar") << "BitBtn12" << false << false;
    }

    void buttonsAgainstRunningModules() {
        QFETCH(QString, press);
        QFETCH(bool, typedUpperCase);
        QFETCH(bool, ends);
        // Unique names keep the machine's other processes out of the match; "Other" plus the name
        // checks that a name that merely contains it is not ended.
        const std::string name = testprocesses::uniqueName("Orders");
        folder_->install(name);
        folder_->install("Other" + name);
        const std::string program = folder_->exeDir() + name;
        const std::string other = folder_->exeDir() + "Other" + name;
        ChildProcesses children;
        const pid_t first = children.start(program, {program}).pid;
        // The second copy has extra arguments, to show that arguments do not stop a copy from
        // being ended.
        const pid_t second = children.start(program, {program, "USUARIO", "ANA"}).pid;
        const pid_t unrelated = children.start(other, {other}).pid;
        // Collects the text of every message box shown; an empty list at the end means the buttons
        // closed the panel without any message.
        MessageBoxCatcher catcher;

        openPanel();
        typeIntoCombo(typedUpperCase ? QString::fromStdString(name).toUpper() : QString::fromStdString(name));
        // A real mouse click goes through the widget's input handling, not just its click signal.
        QTest::mouseClick(button(press.toLatin1().constData()), Qt::LeftButton);

        QVERIFY(panel()->isHidden());
        if (ends) {
            // endedByKill waits at most 30 seconds, so a copy that is never ended fails the test
            // instead of hanging it.
            QVERIFY(children.endedByKill(first));
            QVERIFY(children.endedByKill(second));
        } else {
            QVERIFY(children.stillRunning(first));
            QVERIFY(children.stillRunning(second));
        }
        // The look-alike must survive every row, including the ones where "Finalizar" ends the
        // copies.
        QVERIFY(children.stillRunning(unrelated));
        QCOMPARE(catcher.texts, QStringList{});
        QVERIFY(window_->isVisible());
    }
};

// QTEST_MAIN creates the application and runs the slots in declaration order, each one between
// init and cleanup; the moc include below supplies the Q_OBJECT code for this class, which is
// declared in a .cpp file.
QTEST_MAIN(TerminationWindowTest)
#include "termination_window_test.moc"
