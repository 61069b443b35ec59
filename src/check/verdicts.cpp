// The verdicts: one per chunk file, from the classifier the game plays by, and the listing of a
// world's chunks directory.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "check/check.hpp"
#include "cli/world_dir.hpp"
#include "world/chunk.hpp"
#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"

namespace larch::check {

namespace {

// Lists a world's chunks directory, splits the entries by name into chunk files and others, and
// gives each chunk file a verdict, a detail text and, when the seed is known, a count of changed
// tiles. check_world does the listing and runs check_chunk_file once per file, in a plain loop or
// on oneTBB's threads, each call filling its own slot of the report. The classifier's kind is kept
// beside the coarser verdict, because the repair and count_problems decide by kind. The name
// functions supply the words both reports print.
std::string position_text(Vec2i p) {
    // Appended piece by piece: g++ 12 warns of an overlap in "(" + std::string.
    std::string text(1, '(');
    text += std::to_string(p.x);
    text += ", ";
    text += std::to_string(p.y);
    text += ')';
    return text;
}

// Compares tiles at equal indices, so both chunks must stand for the same position; otherwise the
// count says nothing about a player's changes.
uint64_t count_changed_tiles(const Chunk& chunk, const Chunk& generated) {
    uint64_t changed = 0;
    for (size_t x = 0; x < static_cast<size_t>(CHUNK_SIZE); ++x) {
        for (size_t y = 0; y < static_cast<size_t>(CHUNK_SIZE); ++y) {
            changed += chunk.tiles[x][y] == generated.tiles[x][y] ? 0u : 1u;
        }
    }
    return changed;
}

std::string unreadable_detail(const ChunkFileClass& found) {
    switch (found.failure.error) {
        case EISDIR:
            return "a directory, not a regular file";
        case EINVAL:
            return "not a regular file";
        default:
            break;
    }
    // Reached only after the two error codes above have been ruled out. The wording matches
    // repair_world, which leaves such a file where it is.
    if (found.kind == ChunkFileKind::NOT_READ) {
        return found.failure.reason + " (for now: the file is left alone; check again)";
    }
    return read_failure_text(found.failure);
}

OtherEntry classify_other(const FileAt& file, const std::string& name) {
    const ChunksEntry found = classify_chunks_entry(file, name);
    return {file.path, found.kind, found.stale, found.detail};
}

}  // namespace

// These words appear in both reports. The switch has no default, so a compiler can warn about an
// enumerator left out; the return after it covers values outside the enum.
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

// Folds eight kinds into six verdicts: UNREADABLE, MISSING and NOT_READ all end as UNREADABLE.
// Code that must tell them apart has to use the kind.
Verdict verdict_of(ChunkFileKind kind) {
    switch (kind) {
        case ChunkFileKind::WHOLE:
            return Verdict::OK;
        case ChunkFileKind::LONG:
            return Verdict::LONG;
        case ChunkFileKind::BAD_FIELD:
            return Verdict::BAD_FIELD;
        case ChunkFileKind::SHORT:
            return Verdict::SHORT;
        case ChunkFileKind::MISPLACED:
            return Verdict::MISPLACED;
        case ChunkFileKind::UNREADABLE:
        case ChunkFileKind::MISSING:
        case ChunkFileKind::NOT_READ:
            break;
    }
    return Verdict::UNREADABLE;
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

// Reads the file once and derives everything from that read. A file that cannot be read still
// yields a report, with the failure in its detail. Calls may run at the same time, so this must
// keep to its arguments and locals.
FileReport check_chunk_file(const FileAt& file, Vec2i named, std::optional<int64_t> seed) {
    const ChunkFileClass found = read_chunk_class(file, named);
    FileReport report;
    report.path = file.path;
    report.named = named;
    report.kind = found.kind;
    report.verdict = verdict_of(found.kind);
    switch (found.kind) {
        case ChunkFileKind::WHOLE:
            break;
        case ChunkFileKind::LONG:
            // For a file 10 bytes too long the text gives its full size, then "10 more than" the
            // expected size. The subtraction relies on LONG meaning a size above CHUNK_FILE_SIZE.
            report.detail = std::to_string(found.size) + " bytes, " +
                            std::to_string(found.size - CHUNK_FILE_SIZE) + " more than " +
                            std::to_string(CHUNK_FILE_SIZE);
            break;
        case ChunkFileKind::BAD_FIELD:
            // Relies on the classifier setting first_bad for this kind, as the MISPLACED case
            // relies on stored.
            report.detail = bad_field_text(*found.first_bad);
            break;
        case ChunkFileKind::SHORT:
            report.detail =
                std::to_string(found.size) + " of " + std::to_string(CHUNK_FILE_SIZE) + " bytes";
            break;
        case ChunkFileKind::MISPLACED:
            report.detail = "stores position " + position_text(found.stored->position);
            break;
        case ChunkFileKind::UNREADABLE:
        case ChunkFileKind::MISSING:
        case ChunkFileKind::NOT_READ:
            report.detail = unreadable_detail(found);
            break;
    }
    // Without a seed there is no generated chunk to compare with, so changed_tiles stays empty
    // instead of becoming 0. With a seed it also stays empty for kinds that match neither branch
    // below.
    if (!seed) {
        return report;
    }
    if (plays_file(found.kind)) {
        // What the game plays: bad tiles are generation's, so only the player's changes count.
        report.changed_tiles =
            count_changed_tiles(played_chunk(found, named, *seed), generate_chunk(named, *seed));
    } else if (found.kind == ChunkFileKind::MISPLACED) {
        // Compared with the generation of the position it stores: a misplaced file usually holds
        // that chunk, changes included.
        report.changed_tiles =
            count_changed_tiles(*found.stored, generate_chunk(found.stored->position, *seed));
    }
    return report;
}

// Returns nothing, with the reason in error, only when the directory cannot be found, opened or
// listed; trouble with a single file goes into that file's report. chunks_fd is either
// CURRENT_DIRECTORY, meaning that paths are used, or a descriptor of the chunks directory.
std::optional<WorldReport> check_world(const std::string& world, std::optional<int64_t> seed,
                                       std::string& error, int chunks_fd, bool parallel) {
    const std::optional<std::string> chunks_dir = tools::world_chunks_directory(world, error);
    if (!chunks_dir) {
        return std::nullopt;
    }
    const std::string& chunks = *chunks_dir;
    // Given a descriptor, "." is opened relative to it, so the listing is of the directory the
    // caller opened, even if the path has come to name another one.
    const Descriptor dir = open_directory(
        chunks_fd == CURRENT_DIRECTORY ? FileAt(chunks) : FileAt(chunks_fd, chunks, "."));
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
    // A directory is listed in no fixed order; sorting makes the reports repeatable. The order is
    // by characters, so "10_0.chunk" comes before "2_0.chunk".
    std::sort(names.begin(), names.end());

    WorldReport report;
    report.world = world;
    report.seed = seed;
    std::vector<std::pair<FileAt, Vec2i>> chunk_files;
    for (const std::string& name : names) {
        const FileAt file = chunks_fd == CURRENT_DIRECTORY ? FileAt(chunks + "/" + name)
                                                           : FileAt(chunks_fd, chunks, name);
        // The name alone decides: an entry that does not parse as a chunk file name, such as a
        // temporary or kept-aside file, goes to the others and gets no verdict.
        if (const std::optional<Vec2i> named = parse_chunk_file_name(name)) {
            chunk_files.emplace_back(file, *named);
        } else {
            report.others.push_back(classify_other(file, name));
        }
    }
    // Sized before any check starts: each call assigns only element i, so the threads need no
    // lock, nothing is reallocated under them, and the sorted order holds whichever file finishes
    // first.
    report.files.resize(chunk_files.size());
    const auto check_one = [&](size_t i) {
        report.files[i] = check_chunk_file(chunk_files[i].first, chunk_files[i].second, seed);
    };
    if (parallel) {
        // Returns only when all files are done, so the locals captured by reference outlive the
        // tasks. It runs in the caller's arena, which limits the threads.
        tbb::parallel_for(size_t{0}, chunk_files.size(), check_one);
    } else {
        for (size_t i = 0; i < chunk_files.size(); ++i) {
            check_one(i);
        }
    }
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

// A damaged or unreadable world.json adds one, a missing one nothing: two problem files and a
// damaged world.json make 3. Chunk files are judged by the policy for their kind, and other
// entries are not counted.
uint64_t count_problems(const WorldReport& report) {
    const bool world_file_problem = report.world_file.status == WorldInfoRead::DAMAGED ||
                                    report.world_file.status == WorldInfoRead::UNREADABLE;
    return static_cast<uint64_t>(std::count_if(
               report.files.begin(), report.files.end(),
               [](const FileReport& f) { return chunk_file_policy(f.kind).problem; })) +
           (world_file_problem ? 1u : 0u);
}

}  // namespace larch::check
