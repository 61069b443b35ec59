// What the browser build's process entry needs of the browser beyond the raylib calls: a frame
// loop driven by the page's animation frames, and the world's storage in IndexedDB, one record
// per file, written as files change.
#pragma once

namespace web {

// Runs games: `start` starts one (false when it could not, having said why), then `frame` runs
// once per animation frame, no faster than SetTargetFPS allows, until WindowShouldClose; then
// `finish` is called once, the window closes (as if no window had been opened; the canvas keeps
// its picture) and the page is told the game has ended. The page's "Play again" calls `start`
// again. No frame runs while a chunk file it may open is still being read from storage. Returns
// at once, whether the first game started: the browser calls the frames.
bool run_games(bool (*start)(), void (*frame)(), void (*finish)());

// `name` in directory `dir` is about to be opened: a chunk file brings its neighbours in from
// storage ahead of the player.
void file_opening(int dir, const char* name);
// `name` in `dir` now holds new contents (renamed or linked there): it is stored within half a
// second, and at once when the page is hidden or closed.
void file_written(int dir, const char* name);
// `name` in `dir` is gone: its stored copy goes too.
void file_removed(int dir, const char* name);
// The directory (or file) `fd` was synced: what changed in it is kept safe before this returns,
// so a tab closed right after still has it at the next start.
void files_synced(int fd);

}  // namespace web
