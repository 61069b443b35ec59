#include "find/find.hpp"
#include "find/report.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.hpp"
#include "cli/progress.hpp"
#include "cli/threads.hpp"
#include "fs/file_system.hpp"

namespace larch::find {

namespace {

// What identifies a search: a resume file holds the state of this search only.
Json search_json(const SeedsOptions& options) {
    return {
        {"from", options.from},
        {"count", options.count},
        {"shard", {options.shard, options.shards}},
        {"limit", options.limit ? Json(*options.limit) : Json()},
        {"conditions", SeedTester(options.conditions).condition_texts()},
        {"json", options.json},
        {"where", options.where},
    };
}

// The state of a search at its last checkpoint, in its resume file. It never holds seeds: its
// size is the same for a search of a billion matches as for one of ten.
struct ResumeState {
    uint64_t next = 0;   // offsets of the shard's part done and printed: [first, first + next)
    uint64_t found = 0;  // seeds found and printed in them
    bool done = false;
    // Where standard output, a regular file, ended once those seeds were printed; nothing when
    // it was a pipe or a terminal.
    std::optional<OutputMark> output;
};

constexpr int STATE_FORMAT = 2;

std::string resume_text(const SeedsOptions& options, const ResumeState& state) {
    Json output;
    if (state.output) {
        output = {{"device", state.output->device},
                  {"inode", state.output->inode},
                  {"bytes", state.output->bytes}};
    }
    const Json document = {{"format", STATE_FORMAT}, {"search", search_json(options)},
                           {"next", state.next},     {"found", state.found},
                           {"done", state.done},     {"output", output}};
    return document.dump() + "\n";
}

// Reads the state of this search; a missing file is a new search. Empty on success, else why.
std::string read_resume(const SeedsOptions& options, const std::string& path, ResumeState& state,
                        uint64_t part_size) {
    WholeFile whole = read_whole_file(FileAt(path), MAX_RESUME_FILE_SIZE);
    switch (whole.outcome) {
        case WholeFile::Outcome::READ:
            break;
        case WholeFile::Outcome::CANNOT_OPEN:
            return whole.failure.missing() ? "" : whole.failure.reason;
        case WholeFile::Outcome::TOO_LARGE:
        case WholeFile::Outcome::GREW_TOO_LARGE:
            return "larger than " + std::to_string(MAX_RESUME_FILE_SIZE) +
                   " bytes: not a larch-find state";
        case WholeFile::Outcome::CANNOT_READ:
            return whole.failure.reason;
    }
    const std::string text = std::move(whole.bytes);
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return "not a larch-find state";
    }
    try {
        if (document.at("format") == 1) {
            return "written by an earlier larch-find, whose resumed output could repeat seeds; "
                   "remove it to search again from the start";
        }
        if (document.at("format") != STATE_FORMAT) {
            return "not a larch-find state";
        }
        if (document.at("search") != search_json(options)) {
            return "it holds another search: " + document.at("search").dump();
        }
        state.next = document.at("next").get<uint64_t>();
        state.found = document.at("found").get<uint64_t>();
        state.done = document.at("done").get<bool>();
        const Json& output = document.at("output");
        if (!output.is_null()) {
            state.output =
                OutputMark{output.at("device").get<uint64_t>(), output.at("inode").get<uint64_t>(),
                           output.at("bytes").get<uint64_t>()};
        }
    } catch (const Json::exception&) {
        return "not a larch-find state";
    }
    if (state.next > part_size || (options.limit && state.found > *options.limit) ||
        state.found > state.next) {
        return "not a larch-find state";
    }
    return "";
}

std::string write_resume(const SeedsOptions& options, const std::string& path,
                         const ResumeState& state) {
    const std::string text = resume_text(options, state);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (const std::optional<WriteFailure> failure =
            replace_file(FileAt(path), std::span(bytes, text.size()), Durability::SYNCED)) {
        return std::string(failure->step) + ": " + std::strerror(failure->error);
    }
    return "";
}

// A checkpoint at least this often: a crash loses at most this much work, and a resumed run
// prints again at most this much of a pipe's output.
constexpr auto CHECKPOINT_INTERVAL = std::chrono::seconds(1);

// Blocks of seeds, handed out in order to the threads, each tested whole by one and printed
// once every block before it is: a block's seeds show as soon as they can. A block aims at a
// few milliseconds of work and a bounded size of lines, so that the first seed shows at once
// (a block of slow conditions starts at one seed), an interruption or a reached limit is
// answered soon, and the lines held for blocks that wait for an earlier one stay bounded.
constexpr uint64_t MAX_BLOCK = uint64_t{1} << 16;     // seeds
constexpr size_t MAX_BLOCK_TEXT = size_t{256} << 10;  // bytes of lines
constexpr auto SHORT_BLOCK = std::chrono::milliseconds(5);
constexpr auto LONG_BLOCK = std::chrono::milliseconds(40);

struct Block {
    uint64_t offset = 0;  // into the shard's part
    uint64_t size = 0;
    bool finished = false;  // false: interrupted part way
    std::string lines;
    uint64_t found = 0;  // lines
};

class SeedSearch {
public:
    SeedSearch(const SeedsOptions& options, SeedOutput& out, std::ostream& err,
               const std::atomic<bool>& interrupted, ResumeState& state, uint64_t part_size,
               int64_t part_first, tools::ProgressBar* bar)
        : options_(options),
          out_(out),
          err_(err),
          interrupted_(interrupted),
          state_(state),
          part_size_(part_size),
          part_first_(part_first),
          bar_(bar),
          handed_(state.next) {}

    // Runs `threads` workers until the part is done, the limit reached, an interruption or a
    // failure; false on a failure, said on err.
    bool run(int threads) {
        max_ahead_ = 2 * static_cast<uint64_t>(threads) + 2;
        last_checkpoint_ = std::chrono::steady_clock::now();
        tbb::task_arena arena(threads);
        arena.execute([&] {
            tbb::task_group group;
            for (int i = 1; i < threads; ++i) {
                group.run([&] { work(); });
            }
            work();
            group.wait();
        });
        return !failed_;
    }

    // Makes a checkpoint: the output's mark, then the state that counts it. Under commit_mutex_
    // or with no worker running.
    bool checkpoint() {
        if (!options_.resume) {
            return true;
        }
        std::optional<OutputMark> mark;
        if (!out_.mark(mark)) {
            err_ << TOOL << ": cannot write the seeds: " << std::strerror(errno) << "\n";
            return false;
        }
        state_.output = mark;
        const std::string problem = write_resume(options_, *options_.resume, state_);
        if (!problem.empty()) {
            err_ << TOOL << ": cannot write " << tools::printable(*options_.resume) << ": "
                 << problem << "\n";
            return false;
        }
        last_checkpoint_ = std::chrono::steady_clock::now();
        return true;
    }

    bool limit_reached() const { return options_.limit && state_.found >= *options_.limit; }

private:
    void work() {
        SeedTester tester(options_.conditions);
        std::vector<int64_t> found;
        for (;;) {
            Block block;
            {
                std::unique_lock lock(hand_mutex_);
                room_.wait(lock, [&] { return halted() || next_ - committed_ < max_ahead_; });
                if (halted() || handed_ == part_size_) {
                    return;
                }
                block.offset = handed_;
                block.size = std::min(block_size_, part_size_ - handed_);
                handed_ += block.size;
                ++next_;
            }
            const auto started = std::chrono::steady_clock::now();
            found.clear();
            block.finished =
                find_seeds(tester, add_wrapping(part_first_, static_cast<int64_t>(block.offset)),
                           block.size, found, interrupted_);
            if (block.finished) {
                for (const int64_t seed : found) {
                    append_seed_line(
                        block.lines, seed,
                        options_.where ? tester.witnesses(seed) : std::vector<Witness>{},
                        options_.json, options_.where);
                }
                block.found = found.size();
            }
            adapt(block, std::chrono::steady_clock::now() - started);
            commit(std::move(block));
        }
    }

    bool halted() const { return halt_.load() || interrupted_.load(); }

    void adapt(const Block& block, std::chrono::steady_clock::duration took) {
        const std::lock_guard lock(hand_mutex_);
        if (block.lines.size() > MAX_BLOCK_TEXT || took > LONG_BLOCK) {
            block_size_ = std::max<uint64_t>(block_size_ / 2, 1);
        } else if (took < SHORT_BLOCK && block.size == block_size_) {
            block_size_ = std::min(block_size_ * 2, MAX_BLOCK);
        }
    }

    // Parks the block, then prints every block whose turn it is.
    void commit(Block block) {
        const std::lock_guard lock(commit_mutex_);
        parked_.emplace(block.offset, std::move(block));
        while (!halt_.load() && !parked_.empty() && parked_.begin()->first == state_.next) {
            Block& b = parked_.begin()->second;
            if (!b.finished) {
                halt();
                break;
            }
            if (!print(b)) {
                failed_ = true;
                halt();
                break;
            }
            parked_.erase(parked_.begin());
            {
                const std::lock_guard hand(hand_mutex_);
                ++committed_;
            }
            room_.notify_all();
            if (limit_reached() || state_.next == part_size_) {
                halt();
            } else if (options_.resume &&
                       std::chrono::steady_clock::now() - last_checkpoint_ >= CHECKPOINT_INTERVAL &&
                       !checkpoint()) {
                failed_ = true;
                halt();
            }
        }
    }

    bool print(Block& b) {
        std::string_view lines = b.lines;
        uint64_t taken = b.found;
        if (options_.limit && *options_.limit - state_.found < taken) {
            taken = *options_.limit - state_.found;
            size_t end = 0;
            for (uint64_t i = 0; i < taken; ++i) {
                end = lines.find('\n', end) + 1;
            }
            lines = lines.substr(0, end);
        }
        if (!lines.empty()) {
            if (bar_ != nullptr && out_.is_terminal()) {
                bar_->clear();
            }
            if (!out_.write(lines)) {
                err_ << TOOL << ": cannot write the seeds: " << std::strerror(errno) << "\n";
                return false;
            }
        }
        state_.found += taken;
        state_.next += b.size;
        if (bar_ != nullptr) {
            bar_->set_found(state_.found);
            bar_->set(state_.next);
        }
        return true;
    }

    void halt() {
        {
            const std::lock_guard hand(hand_mutex_);
            halt_.store(true);
        }
        room_.notify_all();
    }

    const SeedsOptions& options_;
    SeedOutput& out_;
    std::ostream& err_;
    const std::atomic<bool>& interrupted_;
    ResumeState& state_;  // under commit_mutex_
    const uint64_t part_size_;
    const int64_t part_first_;
    tools::ProgressBar* bar_;
    uint64_t max_ahead_ = 4;  // blocks handed out beyond the first not printed

    std::mutex hand_mutex_;  // the blocks handed out
    std::condition_variable room_;
    uint64_t handed_;          // offsets handed out: [0, handed_)
    uint64_t block_size_ = 1;  // seeds
    uint64_t next_ = 0;        // blocks handed out
    uint64_t committed_ = 0;   // blocks printed
    std::atomic<bool> halt_{false};

    std::mutex commit_mutex_;           // the blocks parked, the output, the state
    std::map<uint64_t, Block> parked_;  // by offset
    bool failed_ = false;
    std::chrono::steady_clock::time_point last_checkpoint_;
};

}  // namespace

int run_seeds(const SeedsOptions& options, std::ostream& out, std::ostream& err,
              bool err_is_terminal, const std::atomic<bool>& interrupted) {
    StreamOutput output(out);
    return run_seeds(options, output, err, err_is_terminal, interrupted);
}

int run_seeds(const SeedsOptions& options, SeedOutput& out, std::ostream& err, bool err_is_terminal,
              const std::atomic<bool>& interrupted) {
    const ShardRange part = shard_range(options.count, options.shard, options.shards);
    const uint64_t part_size = part.end - part.first;
    const int64_t part_first = add_wrapping(options.from, static_cast<int64_t>(part.first));

    ResumeState state;
    if (options.resume) {
        const std::string path = tools::printable(*options.resume);
        // A state writer killed part way left its temporary file; nothing else removes it.
        remove_stale_temps_of(FileAt(*options.resume));
        std::string problem = read_resume(options, *options.resume, state, part_size);
        if (problem.empty() && !state.done && state.output) {
            std::string warning;
            if (!out.restore(*state.output, problem, warning)) {
                problem += " (a shell's > empties a file: resume with >> to go on in it)";
            } else if (!warning.empty()) {
                err << TOOL << ": " << warning << "\n";
            }
        }
        if (!problem.empty()) {
            err << TOOL << ": cannot resume from " << path << ": " << problem << "\n";
            return 1;
        }
    }
    if (state.done) {
        return 0;
    }

    const tools::ThreadBudget threads(TOOL, options.threads, err);
    std::optional<tools::ProgressBar> bar;
    if (err_is_terminal) {
        bar.emplace(err, "seeds", part_size);
        bar->set_found(state.found);
        bar->set(state.next);
    }
    SeedSearch search(options, out, err, interrupted, state, part_size, part_first,
                      bar ? &*bar : nullptr);
    // The first checkpoint before any seed is printed: a crash before the next one cuts the
    // output back to here.
    if (!search.checkpoint()) {
        return 1;
    }
    const bool ran = search.run(threads.count());
    if (bar) {
        bar->finish();
    }
    if (!ran) {
        return 1;
    }
    const bool stopped = state.next < part_size && !search.limit_reached();
    if (stopped) {
        if (!options.resume) {
            return INTERRUPTED_STATUS;
        }
        if (!search.checkpoint()) {
            return 1;
        }
        err << TOOL << ": interrupted; " << tools::printable(*options.resume)
            << " holds where the search was: the same command goes on from there\n";
        return INTERRUPTED_STATUS;
    }
    state.done = true;
    return search.checkpoint() ? 0 : 1;
}

}  // namespace larch::find
