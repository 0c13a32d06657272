// Program start: the data module, the router window and the hidden shells, then the one shell
// chosen by the first command-line argument.
#pragma once

#include <QStringList>
#include <QWidget>

namespace app {

// The router: the program's main window, which is never put on the screen (a see-through window
// needs a compositing window manager; without one it would show as a black dot above every other
// window). Once the event loop runs it shows the chosen shell modally and then closes itself, which
// ends the program.
class TForm3 : public QWidget {
    Q_OBJECT

public:
    explicit TForm3(QString firstArgument);
    ~TForm3() override;

    // The selection runs once, from the event loop, as soon as it runs.
    void startRouting();

private:
    void route();

    QString firstArgument_;
    bool routed_ = false;
};

extern TForm3* Form3;

// Runs the whole program on an existing application object with the given arguments (without
// the program's own name); returns the exit code.
int runProgram(const QStringList& arguments);

}  // namespace app
