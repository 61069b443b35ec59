// What one frame draws, kept so that a backend can tell a frame from the one on screen: the
// clear colour, every texture quad and every text line, in submission order. A frame equal to
// the one on screen need not be drawn or presented at all; the window keeps showing it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/common.hpp"
#include "platform/types.hpp"

namespace platform {

// One texture cell after culling; `dest` in screen pixels, `source` in the texture's pixels.
struct QuadDraw {
    unsigned int texture_id;
    Rectangle source;
    ScreenRect dest;
    Color tint;
};

// One line of text with its top-left corner at (x, y), in screen pixels.
struct TextLine {
    std::string text;
    int x;
    int y;
    int font_size;  // pixels
    Color color;
    std::size_t quads_before;  // quads of the frame submitted before this line: its place in order
};

bool operator==(const TextLine& a, const TextLine& b);

class FrameRecord {
public:
    // Everything recorded so far would be painted over, so it is forgotten.
    void clear(Color color);
    void add_quad(unsigned int texture_id, const Rectangle& source, const ScreenRect& dest,
                  Color tint);
    void add_text(const char* text, int x, int y, int font_size, Color color);
    // Empties the record for the next frame, keeping its storage.
    void reset();

    bool cleared() const { return cleared_; }
    Color clear_color() const { return clear_color_; }  // BLANK unless cleared()
    const std::vector<QuadDraw>& quads() const { return quads_; }
    const std::vector<TextLine>& texts() const { return texts_; }

    // Two records are equal when they put the same picture on the screen: same clear colour,
    // same quads (by their bytes) and lines in the same order.
    friend bool operator==(const FrameRecord& a, const FrameRecord& b);
    // When `next` puts the same picture as `shown` on the screen but for the text of some lines
    // (both cleared to the same colour, the same quads, as many lines each in the same place of
    // the order, at the same corner, size and colour), the indices of the lines whose text
    // differs; nothing when anything else differs. A backend may then draw those lines' boxes
    // alone, as a frame whose only change is the frame-rate counter needs.
    friend std::optional<std::vector<std::size_t>> changed_lines(const FrameRecord& shown,
                                                                 const FrameRecord& next);

private:
    bool cleared_ = false;
    Color clear_color_ = BLANK;
    std::vector<QuadDraw> quads_;
    std::vector<TextLine> texts_;
};

// Decides for each finished frame whether it must reach the screen: only when it differs from
// the frame on screen, or when that picture may be gone (the window was exposed, resized, shown
// or restored, the display changed, a texture changed). Any doubt counts as a lost picture.
class PresentFilter {
public:
    // The picture on screen can no longer be trusted: the next frame is drawn whatever it holds.
    void invalidate() { on_screen_valid_ = false; }
    // A frame that does not clear draws over whatever the buffer holds, so it is always drawn.
    bool must_draw(const FrameRecord& frame) const {
        return !on_screen_valid_ || !frame.cleared() || !(frame == on_screen_);
    }
    // The frame was drawn and presented and is now the one on screen. `frame` is left empty
    // (with the old record's storage) for the next frame.
    void drawn(FrameRecord& frame);
    // The frame on screen, when it can be trusted.
    const FrameRecord* on_screen() const { return on_screen_valid_ ? &on_screen_ : nullptr; }

private:
    bool on_screen_valid_ = false;  // false until a frame has been drawn
    FrameRecord on_screen_;
};

}  // namespace platform
