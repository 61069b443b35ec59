#include "image/png_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace larch::image {

namespace {

uint32_t big_endian(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

std::string size_text(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string too_large(uintmax_t bytes) {
    return "it is " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(MAX_PNG_FILE_BYTES) + " (16 MiB) an image file may have";
}

// Why the chunks after the signature do not all lie inside the bytes up to an IEND chunk, or
// nothing. A decoder that reads past the end of its bytes (SDL2_image's does) would otherwise
// go on inflating for minutes through a length that no byte backs.
std::optional<std::string> cut_short(std::span<const unsigned char> bytes, std::size_t at) {
    constexpr std::size_t framing = 12;  // length, type, CRC
    while (bytes.size() - at >= framing) {
        const unsigned char* chunk = bytes.data() + at;
        const uint32_t length = big_endian(chunk);
        const std::size_t left = bytes.size() - at - framing;
        if (length > left) {
            return "it is cut short: a chunk claims " + std::to_string(length) + " bytes where " +
                   std::to_string(left) + " remain";
        }
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
            return std::nullopt;
        }
        at += framing + length;
    }
    return "it is cut short: it ends before its IEND chunk";
}

}  // namespace

bool read_png_file(const char* path, std::vector<unsigned char>& bytes, std::string& error) {
    bytes.clear();
    // Non-blocking, so that opening a FIFO without a writer returns at once; the type is then
    // checked on the open file itself, which cannot change under us.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
        error = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        ok = false;
    } else if (static_cast<uintmax_t>(info.st_size) > MAX_PNG_FILE_BYTES) {
        error = too_large(static_cast<uintmax_t>(info.st_size));
        ok = false;
    }
    if (ok) {
        // One byte more than the limit sees a file that grew after fstat.
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t size = 0;
        while (ok) {
            if (size == bytes.size()) {
                if (size > MAX_PNG_FILE_BYTES) {
                    error = "it grew past the 16 MiB an image file may have while it was read";
                    ok = false;
                    break;
                }
                bytes.resize(std::min(bytes.size() * 2, MAX_PNG_FILE_BYTES + 1));
            }
            const ssize_t got = read(fd, bytes.data() + size, bytes.size() - size);
            if (got > 0) {
                size += static_cast<std::size_t>(got);
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                error = std::strerror(errno);
                ok = false;
            }
        }
        bytes.resize(ok ? size : 0);
    }
    close(fd);
    return ok;
}

std::optional<PngSize> png_header_size(std::span<const unsigned char> bytes, PngSize min,
                                       std::string& error) {
    constexpr std::size_t signature_size = 8;
    if (bytes.size() > MAX_PNG_FILE_BYTES) {
        error = too_large(bytes.size());
        return std::nullopt;
    }
    if (bytes.size() < signature_size ||
        std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", signature_size) != 0) {
        error = "not a PNG file";
        return std::nullopt;
    }
    if (std::optional<std::string> reason = cut_short(bytes, signature_size)) {
        error = std::move(*reason);
        return std::nullopt;
    }
    // The first chunk is the 13-byte header, which starts with the width and the height; the
    // decoder checks the rest of it (and every CRC), since the browser build has no libpng.
    const unsigned char* header = bytes.data() + signature_size;
    if (big_endian(header) != 13 || std::memcmp(header + 4, "IHDR", 4) != 0) {
        error = "not a PNG file: it does not start with its header";
        return std::nullopt;
    }
    const PngSize size{big_endian(header + 8), big_endian(header + 12)};
    if (size.width > MAX_PNG_SIDE || size.height > MAX_PNG_SIDE) {
        error = "it is " + size_text(size.width, size.height) + " pixels, more than the " +
                size_text(MAX_PNG_SIDE, MAX_PNG_SIDE) + " an image may have";
        return std::nullopt;
    }
    if (size.width < std::max(min.width, 1u) || size.height < std::max(min.height, 1u)) {
        error = "it is " + size_text(size.width, size.height) + " pixels, less than the " +
                size_text(std::max(min.width, 1u), std::max(min.height, 1u)) + " needed";
        return std::nullopt;
    }
    return size;
}

}  // namespace larch::image
