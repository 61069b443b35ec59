// The page's storage of the world (web/page/storage.js and read_ahead.js), told of the game's
// file calls by the browser's file system (web/main.cpp): one IndexedDB record per file,
// written as files change.
#pragma once

namespace web {

// Whether a frame may run now: false while a chunk file it may open is still being read from
// storage.
bool storage_ready();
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
