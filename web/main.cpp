// Process entry of the browser build. The page starts it once it holds the world's lock and has
// read what the game needs first from its storage, and the atlas and font are in place
// (web/page.js); the browser then calls the frames, and the page's "Play again" starts the game
// again after Esc.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fs/file_system.hpp"
#include "game/app.hpp"
#include "platform/raylib.hpp"
#include "platform/web.hpp"
#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"
#include "world/world_info.hpp"

namespace {

// The game's POSIX calls, telling the page's storage which files they changed, so that a save
// writes only those; a chunk file opened lets the page read its neighbours ahead from storage.
// A synced write ends with a directory fsync: its files are kept safe before the call returns.
class BrowserFileSystem final : public larch::FileSystem {
public:
    int openat(int dir, const std::string& name, int flags, unsigned mode) override {
        web::file_opening(dir, name.c_str());
        return FileSystem::openat(dir, name, flags, mode);
    }
    int renameat(int from_dir, const std::string& from, int to_dir,
                 const std::string& to) override {
        const int result = FileSystem::renameat(from_dir, from, to_dir, to);
        if (result == 0) {
            web::file_removed(from_dir, from.c_str());
            web::file_written(to_dir, to.c_str());
        }
        return result;
    }
    int linkat(int from_dir, const std::string& from, int to_dir, const std::string& to) override {
        const int result = FileSystem::linkat(from_dir, from, to_dir, to);
        if (result == 0) {
            web::file_written(to_dir, to.c_str());
        }
        return result;
    }
    int unlinkat(int dir, const std::string& name, int flags) override {
        const int result = FileSystem::unlinkat(dir, name, flags);
        if (result == 0) {
            web::file_removed(dir, name.c_str());
        }
        return result;
    }
    int fsync(int fd) override {
        const int result = FileSystem::fsync(fd);
        web::files_synced(fd);
        return result;
    }
};

// A page has no exit status: a change lost at the end is named on the console, and that is all.
// The world is let go, so that "Play again" can start the game anew.
void end_game() {
    static_cast<void>(larch::shut_down());
    larch::reset_game();
}

// False when there is no canvas to play on (InitWindow said why).
bool start_game() {
    larch::start_up();
    if (!IsWindowReady()) {
        end_game();
        return false;
    }
    return true;
}

}  // namespace

// The page's checks of a world it imports (web/page.js), by the world library's own rules.
extern "C" {

// The ChunkFileKind of a file of `size` bytes named after chunk (x, y); the page passes
// coordinates it parsed from the name, whole numbers of magnitude below 2^53.
EMSCRIPTEN_KEEPALIVE int larch_web_chunk_kind(const std::uint8_t* bytes, std::uint32_t size,
                                              double x, double y) {
    const std::span<const std::uint8_t> first(bytes,
                                              std::min<std::size_t>(size, larch::CHUNK_FILE_SIZE));
    const larch::Vec2i named{static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)};
    return static_cast<int>(larch::classify_chunk_bytes(first, size, named).kind);
}

// 1 when the text is a world.json the game opens.
EMSCRIPTEN_KEEPALIVE int larch_web_world_info_ok(const char* text, std::uint32_t size) {
    return larch::parse_world_info(std::string_view(text, size)).status == larch::WorldInfoRead::OK
               ? 1
               : 0;
}

// 1 when `name` may name a world.
EMSCRIPTEN_KEEPALIVE int larch_web_world_name_ok(const char* name) {
    return larch::world_name_error(name).empty() ? 1 : 0;
}

}  // extern "C"

int main(int, char**) {
    static BrowserFileSystem file_system;
    static larch::FileSystemOverride use_file_system(file_system);
    return web::run_games(&start_game, &larch::run_frame, &end_game) ? 0 : 1;
}
