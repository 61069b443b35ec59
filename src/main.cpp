// Process entry: the command line, then the game.
#include <cstdio>
#include <iostream>

#include "game/app.hpp"
#include "game/controls.hpp"
#include "game/play_options.hpp"
#include "tools/cli.hpp"

namespace {

constexpr const char* SYNOPSIS = "[--controls] [--fullscreen] [--help] [--version]";

// What --controls prints: the bindings in force, after the one line a bad file gives.
int show_controls() {
    const larch::LoadedControls loaded = larch::load_controls(larch::controls_path());
    if (!loaded.error.empty()) {
        std::fprintf(stderr, "%s\n", loaded.error.c_str());
    }
    std::fputs(larch::describe_controls(loaded.controls).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    larch::PlayOptions play;
    CLI::App app{"Larch game: walk an endless tile world grown from a seed.", "larch"};
    app.set_version_flag("--version", larch::tools::version_text("larch"),
                         "Print the version and exit");
    larch::add_play_options(app, play);
    if (const auto status =
            larch::tools::parse_arguments(app, argc, argv, SYNOPSIS, std::cout, std::cerr)) {
        return *status;
    }
    if (play.show_controls) {
        return show_controls();
    }
    // Without a window the game could not run: a failure, not a normal end.
    return larch::main(larch::StartOptions{play.fullscreen}) ? 0 : 1;
}
