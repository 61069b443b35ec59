#include "cli/threads.hpp"

#include <tbb/info.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace larch::tools {

int startable_threads(int wanted, std::string& reason) {
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    std::vector<std::thread> started;
    started.reserve(static_cast<size_t>(std::max(wanted - 1, 0)));
    for (int i = 1; i < wanted; ++i) {
        try {
            started.emplace_back([&] {
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return go; });
            });
        } catch (const std::system_error& e) {
            reason = e.code().message();
            break;
        }
    }
    {
        const std::lock_guard lock(mutex);
        go = true;
    }
    released.notify_all();
    // A join returns once the kernel has ended the thread, which frees its room under a process
    // limit for the threads oneTBB starts later, on its first parallel work.
    for (std::thread& thread : started) {
        thread.join();
    }
    return static_cast<int>(started.size()) + 1;
}

ThreadBudget::ThreadBudget(std::string_view tool, int wanted, std::ostream& err) {
    const int asked = wanted > 0 ? wanted : tbb::info::default_concurrency();
    std::string reason;
    count_ = startable_threads(asked, reason);
    if (count_ < asked) {
        err << tool << ": only " << count_ << " of " << asked << " threads could be started ("
            << reason << "); going on with " << count_ << "\n";
    }
    // Also raises oneTBB's limit when more threads than cores are asked for.
    limit_.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(count_));
}

}  // namespace larch::tools
