/*
 * Checks the chunks directory of a world, gives a verdict per chunk file, and repairs what it can
 * when asked. run_check drives the work: it settles the seed from world.json and --seed, takes the
 * world's lock before a repair, then calls check_world, repair_world and one of the two report
 * builders. check_world splits the directory's names into chunk files and other entries and
 * gathers its findings in a WorldReport, which the later steps read without changing. The repair
 * returns a list of Actions, and the report text and the exit status are worked out from report
 * and actions together, so the two must come from the same run.
 */
#include "check/check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "cli/cli.hpp"
#include "cli/threads.hpp"
#include "cli/world_dir.hpp"
#include "world/chunk.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/world_lock.hpp"

namespace larch::check {

using tools::printable;

namespace {

constexpr const char* TOOL = "larch-check";
constexpr const char* SYNOPSIS = "[--seed N] [--json] [--repair] WORLD_DIR";

std::string position_text(Vec2i p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

// "0 or 1", "0 to 3": the values a field may hold, as the codec gives them.
std::string values_text(uint8_t max) {
    // std::to_string takes the uint8_t as an int, so a max of 3 prints as the digit 3 and not as a
    // control character.
    return "0 " + std::string(max == 1 ? "or " : "to ") + std::to_string(max);
}

// The first field outside its values, in file order; empty when there is none.
std::string first_bad_field(const ChunkBytes& bytes) {
    const std::optional<InvalidField> bad = first_invalid_field(bytes);
    if (!bad) {
        return {};
    }
    const std::string where =
        "tile (" + std::to_string(bad->x) + ", " + std::to_string(bad->y) + "): ";
    const std::string value = std::to_string(bad->value);
    switch (bad->field) {
        case ChunkField::TILE_TYPE:
            return where + "type " + value + " is not a tile type (" + values_text(MAX_TILE_TYPE) +
                   ")";
        case ChunkField::INTERACTABLE:
            return where + "interactable byte " + value + " is neither 0 nor 1";
        case ChunkField::INTERACTION:
            return where + "interaction " + value + " is not an interaction (" +
                   values_text(MAX_INTERACTION) + ")";
        // The biome id belongs to the chunk and not to one tile, so its message, after the switch,
        // leaves the tile position out.
        case ChunkField::BIOME_ID:
            break;
    }
    return "biome_id " + value + " is no biome's id";
}

// An entry "CHUNKS/NAME" of the report, named through the chunks directory's descriptor.
FileAt in_chunks_dir(int chunks_dir, const std::string& path) {
    // Splits at the last slash: "w/chunks/0_0.chunk" gives the directory "w/chunks" and the name
    // "0_0.chunk". The path must hold a slash; without one, npos + 1 wraps to 0 and both parts
    // would be the whole text.
    const size_t slash = path.rfind('/');
    return FileAt(chunks_dir, path.substr(0, slash), path.substr(slash + 1));
}

// Generates the chunk afresh and compares tile by tile, so the count means the player's changes
// only if the seed is the one the world was made with; under another seed, differing terrain would
// be counted too.
uint64_t count_changed_tiles(const Chunk& chunk, int64_t seed) {
    const Chunk generated = generate_chunk(chunk.position, seed);
    uint64_t changed = 0;
    for (size_t x = 0; x < static_cast<size_t>(CHUNK_SIZE); ++x) {
        for (size_t y = 0; y < static_cast<size_t>(CHUNK_SIZE); ++y) {
            changed += chunk.tiles[x][y] == generated.tiles[x][y] ? 0u : 1u;
        }
    }
    return changed;
}

// Takes names that did not parse as chunk file names. `stale` is set in the temporary branch alone
// and stays false elsewhere, which keeps the repair from removing any other kind of entry.
OtherEntry classify_other(const FileAt& file, const std::string& name) {
    OtherEntry entry;
    entry.path = file.path;
    if (is_temp_file_name(name)) {
        entry.kind = EntryKind::TEMPORARY;
        entry.stale = is_stale_temp_file(name);
        entry.detail = entry.stale ? "temporary file left by a writer that is gone"
                                   : "temporary file of a write in progress";
    } else if (const std::optional<KeptAsideName> aside = parse_kept_aside_name(name)) {
        entry.kind = EntryKind::KEPT_ASIDE;
        entry.detail = "kept aside from " + aside->chunk_file;
    } else {
        entry.kind = EntryKind::OTHER;
        // Left unset until statat succeeds: the && below reads st_mode only after a return of 0.
        // An entry that cannot be examined gets the plain "not a chunk file name".
        struct stat status;
        entry.detail =
            file_system().statat(file.dir, file.name, status) == 0 && S_ISDIR(status.st_mode)
                ? "a directory, not a chunk file"
                : "not a chunk file name";
    }
    return entry;
}

// Names that are not UTF-8 still give valid JSON: bad bytes become U+FFFD.
std::string json_text(const nlohmann::ordered_json& document) {
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// These words go into both reports. plain_report also calls this with the indexes 0 to 5 cast to
// Verdict, so the enumerators must stay contiguous from 0.
std::string_view verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::OK:
            return "ok";
        case Verdict::SHORT:
            return "short";
        case Verdict::LONG:
            return "long";
        case Verdict::UNREADABLE:
            return "unreadable";
        case Verdict::MISPLACED:
            return "misplaced";
        case Verdict::BAD_FIELD:
            return "bad-field";
    }
    return "unknown";
}

std::string_view kept_aside_suffix(Verdict verdict) {
    // As the game keeps a file that stores another position; every other problem as damaged.
    return verdict == Verdict::MISPLACED ? MISPLACED_SUFFIX : DAMAGED_SUFFIX;
}

std::string_view entry_kind_name(EntryKind kind) {
    switch (kind) {
        case EntryKind::TEMPORARY:
            return "temporary";
        case EntryKind::KEPT_ASIDE:
            return "kept-aside";
        case EntryKind::OTHER:
            return "other";
    }
    return "other";
}

// Runs its tests in a fixed order and stops at the first that fails: kind of file, bytes read,
// excess length, field values, stored position. A file that is both too long and holds a bad field
// is therefore reported as LONG. Later tests depend on earlier ones, so they cannot be reordered
// freely.
FileReport check_chunk_file(const FileAt& file, Vec2i named, std::optional<int64_t> seed) {
    FileReport report;
    report.path = file.path;
    report.named = named;
    // Fills the shared report and returns a copy, so what was set earlier goes out with the
    // verdict, such as changed_tiles for a misplaced file. A path that never calls it leaves the
    // verdict at its default, OK.
    const auto verdict = [&](Verdict v, std::string detail) {
        report.verdict = v;
        report.detail = std::move(detail);
        return report;
    };

    // Followed like the game follows it: a link to a whole file is a whole file.
    struct stat status;
    if (file_system().statat(file.dir, file.name, status) != 0) {
        return verdict(Verdict::UNREADABLE, std::strerror(errno));
    }
    // Tested before the file is read, since opening a named pipe for reading can wait until a
    // writer appears.
    if (!S_ISREG(status.st_mode)) {
        return verdict(Verdict::UNREADABLE, S_ISDIR(status.st_mode)
                                                ? "a directory, not a regular file"
                                                : "not a regular file");
    }
    ChunkBytes bytes;
    const std::optional<size_t> size = read_chunk_file(file, bytes);
    if (!size) {
        return verdict(Verdict::UNREADABLE, std::strerror(errno));
    }
    // Judged by the bytes read, not by the size stat gave, so a file that shrank between the two
    // calls is still found short. A file of 100 bytes reads "100 of 23572 bytes".
    if (*size < CHUNK_FILE_SIZE) {
        return verdict(Verdict::SHORT,
                       std::to_string(*size) + " of " + std::to_string(CHUNK_FILE_SIZE) + " bytes");
    }
    // Judged by stat's size. With 23580 bytes the detail says "23580 bytes, 8 more than 23572";
    // the subtraction cannot wrap, because this branch is entered only when the size is the larger
    // one.
    if (static_cast<uint64_t>(status.st_size) > CHUNK_FILE_SIZE) {
        return verdict(Verdict::LONG,
                       std::to_string(status.st_size) + " bytes, " +
                           std::to_string(static_cast<uint64_t>(status.st_size) - CHUNK_FILE_SIZE) +
                           " more than " + std::to_string(CHUNK_FILE_SIZE));
    }
    if (std::string bad = first_bad_field(bytes); !bad.empty()) {
        return verdict(Verdict::BAD_FIELD, std::move(bad));
    }
    // Dereferenced without a test on the strength of the length and field checks above. Moving
    // this before them could dereference an empty result.
    const Chunk chunk = *decode_chunk(bytes);
    // Compared with the generation of the position it stores: a misplaced file usually holds
    // that chunk, changes included.
    if (seed) {
        report.changed_tiles = count_changed_tiles(chunk, *seed);
    }
    if (chunk.position != named) {
        return verdict(Verdict::MISPLACED, "stores position " + position_text(chunk.position));
    }
    return report;
}

// Returns nothing and fills `error` when the directory cannot be found, opened or listed; a single
// bad file does not fail the call but gets its own verdict. It leaves report.world_file at its
// default, for the caller to fill in.
std::optional<WorldReport> check_world(const std::string& world, std::optional<int64_t> seed,
                                       std::string& error, int chunks_fd) {
    const std::optional<std::string> chunks_dir = tools::world_chunks_directory(world, error);
    if (!chunks_dir) {
        return std::nullopt;
    }
    const std::string& chunks = *chunks_dir;
    // Given a descriptor, opens "." relative to it: the same directory even if its path was
    // renamed meanwhile, but with a reading position of its own, so the listing does not move the
    // caller's.
    const Descriptor dir =
        open_directory(chunks_fd == AT_FDCWD ? FileAt(chunks) : FileAt(chunks_fd, chunks, "."));
    if (!dir.valid()) {
        error = world + " is not a world directory: cannot read " + chunks + ": " +
                std::strerror(errno);
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> listed = list_directory(dir.get());
    if (!listed) {
        error = "cannot list " + chunks + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::string> names = std::move(*listed);
    // Directory order is unspecified; sorting makes two runs over the same files report alike. The
    // order is by bytes, not by coordinates: "10_0.chunk" comes before "2_0.chunk".
    std::sort(names.begin(), names.end());

    WorldReport report;
    report.world = world;
    report.seed = seed;
    // Collected before any file is checked, because the parallel loop needs the final number of
    // results.
    std::vector<std::pair<FileAt, Vec2i>> chunk_files;
    for (const std::string& name : names) {
        const FileAt file =
            chunks_fd == AT_FDCWD ? FileAt(chunks + "/" + name) : FileAt(chunks_fd, chunks, name);
        if (const std::optional<Vec2i> named = parse_chunk_file_name(name)) {
            chunk_files.emplace_back(file, *named);
        } else {
            report.others.push_back(classify_other(file, name));
        }
    }
    // Sized before the loop so that each task writes to the slot of its own index. That needs no
    // lock and keeps the name order whichever task ends first; appending from the tasks would be a
    // data race.
    report.files.resize(chunk_files.size());
    tbb::parallel_for(size_t{0}, chunk_files.size(), [&](size_t i) {
        report.files[i] = check_chunk_file(chunk_files[i].first, chunk_files[i].second, seed);
    });
    return report;
}

std::string_view world_file_verdict_name(WorldInfoRead::Status status) {
    switch (status) {
        case WorldInfoRead::OK:
            return "ok";
        case WorldInfoRead::MISSING:
            return "missing";
        case WorldInfoRead::DAMAGED:
            return "damaged";
        case WorldInfoRead::UNREADABLE:
            break;
    }
    return "unreadable";
}

// A missing world.json is no problem here, nor is any entry in report.others, stale temporary
// files included. Two bad chunk files and a damaged world.json make 3.
uint64_t count_problems(const WorldReport& report) {
    const bool world_file_problem = report.world_file.status == WorldInfoRead::DAMAGED ||
                                    report.world_file.status == WorldInfoRead::UNREADABLE;
    return static_cast<uint64_t>(
               std::count_if(report.files.begin(), report.files.end(),
                             [](const FileReport& f) { return f.verdict != Verdict::OK; })) +
           (world_file_problem ? 1u : 0u);
}

// Works in three passes: a missing world.json, then the chunk files with a problem, then stale
// temporary files. A step that fails is told on `err`, recorded with done false, and does not stop
// the ones after it, so the caller must look at every Action to know whether the repair succeeded.
std::vector<Action> repair_world(const WorldReport& report, int chunks_dir,
                                 std::optional<int64_t> given_seed, std::ostream& err) {
    std::vector<Action> actions;
    // Tests given_seed and not report.seed, because the latter also holds the game's seed when
    // none was given. Writing that would turn an assumption into the world's recorded seed.
    if (report.world_file.status == WorldInfoRead::MISSING && given_seed) {
        // The braces follow the order of Action's fields: path, action, to, done, error.
        Action action{report.world_file.path, "written", {}, false, {}};
        // The world's name becomes the last part of its path: "worlds/home//" loses its trailing
        // slashes and gives "home", and "home" without a slash is taken whole.
        std::string name = report.world;
        while (name.size() > 1 && name.ends_with('/')) {
            name.pop_back();
        }
        name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        // write_world_info answers with the reason for a failure, and an empty text stands for
        // success.
        action.error = write_world_info(report.world, {name, *given_seed});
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
        // Moving the file keeps its bytes under the new name and frees the old one, so that the
        // game generates the chunk anew.
        Action action{file.path, "moved-aside", {}, false, {}};
        std::string failure;
        if (const std::optional<std::string> aside = keep_aside(
                in_chunks_dir(chunks_dir, file.path), kept_aside_suffix(file.verdict), failure)) {
            action.to = *aside;
            action.done = true;
        } else {
            // Stored as it came, unlike the text sent to `err`: plain_report passes it through
            // printable itself, and the JSON writer does its own escaping.
            action.error = "could not be moved aside: " + failure;
            err << TOOL << ": cannot move " << printable(file.path)
                << " aside: " << printable(failure) << "\n";
        }
        actions.push_back(std::move(action));
    }
    for (const OtherEntry& entry : report.others) {
        // A temporary file that is not stale may belong to a writer still at work, whose later
        // rename would fail if the file were taken away.
        if (entry.kind != EntryKind::TEMPORARY || !entry.stale) {
            continue;
        }
        Action action{entry.path, "removed", {}, false, {}};
        const FileAt temp = in_chunks_dir(chunks_dir, entry.path);
        // A file that is already gone counts as done, since its absence is what was wanted. The
        // flag 0 unlinks files only, so a directory with a temporary file's name ends up in the
        // error branch.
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

// Subtracts successful moves alone, because the written and removed actions deal with things
// count_problems did not count. With 3 bad files, one failed move and 2 stale files removed, 3 - 2
// leaves 1. The result cannot go below zero as long as the actions were made from this report:
// each move belongs to one file whose verdict is not OK.
uint64_t remaining_problems(const WorldReport& report, const std::vector<Action>& actions) {
    uint64_t moved = 0;
    for (const Action& action : actions) {
        moved += action.action == "moved-aside" && action.done ? 1u : 0u;
    }
    return count_problems(report) - moved;
}

// A null `actions` means that no repair was asked for. An empty list means that a repair found
// nothing to do, and still adds the line on the problems that remain.
std::string plain_report(const WorldReport& report, const std::vector<Action>* actions) {
    std::string text;
    // One slot per Verdict, indexed by its value. Another enumerator needs a larger array, or the
    // increment below writes past its end.
    std::array<uint64_t, 6> counts{};
    uint64_t changed = 0;
    for (const FileReport& file : report.files) {
        ++counts[static_cast<size_t>(file.verdict)];
        // A file without a count adds nothing, while a misplaced one adds the changes found
        // against the position it stores.
        changed += file.changed_tiles.value_or(0);
        if (file.verdict != Verdict::OK) {
            text += printable(file.path) + ": " + std::string(verdict_name(file.verdict)) + ": " +
                    printable(file.detail) + "\n";
        }
    }
    // Listed as the chunk files are: only when it is a problem (a missing one is not; it is in
    // the JSON report).
    if (report.world_file.status == WorldInfoRead::DAMAGED ||
        report.world_file.status == WorldInfoRead::UNREADABLE) {
        text += printable(report.world_file.path) + ": " +
                std::string(world_file_verdict_name(report.world_file.status)) + ": " +
                printable(report.world_file.detail) + "\n";
    }
    uint64_t stale = 0;
    for (const OtherEntry& entry : report.others) {
        stale += entry.stale ? 1 : 0;
    }
    if (actions != nullptr) {
        for (const Action& action : *actions) {
            // Tested first, so that a failed step of any kind gets the same wording and the
            // branches below can speak of success.
            if (!action.done) {
                text +=
                    printable(action.path) + ": not repaired: " + printable(action.error) + "\n";
            } else if (action.action == "written") {
                // A written world.json implies that --seed was given, and run_check then puts that
                // same seed in the report, so the fallback of 0 is not reached from there.
                text += printable(action.path) + ": written with seed " +
                        std::to_string(report.seed.value_or(0)) + "\n";
            } else if (action.action == "moved-aside") {
                text += printable(action.path) + ": moved aside as " + printable(action.to) + "\n";
            } else {
                // Stands for "removed", the one action string left. A new kind of action needs its
                // own branch above, or it would be described as a removal.
                text += printable(action.path) + ": removed (temporary file of a dead writer)\n";
            }
        }
    }
    text += printable(report.world) + ": " + std::to_string(report.files.size()) + " chunk files: ";
    // Counts of zero are printed too, in enumerator order, so the summary has the same shape for
    // every world: "2 ok, 1 short, 0 long, 0 unreadable, 0 misplaced, 0 bad-field".
    for (size_t v = 0; v < counts.size(); ++v) {
        text += (v == 0 ? "" : ", ") + std::to_string(counts[v]) + " " +
                std::string(verdict_name(static_cast<Verdict>(v)));
    }
    text += "; " + std::to_string(changed) + " changed tiles; " +
            std::to_string(report.others.size()) + " other entries (" + std::to_string(stale) +
            " stale temporary files)\n";
    if (actions != nullptr) {
        text += std::to_string(remaining_problems(report, *actions)) + " problems remain\n";
    }
    return text;
}

// Builds the document with its keys in the order they are written here, which ordered_json
// preserves. Unlike the plain report it lists whole files too, and texts go in without printable.
// A changed_tiles of null means that no count was made, which a reader can tell from a count of 0.
nlohmann::ordered_json json_report(const WorldReport& report, const std::vector<Action>* actions) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const FileReport& file : report.files) {
        files.push_back(
            {{"path", file.path},
             {"verdict", verdict_name(file.verdict)},
             {"detail", file.detail},
             {"changed_tiles", file.changed_tiles ? nlohmann::ordered_json(*file.changed_tiles)
                                                  : nlohmann::ordered_json(nullptr)}});
    }
    nlohmann::ordered_json others = nlohmann::ordered_json::array();
    for (const OtherEntry& entry : report.others) {
        others.push_back({{"path", entry.path},
                          {"kind", entry_kind_name(entry.kind)},
                          {"detail", entry.detail}});
    }
    nlohmann::ordered_json document = {
        {"world", report.world},
        {"seed", report.seed ? nlohmann::ordered_json(*report.seed) : nlohmann::ordered_json()},
        {"world_file",
         {{"path", report.world_file.path},
          {"verdict", world_file_verdict_name(report.world_file.status)},
          {"detail", report.world_file.detail}}},
        {"files", files},
        {"other_entries", others},
        {"problems", count_problems(report)}};
    // Both keys are left out without a repair, so their presence tells a reader that one was run,
    // even when the list is empty.
    if (actions != nullptr) {
        nlohmann::ordered_json done = nlohmann::ordered_json::array();
        for (const Action& action : *actions) {
            // "to" is present only for a step that succeeded and kept a file under a new name, and
            // "error" only for one that failed.
            nlohmann::ordered_json a = {{"path", action.path}, {"action", action.action}};
            if (action.done && !action.to.empty()) {
                a["to"] = action.to;
            }
            if (!action.done) {
                a["error"] = action.error;
            }
            done.push_back(a);
        }
        document["actions"] = done;
        document["problems_remaining"] = remaining_problems(report, *actions);
    }
    return document;
}

// Sets `options` in the result only when the command is to be run; otherwise `status` is the exit
// status. The parser writes into the local `options` through references, which is why it is copied
// to the result only after parsing has succeeded.
ParsedCheckCommand parse_check_command(int argc, const char* const argv[], std::ostream& out,
                                       std::ostream& err) {
    CheckOptions options;
    CLI::App app{
        "Checks that every chunk file of a Larch world is whole: one verdict per file, and the "
        "tiles the player changed in the whole ones. Writes nothing unless --repair is given.",
        TOOL};
    app.set_version_flag("--version", tools::version_text(TOOL), "Print the version and exit");
    // The dereference in the callback relies on the check attached below: CLI11 validates the text
    // before it calls the function, so what arrives is a decimal within the int64_t range.
    app.add_option_function<std::string>(
           "--seed", [&](const std::string& text) { options.seed = *tools::parse_decimal(text); },
           "World seed the changed tiles are counted against: the world's own from its "
           "world.json, which this must then equal; for a world without one, this (default " +
               std::to_string(GAME_SEED) + ", the game's)")
        ->check(tools::decimal_in_range(INT64_MIN, INT64_MAX))
        ->type_name("N");
    app.add_flag("--json", options.json, "Print one JSON document instead of lines");
    app.add_flag("--repair", options.repair,
                 "Move every damaged chunk file aside as X_Y.chunk.damaged (a misplaced one as "
                 "X_Y.chunk.misplaced), so that the game generates it anew, and remove temporary "
                 "files of dead writers; with --seed, write a missing world.json");
    app.add_option("WORLD_DIR", options.world,
                   "The world directory, such as data/worlds/test_world")
        ->required()
        ->type_name("");
    ParsedCheckCommand result;
    if (const std::optional<int> status =
            tools::parse_arguments(app, argc, argv, SYNOPSIS, out, err)) {
        result.status = *status;
        return result;
    }
    // required() asks for the argument to be there, and an empty string on the command line
    // satisfies it.
    if (options.world.empty()) {
        err << tools::usage_error(TOOL, "WORLD_DIR: the directory name is empty", SYNOPSIS);
        result.status = tools::USAGE_STATUS;
        return result;
    }
    result.options = options;
    return result;
}

// Returns 0 when no problem is left and every repair step worked, 1 for problems or a failed run,
// and the usage status when --seed contradicts world.json. Results go to `out` and messages to
// `err`, so that the JSON document can be piped on its own.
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
    // The world's own seed, which a --seed given must equal; refused before anything is done.
    WorldFileReport world_file{world_info_path(world), WorldInfoRead::MISSING, {}};
    // Right as it stands for a missing world.json; the switch below replaces it in the other
    // cases. If the file says 7, the seed is 7, and --seed 8 ends the run. If the file is missing,
    // --seed 8 gives 8 and no --seed gives GAME_SEED. If it is damaged, --seed 8 gives 8 and no
    // --seed leaves no seed at all.
    std::optional<int64_t> seed = given_seed.value_or(GAME_SEED);
    const WorldInfoRead info = read_world_info(world);
    world_file.status = info.status;
    switch (info.status) {
        case WorldInfoRead::OK:
            if (given_seed && *given_seed != info.info.seed) {
                err << TOOL << ": "
                    << printable(seed_mismatch_message(info.info.name, info.info.seed, *given_seed))
                    << "\n";
                return tools::USAGE_STATUS;
            }
            seed = info.info.seed;
            break;
        case WorldInfoRead::MISSING:
            world_file.detail = "a world of a game older than the file: seed " +
                                std::to_string(*seed) +
                                (given_seed ? " (--seed)" : " (the game's, as the game takes it)");
            break;
        case WorldInfoRead::DAMAGED:
        case WorldInfoRead::UNREADABLE:
            // Never guessed at: without --seed no tiles are counted as changed.
            seed = given_seed;
            world_file.detail = info.reason;
            break;
    }

    // Files are checked on every core the system lets this process use.
    const tools::ThreadBudget threads(TOOL, 0, err);
    std::string error;
    // A running game writes the world as it goes: repair only what no game has open, and keep
    // any from opening it meanwhile.
    WorldLock lock;
    if (repair) {
        const LockResult locked = lock_directory(world, lock, error);
        if (locked == LockResult::IN_USE) {
            err << TOOL << ": " << printable(world)
                << " is in use by a game; quit the game before --repair\n";
            return 1;
        }
        if (locked == LockResult::NOT_LOCKED && !error.empty()) {
            err << TOOL << ": cannot lock " << printable(world) << ": " << printable(error) << "\n";
            return 1;
        }
        // The lock is held in this case, and `error` carries the reason flock could not be used,
        // not a failure of the run.
        if (lock.kind() == LockKind::LOCK_FILE) {
            err << TOOL << ": " << printable(world) << " cannot be locked with flock ("
                << printable(error) << "): locked with its lock file " << printable(world) << "/"
                << LOCK_FILE_NAME << " instead\n";
        }
    }
    // Repairs go through the directory that was locked, never to one renamed into its place.
    const Descriptor chunks_dir(lock.held()
                                    ? file_system().openat(lock.directory(), "chunks",
                                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)
                                    : -1);
    // An arena of exactly the granted threads: oneTBB's default one would ask for a worker
    // even when only this thread may run.
    std::optional<WorldReport> report;
    // execute returns only after the lambda has finished, so capturing `report` and `error` by
    // reference is sound. The parallel loop in check_world runs in this arena because it is called
    // from within it.
    tbb::task_arena(threads.count()).execute([&] {
        report = check_world(world, seed, error, chunks_dir.valid() ? chunks_dir.get() : AT_FDCWD);
    });
    if (!report) {
        err << TOOL << ": " << printable(error) << "\n";
        return 1;
    }
    // Has to come before the repair, which looks at this status to decide whether to write
    // world.json, and before the counts and reports, which would otherwise see the default,
    // MISSING.
    report->world_file = world_file;
    std::optional<std::vector<Action>> actions;
    if (repair) {
        actions = repair_world(*report, chunks_dir.get(), given_seed, err);
    }
    // Points into `actions`, which must stay unchanged until the report is printed. Null tells the
    // report builders that no repair was run.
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
    // A damaged chunk file that was moved aside leaves 0 problems and gives 0; the same file
    // checked without --repair gives 1.
    return remaining == 0 && all_done ? 0 : 1;
}

}  // namespace larch::check
