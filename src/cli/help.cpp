/*
 * Lays out the text that CLI11 prints for --help. CLI11 calls the HelpFormatter overrides piece by
 * piece: options and subcommands become rows through two_columns, while descriptions and footers
 * go straight to wrap_text, which does the line breaking for both. use_help_format installs one
 * shared formatter on a whole tree of apps, and has to run after the subcommands are added and
 * before help is asked for.
 */
#include "cli/help.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace larch::tools {

namespace {

// "A", "A or B", "A, B or C".
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // Of three names, the second gets the comma and the third the "or"; of two, the second
            // is already the last.
            text += i + 1 == names.size() ? " or " : ", ";
        }
        text += names[i];
    }
    return text;
}

// The set is ordered by pointer, so the names come in address order, not in the order the options
// were added.
std::vector<std::string> names_of(const std::set<CLI::Option*>& options) {
    std::vector<std::string> names;
    for (const CLI::Option* option : options) {
        names.push_back(option->get_name());
    }
    return names;
}

// The name column, then the paragraph: beside it when the column leaves room, else below it.
std::string two_columns(const std::string& left, const std::string& text, std::size_t column) {
    std::string out = "  " + left;
    if (text.empty()) {
        return out + "\n";
    }
    // At least two spaces must part the columns. With column 30, a left text of 26 characters
    // makes out 28 long and fits; one of 27 sends the paragraph to the next line. This also keeps
    // the subtraction below from wrapping around.
    if (out.size() + 2 > column) {
        out += "\n";
        out.append(column, ' ');
    } else {
        out.append(column - out.size(), ' ');
    }
    return out + wrap_text(text, column, column);
}

}  // namespace

std::string wrap_text(std::string_view text, std::size_t first_column, std::size_t indent,
                      std::size_t width) {
    std::string out;
    std::size_t column = first_column;
    bool line_has_word = false;
    std::size_t at = 0;
    while (at < text.size()) {
        // Spaces are only skipped here; the single one between two words is written with the
        // second word, so runs collapse and no line ends in a space.
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        if (text[at] == '\n') {  // a break the text asks for
            out += "\n";
            out.append(indent, ' ');
            column = indent;
            line_has_word = false;
            ++at;
            continue;
        }
        const std::size_t end = text.find_first_of(" \n", at);
        const std::string_view word =
            text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
        // The 1 is the space before the word: at column 70 with width 79, a word of 8 still fits
        // and one of 9 wraps. The first word on a line is placed whatever its length, so an
        // overlong word causes no empty line.
        if (line_has_word && column + 1 + word.size() > width) {
            out += "\n";
            out.append(indent, ' ');
            column = indent;
            line_has_word = false;
        }
        if (line_has_word) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_has_word = true;
        at += word.size();
    }
    return out + "\n";
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool is_positional) const {
    return two_columns(make_option_name(opt, is_positional) + make_option_opts(opt),
                       make_option_desc(opt), get_column_width());
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
    if (!opt->nonpositional() || opt->get_type_size() == 0 || opt->get_type_name().empty()) {
        return {};
    }
    // make_option joins this directly to the name, so the separating space belongs here.
    return " " + opt->get_type_name();
}

std::string HelpFormatter::make_option_desc(const CLI::Option* opt) const {
    std::string text = opt->get_description();
    std::vector<std::string> notes;
    if (opt->get_required()) {
        notes.push_back("required");
    }
    if (!opt->get_needs().empty()) {
        notes.push_back("only with " + listed(names_of(opt->get_needs())));
    }
    if (!opt->get_excludes().empty()) {
        notes.push_back("not with " + listed(names_of(opt->get_excludes())));
    }
    for (const std::string& note : notes) {
        // The first note is known by its address, so the loop must bind by reference, not copy. A
        // required option that needs --seed ends in "(required; only with --seed)", the bracket
        // being closed at the return.
        text += (&note == &notes.front() ? " (" : "; ") + note;
    }
    return notes.empty() ? text : text + ")";
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    const std::string& text = app->get_description();
    // wrap_text ends even an empty text with a newline, which would print a stray blank line.
    return text.empty() ? std::string{} : wrap_text(text, 0, 0);
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
    return two_columns(sub->get_display_name(), sub->get_description(), get_column_width());
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string& text = app->get_footer();
    return text.empty() ? std::string{} : wrap_text(text, 0, 0);
}

void use_help_format(CLI::App& app) {
    const auto formatter = std::make_shared<HelpFormatter>();
    std::vector<CLI::App*> apps{&app};
    while (!apps.empty()) {
        CLI::App* next = apps.back();
        apps.pop_back();
        next->formatter(formatter);
        // The empty filter makes CLI11 return all subcommands; without an argument it would give
        // only those parsed so far.
        for (CLI::App* sub : next->get_subcommands({})) {
            apps.push_back(sub);
        }
    }
}

}  // namespace larch::tools
