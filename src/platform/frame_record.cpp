#include "platform/frame_record.hpp"

#include <utility>

namespace platform {
namespace {

bool same_rectangle(const Rectangle& a, const Rectangle& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool same_screen_rect(const ScreenRect& a, const ScreenRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

bool operator==(const QuadDraw& a, const QuadDraw& b) {
    return a.texture_id == b.texture_id && same_rectangle(a.source, b.source) &&
           same_screen_rect(a.dest, b.dest) && a.tint == b.tint;
}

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
    return a.cleared_ == b.cleared_ && a.clear_color_ == b.clear_color_ && a.quads_ == b.quads_ &&
           a.texts_ == b.texts_;
}

void PresentFilter::drawn(FrameRecord& frame) {
    std::swap(on_screen_, frame);
    frame.reset();
    on_screen_valid_ = true;
}

}  // namespace platform
