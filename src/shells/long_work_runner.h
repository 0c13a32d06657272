// The long works of a shell window: each runs on a thread of its own while the window goes on
// painting and its timers run, with menus, buttons and keys held until it ends; its progress is
// shown on the progress panel. Every work running in any shell can be asked to stop at once (the
// program is asked to end).
#pragma once

#include <functional>
#include <thread>

#include "care/care_view.h"

namespace shells {

class ProgressPanel;

class LongWorkRunner {
  public:
    // `lastWorkEnded` is called when the last work running on this runner has ended.
    explicit LongWorkRunner(std::function<void()> lastWorkEnded);

    // Runs `work` with its progress shown on `panel` and returns once it has ended: true, or false
    // when it was asked to stop. A failure of the work is thrown again here.
    bool run(ProgressPanel& panel, care::ProgressStyle style, const care::BlockingWork& work);

    // True while run() runs a work (nested when a timer starts one while another runs).
    bool running() const { return runningWorks_ > 0; }

    // Asks every long work running on any runner to stop as soon as it can. Each run() then returns
    // false once its work has stopped; a work started afterwards is asked to stop at once.
    static void stopAll();

    // Makes the thread a long work runs on; std::jthread unless replaced. A maker that throws
    // std::system_error stands for a process or system out of threads: run() then runs the work on
    // the calling thread. An empty maker puts the standard one back. For the tests.
    using ThreadMaker = std::function<std::jthread(std::function<void()>)>;
    static void setThreadMaker(ThreadMaker maker);

  private:
    std::function<void()> lastWorkEnded_;
    // Long works running now.
    int runningWorks_ = 0;
};

}  // namespace shells
