// Text laid out in the window: where a UTF-8 string's characters start, how wide it is drawn,
// and lines cut or wrapped to a width in pixels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace larch {

// What a cut line ends with.
inline constexpr const char* ELLIPSIS = "\u2026";

// The start of the character after the one at `at`, and of the one before it.
std::size_t next_character(const std::string& text, std::size_t at);
std::size_t previous_character(const std::string& text, std::size_t at);
// The byte offsets where the characters of text start, and its end.
std::vector<std::size_t> character_starts(const std::string& text);

// Pixels the text takes drawn at font_size.
int text_width(const std::string& text, int font_size);
// The text, or as much of its start as fits in `width` pixels followed by an ellipsis.
std::string fit_line(const std::string& text, int width, int font_size);
// The text in lines of at most `width` pixels, broken at spaces (a word wider than a line is
// broken where it must be); at most max_lines, the last one ellipsised when the text goes on.
std::vector<std::string> wrap_text(const std::string& text, int width, int font_size,
                                   std::size_t max_lines);

}  // namespace larch
