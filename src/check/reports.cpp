// The two reports of a check, plain lines and one JSON document, with the repair's actions.
#include <array>
#include <nlohmann/json.hpp>

#include "check/check.hpp"
#include "cli/cli.hpp"

namespace larch::check {

using tools::printable;

// Renders a finished WorldReport, with the repair's actions if there are any, as plain lines or as
// an ordered JSON document. A null actions pointer means no repair was asked for and leaves its
// parts out; an empty list is a repair that found nothing to do and still states what remains. The
// report keeps the state found before the repair, so its problem count and the remaining one can
// differ. Plain lines pass names through printable, while the JSON holds them raw and has invalid
// UTF-8 replaced when dumped, where the strict handler would throw.
std::string json_text(const nlohmann::ordered_json& document) {
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string plain_report(const WorldReport& report, const std::vector<Action>* actions) {
    std::string text;
    // One counter per Verdict, indexed by the enumerator's numeric value. The values must stay
    // within 0 to 5, so a new verdict needs a larger array here as well as a name in verdict_name.
    std::array<uint64_t, 6> counts{};
    uint64_t changed = 0;
    for (const FileReport& file : report.files) {
        ++counts[static_cast<size_t>(file.verdict)];
        // A file whose tiles were not compared adds nothing, so a total of 0 can also mean that no
        // seed was known. The JSON report keeps the two apart.
        changed += file.changed_tiles.value_or(0);
        if (file.verdict != Verdict::OK) {
            text += printable(file.path) + ": " + std::string(verdict_name(file.verdict)) + ": " +
                    printable(file.detail) + "\n";
        }
    }
    // Listed as the chunk files are: only when it is a problem (a missing one is not; it is in
    // the JSON report).
    if (report.world_file.status == WorldInfoRead::DAMAGED ||
        report.world_file.status == WorldInfoRead::UNREADABLE) {
        text += printable(report.world_file.path) + ": " +
                std::string(world_file_verdict_name(report.world_file.status)) + ": " +
                printable(report.world_file.detail) + "\n";
    }
    uint64_t stale = 0;
    for (const OtherEntry& entry : report.others) {
        stale += entry.stale ? 1 : 0;
    }
    if (actions != nullptr) {
        for (const Action& action : *actions) {
            // Tested before the kind of action, so a failure gets the same line whatever was
            // tried; the branches below can rely on the step having succeeded.
            if (!action.done) {
                text +=
                    printable(action.path) + ": not repaired: " + printable(action.error) + "\n";
            } else if (action.action == "written") {
                // A "written" action needs a given seed, and seed_for then hands on a seed or ends
                // the run, so the fallback 0 is not what gets printed.
                text += printable(action.path) + ": written with seed " +
                        std::to_string(report.seed.value_or(0)) + "\n";
            } else if (action.action == "rewritten") {
                text += printable(action.path) +
                        ": rewritten to the chunk the game plays, the original kept as " +
                        printable(action.to) + "\n";
            } else if (action.action == "moved-aside") {
                text += printable(action.path) + ": moved aside as " + printable(action.to) + "\n";
            } else {
                text += printable(action.path) + ": removed (temporary file of a dead writer)\n";
            }
        }
    }
    text += printable(report.world) + ": " + std::to_string(report.files.size()) + " chunk files: ";
    // Casts each index back to its verdict, so the counts appear in the enum's order, zeros
    // included, with a comma before each but the first.
    for (size_t v = 0; v < counts.size(); ++v) {
        text += (v == 0 ? "" : ", ") + std::to_string(counts[v]) + " " +
                std::string(verdict_name(static_cast<Verdict>(v)));
    }
    text += "; " + std::to_string(changed) + " changed tiles; " +
            std::to_string(report.others.size()) + " other entries (" + std::to_string(stale) +
            " stale temporary files)\n";
    if (actions != nullptr) {
        text += std::to_string(remaining_problems(report, *actions)) + " problems remain\n";
    }
    return text;
}

nlohmann::ordered_json json_report(const WorldReport& report, const std::vector<Action>* actions) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const FileReport& file : report.files) {
        // A braced list whose inner pairs all start with a string becomes a JSON object. Both arms
        // of the conditional are made JSON values so that they share a type: tiles that were not
        // counted give null, not 0.
        files.push_back(
            {{"path", file.path},
             {"verdict", verdict_name(file.verdict)},
             {"detail", file.detail},
             {"changed_tiles", file.changed_tiles ? nlohmann::ordered_json(*file.changed_tiles)
                                                  : nlohmann::ordered_json(nullptr)}});
    }
    nlohmann::ordered_json others = nlohmann::ordered_json::array();
    for (const OtherEntry& entry : report.others) {
        others.push_back({{"path", entry.path},
                          {"kind", entry_kind_name(entry.kind)},
                          {"detail", entry.detail}});
    }
    // "problems" is counted from the report as checked, so it does not drop after a repair;
    // "problems_remaining" does.
    nlohmann::ordered_json document = {
        {"world", report.world},
        {"seed", report.seed ? nlohmann::ordered_json(*report.seed) : nlohmann::ordered_json()},
        {"world_file",
         {{"path", report.world_file.path},
          {"verdict", world_file_verdict_name(report.world_file.status)},
          {"detail", report.world_file.detail}}},
        {"files", files},
        {"other_entries", others},
        {"problems", count_problems(report)}};
    if (actions != nullptr) {
        nlohmann::ordered_json done = nlohmann::ordered_json::array();
        for (const Action& action : *actions) {
            nlohmann::ordered_json a = {{"path", action.path}, {"action", action.action}};
            // Steps that keep no file, such as "written" and "removed", have an empty name here
            // and get no "to". A failed step has an "error" instead.
            if (action.done && !action.to.empty()) {
                a["to"] = action.to;
            }
            if (!action.done) {
                a["error"] = action.error;
            }
            done.push_back(a);
        }
        // Added last, and ordered_json keeps insertion order, so these keys end the document and
        // are absent without a repair.
        document["actions"] = done;
        document["problems_remaining"] = remaining_problems(report, *actions);
    }
    return document;
}

}  // namespace larch::check
