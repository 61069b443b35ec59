// larch-check's run: the lock, the seed rule, the check, the repair and the report.
#include <tbb/task_arena.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "check/check.hpp"
#include "cli/cli.hpp"
#include "cli/threads.hpp"
#include "cli/world_dir.hpp"
#include "cli/world_name.hpp"
#include "world/world_info.hpp"
#include "world/world_lock.hpp"

namespace larch::check {

using tools::printable;

namespace {

// The world's own seed by the seed rule, read through the lock's descriptor when there is one;
// nothing after a message when --seed differs (status 2).
std::optional<std::optional<int64_t>> seed_for(const std::string& world,
                                               const std::optional<int64_t>& given_seed,
                                               int world_fd, WorldFileReport& world_file,
                                               std::ostream& err) {
    const WorldInfoRead info = read_world_info(world_fd, world);
    world_file = {info.path, info.status, {}};
    const bool has_chunk_files =
        world_fd == CURRENT_DIRECTORY
            ? chunks_directory_has_entries(CURRENT_DIRECTORY,
                                           world + (world.ends_with('/') ? "" : "/") + "chunks")
            : chunks_directory_has_entries(world_fd, "chunks");
    const WorldSeed rule =
        world_seed(info, has_chunk_files, tools::world_name_of(world), given_seed);
    switch (rule.status) {
        case WorldSeed::KNOWN:
            if (info.status == WorldInfoRead::MISSING) {
                world_file.detail = "a world of a game older than the file: seed " +
                                    std::to_string(rule.seed) + " (the game's)";
            }
            return std::optional<int64_t>(rule.seed);
        case WorldSeed::NEW:
            world_file.detail = "a new world: seed " + std::to_string(rule.seed) +
                                (given_seed ? " (--seed)" : " (the game's, as the game takes it)");
            return std::optional<int64_t>(rule.seed);
        case WorldSeed::MISMATCH:
            err << TOOL << ": " << printable(rule.message) << "\n";
            return std::nullopt;
        case WorldSeed::UNKNOWN:
            break;
    }
    // Never guessed at: without --seed no tiles are counted as changed.
    world_file.detail = info.reason;
    return given_seed;
}

}  // namespace

int run_check(int argc, const char* const argv[], std::ostream& out, std::ostream& err) {
    const ParsedCheckCommand command = parse_check_command(argc, argv, out, err);
    if (!command.options) {
        return command.status;
    }
    // Named one by one: lambdas below capture them, which clang 14 refuses for bindings.
    const std::optional<int64_t>& given_seed = command.options->seed;
    const bool json = command.options->json;
    const bool repair = command.options->repair;
    const std::string& world = command.options->world;

    std::string error;
    // A running game writes the world as it goes: repair only what no game has open, and keep
    // any from opening it meanwhile. Taken before anything is read, so that what is read is
    // what is repaired.
    WorldLock lock;
    if (repair) {
        const LockResult locked = lock_directory(world, lock, error, LockHolder::REPAIR);
        if (locked == LockResult::IN_USE) {
            // The holder as its lock file names it; through flock, nothing says who.
            err << TOOL << ": " << printable(world)
                << (error.empty()
                        ? " is in use by a game; quit the game before --repair\n"
                        : " is in use by " + printable(error) + "; let it end before --repair\n");
            return 1;
        }
        if (locked == LockResult::NOT_LOCKED && !error.empty()) {
            err << TOOL << ": cannot lock " << printable(world) << ": " << printable(error) << "\n";
            return 1;
        }
        if (lock.held() && chunks_is_link(lock.directory())) {
            err << TOOL << ": " << printable(chunks_link_message(world)) << "\n";
            return 1;
        }
        if (lock.kind() == LockKind::LOCK_FILE) {
            err << TOOL << ": " << printable(world) << " cannot be locked with flock ("
                << printable(error) << "): locked with its lock file " << printable(world) << "/"
                << LOCK_FILE_NAME << " instead\n";
        }
    }
    const int world_fd = lock.held() ? lock.directory() : CURRENT_DIRECTORY;
    // The world's own seed, which a --seed given must equal; refused before anything is done.
    WorldFileReport world_file;
    const std::optional<std::optional<int64_t>> seed =
        seed_for(world, given_seed, world_fd, world_file, err);
    if (!seed) {
        return tools::USAGE_STATUS;
    }

    // Repairs go through the directory that was locked, never through a link nor a directory
    // renamed into its place.
    const Descriptor chunks_dir(
        lock.held() ? file_system().openat(lock.directory(), "chunks",
                                           OPEN_READ | OPEN_DIRECTORY | OPEN_NO_FOLLOW, 0)
                    : -1);
    const int chunks_fd = chunks_dir.valid() ? chunks_dir.get() : CURRENT_DIRECTORY;
    std::optional<WorldReport> report;
    if (command.options->threads == 1) {
        // This thread alone: no pool to start, nor an arena to set up.
        report = check_world(world, *seed, error, chunks_fd, false);
    } else {
        // Files are checked on the threads asked for, or every core the system lets this
        // process use.
        const tools::ThreadBudget threads(TOOL, command.options->threads, err);
        // An arena of exactly the granted threads: oneTBB's default one would ask for a worker
        // even when only this thread may run.
        tbb::task_arena(threads.count()).execute([&] {
            report = check_world(world, *seed, error, chunks_fd, threads.count() > 1);
        });
    }
    if (!report) {
        err << TOOL << ": " << printable(error) << "\n";
        return 1;
    }
    report->world_file = world_file;
    std::optional<std::vector<Action>> actions;
    if (repair) {
        actions = repair_world(*report, world_fd, chunks_dir.get(), given_seed, err);
    }
    const std::vector<Action>* done = actions ? &*actions : nullptr;
    if (json) {
        out << json_text(json_report(*report, done)) << "\n";
    } else {
        out << plain_report(*report, done);
    }
    out.flush();
    const uint64_t remaining =
        actions ? remaining_problems(*report, *actions) : count_problems(*report);
    // A repair step that failed fails the run, even one whose entry was not counted a problem
    // (a missing world.json, a stale temporary file).
    const bool all_done = !actions || std::all_of(actions->begin(), actions->end(),
                                                  [](const Action& action) { return action.done; });
    return remaining == 0 && all_done ? 0 : 1;
}

}  // namespace larch::check
