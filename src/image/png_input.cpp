#include "image/png_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "fs/file_system.hpp"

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
    // Opened without blocking, so that a FIFO without a writer is refused at once.
    WholeFile whole = read_whole_file(FileAt(path), MAX_PNG_FILE_BYTES);
    switch (whole.outcome) {
        case WholeFile::Outcome::READ:
            bytes.assign(whole.bytes.begin(), whole.bytes.end());
            return true;
        case WholeFile::Outcome::CANNOT_OPEN:
            error = whole.failure.error == EISDIR ? std::string("not a regular file")
                                                  : whole.failure.reason;
            return false;
        case WholeFile::Outcome::TOO_LARGE:
            error = too_large(whole.opened_size);
            return false;
        case WholeFile::Outcome::GREW_TOO_LARGE:
            error = "it grew past the 16 MiB an image file may have while it was read";
            return false;
        case WholeFile::Outcome::CANNOT_READ:
            break;
    }
    error = whole.failure.reason;
    return false;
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
