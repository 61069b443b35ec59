// Interruptions on Windows: the console's control events, which the system delivers on a thread
// of its own, so a lock is enough to hold them back.
#include <windows.h>

#include <csignal>
#include <mutex>

#include "cli/interrupt.hpp"

namespace larch::tools {

namespace {

std::mutex hold_lock;  // held by InterruptHold, and by the handler while it runs
InterruptHandler installed = nullptr;

}  // namespace

BOOL WINAPI console_control_routine(DWORD event) {
    int signal = 0;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            signal = SIGINT;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            signal = SIGTERM;
            break;
        default:
            return FALSE;  // the next handler's, or the system's
    }
    {
        const std::lock_guard<std::mutex> lock(hold_lock);
        installed(signal);
    }
    if (signal == SIGTERM) {
        // The system ends the process as soon as this returns: wait instead, so the program
        // finishes what the handler asked for (main's return ends the process), within the
        // few seconds the system grants.
        Sleep(INFINITE);
    }
    return TRUE;
}

void on_interruption(InterruptHandler handler, bool /*with_hangup: Windows says SIGTERM*/) {
    installed = handler;
    SetConsoleCtrlHandler(console_control_routine, TRUE);
}

void end_by_interruption(int signal) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + signal));
}

void remove_file_in_handler(const char* path) {
    wchar_t wide[MAX_PATH * 4];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide,
                            static_cast<int>(sizeof wide / sizeof wide[0])) > 0) {
        DeleteFileW(wide);
    }
}

struct InterruptHold::Held {
    std::lock_guard<std::mutex> lock{hold_lock};
};

InterruptHold::InterruptHold() : held_(std::make_unique<Held>()) {}

InterruptHold::~InterruptHold() = default;

}  // namespace larch::tools
