/*
 * Holds the arithmetic behind typed text, frame rates and frame deadlines, plus the PNG loading
 * that textures go through. The rate counter and the schedule keep state between calls: one takes
 * a length per frame and averages over a sliding window, the other must be started before its
 * deadlines mean anything. Loading runs in stages, reading the file, checking its header and then
 * decoding, and the first stage that fails ends it with the reason in `error`.
 */
#include "platform/common.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "image/png_input.hpp"
#include "platform/image.hpp"

namespace platform {

std::vector<int> utf8_code_points(std::string_view text) {
    constexpr int REPLACEMENT = 0xFFFD;
    std::vector<int> points;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The sequence's length, its lead byte's payload and the smallest value it may encode
        // (a longer form of a smaller value is not valid UTF-8).
        std::size_t length = 1;
        int value = lead;
        int smallest = 0;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, value = lead & 0x07, smallest = 0x10000;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, value = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0x80) {
            points.push_back(REPLACEMENT);
            ++i;
            continue;
        }
        std::size_t taken = 1;
        // Stops at the first byte that is no continuation. E2 82 AC gathers 0x2, 0x82, then
        // 0x20AC.
        while (taken < length && i + taken < text.size() &&
               (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
            value = (value << 6) | (static_cast<unsigned char>(text[i + taken]) & 0x3F);
            ++taken;
        }
        const bool valid = taken == length && value >= smallest && value <= 0x10FFFF &&
                           !(value >= 0xD800 && value <= 0xDFFF);
        points.push_back(valid ? value : REPLACEMENT);
        // Skips only the bytes taken, so the byte that broke a sequence is read again as a lead:
        // E2 41 gives U+FFFD, then 'A'.
        i += taken;
    }
    return points;
}

void FpsCounter::add_frame(float seconds) {
    // Written as a negation so that NaN is refused too; a NaN or infinity in total_ could never be
    // subtracted out again.
    if (!(seconds >= 0.0f) || std::isinf(seconds)) {
        return;
    }
    frames_.push_back(seconds);
    total_ += seconds;
    // Keep the newest frames that just cover the window; a cap bounds the history when frames
    // take no time at all.
    constexpr std::size_t max_frames = 4096;
    // With frames of 0.25 s, the third makes the total 0.75; the oldest goes, as 0.5 s remain
    // without it, and fps() gives 2 / 0.5 = 4.
    while (frames_.size() > 1 &&
           (total_ - frames_.front() >= WINDOW_SECONDS || frames_.size() > max_frames)) {
        total_ -= frames_.front();
        frames_.pop_front();
    }
    if (frames_.size() == 1) {
        total_ = frames_.front();  // drop the rounding the running sum has gathered
    }
}

int FpsCounter::fps() const {
    if (total_ <= 0.0) {
        return 0;
    }
    return static_cast<int>(std::lround(static_cast<double>(frames_.size()) / total_));
}

std::string fps_text(int fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%2d FPS", fps);
    return text;
}

Color fps_color(int fps) {
    if (fps >= 30) {
        return LIME;
    }
    if (fps >= 15) {
        return ORANGE;
    }
    return RED;
}

void FrameSchedule::start(std::int64_t now_ns, int fps) {
    fps_ = fps;
    start_ns_ = now_ns;
    frame_ = 0;
}

std::int64_t FrameSchedule::next_deadline(std::int64_t previous_end_ns) {
    if (fps_ <= 0) {
        return previous_end_ns;
    }
    constexpr std::int64_t ns_per_second = 1'000'000'000;
    // Multiplies before dividing, so the fraction lost never adds up: at 60 fps the deadlines fall
    // 16,666,666, 33,333,333 and 50,000,000 ns after the start.
    const std::int64_t previous_deadline = start_ns_ + frame_ * ns_per_second / fps_;
    if (previous_end_ns - previous_deadline > LATE_SLACK_NS) {
        // Sets frame_ to 0, so the increment below puts the deadline one period after the late
        // end.
        start(previous_end_ns, fps_);
    }
    ++frame_;
    return start_ns_ + frame_ * ns_per_second / fps_;
}

bool decode_png(const std::vector<unsigned char>& file, int min_width, int min_height, Image& image,
                std::string& error) {
    // A negative minimum becomes 0 here; cast directly, it would turn into a huge unsigned one.
    const auto side = [](int pixels) { return static_cast<uint32_t>(std::max(pixels, 0)); };
    const std::optional<larch::image::PngSize> size =
        larch::image::png_header_size(file, {side(min_width), side(min_height)}, error);
    if (!size || !decode_image(file, image, error)) {
        return false;
    }
    if (static_cast<uint32_t>(image.width) != size->width ||
        static_cast<uint32_t>(image.height) != size->height) {
        error = "the decoded size differs from the header's";
        image = Image{};
        return false;
    }
    return true;
}

bool load_png(const char* path, int min_width, int min_height, Image& image, std::string& error) {
    std::vector<unsigned char> file;
    return larch::image::read_png_file(path, file, error) &&
           decode_png(file, min_width, min_height, image, error);
}

}  // namespace platform
