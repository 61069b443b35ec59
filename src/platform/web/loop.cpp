// The browser's frame loop: the page's animation frames run a game's frames, paced to the
// target rate, and its "Play again" starts the next game; the storage hooks tell the page what
// changed.
#include <emscripten.h>

#include "platform/backend.hpp"
#include "platform/raylib.hpp"
#include "platform/web/backend_js.hpp"
#include "platform/web/loop.hpp"
#include "platform/web/pacing.hpp"

namespace platform::web {
namespace {

struct Loop {
    bool (*start)() = nullptr;
    void (*frame)() = nullptr;
    void (*finish)() = nullptr;
    bool (*ready)() = nullptr;
    FramePacer pacer;
    bool running = false;  // a game's frames are being called
};

Loop& loop() {
    static Loop instance;
    return instance;
}

void animation_frame() {
    Loop& l = loop();
    // Held while the page says so, for instance while a chunk file it may open is still being
    // read from storage (normally it arrives long before).
    if (!l.ready()) {
        return;
    }
    const double now = emscripten_get_now();
    if (WindowShouldClose()) {
        emscripten_cancel_main_loop();
        l.running = false;
        l.finish();
        // Closed, as a desktop window would be: the next game opens its window anew.
        close_window();
        platform::reset_frontend();
        larch_web_end();
        return;
    }
    if (!l.pacer.due(now, platform::target_fps())) {
        return;
    }
    l.frame();
    larch_web_frame_ran(now, emscripten_get_now());
}

bool start_game() {
    Loop& l = loop();
    if (!l.start()) {
        return false;
    }
    l.pacer = FramePacer{};
    l.running = true;
    emscripten_set_main_loop(animation_frame, 0, false);
    return true;
}

}  // namespace

bool run_games(bool (*start)(), void (*frame)(), void (*finish)(), bool (*ready)()) {
    loop().start = start;
    loop().frame = frame;
    loop().finish = finish;
    loop().ready = ready;
    return start_game();
}

}  // namespace platform::web

// The page's "Play again" (web/page/start.js), once it holds the world's lock again and has read
// the world anew: 1 when a game started, 0 when one is still running or it could not start.
extern "C" EMSCRIPTEN_KEEPALIVE int larch_web_play_again() {
    const platform::web::Loop& l = platform::web::loop();
    return !l.running && l.start != nullptr && platform::web::start_game() ? 1 : 0;
}
