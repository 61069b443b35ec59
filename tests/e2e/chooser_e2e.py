"""The world chooser as the desktop's menu starts it: the command of the desktop entry's Exec
line, with the real binary under Xvfb. The first run lists no world, makes one from a typed name
and seed and plays it (the player's tile centred, its 25 chunks written, world.json holding the
seed); Esc ends it with status 0. The second run lists that world and plays it on Enter. The
third renames it (F2, the offered name replaced, a held Backspace repeating), deletes another
world after its question, and plays by a double click.

Usage: chooser_e2e.py --binary PATH --assets DIR --desktop-entry FILE
"""

import json
import os
import shlex
import sys

from e2e_support import (Xvfb, check, command_line, game_directory, grab_screen, run_checks,
                         temporary_root, wait_until)
from game_e2e import SCREEN_SIZE, Game, expected_player_pixels, player_tile_mismatches

WORLD_NAME = "Cave 7"
SEED = 248
NEW_NAME = "Hollow"
SPARE_NAME = "Spare"
# Long enough for the key to repeat well past the six characters of "Cavern", at any desktop's
# repeat delay and rate; the repeats stop at the empty field.
BACKSPACE_HOLD = "2.5"


def exec_command(desktop_entry, binary):
    """The entry's Exec line as an argument list, its program replaced by the binary under test."""
    with open(desktop_entry, encoding="utf-8") as f:
        lines = [l.strip() for l in f if l.startswith("Exec=")]
    check(len(lines) == 1, f"one Exec line in {desktop_entry}: {lines}")
    args = shlex.split(lines[0][len("Exec="):])
    check(args[0] == "larch", f"the entry starts larch: {args}")
    return [binary, *args[1:]]


def world_dir(workdir):
    return os.path.join(workdir, "data", "worlds", WORLD_NAME)


def chunk_count(workdir):
    path = os.path.join(world_dir(workdir), "chunks")
    return len([n for n in os.listdir(path) if n.endswith(".chunk")]) if os.path.isdir(path) else 0


def wait_for_the_game(game, cell):
    """Waits until the game shows the player's tile at the window's centre."""
    x, y, _, _ = game.geometry()
    wait_until(lambda: player_tile_mismatches(grab_screen(game.env), (x, y), cell) == 0, 20,
               "the player's tile at the centre of the window")


def play(command, workdir, cell, env, games):
    game = Game(command[0], workdir, env, command[1:])
    games.append(game)
    game.wait_for_window()
    check(not os.path.exists(os.path.join(workdir, "data", "worlds", WORLD_NAME)),
          "no world before one is picked")
    # No world yet: "New world" is the only row, and chosen.
    game.tap("Return")
    game.xdotool("type", "--delay", "60", WORLD_NAME)
    game.tap("Return")
    game.xdotool("type", "--delay", "60", str(SEED))
    game.tap("Return")
    wait_until(lambda: chunk_count(workdir) == 25, 20, "the new world's 25 chunk files")
    with open(os.path.join(world_dir(workdir), "world.json"), encoding="utf-8") as f:
        info = json.load(f)
    check(info.get("seed") == SEED, f"world.json holds seed {SEED}: {info}")
    wait_for_the_game(game, cell)
    game.program.wait_for_line(r"^Data dir: data/worlds/Cave 7 does not exist$", 10)
    check(game.quit_with_escape() == 0, "exit status 0 after Esc in the game")
    game.stop()
    print(f"chooser: made and played {WORLD_NAME!r} with seed {SEED}")

    # Again: the world is listed first and Enter plays it.
    game = Game(command[0], workdir, env, command[1:])
    games.append(game)
    game.wait_for_window()
    game.tap("Return")
    wait_for_the_game(game, cell)
    check(game.quit_with_escape() == 0, "exit status 0 after Esc in the second game")
    check(not any("does not exist" in l for l in game.lines),
          f"the second run makes no world: {game.lines}")
    game.stop()

    # The list as a desktop list: Cave 7, played last, is chosen. F2 offers its name; typing
    # replaces it, a held Backspace (the system's key repeat) empties the field without leaving
    # the page, and the name typed then is the new one.
    os.mkdir(os.path.join(workdir, "data", "worlds", SPARE_NAME))
    game = Game(command[0], workdir, env, command[1:])
    games.append(game)
    game.wait_for_window()
    game.tap("F2")
    game.xdotool("type", "--delay", "60", "Cavern")
    game.xdotool("keydown", "BackSpace", "sleep", BACKSPACE_HOLD, "keyup", "BackSpace")
    game.xdotool("type", "--delay", "60", NEW_NAME)
    game.tap("Return")
    renamed = os.path.join(workdir, "data", "worlds", NEW_NAME)
    wait_until(lambda: os.path.isdir(renamed), 10, f"the world renamed {NEW_NAME!r}")
    check(not os.path.exists(world_dir(workdir)), "the old name is gone")
    with open(os.path.join(renamed, "world.json"), encoding="utf-8") as f:
        info = json.load(f)
    check(info.get("name") == NEW_NAME and info.get("seed") == SEED,
          f"world.json names the world anew and keeps its seed: {info}")

    # Delete asks first: Down to the spare world, Delete, then Enter.
    spare = os.path.join(workdir, "data", "worlds", SPARE_NAME)
    game.tap("Down")
    game.tap("Delete")
    game.tap("Return")
    wait_until(lambda: not os.path.exists(spare), 10, "the spare world deleted")
    check(os.path.isdir(renamed), "only that world is deleted")

    # A double click on the first row plays it.
    x, y, _, _ = game.geometry()
    game.xdotool("mousemove", "--window", game.window, "300", "100", "click", "--repeat", "2",
                 "--delay", "120", "1")
    wait_for_the_game(game, cell)
    check(game.quit_with_escape() == 0, "exit status 0 after Esc in the game played by mouse")
    game.stop()
    print("chooser: renamed a world with a held Backspace, deleted one, played one by mouse")

    # Esc on the chooser itself quits without opening a world.
    game = Game(command[0], workdir, env, command[1:])
    games.append(game)
    game.wait_for_window()
    check(game.quit_with_escape() == 0, "exit status 0 after Esc in the chooser")
    game.stop()
    print("chooser: listed it and played it again; Esc on the chooser quits")


def run(args):
    binary = os.path.abspath(args.binary)
    root = temporary_root("chooser")
    workdir = game_directory(root, args.assets)
    cell = expected_player_pixels(os.path.join(workdir, "assets", "tiles.png"))

    def body(games):
        command = exec_command(args.desktop_entry, binary)
        with Xvfb(*SCREEN_SIZE) as xvfb:
            env = dict(xvfb.env)
            # The player's own controls must not change the keys typed here.
            env["XDG_CONFIG_HOME"] = os.path.join(root, "config")
            play(command, workdir, cell, env, games)

    return run_checks("chooser e2e", root, body)


def main():
    parser = command_line(__doc__, "--binary", "--assets", "--desktop-entry")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
