#include "app/router.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "config/ini_reader.h"
#include "app/termination_listener.h"
#include "data/dm.h"
#include "platform/termination.h"
#include "shells/industrial_shell.h"
#include "shells/message_box.h"
#include "shells/pharmacy_shell.h"
#include "shells/public_health_shell.h"
#include "shells/test_environment_shell.h"

namespace app {

TForm3* Form3 = nullptr;

TForm3::TForm3(QString firstArgument) : firstArgument_(std::move(firstArgument)) {
    Form3 = this;
    setObjectName(QStringLiteral("Form3"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(1, 1);
}

TForm3::~TForm3() {
    if (Form3 == this) Form3 = nullptr;
}

void TForm3::startRouting() { QTimer::singleShot(0, this, &TForm3::route); }

namespace {

// With ORVALIMA_REPORT_SHOWN set, the program writes "shown" to its standard output once the
// chosen shell is on the screen and activated: the start-up benchmark waits for that line.
void reportWhenShown(shells::ShellWindow& shell) {
    if (qEnvironmentVariableIsEmpty("ORVALIMA_REPORT_SHOWN")) return;
    QObject::connect(&shell, &shells::ShellWindow::activated, [] {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
    });
}

template <typename Shell>
void showShell() {
    auto shell = std::make_unique<Shell>();
    reportWhenShown(*shell);
    shell->showModal();
}

}  // namespace

void TForm3::route() {
    if (routed_) return;
    routed_ = true;
    shells::runGuarded([this] {
        // The program was asked to end during its start: no shell is shown.
        if (platform::terminationRequested()) return;
        if (firstArgument_.isEmpty()) {
            showShell<shells::TForm1>();
        } else {
            if (firstArgument_ == QLatin1String("PMB")) showShell<shells::TForm2>();
            if (firstArgument_ == QLatin1String("IND")) showShell<shells::TForm4>();
        }
    });
    close();
    QCoreApplication::quit();
}

int runProgram(const QStringList& arguments) {
    QApplication::setApplicationName(QStringLiteral("ORVALIMA"));
    // The router ends the program itself once the chosen shell has closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // From the first start step on, a termination request ends the program cleanly.
    TerminationListener terminationListener;

    data::TDM dm;
    data::DM = &dm;
    config::ReadHooks hooks;
    hooks.showMessage = shells::ShowMessage;
    shells::runGuarded([&dm, &hooks] { dm.runCreationStep(hooks); });

    TForm3 router(arguments.isEmpty() ? QString() : arguments.first());
    // The industrial and test-environment shells of the start run their creation steps now; they
    // stay hidden, and their components wait for a first need that most runs never have.
    auto industrial = std::make_unique<shells::TForm4>(shells::ShellWindow::Parts::OnFirstNeed);
    auto testEnvironment = std::make_unique<shells::TForm5>(shells::ShellWindow::Parts::OnFirstNeed);

    router.startRouting();
    const int code = QApplication::exec();

    testEnvironment.reset();
    industrial.reset();
    data::DM = nullptr;
    return code;
}

}  // namespace app
