#!/usr/bin/env python3
"""End-to-end test of the game's start-up on a private Xvfb.

A world path that is a file: the game says "Data dir: PATH does not exist", then the fatal
"World has invalid data_path: PATH: Not a directory", in that order, and exits with status 1
having changed nothing. Then 200 starts while busy processes load every core: each one reaches
the running display (it goes on to the world's own failure, not "InitDisplay: no display").
Both streams go to one terminal, so their order is kept and no message box waits for a click.

    startup_e2e.py --binary build/release/larch --assets assets
"""

import argparse
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

from e2e_support import TestFailure, Xvfb
from game_e2e import check, run_checks

STARTS = 200
BUSY = 4
NOT_A_DIRECTORY = os.strerror(20)  # ENOTDIR, as the C library words it


def run_on_terminal(args, env, cwd, timeout=30):
    """The exit status and what standard output and error showed on one terminal, in order."""
    master, slave = pty.openpty()
    process = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=slave)
    os.close(slave)
    shown = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.5)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            try:
                data = os.read(master, 4096)
            except OSError:  # the other end closed: the process is gone
                break
            if not data:
                break
            shown += data
    finally:
        os.close(master)
    try:
        status = process.wait(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise TestFailure(f"{args} did not exit within {timeout} s; it showed {shown!r}")
    return status, shown.decode(errors="replace").replace("\r\n", "\n")


def snapshot(top):
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            status = os.lstat(path)
            found[os.path.relpath(path, top)] = (status.st_mode, status.st_size, status.st_mtime_ns)
    return found


def expected_lines(world):
    path = f"data/worlds/{world}"
    return [f"Data dir: {path} does not exist",
            f"World has invalid data_path: {path}: {NOT_A_DIRECTORY}"]


def start_once(binary, workdir, env, world):
    status, shown = run_on_terminal([binary, "--world", world], env, workdir)
    return status, [line for line in shown.split("\n") if line]


def check_file_in_place(binary, workdir, env):
    before = snapshot(workdir)
    status, lines = start_once(binary, workdir, env, "plain")
    check(status == 1, f"a file in the world's place: exit status {status}, expected 1: {lines}")
    check(lines == expected_lines("plain"),
          f"a file in the world's place: {lines}, expected {expected_lines('plain')}")
    check(snapshot(workdir) == before, "a file in the world's place: something changed")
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
            process.kill()
            process.wait()
    seconds = time.monotonic() - started
    check(not failures, f"{len(failures)} of {STARTS} starts under load did not reach the "
          f"display, e.g. {failures[:3]}")
    print(f"{STARTS} starts with {len(busy)} busy processes: every one reached the display "
          f"({seconds:.1f} s)")


def run(args):
    binary = os.path.abspath(args.binary)
    root = tempfile.mkdtemp(prefix="larch-e2e-startup-")
    workdir = os.path.join(root, "game")
    os.makedirs(os.path.join(workdir, "data", "worlds"))
    shutil.copytree(os.path.abspath(args.assets), os.path.join(workdir, "assets"))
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
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--assets", required=True)
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
