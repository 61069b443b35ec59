// A program's command line and console as the system gives them: the arguments in UTF-8, and
// output that a console shows as UTF-8. On POSIX systems both are so already; on Windows the
// C runtime's argv is in the ANSI code page and the console's output code page is the OEM one.
// One implementation per system (console_posix.cpp, console_windows.cpp), chosen by the build.
#pragma once

#include <string>
#include <vector>

namespace larch::tools {

// The process's arguments in UTF-8, argv[0] first, as main's argc and argv.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv);
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int argc() const { return static_cast<int>(strings_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;  // into strings_, then a null pointer
};

// Makes the console, if output goes to one, show the program's UTF-8 as such. For a console
// program, first thing in main.
void use_utf8_console();

// For a program without a console of its own (the game on Windows): when started from a
// console, writes its standard output and error there, unless they already go elsewhere (a file,
// a pipe). Nothing on systems where every program has its parent's terminal.
void attach_parent_console();

}  // namespace larch::tools
