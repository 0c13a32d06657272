// The login of the pharmacy shell, run against the window through LoginView so that the logic
// is tested without a window.
#pragma once

#include <string>

namespace session {

// What ConfirmLogin needs of the pharmacy shell's login panel. Texts are code page 1252.
class LoginView {
  public:
    virtual ~LoginView() = default;
    virtual std::string nameText() const = 0;  // text of EditNome
    virtual void setNameText(const std::string& text) = 0;
    virtual void focusName() = 0;                           // input focus into EditNome
    virtual void hideLoginPanel() = 0;                      // hides PainelLogin
    virtual void showMessage(const std::string& text) = 0;  // modal, titled "ORVALIMA"
    virtual void setCaption(const std::string& text) = 0;   // window caption
    virtual void requestClose() = 0;                        // closes the shell once the handler ends
    virtual void leaveLoginMode() = 0;  // BotCancSenha stops being the Escape button; Panel1 shown
};

// Runs the confirmation of the typed name (button "OK" or Enter in EditNome).
// Database and file errors are not caught: they propagate to the program's error report.
void ConfirmLogin(LoginView& view);

}  // namespace session
