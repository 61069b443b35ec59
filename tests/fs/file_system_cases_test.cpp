// One table of cases for the system's own file-system layer, whichever it is: the POSIX one on
// Linux, the Win32 one on Windows (run under wine). Each case works in a fresh directory whose
// name is not ASCII, through the layer alone, and names are UTF-8.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fs/file_system.hpp"
#include "support/temp_dir.hpp"
#include "support/utf8_paths.hpp"
#include "world/world_lock.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;

using testing::from_utf8;
using testing::utf8;

// Bytes a text-mode stream would change: a CR LF pair, a lone LF, a ^Z and a NUL.
const std::string AWKWARD_BYTES = std::string("a\r\nb\nc\x1A") + '\0' + "d";

// Writes with the standard library, not through the layer, so a case's starting files don't depend
// on the code it tests. Binary mode keeps CR LF and ^Z as given, and an existing file is cut to
// nothing first.
void put(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Reads back through the layer, at most 1 MiB (1 << 20 bytes), well above the largest file written
// here, 100000 bytes. A failed read is recorded as a test failure with its reason, and the caller
// still gets whatever bytes there are to compare.
std::string contents(const FileAt& file) {
    const WholeFile whole = read_whole_file(file, 1 << 20);
    EXPECT_EQ(whole.outcome, WholeFile::Outcome::READ) << file.path << ": " << whole.failure.reason;
    return whole.bytes;
}

// Sorted, because a directory gives its names in no promised order and the cases compare whole
// lists. The checks are EXPECT, as ASSERT can't be used in a function that returns a value.
std::vector<std::string> names_in(const std::string& dir) {
    const Descriptor listed = open_directory(dir);
    EXPECT_TRUE(listed.valid()) << dir;
    // A directory that can't be opened or listed comes out as an empty list, so no descriptor is
    // used unless it is valid.
    std::vector<std::string> names =
        listed.valid() ? list_directory(listed.get()).value_or(std::vector<std::string>{})
                       : std::vector<std::string>{};
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the file's modification time to the nanosecond (Windows' C runtime sets whole seconds
// only, so there the file time itself).
void set_modified(const fs::path& path, int64_t seconds, uint32_t nanoseconds) {
#ifdef _WIN32
    // Setting times needs only the right to write attributes, not the data.
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 100-nanosecond intervals since 1601.
    const auto intervals =
        static_cast<uint64_t>(seconds) * 10000000U + nanoseconds / 100 + 116444736000000000ULL;
    // FILETIME holds the count as two 32-bit halves, the low one first. For 1700000000 s and
    // 123456700 ns the count is 17000000000000000 + 1234567 + 116444736000000000 =
    // 133444736001234567; anything below 100 ns is dropped by the division.
    FILETIME time{static_cast<DWORD>(intervals), static_cast<DWORD>(intervals >> 32)};
    // The null arguments leave the creation and access times as they are.
    EXPECT_NE(SetFileTime(file, nullptr, nullptr, &time), 0);
    CloseHandle(file);
#else
    // Adding nanoseconds to whole seconds gives a time point in nanoseconds, so the fraction
    // survives until file_clock takes it.
    const auto when = std::chrono::sys_seconds(std::chrono::seconds(seconds)) +
                      std::chrono::nanoseconds(nanoseconds);
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
#endif
}

// A view, not a copy: the text must outlive the span. A literal, as in bytes_of("first"), makes a
// temporary string that lives until the end of the full expression, long enough for the
// replace_file call it is passed to. The size comes from the string, so a NUL inside doesn't end
// it.
std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A pid that no process has: beyond Linux's largest pid_max, and not one Windows gives out.
constexpr pid_t NO_SUCH_PID = 2147483644;

// The file a writer killed in the middle of its replace was replacing, and what it held before.
constexpr const char* KILLED_FILE = "0_0.chunk";
const std::string OLD_CONTENTS = "the whole old chunk";
// Differs from OLD_CONTENTS in length and in every byte, so even a small part of it in the target
// file would show.
const std::string NEW_CONTENTS(100000, 'n');
// How the child tells its parent that it has reached the point to be killed at. It sorts after the
// names that begin with "0_0.chunk", which the killed writer's case relies on when it indexes the
// sorted listing.
constexpr const char* READY_FILE = "writer-ready";

// Blocks for good after the first write (the temporary file's), once it has made READY_FILE.
class BlockAfterFirstWrite : public FileSystem {
public:
    explicit BlockAfterFirstWrite(std::string dir) : dir_(std::move(dir)) {}
    // The real write comes first, so the temporary file exists and has bytes in it by the time the
    // parent is told. The caller never gets the result, so replace_file can't go on to its later
    // steps.
    ssize_t write(int fd, const void* data, size_t size) override {
        const ssize_t written = FileSystem::write(fd, data, size);
        // put uses a standard stream, not the layer, so this doesn't come back into this override.
        put(from_utf8(dir_ + "/" + READY_FILE), "ready");
        // Only the kill ends this; the return below is there for the signature.
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
        return written;
    }

private:
    std::string dir_;
};

// The layer is declared before the override that refers to it, so it is there for as long as the
// override is active. With it active, the write inside replace_file lands in
// BlockAfterFirstWrite::write and stays there.
[[noreturn]] void write_until_killed(const std::string& dir) {
    BlockAfterFirstWrite layer(dir);
    const FileSystemOverride active(layer);
    replace_file(dir + "/" + KILLED_FILE, bytes_of(NEW_CONTENTS), Durability::SYNCED);
    std::abort();  // never reached: the write blocks
}

// Polls every 5 ms for 60000 / 5 = 12000 tries, so it gives up after about a minute of sleeping
// and returns false. A child that fails early therefore costs that minute before its case fails.
bool wait_for_file(const std::string& path) {
    for (int tries = 0; tries < 60000 / 5; ++tries) {
        if (fs::exists(from_utf8(path))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Holds the lock on the world WORLD_NAME in `dir` for good, once it has made READY_FILE.
constexpr const char* LOCKED_WORLD = "locked w\xC3\xA9";
// The lock lives in a frame that is never left, so no destructor releases it: only the end of the
// process can. The world's directory must already exist, which the parent's case sees to before it
// starts the child.
[[noreturn]] void hold_lock_until_killed(const std::string& dir) {
    WorldLock lock;
    std::string error;
    // READY_FILE is made only if the lock was taken. Otherwise the parent's wait runs out and it
    // reports that the child never got ready.
    if (lock_directory(dir + "/" + LOCKED_WORLD, lock, error) == LockResult::LOCKED) {
        put(from_utf8(dir + "/" + READY_FILE), "ready");
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// Starts another process that runs `child` on `dir` (on Windows this program again, running the
// same case, which its Case names), calls `while_alive` once the child has made READY_FILE,
// kills it and calls `check` with its pid while the system may still know it, dead
// (TerminateProcess on Windows, SIGKILL elsewhere).
void kill_a_child(const std::string& dir, void (*child)(const std::string&),
                  const std::function<void()>& while_alive,
                  const std::function<void(pid_t)>& check) {
#ifdef _WIN32
    // Room for the longest path Windows allows; the resize then cuts the string to the length
    // GetModuleFileNameW returns.
    std::wstring program(32768, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Picks exactly the running case, for example
    // Cases/SystemFileSystem.Case/AWriterKilledInTheMiddleOfAReplaceLeavesTheOldFileWhole, so the
    // new process enters the same TEST_P body with the same parameter.
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // Copying char by char into wide characters is right only for ASCII, which the suite and case
    // names are. The quotes keep a program path with spaces in one piece. The string isn't const
    // because CreateProcessW may write to its command line.
    std::wstring command = L"\"" + program + L"\" " + std::wstring(filter.begin(), filter.end());
    const std::u8string dir_text(dir.begin(), dir.end());
    // The directory isn't ASCII, so it travels in the wide environment instead of the command
    // line. CreateProcessW gets a null environment below, which hands the child a copy of this
    // one: the variable must be set before that call and can be cleared straight after it.
    SetEnvironmentVariableW(L"LARCH_TEST_CHILD_DIR", fs::path(dir_text).wstring().c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"LARCH_TEST_CHILD_DIR", nullptr);
    // A function pointer means nothing in another process; the new one finds its function in the
    // child member of its own Case.
    static_cast<void>(child);
    // Checked only after the variable is cleared, so a failed start doesn't leave it set.
    ASSERT_NE(started, 0) << GetLastError();
    const bool ready = wait_for_file(dir + "/" + READY_FILE);
    if (ready) {
        while_alive();
    }
    // Done whether or not the child got ready, before any check that could return early, so no
    // blocked process is left behind.
    TerminateProcess(process.hProcess, 9);
    // TerminateProcess only asks for the end. Waiting makes sure that the process is over, and its
    // handles closed, before the checks look at its files.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    ASSERT_TRUE(ready) << "the other process never got ready";
    // The handle is still open: the dead process is still known, by its exit code.
    check(static_cast<pid_t>(process.dwProcessId));
    CloseHandle(process.hProcess);
#else
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The forked child has its own copy of the parent's memory, so the pointer and dir can be used
    // directly. Should the function return, _exit keeps the child from running on into the
    // parent's remaining tests.
    if (pid == 0) {
        child(dir);
        ::_exit(0);
    }
    const bool ready = wait_for_file(dir + "/" + READY_FILE);
    if (ready) {
        while_alive();
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    // Tries again when a signal interrupts the wait. Until it is reaped, a killed child is a
    // zombie for which kill still succeeds, so check must not run before this is done.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After the kill and the wait, so that a child that never got ready is cleaned up as well.
    ASSERT_TRUE(ready) << "the other process never got ready";
    check(pid);
#endif
}

// The name becomes part of the test's full name, so it must be unique and made of letters, digits
// and underscores.
struct Case {
    const char* name;
    std::function<void(const std::string& dir)> run;
    // What the other process a case starts does (kill_a_child), or null.
    void (*child)(const std::string& dir) = nullptr;
};

// A case that calls kill_a_child must give the same function as its third member: the fork uses
// the argument, while Windows uses the member.
const std::vector<Case> CASES{
    {"ReplaceKeepsEveryByteAndLeavesNoTemporaryFile",
     [](const std::string& dir) {
         const std::string path = dir + "/world.json";
         put(from_utf8(path), "old");
         for (const Durability durability : {Durability::BUFFERED, Durability::SYNCED}) {
             EXPECT_EQ(replace_file(path, bytes_of(AWKWARD_BYTES), durability), std::nullopt);
             EXPECT_EQ(contents(path), AWKWARD_BYTES);
         }
         // The exact list shows that neither replace left a temporary file beside the target.
         EXPECT_EQ(names_in(dir), std::vector<std::string>{"world.json"});
     }},
    {"ReplaceThroughTheDirectorysDescriptor",
     [](const std::string& dir) {
         // Must stay open for as long as a FileAt uses its number.
         const Descriptor held = open_directory(dir);
         ASSERT_TRUE(held.valid());
         const FileAt file(held.get(), dir, "\xE6\x97\xA5\xE6\x9C\xAC.chunk");  // 日本.chunk
         EXPECT_EQ(replace_file(file, bytes_of("first"), Durability::SYNCED), std::nullopt);
         EXPECT_EQ(replace_file(file, bytes_of(AWKWARD_BYTES), Durability::SYNCED), std::nullopt);
         EXPECT_EQ(contents(file), AWKWARD_BYTES);
         // Read once through the descriptor and once by full path: both must lead to the same
         // file.
         EXPECT_EQ(contents(dir + "/\xE6\x97\xA5\xE6\x9C\xAC.chunk"), AWKWARD_BYTES);
         EXPECT_EQ(names_in(dir), std::vector<std::string>{"\xE6\x97\xA5\xE6\x9C\xAC.chunk"});
     }},
    {"MoveNeverReplacesAnExistingName",
     [](const std::string& dir) {
         put(from_utf8(dir + "/a"), "a");
         put(from_utf8(dir + "/b"), "b");
         // Cleared so that the EEXIST below can only come from this move.
         errno = 0;
         EXPECT_FALSE(move_without_replacing(dir + "/a", dir + "/b"));
         EXPECT_EQ(errno, EEXIST);
         EXPECT_EQ(contents(dir + "/a"), "a");
         EXPECT_EQ(contents(dir + "/b"), "b");
         // The refused move left the source usable: the same file now goes to a free name.
         EXPECT_TRUE(move_without_replacing(dir + "/a", dir + "/a.damaged"));
         EXPECT_EQ(contents(dir + "/a.damaged"), "a");
         EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.damaged", "b"}));
     }},
    {"MoveOfADirectoryNeverReplacesEither",
     [](const std::string& dir) {
         fs::create_directory(from_utf8(dir + "/d"));
         put(from_utf8(dir + "/taken"), "kept");
         // POSIX rename reports ENOTDIR for a directory moved onto a file; this call must say
         // EEXIST, as it does for two files.
         EXPECT_FALSE(move_without_replacing(dir + "/d", dir + "/taken"));
         EXPECT_EQ(errno, EEXIST);
         EXPECT_EQ(contents(dir + "/taken"), "kept");
         EXPECT_TRUE(move_without_replacing(dir + "/d", dir + "/d.aside"));
         EXPECT_TRUE(is_directory(dir + "/d.aside"));
     }},
    {"ListingGivesEveryNameInUtf8ButDotAndDotDot",
     [](const std::string& dir) {
         // Kept in byte order, because the listing is sorted before the comparison: '.' is 0x2E,
         // the letters follow, and 0xE6 compares as unsigned and so comes last.
         const std::vector<std::string> expected{".hidden", "a", "caf\xC3\xA9", "sub",
                                                 "\xE6\x97\xA5\xE6\x9C\xAC"};
         for (const std::string& name : expected) {
             if (name == "sub") {
                 ASSERT_EQ(file_system().mkdirat(CURRENT_DIRECTORY, dir + "/" + name, 0775), 0);
             } else {
                 // Each file holds its own name, which the last check of this case reads back.
                 put(from_utf8(dir + "/" + name), name);
             }
         }
         const Descriptor listed = open_directory(dir);
         ASSERT_TRUE(listed.valid());
         // The second pass uses the same descriptor, so a listing must start over and not go on
         // from where the last one ended.
         for (int pass = 0; pass < 2; ++pass) {
             std::vector<std::string> names = list_directory(listed.get()).value();
             std::sort(names.begin(), names.end());
             EXPECT_EQ(names, expected);
         }
         EXPECT_EQ(contents(FileAt(listed.get(), dir, "caf\xC3\xA9")), "caf\xC3\xA9");
     }},
    {"StatusTellsTypeSizeAndIdentity",
     [](const std::string& dir) {
         put(from_utf8(dir + "/f"), AWKWARD_BYTES);
         put(from_utf8(dir + "/g"), "g");
         FileSystem& layer = file_system();
         FileStatus f, g, d;
         // fstatat describes a link itself and statat what the link leads to, as the symbolic link
         // case shows. For these plain files either will do.
         ASSERT_EQ(layer.fstatat(CURRENT_DIRECTORY, dir + "/f", f), 0);
         ASSERT_EQ(layer.statat(CURRENT_DIRECTORY, dir + "/g", g), 0);
         ASSERT_EQ(layer.statat(CURRENT_DIRECTORY, dir, d), 0);
         EXPECT_TRUE(f.is_regular());
         // Nine bytes. A Windows text stream would have stored more, as it writes each LF as CR
         // LF.
         EXPECT_EQ(f.size, AWKWARD_BYTES.size());
         EXPECT_TRUE(d.is_directory());
         EXPECT_FALSE(f.same_file(g));
         const Descriptor open(layer.openat(CURRENT_DIRECTORY, dir + "/f", OPEN_READ, 0));
         FileStatus again;
         // The identity taken from an open descriptor must match the one taken by path.
         ASSERT_EQ(layer.fstat(open.get(), again), 0);
         EXPECT_TRUE(again.same_file(f));
         EXPECT_EQ(layer.fstatat(CURRENT_DIRECTORY, dir + "/missing", f), -1);
         EXPECT_EQ(errno, ENOENT);
     }},
    {"ASymbolicLinkIsRefusedWhereNotFollowed",
     [](const std::string& dir) {
         fs::create_directory(from_utf8(dir + "/real"));
         std::error_code error;
         fs::create_directory_symlink(from_utf8(dir + "/real"), from_utf8(dir + "/link"), error);
         // Making links can need a privilege, on Windows for one, so failing to make one skips the
         // case.
         if (error) {
             GTEST_SKIP() << "this system makes no symbolic link here: " << error.message();
         }
         FileSystem& layer = file_system();
         FileStatus status;
         ASSERT_EQ(layer.fstatat(CURRENT_DIRECTORY, dir + "/link", status), 0);
         EXPECT_TRUE(status.is_symbolic_link());
         ASSERT_EQ(layer.statat(CURRENT_DIRECTORY, dir + "/link", status), 0);
         EXPECT_TRUE(status.is_directory());
         const int fd = layer.openat(CURRENT_DIRECTORY, dir + "/link",
                                     OPEN_READ | OPEN_DIRECTORY | OPEN_NO_FOLLOW, 0);
         EXPECT_EQ(fd, -1);
         // With both flags set a system may complain of the link (ELOOP) or of its not being a
         // directory (ENOTDIR); either counts as a refusal.
         EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
         const Descriptor followed(
             layer.openat(CURRENT_DIRECTORY, dir + "/link", OPEN_READ | OPEN_DIRECTORY, 0));
         EXPECT_TRUE(followed.valid());
     }},
    {"ALockIsHeldOnceAndFreedWhenClosed",
     [](const std::string& dir) {
         FileSystem& layer = file_system();
         const std::string path = dir + "/game.lock";
         Descriptor first(layer.openat(CURRENT_DIRECTORY, path, OPEN_WRITE | OPEN_CREATE, 0644));
         // A second open of the same file, not a duplicate: flock belongs to the open file, so two
         // opens compete even inside one process.
         const Descriptor second(
             layer.openat(CURRENT_DIRECTORY, path, OPEN_WRITE | OPEN_CREATE, 0644));
         ASSERT_TRUE(first.valid() && second.valid());
         EXPECT_EQ(layer.flock(first.get()), 0);
         EXPECT_EQ(layer.flock(second.get()), -1);
         EXPECT_EQ(errno, EWOULDBLOCK);
         // Assigning an empty Descriptor closes the old one, and the lock goes with it.
         first = Descriptor();
         EXPECT_EQ(layer.flock(second.get()), 0);
     }},
    {"AWorldIsLockedByOneHolderAtATime",
     [](const std::string& dir) {
         const std::string world = dir + "/caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
         ASSERT_EQ(file_system().mkdirat(CURRENT_DIRECTORY, world, 0775), 0);
         std::string error;
         WorldLock game;
         ASSERT_EQ(lock_directory(world, game, error), LockResult::LOCKED) << error;
         EXPECT_EQ(game.kind(), LockKind::FLOCK);
         WorldLock second;
         EXPECT_EQ(lock_directory(world, second, error), LockResult::IN_USE) << error;
         EXPECT_FALSE(second.held());
         // The game's files go through the locked directory.
         const FileAt file(game.directory(), world, "world.json");
         EXPECT_EQ(replace_file(file, bytes_of("{}"), Durability::SYNCED), std::nullopt);
         EXPECT_EQ(contents(world + "/world.json"), "{}");
         // Renamed while locked (Windows refuses: the lock's handle keeps the directory where it
         // is), the game's writes go where the locked directory now is.
         std::error_code refused;
         // The error_code overload doesn't throw, so a refusal is just the other branch of this
         // case.
         fs::rename(from_utf8(world), from_utf8(world + "-renamed"), refused);
         const std::string now = refused ? world : world + "-renamed";
         // Still built with the old path, yet the file must appear under `now`: the descriptor
         // decides, not the text.
         EXPECT_EQ(replace_file(FileAt(game.directory(), world, "0_0.chunk"), bytes_of("c"),
                                Durability::SYNCED),
                   std::nullopt);
         EXPECT_EQ(contents(now + "/0_0.chunk"), "c");
         if (!refused) {
             // Renamed back, because the locks below are taken by the original path.
             fs::rename(from_utf8(now), from_utf8(world));
         }
         // Assigning an empty WorldLock gives the lock up, so `second`, refused before, can now
         // have it.
         game = WorldLock();
         EXPECT_EQ(lock_directory(world, second, error), LockResult::LOCKED) << error;
         WorldLock missing;
         // A missing world is neither locked nor in use, and it leaves the error text empty.
         EXPECT_EQ(lock_directory(dir + "/none", missing, error), LockResult::NOT_LOCKED);
         EXPECT_EQ(error, "");
     }},
    {"ADeadWritersTemporaryFileIsRemovedALiveOnesKept",
     [](const std::string& dir) {
         // 0 means that the process exists; -1 with ESRCH means that there is none.
         EXPECT_EQ(file_system().probe_process(current_process_id()), 0);
         EXPECT_EQ(file_system().probe_process(NO_SUCH_PID), -1);
         EXPECT_EQ(errno, ESRCH);
         EXPECT_TRUE(temp_writer_gone(NO_SUCH_PID));
         // A temporary name is the target's name, ".tmp-", the writer's pid, "-" and a number. The
         // "notapid" name below doesn't fit this and must survive.
         const std::string dead = "0_0.chunk.tmp-" + std::to_string(NO_SUCH_PID) + "-3";
         put(from_utf8(dir + "/" + dead), "partial");
         put(from_utf8(dir + "/0_0.chunk"), "whole");
         put(from_utf8(dir + "/0_0.chunk.tmp-notapid-1"), "other");
         fs::create_directory(from_utf8(dir + "/1_0.chunk.tmp-" + std::to_string(NO_SUCH_PID) +
                                        "-1"));  // not a regular file: kept
         // The first call cleans up after one target; the second goes over the whole directory
         // with a filter that accepts every name. What is listed afterwards has withstood both.
         EXPECT_TRUE(remove_stale_temps_of(dir + "/0_0.chunk"));
         EXPECT_TRUE(remove_stale_temps(dir, [](std::string_view) { return true; }));
         EXPECT_EQ(names_in(dir), (std::vector<std::string>{
                                      "0_0.chunk", "0_0.chunk.tmp-notapid-1",
                                      "1_0.chunk.tmp-" + std::to_string(NO_SUCH_PID) + "-1"}));
     }},
    {"AWriterKilledInTheMiddleOfAReplaceLeavesTheOldFileWhole",
     [](const std::string& dir) {
         const std::string file = dir + "/" + KILLED_FILE;
         put(from_utf8(file), OLD_CONTENTS);
         kill_a_child(
             dir, write_until_killed, [] {},
             [&](pid_t writer) {
                 const std::vector<std::string> names = names_in(dir);
                 // In sorted order: the target, its temporary file, whose name begins with the
                 // target's, and READY_FILE. ASSERT leaves only this lambda, but it keeps the
                 // indexing below within bounds.
                 ASSERT_EQ(names.size(), 3U);
                 EXPECT_EQ(names[0], KILLED_FILE);
                 // The pid in the temporary name is what lets a later clean-up tell that its
                 // writer is dead.
                 EXPECT_EQ(temp_name_writer(names[1], KILLED_FILE), writer) << names[1];
                 EXPECT_EQ(names[2], READY_FILE);
                 EXPECT_EQ(contents(file), OLD_CONTENTS);
                 EXPECT_TRUE(temp_writer_gone(writer));
                 EXPECT_TRUE(remove_stale_temps_of(file));
             });
         // Only the temporary file went; the target still has its old bytes.
         EXPECT_EQ(names_in(dir), (std::vector<std::string>{KILLED_FILE, READY_FILE}));
         EXPECT_EQ(contents(file), OLD_CONTENTS);
     },
     write_until_killed},
    {"AWorldLockedByAnotherProcessIsInUseUntilThatProcessIsKilled",
     [](const std::string& dir) {
         const std::string world = dir + "/" + LOCKED_WORLD;
         ASSERT_EQ(file_system().mkdirat(CURRENT_DIRECTORY, world, 0775), 0);
         std::string error;
         // Declared outside kill_a_child, because the same object is refused while the child lives
         // and takes the lock after its death.
         WorldLock lock;
         kill_a_child(
             dir, hold_lock_until_killed,
             [&] { EXPECT_EQ(lock_directory(world, lock, error), LockResult::IN_USE) << error; },
             [](pid_t) {});
         // Killed: its lock went with it.
         EXPECT_EQ(lock_directory(world, lock, error), LockResult::LOCKED) << error;
     },
     hold_lock_until_killed},
    {"SeekingAndTruncatingMoveTheOffsetAndTheEndAsPosixDoes",
     [](const std::string& dir) {
         FileSystem& layer = file_system();
         const std::string path = dir + "/out";
         const Descriptor out(
             layer.openat(CURRENT_DIRECTORY, path, OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE, 0644));
         ASSERT_TRUE(out.valid());
         ASSERT_EQ(layer.write(out.get(), "0123456789", 10), 10);
         EXPECT_EQ(layer.lseek(out.get(), 0, SEEK_CUR), 10);
         // Cutting the file leaves the offset where it was.
         ASSERT_EQ(layer.ftruncate(out.get(), 4), 0);
         EXPECT_EQ(layer.lseek(out.get(), 0, SEEK_CUR), 10);
         FileStatus status;
         ASSERT_EQ(layer.fstat(out.get(), status), 0);
         EXPECT_EQ(status.size, 4U);
         // Counted from the new end: 4 + 0 = 4, then 4 - 1 = 3, then 4 from the start.
         EXPECT_EQ(layer.lseek(out.get(), 0, SEEK_END), 4);
         EXPECT_EQ(layer.lseek(out.get(), -1, SEEK_CUR), 3);
         EXPECT_EQ(layer.lseek(out.get(), 4, SEEK_SET), 4);
         // At offset 4 this makes the file "0123ab", six bytes; the extension to 8 below adds two
         // zero bytes.
         ASSERT_EQ(layer.write(out.get(), "ab", 2), 2);
         errno = 0;
         EXPECT_EQ(layer.lseek(out.get(), -1, SEEK_SET), -1);
         EXPECT_EQ(errno, EINVAL);
         // Extended, the new end reads as zero bytes.
         ASSERT_EQ(layer.ftruncate(out.get(), 8), 0);
         EXPECT_EQ(contents(path), std::string("0123ab") + '\0' + '\0');
     }},
    {"RemovingADirectoryTakesOnlyAnEmptyOne",
     [](const std::string& dir) {
         FileSystem& layer = file_system();
         const Descriptor held = open_directory(dir);
         ASSERT_TRUE(held.valid());
         ASSERT_EQ(layer.mkdirat(held.get(), "full", 0775), 0);
         ASSERT_EQ(layer.mkdirat(held.get(), "empty", 0775), 0);
         put(from_utf8(dir + "/full/f"), "f");
         errno = 0;
         EXPECT_EQ(layer.unlinkat(held.get(), "full", REMOVE_DIRECTORY), -1);
         EXPECT_EQ(errno, ENOTEMPTY);
         errno = 0;
         // Asked to remove a directory, the call must not take a file. It stays for the plain
         // removal further down, where the flag is 0.
         EXPECT_EQ(layer.unlinkat(held.get(), "full/f", REMOVE_DIRECTORY), -1);
         EXPECT_EQ(errno, ENOTDIR);
         errno = 0;
         EXPECT_EQ(layer.unlinkat(held.get(), "missing", REMOVE_DIRECTORY), -1);
         EXPECT_EQ(errno, ENOENT);
         EXPECT_EQ(layer.unlinkat(held.get(), "empty", REMOVE_DIRECTORY), 0);
         EXPECT_EQ(layer.unlinkat(held.get(), "full/f", 0), 0);
         // Empty now that its file is gone, so the directory refused above can be removed, this
         // time by its full path.
         EXPECT_EQ(layer.unlinkat(CURRENT_DIRECTORY, dir + "/full", REMOVE_DIRECTORY), 0);
         EXPECT_EQ(names_in(dir), std::vector<std::string>{});
     }},
    {"StatusTellsTheModificationTimeToTheNanosecond",
     [](const std::string& dir) {
         const fs::path path = from_utf8(dir + "/timed");
         put(path, "t");
         // A multiple of 100 ns, which Windows' file times hold.
         set_modified(path, 1700000000, 123456700);
         FileStatus status;
         ASSERT_EQ(file_system().statat(CURRENT_DIRECTORY, utf8(path), status), 0);
         // Seconds and nanoseconds are separate fields, so both are compared with what
         // set_modified wrote.
         EXPECT_EQ(status.modified, 1700000000);
         EXPECT_EQ(status.modified_nanoseconds, 123456700U);
     }},
    {"TheStandardOutputIsDescriptorOne",
     [](const std::string&) {
         FileStatus status;
         EXPECT_EQ(file_system().fstat(1, status), 0);
         // Writing no bytes tests the descriptor without adding to the test's output.
         EXPECT_EQ(file_system().write(1, "", 0), 0);
     }},
    {"ReadingRefusesDirectoriesAndBoundsTheSize",
     [](const std::string& dir) {
         const WholeFile directory = read_whole_file(dir, 100);
         // POSIX lets a directory be opened for reading, yet the outcome must be CANNOT_OPEN with
         // EISDIR.
         EXPECT_EQ(directory.outcome, WholeFile::Outcome::CANNOT_OPEN);
         EXPECT_EQ(directory.failure.error, EISDIR);
         // One byte over the limit of 100. The result still tells the file's real size.
         put(from_utf8(dir + "/big"), std::string(101, 'x'));
         const WholeFile big = read_whole_file(dir + "/big", 100);
         EXPECT_EQ(big.outcome, WholeFile::Outcome::TOO_LARGE);
         EXPECT_EQ(big.opened_size, 101U);
         const WholeFile missing = read_whole_file(dir + "/none", 100);
         EXPECT_TRUE(missing.failure.missing());
     }},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class SystemFileSystem : public ::testing::TestWithParam<Case> {};

TEST_P(SystemFileSystem, Case) {
    // On Windows this process may be the other process a case started (kill_a_child), given
    // its directory, which is not ASCII, in the wide environment.
#ifdef _WIN32
    if (const wchar_t* child_dir = _wgetenv(L"LARCH_TEST_CHILD_DIR")) {
        // The child's function is looked up in this process's own copy of the table. The return
        // below keeps the child from running the case itself, which would start yet another
        // process.
        if (GetParam().child != nullptr) {
            GetParam().child(utf8(fs::path(child_dir)));
        }
        return;
    }
#endif
    // Declared before the case runs and destroyed after it, so the directory outlasts every
    // descriptor the case opens.
    const testing::TempDir temp;
    // A folder outside ASCII, as a Windows user's name puts in every path of theirs.
    const fs::path dir = temp.path() / fs::path(u8"\u00e9 \u65e5\u672c");
    fs::create_directory(dir);
    GetParam().run(utf8(dir));
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemFileSystem, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             // Names each test after its case and not by its index, so filters,
                             // including the one kill_a_child builds, stay readable.
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace larch
