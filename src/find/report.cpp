#include "find/report.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "fs/file_system.hpp"
#include "world/terrain.hpp"

namespace larch::find {

namespace {

void append_decimal(std::string& text, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

bool is_terminal_descriptor(int fd) {
#ifdef _WIN32
    return _isatty(fd) != 0;
#else
    return isatty(fd) == 1;
#endif
}

// Whether the descriptor was opened to append. Windows has no such mode on a handle: a file
// redirected to with >> is opened at its end, which its offset then tells.
bool is_appending(int fd) {
#ifdef _WIN32
    static_cast<void>(fd);
    return false;
#else
    return (fcntl(fd, F_GETFL) & O_APPEND) != 0;
#endif
}

}  // namespace

std::string json_text(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string biome_name(int32_t id) {
    return std::string(get_biome_from_id(id).name);
}

void append_seed_line(std::string& text, int64_t seed, std::span<const Witness> witnesses,
                      bool json, bool where) {
    if (!json) {
        append_decimal(text, seed);
        for (const Witness& w : witnesses) {
            if (w.chunk) {
                text.append("  ").append(w.condition).append(" at chunk ");
                append_decimal(text, w.chunk->x);
                text.push_back(' ');
                append_decimal(text, w.chunk->y);
            }
        }
        text.push_back('\n');
        return;
    }
    // Written by hand, in a fixed key order, with nothing to escape in the seed's two forms;
    // the condition texts go through the JSON library.
    text.append("{\"seed\":");
    append_decimal(text, seed);
    text.append(",\"seed_string\":\"");
    append_decimal(text, seed);
    if (!where) {
        text.append("\"}\n");
        return;
    }
    text.append("\",\"matched\":[");
    for (size_t i = 0; i < witnesses.size(); ++i) {
        const Witness& w = witnesses[i];
        text.append(i == 0 ? "{\"condition\":" : ",{\"condition\":");
        text.append(Json(w.condition).dump(-1, ' ', false, Json::error_handler_t::replace));
        text.append(",\"chunk\":");
        if (w.chunk) {
            text.push_back('[');
            append_decimal(text, w.chunk->x);
            text.push_back(',');
            append_decimal(text, w.chunk->y);
            text.push_back(']');
        } else {
            text.append("null");
        }
        text.push_back('}');
    }
    text.append("]}\n");
}

DescriptorOutput::DescriptorOutput(int fd)
    : fd_(fd), terminal_(is_terminal_descriptor(fd)), append_(is_appending(fd)) {}

bool DescriptorOutput::write(std::string_view bytes) {
    FileSystem& fs = file_system();
    while (!bytes.empty()) {
        const ssize_t written = fs.write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool DescriptorOutput::mark(std::optional<OutputMark>& mark) {
    FileSystem& fs = file_system();
    FileStatus status;
    mark.reset();
    if (fs.fstat(fd_, status) != 0) {
        return false;
    }
    if (!status.is_regular()) {
        return true;
    }
    // The lines are on the disk before a state that counts them is: after a power cut the
    // output is never shorter than the state says.
    if (fs.fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        return false;
    }
    // A descriptor opened to append has the offset 0 until its first write, though the
    // lines go after what the file held: there the end is where the output is.
    const int64_t at = append_ ? static_cast<int64_t>(status.size) : fs.lseek(fd_, 0, SEEK_CUR);
    if (at < 0) {
        return false;
    }
    mark = OutputMark{status.device, status.file_id, static_cast<uint64_t>(at)};
    return true;
}

bool DescriptorOutput::restore(const OutputMark& mark, std::string& problem, std::string& warning) {
    FileSystem& fs = file_system();
    FileStatus status;
    if (fs.fstat(fd_, status) != 0) {
        problem = std::string("cannot inspect the output: ") + std::strerror(errno);
        return false;
    }
    const std::string lines_after =
        "the lines it printed after byte " + std::to_string(mark.bytes) + " of that file are ";
    if (!status.is_regular() || status.device != mark.device || status.file_id != mark.inode) {
        warning = "standard output is not the file the search was writing to; " + lines_after +
                  "printed again here";
        return true;
    }
    if (status.size < mark.bytes) {
        problem = "standard output is the file the search was writing to, but shorter (" +
                  std::to_string(status.size) + " bytes) than what it had printed there (" +
                  std::to_string(mark.bytes) + " bytes)";
        return false;
    }
    // Here mark.bytes is at most the file's size, which an int64_t holds.
    if ((status.size > mark.bytes && fs.ftruncate(fd_, mark.bytes) != 0) ||
        fs.lseek(fd_, static_cast<int64_t>(mark.bytes), SEEK_SET) < 0) {
        problem = "cannot cut standard output back to byte " + std::to_string(mark.bytes) + ": " +
                  std::strerror(errno);
        return false;
    }
    return true;
}

bool StreamOutput::write(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
    return static_cast<bool>(out_);
}

bool StreamOutput::mark(std::optional<OutputMark>& mark) {
    mark.reset();
    return true;
}

bool StreamOutput::restore(const OutputMark& mark, std::string&, std::string& warning) {
    warning =
        "the output is not the file the search was writing to; the lines printed after "
        "byte " +
        std::to_string(mark.bytes) + " of that file are printed again here";
    return true;
}

}  // namespace larch::find
