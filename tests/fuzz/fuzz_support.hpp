// What the fuzz targets share: a failed property aborts (libFuzzer then keeps the input), and
// fuzzed bytes become a command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// True when a usage error was printed as the tools print one: "TOOL: ..." lines, the usage.
inline bool is_usage_error(const std::string& err, const std::string& tool) {
    return err.rfind(tool + ": ", 0) == 0 &&
           err.find("\nUsage: " + tool + " ") != std::string::npos && err.back() == '\n';
}

}  // namespace larch::fuzz
