/*
 * Builds and runs the main window shared by the shells. The window is made of a background
 * picture, a button bar, menus and a progress panel, all driven by a command table. Derived shells
 * build their parts through ensureParts() and buildParts(), and supply show and activation steps.
 * showEvent, event and runActivationStepOnce make sure each of these runs only once. Commands from
 * buttons and menus resolve through runCommand, which can launch a module or run a task of the
 * shell itself. Long work goes through workRunner_, which keeps the window from closing while it
 * runs and signals longWorkEnded when it stops.
 */
#include "shells/shell_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "config/app_config.h"
#include "platform/regional.h"
#include "platform/text.h"
#include "shells/commands/launcher.h"
#include "shells/layout.h"
#include "shells/message_box.h"
#include "shells/panels/adverse_events_notice.h"
#include "shells/panels/progress_panel.h"
#include "shells/pictures.h"
#include "shells/test_environment_shell.h"

namespace shells {
namespace {

// The length is passed explicitly, so views that are not null-terminated convert correctly.
QString utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A command acting as another may itself act as another; a table that loops would never end.
constexpr int kMaxTargetDepth = 8;

}  // namespace

// Parts are not built here: buildParts is virtual, and a call from the base constructor would not
// reach the derived override. Derived constructors call ensureParts() themselves.
ShellWindow::ShellWindow(const CommandTable& table, int progressPanelHeight)
    : table_(table),
      progressPanelHeight_(progressPanelHeight),
      workRunner_([this] { emit longWorkEnded(); }) {}

ShellWindow::~ShellWindow() = default;

void ShellWindow::ensureParts() {
    // The flag is set before building, so a call made while buildParts runs returns at once
    // instead of building twice.
    if (partsBuilt_) return;
    partsBuilt_ = true;
    buildParts();
}

void ShellWindow::setVisible(bool visible) {
    // Showing a window always builds its parts first, so it never appears empty.
    if (visible) ensureParts();
    QMainWindow::setVisible(visible);
}

// The order matters. Image1 is created before Panel1, so the later sibling is drawn above the
// picture. panel1_ must exist before buildButtons places buttons in it, and popup_ is created in
// buildMenus before any context-menu request can use it.
void ShellWindow::buildCommonParts() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client_);

    image1_ = new QLabel(client_);
    image1_->setObjectName(QStringLiteral("Image1"));
    image1_->setAccessibleName(QStringLiteral("Imagem de fundo"));
    image1_->setContextMenuPolicy(Qt::CustomContextMenu);
    picture_ = defaultBackground();
    image1_->setPixmap(QPixmap::fromImage(picture_));
    image1_->resize(picture_.size());

    panel1_ = new QFrame(client_);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    panel1_->setAccessibleName(QStringLiteral("Barra de botões"));
    panel1_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel1_->setAutoFillBackground(true);

    progressPanel_ = new ProgressPanel(client_, progressPanelHeight_);

    buildButtons();
    buildMenus();
    // A right click on the picture opens the popup only when it holds at least one entry.
    connect(image1_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (popup_ != nullptr && !popup_->actions().isEmpty()) popup_->popup(image1_->mapToGlobal(at));
    });
}

// This needs client_, so buildCommonParts must have run. The panel starts hidden until its owner
// shows it.
QFrame* ShellWindow::addOverlayPanel(const char* name, int left, int top, int width, int height) {
    auto* panel = new QFrame(client_);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAutoFillBackground(true);
    panel->setGeometry(left, top, width, height);
    panel->hide();
    return panel;
}

QFrame* ShellWindow::addContactPanel(int left, int top, int width, int height, panels::ContactPacking packing) {
    contactPanel_ = new panels::ContactPanel(client_, packing, QRect(left, top, width, height));
    return contactPanel_;
}

QFrame* ShellWindow::addAdverseEventsNotice(int left, int top) {
    notice_ = new panels::AdverseEventsNotice(client_, left, top);
    return notice_;
}

void ShellWindow::openContactPanel() {
    // Only shells that added a contact panel have one; elsewhere the task does nothing.
    if (contactPanel_ != nullptr) contactPanel_->open();
}

void ShellWindow::openAdverseEventsNotice() {
    if (notice_ != nullptr)
        notice_->open(frameGeometry().width(), config::AppConfig.AdverseEventsNotice);
}

// The timer is single-shot with two seconds, and it is not started here; the shell starts it, for
// example in its activation step.
QTimer* ShellWindow::addCleanupTimer() {
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("Timer1"));
    timer->setSingleShot(true);
    timer->setInterval(2000);
    return timer;
}

void ShellWindow::buildButtons() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(true);
    // Each button starts at y 3 with height 51. Its x and width are set later by applyLayout from
    // buttonPlacements, which matches buttons by object name.
    for (const ButtonSpec& entry : table_.buttons) {
        auto* button = new QToolButton(panel1_);
        button->setObjectName(utf8(entry.component));
        button->setText(utf8(entry.caption));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(buttonIcon(entry));
        button->setIconSize(QSize(26, 26));
        button->setFont(font);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, captionColour(entry.colour));
        button->setPalette(palette);
        button->setGeometry(0, 3, 60, 51);
        // The component is copied into a std::string held by the lambda, so the click handler owns
        // its text.
        const std::string component(entry.component);
        connect(button, &QToolButton::clicked, this, [this, component] { runCommand(component); });
    }
}

void ShellWindow::buildMenus() {
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu1"));
    std::map<std::string_view, QMenu*> submenus;
    // Rows are read in table order. A parent submenu is found only if its row came earlier;
    // otherwise the row goes on the menu bar. Popup rows ignore their parent, and button-bar rows
    // are skipped because buttons come from table_.buttons.
    for (const CommandRow& row : table_.rows) {
        if (row.place == Place::ButtonBar) continue;
        QMenu* parentMenu = nullptr;
        if (row.place == Place::PopupMenu) {
            parentMenu = popup_;
        } else if (!row.parent.empty()) {
            const auto found = submenus.find(row.parent);
            if (found != submenus.end()) parentMenu = found->second;
        }
        QAction* action = nullptr;
        if (row.action == Action::Submenu) {
            auto* submenu = new QMenu(utf8(row.caption), this);
            submenu->setObjectName(utf8(row.component) + QStringLiteral("Menu"));
            if (parentMenu != nullptr) {
                parentMenu->addMenu(submenu);
            } else {
                menuBar()->addMenu(submenu);
            }
            // A second submenu with the same component replaces the first in the map, so later
            // children go under it.
            submenus[row.component] = submenu;
            action = submenu->menuAction();
        } else {
            action = new QAction(utf8(row.caption), this);
            if (parentMenu != nullptr) {
                parentMenu->addAction(action);
            } else {
                menuBar()->addAction(action);
            }
            const std::string component(row.component);
            connect(action, &QAction::triggered, this, [this, component] { runCommand(component); });
        }
        // For a submenu this names its menu action after the component, while the QMenu itself
        // carries the component plus "Menu".
        action->setObjectName(utf8(row.component));
        action->setVisible(row.visible);
        if (!row.hint.empty()) {
            action->setToolTip(utf8(row.hint));
            action->setStatusTip(utf8(row.hint));
            // A menu shows the hints of its entries only when asked to; entries without a hint
            // of their own still show none.
            if (parentMenu != nullptr) parentMenu->setToolTipsVisible(true);
        }
    }
}

void ShellWindow::runCommand(std::string_view component) {
    ensureParts();
    runGuarded([this, component] {
        const CommandRow* row = findRow(table_, component);
        // This follows AsTarget rows at most kMaxTargetDepth times. A→B→C with C a Launch ends at
        // C after two lookups. A row targeting itself is dropped after eight lookups, with nothing
        // run.
        for (int depth = 0; row != nullptr && row->action == Action::AsTarget; ++depth) {
            if (depth == kMaxTargetDepth) return;
            row = findRow(table_, row->target);
        }
        if (row == nullptr) return;
        switch (row->action) {
            case Action::Launch:
                launchModule(*row, ShowMessage);
                break;
            case Action::OwnTask:
                runOwnTask(row->task);
                break;
            case Action::Submenu:
            case Action::Nothing:
            case Action::AsTarget:
                break;
        }
    });
}

void ShellWindow::runOwnTask(OwnTask task) {
    switch (task) {
        case OwnTask::CloseShell:
            close();
            break;
        case OwnTask::OpenTestEnvironment:
            openTestEnvironment();
            break;
        case OwnTask::ContactPanel:
            openContactPanel();
            break;
        case OwnTask::AdverseEventsNotice:
            openAdverseEventsNotice();
            break;
        case OwnTask::CopyDatabaseFiles:
            // The paths are those chosen by the last dailyDatabaseCopy.
            care::CopyDatabaseFiles(*this, dailyCopyPaths_);
            break;
        case OwnTask::CopyDatabaseDated:
            care::CopyDatabaseDated(*this);
            break;
        default:
            // The zipped backup, the termination panel and the database adjustments are run by
            // the pharmacy shell, the only one that has them.
            break;
    }
}

// The paths chosen are kept, so a later CopyDatabaseFiles command copies to the same places.
void ShellWindow::dailyDatabaseCopy() {
    dailyCopyPaths_ = care::ChooseDailyCopyPaths();
    care::DailyCheck(*this, dailyCopyPaths_);
}

void ShellWindow::openTestEnvironment() {
    // showModal returns only when the test shell is closed; the unique_ptr then destroys it.
    auto shell = std::make_unique<TForm5>();
    shell->showModal();
}

void ShellWindow::readConfiguration(config::LabelSet set, const config::ReadHooks& extraHooks) {
    config::ReadHooks hooks = extraHooks;
    // The shell's message hook always replaces any showMessage the caller put in extraHooks.
    hooks.showMessage = ShowMessage;
    config::readConfiguration(set, config::AppConfig, hooks);
}

void ShellWindow::regionalSettingsStep() {
    platform::NumberSeparators& separators = platform::programSeparators();
    // The settings are left alone when either separator already has its target value; both are
    // replaced only when neither has.
    if (separators.decimal == '.' || separators.thousands == ',') return;
    separators = platform::NumberSeparators{'.', ','};
    // The user's settings are changed for every program of the suite. Whether the change could be
    // stored is not examined: the next start tries again.
    try {
        platform::writeUserSeparators(separators);
    } catch (const std::exception&) {
    }
}

void ShellWindow::setShellCaption(const char* productWordUtf8, const char* versionTextUtf8,
                                  bool withPharmacyName) {
    // For example, the public-health shell passes "DEZOVURO VEVE" and " - Versão 18", so with a
    // pharmacy name the title is "  DEZOVURO VEVE - Versão 18 - " followed by that name. The
    // stored name is CP1252 and is converted first.
    QString caption = QStringLiteral("  ") + QString::fromUtf8(productWordUtf8) + QString::fromUtf8(versionTextUtf8);
    const std::string& pharmacy = config::AppConfig.PharmacyName;
    if (withPharmacyName && !pharmacy.empty())
        caption += QStringLiteral(" - ") + QString::fromStdString(platform::cp1252ToUtf8(pharmacy));
    setWindowTitle(caption);
}

void ShellWindow::loadBackground(std::span<const char* const> windowsPaths) {
    QImage picture = firstPicture(windowsPaths);
    // When no listed file loads, the current picture, usually the default, stays. A new one
    // changes size, so the layout is applied again.
    if (picture.isNull()) return;
    picture_ = std::move(picture);
    image1_->setPixmap(QPixmap::fromImage(picture_));
    image1_->resize(picture_.size());
    applyLayout();
}

// Before parts exist picture_ is empty, so the drawn default picture is returned instead.
QImage ShellWindow::backgroundPicture() const { return partsBuilt_ ? picture_ : defaultBackground(); }

void ShellWindow::placeStackedPanels() {
    const int width = client_->width();
    int top = 0;
    if (!panel1_->isHidden()) {
        // The button bar takes the top 57 pixels only while visible. The progress panel is placed
        // right below it, or at the top.
        panel1_->setGeometry(0, 0, width, 57);
        top = 57;
    }
    progressPanel_->place(top, width);
}

void ShellWindow::applyLayout() {
    // Resize events can arrive before the parts exist; layout waits for them.
    if (client_ == nullptr) return;
    const QRect frame = frameGeometry();
    const Point at = picturePosition(frame.width(), frame.height(), image1_->width(), image1_->height());
    image1_->move(at.x, at.y);
    const auto placements = buttonPlacements(frame.width(), static_cast<int>(table_.buttons.size()));
    for (std::size_t k = 0; k < placements.size(); ++k) {
        auto* button = panel1_->findChild<QToolButton*>(utf8(table_.buttons[k].component));
        if (button == nullptr) continue;
        // Only x and width change. A negative width from buttonPlacements is clamped to 0, and a
        // button not found by name is skipped.
        button->setGeometry(placements[k].left, button->y(), std::max(0, placements[k].width), button->height());
    }
    placeStackedPanels();
}

void ShellWindow::setOuterSize(int width, int height) {
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    // The window-system frame is subtracted. With a frame of 808×630 around an inner 800×600,
    // setOuterSize(806, 600) resizes to 798×570. Each side is at least 1.
    resize(std::max(1, width - (frame.width() - inner.width())), std::max(1, height - (frame.height() - inner.height())));
}

void ShellWindow::showModal() {
    closed_ = false;
    setWindowModality(Qt::ApplicationModal);
    setWindowState(windowState() | Qt::WindowMaximized);
    show();
    // show() runs showEvent and the show step at once. If that closed the window, closed was
    // already emitted and a loop started now would never end.
    if (closed_) return;
    QEventLoop loop;
    connect(this, &ShellWindow::closed, &loop, &QEventLoop::quit);
    loop.exec();
}

void ShellWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    applyLayout();
}

void ShellWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show runs the show step and schedules activation; later shows after hiding do
    // nothing here.
    if (shown_) return;
    shown_ = true;
    runGuarded([this] { showStep(); });
    placeStackedPanels();
    // The activation step runs once the shell is on the screen: on its first activation, or right
    // after the show when the window system does not activate it (no window manager).
    QTimer::singleShot(0, this, &ShellWindow::runActivationStepOnce);
}

bool ShellWindow::event(QEvent* event) {
    // Activations before the first show are ignored. The zero timer lets the activation step run
    // outside the event being handled.
    if (event->type() == QEvent::WindowActivate && shown_ && !activationStarted_)
        QTimer::singleShot(0, this, &ShellWindow::runActivationStepOnce);
    return QMainWindow::event(event);
}

void ShellWindow::runActivationStepOnce() {
    if (activationStarted_ || closed_ || !isVisible()) return;
    // The flag is set before the step, so activations arriving while the step waits in a nested
    // loop do not start it again.
    activationStarted_ = true;
    runGuarded([this] { activationStep(); });
    // Done only now: the step may have waited in a daily copy or in the test-environment shell.
    activated_ = true;
    emit activated();
}

void ShellWindow::showProgressPanel(const std::string& caption) {
    ensureParts();
    progressPanel_->setCaption(displayText(caption));
    progressPanel_->show();
    progressPanel_->raise();
    placeStackedPanels();
    // The repaint and event processing make the panel visible before the caller goes on with
    // blocking work.
    repaint();
    processMessages();
}

void ShellWindow::setProgressPanelHeight(int pixels) {
    ensureParts();
    progressPanel_->setPanelHeight(pixels);
    placeStackedPanels();
}

void ShellWindow::hideProgressPanel() {
    ensureParts();
    progressPanel_->hide();
}

void ShellWindow::processMessages() { QCoreApplication::processEvents(); }

void ShellWindow::setButtonBarEnabled(bool enabled) {
    ensureParts();
    // This reaches every QToolButton under the bar, not only those built from the table.
    for (QToolButton* button : panel1_->findChildren<QToolButton*>()) button->setEnabled(enabled);
}

void ShellWindow::showMessage(const std::string& text) { ShowMessage(text); }

bool ShellWindow::runBlocking(care::ProgressStyle style, const care::BlockingWork& work) {
    return workRunner_.run(*progressPanel_, style, work);
}

void ShellWindow::setWorkThreadMaker(WorkThreadMaker maker) {
    // This calls static members of LongWorkRunner, so they are not bound to this window's runner.
    LongWorkRunner::setThreadMaker(std::move(maker));
}

void ShellWindow::stopRunningWork() {
    LongWorkRunner::stopAll();
}

void ShellWindow::closeEvent(QCloseEvent* event) {
    // While a long work runs the window stays: closing it would leave the work's caller without
    // its window. An end of the program stops the work first and closes the window afterwards.
    if (workRunner_.running()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // The base handler or a derived shell may refuse the close. closed_ and the closed signal,
    // which ends showModal's loop, follow only an accepted close.
    if (!event->isAccepted()) return;
    closed_ = true;
    emit closed();
}

}  // namespace shells
