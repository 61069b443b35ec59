// What a chunk file is and what is done with it: the one reading of a chunk file that the game
// plays, larch-map draws and larch-check judges and repairs, and the one policy table they all
// act by, so that a verdict always says what the game would play and --repair keeps a file as
// the game would.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fs/file_system.hpp"
#include "world/chunk.hpp"
#include "world/chunk_file.hpp"
#include "world/math.hpp"

namespace larch {

enum class ChunkFileKind {
    WHOLE,       // exactly a chunk, every field valid, storing the position of its name: played
    LONG,        // more bytes than a chunk: the chunk of its first CHUNK_FILE_SIZE bytes is played
    BAD_FIELD,   // fields outside their values: its valid tiles are played, the generated ones in
                 // place of its bad tiles, and the generated biome for a bad biome id
    SHORT,       // fewer bytes than a chunk: cannot be played; generated anew, the file kept aside
    UNREADABLE,  // the file's own state forbids reading it (permission, an I/O error on every
                 // try, not a regular file, a symbolic link): generated anew, the file kept aside
    MISPLACED,   // stores another position than its name's: generated anew, the file kept aside
    MISSING,     // no file: generated, and written
    NOT_READ,    // the read failed for a reason of the process or the system (too many open
                 // files, no memory, ...), which says nothing about the file: generated for now,
                 // and neither written nor kept aside
};

struct ChunkFileClass {
    ChunkFileKind kind = ChunkFileKind::MISSING;
    // The chunk decoded from the first CHUNK_FILE_SIZE bytes, fields unchecked: for WHOLE, LONG,
    // BAD_FIELD and MISPLACED.
    std::optional<Chunk> stored;
    uint64_t size = 0;    // the file's size in bytes, once it was opened
    ReadFailure failure;  // for UNREADABLE, MISSING and NOT_READ
    // For BAD_FIELD: the first field outside its values in file order, the tiles (x * 32 + y)
    // that hold one, and whether the biome id is none.
    std::optional<InvalidField> first_bad;
    std::bitset<CHUNK_SIZE * CHUNK_SIZE> bad_tiles;
    bool bad_biome = false;
};

// What is played from a file of a kind.
enum class Played {
    FILE,         // its chunk, as stored
    VALID_TILES,  // its valid tiles, generated ones in place of its bad ones
    GENERATED,    // the chunk generated at its name's position
};

// What is done with a file of a kind, by the game when it loads the chunk and by larch-check
// --repair alike.
enum class Handling {
    NONE,         // left as it is: it already holds what is played
    REWRITTEN,    // replaced with the chunk played, its own bytes first kept under a second name
    MOVED_ASIDE,  // renamed aside, then the generated chunk written under its name
    WRITTEN,      // no file: the generated chunk written (the game; --repair has nothing to do)
    LEFT_ALONE,   // the read failed for a passing reason: neither kept aside nor written over
};

// The one policy for a kind of chunk file, which the game's load, larch-check's verdicts and
// --repair all ask.
struct ChunkFilePolicy {
    ChunkFileKind kind;
    Played played;
    Handling handling;
    // The original is kept as "X_Y.chunk.SUFFIX" (".SUFFIX.N" when taken) for REWRITTEN and
    // MOVED_ASIDE; empty for the others.
    std::string_view kept_as;
    // larch-check counts it as a problem.
    bool problem;
    // What such a file is, for a person: "shorter than a chunk" (the page's import says "X_Y.chunk
    // is shorter than a chunk").
    std::string_view text;
};
const ChunkFilePolicy& chunk_file_policy(ChunkFileKind kind);

// True for an errno value of a read that says nothing about the file: a limit of the process or
// the system, or an interruption. Such a read is tried again later.
bool is_passing_read_error(int error);

// Classifies a file by its first bytes (up to CHUNK_FILE_SIZE of them) and its whole size, as
// named after `named`.
ChunkFileClass classify_chunk_bytes(std::span<const uint8_t> bytes, uint64_t size, Vec2i named);
// Classifies a read that failed.
ChunkFileClass classify_read_failure(const ReadFailure& failure);
// Reads the file (never through a link: a chunk file stays inside its world) with the one
// reader, which tries a read that failed again before it gives the failure, and classifies it.
ChunkFileClass read_chunk_class(const FileAt& file, Vec2i named);

// The policy's columns, for callers that ask one of them.
bool plays_file(ChunkFileKind kind);     // FILE or VALID_TILES played: WHOLE, LONG, BAD_FIELD
bool rewrites_file(ChunkFileKind kind);  // REWRITTEN: LONG and BAD_FIELD

// Why a file of a failed read is unreadable, for messages: the reason, and for a failure that
// was tried again, that it may be a passing fault ("Input/output error, on each of 4 reads:
// it may be a passing fault").
std::string read_failure_text(const ReadFailure& failure);

// What an entry of a chunks directory is that is not named like a chunk file.
enum class ChunksEntryKind {
    TEMPORARY,   // a chunk write's temporary file: a regular file named "X_Y.chunk.tmp-PID-N"
    KEPT_ASIDE,  // a name a chunk file is kept aside under (parse_kept_aside_name)
    OTHER,       // anything else, a link or directory named like a temporary file included
};
struct ChunksEntry {
    ChunksEntryKind kind = ChunksEntryKind::OTHER;
    bool stale = false;  // TEMPORARY only: its writer is gone, and it is removed (by the game
                         // when it opens the world, by --repair); every other entry stays
    std::string detail;  // for reports: "temporary file left by a writer that is gone", ...
};
// The entry `file` (never followed if it is a link), named `name` in its chunks directory,
// that parse_chunk_file_name refuses.
ChunksEntry classify_chunks_entry(const FileAt& file, std::string_view name);

// The chunk the game plays at `position` for a file of this class: the file's tiles where it
// plays them, generation from `seed` everywhere else.
Chunk played_chunk(const ChunkFileClass& found, Vec2i position, int64_t seed);

// "tile (3, 4): interactable byte 2 is neither 0 nor 1", "biome_id 7 is no biome's id".
std::string bad_field_text(const InvalidField& bad);

// The file's bytes kept as "X_Y.chunk.SUFFIX" (".SUFFIX.N" when taken, never replacing a name)
// before the file is replaced with `played`: a second name for the same file, so that at every
// moment one name holds the original and the chunk name holds a whole chunk. Where a second
// name cannot be made, the file is moved aside and then written. The name kept as, or nothing
// with the reason in `failure` (the file then stays as it was).
std::optional<std::string> rewrite_keeping_original(const FileAt& file, const Chunk& played,
                                                    std::string_view suffix, std::string& failure);

}  // namespace larch
