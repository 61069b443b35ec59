#include "game/screenshot.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/raylib.hpp"

namespace larch {

namespace {

constexpr int MAX_NUMBER = 1000;  // screenshots in one second before giving up

std::string errno_text() {
    return std::strerror(errno);
}

// libpng's own handlers would print; the failure is reported once, by the caller.
[[noreturn]] void png_failed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// Encodes the image's rows as 8-bit RGB, top row first, into an open file.
bool write_png(std::FILE* file, const Image& image, std::string& error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot start the PNG encoder";
        return false;
    }
    const auto width = static_cast<std::size_t>(image.width);
    std::vector<png_byte> row(width * 3);
    const auto* pixels = static_cast<const Color*>(image.data);
    // libpng reports its errors by longjmp; nothing with a destructor lives past this point.
    errno = 0;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        // A failed write is the only failure a valid image can meet.
        error = "cannot write the file" + (errno != 0 ? ": " + errno_text() : std::string());
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const Color& c = pixels[y * width + x];
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Moves temp to path unless path exists; false with errno EEXIST when it does.
bool move_without_replacing(const std::string& temp, const std::string& path) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without that rename: a hard link refuses an existing name just as well.
    if (::link(temp.c_str(), path.c_str()) != 0) {
        return false;
    }
    ::unlink(temp.c_str());
    return true;
}

}  // namespace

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
    std::tm local{};
    localtime_r(&now, &local);
    SavedScreenshot saved{directory + "/" + screenshot_name(local, 1), {}};
    if (image.data == nullptr || image.width <= 0 || image.height <= 0 ||
        image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) {
        saved.error = "the frame could not be read";
        return saved;
    }
    if (::mkdir(directory.c_str(), 0775) != 0 && errno != EEXIST) {
        saved.error = "cannot make " + directory + ": " + errno_text();
        return saved;
    }

    // Starts with a dot and does not end in .png: never taken for a screenshot.
    const std::string temp = directory + "/.larch-screenshot.tmp-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (file == nullptr) {
        saved.error = "cannot create a file in " + directory + ": " + errno_text();
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        return saved;
    }
    bool ok = write_png(file, image, saved.error);
    if (ok && (std::fflush(file) != 0 || std::ferror(file) != 0)) {
        ok = false;
        saved.error = "cannot write the file: " + errno_text();
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        saved.error = "cannot write the file: " + errno_text();
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return saved;
    }

    for (int number = 1; number <= MAX_NUMBER; ++number) {
        saved.path = directory + "/" + screenshot_name(local, number);
        if (move_without_replacing(temp, saved.path)) {
            return saved;
        }
        if (errno != EEXIST) {
            saved.error = errno_text();
            ::unlink(temp.c_str());
            return saved;
        }
    }
    saved.error = "the names up to -" + std::to_string(MAX_NUMBER) + " are all taken";
    ::unlink(temp.c_str());
    return saved;
}

}  // namespace larch
