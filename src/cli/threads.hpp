// The threads a world tool's oneTBB work runs on, when the system may not grant them all.
#pragma once

#include <tbb/global_control.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace larch::tools {

// Most threads a tool's --threads takes.
inline constexpr int MAX_THREADS = 4096;

// How many threads, the caller's included, can run at once now, from 1 to `wanted`: starts up to
// wanted - 1 threads that wait for each other. `reason` says why when it is fewer.
int startable_threads(int wanted, std::string& reason);

// Holds oneTBB to the threads that can be started: as many as asked for (0: every core), or as
// many as the system grants (a process limit), down to the calling thread alone, so that oneTBB
// never meets a thread it cannot start (which it answers by aborting).
class ThreadBudget {
public:
    // Says on err, in one line, when fewer threads than asked for could be started.
    ThreadBudget(std::string_view tool, int wanted, std::ostream& err);
    int count() const { return count_; }

private:
    int count_ = 1;
    std::optional<tbb::global_control> limit_;
};

}  // namespace larch::tools
