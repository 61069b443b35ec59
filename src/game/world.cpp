#include "game/world.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "game/app.hpp"
#include "game/terrain.hpp"

namespace larch {

World world;

namespace {

// File layout: position.x, position.y, 1024 tile records (local x outer, y inner), biome_id.
constexpr size_t POSITION_X_OFFSET = 0;
constexpr size_t POSITION_Y_OFFSET = 8;
constexpr size_t TILE_RECORDS_OFFSET = 16;
constexpr size_t BIOME_ID_OFFSET =
    TILE_RECORDS_OFFSET + TILE_RECORD_SIZE * static_cast<size_t>(CHUNK_SIZE * CHUNK_SIZE);
static_assert(BIOME_ID_OFFSET + 4 == CHUNK_FILE_SIZE);

// A chunk file is written as "X_Y.chunk.tmp-PID-N" and renamed over "X_Y.chunk" when complete.
// The name never ends in ".chunk", so it is never read as a chunk, and the pid tells a later run
// whether the writer is still alive.
constexpr std::string_view TEMP_MARKER = ".tmp-";
// Attempts at a fresh temporary name when one is taken (a leftover of a dead process that had
// the same pid).
constexpr int TEMP_NAME_ATTEMPTS = 100;
// Most ".damaged.N" names tried before a damaged file is left where it is.
constexpr int DAMAGED_NAME_ATTEMPTS = 1000;

uint64_t temp_counter = 0;  // makes temporary names unique within this process

enum class Durability {
    BUFFERED,  // the data may still be in the page cache when the call returns
    SYNCED,    // data and rename are on the disk when the call returns
};

void store_le(uint8_t* out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t load_le(const uint8_t* in, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    }
    return value;
}

size_t tile_record_offset(size_t x, size_t y) {
    return TILE_RECORDS_OFFSET + TILE_RECORD_SIZE * (static_cast<size_t>(CHUNK_SIZE) * x + y);
}

std::string chunks_path(const World& world) {
    return world.data_path + "/chunks";
}

// Follows symbolic links; any failure of the test counts as "not a directory".
bool is_directory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void report_save_failure(const std::string& path, const char* step, int error) {
    std::fprintf(stderr, "Could not save chunk file %s (%s): %s\n", path.c_str(), step,
                 std::strerror(error));
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Makes a rename inside the directory durable.
void sync_directory(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Could not open directory %s to sync it: %s\n", path.c_str(),
                     std::strerror(errno));
        return;
    }
    if (fsync(fd) != 0) {
        std::fprintf(stderr, "Could not sync directory %s: %s\n", path.c_str(),
                     std::strerror(errno));
    }
    close(fd);  // read-only: nothing is lost if closing fails
}

void write_chunk_file(const Chunk& chunk, const World& world, Durability durability) {
    const std::string path = chunk_file_path(world, chunk.position);
    const std::array<uint8_t, CHUNK_FILE_SIZE> bytes = encode_chunk(chunk);

    std::string temp;
    int fd = -1;
    int open_error = 0;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        temp = path;
        temp += TEMP_MARKER;
        temp += std::to_string(getpid()) + "-" + std::to_string(temp_counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            break;
        }
        open_error = errno;
        if (open_error != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        report_save_failure(path, "creating temporary file", open_error);
        return;
    }

    const char* failed_step = nullptr;
    int error = 0;
    if (!write_all(fd, bytes.data(), bytes.size())) {
        failed_step = "write";
        error = errno;
    } else if (durability == Durability::SYNCED && fdatasync(fd) != 0) {
        failed_step = "fdatasync";
        error = errno;
    }
    // Closing is not retried on EINTR: on Linux the descriptor is gone either way.
    if (close(fd) != 0 && failed_step == nullptr) {
        failed_step = "close";
        error = errno;
    }
    if (failed_step == nullptr && rename(temp.c_str(), path.c_str()) != 0) {
        failed_step = "rename";
        error = errno;
    }
    if (failed_step != nullptr) {
        report_save_failure(path, failed_step, error);
        if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "Could not remove temporary file %s: %s\n", temp.c_str(),
                         std::strerror(errno));
        }
        return;
    }
    if (durability == Durability::SYNCED) {
        sync_directory(chunks_path(world));
    }
}

// Reads up to CHUNK_FILE_SIZE bytes of a regular file into `bytes`; the count read, or nothing
// when the file cannot be read.
std::optional<size_t> read_chunk_file(const std::string& path,
                                      std::array<uint8_t, CHUNK_FILE_SIZE>& bytes) {
    // O_NONBLOCK keeps a FIFO under a chunk's name from blocking the game; it is then rejected
    // as not regular.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<size_t> result;
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        size_t size = 0;
        bool failed = false;
        while (size < bytes.size()) {
            const ssize_t got = read(fd, bytes.data() + size, bytes.size() - size);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                failed = true;
                break;
            }
            if (got == 0) {
                break;
            }
            size += static_cast<size_t>(got);
        }
        if (!failed) {
            result = size;
        }
    }
    close(fd);  // read-only: nothing is lost if closing fails
    return result;
}

// Renames a short chunk file to "X_Y.chunk.damaged" (or ".damaged.1", ".damaged.2", ... when
// that is taken) so that generating the chunk anew does not destroy it.
void keep_damaged_file(const std::string& path, size_t size) {
    for (int n = 0; n < DAMAGED_NAME_ATTEMPTS; ++n) {
        std::string aside = path + ".damaged";
        if (n > 0) {
            aside += '.';
            aside += std::to_string(n);
        }
        // link fails rather than replace an existing name; rename would overwrite it.
        bool kept = link(path.c_str(), aside.c_str()) == 0;
        if (!kept && errno == EEXIST) {
            continue;
        }
        if (!kept && (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP)) {
            // A file system without hard links: rename to a name that is checked to be free.
            struct stat status;
            if (lstat(aside.c_str(), &status) == 0) {
                continue;
            }
            kept = errno == ENOENT && rename(path.c_str(), aside.c_str()) == 0;
        }
        if (!kept) {
            std::fprintf(stderr, "Could not keep damaged chunk file %s as %s: %s\n", path.c_str(),
                         aside.c_str(), std::strerror(errno));
            return;
        }
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            std::fprintf(stderr,
                         "Could not remove damaged chunk file %s after keeping it as %s: %s\n",
                         path.c_str(), aside.c_str(), std::strerror(errno));
        }
        std::fprintf(stderr, "Chunk file %s is damaged (%zu of %zu bytes), kept as %s\n",
                     path.c_str(), size, CHUNK_FILE_SIZE, aside.c_str());
        return;
    }
    std::fprintf(stderr,
                 "Could not keep damaged chunk file %s: every name up to %s.damaged.%d is taken\n",
                 path.c_str(), path.c_str(), DAMAGED_NAME_ATTEMPTS - 1);
}

// The pid in a temporary file name "X_Y.chunk.tmp-PID-N", or 0 when the name is not one.
pid_t temp_file_pid(std::string_view name) {
    const size_t marker = name.rfind(TEMP_MARKER);
    if (marker == std::string_view::npos) {
        return 0;
    }
    const std::string_view rest = name.substr(marker + TEMP_MARKER.size());
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9 || dash + 1 == rest.size()) {
        return 0;
    }
    pid_t pid = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (i == dash) {
            continue;
        }
        if (c < '0' || c > '9') {
            return 0;
        }
        if (i < dash) {
            pid = pid * 10 + (c - '0');
        }
    }
    return pid;
}

// Removes the temporary files that writers killed mid-write left behind. A temporary file of a
// living process other than this one may still be renamed into place, so it is kept.
void remove_stale_temp_files(const std::string& chunks_dir) {
    DIR* dir = opendir(chunks_dir.c_str());
    if (dir == nullptr) {
        std::fprintf(stderr, "Could not list %s: %s\n", chunks_dir.c_str(), std::strerror(errno));
        return;
    }
    const pid_t self = getpid();
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const pid_t pid = temp_file_pid(entry->d_name);
        // This process has no write in progress here, so a name with its pid is a leftover of
        // an earlier process that had the same pid.
        const bool stale = pid > 0 && (pid == self || (kill(pid, 0) != 0 && errno == ESRCH));
        if (stale && unlinkat(dirfd(dir), entry->d_name, 0) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "Could not remove stale temporary file %s/%s: %s\n",
                         chunks_dir.c_str(), entry->d_name, std::strerror(errno));
        }
        errno = 0;
    }
    if (errno != 0) {
        std::fprintf(stderr, "Could not list %s: %s\n", chunks_dir.c_str(), std::strerror(errno));
    }
    closedir(dir);
}

}  // namespace

World create_world(const std::string& name, int64_t seed) {
    World result{"data/worlds/" + name, {}, seed};
    if (!is_directory(result.data_path)) {
        std::printf("Data dir: %s does not exist\n", result.data_path.c_str());
        std::fflush(stdout);
        // Not examined: a world directory that is still missing stops start-up in save_world.
        static_cast<void>(mkdir(result.data_path.c_str(), 0775));
    }
    const std::string chunks_dir = chunks_path(result);
    if (is_directory(chunks_dir)) {
        remove_stale_temp_files(chunks_dir);
    } else {
        // Not examined: without the directory every chunk write fails and reports itself.
        static_cast<void>(mkdir(chunks_dir.c_str(), 0775));
    }
    result.chunks.reserve(8);
    return result;
}

Chunk& get_chunk(World& world, Vec2i pos) {
    auto found = world.chunks.find(pos);
    if (found == world.chunks.end()) {
        found = world.chunks.emplace(pos, load_chunk(pos, world)).first;
    }
    return found->second;
}

Chunk& get_chunk_from_world_pos(World& world, Vector2 pos) {
    return get_chunk(world, world_pos_to_chunk_pos(pos));
}

Tile& get_world_tile(World& world, Vec2i pos) {
    // The chunk through 32-bit floats, the local position in integers, as set_tile does.
    const Vec2i chunk_pos = world_pos_to_chunk_pos(vec2i_to_vec2(pos));
    return get_chunk_tile(get_chunk(world, chunk_pos), get_local_chunk_pos(pos));
}

Tile& get_chunk_tile(Chunk& chunk, Vec2i pos) {
    assert(pos.x >= 0 && pos.x < CHUNK_SIZE && pos.y >= 0 && pos.y < CHUNK_SIZE);
    return chunk.tiles[static_cast<size_t>(pos.x)][static_cast<size_t>(pos.y)];
}

void set_chunk_tile(Chunk& chunk, Tile tile, Vec2i pos) {
    assert(pos.x >= 0 && pos.x < CHUNK_SIZE && pos.y >= 0 && pos.y < CHUNK_SIZE);
    chunk.tiles[static_cast<size_t>(pos.x)][static_cast<size_t>(pos.y)] = tile;
}

void set_tile(World& world, Tile tile, Vec2i pos) {
    Chunk& chunk = get_chunk_from_world_pos(world, vec2i_to_vec2(pos));
    set_chunk_tile(chunk, tile, get_local_chunk_pos(pos));
    // A change the player made: on the disk before the call returns.
    write_chunk_file(chunk, world, Durability::SYNCED);
}

std::string chunk_file_path(const World& world, Vec2i position) {
    return chunks_path(world) + "/" + std::to_string(position.x) + "_" +
           std::to_string(position.y) + ".chunk";
}

std::array<uint8_t, CHUNK_FILE_SIZE> encode_chunk(const Chunk& chunk) {
    std::array<uint8_t, CHUNK_FILE_SIZE> bytes{};
    uint8_t* const out = bytes.data();
    store_le(out + POSITION_X_OFFSET, static_cast<uint64_t>(chunk.position.x), 8);
    store_le(out + POSITION_Y_OFFSET, static_cast<uint64_t>(chunk.position.y), 8);
    for (size_t x = 0; x < static_cast<size_t>(CHUNK_SIZE); ++x) {
        for (size_t y = 0; y < static_cast<size_t>(CHUNK_SIZE); ++y) {
            const Tile& tile = chunk.tiles[x][y];
            uint8_t* const record = out + tile_record_offset(x, y);
            store_le(record + 0, static_cast<uint64_t>(tile.atlas_pos.x), 8);
            store_le(record + 8, static_cast<uint64_t>(tile.atlas_pos.y), 8);
            record[16] = tile.color.r;
            record[17] = tile.color.g;
            record[18] = tile.color.b;
            record[19] = tile.color.a;
            record[20] = static_cast<uint8_t>(tile.type);
            record[21] = tile.interactable ? 1 : 0;
            record[22] = static_cast<uint8_t>(tile.interaction);
        }
    }
    store_le(out + BIOME_ID_OFFSET, static_cast<uint32_t>(chunk.biome_id), 4);
    return bytes;
}

std::optional<Chunk> decode_chunk(std::span<const uint8_t> bytes) {
    if (bytes.size() < CHUNK_FILE_SIZE) {
        return std::nullopt;
    }
    const uint8_t* const in = bytes.data();
    std::optional<Chunk> result(std::in_place);
    Chunk& chunk = *result;
    chunk.position.x = static_cast<int64_t>(load_le(in + POSITION_X_OFFSET, 8));
    chunk.position.y = static_cast<int64_t>(load_le(in + POSITION_Y_OFFSET, 8));
    for (size_t x = 0; x < static_cast<size_t>(CHUNK_SIZE); ++x) {
        for (size_t y = 0; y < static_cast<size_t>(CHUNK_SIZE); ++y) {
            const uint8_t* const record = in + tile_record_offset(x, y);
            Tile& tile = chunk.tiles[x][y];
            tile.atlas_pos.x = static_cast<int64_t>(load_le(record + 0, 8));
            tile.atlas_pos.y = static_cast<int64_t>(load_le(record + 8, 8));
            tile.color = {record[16], record[17], record[18], record[19]};
            // Both enumerations have a one-byte underlying type, so every byte is a value.
            tile.type = static_cast<TileType>(record[20]);
            tile.interactable = record[21] != 0;
            tile.interaction = static_cast<InteractionKind>(record[22]);
        }
    }
    chunk.biome_id = static_cast<int32_t>(static_cast<uint32_t>(load_le(in + BIOME_ID_OFFSET, 4)));
    return result;
}

void save_chunk(const Chunk& chunk, const World& world) {
    write_chunk_file(chunk, world, Durability::BUFFERED);
}

Chunk load_chunk(Vec2i pos, const World& world) {
    const std::string path = chunk_file_path(world, pos);
    std::array<uint8_t, CHUNK_FILE_SIZE> bytes;
    const std::optional<size_t> size = read_chunk_file(path, bytes);
    if (size && *size == CHUNK_FILE_SIZE) {
        return *decode_chunk(bytes);
    }
    if (size) {
        keep_damaged_file(path, *size);
    }
    // A missing or unreadable file: generation is how a chunk comes into existence.
    Chunk chunk = generate_chunk(pos, world.seed);
    write_chunk_file(chunk, world, Durability::BUFFERED);
    return chunk;
}

void save_world(const World& world) {
    if (!is_directory(world.data_path)) {
        std::fputs("World has invalid data_path\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    for (const auto& [position, chunk] : world.chunks) {
        write_chunk_file(chunk, world, Durability::BUFFERED);
    }
}

void draw_world(const World& world) {
    for (const auto& [key, chunk] : world.chunks) {
        for (int64_t x = 0; x < CHUNK_SIZE; ++x) {
            for (int64_t y = 0; y < CHUNK_SIZE; ++y) {
                const Tile& tile = chunk.tiles[x][y];
                if (tile.type == NOTHING) {
                    continue;
                }
                // Placed by the map key, not the chunk's own position field, and computed in
                // integers before the one conversion to float.
                const int64_t grid_x = key.x * CHUNK_SIZE + x;
                const int64_t grid_y = key.y * CHUNK_SIZE + y;
                const Vector2 pixel{static_cast<float>(grid_x * TILE_SIZE),
                                    static_cast<float>(grid_y * TILE_SIZE)};
                draw_tile(vec2i_to_vec2(tile.atlas_pos), pixel, tile.color);
            }
        }
    }
}

}  // namespace larch
