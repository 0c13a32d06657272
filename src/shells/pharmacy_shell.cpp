/*
 * Builds and drives the pharmacy shell window. The constructor builds every part at once, then
 * runs the creation step, which resets two settings, reads the configuration and sizes the window;
 * the show step loads the information page and may open the login panel, and the activation step
 * sets the caption and background and makes the daily database copy. OK, Enter in the name field
 * and Escape lead to ConfirmLogin or cancelLogin, and session::ConfirmLogin works the panel back
 * through the LoginView methods. Own tasks open the termination panel, the supplier-code
 * adjustment or the zipped backup; any other task goes to ShellWindow.
 */
#include "shells/pharmacy_shell.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <stdexcept>

#include "care/database_adjustments.h"
#include "care/database_backup.h"
#include "config/app_config.h"
#include "data/dm.h"
#include "platform/files.h"
#include "platform/text.h"
#include "session/session.h"
#include "shells/background_pictures.h"
#include "shells/message_box.h"
#include "shells/panels/information_view.h"
#include "shells/panels/termination_panel.h"
#include "shells/panels/schema_panels.h"

namespace shells {

// Set by each constructor; cleared only by the destructor of the shell it still points to.
TForm1* Form1 = nullptr;

namespace {

// The parent owns the new widget and deletes it with itself; the object name lets findChild look
// it up.
QLabel* addLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

}  // namespace

TForm1::TForm1() : ShellWindow(pharmacyCommands(), 50) {
    // Assigned before any part is built, so code reached during building and the creation step
    // already finds this window.
    Form1 = this;
    setObjectName(QStringLiteral("Form1"));
    // The creation step places the login panel: the components are built at once.
    ensureParts();
    runGuarded([this] { creationStep(); });
}

void TForm1::buildParts() {
    buildCommonParts();
    buildLoginPanel();

    addContactPanel(848, 195, 592, 398);
    addAdverseEventsNotice(425, 8);
    // Kept so that runOwnTask can open it; it stays hidden until then.
    terminationPanel_ = new TerminationPanel(client());
    panels::addInformationViews(client());
    buildSqlErrorPanel(addOverlayPanel("Painel_ErrosSQL", 96, 120, 620, 310));
    buildDatabaseUpdatePanel(addOverlayPanel("Painel_AtualizandoBD", 160, 200, 480, 80));
}

TForm1::~TForm1() {
    // A newer shell's pointer is left as it is when an older shell is destroyed.
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::buildLoginPanel() {
    // Created at this place but moved by creationStep, which runs after all parts are built.
    painelLogin_ = addOverlayPanel("PainelLogin", 52, 116, 557, 317);

    auto* heading = addLabel(painelLogin_, "Panel48", QStringLiteral("Identificação do Usuário"), QRect(2, 2, 553, 31));
    // A screen reader names the panel by its heading and the field by its label.
    painelLogin_->setAccessibleName(heading->text());
    heading->setAlignment(Qt::AlignCenter);
    heading->setAutoFillBackground(true);
    QPalette headingColours = heading->palette();
    headingColours.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
    headingColours.setColor(QPalette::WindowText, Qt::white);
    heading->setPalette(headingColours);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);

    auto* bevel = new QFrame(painelLogin_);
    bevel->setObjectName(QStringLiteral("Bevel10"));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(79, 90, 417, 142);

    auto* nameLabel = addLabel(painelLogin_, "Label216", QStringLiteral("Nome"), QRect(153, 122, 53, 22));
    QPalette navy = nameLabel->palette();
    navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    nameLabel->setPalette(navy);
    nameLabel->setFont(headingFont);

    editNome_ = new QLineEdit(painelLogin_);
    editNome_->setObjectName(QStringLiteral("EditNome"));
    editNome_->setGeometry(217, 119, 216, 30);
    editNome_->setMaxLength(32767);
    // Lets eventFilter see Enter and focus loss in the name field before the edit does.
    editNome_->installEventFilter(this);
    nameLabel->setBuddy(editNome_);

    botOkSenha_ = addButton(painelLogin_, "BotOkSenha", QStringLiteral("OK"), QRect(303, 173, 129, 29));
    botCancSenha_ = addButton(painelLogin_, "BotCancSenha", QStringLiteral("Cancela"), QRect(153, 172, 128, 29));
    connect(botOkSenha_, &QPushButton::clicked, this, [this] { ConfirmLogin(); });
    connect(botCancSenha_, &QPushButton::clicked, this, [this] { cancelLogin(); });

    // The shortcut's enabled state is the login-mode flag: openLoginPanel turns it on,
    // leaveLoginMode turns it off, and loginWaiting reads it.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    // Escape clicks the button itself, so it takes exactly the path of a mouse click on "Cancela".
    connect(escape_, &QShortcut::activated, botCancSenha_, &QPushButton::click);
}

void TForm1::creationStep() {
    config::AppConfig.AdverseEventsNotice.clear();
    painelLogin_->setGeometry(124, 92, 557, 317);
    // Set before the configuration is read, so showStep sees this value unless reading the
    // configuration changes it.
    config::AppConfig.AskPasswordAtStart = "NAO";
    readConfiguration(config::LabelSet::FullShell);
    regionalSettingsStep();
    setOuterSize(806, 600);
}

void TForm1::showStep() {
    // The maker's information page is checked before the window is first drawn; the check waits
    // a few seconds at most, and the page itself loads in the background.
    if (auto* view = findChild<panels::InformationView*>(QStringLiteral("WebBrowser1")))
        panels::showInformationPage(*view);
    // Only the exact text "SIM" opens the login panel; "NAO" or any other value leaves it closed.
    if (config::AppConfig.AskPasswordAtStart == "SIM") openLoginPanel();
}

void TForm1::openLoginPanel() {
    // A name kept from an earlier login is dropped before the panel asks again.
    session::Session.UserName.clear();
    painelLogin_->show();
    painelLogin_->raise();
    editNome_->setFocus();
    // The button bar stays hidden until leaveLoginMode shows it, and applyLayout redoes the layout
    // after each change of its visibility.
    buttonBar()->hide();
    escape_->setEnabled(true);
    applyLayout();
}

void TForm1::activationStep() {
    setShellCaption("ORVALIMA", " - Versão 23.4", true);
    loadBackground(kPharmacyBackgrounds);
    dailyDatabaseCopy();
    // The test environment opens only when that program file is found under ExeDir.
    if (platform::fileExists(config::ExeDir + "orders_homologacao.exe")) openTestEnvironment();
}

void TForm1::runOwnTask(OwnTask task) {
    switch (task) {
        case OwnTask::TerminationPanel:
            terminationPanel_->open();
            break;
        case OwnTask::DatabaseAdjustments:
            AjustesnoBD1Click();
            break;
        case OwnTask::ZipDatabaseBackup:
            care::ZipDatabaseBackup(*this);
            break;
        default:
            ShellWindow::runOwnTask(task);
            break;
    }
}

void TForm1::AjustesnoBD1Click() {
    // The failure propagates to the caller instead of being reported here.
    if (data::DM == nullptr) throw std::logic_error("The data module has not been created");
    care::adjustSupplierCodes(*this, data::DM->SQLConnection1);
}

bool TForm1::loginWaiting() const { return escape_->isEnabled(); }

void TForm1::ConfirmLogin() {
    // The session code receives this window as its LoginView and calls the overrides below.
    runGuarded([this] { session::ConfirmLogin(*this); });
}

void TForm1::cancelLogin() {
    painelLogin_->hide();
    // Cancelling closes the whole window, not only the panel.
    close();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editNome_) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Both the main Return key and the keypad Enter confirm.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                ConfirmLogin();
                return true;  // the edit receives no character
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Only a move to another control of the window leaves the field; a message box or a
            // menu taking the focus for a moment does not.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // On a real leave the name is rewritten through platform::upperAscii, passing through
            // the CP1252 round trip of nameText and setNameText.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                setNameText(platform::upperAscii(nameText()));
        }
    }
    // Every event except the consumed Enter also reaches ShellWindow's filter.
    return ShellWindow::eventFilter(watched, event);
}

// The LoginView methods exchange CP1252 text; the edit holds Unicode, converted through UTF-8 both
// ways.
std::string TForm1::nameText() const { return platform::utf8ToCp1252(editNome_->text().toStdString()); }

void TForm1::setNameText(const std::string& text) {
    editNome_->setText(QString::fromStdString(platform::cp1252ToUtf8(text)));
}

void TForm1::focusName() { editNome_->setFocus(); }

void TForm1::hideLoginPanel() { painelLogin_->hide(); }

void TForm1::showMessage(const std::string& text) { ShowMessage(text); }

void TForm1::setCaption(const std::string& text) {
    setWindowTitle(QString::fromStdString(platform::cp1252ToUtf8(text)));
}

void TForm1::requestClose() {
    // The window closes once the running handler has finished.
    QTimer::singleShot(0, this, &QWidget::close);
}

void TForm1::leaveLoginMode() {
    // Undoes openLoginPanel's changes but leaves the panel itself to hideLoginPanel.
    escape_->setEnabled(false);
    buttonBar()->show();
    applyLayout();
}

}  // namespace shells
