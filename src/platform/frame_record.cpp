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

namespace {

// Quads are compared by their bytes, which is quick for the thousands a frame may hold: the
// same bytes draw the same picture, and the few values equal under == with other bytes (0 and
// -0) only cost a redraw. The record has no padding, so no byte is left undefined.
bool same_quads(const std::vector<QuadDraw>& x, const std::vector<QuadDraw>& y) {
    static_assert(sizeof(QuadDraw) == sizeof(unsigned int) + 2 * sizeof(Rectangle) + sizeof(Color));
    return x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(QuadDraw)) == 0);
}

}  // namespace

bool operator==(const FrameRecord& a, const FrameRecord& b) {
    return a.cleared_ == b.cleared_ && a.clear_color_ == b.clear_color_ &&
           same_quads(a.quads_, b.quads_) && a.texts_ == b.texts_;
}

std::optional<std::vector<std::size_t>> changed_lines(const FrameRecord& shown,
                                                      const FrameRecord& next) {
    if (!shown.cleared_ || !next.cleared_ || !(shown.clear_color_ == next.clear_color_) ||
        shown.texts_.size() != next.texts_.size() || !same_quads(shown.quads_, next.quads_)) {
        return std::nullopt;
    }
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < next.texts_.size(); ++i) {
        const TextLine& a = shown.texts_[i];
        const TextLine& b = next.texts_[i];
        if (a.x != b.x || a.y != b.y || a.font_size != b.font_size || !(a.color == b.color) ||
            a.quads_before != b.quads_before) {
            return std::nullopt;
        }
        if (a.text != b.text) {
            changed.push_back(i);
        }
    }
    return changed;
}

void PresentFilter::drawn(FrameRecord& frame) {
    std::swap(on_screen_, frame);
    frame.reset();
    on_screen_valid_ = true;
}

}  // namespace platform
