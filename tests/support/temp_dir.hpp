// A fresh directory under the system's temporary directory, removed with everything in it when
// the fixture ends. Tests that touch files work only inside one of these.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

namespace larch::testing {

class TempDir {
public:
    // Under `parent`, the system's temporary directory unless another is given.
    explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
#ifdef _WIN32
        // No mkdtemp: a random name, made only if it is new.
        std::random_device random;
        for (int attempt = 0; path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                parent / ("larch-test-" + std::to_string(random()) + std::to_string(attempt));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
            }
        }
#else
        std::string pattern = (parent / "larch-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::filesystem::filesystem_error(
                "mkdtemp", std::error_code(errno, std::generic_category()));
        }
        path_ = pattern;
#endif
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const {
        return path_;
    }

private:
    std::filesystem::path path_;
};

// Changes the working directory for the fixture's lifetime (the game's paths are relative).
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace larch::testing
