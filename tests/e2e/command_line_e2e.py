"""The game's command line with the real binary, no display needed: every bad command line
(names, seeds, a seed other than an existing world's) is a usage error with status 2 that
leaves the working directory and its worlds exactly as they were; so is a damaged world.json,
with status 1; --list-worlds lists the worlds.

Usage: command_line_e2e.py --binary PATH --assets DIR
"""

import json
import os
import re
import subprocess
import sys

from e2e_support import (check, command_line, game_directory, run_checks, temporary_root,
                         tree_state, without_display)

CHUNK_FILE_SIZE = 23572


DAMAGED_WORLDS = {  # name: world.json
    "empty": "",
    "truncated": '{"format": 1, "name": "truncated", "se',
    "not_json": "seed = 5",
    "huge_seed": '{"format": 1, "name": "huge_seed", "seed": 9223372036854775808}',
}


def make_worlds(workdir):
    """A world of seed 5 that the game made, one of an older game (no world.json), and worlds
    whose world.json is damaged."""
    for name, text in DAMAGED_WORLDS.items():
        os.makedirs(os.path.join(workdir, "data", "worlds", name, "chunks"))
        with open(os.path.join(workdir, "data", "worlds", name, "world.json"), "w") as f:
            f.write(text)
    for name, info in (("made", {"format": 1, "name": "made", "seed": 5}), ("older", None)):
        chunks = os.path.join(workdir, "data", "worlds", name, "chunks")
        os.makedirs(chunks)
        with open(os.path.join(chunks, "0_0.chunk"), "wb") as f:
            f.write(bytes(CHUNK_FILE_SIZE))
        if info:
            with open(os.path.join(workdir, "data", "worlds", name, "world.json"), "w") as f:
                json.dump(info, f)


BAD_COMMAND_LINES = [
    # (arguments, the first line of standard error)
    (["--world", "../x"], "larch: --world: '../x': a world name may not start with '.'"),
    (["--world", "a/b"], "larch: --world: 'a/b': a world name holds only letters, digits, "
                         "'_', '-', '.' and spaces"),
    (["--world", ""], "larch: --world: '': the world name is empty"),
    (["--world", "bell\x07"], "larch: --world: 'bell\\x07': a world name holds only letters, "
                              "digits, '_', '-', '.' and spaces"),
    (["--world", "w" * 65], "larch: --world: '" + "w" * 65 + "': the world name is longer "
                            "than 64 bytes"),
    (["--world"], "larch: --world: 1 required NAME missing"),
    (["--seed", "forty-two"], "larch: --seed: 'forty-two' is not a whole number from "
                              "-9223372036854775808 to 9223372036854775807"),
    (["--seed", "9223372036854775808"], "larch: --seed: '9223372036854775808' is not a whole "
                                        "number from -9223372036854775808 to "
                                        "9223372036854775807"),
    (["--seed", "1e3"], "larch: --seed: '1e3' is not a whole number from -9223372036854775808 "
                        "to 9223372036854775807"),
    (["--data-dir", ""], "larch: --data-dir: the directory name is empty"),
    (["--list-worlds", "--seed", "3"], "larch: --seed excludes --list-worlds"),
    (["stray"], "larch: The following argument was not expected: stray"),
    (["--world", "made", "--seed", "6"], "World made was made with seed 5, not 6"),
    (["--world", "made", "--seed", "10172020"], "World made was made with seed 5, not 10172020"),
    (["--world", "older", "--seed", "42"], "World older was made with seed 10172020, not 42"),
]


def run(binary, workdir, args):
    return subprocess.run([binary, *args], cwd=workdir, env=without_display(), capture_output=True, text=True,
                          timeout=30)


def main():
    parser = command_line(__doc__, "--binary", "--assets")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    root = temporary_root("cli")

    def body(games):
        workdir = game_directory(root, args.assets)
        make_worlds(workdir)
        before = tree_state(workdir)
        for arguments, first_line in BAD_COMMAND_LINES:
            result = run(binary, workdir, arguments)
            what = f"larch {arguments!r}"
            check(result.returncode == 2, f"{what}: status {result.returncode}: {result.stderr!r}")
            check(result.stderr.split("\n")[0] == first_line, f"{what}: stderr {result.stderr!r}")
            check(result.stdout == "", f"{what}: stdout {result.stdout!r}")
            check(tree_state(workdir) == before, f"{what} changed the working directory")

        for name, reason in (("empty", "the file is empty"), ("truncated", "not valid JSON"),
                             ("not_json", "not valid JSON"),
                             ("huge_seed", '"seed" is 9223372036854775808, not a whole number '
                                           'from -9223372036854775808 to 9223372036854775807')):
            result = run(binary, workdir, ["--world", name])
            message = (f"World file data/worlds/{name}/world.json is damaged: {reason}; the world "
                       "was not opened\n")
            check(result.returncode == 1 and result.stderr == message,
                  f"--world {name}: status {result.returncode}: {result.stderr!r}")
            check(tree_state(workdir) == before, f"--world {name} changed the working directory")

        result = run(binary, workdir, ["--list-worlds"])
        check(result.returncode == 0, f"--list-worlds: status {result.returncode}")
        lines = result.stdout.splitlines()
        listed = {line.split(":")[0]: line for line in lines}
        check(sorted(listed) == sorted(["made", "older", *DAMAGED_WORLDS]) and len(lines) == 6,
              f"--list-worlds: {lines!r}")
        check(re.fullmatch(r"made: seed 5, 1 chunk file, .* on disk, last changed "
                           r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", listed["made"]),
              f"{listed['made']!r}")
        check(listed["older"].startswith("older: seed 10172020 (no world.json yet), 1 chunk file, "),
              f"{listed['older']!r}")
        check(listed["not_json"].startswith("not_json: seed unknown (world.json is damaged: not "
                                            "valid JSON), 0 chunk files, "), f"{listed['not_json']!r}")
        check(tree_state(workdir) == before, "--list-worlds changed the working directory")

    return run_checks("command line e2e", root, body)


if __name__ == "__main__":
    sys.exit(main())
