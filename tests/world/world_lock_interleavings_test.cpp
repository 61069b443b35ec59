// Every order in which two or three games' steps on a world's lock file can happen, where flock
// is not available: each game runs lock_directory in a process of its own that stops before each
// call on a shared name (the lock file and its break files) until the test lets it go on, and
// the test goes through every schedule of those steps, depth first. Schedules that differ only
// in the order of steps that cannot see each other (two reads, or calls on different names) are
// run once (sleep sets). In every one exactly one game holds the world, the lock file names it,
// and once it lets go nothing of any game is left.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/world_files.hpp"
#include "world/world_lock.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;

// A step a game is about to take on a shared name.
struct Step {
    bool writes = false;  // a link or an unlink; otherwise a look (open to read, stat)
    std::string name;

    bool depends_on(const Step& other) const {
        return name == other.name && (writes || other.writes);
    }
};

// Pids of the games that left a stale lock file and a stale break file: the layer says they
// are gone.
constexpr pid_t DEAD_OWNER = 4000003;
constexpr pid_t DEAD_BREAKER = 4000004;
// Preemptions allowed for three games on a stale lock: every schedule of them takes far longer
// than a test may.
constexpr size_t THREE_GAMES_ON_A_STALE_LOCK = 3;

bool shared_name(const std::string& name) {
    return name.starts_with(LOCK_FILE_NAME) && name.find(".tmp-") == std::string::npos;
}

// The layer of a game's process: no flock, and a stop before each call on a shared name,
// announced to the test as "s" + writes + name + "\n", until the test sends a byte.
class SteppedFileSystem : public FileSystem {
public:
    SteppedFileSystem(int to_test, int from_test) : to_test_(to_test), from_test_(from_test) {}
    bool stepping = true;

    int flock(int) override {
        errno = ENOLCK;
        return -1;
    }
    // The owners of the stale files are gone whatever the system does with their pids meanwhile.
    int probe_process(pid_t pid) override {
        if (pid == DEAD_OWNER || pid == DEAD_BREAKER) {
            errno = ESRCH;
            return -1;
        }
        return FileSystem::probe_process(pid);
    }
    int openat(int dir, const std::string& name, int flags, unsigned mode) override {
        step((flags & (OPEN_WRITE | OPEN_CREATE)) != 0, name);
        return FileSystem::openat(dir, name, flags, mode);
    }
    int fstatat(int dir, const std::string& name, FileStatus& status) override {
        step(false, name);
        return FileSystem::fstatat(dir, name, status);
    }
    int linkat(int from_dir, const std::string& from, int to_dir, const std::string& to) override {
        step(true, to);
        return FileSystem::linkat(from_dir, from, to_dir, to);
    }
    int renameat(int from_dir, const std::string& from, int to_dir,
                 const std::string& to) override {
        step(true, shared_name(to) ? to : from);
        return FileSystem::renameat(from_dir, from, to_dir, to);
    }
    int unlinkat(int dir, const std::string& name, int flags) override {
        step(true, name);
        return FileSystem::unlinkat(dir, name, flags);
    }

private:
    void step(bool writes, const std::string& name) {
        if (!stepping || !shared_name(name)) {
            return;
        }
        const std::string line = std::string("s") + (writes ? "w" : "r") + name + "\n";
        if (::write(to_test_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            ::_exit(3);
        }
        char go = 0;
        if (::read(from_test_, &go, 1) != 1) {
            ::_exit(3);  // the test is done with this schedule
        }
    }

    int to_test_;
    int from_test_;
};

// One game's process, as the test sees it.
struct Game {
    pid_t pid = -1;
    int from_game = -1;
    int to_game = -1;
    std::string pending;  // what it has said and the test has not read yet
    std::optional<Step> next;
    char result = 0;  // 'L' LOCKED, 'I' IN_USE, 'N' NOT_LOCKED, once it has one
};

Game start_game(const std::string& world) {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        SteppedFileSystem layer(up[1], down[0]);
        const FileSystemOverride active(layer);
        WorldLock lock;
        std::string error;
        const LockResult result = lock_directory(world, lock, error);
        const char said[2] = {'r', result == LockResult::LOCKED   ? 'L'
                                   : result == LockResult::IN_USE ? 'I'
                                                                  : 'N'};
        layer.stepping = false;
        if (::write(up[1], said, 2) != 2) {
            ::_exit(3);
        }
        char release = 0;
        if (::read(down[0], &release, 1) == 1) {
            lock = WorldLock{};
            if (::write(up[1], "d", 1) != 1) {
                ::_exit(4);  // the test reads no "released" and fails
            }
        }
        ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    return Game{pid, up[0], down[1], {}, std::nullopt, 0};
}

// Reads until the game stops at a step or has its result.
void await(Game& game) {
    for (;;) {
        if (game.pending.starts_with("r") && game.pending.size() >= 2) {
            game.result = game.pending[1];
            game.next.reset();
            game.pending.erase(0, 2);
            return;
        }
        const size_t end = game.pending.find('\n');
        if (game.pending.starts_with("s") && end != std::string::npos) {
            game.next = Step{game.pending[1] == 'w', game.pending.substr(2, end - 2)};
            game.pending.erase(0, end + 1);
            return;
        }
        char buffer[256];
        const ssize_t got = ::read(game.from_game, buffer, sizeof buffer);
        if (got <= 0) {
            ADD_FAILURE() << "a game ended without a result";
            game.result = 'X';
            return;
        }
        game.pending.append(buffer, static_cast<size_t>(got));
    }
}

// Every game's process inherits the pipes of those started before it: all are closed before
// any is waited for, so that each sees the end of its own.
void end_games(std::vector<Game>& games) {
    for (Game& game : games) {
        ::close(game.to_game);
        ::close(game.from_game);
    }
    for (Game& game : games) {
        int status = 0;
        while (::waitpid(game.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// A point of the search: which game went on there, which were tried before it, which sleep.
struct Choice {
    std::vector<std::optional<Step>> next;
    std::set<size_t> sleeping;
    std::set<size_t> done;
    size_t chosen = 0;
    std::optional<size_t> before;  // the game that took the step before this one
    size_t preemptions = 0;        // switches away from a game that could go on, before here
};

// A choice among the games that may go on and are not asleep, none tried there yet, within
// the bound on preemptions.
std::optional<size_t> untried(const Choice& c, size_t max_preemptions) {
    for (size_t g = 0; g < c.next.size(); ++g) {
        const bool preempts = c.before && *c.before != g && c.next[*c.before];
        if (c.next[g] && !c.sleeping.contains(g) && !c.done.contains(g) &&
            c.preemptions + (preempts ? 1 : 0) <= max_preemptions) {
            return g;
        }
    }
    return std::nullopt;
}

struct Outcome {
    size_t schedules = 0;  // run to their end
    size_t pruned = 0;     // cut off as the same as one run already
};

// Runs every schedule of `games` games on a fresh world each time; `prepare` sets the world
// up (a stale lock file, ...). Checks each schedule that ends as it ends.
Outcome every_schedule(size_t games, const std::function<void(const fs::path&)>& prepare,
                       size_t max_preemptions = SIZE_MAX) {
    Outcome outcome;
    std::vector<Choice> path;
    for (;;) {
        const testing::TempDir dir;
        prepare(dir.path());
        std::vector<Game> running;
        for (size_t g = 0; g < games; ++g) {
            running.push_back(start_game(dir.path().string()));
            await(running.back());
        }
        bool pruned = false;
        std::vector<Step> taken_now;  // the step taken at each depth in this run
        for (size_t depth = 0;; ++depth) {
            std::vector<std::optional<Step>> next;
            for (const Game& game : running) {
                next.push_back(game.next);
            }
            if (depth == path.size()) {
                Choice choice{next, {}, {}, 0, std::nullopt, 0};
                if (depth > 0) {
                    // Asleep here: those asleep or tried before at the point above whose next
                    // step the step taken there cannot change.
                    const Choice& above = path[depth - 1];
                    // As this run took it: names hold inode numbers, which differ from run to run.
                    const Step& taken = taken_now.back();
                    std::set<size_t> candidates = above.sleeping;
                    candidates.insert(above.done.begin(), above.done.end());
                    for (const size_t g : candidates) {
                        if (g != above.chosen && next[g] && !next[g]->depends_on(taken)) {
                            choice.sleeping.insert(g);
                        }
                    }
                    choice.before = above.chosen;
                    const bool preempted =
                        above.before && *above.before != above.chosen && above.next[*above.before];
                    choice.preemptions = above.preemptions + (preempted ? 1 : 0);
                }
                const std::optional<size_t> first = untried(choice, max_preemptions);
                bool any = false;
                for (const auto& step : next) {
                    any = any || step.has_value();
                }
                if (!any) {
                    break;  // every game has its result
                }
                if (!first) {
                    pruned = true;
                    break;
                }
                choice.chosen = *first;
                path.push_back(choice);
            }
            for (size_t g = 0; g < running.size(); ++g) {
                const std::optional<Step>& was = path[depth].next[g];
                if (was.has_value() != next[g].has_value() ||
                    (was && (was->writes != next[g]->writes ||
                             was->name.substr(0, 12) != next[g]->name.substr(0, 12)))) {
                    ADD_FAILURE() << "depth " << depth << " game " << g << " was "
                                  << (was ? was->name : "done") << " now "
                                  << (next[g] ? next[g]->name : "done");
                }
            }
            Game& game = running[path[depth].chosen];
            EXPECT_TRUE(game.next.has_value());
            taken_now.push_back(game.next.value_or(Step{}));
            if (::write(game.to_game, "g", 1) != 1) {
                ADD_FAILURE() << "a game is gone";
            }
            await(game);
        }
        if (pruned) {
            ++outcome.pruned;
            for (Game& game : running) {
                ::kill(game.pid, SIGKILL);
            }
        } else {
            ++outcome.schedules;
            size_t winners = 0;
            size_t winner = 0;
            for (size_t g = 0; g < running.size(); ++g) {
                EXPECT_NE(running[g].result, 'N');
                if (running[g].result == 'L') {
                    ++winners;
                    winner = g;
                }
            }
            EXPECT_EQ(winners, 1u);
            if (winners == 1) {
                const std::vector<uint8_t> bytes =
                    testing::read_bytes(dir.path() / std::string(LOCK_FILE_NAME));
                const std::string text(bytes.begin(), bytes.end());
                EXPECT_TRUE(text.starts_with(std::to_string(running[winner].pid) + " ")) << text;
                // Let go: the winner removes its lock file, and nothing is left.
                if (::write(running[winner].to_game, "q", 1) == 1) {
                    char done = 0;
                    EXPECT_EQ(::read(running[winner].from_game, &done, 1), 1);
                }
                EXPECT_EQ(testing::file_names(dir.path()), std::vector<std::string>{});
            }
        }
        end_games(running);
        if (::testing::Test::HasFailure()) {
            return outcome;  // one failing schedule says enough
        }
        // Back to the deepest point with a choice not tried yet.
        while (!path.empty()) {
            Choice& last = path.back();
            last.done.insert(last.chosen);
            if (const std::optional<size_t> other = untried(last, max_preemptions)) {
                last.chosen = *other;
                break;
            }
            path.pop_back();
        }
        if (path.empty()) {
            return outcome;
        }
    }
}

std::string this_host() {
    char name[257] = {};
    EXPECT_EQ(gethostname(name, 256), 0);
    return name;
}

void write_text(const fs::path& path, const std::string& text) {
    testing::write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(WorldLockInterleavings, TwoAndThreeGamesOnAFreeWorldGiveOneOwner) {
    for (const size_t games : {2u, 3u}) {
        SCOPED_TRACE(games);
        const Outcome outcome = every_schedule(games, [](const fs::path&) {});
        EXPECT_GT(outcome.schedules, 1u);
    }
}

// The stale lock of a game that was killed, and the break file of one killed while it was
// taking that lock over: every game finds them, and exactly one takes the world. Every schedule
// of two games; of three, those with at most three preemptions (a switch away from a game that
// could go on) on the stale lock alone and two on both, where all of them would take hours.
TEST(WorldLockInterleavings, TwoAndThreeGamesOnAStaleLockGiveOneOwner) {
    const std::string stale = std::to_string(DEAD_OWNER) + " " + this_host() + " game\n";
    const std::string breaker = std::to_string(DEAD_BREAKER) + " " + this_host() + " game\n";
    const struct {
        const char* name;
        bool broken;
        size_t games;
        size_t max_preemptions;
    } cases[] = {
        {"a stale lock file", false, 2, SIZE_MAX},
        {"a stale lock file", false, 3, THREE_GAMES_ON_A_STALE_LOCK},
        {"and a dead game's break file", true, 2, SIZE_MAX},
        {"and a dead game's break file", true, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", games: " + std::to_string(c.games));
        const Outcome outcome = every_schedule(
            c.games,
            [&](const fs::path& dir) {
                const fs::path lock = dir / std::string(LOCK_FILE_NAME);
                write_text(lock, stale);
                if (c.broken) {
                    struct stat status;
                    ASSERT_EQ(::lstat(lock.c_str(), &status), 0);
                    write_text(
                        dir / (std::string(LOCK_FILE_NAME) + ".break-" +
                               std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino)),
                        breaker);
                }
            },
            c.max_preemptions);
        EXPECT_GT(outcome.schedules, 1u);
        std::printf("%s, %zu games: %zu schedules run, %zu cut off as the same\n", c.name, c.games,
                    outcome.schedules, outcome.pruned);
        std::fflush(stdout);
    }
}

}  // namespace
}  // namespace larch

#else
TEST(WorldLockInterleavings, LockFileSchedules) {
    GTEST_SKIP() << "Windows locks a world with LockFileEx, never through a lock file's links, "
                    "and has no fork to run the games in";
}
#endif  // _WIN32
