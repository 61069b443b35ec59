#include "map/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/interrupt.hpp"
#include "fs/file_system.hpp"
#include "world/chunk_file.hpp"
#include "world/locations.hpp"
#include "world/world_info.hpp"

namespace larch::map {

namespace {

namespace fs = std::filesystem;

constexpr size_t FILE_BUFFER_SIZE = 1 << 20;  // bytes
constexpr int MAX_LINK_HOPS = 40;             // as the kernel allows

// The temporary file to remove when a signal ends the process: set while one is open.
char pending_temp[4096];
std::atomic<bool> pending_set{false};

void remove_pending_and_die(int signal_number) {
    if (pending_set.load()) {
        tools::remove_file_in_handler(pending_temp);
    }
    tools::end_by_interruption(signal_number);
}

void install_signal_cleanup() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    tools::on_interruption(remove_pending_and_die, true);
}

// A path as the file-system layer takes it (UTF-8), and back.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path from_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string real_path(const fs::path& path, std::string& error) {
    const std::optional<std::string> real = canonical_path(utf8(path));
    if (!real) {
        error = std::strerror(errno);
        return {};
    }
    return *real;
}

// Follows the symbolic links a write to `path` would follow; a missing file ends the chain.
std::optional<fs::path> follow_links(fs::path path, std::string& error) {
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        FileStatus status;
        if (file_system().fstatat(CURRENT_DIRECTORY, utf8(path), status) != 0) {
            if (errno == ENOENT) {
                return path;
            }
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (!status.is_symbolic_link()) {
            return path;
        }
        std::error_code failure;
        const fs::path link = fs::read_symlink(path, failure);
        if (failure) {
            error = failure.message();
            return std::nullopt;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    error = std::strerror(ELOOP);
    return std::nullopt;
}

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Both paths as canonical_path gives them.
bool is_within(const std::string& path, const std::string& directory) {
    return directory == "/" || path == directory ||
           (path.starts_with(directory) &&
            (is_separator(path[directory.size()]) || is_separator(directory.back())));
}

const char* kind_of(FileType type) {
    switch (type) {
        case FileType::DIRECTORY:
            return "a directory";
        case FileType::CHARACTER_DEVICE:
            return "a character device";
        case FileType::BLOCK_DEVICE:
            return "a block device";
        case FileType::FIFO:
            return "a FIFO";
        case FileType::SOCKET:
            return "a socket";
        case FileType::REGULAR:
        case FileType::SYMBOLIC_LINK:
        case FileType::OTHER:
            break;
    }
    return "not a regular file";
}

// Whether the directory is a world's: it holds world.json or a chunks directory (or a link in
// its place), whatever state they are in.
bool is_world_directory(const std::string& directory) {
    FileStatus status;
    FileSystem& fs = file_system();
    return fs.fstatat(CURRENT_DIRECTORY, directory + "/" + WORLD_INFO_FILE_NAME, status) == 0 ||
           (fs.fstatat(CURRENT_DIRECTORY, directory + "/chunks", status) == 0 &&
            (status.is_directory() || status.is_symbolic_link()));
}

// Whether the directory is a worlds directory: the game's (as it would find it from here), or
// one of that name that holds a world.
bool is_worlds_directory(const std::string& directory, const std::string& games_worlds) {
    if (directory == games_worlds) {
        return true;
    }
    if (from_utf8(directory).filename() != "worlds") {
        return false;
    }
    const Descriptor listed = open_directory(FileAt(directory));
    const std::optional<std::vector<std::string>> names =
        listed.valid() ? list_directory(listed.get()) : std::nullopt;
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
        if (is_world_directory(directory + "/" + name)) {
            return true;
        }
    }
    return false;
}

// Why a map must not be written into the directory `real_parent` (a real path, no links) or
// any above it, or empty: a map never lands in a world nor in a worlds directory, where the
// game and the tools would meet it.
std::string world_around(const std::string& real_parent) {
    std::string error;
    const LocationInputs inputs = process_location_inputs("");
    const std::optional<GameLocations> locations = find_locations(inputs, error);
    std::string games_worlds;
    if (locations) {
        games_worlds = real_path(from_utf8(locations->worlds_dir), error);
    }
    for (fs::path directory = from_utf8(real_parent);; directory = directory.parent_path()) {
        const std::string text = utf8(directory);
        if (is_world_directory(text)) {
            return "it is inside the world " + text + ", which the map only reads";
        }
        if (is_worlds_directory(text, games_worlds)) {
            return "it is inside the worlds directory " + text + ", which the map never writes";
        }
        if (directory == directory.root_path() || !directory.has_parent_path()) {
            return {};
        }
    }
}

}  // namespace

std::optional<std::string> output_target(const std::string& path,
                                         const std::optional<std::string>& world,
                                         std::string& error) {
    const std::optional<fs::path> followed = follow_links(from_utf8(path), error);
    if (!followed) {
        return std::nullopt;
    }
    const fs::path name = followed->filename();
    if (name.empty() || name == "." || name == "..") {
        error = "it is a directory, not a regular file";
        return std::nullopt;
    }
    const fs::path parent = followed->has_parent_path() ? followed->parent_path() : ".";
    const std::string real_parent = real_path(parent, error);
    if (real_parent.empty()) {
        return std::nullopt;
    }
    const std::string target = utf8(from_utf8(real_parent) / name);

    if (world) {
        // The chunks directory may lead elsewhere through a link; both are the world's.
        for (const fs::path& directory : {from_utf8(*world), from_utf8(*world) / "chunks"}) {
            std::string ignored;
            const std::string real = real_path(directory, ignored);
            if (!real.empty() && is_within(target, real)) {
                error = "it is inside the world " + *world + ", which the map only reads";
                return std::nullopt;
            }
        }
    }
    // The world library's own rule for chunk file names: such a file is a world's, wherever
    // it is.
    if (parse_chunk_file_name(utf8(name))) {
        error = "it is named like a chunk file, which the map never writes";
        return std::nullopt;
    }
    if (std::string inside = world_around(real_parent); !inside.empty()) {
        error = std::move(inside);
        return std::nullopt;
    }
    FileStatus status;
    if (file_system().statat(CURRENT_DIRECTORY, target, status) == 0) {
        if (!status.is_regular()) {
            error = std::string("it is ") + kind_of(status.type) + ", not a regular file";
            return std::nullopt;
        }
        if (!may_write(target)) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        // Also for a user whom permissions do not stop: a read-only file is kept.
        if (status.read_only) {
            error = "the file is read-only";
            return std::nullopt;
        }
    } else if (errno != ENOENT) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return target;
}

AtomicOutput::~AtomicOutput() {
    discard();
}

bool AtomicOutput::open(const std::string& path, std::string& error) {
    discard();
    install_signal_cleanup();
    // Those of earlier runs that were killed outright (a pid in use again keeps its file, which
    // is the safe side).
    remove_stale_temps_of(path);
    // The temporary file and the record of it for the handler change together.
    const tools::InterruptHold hold;
    // O_EXCL never takes over an existing file, and the mode lets the umask decide the
    // permissions as for any new file.
    FileAt temp = path;
    const int fd = create_temp_file(path, 0666, temp);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    temp_ = temp.name;
    file_ = open_write_stream(fd);
    if (file_ == nullptr) {
        error = std::strerror(errno);
        file_system().unlinkat(CURRENT_DIRECTORY, temp_, 0);
        temp_.clear();
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, FILE_BUFFER_SIZE);
    path_ = path;
    if (temp_.size() < sizeof pending_temp) {
        std::memcpy(pending_temp, temp_.c_str(), temp_.size() + 1);
        pending_set.store(true);
    }
    return true;
}

bool AtomicOutput::commit(std::string& error) {
    if (file_ == nullptr) {
        error = "no file is open";
        return false;
    }
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const int saved = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        error = std::strerror(flushed ? errno : saved);
        discard();
        return false;
    }
    // A signal after the rename finds no temporary file to remove, which is harmless.
    if (file_system().renameat(CURRENT_DIRECTORY, temp_, CURRENT_DIRECTORY, path_) != 0) {
        error = std::strerror(errno);
        discard();
        return false;
    }
    pending_set.store(false);
    temp_.clear();
    return true;
}

void AtomicOutput::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        // Removed before the handler forgets it, so that a signal in between cannot leave it.
        file_system().unlinkat(CURRENT_DIRECTORY, temp_, 0);
        pending_set.store(false);
        temp_.clear();
    }
}

}  // namespace larch::map
