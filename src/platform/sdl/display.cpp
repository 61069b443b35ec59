#include "platform/sdl/display.hpp"

#if defined(_WIN32)

namespace platform::sdl {

// Windows has no X11 sockets to ask.
DisplaySocket probe_x11_socket(const char*, const char*) {
    return DisplaySocket::UNKNOWN;
}

}  // namespace platform::sdl

#else

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace platform::sdl {

namespace {

// A connection to the Unix socket at `path`, abstract when it starts with '@'; closed at once.
bool takes_connection(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    if (path[0] == '@') {
        address.sun_path[0] = '\0';  // the abstract name has no terminating zero
    } else {
        length += 1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    int result;
    do {
        result = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    close(fd);
    return result == 0;
}

}  // namespace

DisplaySocket probe_x11_socket(const char* display, const char* directory) {
    if (display == nullptr) {
        return DisplaySocket::UNKNOWN;
    }
    std::string text = display;
    if (text.rfind("unix:", 0) == 0) {
        text.erase(0, 4);
    }
    if (text.size() < 2 || text[0] != ':') {
        return DisplaySocket::UNKNOWN;
    }
    // The display number: digits, then nothing or a screen number.
    std::size_t end = 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    if (end == 1 || end - 1 > 9) {
        return DisplaySocket::UNKNOWN;
    }
    if (end < text.size()) {
        if (text[end] != '.' || end + 1 == text.size() ||
            text.find_first_not_of("0123456789", end + 1) != std::string::npos) {
            return DisplaySocket::UNKNOWN;
        }
    }
    const std::string path = std::string(directory) + "/X" + text.substr(1, end - 1);
    return takes_connection("@" + path) || takes_connection(path) ? DisplaySocket::LISTENING
                                                                  : DisplaySocket::ABSENT;
}

}  // namespace platform::sdl

#endif
