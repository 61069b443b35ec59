// A one-line progress bar for a terminal: done / total, what was found, rate and time left,
// redrawn in place at most ten times a second. Safe to advance from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace larch::tools {

class ProgressBar {
public:
    ProgressBar(std::ostream& out, std::string unit, uint64_t total);

    void add(uint64_t count);
    void set(uint64_t done);
    // Shows "N found" after the total from the next draw on.
    void set_found(uint64_t found);
    // Erases the line, so that other output to the same terminal starts on a clean one; the
    // next add, set or redraw draws it again at once.
    void clear();
    void redraw();
    // Draws the final state and ends the line.
    void finish();

    // "[#####.....]  8192/16384 chunks  52300/s  0:01 left", without the carriage return;
    // with `found`, "  12 found" after the unit.
    static std::string line(const std::string& unit, uint64_t done, uint64_t total, double seconds,
                            std::optional<uint64_t> found = std::nullopt);

private:
    void draw_locked(bool force);

    std::ostream& out_;
    std::string unit_;
    uint64_t total_;
    uint64_t done_ = 0;
    std::optional<uint64_t> found_;
    bool finished_ = false;
    bool shown_ = false;  // the line is on the terminal now
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
    std::mutex mutex_;
};

}  // namespace larch::tools
