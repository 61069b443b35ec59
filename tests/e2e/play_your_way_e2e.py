#!/usr/bin/env python3
"""End-to-end test of the player's own keys, full screen and screenshots in the real game.

On a private Xvfb with the openbox window manager (full screen is the window manager's job):
`larch --controls` lists a controls file's keys, and a bad file gives one line and the
defaults; a controls file moves walking left to J and acting left to K, and the game walks to
the known tree at grid (0, 10) and collects it with them; F11 makes the window the screen's size
with the player's tile at its centre, and F11 again brings back 1280 x 720 with the tile
centred; F12 saves a PNG of the window's size whose pixels below the overlay's rows equal the
window as shown while the player stands still.

    play_your_way_e2e.py --binary build/release/larch --assets assets
"""

import os
import subprocess
import sys

# WindowManager stays importable from here too, for programs that import it so.
from e2e_support import (Program, Screen, WindowManager, Xvfb, check, command_line, game_directory,
                         read_png, run_checks, temporary_root, wait_until)
from game_e2e import (WINDOW_SIZE, Game, expected_player_pixels, player_tile_mismatches,
                      walk_left_until_a_tree_is_collected)

SCREEN_SIZE = (1600, 900)
OVERLAY_ROWS = 65  # the frame rate, the status line and the coordinates line end above this row
# The message lines (a first start's "F1: keys", the screenshot's own line) show in the bottom
# rows of the window for a few seconds, and a screenshot never holds them.
MESSAGE_ROWS = 40
CONTROLS = 'left = "J"\nact_left = "K"\n'


def write_controls(config, text):
    os.makedirs(os.path.join(config, "larch"), exist_ok=True)
    with open(os.path.join(config, "larch", "controls.toml"), "w") as f:
        f.write(text)


def check_controls_listing(binary, workdir, env, config):
    program = Program([binary, "--controls"], env, cwd=workdir)
    code = program.wait_exit(10)
    path = os.path.join(config, "larch", "controls.toml")
    check(code == 0 and program.stderr == [], f"--controls: status {code}, {program.stderr}")
    check(program.stdout[0] == f"Controls from {path}:", f"--controls: {program.stdout[:1]}")
    for line in ("  left          J", "  act_left      K", "  right         D"):
        check(line in program.stdout, f"--controls lists {line.strip()!r}: {program.stdout}")

    write_controls(config, 'left = "J"\nright = "J"\n')
    program = Program([binary, "--controls"], env, cwd=workdir)
    code = program.wait_exit(10)
    check(code == 0 and program.stderr == [
        f'{path}:2: key "J" is bound to both left and right; using the default controls'],
        f"--controls with a bad file: status {code}, {program.stderr}")
    check("  left          A" in program.stdout, f"the defaults after a bad file: {program.stdout}")
    write_controls(config, CONTROLS)
    print("controls listing: " + "; ".join(program.stdout[:2]))


def grab_window(game):
    """The game window's own pixels, whatever its frame: the window manager's decorations move
    the window, and xdotool's idea of its position with them."""
    data = subprocess.run(["xwd", "-id", game.window, "-silent"], env=game.env, check=True,
                          capture_output=True, timeout=20).stdout
    return Screen(data)


def wait_centred(game, cell, size, what):
    """The window's picture once it has that size with the player's tile at its centre."""
    def centred():
        if game.geometry()[2:] != size:
            return None
        shot = grab_window(game)
        return shot if (shot.width, shot.height) == size and \
            player_tile_mismatches(shot, (0, 0), cell, size) == 0 else None

    return wait_until(centred, 20, what)


def check_screenshot(game, workdir, cell):
    shot = wait_centred(game, cell, WINDOW_SIZE, "the player centred, standing")
    mark = len(game.lines)
    game.tap("F12")
    line = game.program.wait_for_line(r"^Saved screenshot (data/screenshots/larch-"
                                      r"\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(-\d+)?\.png)$", 20,
                                      start=mark)
    path = os.path.join(workdir, line.group(1))
    width, height, rows = read_png(path)
    check((width, height) == WINDOW_SIZE, f"screenshot size {width} x {height}")
    wrong = [(px, py) for py in range(OVERLAY_ROWS, height - MESSAGE_ROWS) for px in range(width)
             if rows[py][px][:3] != shot.rgb(px, py)]
    check(not wrong, f"{len(wrong)} screenshot pixels differ from the window, e.g. {wrong[:5]}")
    left = os.listdir(os.path.dirname(path))
    check(left == [os.path.basename(path)], f"one file in screenshots/, no temporary: {left}")
    print(f"screenshot: {line.group(1)} equals the window from row {OVERLAY_ROWS} to "
          f"{height - MESSAGE_ROWS}")


def run(args):
    binary = os.path.abspath(args.binary)
    root = temporary_root("own")
    workdir = game_directory(root, args.assets)
    config = os.path.join(root, "config")
    cell = expected_player_pixels(os.path.join(workdir, "assets", "tiles.png"))
    write_controls(config, CONTROLS)

    def body(games):
        with Xvfb(*SCREEN_SIZE) as xvfb:
            env = dict(xvfb.env, XDG_CONFIG_HOME=config)
            check_controls_listing(binary, workdir, env, config)
            with WindowManager(env, root):
                game = Game(binary, workdir, env)
                games.append(game)
                game.wait_for_window()
                wait_centred(game, cell, WINDOW_SIZE, "the player centred in 1280 x 720")
                game.tap("F11")
                wait_centred(game, cell, SCREEN_SIZE, "the screen's size after F11, centred")
                game.tap("F11")
                wait_centred(game, cell, WINDOW_SIZE, "1280 x 720 again after F11, centred")
                print("full screen: 1600 x 900 and back, the player centred in both")

                check_screenshot(game, workdir, cell)

                collected = walk_left_until_a_tree_is_collected(game, step="j", act="k")
                check(collected == ["Collected Tree from Vec2i{x = 0, y = 10}"],
                      f"collected {collected}")
                print("own keys: walked with J and collected " + collected[0][20:] + " with K")
                check(game.quit_with_escape() == 0, "exit status 0 after Esc")
                stderr = game.stop()
                check(stderr == "", f"the game wrote to standard error: {stderr}")

    return run_checks("play your way e2e", root, body)


def main():
    parser = command_line(__doc__, "--binary", "--assets")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
