// The command line and console on POSIX systems, where both are UTF-8 already.
#include "cli/console.hpp"

namespace larch::tools {

Utf8Arguments::Utf8Arguments(int argc, char** argv) : strings_(argv, argv + argc) {
    for (std::string& s : strings_) {
        pointers_.push_back(s.data());
    }
    pointers_.push_back(nullptr);
}

void use_utf8_console() {}

void attach_parent_console() {}

}  // namespace larch::tools
