// The application object. Every event handler runs guarded: an error that a handler does not
// handle ends that handler, is shown with its text in a message box titled "ORVALIMA", and the
// program goes on.
#pragma once

#include <QApplication>

namespace app {

class Program : public QApplication {
public:
    Program(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace app
