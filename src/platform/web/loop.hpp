// What the browser build's process entry needs of the browser beyond the raylib calls: a frame
// loop driven by the page's animation frames.
#pragma once

namespace platform::web {

// Runs games: `start` starts one (false when it could not, having said why), then `frame` runs
// once per animation frame, no faster than SetTargetFPS allows, until WindowShouldClose; then
// `finish` is called once, the window closes (as if no window had been opened; the canvas keeps
// its picture) and the page is told the game has ended. The page's "Play again" calls `start`
// again. An animation frame in which `ready` says no runs no frame (the page's storage uses it
// to hold frames while a chunk file they may open is still being read). Returns at once,
// whether the first game started: the browser calls the frames.
bool run_games(bool (*start)(), void (*frame)(), void (*finish)(), bool (*ready)());

}  // namespace platform::web
