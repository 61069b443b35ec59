#include "platform/font_fit.hpp"

#include <cmath>

namespace platform {

bool usable_font(const FontRatios& font) {
    return font.ascent + font.descent > 0.0f && font.advance > 0.0f;
}

FontSize font_size_at(const FontRatios& font, int points) {
    const auto p = static_cast<float>(points);
    return {points, static_cast<int>(std::ceil(font.ascent * p)),
            static_cast<int>(std::ceil((font.ascent + font.descent) * p)),
            static_cast<int>(std::lround(font.advance * p))};
}

FontSize fit_font_size(const FontRatios& font, int pixels) {
    // The line height grows by at least one pixel every 1 / (ascent + descent) points, so the
    // search ends after about pixels / (ascent + descent) sizes.
    int points = 1;
    while (font_size_at(font, points + 1).height <= pixels) {
        ++points;
    }
    return font_size_at(font, points);
}

int code_points(const char* text) {
    int count = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if ((static_cast<unsigned char>(*c) & 0xC0u) != 0x80u) {
            ++count;
        }
    }
    return count;
}

}  // namespace platform
