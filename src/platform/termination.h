// Requests from outside to end the program: a desktop logout or shutdown, a service manager, a
// technician's kill, Ctrl+C in a terminal (on POSIX systems SIGTERM, SIGINT and SIGHUP).
//
// The requests are taken by the program alone. Libraries that install handlers of their own (the
// database client library does at every attachment) never see them: the signals are blocked in
// every thread and a watcher thread of ours waits for them. The watcher sets a flag that any thread
// may read and makes a descriptor readable that the event loop watches; the event loop then ends
// the program in its orderly way.
//
// When the orderly end has not completed kForcedEndDelay after the request (the one thread is held
// up, for instance waiting for a database server), the watcher ends the process with status 0,
// but never while a TerminationDeferral is alive: writes that must leave a file whole or absent
// hold one.
#pragma once

#include <chrono>

namespace platform {

inline constexpr std::chrono::milliseconds kForcedEndDelay{800};

// Starts taking the requests. Call it first thing in main(), before any other thread exists, so
// that every thread made later inherits the blocked signals. A signal that was ignored when the
// program started (nohup) stays ignored. Calling it again does nothing. Returns false when the
// watcher could not be started; the requests then keep their default effect.
bool watchTerminationRequests();

// The descriptor that becomes readable once a request has arrived; -1 when nothing watches.
int terminationNoticeDescriptor();

// Empties the descriptor after the event loop has been woken by it.
void drainTerminationNotice();

// True once a request has arrived. Safe from any thread: long operations on worker threads poll it,
// stop, and remove what they had half written.
bool terminationRequested();

// The signal of the first request (SIGTERM, SIGINT, SIGHUP), 0 while there is none.
int terminationSignal();

// Takes the signals back after a library may have installed handlers of its own: blocks them again
// in the calling thread and puts the program's handlers back in place of the library's. Does
// nothing when watchTerminationRequests() has not run.
void reassertTerminationHandling();

// The program has gone through its orderly end; the forced end is no longer needed.
void orderlyEndReached();

// While one of these lives, the forced end waits. Hold it around writes that must not be cut off.
class TerminationDeferral {
  public:
    TerminationDeferral();
    ~TerminationDeferral();
    TerminationDeferral(const TerminationDeferral&) = delete;
    TerminationDeferral& operator=(const TerminationDeferral&) = delete;
};

}  // namespace platform
