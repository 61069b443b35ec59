// What the fuzz targets share: a failed property aborts (libFuzzer then keeps the input), and
// fuzzed bytes become a command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Stops the run on a broken property, naming it; libFuzzer keeps the input as a crash.
#define FUZZ_REQUIRE(condition)                                                                   \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

namespace larch::fuzz {

// A command line: the program's name, then the fuzzed bytes split at each NUL byte (the one
// byte no argument can hold).
class Arguments {
public:
    Arguments(const char* program, const uint8_t* data, size_t size) {
        storage_.emplace_back(program);
        storage_.emplace_back();
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\0') {
                storage_.emplace_back();
            } else {
                storage_.back().push_back(static_cast<char>(data[i]));
            }
        }
        if (size == 0) {
            storage_.pop_back();  // no bytes: no argument
        }
        for (const std::string& s : storage_) {
            argv_.push_back(s.c_str());
        }
        argv_.push_back(nullptr);
    }

    int argc() const { return static_cast<int>(argv_.size() - 1); }
    const char* const* argv() const { return argv_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<const char*> argv_;
};

// Parses the fuzzed bytes as the tool's command line with `parse` (a tool's
// parse_*_command). A parse that stops must stop as the tools do: status 0 after printing the
// help or the version on standard output, or status 2 after a usage error on standard error;
// one that goes on prints nothing. Returns the options, if any.
template <class Parse>
auto parse_fuzzed_command(const std::string& tool, const uint8_t* data, size_t size, Parse parse) {
    const Arguments args(tool.c_str(), data, size);
    std::ostringstream out;
    std::ostringstream err;
    const auto command = parse(args.argc(), args.argv(), out, err);
    const std::string printed = out.str();
    const std::string error = err.str();
    if (command.options) {
        FUZZ_REQUIRE(printed.empty() && error.empty());
    } else if (command.status == 0) {
        FUZZ_REQUIRE(!printed.empty() && error.empty());
    } else if (command.status == 1) {
        // A world the command line names that does not exist: one line, no usage.
        FUZZ_REQUIRE(error.rfind(tool + ": ", 0) == 0 && error.back() == '\n');
        FUZZ_REQUIRE(error.find('\n') == error.size() - 1);
        FUZZ_REQUIRE(error.find("no world named ") != std::string::npos);
    } else {
        FUZZ_REQUIRE(command.status == 2);
        FUZZ_REQUIRE(error.rfind(tool + ": ", 0) == 0 && error.back() == '\n');
        FUZZ_REQUIRE(error.find("\nUsage: " + tool + " ") != std::string::npos);
    }
    return command.options;
}

}  // namespace larch::fuzz
