// Process entry of the browser build, and what the page asks of the game and its world library.
// The page starts a game (larch_web_play) once it holds the storage's lock and has read what the
// game needs first from its storage, and the atlas and font are in place (web/page/); the
// browser then calls the frames, and the page's "Play again" or its world list starts the next.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"
#include "game/app.hpp"
#include "game/messages.hpp"
#include "game/world_rules.hpp"
#include "platform/raylib.hpp"
#include "platform/web/loop.hpp"
#include "storage.hpp"
#include "store/worlds.hpp"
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

// The world the page asked for, as --world NAME [--seed N] names it on the desktop.
larch::GameOptions& chosen_world() {
    static larch::GameOptions options;
    return options;
}

// Why the last start could not open its world; empty when it did.
std::string& start_failure() {
    static std::string text;
    return text;
}

bool games_begun = false;  // run_games has been called: the next start is the loop's again
bool game_running = false;

// A page has no exit status: a change lost at the end is named on the console, and that is all.
// The world is let go, so that "Play again" can start the game anew.
void end_game() {
    static_cast<void>(larch::shut_down());
    larch::reset_game();
    game_running = false;
}

// The game's start-up for the chosen world; false when there is no canvas to play on
// (InitWindow said why) or the world cannot be opened (start_failure says why, and the page
// shows it in its world list rather than stopping).
bool start_game() {
    start_failure().clear();
    const larch::GameOptions& options = chosen_world();
    larch::GameStart start;
    // Where the page keeps its worlds, and their directory: said on the console when missing.
    if (larch::locate_game(options, start) || larch::make_game_directories(start)) {
        return false;
    }
    if (const std::optional<larch::StartUpFailure> failure = larch::open_world(
            start.locations.worlds_dir, options.world_name, options.seed, larch::app::world)) {
        start_failure() = failure->message;
        return false;
    }
    if (larch::start_opened_world(start, options) || !IsWindowReady()) {
        end_game();
        return false;
    }
    game_running = true;
    return true;
}

// The page's game holds its world through a lock that the same process could take again, so the
// world being played is refused here: its files must not move or go under the game.
std::string playing_refusal(const std::string& name, const char* change) {
    if (!game_running || larch::app::world.name != name) {
        return {};
    }
    return "World " + name + " is being played: play another world, then " + change + " it";
}

// Text handed back to the page, valid until the next call that returns text.
const char* page_text(std::string text) {
    static std::string held;
    held = std::move(text);
    return held.c_str();
}

// Where the page's worlds are, as the game finds them ("" when it finds no place, having said
// why on the console).
std::string worlds_dir() {
    larch::GameStart start;
    if (larch::locate_game(chosen_world(), start)) {
        return {};
    }
    return start.locations.worlds_dir;
}

}  // namespace

// The page's checks of a world it imports (web/page/transfer.js), by the world library's own rules.
extern "C" {

// platform/web/loop.cpp: the next game, once one has ended.
int larch_web_play_again();

// The position the chunk file name "X_Y.chunk" stands for, in xy[0] and xy[1] (exact below 2^53,
// as far as the page's storage needs them); 0 for any name that is not a chunk file's.
EMSCRIPTEN_KEEPALIVE int larch_web_chunk_position(const char* name, double* xy) {
    const std::optional<larch::Vec2i> position = larch::parse_chunk_file_name(name);
    if (!position) {
        return 0;
    }
    xy[0] = static_cast<double>(position->x);
    xy[1] = static_cast<double>(position->y);
    return 1;
}

// Why an archive's chunks/NAME (`length` first bytes of its `size`) is no whole chunk file of a
// world, in the world library's words: "is not a chunk file's name", "is shorter than a chunk";
// "" for a whole one.
EMSCRIPTEN_KEEPALIVE const char* larch_web_chunk_file_problem(const char* name,
                                                              const std::uint8_t* bytes,
                                                              std::uint32_t length, double size) {
    const std::optional<larch::Vec2i> named = larch::parse_chunk_file_name(name);
    if (!named) {
        return page_text("is not a chunk file's name");
    }
    const std::span<const std::uint8_t> first(
        bytes, std::min<std::size_t>(length, larch::CHUNK_FILE_SIZE));
    const larch::ChunkFileKind kind =
        larch::classify_chunk_bytes(first, static_cast<std::uint64_t>(size), *named).kind;
    return page_text(kind == larch::ChunkFileKind::WHOLE
                         ? std::string()
                         : "is " + std::string(larch::chunk_file_policy(kind).text));
}

// Why the text is not a world.json the game opens, as the world library says it; "" when it is
// one.
EMSCRIPTEN_KEEPALIVE const char* larch_web_world_info_problem(const char* text,
                                                              std::uint32_t size) {
    larch::WorldInfoRead read = larch::parse_world_info(std::string_view(text, size));
    return page_text(read.status == larch::WorldInfoRead::OK ? std::string() : read.reason);
}

// 1 when `name` may name a world.
EMSCRIPTEN_KEEPALIVE int larch_web_world_name_ok(const char* name) {
    return larch::world_name_error(name).empty() ? 1 : 0;
}

// A line of the page's (web/page/ui.js) shown with the game's own lines at the bottom of the
// canvas, while a game runs: one place for every line the player reads.
EMSCRIPTEN_KEEPALIVE void larch_web_tell(const char* line) {
    larch::show_message(larch::app::messages, line);
}

// Why `name` cannot name a world, in the desktop's words; "" when it can.
EMSCRIPTEN_KEEPALIVE const char* larch_web_world_name_message(const char* name) {
    return page_text(larch::world_name_message(name));
}

// Why `text` is not a seed, in --seed's words; "" when it is one.
EMSCRIPTEN_KEEPALIVE const char* larch_web_seed_message(const char* text) {
    std::string error;
    static_cast<void>(larch::parse_seed(text, error));
    return page_text(error);
}

// A seed picked at random, offered for a new world.
EMSCRIPTEN_KEEPALIVE const char* larch_web_random_seed() {
    return page_text(std::to_string(larch::random_seed()));
}

// The name offered for a new world beside the worlds named in `names`, one a line.
EMSCRIPTEN_KEEPALIVE const char* larch_web_offered_name(const char* names) {
    std::vector<std::string> taken;
    std::string_view rest(names);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        taken.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return page_text(larch::offered_world_name(taken));
}

// The world NAME for the page's list: its seed as a number on the first line (empty when the
// world cannot be played), then the seed as --list-worlds says it. `has_chunk_files`: whether
// the page's storage holds any of its chunk files.
EMSCRIPTEN_KEEPALIVE const char* larch_web_world_seed(const char* name, int has_chunk_files) {
    const std::string dir = worlds_dir() + "/" + name;
    const larch::WorldInfoRead read = larch::read_world_info(dir);
    const larch::WorldSeed rule = larch::world_seed(read, has_chunk_files != 0, name, std::nullopt);
    const bool playable =
        rule.status == larch::WorldSeed::KNOWN || rule.status == larch::WorldSeed::NEW;
    const bool seed_shown =
        playable && !(rule.status == larch::WorldSeed::NEW && !has_chunk_files &&
                      read.status == larch::WorldInfoRead::MISSING);
    return page_text((seed_shown ? std::to_string(rule.seed) : std::string()) + "\n" +
                     larch::world_seed_text(read, has_chunk_files != 0));
}

// The last world played ("" for none).
EMSCRIPTEN_KEEPALIVE const char* larch_web_last_played() {
    return page_text(larch::last_played_world(worlds_dir()));
}

// Starts the game on the world NAME, as --world NAME [--seed SEED] would (SEED "": the world's
// own, or the game's for a new one), once the page has read what it needs of the world. "" when
// it started; otherwise why not, in the desktop's words.
EMSCRIPTEN_KEEPALIVE const char* larch_web_play(const char* name, const char* seed) {
    if (game_running) {
        return page_text("A game is still running");
    }
    std::string message = larch::world_name_message(name);
    std::optional<int64_t> parsed;
    if (message.empty() && *seed != '\0') {
        parsed = larch::parse_seed(seed, message);
    }
    if (!message.empty()) {
        return page_text(message);
    }
    chosen_world().world_name = name;
    chosen_world().seed = parsed;
    bool started = false;
    if (games_begun) {
        started = larch_web_play_again() != 0;
    } else {
        games_begun = true;
        started = platform::web::run_games(&start_game, &larch::run_frame, &end_game,
                                           &web::storage_ready);
    }
    if (started) {
        return page_text({});
    }
    return page_text(start_failure().empty() ? "The game could not start" : start_failure());
}

// Renames the world NAME to NEW_NAME under the chooser's rules; "" when done, else why not.
EMSCRIPTEN_KEEPALIVE const char* larch_web_rename_world(const char* name, const char* new_name) {
    if (std::string message = playing_refusal(name, "rename"); !message.empty()) {
        return page_text(std::move(message));
    }
    if (std::string message = larch::world_name_message(new_name); !message.empty()) {
        return page_text(std::move(message));
    }
    const std::optional<larch::WorldChangeFailure> failure =
        larch::rename_world(worlds_dir(), name, new_name);
    return page_text(failure ? failure->message : std::string());
}

// Deletes the world NAME (what the page holds of it in memory); "" when done, else why not.
EMSCRIPTEN_KEEPALIVE const char* larch_web_delete_world(const char* name) {
    if (std::string message = playing_refusal(name, "delete"); !message.empty()) {
        return page_text(std::move(message));
    }
    const std::optional<larch::WorldChangeFailure> failure =
        larch::delete_world(worlds_dir(), name);
    return page_text(failure ? failure->message : std::string());
}

}  // extern "C"

int main(int, char**) {
    static BrowserFileSystem file_system;
    static larch::FileSystemOverride use_file_system(file_system);
    // The page starts the first game (larch_web_play) once it has read the chosen world.
    return 0;
}
