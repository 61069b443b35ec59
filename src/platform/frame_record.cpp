#include "platform/frame_record.hpp"

#include <cstring>
#include <utility>

namespace platform {

bool operator==(const TextLine& a, const TextLine& b) {
    return a.x == b.x && a.y == b.y && a.font_size == b.font_size && a.color == b.color &&
           a.quads_before == b.quads_before && a.text == b.text;
}

void FrameRecord::clear(Color color) {
    quads_.clear();
    texts_.clear();
    cleared_ = true;
    clear_color_ = color;
}

void FrameRecord::add_quad(unsigned int texture_id, const Rectangle& source, const ScreenRect& dest,
                           Color tint) {
    quads_.push_back(QuadDraw{texture_id, source, dest, tint});
}

void FrameRecord::add_text(const char* text, int x, int y, int font_size, Color color) {
    texts_.push_back(TextLine{text, x, y, font_size, color, quads_.size()});
}

void FrameRecord::reset() {
    quads_.clear();
    texts_.clear();
    cleared_ = false;
    clear_color_ = BLANK;
}

bool operator==(const FrameRecord& a, const FrameRecord& b) {
    // Quads are compared by their bytes, which is quick for the thousands a frame may hold: the
    // same bytes draw the same picture, and the few values equal under == with other bytes
    // (0 and -0) only cost a redraw. The record has no padding, so no byte is left undefined.
    static_assert(sizeof(QuadDraw) == sizeof(unsigned int) + 2 * sizeof(Rectangle) + sizeof(Color));
    const auto same_quads = [](const std::vector<QuadDraw>& x, const std::vector<QuadDraw>& y) {
        return x.size() == y.size() &&
               (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(QuadDraw)) == 0);
    };
    return a.cleared_ == b.cleared_ && a.clear_color_ == b.clear_color_ &&
           same_quads(a.quads_, b.quads_) && a.texts_ == b.texts_;
}

void PresentFilter::drawn(FrameRecord& frame) {
    std::swap(on_screen_, frame);
    frame.reset();
    on_screen_valid_ = true;
}

}  // namespace platform
