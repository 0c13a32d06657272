// The pharmacy shell: the window shown when the program starts without argument.
#pragma once

#include "session/login.h"
#include "shells/shell_window.h"

class QLineEdit;
class QPushButton;
class QShortcut;

namespace shells {

class TerminationPanel;

class TForm1 : public ShellWindow, private session::LoginView {
    Q_OBJECT

public:
    TForm1();
    ~TForm1() override;

    // Runs the confirmation of the login panel (button "OK", Enter in the name field).
    void ConfirmLogin();

    // True while the login panel waits and Escape presses "Cancela".
    bool loginWaiting() const;

    // "Ajustes no BD": the supplier-code correction on the main database. A failure propagates to
    // the caller, which reports it through the program's error report.
    void AjustesnoBD1Click();

protected:
    void buildParts() override;
    void showStep() override;
    void activationStep() override;
    void runOwnTask(OwnTask task) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void creationStep();
    void buildLoginPanel();
    void openLoginPanel();
    void cancelLogin();

    // LoginView
    std::string nameText() const override;
    void setNameText(const std::string& text) override;
    void focusName() override;
    void hideLoginPanel() override;
    void showMessage(const std::string& text) override;
    void setCaption(const std::string& text) override;
    void requestClose() override;
    void leaveLoginMode() override;

    QFrame* painelLogin_ = nullptr;
    QLineEdit* editNome_ = nullptr;
    QPushButton* botOkSenha_ = nullptr;
    QPushButton* botCancSenha_ = nullptr;
    QShortcut* escape_ = nullptr;
    TerminationPanel* terminationPanel_ = nullptr;
};

// The most recently created pharmacy shell.
extern TForm1* Form1;

}  // namespace shells
