#include "cli/threads.hpp"

#include <tbb/info.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace larch::tools {

namespace {

constexpr auto EXIT_WAIT = std::chrono::seconds(1);

// Threads of this process now ("Threads:" in /proc/self/status), or 0 when unknown.
int live_threads() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int count = 0;
            status >> count;
            return count;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

}  // namespace

int startable_threads(int wanted, std::string& reason) {
    const int before = live_threads();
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
    for (std::thread& thread : started) {
        thread.join();
    }
    // A joined thread still counts against a process limit until the kernel has released it,
    // a moment later; the threads about to be started need that room.
    const auto deadline = std::chrono::steady_clock::now() + EXIT_WAIT;
    while (before > 0 && live_threads() > before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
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
