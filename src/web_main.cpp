// Process entry of the browser build. The page starts it once it holds the world's lock and its
// storage, atlas and font are in place (web/page.js); the browser then calls the frames.
#include <string>

#include "game/app.hpp"
#include "game/chunk_file.hpp"
#include "platform/raylib.hpp"
#include "platform/web.hpp"

namespace {

// The chunk files' POSIX calls, telling the page's storage what they changed. A synced write
// ends with a directory fsync: that one is stored before the next frame.
class BrowserFileSystem final : public larch::FileSystem {
public:
    int rename(const std::string& from, const std::string& to) override {
        const int result = FileSystem::rename(from, to);
        web::storage_changed(false);
        return result;
    }
    int unlink(const std::string& path) override {
        const int result = FileSystem::unlink(path);
        web::storage_changed(false);
        return result;
    }
    int fsync(int fd) override {
        const int result = FileSystem::fsync(fd);
        web::storage_changed(true);
        return result;
    }
};

}  // namespace

int main(int, char**) {
    static BrowserFileSystem file_system;
    static larch::FileSystemOverride use_file_system(file_system);
    larch::start_up();
    if (!IsWindowReady()) {
        return 1;
    }
    web::run_frames(&larch::run_frame, &larch::shut_down);
    return 0;
}
