// Program start driven through the real windows (offscreen): which shell each first argument
// shows, that the program ends when it closes, the configuration messages, captions, the
// background picture's order of preference, the login panel and the button bar's layout.
#include <QBuffer>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <string_view>

#include "app/router.h"
#include "config/app_config.h"
#include "platform/regional.h"
#include "platform/text.h"
#include "shells/industrial_shell.h"
#include "shells/message_box.h"
#include "shells/pharmacy_shell.h"
#include "shells/public_health_shell.h"
#include "shells/test_environment_shell.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"

using testing_support::Installation;
using testing_support::MessageBoxCatcher;

namespace {

// The value written under the pharmacy-name key by init; firstArgumentChoosesTheShell compares
// config::AppConfig.PharmacyName against it to prove that start-up read the file.
const std::string kPharmacyName = "PHARMACY NAME";
// The configuration keys keep their dot padding and trailing colon, as writeIni receives them.
const std::string kColour = "COR DE FUNDO DAS TELAS.........................:";
const std::string kAskPassword = "PEGAR SENHA NA TELA INICIAL....................:";
const std::string kPharmacy = "NOME DA FARMACIA...............................:";

// What one run of the program showed.
struct Run {
    // -1 marks a result that was never set; runProgram always overwrites it with what
    // app::runProgram returned.
    int exitCode = -1;
    QStringList shownShells;        // object names of the shells that were shown, in order
    QStringList captions;           // their captions
    QStringList otherShellsAtShow;  // object names of all shell windows existing when the first was shown
    QStringList hiddenBuiltAtShow;  // those of them hidden but with their components built
    // The texts caught by MessageBoxCatcher during the run, in the order the boxes appeared.
    QStringList messages;
};

// Runs the program with `arguments`; every shell that becomes active is recorded and closed.
Run runProgram(const QStringList& arguments) {
    Run run;
    // Lives for the whole run, so every message box raised while app::runProgram runs, including
    // during start-up, is recorded.
    MessageBoxCatcher catcher;
    // app::runProgram blocks in its own event loop, so the shells are inspected from a timer that
    // fires inside that loop every 10 ms.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&run] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* shell = qobject_cast<shells::ShellWindow*>(widget);
            // A shell is taken only once it is visible and its activation has finished, so
            // captions and pictures are final when read.
            if (shell == nullptr || !shell->isVisible() || !shell->activationDone()) continue;
            if (QApplication::activeModalWidget() != shell) continue;  // a message box is open
            // The snapshot of all shell windows is taken only at the first shown shell, so
            // otherShellsAtShow describes that moment and no later one.
            if (run.shownShells.isEmpty()) {
                for (QWidget* other : QApplication::topLevelWidgets()) {
                    auto* otherShell = qobject_cast<shells::ShellWindow*>(other);
                    if (otherShell == nullptr) continue;
                    // The shown shell is counted too, which is why an IND run finds Form4 twice:
                    // the hidden one and the shown one.
                    run.otherShellsAtShow << other->objectName();
                    if (otherShell->isHidden() && otherShell->partsBuilt())
                        run.hiddenBuiltAtShow << other->objectName();
                }
            }
            // Closing each recorded shell is what lets the run end; a shell that never activates
            // stays open and is not recorded.
            run.shownShells << shell->objectName();
            run.captions << shell->windowTitle();
            shell->close();
        }
    });
    // Started before app::runProgram so that its first timeout arrives once the program's event
    // loop is running.
    closer.start();
    run.exitCode = app::runProgram(arguments);
    // Copied only after the run, so boxes raised while the shells close are included.
    run.messages = catcher.texts;
    return run;
}

// A file of the project's damaged and hostile inputs.
std::string inputFile(const QString& name) {
    // The folder comes from the ORVALIMA_TEST_INPUTS macro; a file that cannot be opened gives
    // empty contents rather than a test failure.
    QFile file(QStringLiteral(ORVALIMA_TEST_INPUTS "/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// A 40 x 30 picture of one colour; that size is how picturesThatShowedFaults tells this fallback
// picture apart from a 7 x 5 bitmap under test.
QImage solid(QColor colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

template <typename Shell>
std::unique_ptr<Shell> showAndActivate() {
    auto shell = std::make_unique<Shell>();
    shell->show();
    // Waits up to 5 s for activation; on timeout the shell is destroyed and nullptr is returned,
    // so callers that check the pointer fail instead of hanging.
    if (!QTest::qWaitFor([&shell] { return shell->activationDone(); }, 5000)) return nullptr;
    return shell;
}

bool isColour(const QImage& image, QColor colour) {
    if (image.isNull()) return false;
    // Only the centre pixel is sampled, e.g. (20, 15) for a 40 x 30 picture, which stays clear of
    // any border the shell might draw.
    const QColor at(image.pixel(image.width() / 2, image.height() / 2));
    // Each channel may differ by up to 15 so lossy JPEG output still matches: 200,120,40 decoded
    // as 205,118,44 passes.
    return std::abs(at.red() - colour.red()) < 16 && std::abs(at.green() - colour.green()) < 16 &&
           std::abs(at.blue() - colour.blue()) < 16;
}

// The names of a window's objects (menus, actions, buttons, panels, timers), sorted.
QStringList objectNames(const QObject& window) {
    QStringList names;
    // findChildren searches all descendants, not only direct children; unnamed objects are skipped
    // since they cannot be compared by name.
    for (const QObject* child : window.findChildren<QObject*>())
        if (!child->objectName().isEmpty()) names << child->objectName();
    // Sorted so that two windows whose parts were created in a different order still compare
    // equal.
    names.sort();
    return names;
}

// `command` opens a panel of the shell.
template <typename Shell>
void builtOnFirstNeedAsAtOnce(std::string_view command) {
    // Built with the default parts setting; its object names are the reference every lazily built
    // shell must match.
    const Shell atOnce;
    const QStringList expected = objectNames(atOnce);
    // Guards the reference itself, so an empty or partial name list cannot make the later
    // comparisons pass trivially.
    QVERIFY(expected.contains("MainMenu1") && expected.contains("Panel1") && expected.contains("Image1"));
    // Shown: built before the show, with the very same components.
    {
        Shell shown(shells::ShellWindow::Parts::OnFirstNeed);
        // Right after construction with OnFirstNeed, the components do not exist yet: no Panel1
        // frame can be found.
        QVERIFY(!shown.partsBuilt());
        QVERIFY(shown.template findChild<QFrame*>("Panel1") == nullptr);
        QCOMPARE(shown.size(), atOnce.size());  // the creation step ran in full
        // Showing is a first need: partsBuilt must already be true right after show returns,
        // before any event is processed.
        shown.show();
        QVERIFY(shown.partsBuilt());
        QCOMPARE(objectNames(shown), expected);
        QVERIFY(QTest::qWaitFor([&shown] { return shown.activationDone(); }, 5000));
        // The background picture loaded after the late build must equal the one loaded at
        // construction.
        QCOMPARE(shown.backgroundPicture(), atOnce.backgroundPicture());
    }
    // A command run on the hidden shell: built first, the window left hidden.
    Shell commanded(shells::ShellWindow::Parts::OnFirstNeed);
    // A command that opens a panel also counts as a first need, but it must build the parts
    // without showing the window.
    commanded.runCommand(command);
    QVERIFY(commanded.partsBuilt());
    QVERIFY(commanded.isHidden());
    QCOMPARE(objectNames(commanded), expected);
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test: a fresh installation whose file gives the pharmacy name and NAO for
    // the password question, an empty global configuration, and Brazilian separators (decimal
    // comma, thousands point) for the forcing step to change.
    void init() {
        installation_ = std::make_unique<Installation>();
        installation_->writeIni({{kPharmacy, kPharmacyName}, {kAskPassword, "NAO"}});
        config::AppConfig = {};
        platform::programSeparators() = {',', '.'};
    }
    // Destroying the installation removes its folders, so no picture or file written by one test
    // reaches the next.
    void cleanup() { installation_.reset(); }

    void firstArgumentChoosesTheShell_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("shown");
        // No argument and an empty first argument both open the pharmacy shell, Form1.
        QTest::newRow("none") << QStringList{} << QStringList{"Form1"};
        QTest::newRow("empty") << QStringList{""} << QStringList{"Form1"};
        QTest::newRow("PMB") << QStringList{"PMB"} << QStringList{"Form2"};
        QTest::newRow("IND") << QStringList{"IND"} << QStringList{"Form4"};
        // Only the first argument counts: "PMB" followed by "IND" still opens just Form2.
        QTest::newRow("PMB then IND") << QStringList{"PMB", "IND"} << QStringList{"Form2"};
        // Matching is case-sensitive: "pmb", "Ind" and unknown words show no shell, yet the
        // program still ends with code 0.
        QTest::newRow("pmb") << QStringList{"pmb"} << QStringList{};
        QTest::newRow("Ind") << QStringList{"Ind"} << QStringList{};
        QTest::newRow("other") << QStringList{"XYZ"} << QStringList{};
    }

    void firstArgumentChoosesTheShell() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, shown);
        const Run run = runProgram(arguments);
        QCOMPARE(run.exitCode, 0);
        // Since runProgram closes every shown shell, a list of at most one name with a returned
        // exit code shows that closing the shell ended the program.
        QCOMPARE(run.shownShells, shown);  // at most one shell per run, and the program ended
        QVERIFY(run.messages.isEmpty());
        // Start-up read the configuration and forced the number format whatever the argument.
        QCOMPARE(config::AppConfig.PharmacyName, kPharmacyName);
        QCOMPARE(config::AppConfig.AskPasswordAtStart, std::string("NAO"));
        // The separators read back are decimal '.' and thousands ',', the reverse of what init
        // set, so start-up forced them in every case.
        QCOMPARE(platform::readUserSeparators().decimal, '.');
        QCOMPARE(platform::readUserSeparators().thousands, ',');
        // Every window and the data module are gone with the program.
        QCOMPARE(shells::Form1, nullptr);
        QCOMPARE(shells::Form4, nullptr);
        QCOMPARE(shells::Form5, nullptr);
    }

    void hiddenShellsExistBesideTheShownOne() {
        const Run pmb = runProgram({"PMB"});
        // A PMB run also creates a hidden industrial shell and a hidden test-environment shell,
        // but no pharmacy shell.
        QCOMPARE(pmb.otherShellsAtShow.count("Form4"), 1);
        QCOMPARE(pmb.otherShellsAtShow.count("Form5"), 1);
        QCOMPARE(pmb.otherShellsAtShow.count("Form1"), 0);  // no pharmacy shell in this run
        const Run ind = runProgram({"IND"});
        QCOMPARE(ind.otherShellsAtShow.count("Form4"), 2);  // a second industrial shell is shown
        // The hidden shells ran their creation steps only: their components wait for a first need.
        QCOMPARE(pmb.hiddenBuiltAtShow, QStringList{});
        QCOMPARE(ind.hiddenBuiltAtShow, QStringList{});
    }

    void hiddenShellsAreBuiltOnFirstNeedAsAtOnce() {
        builtOnFirstNeedAsAtOnce<shells::TForm4>("Suporte1");  // "Contato"
        // Stops after the first shell's failures so the second shell's checks do not pile onto a
        // broken state.
        if (QTest::currentTestFailed()) return;
        builtOnFirstNeedAsAtOnce<shells::TForm5>("RelatriodeSuspeitadeEventosAdversos1");  // the notice
    }

    void missingConfigurationFileIsReportedFourTimes() {
        // With the file gone, the data module reports the missing file once and each of the three
        // shell creations reports it once, each with its own wording.
        installation_->removeIni();
        const Run run = runProgram({});
        const QString dataModule = QStringLiteral(
            "Arquivo de configuração inicial ORVALIMA.INI não encontrado. Execute o programa ORVALIMA.EXE para criá-lo.");
        const QString shell = QStringLiteral(
            "O arquivo ORVALIMA.INI não foi encontrado. Execute o programa Schemabuild.exe para criá-lo.");
        QCOMPARE(run.messages, (QStringList{dataModule, shell, shell, shell}));
        QCOMPARE(run.shownShells, QStringList{"Form1"});
        // The caption has no pharmacy suffix because no name could be read.
        QCOMPARE(run.captions, QStringList{"  ORVALIMA - Versão 23.4"});
    }

    void badColourValueIsReportedAndTheShellStillOpens() {
        // An invalid colour value placed before the password line, which itself says SIM.
        installation_->writeIni({{kPharmacy, kPharmacyName}, {kColour, "azul"}, {kAskPassword, "SIM"}});
        const Run run = runProgram({});
        QCOMPARE(run.shownShells, QStringList{"Form1"});
        // One report per shell creation (industrial, test environment, pharmacy); the reading
        // stopped at the colour, so the password line after it was never read.
        QCOMPARE(run.messages.size(), 3);
        QVERIFY2(run.messages.first().contains("azul"), qPrintable(run.messages.first()));
        // SIM was never taken: the password setting keeps the NAO value it already had.
        QCOMPARE(config::AppConfig.AskPasswordAtStart, std::string("NAO"));
    }

    void colourValueWithANulByteIsReportedWhole() {
        // The colour value is "\x01\xFF\xFE\0zz": the message goes on after the NUL byte, shown as "\0".
        Installation::writeFile(installation_->installFolder() + "/ORVALIMA.INI",
                                inputFile("colour-value-with-NUL.ini"));
        const Run run = runProgram({});
        QCOMPARE(run.shownShells, QStringList{"Form1"});
        // The expected message keeps every byte after the NUL, with the NUL written as a backslash
        // and zero.
        const QString expected = QString::fromUtf8("'\x01ÿþ\\0zz' não é um valor inteiro válido");
        QCOMPARE(run.messages, (QStringList{expected, expected, expected}));
        // The data module's reading, which does not take the colour, read the pharmacy's name after it.
        QCOMPARE(run.captions, QStringList{"  ORVALIMA - Versão 23.4 - Farm"});
        // Messages of the program show a NUL byte the same way.
        QCOMPARE(shells::displayText(std::string("a\0b\r", 4)), QStringLiteral("a\\0b\n"));
    }

    void captionsWithAndWithoutPharmacyName_data() {
        QTest::addColumn<QString>("pharmacy");
        // The accented name checks that the caption brings the name back from the stored encoding
        // unchanged.
        QTest::newRow("with name") << QStringLiteral("Farmácia Boa Saúde");
        QTest::newRow("without name") << QString();
    }

    void captionsWithAndWithoutPharmacyName() {
        QFETCH(QString, pharmacy);
        // The configuration holds the name in Windows-1252 bytes, so the test converts it before
        // setting it; the caption must show the UTF-8 text again.
        config::AppConfig.PharmacyName = platform::utf8ToCp1252(pharmacy.toStdString());
        // The suffix is " - " plus the name, and nothing at all when the name is empty, so no
        // dangling dash appears.
        const QString suffix = pharmacy.isEmpty() ? QString() : QStringLiteral(" - ") + pharmacy;
        auto form1 = showAndActivate<shells::TForm1>();
        auto form2 = showAndActivate<shells::TForm2>();
        auto form4 = showAndActivate<shells::TForm4>();
        auto form5 = showAndActivate<shells::TForm5>();
        // All four shells must finish activating within the wait before any caption is checked.
        QVERIFY(form1 && form2 && form4 && form5);
        // The shells' creation re-read the file, which has no pharmacy name for the shells' sets.
        QCOMPARE(form1->windowTitle(), QStringLiteral("  ORVALIMA - Versão 23.4") + suffix);
        QCOMPARE(form2->windowTitle(), QStringLiteral("  DEZOVURO VEVE - Versão 18") + suffix);
        // The industrial and test-environment captions never take the pharmacy name, whatever the
        // configuration holds.
        QCOMPARE(form4->windowTitle(), QStringLiteral("  VID Uvezaderu - Versão 18"));
        QCOMPARE(form5->windowTitle(), QStringLiteral("  ORVALIMA - Versão de homologação"));
    }

    void backgroundPictureOrderOfPreference() {
        const QString folder = installation_->orvalimaFolder();
        // Read before any picture file exists, so it is the picture built into the shell.
        const QImage stored = showAndActivate<shells::TForm1>()->backgroundPicture();

        // A lower-case file name is still found, which is what matters on a case-sensitive file
        // system.
        QVERIFY(solid(Qt::blue).save(folder + "/imagem1.BMP", "BMP"));  // found without regard to case
        QVERIFY(isColour(showAndActivate<shells::TForm1>()->backgroundPicture(), Qt::blue));
        QVERIFY(isColour(showAndActivate<shells::TForm4>()->backgroundPicture(), Qt::blue));

        // ImagemVet.bmp is preferred over imagem1 by the pharmacy shell and over ImagemViva by the
        // public-health shell.
        QVERIFY(solid(Qt::red).save(folder + "/ImagemVet.bmp", "BMP"));
        QVERIFY(isColour(showAndActivate<shells::TForm1>()->backgroundPicture(), Qt::red));
        QVERIFY(isColour(showAndActivate<shells::TForm2>()->backgroundPicture(), Qt::red));

        // With ImagemVet removed, the public-health shell falls back to ImagemViva.bmp.
        QFile::remove(folder + "/ImagemVet.bmp");
        QVERIFY(solid(Qt::green).save(folder + "/ImagemViva.bmp", "BMP"));
        QVERIFY(isColour(showAndActivate<shells::TForm2>()->backgroundPicture(), Qt::green));

        // Without any picture file the test environment keeps the stored picture.
        QCOMPARE(showAndActivate<shells::TForm5>()->backgroundPicture(), stored);
    }

    void damagedPicturesKeepTheStoredOne() {
        const QString folder = installation_->orvalimaFolder();
        // The test environment's built-in picture, kept whenever its JPEG cannot be shown.
        const QImage stored = showAndActivate<shells::TForm5>()->backgroundPicture();
        const QString jpeg = folder + "/Tela_Inicial_Homologacao.jpg";

        QByteArray valid;
        {
            QBuffer buffer(&valid);
            buffer.open(QIODevice::WriteOnly);
            // Scaled to 400 x 300 so the file is large enough that cutting it in half leaves a
            // damaged picture; quality 90 keeps the colour within isColour's tolerance.
            QVERIFY(solid(QColor(200, 120, 40)).scaled(400, 300).save(&buffer, "JPG", 90));
        }
        Installation::writeFile(jpeg, valid.toStdString());
        QVERIFY(isColour(showAndActivate<shells::TForm5>()->backgroundPicture(), QColor(200, 120, 40)));

        // Four damaged files: the first half of the valid JPEG, a JPEG start marker followed by
        // text, an empty file, and only the first three bytes.
        for (const QByteArray& damaged : {valid.left(valid.size() / 2), QByteArray("\xFF\xD8\xFF\xE0 not a picture"),
                                          QByteArray(), valid.left(3)}) {
            Installation::writeFile(jpeg, damaged.toStdString());
            // Every damaged file leaves the built-in picture in place, not a partly decoded one.
            QCOMPARE(showAndActivate<shells::TForm5>()->backgroundPicture(), stored);
        }

        // A bitmap cut short is not shown half drawn: the next file of the list is taken.
        QByteArray bitmap;
        {
            QBuffer buffer(&bitmap);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(solid(Qt::red).scaled(200, 200).save(&buffer, "BMP"));
        }
        // The preferred ImagemVet.bmp is cut to half its bytes, so the pharmacy shell must skip it
        // and take Imagem1.bmp instead.
        Installation::writeFile(folder + "/ImagemVet.bmp", bitmap.left(bitmap.size() / 2).toStdString());
        QVERIFY(solid(Qt::blue).save(folder + "/Imagem1.bmp", "BMP"));
        QVERIFY(isColour(showAndActivate<shells::TForm1>()->backgroundPicture(), Qt::blue));
    }

    void picturesThatShowedFaults_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("shown");
        // Each row names an input file and whether it is shown; refused files must give way to the
        // blue fallback.
        QTest::newRow("unknown header") << "bmp-35-bytes-shown-as-30287x2086-black.bmp" << false;
        QTest::newRow("OS/2 cut short") << "bmp-os2-truncated-27.bmp" << false;
        QTest::newRow("bit fields cut short") << "bmp-bitfields565-truncated-66.bmp" << false;
        QTest::newRow("32 bits cut short") << "bmp-32bit-truncated-174.bmp" << false;
        QTest::newRow("4 bits") << "bmp-valid-4bit.bmp" << true;
        QTest::newRow("16 bits 5-5-5") << "bmp-valid-16bit-555.bmp" << true;
    }

    // A refused bitmap leaves the next file of the list to be shown; a complete one is shown.
    void picturesThatShowedFaults() {
        QFETCH(QString, file);
        QFETCH(bool, shown);
        const QString folder = installation_->orvalimaFolder();
        Installation::writeFile(folder + "/ImagemVet.bmp", inputFile(file));
        QVERIFY(solid(Qt::blue).save(folder + "/Imagem1.bmp", "BMP"));
        const QImage picture = showAndActivate<shells::TForm1>()->backgroundPicture();
        // A file that is shown keeps its own 7 x 5 size; a refused one yields the 40 x 30 blue
        // Imagem1.bmp.
        QCOMPARE(picture.size(), shown ? QSize(7, 5) : QSize(40, 30));
        QCOMPARE(isColour(picture, Qt::blue), !shown);
    }

    void jpegAnnouncingAHugePictureIsRefused() {
        const QString jpeg = installation_->orvalimaFolder() + "/Tela_Inicial_Homologacao.jpg";
        const QImage stored = showAndActivate<shells::TForm5>()->backgroundPicture();
        // A small JPEG whose header announces a huge picture must be refused before any decoding,
        // leaving the built-in picture.
        Installation::writeFile(jpeg, inputFile("jpg-153-bytes-61943x1028-arith.jpg"));
        QCOMPARE(showAndActivate<shells::TForm5>()->backgroundPicture(), stored);
    }

    void loginPanelOpensWhenAsked() {
        // The lower-case answer "sim" still opens the login panel.
        installation_->writeIni({{kAskPassword, "sim"}});
        auto form1 = showAndActivate<shells::TForm1>();
        QVERIFY(form1);
        auto* panel = form1->findChild<QFrame*>("PainelLogin");
        QVERIFY(panel && panel->isVisible());
        // The login panel sits at a fixed place: 124, 92, 557 wide and 317 high.
        QCOMPARE(panel->geometry(), QRect(124, 92, 557, 317));
        QVERIFY(form1->findChild<QFrame*>("Panel1")->isHidden());
        // While the login is waiting, the main panel Panel1 stays hidden.
        QVERIFY(form1->loginWaiting());
        // Offscreen the window may not be active, so focus on the name field is required only when
        // it is.
        QVERIFY(form1->findChild<QLineEdit*>("EditNome")->hasFocus() || !form1->isActiveWindow());

        // With NAO the same shell kind opens straight to its main panel and does not wait for a
        // login.
        installation_->writeIni({{kAskPassword, "NAO"}});
        auto other = showAndActivate<shells::TForm1>();
        QVERIFY(other->findChild<QFrame*>("PainelLogin")->isHidden());
        QVERIFY(!other->findChild<QFrame*>("Panel1")->isHidden());
        QVERIFY(!other->loginWaiting());
    }

    void overlayPanelsAreCreatedHidden() {
        auto form1 = showAndActivate<shells::TForm1>();
        // Every overlay panel must exist from the start yet be hidden until its moment comes.
        for (const char* name : {"Painel_Fazendo_BKP", "PainelLogin", "pnl1", "PainelEventosAdversos",
                                 "PainelFinalizar", "WebBrowser2"}) {
            auto* panel = form1->findChild<QWidget*>(name);
            QVERIFY2(panel != nullptr, name);
            QVERIFY2(panel->isHidden(), name);
        }
        // The small web view of the information page is the one shown from the start.
        auto* webBrowser1 = form1->findChild<QWidget*>("WebBrowser1");
        QVERIFY(webBrowser1 != nullptr && webBrowser1->isVisible());
        // The small web view occupies 33 x 25 at 0, 152 from the first show.
        QCOMPARE(webBrowser1->geometry(), QRect(0, 152, 33, 25));
        QCOMPARE(form1->findChild<QWidget*>("PainelFinalizar")->geometry(), QRect(640, 208, 593, 214));
        auto form4 = showAndActivate<shells::TForm4>();
        QCOMPARE(form4->findChild<QWidget*>("Painel_ErrosSQL")->geometry(), QRect(856, 138, 126, 30));
        QCOMPARE(form4->findChild<QWidget*>("Painel_Fazendo_BKP")->height(), 26);
    }

    void buttonBarFollowsTheWindowWidth() {
        auto form1 = showAndActivate<shells::TForm1>();
        auto form2 = showAndActivate<shells::TForm2>();
        for (shells::ShellWindow* shell : {static_cast<shells::ShellWindow*>(form1.get()),
                                           static_cast<shells::ShellWindow*>(form2.get())}) {
            // The window state is cleared first so a maximised state cannot override the requested
            // size.
            shell->setWindowState(Qt::WindowNoState);
            shell->setOuterSize(806, 600);
            shell->applyLayout();
        }
        // QTRY_COMPARE waits because the window manager applies the new frame size asynchronously.
        QTRY_COMPARE(form1->frameGeometry().width(), 806);
        auto* sair = form1->findChild<QToolButton*>("BitBtn10");
        // The exit button follows the right edge: 707 + 80 = 787 in Form1, and 696 + 91 = 787 in
        // Form2, so both end at the same x.
        QCOMPARE(sair->geometry(), QRect(707, 3, 80, 51));
        // The first button stays at the left edge, at 3, 3.
        QCOMPARE(form1->findChild<QToolButton*>("BitBtn2")->geometry(), QRect(3, 3, 87, 51));
        QTRY_COMPARE(form2->frameGeometry().width(), 806);
        QCOMPARE(form2->findChild<QToolButton*>("BitBtn10")->geometry(), QRect(696, 3, 91, 51));
    }

    void regionalSettingsAreForcedOnlyWhenBothSeparatorsDiffer_data() {
        QTest::addColumn<char>("decimal");
        QTest::addColumn<char>("thousands");
        QTest::addColumn<bool>("changed");
        // Only the Brazilian pair, decimal comma and thousands point, is forced; a pair where only
        // one separator differs is left alone.
        QTest::newRow("Brazilian") << ',' << '.' << true;
        QTest::newRow("decimal point already") << '.' << '.' << false;
        QTest::newRow("thousands comma already") << ',' << ',' << false;
        QTest::newRow("already set") << '.' << ',' << false;
    }

    void regionalSettingsAreForcedOnlyWhenBothSeparatorsDiffer() {
        QFETCH(char, decimal);
        QFETCH(char, thousands);
        QFETCH(bool, changed);
        platform::programSeparators() = {decimal, thousands};
        // Constructing the industrial shell is enough to run the regional-settings step.
        shells::TForm4 industrial;  // its creation step runs the regional-settings step
        QCOMPARE(platform::programSeparators().decimal, changed ? '.' : decimal);
        QCOMPARE(platform::programSeparators().thousands, changed ? ',' : thousands);
        // The regional settings file is written only when the separators were actually changed.
        QCOMPARE(QFile::exists(QString::fromStdString(platform::regionalSettingsFile())), changed);
        // The public-health shell never runs the step itself.
        platform::programSeparators() = {decimal, thousands};
        shells::TForm2 publicHealth;
        QCOMPARE(platform::programSeparators().decimal, decimal);
    }

    void publicHealthTimerFollowsTheConfiguredInterval_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("active");
        // The value counts minutes and spaces are ignored: 15 gives 15 x 60,000 = 900,000 ms.
        QTest::newRow("15 between spaces") << " 15 " << 900000 << true;
        // A non-numeric value gives 300 minutes: 300 x 60,000 = 18,000,000 ms, and the timer runs.
        QTest::newRow("not a number gives 300 minutes") << "abc" << 18000000 << true;
        // With no line at all the interval is 3,600,000 ms but the timer is not started.
        QTest::newRow("no line") << QString() << 3600000 << false;
        // Zero leaves the timer stopped, as a zero interval would fire without pause.
        QTest::newRow("zero never comes round") << "0" << 0 << false;
        // 99999 minutes would be 5,999,940,000 ms, beyond an int, so the interval is held at
        // 2,147,483,647 ms.
        QTest::newRow("beyond the timer's range") << "99999" << 2147483647 << true;
    }

    void publicHealthTimerFollowsTheConfiguredInterval() {
        QFETCH(QString, value);
        QFETCH(int, interval);
        QFETCH(bool, active);
        if (value.isNull()) {
            // Only the pharmacy name is written, so the interval line is absent.
            installation_->writeIni({{kPharmacy, kPharmacyName}});
        } else {
            installation_->writeIni({{"TEMPO PARA BACKUP AUTOMATICO...................:", value.toStdString()}});
        }
        shells::TForm2 shell;
        QCOMPARE(shell.timer2()->interval(), interval);
        QCOMPARE(shell.timer2()->isActive(), active);
        // timer1 must not run before activation, and this shell is never shown.
        QVERIFY(!shell.timer1()->isActive());  // the clean-up timer starts with the activation
    }

    void testEnvironmentOpensOverThePharmacyShell() {
        // The mere presence of this file beside the program makes the pharmacy shell open the test
        // environment over itself.
        Installation::writeFile(installation_->installFolder() + "/orders_homologacao.exe", "#!/bin/sh\n");
        QStringList seen;
        QTimer watcher;
        watcher.setInterval(10);
        // The watcher records the test environment's caption once it is visible and activated,
        // then closes it through its exit button.
        QObject::connect(&watcher, &QTimer::timeout, [&seen] {
            if (shells::Form5 != nullptr && shells::Form5->activationDone() && shells::Form5->isVisible()) {
                seen << shells::Form5->windowTitle();
                // Clicking the exit button closes the test environment without closing the
                // pharmacy shell.
                shells::Form5->findChild<QToolButton*>("BitBtn10")->click();  // "Sair" closes it
            }
        });
        watcher.start();
        auto form1 = showAndActivate<shells::TForm1>();
        QVERIFY(form1);
        QCOMPARE(seen, QStringList{"  ORVALIMA - Versão de homologação"});
        QVERIFY(form1->isVisible());  // the pharmacy shell stays open
        // Closing the test environment also clears its global pointer.
        QCOMPARE(shells::Form5, nullptr);
    }

private:
    // Recreated in init and destroyed in cleanup, so every test runs against its own installation
    // folders.
    std::unique_ptr<Installation> installation_;
};

// QTEST_MAIN creates the application object that the shells and the event loops in these tests
// need.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
