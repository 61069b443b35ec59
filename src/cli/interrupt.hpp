// Asking a console program to stop, as the system does it, one implementation per system
// (interrupt_posix.cpp, interrupt_windows.cpp), chosen by the build:
// - SIGINT: Ctrl-C (on Windows Ctrl-Break too);
// - SIGTERM: a request to end (kill, a batch system's pre-emption); on Windows the console
//   window closing, the user logging off, the system shutting down;
// - SIGHUP, where asked for: the terminal going away (POSIX only; Windows says SIGTERM).
#pragma once

#include <memory>

namespace larch::tools {

using InterruptHandler = void (*)(int signal);

// Has `handler` called with the signal's number for each of those interruptions that the
// process does not ignore. On POSIX it runs as a signal handler, so it may only make calls safe
// there; on Windows on the console's own thread. On Windows the process ends when the handler
// returns for a console that closes or a session that ends; until then the program's own
// threads go on (a search saves itself, main returns and ends the process).
void on_interruption(InterruptHandler handler, bool with_hangup);

#ifdef _WIN32
// The routine on_interruption registers for the console's control events, as the system calls
// it on a thread of its own: `event` a CTRL_*_EVENT, the result whether it was handled (a BOOL).
// Its own so that the events no program can send (the console closing, a log-off, a shut-down)
// can be tried.
int __stdcall console_control_routine(unsigned long event);
#endif

// Ends the process as the interruption would have without a handler: on POSIX by the signal
// (so the status says which), delivered as soon as the handler returns, which it must do next;
// on Windows at once, with status 128 + signal. For a handler only.
void end_by_interruption(int signal);

// Removes the file at `path` (UTF-8) with calls safe in a handler; errors are ignored.
void remove_file_in_handler(const char* path);

// Holds interruptions back from the handler while it lives, so that what the handler reads
// changes as one: an interruption that comes meanwhile is handled when the hold ends. On POSIX
// only the calling thread's signals are held, so it belongs before other threads start.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

private:
    struct Held;  // what the system needs to end the hold
    std::unique_ptr<Held> held_;
};

}  // namespace larch::tools
