// What the browser build's process entry needs of the browser beyond the raylib calls: a frame
// loop driven by the page's animation frames, and the world's storage in IndexedDB.
#pragma once

namespace web {

// Runs `frame` once per animation frame, no faster than SetTargetFPS allows, until
// WindowShouldClose; then calls `finish` once, writes the last changes to IndexedDB and tells
// the page the game has ended. Returns at once: the browser calls the frames.
void run_frames(void (*frame)(), void (*finish)());

// A file below the storage directory changed: it reaches IndexedDB within a second, and at once
// when the page is hidden or closed. `durable`: before the next frame runs.
void storage_changed(bool durable);

}  // namespace web
