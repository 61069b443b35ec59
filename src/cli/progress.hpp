// A one-line progress bar for a terminal: done / total, rate and time left, redrawn in place at
// most ten times a second. Safe to advance from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace larch::tools {

class ProgressBar {
public:
    ProgressBar(std::ostream& out, std::string unit, uint64_t total);

    void add(uint64_t count);
    void set(uint64_t done);
    // Draws the final state and ends the line.
    void finish();

    // "[#####.....]  8192/16384 chunks  52300/s  0:01 left", without the carriage return.
    static std::string line(const std::string& unit, uint64_t done, uint64_t total, double seconds);

private:
    void draw_locked(bool force);

    std::ostream& out_;
    std::string unit_;
    uint64_t total_;
    uint64_t done_ = 0;
    bool finished_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
    std::mutex mutex_;
};

}  // namespace larch::tools
