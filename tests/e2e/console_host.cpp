// A console that a program is started from, for the Windows build's end-to-end test under wine:
// it runs one program on its own console (the one it was given, or a new one), as a command
// prompt would, can send that console's Ctrl-C once a file shows the program under way, and
// writes what the program left on the console to a file as UTF-8.
//
//   larch_console_host [--detached] [--stdout FILE] [--screen FILE]
//                      [--ctrl-c-when PATTERN | --ctrl-c-when-written PATTERN]
//                      [--timeout SECONDS] -- PROGRAM [ARGUMENT...]
//
// --detached starts the program as Windows starts a GUI program from a console: attached to
// none and with no standard handles (but --stdout's). PATTERN is a file name, wildcards allowed:
// the console's Ctrl-C is sent once such a file exists (--ctrl-c-when) or holds a byte
// (--ctrl-c-when-written). Ctrl-Break is not offered: wine refuses to generate it. The status
// is the program's; 124 when it outlives the timeout (it is then ended), 125 when this host
// fails, 126 when the system refuses to generate the Ctrl-C.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int TIMED_OUT = 124;
constexpr int HOST_FAILED = 125;
constexpr int EVENT_REFUSED = 126;
constexpr SHORT SCREEN_WIDTH = 400;  // columns: the longest line of a program's help fits
constexpr SHORT SCREEN_HEIGHT = 2000;

struct Options {
    bool detached = false;
    std::wstring stdout_file;
    std::wstring screen_file;
    std::wstring when;  // the pattern awaited before the Ctrl-C; none: no Ctrl-C
    bool when_written = false;
    DWORD timeout_ms = 120000;
    std::vector<std::wstring> command;
};

int fail(const char* what) {
    std::fprintf(stderr, "larch_console_host: %s (error %lu)\n", what, GetLastError());
    return HOST_FAILED;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// One argument as CommandLineToArgvW reads it back: quoted, a quote escaped, and the
// backslashes before a quote (or before the closing one) doubled.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

bool parse(int argc, wchar_t** argv, Options& options) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == L"--") {
            ++i;
            break;
        }
        if (arg == L"--detached") {
            options.detached = true;
        } else if (arg == L"--stdout" && has_value) {
            options.stdout_file = argv[++i];
        } else if (arg == L"--screen" && has_value) {
            options.screen_file = argv[++i];
        } else if ((arg == L"--ctrl-c-when" || arg == L"--ctrl-c-when-written") && has_value) {
            options.when = argv[++i];
            options.when_written = arg == L"--ctrl-c-when-written";
        } else if (arg == L"--timeout" && has_value) {
            options.timeout_ms = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10) * 1000);
        } else {
            return false;
        }
    }
    options.command.assign(argv + i, argv + argc);
    return !options.command.empty();
}

// Whether a file matching the pattern exists (and, asked, holds a byte).
bool awaited_file(const Options& options) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(options.when.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool seen = false;
    do {
        seen = !options.when_written || found.nFileSizeHigh != 0 || found.nFileSizeLow != 0;
    } while (!seen && FindNextFileW(search, &found));
    FindClose(search);
    return seen;
}

// The console's lines from `first` to the cursor, without their trailing blanks.
std::string screen_lines(HANDLE screen, SHORT first) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) {
        return {};
    }
    std::string text;
    std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
    for (SHORT y = first; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        if (y == info.dwCursorPosition.Y && info.dwCursorPosition.X == 0) {
            break;  // the empty line after the last one written
        }
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), {0, y},
                                    &read);
        std::wstring line(row.data(), read);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += utf8(line) + "\n";
    }
    return text;
}

BOOL WINAPI survive_own_event(DWORD) {
    return TRUE;  // the event is for the program: the host goes on to report its status
}

int run(const Options& options) {
    // A console of the host's own: the terminal wine gave it, or a new one.
    if (GetConsoleWindow() == nullptr && !AllocConsole()) {
        return fail("no console");
    }
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        return fail("cannot open CONOUT$");
    }
    // Wide and tall enough that nothing wraps or scrolls away; the size the console has will
    // do where it refuses.
    SetConsoleScreenBufferSize(screen, {SCREEN_WIDTH, SCREEN_HEIGHT});
    CONSOLE_SCREEN_BUFFER_INFO before;
    if (!GetConsoleScreenBufferInfo(screen, &before)) {
        return fail("cannot read the console");
    }
    // The program's output starts on a line of its own.
    const SHORT first =
        static_cast<SHORT>(before.dwCursorPosition.Y + (before.dwCursorPosition.X > 0 ? 1 : 0));
    if (before.dwCursorPosition.X > 0) {
        DWORD written = 0;
        WriteConsoleW(screen, L"\n", 1, &written, nullptr);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE child_stdout = nullptr;
    if (!options.stdout_file.empty()) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        child_stdout = CreateFileW(options.stdout_file.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (child_stdout == INVALID_HANDLE_VALUE) {
            return fail("cannot create the --stdout file");
        }
    }
    if (options.detached || child_stdout != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        const bool console = !options.detached;
        startup.hStdInput = console ? GetStdHandle(STD_INPUT_HANDLE) : nullptr;
        startup.hStdOutput = child_stdout != nullptr ? child_stdout : (console ? screen : nullptr);
        startup.hStdError = console ? screen : nullptr;
        if (console) {
            SetHandleInformation(screen, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
    }
    std::wstring command_line;
    for (const std::wstring& argument : options.command) {
        command_line += (command_line.empty() ? L"" : L" ") + quoted(argument);
    }
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        options.detached ? DETACHED_PROCESS : 0, nullptr, nullptr, &startup,
                        &child)) {
        return fail("cannot start the program");
    }
    if (child_stdout != nullptr) {
        CloseHandle(child_stdout);
    }
    CloseHandle(child.hThread);

    const ULONGLONG deadline = GetTickCount64() + options.timeout_ms;
    auto left = [&] {
        const ULONGLONG now = GetTickCount64();
        return now >= deadline ? DWORD{0} : static_cast<DWORD>(deadline - now);
    };
    int status = 0;
    if (!options.when.empty()) {
        // Polled: the program shows it is under way only by the files it makes.
        while (!awaited_file(options)) {
            if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0 || left() == 0) {
                break;
            }
            Sleep(20);
        }
        if (WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT && left() > 0) {
            SetConsoleCtrlHandler(survive_own_event, TRUE);
            if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
                std::fprintf(stderr,
                             "larch_console_host: GenerateConsoleCtrlEvent refused (error %lu)\n",
                             GetLastError());
                status = EVENT_REFUSED;
            }
        }
    }
    if (WaitForSingleObject(child.hProcess, left()) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, TIMED_OUT);
        WaitForSingleObject(child.hProcess, INFINITE);
        status = TIMED_OUT;
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    if (status == 0) {
        status = static_cast<int>(code);
    }

    if (!options.screen_file.empty()) {
        const std::string text = screen_lines(screen, first);
        FILE* out = _wfopen(options.screen_file.c_str(), L"wb");
        if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
            std::fclose(out) != 0) {
            return fail("cannot write the --screen file");
        }
    }
    return status;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    Options options;
    if (argv == nullptr || !parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: larch_console_host [--detached] [--stdout FILE] "
                     "[--screen FILE] [--ctrl-c-when[-written] PATTERN] [--timeout SECONDS] "
                     "-- PROGRAM [ARGUMENT...]\n");
        return HOST_FAILED;
    }
    return run(options);
}
