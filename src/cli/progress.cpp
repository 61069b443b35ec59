/*
 * Keeps a progress line up to date on a terminal stream. Counts come in through add and set, which
 * store them under the mutex and leave it to draw_locked to print or skip; line builds the text
 * from plain values, without touching the object's state. Once finish has run, later calls still
 * store counts but write nothing.
 */
#include "cli/progress.hpp"

#include <cinttypes>
#include <cstdio>

namespace larch::tools {

namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr int BAR_WIDTH = 30;  // characters

std::string clock_text(double seconds) {
    // Rounded before it is split into fields, so 59.6 shows as 1:00 and not as 0:60. The seconds
    // must not be negative, as the result is unsigned.
    const auto whole = static_cast<uint64_t>(seconds + 0.5);
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, whole / 3600,
                      whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

// The clock for rate and time left starts here. start_ must stay declared before last_draw_, which
// copies it, because members are initialised in declaration order. The stream is held by reference
// and must outlive the bar.
ProgressBar::ProgressBar(std::ostream& out, std::string unit, uint64_t total)
    : out_(out),
      unit_(std::move(unit)),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void ProgressBar::add(uint64_t count) {
    const std::lock_guard lock(mutex_);
    done_ += count;
    draw_locked(false);
}

void ProgressBar::set(uint64_t done) {
    const std::lock_guard lock(mutex_);
    done_ = done;
    draw_locked(false);
}

void ProgressBar::set_found(uint64_t found) {
    const std::lock_guard lock(mutex_);
    found_ = found;
}

void ProgressBar::clear() {
    const std::lock_guard lock(mutex_);
    // After finish the cursor is on the next line, where erasing could remove other output.
    if (shown_ && !finished_) {
        out_ << "\r\x1b[K" << std::flush;
        shown_ = false;
    }
}

void ProgressBar::redraw() {
    const std::lock_guard lock(mutex_);
    draw_locked(true);
}

void ProgressBar::finish() {
    const std::lock_guard lock(mutex_);
    if (finished_) {
        return;
    }
    // Forced, so that counts skipped by the interval still appear, and done before finished_ is
    // set, which would stop the draw.
    draw_locked(true);
    out_ << "\n" << std::flush;
    finished_ = true;
}

// The caller must hold mutex_; it is not recursive, so it cannot be locked again here.
void ProgressBar::draw_locked(bool force) {
    if (finished_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // A skipped draw loses nothing: the counts are already stored and the next draw shows them.
    if (!force && shown_ && now - last_draw_ < REDRAW_INTERVAL) {
        return;
    }
    last_draw_ = now;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Carriage return, then erase to the end of the line: a shorter line leaves nothing behind.
    out_ << "\r" << line(unit_, done_, total_, seconds, found_) << "\x1b[K" << std::flush;
}

std::string ProgressBar::line(const std::string& unit, uint64_t done, uint64_t total,
                              double seconds, std::optional<uint64_t> found) {
    // A total of zero counts as complete, which avoids dividing by it. Otherwise 8192 of 16384
    // gives 0.5, so 15 of the 30 characters are filled.
    const double fraction =
        total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    const int filled = static_cast<int>(fraction * BAR_WIDTH);
    std::string text;
    text.push_back('[');
    text.append(static_cast<size_t>(filled), '#');
    text.append(static_cast<size_t>(BAR_WIDTH - filled), '.');
    text.append("] ").append(std::to_string(done)).append("/").append(std::to_string(total));
    text.append(" ").append(unit);
    if (found) {
        text.append("  ").append(std::to_string(*found)).append(" found");
    }
    // Without elapsed time or work done there is no rate to divide by.
    if (seconds > 0 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        text.append("  ").append(std::to_string(static_cast<uint64_t>(rate + 0.5))).append("/s");
        if (done < total) {
            // The rate is the average since the start: 300 of 1200 after 10 seconds is 30/s, so
            // the remaining 900 show as 0:30 left.
            text.append("  ").append(clock_text(static_cast<double>(total - done) / rate));
            text.append(" left");
        } else {
            text.append("  ").append(clock_text(seconds));
        }
    }
    return text;
}

}  // namespace larch::tools
