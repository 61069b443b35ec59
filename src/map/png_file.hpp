// PNG input and output through libpng, and output files that appear only when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace larch::map {

// Decodes PNG bytes into 8-bit RGBA, top row first. The caller bounds the header's size first:
// the pixels are allocated as it says.
bool decode_png_rgba(std::span<const uint8_t> file, uint32_t& width, uint32_t& height,
                     std::vector<uint8_t>& rgba, std::string& error);

// Encodes 8-bit RGB rows into an open file. on_rows is told the count of rows written so far,
// now and then. The compression favours speed: maps are large and mostly flat colour.
bool write_png_rgb(std::FILE* file, uint32_t width, uint32_t height, const uint8_t* rgb,
                   const std::function<void(uint32_t)>& on_rows, std::string& error);

// A file written under a temporary name next to its final path and renamed over it by commit,
// so that the path holds either its old contents or the whole new file. The temporary file is
// removed when the object ends uncommitted, and when SIGINT, SIGTERM or SIGHUP ends the
// process (one such file at a time).
class AtomicOutput {
public:
    AtomicOutput() = default;
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Creates the temporary file; false with the reason when it cannot be.
    bool open(const std::string& path, std::string& error);
    std::FILE* file() const { return file_; }
    // Closes the file and renames it to the path; false with the reason otherwise.
    bool commit(std::string& error);

private:
    void discard();

    std::string path_;
    std::string temp_;
    std::FILE* file_ = nullptr;
};

}  // namespace larch::map
