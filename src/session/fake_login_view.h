// Test double of the pharmacy shell's login panel: keeps the field's text and records every call
// in order, so tests check what the login did to the window.
#pragma once

#include <string>
#include <vector>

#include "session/login.h"

namespace session {

class FakeLoginView : public LoginView {
  public:
    explicit FakeLoginView(std::string typed = {}) : text(std::move(typed)) {}

    std::string nameText() const override { return text; }
    void setNameText(const std::string& newText) override {
        text = newText;
        calls.push_back("setNameText:" + newText);
    }
    void focusName() override { calls.push_back("focusName"); }
    void hideLoginPanel() override { calls.push_back("hideLoginPanel"); }
    void showMessage(const std::string& message) override {
        messages.push_back(message);
        calls.push_back("showMessage");
    }
    void setCaption(const std::string& newCaption) override {
        caption = newCaption;
        calls.push_back("setCaption");
    }
    void requestClose() override {
        closeRequested = true;
        calls.push_back("requestClose");
    }
    void leaveLoginMode() override { calls.push_back("leaveLoginMode"); }

    std::string text;
    std::string caption;
    std::vector<std::string> messages;
    std::vector<std::string> calls;
    bool closeRequested = false;
};

}  // namespace session
