// A process other than the test's own that is alive while the object lives: its pid names the
// writer of a write in progress ("NAME.tmp-PID-N"), which every clean-up must leave alone.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace larch::testing {

class LiveProcess {
public:
#ifdef _WIN32
    // Windows has no process that always has one pid: a copy of this program started suspended,
    // so it runs none of its code, and ended when the object goes.
    LiveProcess() {
        std::wstring program(32768, L'\0');
        const DWORD length =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0 || length >= program.size()) {
            throw std::runtime_error("cannot name this program: error " +
                                     std::to_string(GetLastError()));
        }
        program.resize(length);
        std::wstring command = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                           CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                           &process_) == 0) {
            throw std::runtime_error("cannot start a process: error " +
                                     std::to_string(GetLastError()));
        }
    }
    ~LiveProcess() {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, INFINITE);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    pid_t pid() const {
        return static_cast<pid_t>(process_.dwProcessId);
    }
#else
    // init, which is there as long as the system is (another user's: alive, though it may not
    // be signalled).
    LiveProcess() = default;
    pid_t pid() const {
        return 1;
    }
#endif
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

private:
#ifdef _WIN32
    PROCESS_INFORMATION process_{};
#endif
};

}  // namespace larch::testing
