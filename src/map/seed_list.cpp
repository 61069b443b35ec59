/*
 * Turns a stream into seed entries, one line at a time and in input order. The reader at the end
 * cuts and filters the lines, then hands each to the JSON or the text parser by its first
 * non-blank character. The parsers only return an entry or nothing; the reader alone knows the
 * line number and words the error. One rejected line fails the whole list, so a caller never gets
 * part of it.
 */
#include "map/seed_list.hpp"

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli.hpp"

namespace larch::map {

namespace {

// One JSON Lines object of larch-find: "seed_string" (exact) or "seed", and the chunks of
// "matched".
std::optional<SeedEntry> json_entry(const std::string& line) {
    // With exceptions off, malformed JSON comes back as a discarded value, which the next test
    // rejects.
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return std::nullopt;
    }
    SeedEntry entry;
    std::optional<int64_t> seed;
    // A string here wins outright: if it does not parse, the line is rejected even when a valid
    // "seed" stands beside it.
    if (const auto text = object.find("seed_string"); text != object.end() && text->is_string()) {
        seed = tools::parse_decimal(text->get<std::string>());
    } else if (const auto number = object.find("seed");
               number != object.end() && number->is_number_integer()) {
        seed = number->get<int64_t>();
    }
    if (!seed) {
        return std::nullopt;
    }
    entry.seed = *seed;
    if (const auto matched = object.find("matched");
        matched != object.end() && matched->is_array()) {
        for (const nlohmann::json& m : *matched) {
            // Elements without a usable chunk are skipped and the entry stands, whereas a bad
            // coordinate in a text line rejects that line.
            if (!m.is_object()) {
                continue;
            }
            const auto chunk = m.find("chunk");
            if (chunk != m.end() && chunk->is_array() && chunk->size() == 2 &&
                (*chunk)[0].is_number_integer() && (*chunk)[1].is_number_integer()) {
                entry.chunks.push_back({(*chunk)[0].get<int64_t>(), (*chunk)[1].get<int64_t>()});
            }
        }
    }
    return entry;
}

// A text line: the seed, then any "chunk X Y" words.
std::optional<SeedEntry> text_entry(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    const std::optional<int64_t> seed = tools::parse_decimal(word);
    if (!seed) {
        return std::nullopt;
    }
    SeedEntry entry{*seed, {}};
    // After the seed 42, "NAME at chunk 3 -4" skips two words and adds {3, -4}.
    while (words >> word) {
        if (word != "chunk") {
            continue;
        }
        std::string x;
        std::string y;
        words >> x >> y;
        const std::optional<int64_t> cx = tools::parse_decimal(x);
        const std::optional<int64_t> cy = tools::parse_decimal(y);
        if (!cx || !cy) {
            return std::nullopt;
        }
        entry.chunks.push_back({*cx, *cy});
    }
    return entry;
}

}  // namespace

std::optional<std::vector<SeedEntry>> read_seed_list(std::istream& in, std::string& error) {
    std::vector<SeedEntry> entries;
    std::string line;
    uint64_t number = 0;
    for (;;) {
        line.clear();
        bool ended = false;
        int c = 0;
        while ((c = in.get()) != std::char_traits<char>::eof() && c != '\n') {
            // Tested before the byte is added, so a line of exactly 65536 bytes passes and memory
            // stays bounded on input without newlines.
            if (line.size() == MAX_SEED_LINE) {
                error = "line " + std::to_string(number + 1) + " is longer than " +
                        std::to_string(MAX_SEED_LINE) + " bytes";
                return std::nullopt;
            }
            line.push_back(static_cast<char>(c));
        }
        ended = c == std::char_traits<char>::eof();
        // A last line without a newline is not empty and still gets parsed.
        if (ended && line.empty()) {
            break;
        }
        // Blank and comment lines count too, so reported numbers match the input.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        const std::optional<SeedEntry> entry =
            line[first] == '{' ? json_entry(line) : text_entry(line.substr(first));
        if (!entry) {
            error = "line " + std::to_string(number) +
                    " is not a seed nor a larch-find result: \"" +
                    tools::printable(line.substr(0, 80)) + "\"";
            return std::nullopt;
        }
        if (entries.size() == MAX_SEEDS) {
            error = "more than " + std::to_string(MAX_SEEDS) + " seeds";
            return std::nullopt;
        }
        entries.push_back(*entry);
        if (ended) {
            break;
        }
    }
    // get() gives eof on a read failure as well; without this test a cut-off list could pass as
    // complete.
    if (in.bad()) {
        error = "cannot be read";
        return std::nullopt;
    }
    return entries;
}

}  // namespace larch::map
