// The fitting of a monospaced font, known by its ratios, to the desktop's line boxes: how the page
// sizes its font as the desktop's SDL2_ttf does, and how the headless backend measures text as
// the page does. Pure, so that native tests run it.
#pragma once

namespace platform {

// The font's ascent, descent and advance per point (SDL2_ttf's points are pixels: 72 dpi), as
// the page measured them.
struct FontRatios {
    float ascent = 0.0f;
    float descent = 0.0f;
    float advance = 0.0f;
};

// Text metrics of the page's font at one point size, in pixels, rounded as FreeType rounds the
// desktop's: ascent and line height up, advance to the nearest.
struct FontSize {
    int points = 0;
    int ascent = 0;   // baseline below the line's top
    int height = 0;   // line height
    int advance = 0;  // per character: the font is monospaced
};

// A face whose lines have a height and whose characters an advance: only such a face fits.
bool usable_font(const FontRatios& font);

FontSize font_size_at(const FontRatios& font, int points);

// The largest point size whose line height is at most `pixels` (at least 1), as the desktop
// picks it. `font` must be usable_font.
FontSize fit_font_size(const FontRatios& font, int pixels);

// Characters of UTF-8 text: the bytes that do not continue a sequence.
int code_points(const char* text);

}  // namespace platform
