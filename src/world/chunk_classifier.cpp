#include "world/chunk_classifier.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "world/terrain.hpp"

namespace larch {

namespace {

// The policy, one row per kind in the order of ChunkFileKind.
constexpr std::array<ChunkFilePolicy, 8> POLICIES{{
    {ChunkFileKind::WHOLE, Played::FILE, Handling::NONE, "", false, "whole"},
    {ChunkFileKind::LONG, Played::FILE, Handling::REWRITTEN, DAMAGED_SUFFIX, true,
     "longer than a chunk"},
    {ChunkFileKind::BAD_FIELD, Played::VALID_TILES, Handling::REWRITTEN, DAMAGED_SUFFIX, true,
     "holding values no tile has"},
    {ChunkFileKind::SHORT, Played::GENERATED, Handling::MOVED_ASIDE, DAMAGED_SUFFIX, true,
     "shorter than a chunk"},
    {ChunkFileKind::UNREADABLE, Played::GENERATED, Handling::MOVED_ASIDE, UNREADABLE_SUFFIX, true,
     "unreadable"},
    {ChunkFileKind::MISPLACED, Played::GENERATED, Handling::MOVED_ASIDE, MISPLACED_SUFFIX, true,
     "storing another position than its name's"},
    {ChunkFileKind::MISSING, Played::GENERATED, Handling::WRITTEN, "", true, "missing"},
    {ChunkFileKind::NOT_READ, Played::GENERATED, Handling::LEFT_ALONE, "", true, "not read"},
}};

constexpr bool policies_in_kind_order() {
    for (size_t i = 0; i < POLICIES.size(); ++i) {
        if (static_cast<size_t>(POLICIES[i].kind) != i) {
            return false;
        }
        // A file is kept aside exactly when it is moved or rewritten.
        const bool keeps = POLICIES[i].handling == Handling::REWRITTEN ||
                           POLICIES[i].handling == Handling::MOVED_ASIDE;
        if (keeps == POLICIES[i].kept_as.empty()) {
            return false;
        }
    }
    return true;
}
static_assert(policies_in_kind_order());

// "0 or 1", "0 to 3": the values a field may hold.
std::string values_text(uint8_t max) {
    return "0 " + std::string(max == 1 ? "or " : "to ") + std::to_string(max);
}

// linkat errors of a file system that cannot give this file a second name at all.
bool no_second_name_here(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK;
}

}  // namespace

const ChunkFilePolicy& chunk_file_policy(ChunkFileKind kind) {
    return POLICIES.at(static_cast<size_t>(kind));
}

bool is_passing_read_error(int error) {
    switch (error) {
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOBUFS:
        case EINTR:
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return true;
        default:
            return false;
    }
}

ChunkFileClass classify_read_failure(const ReadFailure& failure) {
    ChunkFileClass found;
    found.failure = failure;
    found.kind = failure.missing()                      ? ChunkFileKind::MISSING
                 : is_passing_read_error(failure.error) ? ChunkFileKind::NOT_READ
                                                        : ChunkFileKind::UNREADABLE;
    return found;
}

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
            if (invalid_tile_field(bytes.data() + tile_record_offset(x, y)) != nullptr) {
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
    ChunkBytes bytes;
    ReadFailure failure;
    const std::optional<FileRead> read = read_regular_file(file, bytes, failure, FinalLink::REFUSE);
    if (!read) {
        return classify_read_failure(failure);
    }
    return classify_chunk_bytes(std::span<const uint8_t>(bytes.data(), read->count), read->size,
                                named);
}

bool plays_file(ChunkFileKind kind) {
    return chunk_file_policy(kind).played != Played::GENERATED;
}

bool rewrites_file(ChunkFileKind kind) {
    return chunk_file_policy(kind).handling == Handling::REWRITTEN;
}

std::string read_failure_text(const ReadFailure& failure) {
    if (failure.attempts <= 1) {
        return failure.reason;
    }
    return failure.reason + ", on each of " + std::to_string(failure.attempts) +
           " reads: it may be a passing fault";
}

ChunksEntry classify_chunks_entry(const FileAt& file, std::string_view name) {
    ChunksEntry entry;
    const std::string_view::size_type marker = name.rfind(TEMP_NAME_MARKER);
    if (marker != std::string_view::npos && is_temp_file_name(name)) {
        switch (temp_entry(file, name, name.substr(0, marker))) {
            case TempEntry::STALE:
                entry.kind = ChunksEntryKind::TEMPORARY;
                entry.stale = true;
                entry.detail = "temporary file left by a writer that is gone";
                return entry;
            case TempEntry::LIVE:
                entry.kind = ChunksEntryKind::TEMPORARY;
                entry.detail = "temporary file of a write in progress";
                return entry;
            case TempEntry::NONE:
                // No chunk write makes anything but a regular file: left as it is.
                entry.detail = "named like a temporary file, but not a regular file";
                return entry;
        }
    }
    if (const std::optional<KeptAsideName> aside = parse_kept_aside_name(name)) {
        entry.kind = ChunksEntryKind::KEPT_ASIDE;
        entry.detail = "kept aside from " + aside->chunk_file;
        return entry;
    }
    FileStatus status;
    entry.detail = file_system().fstatat(file.dir, file.name, status) == 0 && status.is_directory()
                       ? "a directory, not a chunk file"
                       : "not a chunk file name";
    return entry;
}

Chunk played_chunk(const ChunkFileClass& found, Vec2i position, int64_t seed) {
    const Played played_from = chunk_file_policy(found.kind).played;
    if (played_from == Played::GENERATED || !found.stored) {
        return generate_chunk(position, seed);
    }
    if (played_from == Played::FILE) {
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
            break;
    }
    return "biome_id " + value + " is no biome's id";
}

std::optional<std::string> rewrite_keeping_original(const FileAt& file, const Chunk& played,
                                                    std::string_view suffix, std::string& failure) {
    FileSystem& fs = file_system();
    std::optional<std::string> kept = take_free_name(
        file, suffix, "link",
        [&](const FileAt& aside) {
            return fs.linkat(file.dir, file.name, aside.dir, aside.name) == 0 ? 0 : errno;
        },
        failure);
    if (!kept && no_second_name_here(errno)) {
        // No second name can be made here: moved aside, then written.
        kept = keep_aside(file, suffix, failure);
    }
    if (!kept) {
        return std::nullopt;
    }
    if (!write_chunk_file(file, played, Durability::SYNCED)) {
        failure = "kept as " + *kept + ", but the chunk could not be written";
        return std::nullopt;
    }
    return kept;
}

}  // namespace larch
