/*
 * Sorts a stored chunk file into one kind by how it reads and what its bytes hold, and settles
 * from that kind what is played and what becomes of the file. A read goes through
 * read_chunk_class, which hands its bytes to classify_chunk_bytes or its error to
 * classify_read_failure. The resulting ChunkFileClass carries the decoded chunk and the marks of
 * its bad fields, from which played_chunk builds a usable chunk. Three predicates map a kind to
 * its treatment, and rewrite_keeping_original writes the played chunk while the original stays
 * under another name.
 */
#include "world/chunk_classifier.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "world/terrain.hpp"

namespace larch {

namespace {

// Reads tried in all when each fails for a passing reason; a later request tries again.
constexpr int PASSING_READ_ATTEMPTS = 3;

// Most ".SUFFIX.N" names tried for the kept original.
constexpr int ASIDE_NAME_ATTEMPTS = 1000;

// `record` points at the first byte of one tile's record. The bytes are unsigned, so an upper
// bound alone checks each range.
bool tile_is_valid(const uint8_t* record) {
    return record[TILE_TYPE_OFFSET] <= MAX_TILE_TYPE &&
           record[TILE_INTERACTABLE_OFFSET] <= MAX_INTERACTABLE &&
           record[TILE_INTERACTION_OFFSET] <= MAX_INTERACTION;
}

// "0 or 1", "0 to 3": the values a field may hold.
std::string values_text(uint8_t max) {
    return "0 " + std::string(max == 1 ? "or " : "to ") + std::to_string(max);
}

}  // namespace

bool is_passing_read_error(int error) {
    switch (error) {
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOBUFS:
        case EINTR:
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Compiled only where the two values differ: equal case labels in one switch are an error.
        case EWOULDBLOCK:
#endif
            return true;
        default:
            return false;
    }
}

// A missing file is told apart first, so it is neither retried nor taken for an unreadable one.
ChunkFileClass classify_read_failure(const ReadFailure& failure) {
    ChunkFileClass found;
    found.failure = failure;
    found.kind = failure.missing()                      ? ChunkFileKind::MISSING
                 : is_passing_read_error(failure.error) ? ChunkFileKind::NOT_READ
                                                        : ChunkFileKind::UNREADABLE;
    return found;
}

// `bytes` may be just the start of the file, while `size` is the length of the whole. The tests
// run in order and the first that fails names the kind, so a misplaced chunk's fields are not
// checked, and a file both too long and holding a bad field is BAD_FIELD.
ChunkFileClass classify_chunk_bytes(std::span<const uint8_t> bytes, uint64_t size, Vec2i named) {
    ChunkFileClass found;
    found.size = size;
    if (bytes.size() < CHUNK_FILE_SIZE || size < CHUNK_FILE_SIZE) {
        found.kind = ChunkFileKind::SHORT;
        return found;
    }
    bytes = bytes.first(CHUNK_FILE_SIZE);
    found.stored = decode_chunk(bytes);
    // Played as it stands, it would be saved under the name of the position it stores and
    // replace that chunk's own file.
    if (found.stored->position != named) {
        found.kind = ChunkFileKind::MISPLACED;
        return found;
    }
    for (size_t x = 0; x < static_cast<size_t>(CHUNK_SIZE); ++x) {
        for (size_t y = 0; y < static_cast<size_t>(CHUNK_SIZE); ++y) {
            if (!tile_is_valid(bytes.data() + tile_record_offset(x, y))) {
                // One bit per tile, x first: with 32 tiles a side, tile (1, 2) is bit 34.
                // played_chunk must use the same index.
                found.bad_tiles.set(x * static_cast<size_t>(CHUNK_SIZE) + y);
            }
        }
    }
    found.bad_biome = !is_valid_biome_id(found.stored->biome_id);
    if (found.bad_tiles.any() || found.bad_biome) {
        ChunkBytes whole;
        std::copy(bytes.begin(), bytes.end(), whole.begin());
        found.first_bad = first_invalid_field(whole);
        found.kind = ChunkFileKind::BAD_FIELD;
        return found;
    }
    found.kind = size > CHUNK_FILE_SIZE ? ChunkFileKind::LONG : ChunkFileKind::WHOLE;
    return found;
}

ChunkFileClass read_chunk_class(const FileAt& file, Vec2i named) {
    FileSystem& fs = file_system();
    ChunkFileClass found;
    for (int attempt = 0; attempt < PASSING_READ_ATTEMPTS; ++attempt) {
        ReadFailure failure;
        FileStatus status;
        const int fd = open_regular_file(fs, file, failure, status);
        if (fd >= 0) {
            ChunkBytes bytes;
            const std::optional<size_t> got = read_up_to(fs, fd, bytes.data(), bytes.size());
            if (!got) {
                // Taken before the close below, which may change errno.
                failure = {errno, std::strerror(errno)};
            }
            fs.close(fd);  // read-only: nothing is lost if closing fails
            if (got) {
                // The size read counts when the file shrank since the fstat.
                const uint64_t size = *got < CHUNK_FILE_SIZE ? *got : status.size;
                // If 100 bytes came from a file whose status still gave the full size, 100 is
                // passed on and the file counts as SHORT.
                return classify_chunk_bytes(std::span<const uint8_t>(bytes.data(), *got), size,
                                            named);
            }
        }
        found = classify_read_failure(failure);
        // Only a passing failure goes round again; after the last attempt NOT_READ itself is
        // returned.
        if (found.kind != ChunkFileKind::NOT_READ) {
            break;
        }
    }
    return found;
}

// MISSING and NOT_READ satisfy none of these three predicates: nothing of the file is played, and
// it is neither rewritten nor set aside.
bool plays_file(ChunkFileKind kind) {
    return kind == ChunkFileKind::WHOLE || rewrites_file(kind);
}

bool rewrites_file(ChunkFileKind kind) {
    return kind == ChunkFileKind::LONG || kind == ChunkFileKind::BAD_FIELD;
}

bool sets_file_aside(ChunkFileKind kind) {
    return kind == ChunkFileKind::SHORT || kind == ChunkFileKind::UNREADABLE ||
           kind == ChunkFileKind::MISPLACED;
}

// A misplaced file has a decoded chunk too, so the kind is tested as well as `stored`. For
// BAD_FIELD only the marked tiles and biome are replaced, by those generated for the same position
// and seed; the rest stays as stored.
Chunk played_chunk(const ChunkFileClass& found, Vec2i position, int64_t seed) {
    if (!plays_file(found.kind) || !found.stored) {
        return generate_chunk(position, seed);
    }
    if (found.kind != ChunkFileKind::BAD_FIELD) {
        return *found.stored;
    }
    Chunk played = *found.stored;
    const Chunk generated = generate_chunk(position, seed);
    for (size_t x = 0; x < static_cast<size_t>(CHUNK_SIZE); ++x) {
        for (size_t y = 0; y < static_cast<size_t>(CHUNK_SIZE); ++y) {
            if (found.bad_tiles.test(x * static_cast<size_t>(CHUNK_SIZE) + y)) {
                played.tiles[x][y] = generated.tiles[x][y];
            }
        }
    }
    if (found.bad_biome) {
        played.biome_id = generated.biome_id;
    }
    return played;
}

std::string bad_field_text(const InvalidField& bad) {
    const std::string where =
        "tile (" + std::to_string(bad.x) + ", " + std::to_string(bad.y) + "): ";
    const std::string value = std::to_string(bad.value);
    switch (bad.field) {
        case ChunkField::TILE_TYPE:
            return where + "type " + value + " is not a tile type (" + values_text(MAX_TILE_TYPE) +
                   ")";
        case ChunkField::INTERACTABLE:
            return where + "interactable byte " + value + " is neither 0 nor 1";
        case ChunkField::INTERACTION:
            return where + "interaction " + value + " is not an interaction (" +
                   values_text(MAX_INTERACTION) + ")";
        case ChunkField::BIOME_ID:
            // The biome belongs to the whole chunk, so its text leaves out the tile position.
            break;
    }
    return "biome_id " + value + " is no biome's id";
}

// Returns the path the original is kept under, or nothing with `failure` set. A link leaves the
// original under its own name until the write, so this relies on write_chunk_file putting a new
// file there: writing into the old one would change the kept copy too.
std::optional<std::string> rewrite_keeping_original(const FileAt& file, const Chunk& played,
                                                    std::string_view suffix, std::string& failure) {
    FileSystem& fs = file_system();
    std::optional<std::string> kept;
    for (int n = 0; n < ASIDE_NAME_ATTEMPTS && !kept; ++n) {
        const FileAt aside = file.with_suffix(kept_aside_name("", suffix, n));
        if (fs.linkat(file.dir, file.name, aside.dir, aside.name) == 0) {
            kept = aside.path;
        } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK) {
            // No second name can be made here: moved aside, then written.
            kept = keep_aside(file, suffix, failure);
            if (!kept) {
                return std::nullopt;
            }
        } else if (errno != EEXIST) {
            // EEXIST alone falls through to the next number, so an earlier kept original is not
            // overwritten.
            failure = "cannot link it to " + aside.path + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    if (!kept) {
        failure = "every name up to " +
                  kept_aside_name(file.path, suffix, ASIDE_NAME_ATTEMPTS - 1) + " is taken";
        return std::nullopt;
    }
    if (!write_chunk_file(file, played, Durability::SYNCED)) {
        // The original is already kept by now, so the message gives its path although the result
        // is empty.
        failure = "kept as " + *kept + ", but the chunk could not be written";
        return std::nullopt;
    }
    return kept;
}

}  // namespace larch
