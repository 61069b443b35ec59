/*
 * Reads, checks and writes the small JSON file that holds a world's name and seed, and decides
 * which seed a world runs with. Reading takes a bounded prefix of the file, parses it under depth
 * and duplicate-key limits, then checks the fields; the outcome is a status with a reason.
 * world_seed combines that status with the seed asked for and whether chunks exist. Writing
 * serialises the fields and replaces the file. Helpers that return a string as their verdict use
 * the empty string for success.
 */
#include "world/world_info.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "fs/file_system.hpp"

namespace larch {

namespace {

// The ranges are spelled out, so the locale has no say. Bytes outside ASCII fail, and so does '/',
// which keeps an accepted name to a single path component.
bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ' ';
}

using nlohmann::json;

// A stored value as a message quotes it: its JSON text, cut to a short prefix.
std::string quoted_value(const json& value) {
    // An indent of -1 keeps the text on one line. The replace handler matters because dump throws
    // on invalid UTF-8 by default.
    return quoted_prefix(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Why parsing stopped early: nested too deep, or a key given twice.
struct Refused {
    // Thrown by the parser callback and caught in parse_bounded, which hands the reason on.
    std::string reason;
};

// Parses the text as JSON, refusing nesting deeper than MAX_WORLD_INFO_DEPTH and a key given
// twice in one object; the document, or nothing with the reason.
std::optional<json> parse_bounded(std::string_view text, std::string& reason) {
    // One entry per open object (the keys seen so far) or array (nothing).
    std::vector<std::optional<std::set<std::string>>> open;
    // Runs while the text is being parsed, so a refusal stops the work before the whole document
    // is built.
    const json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                // Tested before the push, so exactly the maximum number of levels may be open.
                // With a limit of 2, "[[" would pass and a third "[" would throw.
                if (open.size() >= MAX_WORLD_INFO_DEPTH) {
                    throw Refused{"nested deeper than " + std::to_string(MAX_WORLD_INFO_DEPTH) +
                                  " levels"};
                }
                if (event == json::parse_event_t::object_start) {
                    open.emplace_back(std::set<std::string>{});
                } else {
                    open.emplace_back(std::nullopt);
                }
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!open.empty()) {
                    open.pop_back();
                }
                break;
            case json::parse_event_t::key:
                // insert reports false for a key already in the set. Each object has its own set,
                // so the same key may appear in a parent, child or sibling object.
                if (!open.empty() && open.back() &&
                    !open.back()->insert(parsed.get<std::string>()).second) {
                    throw Refused{"the key " + quoted_value(parsed) + " is given twice"};
                }
                break;
            case json::parse_event_t::value:
                break;
        }
        // False would drop the value from the document; refusal goes through the exception
        // instead.
        return true;
    };
    try {
        // The last argument turns off the parser's own exceptions, so a syntax error comes back as
        // a discarded value. Refused, thrown by the callback, still gets out to the catch below.
        json document = json::parse(text.begin(), text.end(), check, false);
        if (document.is_discarded()) {
            reason = "not valid JSON";
            return std::nullopt;
        }
        return document;
    } catch (const Refused& refused) {
        reason = refused.reason;
    }
    return std::nullopt;
}

// CURRENT_DIRECTORY marks a caller without an open directory, for whom the file is named by its
// joined path.
FileAt world_info_file(int world_dir_fd, const std::string& world_dir) {
    if (world_dir_fd == CURRENT_DIRECTORY) {
        return FileAt(world_info_path(world_dir));
    }
    return FileAt(world_dir_fd, world_dir, WORLD_INFO_FILE_NAME);
}

// Why the parsed document is not a world's identity; empty when it is one.
std::string check_fields(const json& document, WorldInfo& info) {
    if (!document.is_object()) {
        return "not a JSON object";
    }
    // Presence is settled first because operator[] on a const object requires the key to exist.
    for (const char* key : {"format", "name", "seed"}) {
        if (!document.contains(key)) {
            return std::string("no \"") + key + "\" field";
        }
    }
    const json& format = document["format"];
    // The type test must come first, since get<int64_t> throws on a string. A float such as 1.0 is
    // not an integer here and is refused.
    if (!format.is_number_integer() || format.get<int64_t>() != WORLD_INFO_FORMAT) {
        return "\"format\" is " + quoted_value(format) + ", not " +
               std::to_string(WORLD_INFO_FORMAT);
    }
    if (!document["name"].is_string()) {
        return "\"name\" is not a string";
    }
    // 9223372036854775807 passes; 9223372036854775808 parses as unsigned and exceeds the bound. A
    // negative number such as -5 is stored signed and skips the bound test.
    const json& seed = document["seed"];
    // A value beyond 64 signed bits is read as unsigned (or as a float) and refused here.
    if (!seed.is_number_integer() ||
        (seed.is_number_unsigned() &&
         seed.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
        return "\"seed\" is " + quoted_value(seed) + ", not a whole number from " +
               std::to_string(std::numeric_limits<int64_t>::min()) + " to " +
               std::to_string(std::numeric_limits<int64_t>::max());
    }
    // Filled in only after every check has passed, so a refused document leaves info untouched.
    info.name = document["name"].get<std::string>();
    info.seed = seed.get<int64_t>();
    return {};
}

}  // namespace

std::string world_info_path(const std::string& world_dir) {
    return world_dir + "/" + WORLD_INFO_FILE_NAME;
}

WorldInfoRead read_world_info(const std::string& world_dir) {
    return read_world_info(CURRENT_DIRECTORY, world_dir);
}

// The result starts as DAMAGED, so each early return only has to supply a reason. It becomes OK
// solely when check_fields has no complaint.
WorldInfoRead parse_world_info(std::string_view text) {
    WorldInfoRead result;
    result.status = WorldInfoRead::DAMAGED;
    if (text.empty()) {
        result.reason = "the file is empty";
        return result;
    }
    if (text.size() > MAX_WORLD_INFO_SIZE) {
        result.reason = "larger than " + std::to_string(MAX_WORLD_INFO_SIZE) + " bytes";
        return result;
    }
    const std::optional<json> document = parse_bounded(text, result.reason);
    if (!document) {
        return result;
    }
    result.reason = check_fields(*document, result.info);
    if (result.reason.empty()) {
        result.status = WorldInfoRead::OK;
    }
    return result;
}

// MISSING and UNREADABLE are set here, while OK and DAMAGED come from parse_world_info. The path
// is filled in on both routes because world_info_problem quotes it.
WorldInfoRead read_world_info(int world_dir_fd, const std::string& world_dir) {
    const std::string path = world_info_path(world_dir);
    // One byte more than the largest file, so that a larger one shows.
    std::vector<uint8_t> bytes(MAX_WORLD_INFO_SIZE + 1);
    ReadFailure failure;
    const std::optional<size_t> size =
        read_file_prefix(world_info_file(world_dir_fd, world_dir), bytes, failure);
    if (!size) {
        WorldInfoRead result;
        // An absent file is kept apart from other failures because world_seed can still settle a
        // seed for it, but not for an unreadable one.
        result.path = path;
        result.status =
            failure.error == ENOENT ? WorldInfoRead::MISSING : WorldInfoRead::UNREADABLE;
        result.reason = failure.reason;
        return result;
    }
    // The view stops at *size; the rest of the buffer is zero fill that would break the parse. An
    // empty file gives an empty view and so ends as DAMAGED.
    WorldInfoRead result =
        parse_world_info(std::string_view(reinterpret_cast<const char*>(bytes.data()), *size));
    result.path = path;
    return result;
}

// Writes the same three fields check_fields demands, with the format number it compares against,
// so the text reads back as OK if it fits the size limit.
std::string world_info_text(const WorldInfo& info) {
    // Ordered as the format lists the fields, for a reader of the file.
    nlohmann::ordered_json document;
    document["format"] = WORLD_INFO_FORMAT;
    document["name"] = info.name;
    document["seed"] = info.seed;
    // A name from a directory listing may be any bytes: those that are not UTF-8 become U+FFFD.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string write_world_info(const std::string& world_dir, const WorldInfo& info) {
    return write_world_info(CURRENT_DIRECTORY, world_dir, info);
}

std::string write_world_info(int world_dir_fd, const std::string& world_dir,
                             const WorldInfo& info) {
    const std::string text = world_info_text(info);
    // A view into text, which must therefore outlive the replace_file call.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
    if (const std::optional<WriteFailure> failure =
            replace_file(world_info_file(world_dir_fd, world_dir), bytes, Durability::SYNCED)) {
        return std::string(failure->step) + ": " + std::strerror(failure->error);
    }
    return {};
}

// With a stored seed of 7, asking for 7 or for nothing gives KNOWN, and asking for 9 gives
// MISMATCH with result.seed still 7.
WorldSeed world_seed(const WorldInfoRead& read, bool has_chunk_files, const std::string& name,
                     std::optional<int64_t> asked) {
    WorldSeed result;
    switch (read.status) {
        case WorldInfoRead::OK:
            result.status = WorldSeed::KNOWN;
            result.seed = read.info.seed;
            break;
        case WorldInfoRead::MISSING:
            // Nothing has been generated yet, so the asked seed is free to win and the mismatch
            // test is skipped.
            if (!has_chunk_files) {
                result.status = WorldSeed::NEW;
                result.seed = asked.value_or(GAME_SEED);
                return result;
            }
            // Made by a game older than world.json, which had one seed.
            result.status = WorldSeed::KNOWN;
            // Goes on to the mismatch test, so asking for any seed but GAME_SEED is refused for
            // such a world.
            result.seed = GAME_SEED;
            break;
        case WorldInfoRead::DAMAGED:
        case WorldInfoRead::UNREADABLE:
            // The asked seed is ignored here: it cannot stand in for a stored one that could not
            // be read.
            result.status = WorldSeed::UNKNOWN;
            result.message = world_info_problem(read);
            return result;
    }
    if (asked && *asked != result.seed) {
        result.status = WorldSeed::MISMATCH;
        // The stored name exists only after an OK read; otherwise the caller's name is used.
        result.message = seed_mismatch_message(
            read.status == WorldInfoRead::OK ? read.info.name : name, result.seed, *asked);
    }
    return result;
}

// False means the directory is absent or listed as empty. Any other failure counts as having
// entries, so doubt is not mistaken for an empty world.
bool chunks_directory_has_entries(int dir_fd, const std::string& name) {
    FileSystem& fs = file_system();
    const Descriptor fd(fs.openat(dir_fd, name, OPEN_READ | OPEN_DIRECTORY | OPEN_NO_FOLLOW, 0));
    if (!fd.valid()) {
        // errno must still be the one openat left, so no other call may come between. A symbolic
        // link fails to open with a different error and gives true.
        return errno != ENOENT;
    }
    const std::optional<std::vector<std::string>> names = list_directory(fd.get());
    return !names || !names->empty();
}

bool chunks_is_link(int world_dir_fd) {
    FileStatus status;
    // The status is looked at only after fstatat succeeds; a failed call, as for an absent entry,
    // gives false.
    return file_system().fstatat(world_dir_fd, "chunks", status) == 0 && status.is_symbolic_link();
}

std::string chunks_link_message(const std::string& world_dir) {
    return "World " + world_dir +
           " is refused: its chunks directory is a symbolic link, and every "
           "file of a world stays inside the world";
}

// Sizes are in bytes. Text of exactly MAX_QUOTED_SIZE stays whole, and a longer one comes out
// three bytes over that for the dots.
std::string quoted_prefix(std::string_view text) {
    if (text.size() <= MAX_QUOTED_SIZE) {
        return std::string(text);
    }
    return std::string(text.substr(0, MAX_QUOTED_SIZE)) + "...";
}

std::string seed_mismatch_message(const std::string& name, int64_t made_with, int64_t asked) {
    return "World " + name + " was made with seed " + std::to_string(made_with) + ", not " +
           std::to_string(asked);
}

// Meant for a failed read: every status but UNREADABLE is worded as damage. world_seed calls it
// only for DAMAGED and UNREADABLE.
std::string world_info_problem(const WorldInfoRead& read) {
    if (read.status == WorldInfoRead::UNREADABLE) {
        return "Cannot read world file " + read.path + ": " + read.reason;
    }
    return "World file " + read.path + " is damaged: " + read.reason;
}

// The empty test has to precede front(), which is undefined on an empty view. Refusing a leading
// '.' rules out "." and "..", while "a.b" passes.
std::string world_name_error(std::string_view name) {
    if (name.empty()) {
        return "the world name is empty";
    }
    if (name.size() > MAX_WORLD_NAME_SIZE) {
        return "the world name is longer than " + std::to_string(MAX_WORLD_NAME_SIZE) + " bytes";
    }
    if (name.front() == '.') {
        return "a world name may not start with '.'";
    }
    for (const char c : name) {
        if (!is_name_byte(c)) {
            return "a world name holds only letters, digits, '_', '-', '.' and spaces";
        }
    }
    return {};
}

}  // namespace larch
