// The page's side of web/storage.hpp (an Emscripten JavaScript library): the game's file calls
// handed to the page's storage (web/page/storage.js, read_ahead.js), files by their descriptor's
// directory and name.
mergeInto(LibraryManager.library, {
    larch_page_storage_ready: function() {
        return Module.larchPage.storage.ready() ? 1 : 0;
    },
    larch_page_file_opening: function(dir, name) {
        Module.larchPage.storage.opening(dir, UTF8ToString(name));
    },
    larch_page_file_written: function(dir, name) {
        Module.larchPage.storage.written(dir, UTF8ToString(name));
    },
    larch_page_file_removed: function(dir, name) {
        Module.larchPage.storage.removed(dir, UTF8ToString(name));
    },
    larch_page_files_synced: function(fd) {
        Module.larchPage.storage.synced(fd);
    },
});
