#include "world/world_info.hpp"

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

#include "fs/file_system.hpp"

namespace larch {

namespace {

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ' ';
}

using nlohmann::json;

// Why the parsed document is not a world's identity; empty when it is one.
std::string check_fields(const json& document, WorldInfo& info) {
    if (!document.is_object()) {
        return "not a JSON object";
    }
    for (const char* key : {"format", "name", "seed"}) {
        if (!document.contains(key)) {
            return std::string("no \"") + key + "\" field";
        }
    }
    const json& format = document["format"];
    if (!format.is_number_integer() || format.get<int64_t>() != WORLD_INFO_FORMAT) {
        return "\"format\" is " + format.dump() + ", not " + std::to_string(WORLD_INFO_FORMAT);
    }
    if (!document["name"].is_string()) {
        return "\"name\" is not a string";
    }
    const json& seed = document["seed"];
    // A value beyond 64 signed bits is read as unsigned (or as a float) and refused here.
    if (!seed.is_number_integer() ||
        (seed.is_number_unsigned() &&
         seed.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
        return "\"seed\" is " + seed.dump() + ", not a whole number from " +
               std::to_string(std::numeric_limits<int64_t>::min()) + " to " +
               std::to_string(std::numeric_limits<int64_t>::max());
    }
    info.name = document["name"].get<std::string>();
    info.seed = seed.get<int64_t>();
    return {};
}

}  // namespace

std::string world_info_path(const std::string& world_dir) {
    return world_dir + "/" + WORLD_INFO_FILE_NAME;
}

WorldInfoRead read_world_info(const std::string& world_dir) {
    WorldInfoRead result;
    result.path = world_info_path(world_dir);
    // One byte more than the largest file, so that a larger one shows.
    std::vector<uint8_t> bytes(MAX_WORLD_INFO_SIZE + 1);
    ReadFailure failure;
    const std::optional<size_t> size = read_file_prefix(result.path, bytes, failure);
    if (!size) {
        result.status =
            failure.error == ENOENT ? WorldInfoRead::MISSING : WorldInfoRead::UNREADABLE;
        result.reason = failure.reason;
        return result;
    }
    result.status = WorldInfoRead::DAMAGED;
    if (*size == 0) {
        result.reason = "the file is empty";
        return result;
    }
    if (*size > MAX_WORLD_INFO_SIZE) {
        result.reason = "larger than " + std::to_string(MAX_WORLD_INFO_SIZE) + " bytes";
        return result;
    }
    const json document =
        json::parse(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(*size), nullptr, false);
    if (document.is_discarded()) {
        result.reason = "not valid JSON";
        return result;
    }
    result.reason = check_fields(document, result.info);
    if (result.reason.empty()) {
        result.status = WorldInfoRead::OK;
    }
    return result;
}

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
    const std::string text = world_info_text(info);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
    if (const std::optional<WriteFailure> failure =
            replace_file(world_info_path(world_dir), bytes, Durability::SYNCED)) {
        return std::string(failure->step) + ": " + std::strerror(failure->error);
    }
    return {};
}

std::string seed_mismatch_message(const std::string& name, int64_t made_with, int64_t asked) {
    return "World " + name + " was made with seed " + std::to_string(made_with) + ", not " +
           std::to_string(asked);
}

std::string world_info_problem(const WorldInfoRead& read) {
    if (read.status == WorldInfoRead::UNREADABLE) {
        return "Cannot read world file " + read.path + ": " + read.reason;
    }
    return "World file " + read.path + " is damaged: " + read.reason;
}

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
