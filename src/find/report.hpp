// What larch-find prints: the seeds' lines (text or JSON Lines) with where each condition was
// met, the output they go to and how far it got, and the JSON of both of its commands.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "find/search.hpp"

namespace larch::find {

using Json = nlohmann::ordered_json;

// The document as printed: two-space indents, invalid UTF-8 replaced.
std::string json_text(const Json& document);
// The biome's name as the overlay prints it.
std::string biome_name(int32_t id);

// Appends one found seed's line: as text, the decimal seed, then (with `where`) for each
// condition met at a chunk "  CONDITION at chunk X Y"; as JSON, one object on one line with the
// seed as a number and as a string (readers that keep numbers as doubles lose seeds beyond 2^53)
// and (with `where`) "matched": every condition with its chunk or null.
void append_seed_line(std::string& text, int64_t seed, std::span<const Witness> witnesses,
                      bool json, bool where);

// How far a regular file of output got: which file it is and its length, at a checkpoint.
struct OutputMark {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t bytes = 0;  // the file's length (its offset, for a file not opened to append)
};

// Where the seeds' lines go: standard output's descriptor in the program, a stream in tests.
class SeedOutput {
public:
    virtual ~SeedOutput() = default;
    // Writes all of it; false with errno when the output failed.
    virtual bool write(std::string_view bytes) = 0;
    // For a regular file: everything written so far put on the disk, and where it ends. Nothing
    // for a pipe, a terminal or a stream, whose lines once written cannot be taken back; false
    // with errno when the file could not be synced or its position read.
    virtual bool mark(std::optional<OutputMark>& mark) = 0;
    // Takes the output back to a mark made by an earlier run: when this output is that very
    // file and at least that long, cuts what was written after it (lines printed after the
    // last checkpoint, which the resumed run prints again) and true. False with `problem` when
    // it is that file but shorter than the mark (it lost lines, or was cut); true with
    // `warning` when it is another output, where nothing can be taken back.
    virtual bool restore(const OutputMark& mark, std::string& problem, std::string& warning) = 0;
    // Whether the lines go to a terminal, where the progress line must be cleared first.
    virtual bool is_terminal() const = 0;
};

// An open descriptor, written through the file-system layer; not owned.
class DescriptorOutput : public SeedOutput {
public:
    explicit DescriptorOutput(int fd);
    bool write(std::string_view bytes) override;
    bool mark(std::optional<OutputMark>& mark) override;
    bool restore(const OutputMark& mark, std::string& problem, std::string& warning) override;
    bool is_terminal() const override { return terminal_; }

private:
    int fd_;
    bool terminal_;
    bool append_;  // opened to append (>>): every write lands at the end, whatever the offset
};

// A stream; never a regular file as far as marks go.
class StreamOutput : public SeedOutput {
public:
    explicit StreamOutput(std::ostream& out) : out_(out) {}
    bool write(std::string_view bytes) override;
    bool mark(std::optional<OutputMark>& mark) override;
    bool restore(const OutputMark& mark, std::string& problem, std::string& warning) override;
    bool is_terminal() const override { return false; }

private:
    std::ostream& out_;
};

}  // namespace larch::find
