// A file system without flock and with slow changes to the lock file's names, for the real game
// (LD_PRELOAD): flock fails with ENOLCK, as on a network file system without a lock manager,
// and each link, rename or unlink of a name starting "game.lock" waits LARCH_LOCK_SLOW_MS
// milliseconds (50 by default) before it is made, so that other games act in between.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool names_lock(const char* path) {
    const char* base = std::strrchr(path, '/');
    return std::strncmp(base != nullptr ? base + 1 : path, "game.lock", 9) == 0;
}

void slow_down(const char* a, const char* b) {
    if (!names_lock(a) && (b == nullptr || !names_lock(b))) {
        return;
    }
    const char* set = std::getenv("LARCH_LOCK_SLOW_MS");
    const long ms = set != nullptr ? std::strtol(set, nullptr, 10) : 50;
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

template <typename Call>
Call real(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int flock(int, int) {
    errno = ENOLCK;
    return -1;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static const auto call = real<int (*)(int, const char*, int, const char*)>("renameat");
    slow_down(from, to);
    return call(from_dir, from, to_dir, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    static const auto call = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    slow_down(from, to);
    return call(from_dir, from, to_dir, to, flags);
}

int unlinkat(int dir, const char* name, int flags) {
    static const auto call = real<int (*)(int, const char*, int)>("unlinkat");
    slow_down(name, nullptr);
    return call(dir, name, flags);
}
}
