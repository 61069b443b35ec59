// The console's control events on Windows as the tools' interruptions: which signal each
// becomes, that the process is kept for the program to finish when the system would end it on
// return, and that a hold defers the handler. Ctrl-C itself is sent through a console in the
// wine end-to-end test; the console closing, a log-off and a shut-down no program can send.
#ifdef _WIN32

#include "cli/interrupt.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <string>
#include <vector>

namespace larch::tools {
namespace {

constexpr DWORD PROMPT_MS = 10000;  // for what happens at once, however loaded the machine
// A return within this long would be seen; the routine is meant never to return.
constexpr DWORD HELD_MS = 300;

std::atomic<int> handled_signal{0};
std::atomic<int> handled_count{0};
HANDLE handled_event = nullptr;  // set by the handler

extern "C" void record_signal(int signal) {
    handled_signal.store(signal);
    handled_count.fetch_add(1);
    SetEvent(handled_event);
}

class ConsoleControl : public testing::Test {
protected:
    void SetUp() override {
        if (handled_event == nullptr) {
            handled_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
        ResetEvent(handled_event);
        handled_signal.store(0);
        handled_count.store(0);
        on_interruption(record_signal, true);
    }

    void TearDown() override { SetConsoleCtrlHandler(console_control_routine, FALSE); }

    // The routine called with `event` on a thread of its own, as the system calls it.
    static HANDLE deliver(DWORD event) {
        return CreateThread(
            nullptr, 0,
            [](void* parameter) -> DWORD {
                return static_cast<DWORD>(console_control_routine(
                    static_cast<DWORD>(reinterpret_cast<UINT_PTR>(parameter))));
            },
            reinterpret_cast<void*>(static_cast<UINT_PTR>(event)), 0, nullptr);
    }
};

TEST_F(ConsoleControl, EachEventIsTheSignalItStandsFor) {
    struct Case {
        DWORD event;
        const char* name;
        int signal;  // 0: not the tools' event, left to the next handler
    };
    const std::vector<Case> cases = {
        {CTRL_C_EVENT, "CTRL_C_EVENT", SIGINT},
        {CTRL_BREAK_EVENT, "CTRL_BREAK_EVENT", SIGINT},
        {CTRL_CLOSE_EVENT, "CTRL_CLOSE_EVENT", SIGTERM},
        {CTRL_LOGOFF_EVENT, "CTRL_LOGOFF_EVENT", SIGTERM},
        {CTRL_SHUTDOWN_EVENT, "CTRL_SHUTDOWN_EVENT", SIGTERM},
        {3, "an unused event number", 0},
        {7, "an event number past the last", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEvent(handled_event);
        handled_signal.store(0);
        handled_count.store(0);
        const HANDLE thread = deliver(c.event);
        ASSERT_NE(thread, nullptr);
        if (c.signal == SIGTERM) {
            // Handled at once, and then the routine keeps the system from ending the process:
            // the program's main, done saving, ends it.
            ASSERT_EQ(WaitForSingleObject(handled_event, PROMPT_MS), WAIT_OBJECT_0);
            EXPECT_EQ(handled_signal.load(), SIGTERM);
            EXPECT_EQ(WaitForSingleObject(thread, HELD_MS), static_cast<DWORD>(WAIT_TIMEOUT))
                << "returned: the system would end the process before the program saved";
            CloseHandle(thread);  // it sleeps until the test program ends
            continue;
        }
        ASSERT_EQ(WaitForSingleObject(thread, PROMPT_MS), WAIT_OBJECT_0);
        DWORD handled = 0;
        GetExitCodeThread(thread, &handled);
        CloseHandle(thread);
        if (c.signal == 0) {
            EXPECT_EQ(handled, static_cast<DWORD>(FALSE));
            EXPECT_EQ(handled_count.load(), 0);
        } else {
            EXPECT_EQ(handled, static_cast<DWORD>(TRUE));
            EXPECT_EQ(handled_count.load(), 1);
            EXPECT_EQ(handled_signal.load(), c.signal);
        }
    }
}

TEST_F(ConsoleControl, AnEventDuringAHoldIsHandledWhenTheHoldEnds) {
    HANDLE thread = nullptr;
    {
        const InterruptHold hold;
        thread = deliver(CTRL_C_EVENT);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(handled_event, HELD_MS), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(handled_count.load(), 0);
    }
    ASSERT_EQ(WaitForSingleObject(thread, PROMPT_MS), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(handled_count.load(), 1);
    EXPECT_EQ(handled_signal.load(), SIGINT);
}

}  // namespace
}  // namespace larch::tools

#endif  // _WIN32
