"""The installed game: `cmake --install` with DESTDIR into a temporary root, then the installed
programs run from another working directory, with HOME and XDG_DATA_HOME in temporary
directories. The window shows the installed atlas, the worlds are kept under XDG_DATA_HOME, the
working directory and HOME stay untouched, a world made with --seed 42 keeps that seed, and the
installed tools read it from its world.json. Then, from an empty directory with a temporary HOME
and no XDG_DATA_HOME, as a player would call them: --list-worlds says there are none; without a
display the game writes nothing; larch-map finds the installed atlas; larch-check and larch-map
--world take a world's name (and --data-dir); their help names no source-tree path.

Usage: install_e2e.py --cmake CMAKE --build-dir DIR
"""

import gzip
import json
import os
import re
import subprocess
import sys

from e2e_support import (Xvfb, check, command_line, grab_screen, install_into, run_checks,
                         temporary_root, wait_until, without_display)
from game_e2e import SCREEN_SIZE, WINDOW_SIZE, Game, expected_player_pixels, player_tile_mismatches

APP_ID = "io.github.larch_game.Larch"
INSTALLED = [
    "usr/bin/larch",
    "usr/bin/larch-map",
    "usr/bin/larch-check",
    "usr/bin/larch-find",
    "usr/share/larch/tiles.png",
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    "usr/share/doc/larch/copyright",
    "usr/share/doc/larch/changelog.gz",
    "usr/share/doc/larch/README.md.gz",
] + [f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in (16, 32, 48, 64, 128, 256)]
MAN_PAGES = ["usr/share/man/man6/larch.6.gz", "usr/share/man/man1/larch-map.1.gz",
             "usr/share/man/man1/larch-check.1.gz", "usr/share/man/man1/larch-find.1.gz"]
# The sections each page has beyond --help, and words they must hold.
MAN_SECTIONS = {
    "usr/share/man/man6/larch.6.gz": ["KEYS", "GAMEPAD", "FILES", "EXIT STATUS", "EXAMPLES",
                                      "SEE ALSO", "controls.toml", "gamecontrollerdb.txt",
                                      "screenshots", 'quit = "End"'],
    "usr/share/man/man1/larch-map.1.gz": ["EXAMPLES", "FILES", "EXIT STATUS", "SEE ALSO"],
    "usr/share/man/man1/larch-check.1.gz": ["EXAMPLES", "FILES", "EXIT STATUS", "SEE ALSO"],
    "usr/share/man/man1/larch-find.1.gz": ["SEE ALSO"],
}
# CLI11's own words for an option's constraints, which help should say in words of its own.
CLI11_TOKENS = ["Excludes:", "Needs:", "REQUIRED"]


def check_whole_help(name, text):
    """No CLI11 tokens (its count of values, " x 4", in an option's column too), and every line
    within 79 columns."""
    for token in CLI11_TOKENS:
        check(token not in text, f"{name} holds CLI11's {token!r}")
    counts = [line for line in text.splitlines()
              if line.startswith("  -") and re.search(r" x \d+", line[:30])]
    check(not counts, f"{name}: CLI11's count of values in {counts}")
    long_lines = [line for line in text.splitlines() if len(line) > 79]
    check(not long_lines, f"{name}: lines over 79 columns: {long_lines[:3]}")


def check_see_also(page, text):
    """SEE ALSO names every other program."""
    section = text.partition('.SH "SEE ALSO"')[2] or text.partition(".SH SEE ALSO")[2]
    own = os.path.basename(page).split(".")[0]
    for other in ("larch", "larch-map", "larch-check", "larch-find"):
        if other != own:
            check(f".BR {other.replace('-', chr(92) + '-')} (" in section,
                  f"{page}: SEE ALSO does not name {other}: {section[:200]!r}")


def tree(path):
    return sorted(os.path.relpath(os.path.join(top, name), path)
                  for top, dirs, files in os.walk(path) for name in dirs + files)


def play(dest, root, env):
    larch = os.path.join(dest, "usr/bin/larch")
    elsewhere = os.path.join(root, "elsewhere")
    home = os.path.join(root, "home")
    xdg = os.path.join(root, "xdg")
    for d in (elsewhere, home):
        os.mkdir(d)
    env = dict(env, HOME=home, XDG_DATA_HOME=xdg)
    worlds = os.path.join(xdg, "larch", "worlds")

    # The default world: the installed atlas on screen, the world under XDG_DATA_HOME.
    game = Game(larch, elsewhere, env)
    try:
        game.wait_for_window()
        x, y, w, h = game.geometry()
        check((w, h) == WINDOW_SIZE, f"window size {w} x {h}")
        cell = expected_player_pixels(os.path.join(dest, "usr/share/larch/tiles.png"))
        wait_until(lambda: player_tile_mismatches(grab_screen(env), (x, y), cell) == 0, 20,
                   "the player's tile from the installed atlas at the centre of the window")
        chunk = os.path.join(worlds, "test_world", "chunks", "0_0.chunk")
        wait_until(lambda: os.path.isfile(chunk), 20, f"{chunk}")
        code = game.quit_with_escape()
        check(code == 0, f"the game exited with status {code}: {game.program.stderr!r}")
    finally:
        game.stop()
    with open(os.path.join(worlds, "test_world", "world.json")) as f:
        check(json.load(f) == {"format": 1, "name": "test_world", "seed": 10172020},
              "test_world's world.json")
    check(os.listdir(elsewhere) == [], f"the working directory holds {os.listdir(elsewhere)}")
    check(os.listdir(home) == [], f"HOME holds {tree(home)}")

    # A world of its own seed, read back by the installed tools.
    game = Game(larch, elsewhere, env, ["--world", "seed 42", "--seed", "42"])
    try:
        game.wait_for_window()
        world = os.path.join(worlds, "seed 42")
        wait_until(lambda: os.path.isfile(os.path.join(world, "chunks", "0_0.chunk")), 20,
                   "chunk (0, 0) of the world seed 42")
        check(game.quit_with_escape() == 0, "the game of seed 42 exited with status 0")
    finally:
        game.stop()
    check_tool = subprocess.run([os.path.join(dest, "usr/bin/larch-check"), "--json", world],
                                capture_output=True, text=True, timeout=60)
    check(check_tool.returncode == 0, f"larch-check: {check_tool.stderr}")
    report = json.loads(check_tool.stdout)
    check(report["seed"] == 42 and report["world_file"]["verdict"] == "ok",
          f"larch-check read seed {report['seed']}, world.json {report['world_file']}")
    check(report["files"] and all(f["changed_tiles"] == 0 for f in report["files"]),
          f"the chunks are seed 42's: {report['files']}")
    map_tool = os.path.join(dest, "usr/bin/larch-map")
    out = os.path.join(root, "map.png")
    result = subprocess.run([map_tool, "--world", world, "--output", out, "--chunks", "0", "0",
                             "0", "0", "--atlas", os.path.join(dest, "usr/share/larch/tiles.png")],
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 0 and os.path.isfile(out), f"larch-map: {result.stderr}")
    result = subprocess.run([map_tool, "--world", world, "--seed", "7", "--output", out],
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 2 and
          result.stderr == "larch-map: World seed 42 was made with seed 42, not 7\n",
          f"larch-map --seed 7: {result.returncode} {result.stderr!r}")

    listing = subprocess.run([larch, "--list-worlds"], cwd=elsewhere, env=env,
                             capture_output=True, text=True, timeout=30)
    names = [line.split(":")[0] for line in listing.stdout.splitlines()]
    check(listing.returncode == 0 and names == ["seed 42", "test_world"],
          f"--list-worlds: {listing.stdout!r}")
    check(os.listdir(elsewhere) == [] and os.listdir(home) == [],
          "the working directory and HOME stay empty")


def run_tool(args, cwd, env):
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=60)


def by_name(dest, root, env):
    bin_dir = os.path.join(dest, "usr/bin")
    larch, larch_map, larch_check = (os.path.join(bin_dir, p)
                                     for p in ("larch", "larch-map", "larch-check"))
    empty = os.path.join(root, "empty")
    home = os.path.join(root, "player-home")
    for d in (empty, home):
        os.mkdir(d)
    env = {k: v for k, v in env.items() if k != "XDG_DATA_HOME"}
    env["HOME"] = home
    worlds = os.path.join(home, ".local/share/larch/worlds")

    result = run_tool([larch, "--list-worlds"], empty, env)
    check(result.returncode == 0 and result.stdout ==
          f"No worlds yet in {worlds} (larch --world NAME makes one)\n",
          f"--list-worlds without worlds: {result.returncode} {result.stdout!r}")
    result = run_tool([larch, "--world", "valley", "--seed", "5"], empty, without_display(env))
    check(result.returncode == 1 and len(result.stderr.splitlines()) == 1 and
          "no display" in result.stderr, f"without a display: {result.returncode} "
          f"{result.stderr!r}")
    check(os.listdir(home) == [] and os.listdir(empty) == [],
          f"without a display nothing is made: HOME holds {tree(home)}")

    out = os.path.join(root, "seed.png")
    result = run_tool([larch_map, "--output", out, "--chunks", "0", "0", "0", "0"], empty, env)
    check(result.returncode == 0 and os.path.isfile(out),
          f"larch-map with the installed atlas: {result.returncode} {result.stderr!r}")

    game = Game(larch, empty, env, ["--world", "valley", "--seed", "5"])
    try:
        game.wait_for_window()
        wait_until(lambda: os.path.isfile(os.path.join(worlds, "valley", "chunks", "0_0.chunk")),
                   20, "chunk (0, 0) of the world valley")
        check(game.quit_with_escape() == 0, "the game of valley exited with status 0")
    finally:
        game.stop()

    result = run_tool([larch_check, "--json", "valley"], empty, env)
    check(result.returncode == 0, f"larch-check valley: {result.stderr!r}")
    report = json.loads(result.stdout)
    check(report["world"] == os.path.join(worlds, "valley") and report["seed"] == 5,
          f"larch-check valley read {report['world']}, seed {report['seed']}")
    out = os.path.join(root, "valley.png")
    result = run_tool([larch_map, "--world", "valley", "--output", out, "--chunks", "0", "0",
                       "0", "0"], empty, env)
    check(result.returncode == 0 and os.path.isfile(out),
          f"larch-map --world valley: {result.returncode} {result.stderr!r}")
    other = os.path.join(root, "other")
    result = run_tool([larch_check, "--data-dir", other, "valley"], empty, env)
    check(result.returncode == 1 and result.stderr ==
          f'larch-check: no world named "valley" in {other}/worlds: larch --data-dir {other} '
          "--list-worlds lists the worlds\n",
          f"larch-check --data-dir {other} valley: {result.returncode} {result.stderr!r}")
    for tool in (larch_map, larch_check):
        result = run_tool([tool, "--help"], empty, env)
        check(result.returncode == 0 and "assets/" not in result.stdout and
              "data/worlds" not in result.stdout,
              f"{os.path.basename(tool)} --help names a source-tree path: {result.stdout}")
    larch_find = os.path.join(bin_dir, "larch-find")
    for command in ([larch], [larch_map], [larch_check], [larch_find],
                    [larch_find, "seeds"], [larch_find, "places"]):
        result = run_tool([*command, "--help"], empty, env)
        name = " ".join(os.path.basename(c) for c in command) + " --help"
        check(result.returncode == 0, f"{name}: {result.returncode} {result.stderr!r}")
        check_whole_help(name, result.stdout)
    check(os.listdir(empty) == [], f"the empty directory holds {os.listdir(empty)}")
    print("by name: --list-worlds says none, no display writes nothing, the tools take "
          "'valley' and find the installed atlas")


def main():
    parser = command_line(__doc__, "--cmake", "--build-dir")
    parser.add_argument("--man-pages", action="store_true", help="expect the manual pages")
    args = parser.parse_args()

    root = temporary_root("install")

    def body(games):
        dest = os.path.join(root, "dest")
        install_into(args.cmake, args.build_dir, dest)
        expected = INSTALLED + (MAN_PAGES if args.man_pages else [])
        missing = [p for p in expected if not os.path.isfile(os.path.join(dest, p))]
        check(not missing, f"not installed: {missing}")
        if args.man_pages:
            for page, words in MAN_SECTIONS.items():
                with gzip.open(os.path.join(dest, page), "rt", encoding="utf-8") as f:
                    text = f.read()
                sections = re.findall(r'^\.SH "?([^"\n]*)"?$', text, re.M)
                absent = [w for w in words if w not in (sections if w.isupper() else text)]
                check(not absent, f"{page} lacks {absent}")
                check_see_also(page, text)
                if page.endswith("larch.6.gz"):
                    # Its own DESCRIPTION, not the --help line again.
                    check("walk an endless tile world grown from a seed" not in text,
                          f"{page} repeats the --help line")
                tokens = [t for t in CLI11_TOKENS if t in text]
                check(not tokens, f"{page} holds CLI11's {tokens}")
        with Xvfb(*SCREEN_SIZE) as xvfb:
            play(dest, root, xvfb.env)
            by_name(dest, root, xvfb.env)

    return run_checks("install e2e", root, body)


if __name__ == "__main__":
    sys.exit(main())
