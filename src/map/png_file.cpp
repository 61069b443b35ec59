#include "map/png_file.hpp"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace larch::map {

namespace {

// Level 1 on unfiltered rows: a map repeats tile colours and atlas cells, which deflate's
// matching finds in the raw bytes. On a 4096 x 4096 map this takes a sixth of the time of
// zlib's defaults (level 6, adaptive filters) for a file 1.4 times as large; the row filters
// and run-length matching are both slower here and give larger files.
constexpr int COMPRESSION_LEVEL = 1;
constexpr int COMPRESSION_STRATEGY = Z_DEFAULT_STRATEGY;
constexpr int ROW_FILTERS = PNG_FILTER_NONE;
constexpr uint32_t ROWS_PER_REPORT = 64;
constexpr size_t FILE_BUFFER_SIZE = 1 << 20;  // bytes

struct PngErrors {
    char message[256] = "";
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The temporary file to remove when a signal ends the process: set while one is open.
char pending_temp[4096];
std::atomic<bool> pending_set{false};

void remove_pending_and_die(int signal_number) {
    if (pending_set.load()) {
        unlink(pending_temp);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void install_signal_cleanup() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_die;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(s, &action, nullptr);
        }
    }
}

}  // namespace

bool decode_png_rgba(std::span<const uint8_t> file, uint32_t& width, uint32_t& height,
                     std::vector<uint8_t>& rgba, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    width = image.width;
    height = image.height;
    return true;
}

// Only plain locals between setjmp and the calls that may longjmp back to it.
bool write_png_rgb(std::FILE* file, uint32_t width, uint32_t height, const uint8_t* rgb,
                   const std::function<void(uint32_t)>& on_rows, std::string& error) {
    PngErrors errors;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (png == nullptr) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = errors.message;
        return false;
    }
    // libpng refuses sides over a million pixels unless told otherwise; the format allows 2^31-1.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_init_io(png, file);
    png_set_compression_level(png, COMPRESSION_LEVEL);
    png_set_compression_strategy(png, COMPRESSION_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, ROW_FILTERS);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 3;
    for (uint32_t y = 0; y < height; ++y) {
        png_write_row(png, rgb + stride * y);
        if (on_rows && ((y + 1) % ROWS_PER_REPORT == 0 || y + 1 == height)) {
            on_rows(y + 1);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::ferror(file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

AtomicOutput::~AtomicOutput() {
    discard();
}

bool AtomicOutput::open(const std::string& path, std::string& error) {
    discard();
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    install_signal_cleanup();
    // The pid and a counter make the name unique; O_EXCL never takes over an existing file, and
    // the mode lets the umask decide the permissions as for any new file.
    static unsigned counter = 0;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp_ = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        error = std::strerror(errno);
        temp_.clear();
        return false;
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = std::strerror(errno);
        close(fd);
        unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, FILE_BUFFER_SIZE);
    path_ = path;
    if (temp_.size() < sizeof pending_temp) {
        std::memcpy(pending_temp, temp_.c_str(), temp_.size() + 1);
        pending_set.store(true);
    }
    return true;
}

bool AtomicOutput::commit(std::string& error) {
    if (file_ == nullptr) {
        error = "no file is open";
        return false;
    }
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    int saved = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        error = std::strerror(flushed ? errno : saved);
        discard();
        return false;
    }
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
        error = std::strerror(errno);
        discard();
        return false;
    }
    pending_set.store(false);
    temp_.clear();
    return true;
}

void AtomicOutput::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        pending_set.store(false);
        unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace larch::map
