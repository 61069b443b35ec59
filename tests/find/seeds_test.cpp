// larch-find's driver and output: JSON Lines, a state that holds no seeds, a resumed search that
// cuts what a crash left in its output file, and the temporaries of a killed state writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "find/find.hpp"
#include "find/report.hpp"
#include "find/search.hpp"
#include "fs/file_system.hpp"
#include "fs/recording_file_system.hpp"
#include "support/temp_dir.hpp"
#include "world/terrain.hpp"

namespace larch::find {
namespace {

// Binary mode keeps line ends as they were written, so that comparisons are byte for byte on
// Windows too. A file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The seeds options of a command line; the test fails on a usage error.
SeedsOptions parsed(std::vector<std::string> args) {
    // The program name and the subcommand go in first, so that argument positions are those of a
    // real command line. This has to happen before the pointers below are taken, since an
    // insertion can move the strings.
    args.insert(args.begin(), {"larch-find", "seeds"});
    // The pointers refer into args, a copy that lives until the function returns. No null pointer
    // ends the array; the count passed along bounds it.
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const ParsedFindCommand command =
        parse_find_command(static_cast<int>(argv.size()), argv.data(), out, err);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has one to return. After a usage error the caller therefore goes on with default options, in
    // a test already marked as failed.
    EXPECT_TRUE(command.seeds) << err.str();
    return command.seeds ? *command.seeds : SeedsOptions{};
}

// What a test checks of a run: the exit status and all the text of the error stream. The lines
// themselves are read back from the file.
struct Ran {
    int status;
    std::string err;
};

// Runs the search with its output on `fd`.
Ran run_to(const SeedsOptions& options, int fd, const std::atomic<bool>& interrupted) {
    // The caller opens fd before the call and closes it afterwards, and only then reads or changes
    // the file.
    DescriptorOutput out(fd);
    std::ostringstream err;
    const int status = run_seeds(options, out, err, false, interrupted);
    return {status, err.str()};
}

// An output that makes `trip` true once it has printed `after` lines: an interruption at a
// point of the search that the test chooses, whatever the threads' timing.
class TrippingOutput : public SeedOutput {
public:
    // trip is held by reference and must outlive this object. It stops the search only if the same
    // flag is also passed to run_seeds as its interruption flag, as the tests do.
    TrippingOutput(int fd, uint64_t after, std::atomic<bool>& trip)
        : file_(fd), after_(after), trip_(trip) {}
    bool write(std::string_view bytes) override {
        // Newlines are counted and not calls, since one write may carry several lines or none.
        for (const char c : bytes) {
            lines_ += c == '\n';
        }
        // At or past the count, because a write can step over it: with after 40, 38 lines printed
        // and 5 more coming, the flag is set at 43. The bytes are still written below, so the
        // interruption loses no line.
        if (lines_ >= after_) {
            trip_ = true;
        }
        return file_.write(bytes);
    }
    // Marks and restores go to the real descriptor output, so that checkpoints and the cut on
    // resuming act on the file just as without this wrapper.
    bool mark(std::optional<OutputMark>& mark) override { return file_.mark(mark); }
    bool restore(const OutputMark& mark, std::string& problem, std::string& warning) override {
        return file_.restore(mark, problem, warning);
    }
    bool is_terminal() const override { return false; }

private:
    DescriptorOutput file_;
    uint64_t after_;
    // Starts at zero for each object, so after counts the lines of this run and not those already
    // in the file.
    uint64_t lines_ = 0;
    std::atomic<bool>& trip_;
};

// An output whose writes reach the file until `after` lines are there, and then fail: the
// search ends at once, without a checkpoint, as a crash right after the write would leave it.
class CrashingOutput : public DescriptorOutput {
public:
    CrashingOutput(int fd, uint64_t after) : DescriptorOutput(fd), after_(after) {}
    // The bytes go to the file first and failure is reported afterwards. The search thus sees an
    // error although the lines are there, the case in which file and state disagree.
    bool write(std::string_view bytes) override {
        if (!DescriptorOutput::write(bytes)) {
            return false;
        }
        lines_ += static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        // The count never goes down, so once it is reached each later write reports failure as
        // well.
        if (lines_ >= after_) {
            // Set by hand, as the real write succeeded and left no error of its own for a caller
            // that looks at errno.
            errno = EIO;
            return false;
        }
        return true;
    }

private:
    uint64_t after_;
    uint64_t lines_ = 0;
};

// Seeds -3000 to 36999, so the lines differ in length and sign. The resume tests share this search
// and add their own options through with().
const std::vector<std::string> SEARCH = {"--from",  "-3000", "--count", "40000",
                                         "--start", "lake",  "--near",  "desert:2"};

// Both lists are taken by value, so SEARCH itself is never changed.
std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> extra) {
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The range crosses the end of the 64-bit integers: offsets 0 to 40 reach the largest value,
// offset 41 is the smallest, and offset 79 is the smallest plus 38.
TEST(SeedsJson, OneObjectALineWithTheSeedAsNumberAndStringAndWhereEachConditionMet) {
    const std::atomic<bool> never{false};
    std::ostringstream out;
    std::ostringstream err;
    // Seeds beyond 2^53, where a reader that keeps numbers as doubles rounds them.
    const int64_t max = std::numeric_limits<int64_t>::max();
    const SeedsOptions options = parsed({"--from", std::to_string(max - 40), "--count", "80",
                                         "--near", "lake:1", "--json", "--where"});
    ASSERT_EQ(run_seeds(options, out, err, false, never), 0) << err.str();
    // The expected seeds come from testing one seed after another in range order, so the output's
    // order is checked along with its content.
    SeedTester tester(options.conditions);
    std::vector<int64_t> expected;
    for (int64_t i = 0; i < 80; ++i) {
        // Plain signed addition would overflow from offset 41 on, which is undefined in C++.
        const int64_t seed = add_wrapping(max - 40, i);
        if (tester.matches(seed)) {
            expected.push_back(seed);
        }
    }
    // Without some matches the loop over the lines would check nothing and the test would pass on
    // empty output.
    ASSERT_GT(expected.size(), 3u);
    std::istringstream lines(out.str());
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) {
        // Fatal, since a surplus line would index past the end of expected below.
        ASSERT_LT(n, expected.size());
        const auto object = nlohmann::json::parse(line);
        EXPECT_EQ(object["seed"].get<int64_t>(), expected[n]);
        EXPECT_EQ(object["seed_string"], std::to_string(expected[n]));
        ASSERT_EQ(object["matched"].size(), 1u);
        EXPECT_EQ(object["matched"][0]["condition"], "near lake:1");
        const auto chunk = object["matched"][0]["chunk"].get<std::vector<int64_t>>();
        ASSERT_EQ(chunk.size(), 2u);
        // near lake:1 allows a distance of 1 on each axis from chunk 0 0: -1 1 passes, 2 0 does
        // not.
        EXPECT_LE(std::max(std::abs(chunk[0]), std::abs(chunk[1])), 1);
        // The biome is computed again from the seed, so a chunk that is merely close enough but
        // not a lake fails.
        EXPECT_EQ(get_chunk_biome({chunk[0], chunk[1]}, expected[n]).id, lake_biome.id);
        ++n;
    }
    // The loop catches wrong and surplus lines; this catches missing ones.
    EXPECT_EQ(n, expected.size());
}

TEST(SeedsOutput, WhereAddsTheChunkOfEachConditionToTextAndJson) {
    const std::atomic<bool> never{false};
    const std::vector<std::string> search = {"--from",     "-500",    "--count", "3000",
                                             "--start",    "lake",    "--near",  "desert:2",
                                             "--not-near", "forest:0"};
    const Conditions conditions = parsed(search).conditions;
    SeedTester tester(conditions);
    std::string bare;
    std::string where;
    std::string json;
    std::string json_where;
    // The same 3000 seeds as the command line: from -500 up to, but not including, 2500.
    for (int64_t seed = -500; seed < 2500; ++seed) {
        if (tester.matches(seed)) {
            bare += std::to_string(seed) + "\n";
            const std::vector<Witness> w = tester.witnesses(seed);
            // One witness for each condition, in the order start, near, not-near; index 1 below is
            // therefore the desert.
            ASSERT_EQ(w.size(), 3u);
            ASSERT_TRUE(w[1].chunk);
            where += std::to_string(seed) + "  start lake at chunk 0 0  near desert:2 at chunk " +
                     std::to_string(w[1].chunk->x) + " " + std::to_string(w[1].chunk->y) + "\n";
            json += "{\"seed\":" + std::to_string(seed) + ",\"seed_string\":\"" +
                    std::to_string(seed) + "\"}\n";
            // This expected text is made by the line writer itself, so its case shows that the
            // search prints the same line, not that the format is right. The null check at the end
            // looks at the format.
            append_seed_line(json_where, seed, w, true, true);
        }
    }
    ASSERT_GT(std::count(bare.begin(), bare.end(), '\n'), 20);
    // The cases refer to the strings built above and do not copy them, so the table must stay in
    // their scope.
    const struct {
        std::vector<std::string> extra;
        const std::string& expected;
    } cases[] = {
        {{}, bare}, {{"--where"}, where}, {{"--json"}, json}, {{"--json", "--where"}, json_where}};
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(run_seeds(parsed(with(search, c.extra)), out, err, false, never), 0) << err.str();
        EXPECT_EQ(out.str(), c.expected) << c.extra.size();
    }
    // The not-near condition is met by no one chunk: null in JSON.
    EXPECT_NE(json_where.find("{\"condition\":\"not-near forest:0\",\"chunk\":null}"),
              std::string::npos)
        << json_where.substr(0, 300);
}

// A file for the search's output as a descriptor of the file-system layer, which the search
// writes through: on Windows the layer's own (opened at the end for O_APPEND, as a file
// redirected to with >> is), elsewhere the system's.
int open_output(const std::filesystem::path& path, int flags) {
#ifdef _WIN32
    // The access mode is always write here; of the flags passed in, only create, truncate and
    // append are carried over.
    int open_flags = OPEN_WRITE;
    open_flags |= (flags & O_CREAT) != 0 ? OPEN_CREATE : 0;
    open_flags |= (flags & O_TRUNC) != 0 ? OPEN_TRUNCATE : 0;
    const int fd = file_system().openat(CURRENT_DIRECTORY, path.string(), open_flags, 0644);
    // Appending is a single seek to the end and not a property of the descriptor, as it is with
    // O_APPEND elsewhere. If the seek fails, the descriptor is closed so that it does not leak,
    // and the caller sees -1 as for a failed open.
    if (fd >= 0 && (flags & O_APPEND) != 0 && file_system().lseek(fd, 0, SEEK_END) < 0) {
        file_system().close(fd);
        return -1;
    }
    return fd;
#else
    return ::open(path.c_str(), flags, 0644);
#endif
}

void close_output(int fd) {
    file_system().close(fd);
}

TEST(SeedsResume, StateHoldsNoSeedsHoweverManyAreFound) {
    const testing::TempDir dir;
    const std::string state = (dir.path() / "state.json").string();
    const std::atomic<bool> never{false};
    std::vector<size_t> sizes;
    // The count also names the output file, so each run has its own.
    for (const char* count : {"10", "200000"}) {
        const int fd = open_output(dir.path() / count, O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_GE(fd, 0);
        // Every seed matches: no condition.
        const Ran ran = run_to(
            parsed({"--from", "0", "--count", count, "--json", "--resume", state}), fd, never);
        close_output(fd);
        ASSERT_EQ(ran.status, 0) << ran.err;
        sizes.push_back(std::filesystem::file_size(state));
        // The finished state is removed, or the second run would find the first one's state and
        // not start a search of its own.
        std::filesystem::remove(state);
    }
    EXPECT_LT(sizes[1], 512u);
    // Going from 10 to 200000 adds four digits to a number, so 32 bytes leave room for several
    // such numbers but not for a list of seeds.
    EXPECT_LE(sizes[1], sizes[0] + 32) << "only the numbers' digits may differ";
}

// An uninterrupted run gives the reference. Two interrupted runs, each followed by junk at the end
// of the file, and a last run to the end must then leave exactly the earlier text and that
// reference.
TEST(SeedsResume, LinesPrintedAfterTheLastCheckpointAreCutFromTheSameFile) {
    const testing::TempDir dir;
    const std::string state = (dir.path() / "state.json").string();
    const std::filesystem::path whole_path = dir.path() / "whole";
    const std::filesystem::path output = dir.path() / "output";
    const std::atomic<bool> never{false};
    for (const bool json : {false, true}) {
        // Several threads, so the comparison also shows that the order of the lines does not
        // depend on which thread is done first.
        std::vector<std::string> args = with(SEARCH, {"--threads", "3"});
        if (json) {
            args.emplace_back("--json");
        }
        int fd = open_output(whole_path, O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_EQ(run_to(parsed(args), fd, never).status, 0);
        close_output(fd);
        const std::string whole = read_all(whole_path);
        ASSERT_GT(std::count(whole.begin(), whole.end(), '\n'), 100);

        // Something was in the file before: it stays.
        std::ofstream(output, std::ios::binary) << "earlier\n";
        const SeedsOptions options = parsed(with(args, {"--resume", state}));
        // The second run resumes from the first one's state, and its 40 lines are counted from
        // there.
        for (const uint64_t after : {uint64_t{1}, uint64_t{40}}) {
            fd = open_output(output, O_WRONLY | O_APPEND);
            // A new flag for each run: one left true would interrupt the next run from its start.
            std::atomic<bool> trip{false};
            TrippingOutput tripping(fd, after, trip);
            std::ostringstream err;
            ASSERT_EQ(run_seeds(options, tripping, err, false, trip), INTERRUPTED_STATUS)
                << err.str();
            // Closed before the junk is added, so that it lands after all that the search wrote.
            close_output(fd);
            // What a crash after the checkpoint leaves: lines the state does not count, and
            // half a line.
            std::ofstream(output, std::ios::app | std::ios::binary) << "12345\n-9";
        }
        fd = open_output(output, O_WRONLY | O_APPEND);
        const Ran last = run_to(options, fd, never);
        close_output(fd);
        EXPECT_EQ(last.status, 0) << last.err;
        EXPECT_EQ(last.err, "");
        EXPECT_EQ(read_all(output), "earlier\n" + whole) << "json " << json;
        // Done: the same command prints nothing more and leaves the file alone.
        fd = open_output(output, O_WRONLY | O_APPEND);
        EXPECT_EQ(run_to(options, fd, never).status, 0);
        close_output(fd);
        EXPECT_EQ(read_all(output), "earlier\n" + whole);
        // The next round searches with other output options and a rewritten file, so it must not
        // meet this state.
        std::filesystem::remove(state);
    }
}

TEST(SeedsResume, ACrashBeforeAnyLaterCheckpointCutsBackToTheFirst) {
    // Opened to append, as a shell's >> opens it: the offset is 0 until the first write, the
    // output's start the end of what the file held.
    const testing::TempDir dir;
    const std::string state = (dir.path() / "state.json").string();
    const std::filesystem::path output = dir.path() / "output";
    const std::atomic<bool> never{false};
    std::ostringstream whole;
    std::ostringstream err;
    // The reference goes to a string, without a state file or a descriptor.
    ASSERT_EQ(run_seeds(parsed(SEARCH), whole, err, false, never), 0);
    const SeedsOptions options = parsed(with(SEARCH, {"--resume", state}));
    std::ofstream(output, std::ios::binary) << "earlier\n";
    // Each run has to cut the lines of the crash before it and print them anew. If one cut were
    // missed, those lines would stand twice in the file at the end.
    for (const uint64_t after : {uint64_t{1}, uint64_t{30}, uint64_t{30}}) {
        const int fd = open_output(output, O_WRONLY | O_APPEND);
        CrashingOutput crashing(fd, after);
        std::ostringstream crash_err;
        EXPECT_EQ(run_seeds(options, crashing, crash_err, false, never), 1) << crash_err.str();
        close_output(fd);
        // "earlier\n" is 8 bytes, so a larger file proves that the crash left lines to cut.
        ASSERT_GT(std::filesystem::file_size(output), 8u) << "lines past the checkpoint";
    }
    const int fd = open_output(output, O_WRONLY | O_APPEND);
    const Ran last = run_to(options, fd, never);
    close_output(fd);
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(read_all(output), "earlier\n" + whole.str());
}

TEST(SeedsResume, AnOutputThatIsNotTheFileWrittenIsSaidOrRefused) {
    const testing::TempDir dir;
    const std::string state = (dir.path() / "state.json").string();
    const std::filesystem::path output = dir.path() / "output";
    const SeedsOptions options = parsed(with(SEARCH, {"--resume", state}));
    int fd = open_output(output, O_WRONLY | O_CREAT | O_TRUNC);
    std::atomic<bool> trip{false};
    // Five lines are enough for the state to record an output that is longer than an emptied file.
    TrippingOutput tripping(fd, 5, trip);
    std::ostringstream err;
    ASSERT_EQ(run_seeds(options, tripping, err, false, trip), INTERRUPTED_STATUS);
    close_output(fd);

    // Emptied, as a shell's > does: refused, the state kept.
    const std::string state_text = read_all(state);
    fd = open_output(output, O_WRONLY | O_TRUNC);
    const std::atomic<bool> never{false};
    const Ran emptied = run_to(options, fd, never);
    close_output(fd);
    EXPECT_EQ(emptied.status, 1);
    EXPECT_NE(emptied.err.find("shorter"), std::string::npos) << emptied.err;
    EXPECT_NE(emptied.err.find(">>"), std::string::npos) << emptied.err;
    EXPECT_EQ(read_all(state), state_text);

    // Another file: the search goes on there, and says that lines may be printed again.
    fd = open_output(dir.path() / "other", O_WRONLY | O_CREAT | O_TRUNC);
    const Ran other = run_to(options, fd, never);
    close_output(fd);
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.err.find("printed again"), std::string::npos) << other.err;
}

TEST(SeedsResume, StateOfAnEarlierFormatOrGarbageIsRefused) {
    const testing::TempDir dir;
    const std::string state = (dir.path() / "state.json").string();
    const SeedsOptions options = parsed(with(SEARCH, {"--resume", state}));
    const std::atomic<bool> never{false};
    // Three ways to be unusable: a format number from before, text that is not JSON, and the
    // format number 2 with all other fields missing. Only the first is to be called earlier.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {R"({"format":1,"search":{},"next":0,"found":0,"done":false,"seeds":[]})", "earlier"},
        {"not json", "not a larch-find state"},
        {R"({"format":2})", "not a larch-find state"},
    };
    for (const auto& c : cases) {
        std::ofstream(state, std::ios::trunc | std::ios::binary) << c.text;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(run_seeds(options, out, err, false, never), 1) << c.text;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        // The state is refused before any seed is printed.
        EXPECT_EQ(out.str(), "");
    }
}

TEST(SeedsResume, TemporaryOfAKilledStateWriterIsRemoved) {
    const testing::TempDir dir;
    const std::filesystem::path state = dir.path() / "state.json";
    // The first number in the name is the writer's process id, which decides whether the file is
    // left over. The third file has the dead writer's id but belongs to another state, so the id
    // alone must not be enough.
    const std::filesystem::path dead = dir.path() / "state.json.tmp-4000001-7";
    const std::filesystem::path alive = dir.path() / "state.json.tmp-4000002-7";
    const std::filesystem::path other = dir.path() / "other.json.tmp-4000001-7";
    for (const auto& p : {dead, alive, other}) {
        std::ofstream(p) << "{";
    }
    testing::RecordingFileSystem layer;
    // ESRCH means that no such process exists, 0 that it does. The answers are scripted, so the
    // test does not depend on what runs on the machine.
    layer.process_results = {{4000001, ESRCH}, {4000002, 0}};
    // Declared after layer, so it is destroyed first and the layer outlives its use.
    const FileSystemOverride override(layer);
    std::ostringstream out;
    std::ostringstream err;
    const std::atomic<bool> never{false};
    EXPECT_EQ(run_seeds(parsed(with(SEARCH, {"--resume", state.string()})), out, err, false, never),
              0)
        << err.str();
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(alive)) << "its writer lives";
    EXPECT_TRUE(std::filesystem::exists(other)) << "another file's";
    EXPECT_TRUE(std::filesystem::exists(state));
}

TEST(SeedsLimit, TakesTheFirstSeedOfASlowCondition) {
    // Seed 0 meets a slow condition, found in the first block, which starts at one seed.
    std::ostringstream out;
    std::ostringstream err;
    const std::atomic<bool> never{false};
    const SeedsOptions options =
        parsed({"--from", "0", "--count", "1000000", "--trees", "2000:2", "--limit", "1"});
    ASSERT_EQ(run_seeds(options, out, err, false, never), 0) << err.str();
    // Exactly one line: the limit of 1 ends the output although the range holds a million seeds.
    EXPECT_EQ(out.str(), "0\n");
}

}  // namespace
}  // namespace larch::find
