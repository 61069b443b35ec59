#include "game/png_write.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace larch {

namespace {

// libpng's own handlers would print; the failure is reported once, by the caller.
[[noreturn]] void png_failed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// Encodes the image into the file. libpng reports its errors by longjmp back here, so nothing
// after the setjmp holds anything with a destructor, nor a value that is read after the jump.
bool encode(png_structp png, png_infop info, std::FILE* file, const Image& image,
            std::vector<png_byte>& row) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    const auto width = static_cast<std::size_t>(image.width);
    const auto* pixels = static_cast<const Color*>(image.data);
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
    return true;
}

}  // namespace

bool write_png(std::FILE* file, const Image& image, std::string& error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot start the PNG encoder";
        return false;
    }
    std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
    errno = 0;
    const bool written = encode(png, info, file, image, row);
    const int write_errno = errno;
    png_destroy_write_struct(&png, &info);
    if (!written) {
        // A failed write is the only failure a valid image can meet.
        error = "cannot write the file" +
                (write_errno != 0 ? ": " + std::string(std::strerror(write_errno)) : std::string());
        return false;
    }
    return true;
}

}  // namespace larch
