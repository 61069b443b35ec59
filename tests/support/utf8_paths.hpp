// Paths as the file-system layer and the programs take them: UTF-8 strings on every system,
// where std::filesystem keeps wide characters on Windows.
#pragma once

#include <filesystem>
#include <string>

namespace larch::testing {

inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace larch::testing
