// Test double of the shell window for the database-care operations: records every call in order
// and runs blocking work inline, so tests check what an operation showed and in which order.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "care/care_view.h"

namespace care {

class FakeCareView : public CareView {
  public:
    void showProgressPanel(const std::string& caption) override {
        panelCaption = caption;
        panelVisible = true;
        calls.push_back("showProgressPanel:" + caption);
    }
    void setProgressPanelHeight(int pixels) override {
        panelHeight = pixels;
        calls.push_back("setProgressPanelHeight:" + std::to_string(pixels));
    }
    void hideProgressPanel() override {
        panelVisible = false;
        calls.push_back("hideProgressPanel");
    }
    void processMessages() override { calls.push_back("processMessages"); }
    void setButtonBarEnabled(bool enabled) override {
        buttonsEnabled = enabled;
        calls.push_back(enabled ? "enableButtons" : "disableButtons");
    }
    void showMessage(const std::string& text) override {
        messages.push_back(text);
        calls.push_back("showMessage");
    }
    bool runBlocking(ProgressStyle, const BlockingWork& work) override {
        calls.push_back("runBlocking");
        Recorder recorder(*this);
        if (stopBeforeWork) stop.request_stop();
        work(stop.get_token(), recorder);
        return !stop.stop_requested();
    }

    std::vector<std::string> calls;
    std::vector<std::string> messages;
    std::string panelCaption;
    int panelHeight = 0;
    bool panelVisible = false;
    bool buttonsEnabled = true;
    // Progress reports of the blocking work, in order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    // When set, the work sees its stop token requested from the start (the program asked to end).
    bool stopBeforeWork = false;
    std::stop_source stop;

  private:
    class Recorder : public WorkProgress {
      public:
        explicit Recorder(FakeCareView& view) : view_(view) {}
        void report(std::uint64_t done, std::uint64_t total) override { view_.reports.emplace_back(done, total); }

      private:
        FakeCareView& view_;
    };
};

}  // namespace care
