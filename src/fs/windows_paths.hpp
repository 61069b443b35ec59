// Windows alone: UTF-8 paths to the UTF-16 ones Win32 takes and back, and Win32 errors as
// errno values, for the layer and for the few callers that ask Windows itself (where the game
// keeps its files).
#pragma once

#include <optional>
#include <string>

namespace larch {

// UTF-8 to UTF-16 and back; nothing for a string that is not valid in its encoding.
std::optional<std::wstring> widen(const std::string& text);
std::optional<std::string> narrow_path(const std::wstring& text);

// The absolute form of a path (relative ones from the working directory), with backslashes and
// the "\\?\" prefix that lifts MAX_PATH; the path as given when Windows cannot resolve it.
std::wstring full_path(const std::wstring& path);

// The errno value closest to a Win32 error code (GetLastError).
int errno_of_windows_error(unsigned long error);

}  // namespace larch
