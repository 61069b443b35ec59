/*
 * Measures and cuts UTF-8 text at character boundaries, working in byte offsets. The stepping
 * functions skip continuation bytes, and character_starts uses them to list the offsets at which
 * the cutting code may split. wrap_text fills lines word by word and hands any overflow to
 * fit_line, which adds the ellipsis. No state is kept between calls.
 */
#include "game/text_layout.hpp"

#include <sstream>

#include "platform/raylib.hpp"

namespace larch {

namespace {

bool continues_character(char byte) {
    // Continuation bytes have the form 10xxxxxx: in é, 0xC3 masks to 0xC0 and starts the
    // character, 0xA9 masks to 0x80.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::size_t next_character(const std::string& text, std::size_t at) {
    if (at >= text.size()) {
        return text.size();
    }
    ++at;
    while (at < text.size() && continues_character(text[at])) {
        ++at;
    }
    return at;
}
std::size_t previous_character(const std::string& text, std::size_t at) {
    if (at == 0) {
        return 0;
    }
    --at;
    while (at > 0 && continues_character(text[at])) {
        --at;
    }
    return at;
}

std::vector<std::size_t> character_starts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at = next_character(text, at)) {
        starts.push_back(at);
    }
    // With the end included, starts[n] is the byte length of the first n characters: "aé" gives 0,
    // 1, 3.
    starts.push_back(text.size());
    return starts;
}

int text_width(const std::string& text, int font_size) {
    return MeasureText(text.c_str(), font_size);
}

std::string fit_line(const std::string& text, int width, int font_size) {
    if (text_width(text, font_size) <= width) {
        return text;
    }
    const std::vector<std::size_t> starts = character_starts(text);
    // The longest prefix that fits with the ellipsis: binary search over the characters.
    std::size_t low = 0;
    std::size_t high = starts.size() - 1;
    while (low < high) {
        // Rounded up so that the search ends: with low 3 and high 4, rounding down would try 3
        // forever.
        const std::size_t middle = (low + high + 1) / 2;
        if (text_width(text.substr(0, starts[middle]) + ELLIPSIS, font_size) <= width) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // With low still 0 the ellipsis stands alone, even if it is wider than width.
    return text.substr(0, starts[low]) + ELLIPSIS;
}

std::vector<std::string> wrap_text(const std::string& text, int width, int font_size,
                                   std::size_t max_lines) {
    std::vector<std::string> lines;
    std::string line;
    const auto take_word = [&](std::string word) {
        const std::string joined = line.empty() ? word : line + " " + word;
        if (text_width(joined, font_size) <= width) {
            line = joined;
            return;
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        // Too wide alone: whole lines of its characters, then the rest goes on.
        while (text_width(word, font_size) > width) {
            const std::vector<std::size_t> starts = character_starts(word);
            std::size_t fits = 1;  // at least one character a line, however narrow the window
            while (fits + 1 < starts.size() &&
                   text_width(word.substr(0, starts[fits + 1]), font_size) <= width) {
                ++fits;
            }
            lines.push_back(word.substr(0, starts[fits]));
            word.erase(0, starts[fits]);
        }
        // May be empty after the splitting, in which case the next word starts without a space.
        line = word;
    };
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        take_word(word);
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    // max_lines must be at least 1. The overflow is joined back on because fit_line adds an
    // ellipsis only to text that is too wide, and the last kept line alone may fit.
    if (lines.size() > max_lines) {
        std::string rest = lines[max_lines - 1];
        for (std::size_t i = max_lines; i < lines.size(); ++i) {
            rest += " " + lines[i];
        }
        lines.resize(max_lines - 1);
        lines.push_back(fit_line(rest, width, font_size));
    }
    return lines;
}

}  // namespace larch
