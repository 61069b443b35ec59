/*
 * Writes a frame to a temporary file, closes it, and only then moves it to the first free name of
 * its second. Failures come back as text in the result, and once the temporary file exists each
 * failing path removes it.
 */
#include "game/screenshot.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fs/file_system.hpp"
#include "game/local_time.hpp"
#include "game/png_write.hpp"
#include "platform/raylib.hpp"

namespace larch {

namespace {

constexpr int MAX_NUMBER = 1000;  // screenshots in one second before giving up

// Call it before anything else that may change errno, such as an unlink.
std::string errno_text() {
    return std::strerror(errno);
}

}  // namespace

// Number 1 adds no suffix: 7 May 2031 at 08:09:10 gives larch-2031-05-07_08-09-10.png, and number
// 2 ends in -10-2.png.
std::string screenshot_name(const std::tm& local_time, int number) {
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "larch-%Y-%m-%d_%H-%M-%S", &local_time);
    std::string name = stamp;
    if (number > 1) {
        name += '-';
        name += std::to_string(number);
    }
    name += ".png";
    return name;
}

SavedScreenshot save_screenshot(const std::string& directory, const Image& image, std::time_t now) {
    const std::tm local = local_time(now);
    SavedScreenshot saved{directory + "/" + screenshot_name(local, 1), {}};
    // write_png reads the pixels as four-byte Colors, so another format would be misread.
    if (image.data == nullptr || image.width <= 0 || image.height <= 0 ||
        image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) {
        saved.error = "the frame could not be read";
        return saved;
    }
    FileSystem& fs = file_system();
    // An existing directory is the usual case. One level is made, so the parent must exist.
    if (fs.mkdirat(CURRENT_DIRECTORY, directory, 0775) != 0 && errno != EEXIST) {
        saved.error = "cannot make " + directory + ": " + errno_text();
        return saved;
    }

    // Starts with a dot and does not end in .png: never taken for a screenshot. Those of a
    // game that was killed while saving are removed first.
    const FileAt temp_of(directory + "/" + std::string(SCREENSHOT_TEMP_NAME));
    remove_stale_temps_of(temp_of);
    FileAt temp = temp_of;
    const int fd = create_temp_file(temp_of, 0644, temp);
    std::FILE* file = fd < 0 ? nullptr : open_write_stream(fd);
    if (file == nullptr) {
        saved.error = "cannot create a file in " + directory + ": " + errno_text();
        if (fd >= 0) {
            fs.unlinkat(temp.dir, temp.name, 0);
        }
        return saved;
    }
    const auto discard = [&] { fs.unlinkat(temp.dir, temp.name, 0); };
    bool ok = write_png(file, image, saved.error);
    // Buffered bytes may reach the disk only here, so a full disk can show first at this point.
    if (ok && (std::fflush(file) != 0 || std::ferror(file) != 0)) {
        ok = false;
        saved.error = "cannot write the file: " + errno_text();
    }
    // The close comes first in the condition so that it runs after a failure too; testing ok keeps
    // the earlier error.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        saved.error = "cannot write the file: " + errno_text();
    }
    if (!ok) {
        discard();
        return saved;
    }

    // The move itself tells whether a name is taken, so a file appearing meanwhile is not
    // overwritten. With the plain name and -2 taken, two rounds meet EEXIST and the third saves as
    // -3.
    for (int number = 1; number <= MAX_NUMBER; ++number) {
        saved.path = directory + "/" + screenshot_name(local, number);
        if (move_without_replacing(temp, saved.path)) {
            return saved;
        }
        if (errno != EEXIST) {
            saved.error = errno_text();
            discard();
            return saved;
        }
    }
    saved.error = "the names up to -" + std::to_string(MAX_NUMBER) + " are all taken";
    discard();
    return saved;
}

}  // namespace larch
