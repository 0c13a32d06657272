// Program start: the data module, the router window and the hidden shells, then the one shell
// chosen by the first command-line argument.
#pragma once

#include <QStringList>
#include <QWidget>

namespace app {

// The router: an invisible main window whose activation shows the chosen shell modally and
// then closes itself, which ends the program.
class TForm3 : public QWidget {
    Q_OBJECT

public:
    explicit TForm3(QString firstArgument);
    ~TForm3() override;

protected:
    void showEvent(QShowEvent* event) override;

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
