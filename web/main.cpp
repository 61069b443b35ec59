// Process entry of the browser build. The page starts it once it holds the world's lock and its
// storage, atlas and font are in place (web/page.js); the browser then calls the frames.
#include <string>

#include "fs/file_system.hpp"
#include "game/app.hpp"
#include "platform/raylib.hpp"
#include "platform/web.hpp"

namespace {

// The chunk files' POSIX calls, telling the page's storage what they changed. A synced write
// ends with a directory fsync: that one is stored before the next frame.
class BrowserFileSystem final : public larch::FileSystem {
public:
    int renameat(int from_dir, const std::string& from, int to_dir,
                 const std::string& to) override {
        const int result = FileSystem::renameat(from_dir, from, to_dir, to);
        web::storage_changed(false);
        return result;
    }
    int unlinkat(int dir, const std::string& name, int flags) override {
        const int result = FileSystem::unlinkat(dir, name, flags);
        web::storage_changed(false);
        return result;
    }
    int fsync(int fd) override {
        const int result = FileSystem::fsync(fd);
        web::storage_changed(true);
        return result;
    }
};

// A page has no exit status: a change lost at the end is named on the console, and that is all.
void shut_down_page() {
    static_cast<void>(larch::shut_down());
}

}  // namespace

int main(int, char**) {
    static BrowserFileSystem file_system;
    static larch::FileSystemOverride use_file_system(file_system);
    larch::start_up();
    if (!IsWindowReady()) {
        return 1;
    }
    web::run_frames(&larch::run_frame, &shut_down_page);
    return 0;
}
