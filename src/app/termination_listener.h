// Ends the program cleanly when a termination request arrives (a desktop logout, a service manager,
// a kill): the open message boxes and dialogs are dismissed, the shown shells close as through their
// "Sair", and every event loop ends, the nested ones of the modal shells and message boxes included.
// The program then goes through its normal end: the windows are destroyed, the data module detaches
// the database connections, and the exit status is 0.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

namespace app {

class TerminationListener : public QObject {
  public:
    // Watches the platform's termination notice; a request that arrived before is answered as soon
    // as an event loop runs.
    TerminationListener();

  private:
    void endProgram();

    QPointer<QSocketNotifier> notifier_;
};

}  // namespace app
