// The storage calls of web/storage.hpp, through the page's JavaScript library
// (storage_library.js).
#include "storage.hpp"

extern "C" {
// storage_library.js
int larch_page_storage_ready();
// Strings cross into JavaScript as a plain number, the address of the characters in the program's
// memory, not as a JavaScript string.
void larch_page_file_opening(int dir, const char* name);
void larch_page_file_written(int dir, const char* name);
void larch_page_file_removed(int dir, const char* name);
void larch_page_files_synced(int fd);
}

namespace web {

bool storage_ready() {
    // Any nonzero answer counts as ready, so 1 and -1 both give true.
    return larch_page_storage_ready() != 0;
}

void file_opening(int dir, const char* name) {
    larch_page_file_opening(dir, name);
}

void file_written(int dir, const char* name) {
    larch_page_file_written(dir, name);
}

void file_removed(int dir, const char* name) {
    larch_page_file_removed(dir, name);
}

void files_synced(int fd) {
    // Nothing comes back, so a caller cannot learn here whether the sync succeeded.
    larch_page_files_synced(fd);
}

}  // namespace web
