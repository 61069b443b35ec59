#!/usr/bin/env python3
"""End-to-end test of the game's start-up on a private Xvfb.

A world path that is a file: the game says "Data dir: PATH does not exist", then the fatal
"World has invalid data_path: PATH: Not a directory", in that order, and exits with status 1
having changed nothing. Then 200 starts while busy processes load every core: each one reaches
the running display (it goes on to the world's own failure, not "InitDisplay: no display").
Both streams go to one terminal, so their order is kept and no message box waits for a click.

    startup_e2e.py --binary build/release/larch --assets assets
"""

import os
import subprocess
import sys
import time

from e2e_support import (Xvfb, check, command_line, game_directory, run_checks, run_on_terminal,
                         stop_process, temporary_root, tree_state)

STARTS = 200
BUSY = 4
NOT_A_DIRECTORY = os.strerror(20)  # ENOTDIR, as the C library words it


def expected_lines(world):
    path = f"data/worlds/{world}"
    return [f"Data dir: {path} does not exist",
            f"World has invalid data_path: {path}: {NOT_A_DIRECTORY}"]


def start_once(binary, workdir, env, world):
    # Both streams on one terminal, which ends each line with a carriage return.
    status, shown = run_on_terminal([binary, "--world", world], 30, cwd=workdir, env=env,
                                    stdout_too=True)
    return status, [line for line in shown.replace("\r\n", "\n").split("\n") if line]


def check_file_in_place(binary, workdir, env):
    before = tree_state(workdir)
    status, lines = start_once(binary, workdir, env, "plain")
    check(status == 1, f"a file in the world's place: exit status {status}, expected 1: {lines}")
    check(lines == expected_lines("plain"),
          f"a file in the world's place: {lines}, expected {expected_lines('plain')}")
    check(tree_state(workdir) == before, "a file in the world's place: something changed")
    print("a file in the world's place: " + " / ".join(lines) + ", status 1, nothing changed")


def check_starts_under_load(binary, workdir, env):
    # A few busy loops, for as long as the starts take: the game and the server wait for a core.
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(BUSY)]
    failures = []
    started = time.monotonic()
    try:
        for attempt in range(STARTS):
            status, lines = start_once(binary, workdir, env, "plain")
            if status != 1 or lines != expected_lines("plain"):
                failures.append((attempt, status, lines))
    finally:
        for process in busy:
            stop_process(process)
    seconds = time.monotonic() - started
    check(not failures, f"{len(failures)} of {STARTS} starts under load did not reach the "
          f"display, e.g. {failures[:3]}")
    print(f"{STARTS} starts with {len(busy)} busy processes: every one reached the display "
          f"({seconds:.1f} s)")


def run(args):
    binary = os.path.abspath(args.binary)
    root = temporary_root("startup")
    workdir = game_directory(root, args.assets)
    os.makedirs(os.path.join(workdir, "data", "worlds"))
    with open(os.path.join(workdir, "data", "worlds", "plain"), "w") as f:
        f.write("a file where the world's directory would be\n")

    def body(games):
        with Xvfb() as xvfb:
            env = dict(xvfb.env, XDG_CONFIG_HOME=os.path.join(root, "config"),
                       XDG_DATA_HOME=os.path.join(root, "share"))
            check_file_in_place(binary, workdir, env)
            check_starts_under_load(binary, workdir, env)

    return run_checks("start-up e2e", root, body)


def main():
    parser = command_line(__doc__, "--binary", "--assets")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
