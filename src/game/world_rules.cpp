/*
 * Checks a typed world name and seed, passing on as text the reasons the shared helpers give, and
 * offers defaults for a new world. An empty message means success for both checks.
 */
#include "game/world_rules.hpp"

#include <algorithm>
#include <random>

#include "cli/text.hpp"
#include "world/world_info.hpp"

namespace larch {

std::string world_name_message(const std::string& name) {
    const std::string error = world_name_error(name);
    if (error.empty()) {
        return error;
    }
    std::string message = "'";
    message.append(tools::printable(name)).append("': ").append(error);
    return message;
}

std::optional<int64_t> parse_seed(const std::string& text, std::string& error) {
    // The range is checked before parsing, so parse_decimal is given just text that passed.
    error = tools::decimal_range_error(text, INT64_MIN, INT64_MAX);
    if (!error.empty()) {
        return std::nullopt;
    }
    return tools::parse_decimal(text);
}

std::string offered_world_name(const std::vector<std::string>& taken_names) {
    const auto taken = [&taken_names](const std::string& name) {
        return std::find(taken_names.begin(), taken_names.end(), name) != taken_names.end();
    };
    std::string name = "My world";
    // Ends by itself, since the list is finite: with "My world" and "My world 2" taken, n = 3
    // gives the name.
    for (int n = 2; taken(name); ++n) {
        name = "My world " + std::to_string(n);
    }
    return name;
}

int64_t random_seed() {
    std::random_device device;
    const uint64_t high = device();
    const uint64_t low = device();
    // random_device gives 32 bits a call; two make every seed possible.
    return static_cast<int64_t>(((high & 0xFFFFFFFFu) << 32) | (low & 0xFFFFFFFFu));
}

}  // namespace larch
