#!/usr/bin/env python3
"""End-to-end test of the real game under a descriptor limit set with prlimit while it runs.

A first run makes the 25 chunk files around chunk (0, 0) at start-up and walks up across the
chunk border at y = 0 (column 10 is open from (10, 10) to (10, -30) in the default world),
which makes the 5 of row -3; one of those is then given a tile of the player's own. A second run
loads the 25 at start-up, is then put under `prlimit --pid PID --nofile=N:`, N the lowest free
descriptor number, so that every open fails with "Too many open files", and walks the same way:
the crossing requests the 5 chunks of row -3, each played from generation with one line, and
not one file is kept aside, replaced or written. With the limit lifted the run ends on Esc, and
the chunk files are byte for byte as they were.

    descriptor_limit_e2e.py --binary build/release/larch --assets assets
"""

import os
import subprocess
import sys

from e2e_support import (Xvfb, check, command_line, game_directory, grab_screen, run_checks,
                         temporary_root, wait_until)
from game_e2e import (CHUNKS, SCREEN_SIZE, Game, chunk_files, expected_player_pixels,
                      player_tile_mismatches)

# A record of the chunk file's tile at local (5, 5): another atlas cell (7, 7) and tint, an
# empty tile's kind; valid in every field, and made by no generation.
CHANGED_RECORD = (7).to_bytes(8, "little") + (7).to_bytes(8, "little") + bytes([1, 2, 3, 255,
                                                                                 0, 0, 0])
CHANGED_OFFSET = 16 + 23 * (32 * 5 + 5)
CHANGED_FILE = "0_-3.chunk"  # in the row the walk up brings in


def chunk_bytes(workdir):
    path = os.path.join(workdir, CHUNKS)
    result = {}
    for name in chunk_files(workdir):
        with open(os.path.join(path, name), "rb") as f:
            result[name] = f.read()
    return result


def lowest_free_descriptor(pid):
    taken = {int(name) for name in os.listdir(f"/proc/{pid}/fd")}
    n = 0
    while n in taken:
        n += 1
    return n


def set_descriptor_limit(pid, soft):
    """The soft limit only: the hard one stays, so the limit can be lifted again."""
    subprocess.run(["prlimit", "--pid", str(pid), f"--nofile={soft}:"], check=True, timeout=10)


def run(args):
    assets = os.path.abspath(args.assets)
    binary = os.path.abspath(args.binary)
    root = temporary_root("nofile")
    workdir = game_directory(root, assets)
    window = sorted(f"{cx}_{cy}.chunk" for cx in range(-2, 3) for cy in range(-2, 3))
    cell = expected_player_pixels(os.path.join(workdir, "assets", "tiles.png"))
    walked = sorted(window + [f"{cx}_-3.chunk" for cx in range(-2, 3)])

    def body(games):
        with Xvfb(*SCREEN_SIZE) as xvfb:
            # First run: start-up makes the 25 chunk files around chunk (0, 0), the walk up the
            # 5 of row -3.
            game = Game(binary, workdir, xvfb.env)
            games.append(game)
            game.wait_for_window()
            wait_until(lambda: chunk_files(workdir) == window, 20, "the 25 chunk files")
            game.xdotool("keydown", "w")
            try:
                wait_until(lambda: chunk_files(workdir) == walked, 20, "the 30 chunk files")
            finally:
                game.xdotool("keyup", "w")
            check(game.quit_with_escape() == 0, "first run: exit status 0 after Esc")
            path = os.path.join(workdir, CHUNKS, CHANGED_FILE)
            with open(path, "r+b") as f:
                f.seek(CHANGED_OFFSET)
                f.write(CHANGED_RECORD)
            before = chunk_bytes(workdir)

            # Second run, out of descriptors from its first frames on.
            game = Game(binary, workdir, xvfb.env)
            games.append(game)
            game.wait_for_window()
            pid = game.program.process.pid
            # Start-up, which loads the 25 around (0, 0), is over once a frame is on screen.
            x, y, _, _ = game.geometry()
            wait_until(lambda: player_tile_mismatches(grab_screen(xvfb.env), (x, y), cell) == 0,
                       20, "the second run's first frame")
            # One step up first, inside chunk (0, 0): the calls a step makes have run once before
            # the limit. (UndefinedBehaviorSanitizer checks a virtual call's object the first time
            # through a pipe, which a process out of descriptors cannot open.)
            game.tap("w")
            set_descriptor_limit(pid, lowest_free_descriptor(pid))
            game.xdotool("keydown", "w")
            try:
                wait_until(lambda: any(f"{CHANGED_FILE} could not be read for now (Too many open "
                                       "files)" in line for line in game.program.stderr), 20,
                           f"the line for {CHANGED_FILE}")
            finally:
                game.xdotool("keyup", "w")
            set_descriptor_limit(pid, 1024)
            check(game.quit_with_escape() == 0, "second run: exit status 0 after Esc")
            lines = [line for line in game.program.stderr if "could not be read for now" in line]
            check(all("(Too many open files)" in line for line in lines), f"lines: {lines!r}")
            check(not any(".unreadable" in line or ".damaged" in line
                          for line in game.program.stderr),
                  f"nothing kept aside: {game.program.stderr!r}")
            check(chunk_files(workdir) == walked, f"chunk files after: {chunk_files(workdir)!r}")
            check(chunk_bytes(workdir) == before, "every chunk file byte for byte as it was")
            print(f"descriptor limit: {len(lines)} chunks played from generation, "
                  "every file left as it was")

    return run_checks("descriptor limit e2e", root, body)


def main():
    parser = command_line(__doc__, "--binary", "--assets")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
