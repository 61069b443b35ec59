// Interruptions on POSIX systems: signals.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "cli/interrupt.hpp"

namespace larch::tools {

namespace {

constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void on_interruption(InterruptHandler handler, bool with_hangup) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int s : HELD_SIGNALS) {
        if (s == SIGHUP && !with_hangup) {
            continue;
        }
        struct sigaction previous {};
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(s, &action, nullptr);
        }
    }
}

void end_by_interruption(int signal) {
    ::signal(signal, SIG_DFL);
    // Held back while its handler runs: delivered, with the default action, on return.
    ::raise(signal);
}

void remove_file_in_handler(const char* path) {
    unlink(path);
}

struct InterruptHold::Held {
    sigset_t previous;
};

InterruptHold::InterruptHold() : held_(std::make_unique<Held>()) {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : HELD_SIGNALS) {
        sigaddset(&set, s);
    }
    pthread_sigmask(SIG_BLOCK, &set, &held_->previous);
}

InterruptHold::~InterruptHold() {
    pthread_sigmask(SIG_SETMASK, &held_->previous, nullptr);
}

}  // namespace larch::tools
