// The browser backend's pure parts, kept apart from the page so that native tests run them: the
// pacing of animation frames to the target rate, and the fitting of the page's font to the
// desktop's line boxes.
#pragma once

namespace platform::web {

// Animation frames come at the display's rate; frames run on the ones that fall due at the
// target rate, on a schedule kept from its start so that 60 of a 144 Hz display's frames a
// second run, evenly spread. A frame more than a period late starts the schedule again.
class FramePacer {
public:
    // Whether the animation frame at now_ms (milliseconds) runs a frame; fps <= 0: every one.
    bool due(double now_ms, int fps);

private:
    bool started_ = false;
    double next_ms_ = 0.0;  // milliseconds, when the next frame is due
};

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

}  // namespace platform::web
