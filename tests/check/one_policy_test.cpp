// The one policy for chunk files and hostile entries, through every program that reads a world:
// the game (the store), larch-check, --repair and larch-map --world give each kind of file and
// entry the same verdict and handling, keep a file under the same name, and take a read that
// fails once for what it is: a passing fault, never damage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.hpp"
#include "cli/world_dir.hpp"
#include "fs/recording_file_system.hpp"
#include "map/map.hpp"
#include "store/world.hpp"
#include "store/worlds.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"
#include "world/chunk_classifier.hpp"
#include "world/chunk_file.hpp"
#include "world/terrain.hpp"
#include "world/world_info.hpp"

namespace larch {
namespace {

namespace fs = std::filesystem;
using testing::file_names;
using testing::read_bytes;
using testing::write_bytes;

constexpr int64_t SEED = GAME_SEED;
constexpr Vec2i POSITION{2, -1};

std::vector<uint8_t> bytes_of(const Chunk& chunk) {
    const ChunkBytes bytes = encode_chunk(chunk);
    return {bytes.begin(), bytes.end()};
}

struct Outcome {
    int status;
    std::string out;  // standard output, then standard error
};

Outcome run_check(std::vector<std::string> args) {
    std::vector<const char*> argv{"larch-check"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int status = check::run_check(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str() + err.str()};
}

Outcome run_map(const fs::path& world, const fs::path& output) {
    map::MapOptions options;
    options.output = output.string();
    options.world = world.string();
    options.region = {{0, -2}, {3, 1}};
    options.biomes = true;
    options.threads = 1;
    std::ostringstream err;
    const int status = map::run_map(options, err, false);
    return {status, err.str()};
}

// The game: opens the world, plays the chunk at `position` and shuts the world down as the game
// does. Its failure to open, or nothing.
std::optional<StartUpFailure> play(const fs::path& worlds, Vec2i position, Chunk* played,
                                   std::string* said = nullptr) {
    World world;
    ::testing::internal::CaptureStderr();
    std::optional<StartUpFailure> failure = open_world(worlds.string(), "w", std::nullopt, world);
    if (!failure) {
        const Chunk chunk = get_chunk(world, position);
        if (played != nullptr) {
            *played = chunk;
        }
        EXPECT_TRUE(save_world(world));
        EXPECT_TRUE(save_and_drop_chunk(world, position));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (said != nullptr) {
        *said = err;
    }
    return failure;
}

// A world "w" in `worlds` with world.json and its chunks directory.
fs::path make_world(const fs::path& worlds) {
    const fs::path world = worlds / "w";
    fs::create_directories(world / "chunks");
    EXPECT_EQ(write_world_info(world.string(), {"w", SEED}), "");
    return world;
}

// The chunk generated at POSITION with its first tree collected, as a player leaves it.
Chunk collected_chunk() {
    Chunk chunk = generate_chunk(POSITION, SEED);
    for (auto& column : chunk.tiles) {
        for (Tile& tile : column) {
            if (tile.interaction == TREE) {
                tile = nothing_tile;
                return chunk;
            }
        }
    }
    ADD_FAILURE() << "no tree to collect";
    return chunk;
}

TEST(OnePolicy, TheGameAndRepairKeepEveryKindOfFileUnderTheSameName) {
    if (!testing::symbolic_links_work()) {
        GTEST_SKIP() << "this system makes no symbolic links for the test's link rows "
                        "(wine, or Windows without the privilege)";
    }
    const Chunk collected = collected_chunk();
    const std::vector<uint8_t> whole = bytes_of(collected);
    std::vector<uint8_t> longer = whole;
    longer.insert(longer.end(), 5, 0x55);
    std::vector<uint8_t> bad = whole;
    bad[tile_record_offset(0, 0) + TILE_INTERACTION_OFFSET] = 9;
    Chunk elsewhere = collected;
    elsewhere.position = {7, 7};

    struct Case {
        const char* name;
        // Lays the file out at `file`, with the world's other entries beside it if it needs.
        std::function<void(const fs::path& file)> lay_out;
        ChunkFileKind kind;
        check::Verdict verdict;
        const char* kept_as;  // the suffix the original is found under; empty: nothing kept
    };
    const std::vector<Case> cases{
        {"whole", [&](const fs::path& f) { write_bytes(f, whole); }, ChunkFileKind::WHOLE,
         check::Verdict::OK, ""},
        {"long", [&](const fs::path& f) { write_bytes(f, longer); }, ChunkFileKind::LONG,
         check::Verdict::LONG, ".damaged"},
        {"bad field", [&](const fs::path& f) { write_bytes(f, bad); }, ChunkFileKind::BAD_FIELD,
         check::Verdict::BAD_FIELD, ".damaged"},
        {"short",
         [&](const fs::path& f) {
             write_bytes(f, std::vector<uint8_t>(whole.begin(), whole.end() - 1));
         },
         ChunkFileKind::SHORT, check::Verdict::SHORT, ".damaged"},
        {"empty", [&](const fs::path& f) { write_bytes(f, std::vector<uint8_t>{}); },
         ChunkFileKind::SHORT, check::Verdict::SHORT, ".damaged"},
        {"misplaced", [&](const fs::path& f) { write_bytes(f, bytes_of(elsewhere)); },
         ChunkFileKind::MISPLACED, check::Verdict::MISPLACED, ".misplaced"},
        {"a directory", [&](const fs::path& f) { fs::create_directory(f); },
         ChunkFileKind::UNREADABLE, check::Verdict::UNREADABLE, ".unreadable"},
        // A link is never followed: what it points at is not the world's.
        {"a link to a whole file",
         [&](const fs::path& f) {
             write_bytes(f.parent_path().parent_path() / "elsewhere.chunk", whole);
             fs::create_symlink("../elsewhere.chunk", f);
         },
         ChunkFileKind::UNREADABLE, check::Verdict::UNREADABLE, ".unreadable"},
        {"a dangling link", [&](const fs::path& f) { fs::create_symlink("../gone.chunk", f); },
         ChunkFileKind::UNREADABLE, check::Verdict::UNREADABLE, ".unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChunkFilePolicy& policy = chunk_file_policy(c.kind);
        EXPECT_EQ(std::string_view(c.kept_as).substr(*c.kept_as == '\0' ? 0 : 1), policy.kept_as);
        const std::string name = chunk_file_name(POSITION);
        const std::vector<std::string> expected_names =
            *c.kept_as == '\0' ? std::vector<std::string>{name}
                               : std::vector<std::string>{name, name + c.kept_as};

        // The game.
        testing::TempDir game_dir;
        const fs::path game_world = make_world(game_dir.path());
        const fs::path game_file = game_world / "chunks" / name;
        c.lay_out(game_file);
        Chunk played;
        EXPECT_EQ(play(game_dir.path(), POSITION, &played), std::nullopt);
        EXPECT_EQ(file_names(game_world / "chunks"), expected_names);
        EXPECT_FALSE(fs::is_symlink(game_file));
        EXPECT_EQ(read_bytes(game_file), bytes_of(played));

        // larch-check and --repair on the same layout.
        testing::TempDir repair_dir;
        const fs::path repair_world = make_world(repair_dir.path());
        const fs::path repair_file = repair_world / "chunks" / name;
        c.lay_out(repair_file);
        const check::FileReport report =
            check::check_chunk_file(repair_file.string(), POSITION, SEED);
        EXPECT_EQ(report.kind, c.kind);
        EXPECT_EQ(report.verdict, c.verdict);
        EXPECT_EQ(run_check({repair_world.string()}).status, policy.problem ? 1 : 0);
        const Outcome repaired = run_check({"--repair", repair_world.string()});
        EXPECT_EQ(repaired.status, 0) << repaired.out;
        // A file moved aside leaves its name free: the game writes the chunk it plays there.
        EXPECT_EQ(file_names(repair_world / "chunks"),
                  policy.handling == Handling::MOVED_ASIDE
                      ? std::vector<std::string>{name + c.kept_as}
                      : expected_names);
        // What the game then plays there is what it played from the file, and it leaves the
        // files as --repair left them.
        Chunk after_repair;
        EXPECT_EQ(play(repair_dir.path(), POSITION, &after_repair), std::nullopt);
        EXPECT_EQ(after_repair, played);
        EXPECT_EQ(file_names(repair_world / "chunks"), expected_names);
        EXPECT_EQ(run_check({repair_world.string()}).status, 0);

        // Both kept the same thing under the same name: the original entry, a link as a link.
        if (*c.kept_as != '\0') {
            const fs::path game_kept = game_file.string() + c.kept_as;
            const fs::path repair_kept = repair_file.string() + c.kept_as;
            EXPECT_EQ(fs::symlink_status(game_kept).type(), fs::symlink_status(repair_kept).type());
            if (fs::is_regular_file(fs::symlink_status(game_kept))) {
                EXPECT_EQ(read_bytes(game_kept), read_bytes(repair_kept));
            }
        }
    }
}

// Entries no chunk write makes, through the game, larch-check, --repair (twice) and larch-map
// --world: one verdict each, and none makes any of them fail for ever.
TEST(OnePolicy, HostileEntriesGetOneVerdictInEveryProgram) {
    if (!testing::symbolic_links_work()) {
        GTEST_SKIP() << "this system makes no symbolic links for the test's link rows "
                        "(wine, or Windows without the privilege)";
    }
    // A pid no process has: its temporary names look stale.
    const std::string dead = "0_0.chunk.tmp-999999999-0";
    struct Case {
        const char* name;
        std::function<void(const fs::path& world)> lay_out;
        bool refused;  // the world is refused by every program, with the game's message
    };
    const std::vector<Case> cases{
        {"a temporary-named link",
         [&](const fs::path& w) { fs::create_symlink("../world.json", w / "chunks" / dead); },
         false},
        {"a temporary-named dangling link",
         [&](const fs::path& w) { fs::create_symlink("nowhere", w / "chunks" / dead); }, false},
        {"a temporary-named directory",
         [&](const fs::path& w) { fs::create_directory(w / "chunks" / dead); }, false},
        {"a linked chunks directory",
         [&](const fs::path& w) {
             fs::create_directories(w.parent_path() / "real_chunks");
             write_bytes(w.parent_path() / "real_chunks" / "0_0.chunk",
                         bytes_of(generate_chunk({0, 0}, SEED)));
             fs::remove(w / "chunks");
             fs::create_directory_symlink("../real_chunks", w / "chunks");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        const fs::path world = make_world(temp.path());
        c.lay_out(world);
        const std::vector<std::string> before = testing::snapshot(temp.path());
        const std::string refusal = chunks_link_message(world.string());

        const std::optional<StartUpFailure> game = play(temp.path(), {0, 0}, nullptr);
        EXPECT_EQ(game.has_value(), c.refused);
        const Outcome checked = run_check({world.string()});
        const Outcome first = run_check({"--repair", world.string()});
        const Outcome second = run_check({"--repair", world.string()});
        const Outcome mapped = run_map(world, temp.path() / "map.png");
        if (c.refused) {
            EXPECT_EQ(game->message, refusal);
            for (const Outcome& run : {checked, first, second}) {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.out, "larch-check: " + refusal + "\n");
            }
            EXPECT_EQ(mapped.status, 1);
            EXPECT_EQ(mapped.out, "larch-map: " + refusal + "\n");
            EXPECT_EQ(testing::snapshot(temp.path()), before);
            continue;
        }
        // Not a chunk write's temporary file: listed as another entry, left by everyone.
        for (const Outcome& run : {checked, first, second}) {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_NE(run.out.find("1 other entries (0 stale temporary files)"), std::string::npos)
                << run.out;
        }
        EXPECT_EQ(mapped.status, 0) << mapped.out;
        EXPECT_TRUE(fs::symlink_status(world / "chunks" / dead).type() != fs::file_type::not_found);
        const ChunksEntry entry = classify_chunks_entry((world / "chunks" / dead).string(), dead);
        EXPECT_EQ(entry.kind, ChunksEntryKind::OTHER);
        EXPECT_EQ(entry.detail, "named like a temporary file, but not a regular file");
    }
}

// Each open, read and fstat of a chunk file or world.json failed once in turn with an I/O error,
// a refusal or an interruption: the game, larch-map --world and --repair read the file anew,
// play, draw and judge what it holds, and leave every chunk file byte for byte as it was.
TEST(PassingFaults, EachReadFailedOnceLeavesEveryChunkFileAsItWas) {
    const Chunk collected = collected_chunk();
    const std::vector<std::pair<Vec2i, std::vector<uint8_t>>> files{
        {POSITION, bytes_of(collected)},
        {{0, 0}, bytes_of(generate_chunk({0, 0}, SEED))},
    };
    const auto lay_out = [&](const fs::path& worlds) {
        const fs::path world = make_world(worlds);
        for (const auto& [position, bytes] : files) {
            write_bytes(world / "chunks" / chunk_file_name(position), bytes);
        }
        return world;
    };
    const auto concerned = [](const std::string& path) {
        return (path.ends_with(".chunk") || path.ends_with("/world.json"));
    };
    const auto expect_unchanged = [&](const fs::path& world) {
        std::vector<std::string> names;
        for (const auto& [position, bytes] : files) {
            names.push_back(chunk_file_name(position));
            EXPECT_EQ(read_bytes(world / "chunks" / names.back()), bytes);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(file_names(world / "chunks"), names);
    };
    // The game opens the world and plays every chunk that has a file; --repair finds nothing to
    // do.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> programs{
        {"the game",
         [&](const fs::path& worlds) {
             World world;
             ::testing::internal::CaptureStderr();
             const std::optional<StartUpFailure> failure =
                 open_world(worlds.string(), "w", std::nullopt, world);
             if (!failure) {
                 for (const auto& [position, bytes] : files) {
                     EXPECT_EQ(bytes_of(get_chunk(world, position)), bytes);
                 }
                 ASSERT_TRUE(save_world(world));
                 for (const auto& [position, bytes] : files) {
                     EXPECT_TRUE(save_and_drop_chunk(world, position));
                 }
             }
             const std::string said = ::testing::internal::GetCapturedStderr();
             EXPECT_EQ(failure, std::nullopt) << failure->message;
             EXPECT_EQ(said, "");
         }},
        {"larch-map --world",
         [&](const fs::path& worlds) {
             std::string error;
             int status = 0;
             EXPECT_EQ(tools::world_seed((worlds / "w").string(), std::nullopt, error, status),
                       std::optional<int64_t>(SEED))
                 << error;
             const map::ChunkSource source{SEED, (worlds / "w" / "chunks").string()};
             for (const auto& [position, bytes] : files) {
                 EXPECT_EQ(bytes_of(source.chunk_at(position)), bytes);
             }
         }},
        {"--repair",
         [&](const fs::path& worlds) {
             const Outcome run = run_check({"--repair", (worlds / "w").string()});
             EXPECT_EQ(run.status, 0) << run.out;
             EXPECT_NE(run.out.find("0 problems remain"), std::string::npos) << run.out;
         }},
    };
    for (const auto& [program, run] : programs) {
        for (const char* call : {"openat", "read", "fstat"}) {
            // The calls of this kind on those files in a run without faults.
            testing::TempDir counting_dir;
            lay_out(counting_dir.path());
            testing::RecordingFileSystem counting;
            {
                const FileSystemOverride layer(counting);
                run(counting_dir.path());
            }
            int calls = 0;
            for (const testing::FileCall& made : counting.calls) {
                calls += made.call == call && concerned(made.path) ? 1 : 0;
            }
            ASSERT_GT(calls, 0) << program << " " << call;
            for (const int error : {EIO, EACCES, EINTR}) {
                for (int nth = 1; nth <= calls; ++nth) {
                    SCOPED_TRACE(std::string(program) + ": " + call + " " + std::to_string(nth) +
                                 " of " + std::to_string(calls) + " fails with " +
                                 std::strerror(error));
                    testing::TempDir dir;
                    const fs::path world = lay_out(dir.path());
                    testing::RecordingFileSystem failing;
                    auto seen = std::make_shared<int>(0);
                    failing.faults.push_back({call,
                                              [&, seen](const std::string& path) {
                                                  return concerned(path) && ++*seen == nth;
                                              },
                                              error});
                    {
                        const FileSystemOverride layer(failing);
                        run(dir.path());
                    }
                    EXPECT_GE(*seen, calls);  // the failed call was made again
                    expect_unchanged(world);
                }
            }
        }
    }
}

// A read that always fails ends: an interruption on every read is tried a bounded number of
// times and then reported, the file left as it is; an I/O error on every try keeps the file
// aside with a line that says it may be a passing fault. The game and --repair alike.
TEST(PassingFaults, AReadThatAlwaysFailsEndsAndOnlyAnErrorOnEveryTryKeepsTheFileAside) {
    const std::vector<uint8_t> whole = bytes_of(collected_chunk());
    const std::string name = chunk_file_name(POSITION);
    struct Case {
        int error;
        const char* game_says;    // after "Chunk file PATH "
        const char* repair_says;  // after "PATH: "
        const char* kept_as;      // empty: left as it is
    };
    const std::vector<Case> cases{
        {EINTR,
         "could not be read for now (Interrupted system call): its chunk is generated and not "
         "saved, the file is left as it is",
         "not repaired: it could not be read for now (Interrupted system call (for now: the file "
         "is left alone; check again))",
         ""},
        {EIO,
         "cannot be read (Input/output error, on each of 4 reads: it may be a passing fault), "
         "kept as ",
         "moved aside as ", ".unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        for (const bool repair : {false, true}) {
            SCOPED_TRACE(repair ? "--repair" : "the game");
            testing::TempDir temp;
            make_world(temp.path());
            // The paths as the game and larch-check name them: "/" and each name.
            const std::string world = temp.path().string() + "/w";
            const std::string file = world + "/chunks/" + name;
            write_bytes(file, whole);
            testing::RecordingFileSystem failing;
            failing.faults.push_back({"read", testing::path_is(file), c.error});
            std::string said;
            Outcome repaired{0, ""};
            {
                const FileSystemOverride layer(failing);
                if (repair) {
                    repaired = run_check({"--repair", world});
                } else {
                    EXPECT_EQ(play(temp.path(), POSITION, nullptr, &said), std::nullopt);
                }
            }
            // The reads until the file is set aside (after it, the game reads the file it
            // wrote in its place before saving it again).
            int reads = 0;
            for (const testing::FileCall& call : failing.calls) {
                if (call.call == "linkat" || call.call == "renameat") {
                    break;
                }
                reads += call.call == "read" && call.path == file ? 1 : 0;
            }
            EXPECT_EQ(reads, READ_ATTEMPTS * (c.error == EINTR ? INTERRUPTED_READ_ATTEMPTS : 1));
            const std::string kept = *c.kept_as == '\0' ? "" : file + c.kept_as;
            if (repair) {
                EXPECT_EQ(repaired.status, *c.kept_as == '\0' ? 1 : 0) << repaired.out;
                EXPECT_NE(repaired.out.find(file + ": " + c.repair_says + kept), std::string::npos)
                    << repaired.out;
            } else {
                EXPECT_EQ(said, "Chunk file " + file + " " + c.game_says + kept + "\n");
            }
            // The player's chunk is in the file, or byte for byte under the kept name.
            EXPECT_EQ(read_bytes(kept.empty() ? file : kept), whole);
        }
    }
}

}  // namespace
}  // namespace larch
