#include "app/termination_listener.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "platform/termination.h"
#include "shells/shell_window.h"

namespace app {

TerminationListener::TerminationListener() {
    const int descriptor = platform::terminationNoticeDescriptor();
    if (descriptor >= 0) {
        notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            platform::drainTerminationNotice();
            endProgram();
        });
    }
    if (platform::terminationRequested()) QTimer::singleShot(0, this, [this] { endProgram(); });
}

void TerminationListener::endProgram() {
    // Long work (a copy, the zipped backup, a statement) stops first and removes what it had half
    // written; the window waiting for it returns as soon as it has.
    shells::ShellWindow::stopRunningWork();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (!window->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(window)) {
            dialog->reject();
        } else if (auto* menu = qobject_cast<QMenu*>(window)) {
            menu->close();
        }
    }
    // The shells shown close as through "Sair"; each modal show then returns to what showed it.
    for (QWidget* window : windows) {
        if (window->isVisible() && qobject_cast<shells::ShellWindow*>(window) != nullptr) window->close();
    }
    // Every running event loop returns, and the ones that modal windows would start while the
    // program unwinds return at once, until the program's main loop has ended.
    QCoreApplication::exit(0);
}

}  // namespace app
