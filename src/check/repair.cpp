// --repair: what the game would do to each problem file, done once, under the world's lock.

#include <cerrno>
#include <cstring>

#include "check/check.hpp"
#include "cli/cli.hpp"
#include "cli/world_dir.hpp"
#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"

namespace larch::check {

using tools::printable;

namespace {

// An entry "CHUNKS/NAME" of the report, named through the chunks directory's descriptor.
FileAt in_chunks_dir(int chunks_dir, const std::string& path) {
    // Splits at the last slash: "w/chunks/0_1.chunk" gives the directory "w/chunks" and the name
    // "0_1.chunk", and the name is then taken relative to the descriptor.
    const size_t slash = path.rfind('/');
    return FileAt(chunks_dir, path.substr(0, slash), path.substr(slash + 1));
}

// Takes the action by value and hands it back with done still false, so a caller can report and
// return in one expression. The message is printed before error is moved into the action.
Action fail(Action action, std::string error, std::ostream& err) {
    err << TOOL << ": cannot repair " << printable(action.path) << ": " << printable(error) << "\n";
    action.error = std::move(error);
    return action;
}

// A long or bad-field file made to hold the chunk the game plays from it, its original kept.
Action rewrite(const FileReport& file, int chunks_dir, std::optional<int64_t> seed,
               std::ostream& err) {
    // Starts as not done and with no kept name; only the last lines set both, so each early return
    // leaves a failed action.
    Action action{file.path, "rewritten", {}, false, {}};
    const FileAt at = in_chunks_dir(chunks_dir, file.path);
    // Read again through the locked directory: what is rewritten is what this read found.
    const ChunkFileClass found = read_chunk_class(at, file.named);
    // The fresh read decides, not the report. A file that was long and is now whole is left alone,
    // while one that went from long to bad-field is still rewritten, from what was found now.
    if (!rewrites_file(found.kind)) {
        return fail(std::move(action), "it changed since it was checked", err);
    }
    // Generated tiles depend on the seed, so a guessed one would put wrong terrain into the file.
    // After this test the value_or(0) below can fall back to 0 only for a kind other than
    // BAD_FIELD.
    if (found.kind == ChunkFileKind::BAD_FIELD && !seed) {
        return fail(std::move(action),
                    "the world's seed is unknown, so its bad tiles cannot be generated; give "
                    "--seed",
                    err);
    }
    std::string failure;
    const std::optional<std::string> kept = rewrite_keeping_original(
        at, played_chunk(found, file.named, seed.value_or(0)), DAMAGED_SUFFIX, failure);
    if (!kept) {
        return fail(std::move(action), failure, err);
    }
    action.to = *kept;
    action.done = true;
    return action;
}

// Unlike rewrite, this does not read the file again: the suffix follows from the verdict in the
// report.
Action move_aside(const FileReport& file, int chunks_dir, std::ostream& err) {
    Action action{file.path, "moved-aside", {}, false, {}};
    std::string failure;
    if (const std::optional<std::string> aside = keep_aside(
            in_chunks_dir(chunks_dir, file.path), kept_aside_suffix(file.verdict), failure)) {
        action.to = *aside;
        action.done = true;
    } else {
        action.error = "could not be moved aside: " + failure;
        err << TOOL << ": cannot move " << printable(file.path) << " aside: " << printable(failure)
            << "\n";
    }
    return action;
}

}  // namespace

// Works in three passes: the missing world.json, the problem chunk files, then stale temporary
// files. Each attempt adds one action, and a failure does not stop the later ones; run_check turns
// any action left undone into exit status 1. The caller must hold the world's lock.
std::vector<Action> repair_world(const WorldReport& report, int world_dir, int chunks_dir,
                                 std::optional<int64_t> given_seed, std::ostream& err) {
    std::vector<Action> actions;
    // Tests the seed given on the command line, not report.seed, which can also come from the seed
    // rule. Without --seed nothing is written, and a damaged world.json is not replaced.
    if (report.world_file.status == WorldInfoRead::MISSING && given_seed) {
        Action action{report.world_file.path, "written", {}, false, {}};
        action.error = write_world_info(world_dir, report.world,
                                        {tools::world_name_of(report.world), *given_seed});
        action.done = action.error.empty();
        if (!action.done) {
            err << TOOL << ": cannot write " << printable(action.path) << ": " << action.error
                << "\n";
        }
        actions.push_back(std::move(action));
    }
    for (const FileReport& file : report.files) {
        if (file.verdict == Verdict::OK) {
            continue;
        }
        // The branches go by kind because the verdict is too coarse: NOT_READ and UNREADABLE both
        // have the verdict UNREADABLE, yet only the latter may be moved aside.
        if (rewrites_file(file.kind)) {
            actions.push_back(rewrite(file, chunks_dir, report.seed, err));
        } else if (file.kind == ChunkFileKind::NOT_READ) {
            // Says nothing about the file: left exactly as it is.
            actions.push_back(fail({file.path, "moved-aside", {}, false, {}},
                                   "it could not be read for now (" + file.detail + ")", err));
        } else {
            actions.push_back(move_aside(file, chunks_dir, err));
        }
    }
    for (const OtherEntry& entry : report.others) {
        if (entry.kind != EntryKind::TEMPORARY || !entry.stale) {
            continue;
        }
        Action action{entry.path, "removed", {}, false, {}};
        const FileAt temp = in_chunks_dir(chunks_dir, entry.path);
        // A file that is already gone counts as removed, since the wanted state is reached. errno
        // is looked at only when the call has failed.
        if (file_system().unlinkat(temp.dir, temp.name, 0) == 0 || errno == ENOENT) {
            action.done = true;
        } else {
            action.error = std::strerror(errno);
            err << TOOL << ": cannot remove " << printable(entry.path) << ": " << action.error
                << "\n";
        }
        actions.push_back(std::move(action));
    }
    return actions;
}

// Only files moved aside or rewritten are subtracted, because a missing world.json and temporary
// files are not in count_problems to begin with. With three problem files, two rewritten, one
// failed and a temporary file removed, 3 - 2 leaves 1. The subtraction is unsigned, so each
// subtracted action must stem from an entry that was counted.
uint64_t remaining_problems(const WorldReport& report, const std::vector<Action>& actions) {
    uint64_t repaired = 0;
    for (const Action& action : actions) {
        repaired += (action.action == "moved-aside" || action.action == "rewritten") && action.done
                        ? 1u
                        : 0u;
    }
    return count_problems(report) - repaired;
}

}  // namespace larch::check
