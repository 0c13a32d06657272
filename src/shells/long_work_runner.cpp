#include "shells/long_work_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "shells/panels/progress_panel.h"

namespace shells {
namespace {

// How often the progress panel shows what a long work has reported.
constexpr int kProgressRefreshMilliseconds = 100;

// Progress of a long work, written by its thread and read by the window's.
class SharedProgress : public care::WorkProgress {
  public:
    void report(std::uint64_t done, std::uint64_t total) override {
        total_.store(total, std::memory_order_relaxed);
        done_.store(done, std::memory_order_release);
    }
    std::uint64_t done() const { return done_.load(std::memory_order_acquire); }
    std::uint64_t total() const { return total_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
};

// Progress of a work run on the window's own thread: besides keeping the figures, a report made
// on that thread lets the window take its messages (paints, timers, an end request) now and then.
class ThreadlessProgress : public care::WorkProgress {
  public:
    explicit ThreadlessProgress(std::function<void(std::uint64_t, std::uint64_t)> takeMessages)
        : takeMessages_(std::move(takeMessages)), owner_(std::this_thread::get_id()) {
        sinceMessages_.start();
    }
    void report(std::uint64_t done, std::uint64_t total) override {
        // A work may report from helper threads of its own; only the window's thread takes messages.
        if (std::this_thread::get_id() != owner_ || sinceMessages_.elapsed() < kProgressRefreshMilliseconds)
            return;
        sinceMessages_.restart();
        takeMessages_(done, total);
    }

  private:
    std::function<void(std::uint64_t, std::uint64_t)> takeMessages_;
    std::thread::id owner_;
    QElapsedTimer sinceMessages_;
};

LongWorkRunner::ThreadMaker& workThreadMaker() {
    static LongWorkRunner::ThreadMaker maker;
    return maker;
}

std::jthread makeWorkThread(std::function<void()> body) {
    if (const LongWorkRunner::ThreadMaker& maker = workThreadMaker()) return maker(std::move(body));
    return std::jthread(std::move(body));
}

// The stop sources of the long works running now, so that an end of the program reaches them.
std::mutex runningWorksMutex;
std::vector<std::stop_source> runningWorkStops;
bool programEnding = false;

}  // namespace

LongWorkRunner::LongWorkRunner(std::function<void()> lastWorkEnded)
    : lastWorkEnded_(std::move(lastWorkEnded)) {}

bool LongWorkRunner::run(ProgressPanel& panel, care::ProgressStyle style, const care::BlockingWork& work) {
    std::stop_source stop;
    {
        std::lock_guard lock(runningWorksMutex);
        if (programEnding) stop.request_stop();
        runningWorkStops.push_back(stop);
    }
    // Whatever way this ends, the end of the program no longer reaches this work.
    const std::unique_ptr<std::stop_source, void (*)(std::stop_source*)> unlisted(
        &stop, [](std::stop_source* mine) {
            std::lock_guard lock(runningWorksMutex);
            const auto at = std::find(runningWorkStops.begin(), runningWorkStops.end(), *mine);
            if (at != runningWorkStops.end()) runningWorkStops.erase(at);
        });

    SharedProgress progress;
    std::exception_ptr error;
    std::atomic<bool> finished{false};
    QEventLoop loop;
    QTimer refresh;
    refresh.setInterval(kProgressRefreshMilliseconds);
    QObject::connect(&refresh, &QTimer::timeout, &loop, [&] {
        panel.setProgress(progress.done(), progress.total());
        if (finished.load()) loop.quit();
    });
    const auto runWork = [&](care::WorkProgress& reported) {
        try {
            work(stop.get_token(), reported);
        } catch (...) {
            error = std::current_exception();
        }
    };

    // A work counts as running from the moment it has started, and until it has ended.
    panel.startProgress(style);
    ++runningWorks_;
    {
        std::jthread worker;
        try {
            worker = makeWorkThread([&] {
                runWork(progress);
                finished.store(true);
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
        } catch (const std::system_error&) {
            // No thread can be made (the process or the system is at its limit). The work runs
            // here instead, so that it ends exactly as it would have, with its own result or
            // failure shown by its caller; its progress reports keep the window painting and
            // let an end of the program reach it.
            ThreadlessProgress here([&](std::uint64_t done, std::uint64_t total) {
                panel.setProgress(done, total);
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
            runWork(here);
            finished.store(true);
        }
        if (!finished.load()) refresh.start();
        // Paints and timers go on; menus, buttons and keys wait until the work has ended.
        while (!finished.load()) {
            if (loop.exec(QEventLoop::ExcludeUserInputEvents) < 0) {
                // The program's event loops are ending: the work stops, and the worker is waited
                // for when it goes out of scope.
                stop.request_stop();
                break;
            }
        }
    }
    refresh.stop();
    --runningWorks_;
    panel.endProgress();
    if (runningWorks_ == 0) lastWorkEnded_();
    if (error) std::rethrow_exception(error);
    return !stop.stop_requested();
}

void LongWorkRunner::setThreadMaker(ThreadMaker maker) {
    workThreadMaker() = std::move(maker);
}

void LongWorkRunner::stopAll() {
    std::lock_guard lock(runningWorksMutex);
    programEnding = true;
    for (std::stop_source& stop : runningWorkStops) stop.request_stop();
}

}  // namespace shells
