#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/sdl/display.hpp"
#include "support/temp_dir.hpp"

namespace platform::sdl {
namespace {

// A listening Unix socket at `path` (abstract when it starts with '@'), closed at the end.
class Listener {
public:
    explicit Listener(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
        if (path[0] == '@') {
            address.sun_path[0] = '\0';
        } else {
            length += 1;
        }
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
    }
    ~Listener() { close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    int fd_ = -1;
};

TEST(DisplaySocketTest, OnlyALocalDisplaysListeningSocketCountsAsThere) {
    const larch::testing::TempDir dir;
    const std::string sockets = dir.path().string();
    // A file socket for display 5, an abstract one for display 6 (named after this test's own
    // directory, so that no real server's name is taken), nothing for display 7.
    const Listener file(sockets + "/X5");
    const Listener abstract("@" + sockets + "/X6");
    const struct {
        const char* display;
        DisplaySocket expected;
    } cases[] = {
        {":5", DisplaySocket::LISTENING},
        {":5.0", DisplaySocket::LISTENING},
        {"unix:5", DisplaySocket::LISTENING},
        {"unix:5.1", DisplaySocket::LISTENING},
        {":6", DisplaySocket::LISTENING},
        {":7", DisplaySocket::ABSENT},
        {":7.0", DisplaySocket::ABSENT},
        {":", DisplaySocket::UNKNOWN},
        {"", DisplaySocket::UNKNOWN},
        {":5.", DisplaySocket::UNKNOWN},
        {":5x", DisplaySocket::UNKNOWN},
        {":-5", DisplaySocket::UNKNOWN},
        {"localhost:5", DisplaySocket::UNKNOWN},
        {"host.example:0.0", DisplaySocket::UNKNOWN},
        {":12345678901", DisplaySocket::UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(probe_x11_socket(c.display, sockets.c_str()), c.expected);
    }
    EXPECT_EQ(probe_x11_socket(nullptr, sockets.c_str()), DisplaySocket::UNKNOWN);
}

TEST(DisplaySocketTest, ASocketFileNoServerListensOnIsAbsent) {
    const larch::testing::TempDir dir;
    const std::string sockets = dir.path().string();
    { const Listener gone(sockets + "/X3"); }  // the file stays, the server is gone
    EXPECT_EQ(probe_x11_socket(":3", sockets.c_str()), DisplaySocket::ABSENT);
}

}  // namespace
}  // namespace platform::sdl
