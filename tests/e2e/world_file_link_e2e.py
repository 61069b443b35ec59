#!/usr/bin/env python3
"""A world.json that is a symbolic link, through every program that opens a world.

Dangling (its disk not mounted) or leading to another world's world.json, the link is never
followed, never taken as missing and never replaced: the game (without a display, which opens
an existing world before it asks for one), larch-check (a problem: status 1), larch-check
--repair, larch-map --world and larch-find places --world each refuse it with one line naming
the file, and leave every file of both worlds as it was.

    world_file_link_e2e.py --game build/larch --check build/larch-check --map build/larch-map \
        --find build/larch-find
"""

import json
import os
import struct
import subprocess
import sys

from e2e_support import check, command_line, run_checks, temporary_root, without_display

TIMEOUT = 120  # seconds for any one run
NOTHING_RECORD = bytes(19) + b"\xff" + bytes(3)
REASON = "it is a symbolic link, and every file of a world stays inside the world"


def snapshot(root):
    """Every entry below root: a file's bytes, a link's target."""
    entries = {}
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(top, name)
            if os.path.islink(path):
                entries[path] = "link to " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    entries[path] = f.read()
            else:
                entries[path] = "directory"
    return entries


def main():
    parser = command_line(__doc__, "--game", "--check", "--map", "--find")
    args = parser.parse_args()

    temp = temporary_root("world-file-link")

    def body(games):
        worlds = os.path.join(temp, "data", "worlds")
        world = os.path.join(worlds, "linked")
        other = os.path.join(worlds, "other")
        for directory in (world, other):
            os.makedirs(os.path.join(directory, "chunks"))
        with open(os.path.join(other, "world.json"), "w") as f:
            json.dump({"format": 1, "name": "other", "seed": 263}, f)
        # A chunk file of the player's: the world is not new, so a seed cannot be guessed.
        with open(os.path.join(world, "chunks", "0_0.chunk"), "wb") as f:
            f.write(struct.pack("<qq", 0, 0) + NOTHING_RECORD * 1024 + struct.pack("<i", 1))
        file = os.path.join(world, "world.json")
        env = dict(without_display(), HOME=temp)
        line = f"Cannot read world file {file}: {REASON}"
        runs = [
            ("game", [args.game, "--data-dir", os.path.join(temp, "data"), "--world", "linked"], 1,
             line + "; the world was not opened"),
            ("check", [args.check, world], 1, None),
            ("repair", [args.check, "--repair", "--seed", "10172020", world], 1, None),
            ("map", [args.map, "--output", os.path.join(temp, "map.png"), "--world", world,
                     "--chunks", "0", "0", "0", "0"], 1, "larch-map: " + line),
            ("find", [args.find, "places", "--world", world, "--biome", "forest"], 1,
             "larch-find: " + line),
        ]
        for target in (os.path.join(temp, "unmounted", "world.json"),
                       os.path.join(other, "world.json")):
            os.symlink(target, file)
            before = snapshot(worlds)
            for what, command, status, error in runs:
                result = subprocess.run(command, cwd=temp, env=env, capture_output=True,
                                        text=True, timeout=TIMEOUT, stdin=subprocess.DEVNULL)
                said = f"{what} with world.json -> {target}: status {result.returncode}, " \
                       f"stdout {result.stdout!r}, stderr {result.stderr!r}"
                check(result.returncode == status, said)
                if error is not None:
                    check(result.stderr.rstrip("\n").splitlines()[-1].endswith(error) and
                          result.stderr.count(REASON) == 1, said)
                else:
                    # The check lists it as a problem among its lines, once.
                    check(f"{file}: unreadable: {REASON}" in result.stdout.splitlines() or
                          f"{file}: unreadable: {REASON}" in result.stderr.splitlines(), said)
                check(snapshot(worlds) == before, f"{what} changed the worlds: {said}")
            os.remove(file)

    return run_checks("world file link e2e", temp, body)


if __name__ == "__main__":
    sys.exit(main())
