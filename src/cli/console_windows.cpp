// The command line and console on Windows: the arguments from the wide command line, converted
// to UTF-8, and the console's code pages set to UTF-8.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "cli/console.hpp"

namespace larch::tools {

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the terminating null
    return out;
}

// Whether a standard handle leads somewhere already (a console, a file, a pipe).
bool has_handle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            strings_.push_back(utf8(wide[i]));
        }
        LocalFree(wide);
    } else {
        // Without the wide command line, the C runtime's arguments are the best there is.
        strings_.assign(argv, argv + argc);
    }
    for (std::string& s : strings_) {
        pointers_.push_back(s.data());
    }
    pointers_.push_back(nullptr);
}

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

void attach_parent_console() {
    const bool out = has_handle(STD_OUTPUT_HANDLE);
    const bool err = has_handle(STD_ERROR_HANDLE);
    if ((out && err) || AttachConsole(ATTACH_PARENT_PROCESS) == 0) {
        return;
    }
    use_utf8_console();
    if (!out) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!err) {
        std::freopen("CONOUT$", "w", stderr);
    }
}

}  // namespace larch::tools
