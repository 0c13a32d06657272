// What the database-care operations (copies, zipped backup, adjustments) need of the shell window:
// the progress panel `Painel_Fazendo_BKP`, the button bar, the message box, and a way to run long
// work while the window keeps painting. The shells implement it; tests use FakeCareView.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace care {

// What a long operation reports while it runs. Safe to call from any thread, as often as wanted.
class WorkProgress {
  public:
    virtual ~WorkProgress() = default;
    // `done` of `total` units (bytes) have been handled; a total of 0 means the amount is unknown.
    virtual void report(std::uint64_t done, std::uint64_t total) = 0;
};

// How the progress panel shows what the work reports.
enum class ProgressStyle {
    Share,              // a bar with the share done
    ShareAndBytesRead,  // the bar and the amount read so far ("120 de 512 MB")
};

// A long operation: runs to its end, or stops early (leaving nothing half-written) once `stop`
// is requested because the program is asked to end. It reports progress through `progress`.
using BlockingWork = std::function<void(std::stop_token stop, WorkProgress& progress)>;

class CareView {
  public:
    virtual ~CareView() = default;

    // Replaces the caption of `Painel_Fazendo_BKP` (code page 1252), shows the panel and paints
    // the window at once.
    virtual void showProgressPanel(const std::string& caption) = 0;
    // Sets the height of `Painel_Fazendo_BKP` in pixels; it keeps it afterwards.
    virtual void setProgressPanelHeight(int pixels) = 0;
    virtual void hideProgressPanel() = 0;
    // Processes the pending window messages (paints, timers), as the long steps do between parts.
    virtual void processMessages() = 0;
    // Enables or disables every button of the shell's button bar `Panel1`.
    virtual void setButtonBarEnabled(bool enabled) = 0;
    // The program's modal message box (code page 1252 text, carriage returns break lines).
    virtual void showMessage(const std::string& text) = 0;

    // Runs `work` to its end and returns then. Meanwhile the window repaints and the progress
    // panel shows what the work reports, but no menu, button or key takes input. The work may run
    // on another thread; an error it throws is thrown again here, in the caller's thread.
    // Returns false when the program was asked to end while the work ran (the work saw its stop
    // token requested); the caller then shows nothing more.
    virtual bool runBlocking(ProgressStyle style, const BlockingWork& work) = 0;
};

}  // namespace care
