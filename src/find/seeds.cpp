#include "find/find.hpp"
#include "find/report.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include "cli/per_thread.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cli/cli.hpp"
#include "cli/progress.hpp"
#include "cli/threads.hpp"
#include "cli/world_dir.hpp"
#include "cli/world_name.hpp"
#include "fs/file_system.hpp"
#include "world/start.hpp"
#include "world/world_info.hpp"

namespace larch::find {

namespace {

// What identifies a search: a resume file holds the state of this search only.
Json search_json(const SeedsOptions& options) {
    return {
        {"from", options.from},
        {"count", options.count},
        {"shard", {options.shard, options.shards}},
        {"limit", options.limit ? Json(*options.limit) : Json()},
        {"conditions", conditions_json(options.conditions)},
        {"json", options.json},
    };
}

// The state of a search after an interruption, in its resume file.
struct ResumeState {
    uint64_t next = 0;   // offsets of the shard's part done: [first, first + next)
    uint64_t found = 0;  // seeds found in them
    bool done = false;
    std::vector<int64_t> seeds;  // with --json: those seeds
};

std::string resume_text(const SeedsOptions& options, const ResumeState& state) {
    Json document = {{"format", 1},        {"search", search_json(options)},
                     {"next", state.next}, {"found", state.found},
                     {"done", state.done}, {"seeds", state.seeds}};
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
            return "larger than " + std::to_string(MAX_RESUME_FILE_SIZE) + " bytes";
        case WholeFile::Outcome::CANNOT_READ:
            return whole.failure.reason;
    }
    const std::string text = std::move(whole.bytes);
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return "not a larch-find state";
    }
    try {
        if (document.at("format") != 1) {
            return "not a larch-find state";
        }
        if (document.at("search") != search_json(options)) {
            return "it holds another search: " + document.at("search").dump();
        }
        state.next = document.at("next").get<uint64_t>();
        state.found = document.at("found").get<uint64_t>();
        state.done = document.at("done").get<bool>();
        state.seeds = document.at("seeds").get<std::vector<int64_t>>();
    } catch (const Json::exception&) {
        return "not a larch-find state";
    }
    if (state.next > part_size || (options.limit && state.found > *options.limit) ||
        (options.json && state.seeds.size() != state.found)) {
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

// Decimal seeds, one a line.
std::string seed_lines(std::span<const int64_t> seeds) {
    std::string text;
    text.reserve(seeds.size() * 21);
    for (const int64_t seed : seeds) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, seed).ptr;
        text.append(digits, end).push_back('\n');
    }
    return text;
}

}  // namespace

int run_seeds(const SeedsOptions& options, std::ostream& out, std::ostream& err,
              bool err_is_terminal, const std::atomic<bool>& interrupted) {
    const ShardRange part = shard_range(options.count, options.shard, options.shards);
    const uint64_t part_size = part.end - part.first;
    const int64_t part_first = add_wrapping(options.from, static_cast<int64_t>(part.first));

    ResumeState state;
    if (options.resume) {
        const std::string problem = read_resume(options, *options.resume, state, part_size);
        if (!problem.empty()) {
            err << TOOL << ": cannot resume from " << tools::printable(*options.resume) << ": "
                << problem << "\n";
            return 1;
        }
    }
    const auto save = [&]() {
        if (!options.resume) {
            return true;
        }
        const std::string problem = write_resume(options, *options.resume, state);
        if (!problem.empty()) {
            err << TOOL << ": cannot write " << tools::printable(*options.resume) << ": " << problem
                << "\n";
        }
        return problem.empty();
    };
    const auto limit_reached = [&]() { return options.limit && state.found >= *options.limit; };

    const tools::ThreadBudget threads(TOOL, options.threads, err);
    tbb::task_arena arena(threads.count());
    tbb::enumerable_thread_specific<SeedTester> testers(options.conditions);
    std::optional<tools::ProgressBar> bar;
    if (err_is_terminal) {
        bar.emplace(err, "seeds", part_size);
        bar->set(state.next);
    }

    // Windows of blocks: all threads test a window's blocks, then the window's finished
    // blocks are printed in order and the state moves past them. A window aims at a quarter
    // of a second, so that an interruption is answered soon and a checkpoint loses little.
    constexpr uint64_t BLOCK = 1024;  // seeds
    const auto thread_count = static_cast<uint64_t>(threads.count());
    uint64_t window_blocks = thread_count * 8;
    auto last_save = std::chrono::steady_clock::now();
    constexpr auto SAVE_INTERVAL = std::chrono::seconds(5);
    if (!state.done && !save()) {
        return 1;
    }
    while (!state.done && state.next < part_size && !limit_reached()) {
        if (interrupted.load()) {
            break;
        }
        const uint64_t left = part_size - state.next;
        const uint64_t blocks = std::min(window_blocks, (left + BLOCK - 1) / BLOCK);
        std::vector<std::vector<int64_t>> found(blocks);
        std::vector<std::string> lines(blocks);  // the block's seeds as text, one a line
        std::vector<char> finished(blocks, 0);
        const auto started = std::chrono::steady_clock::now();
        arena.execute([&] {
            tbb::parallel_for(uint64_t{0}, blocks, [&](uint64_t b) {
                const uint64_t offset = state.next + b * BLOCK;
                const uint64_t size = std::min(BLOCK, part_size - offset);
                finished[b] = find_seeds(testers.local(),
                                         add_wrapping(part_first, static_cast<int64_t>(offset)),
                                         size, found[b], interrupted);
                if (!options.json) {
                    lines[b] = seed_lines(found[b]);
                }
            });
        });
        const auto took = std::chrono::steady_clock::now() - started;
        for (uint64_t b = 0; b < blocks && finished[b] && !limit_reached(); ++b) {
            const uint64_t size = std::min(BLOCK, part_size - state.next);
            const uint64_t room = options.limit ? *options.limit - state.found : UINT64_MAX;
            const std::span<const int64_t> taken =
                std::span(found[b]).first(std::min<uint64_t>(found[b].size(), room));
            state.found += taken.size();
            if (options.json) {
                state.seeds.insert(state.seeds.end(), taken.begin(), taken.end());
            } else if (taken.size() == found[b].size()) {
                out << lines[b];
            } else {
                out << seed_lines(taken);
            }
            state.next += size;
        }
        if (!options.json) {
            out.flush();
        }
        if (!out) {
            err << TOOL << ": cannot write the seeds: " << std::strerror(errno) << "\n";
            return 1;
        }
        if (bar) {
            bar->set(state.next);
        }
        if (options.resume && std::chrono::steady_clock::now() - last_save >= SAVE_INTERVAL) {
            if (!save()) {
                return 1;
            }
            last_save = std::chrono::steady_clock::now();
        }
        if (took < std::chrono::milliseconds(100)) {
            window_blocks = std::min(window_blocks * 2, thread_count * 4096);
        } else if (took > std::chrono::milliseconds(400) && window_blocks > thread_count) {
            window_blocks /= 2;
        }
    }
    if (bar) {
        bar->finish();
    }
    const bool stopped = !state.done && state.next < part_size && !limit_reached();
    if (stopped) {
        if (!options.resume) {
            return INTERRUPTED_STATUS;
        }
        if (!save()) {
            return 1;
        }
        err << TOOL << ": interrupted; " << tools::printable(*options.resume)
            << " holds where the search was: the same command goes on from there\n";
        return INTERRUPTED_STATUS;
    }
    state.done = true;
    if (!save()) {
        return 1;
    }
    if (options.json) {
        Json document = search_json(options);
        document.erase("json");
        document["seeds"] = state.seeds;
        out << json_text(document) << "\n" << std::flush;
        if (!out) {
            err << TOOL << ": cannot write the seeds: " << std::strerror(errno) << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace larch::find
