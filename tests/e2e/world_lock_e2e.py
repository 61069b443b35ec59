"""One game per world, with the real binary: a second game started on a world that a running
game has open says the world is in use and exits with a failure status without writing
anything, and a game killed with SIGKILL leaves no lock behind. With its standard error in a
file, as when started from a menu, the second game also shows the message in a box titled
"Larch game", which Return closes, and never opens a game window.

Usage: world_lock_e2e.py --binary PATH --assets DIR
"""

import argparse
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile

from e2e_support import Program, TestFailure, Xvfb, wait_until, xdotool

CHUNKS = os.path.join("data", "worlds", "test_world", "chunks")
IN_USE = "World data/worlds/test_world is in use by another game"


def stamps(workdir):
    """Every entry below data/ with its size and modification time."""
    found = {}
    for top, dirs, files in os.walk(os.path.join(workdir, "data")):
        for name in dirs + files:
            path = os.path.join(top, name)
            status = os.lstat(path)
            found[path] = (status.st_size, status.st_mtime_ns)
    return found


def first_chunk_written(workdir):
    return os.path.isfile(os.path.join(workdir, CHUNKS, "0_0.chunk"))


def top_level_windows(env):
    """(id, name, class, width, height) of every window on the root, from xwininfo: xdotool
    cannot match the name SDL gives its message box, stored as UTF-8 only."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, check=True,
                          capture_output=True, text=True, timeout=10).stdout
    found = []
    for match in re.finditer(r'^\s+(0x[0-9a-f]+) "(.*)": \((.*)\)\s+(\d+)x(\d+)\+', tree, re.M):
        found.append((match[1], match[2], match[3], int(match[4]), int(match[5])))
    return found


def game_windows(env):
    return [w for w in top_level_windows(env) if w[2] == '"larch" "larch"']


def message_boxes(env):
    return [w for w in top_level_windows(env) if w[1] == "Larch game" and w[2] == ""]


def check(condition, what):
    if not condition:
        raise TestFailure(what)


def play(binary, workdir, env, programs):
    first = Program([binary], env, cwd=workdir)
    programs.append(first)
    # The first frame writes chunk (0, 0): from then on the game is past its start-up.
    wait_until(lambda: first_chunk_written(workdir), 30, "the first game's chunk (0, 0)")
    before = stamps(workdir)

    check(len(game_windows(env)) == 1, f"one game window: {top_level_windows(env)}")

    # Standard error to a file, as a game started from a menu has it.
    log_path = os.path.join(os.path.dirname(workdir), "second.log")
    with open(log_path, "w") as log:
        second = subprocess.Popen([binary], env=env, cwd=workdir, stdout=subprocess.DEVNULL,
                                  stderr=log)
    try:
        box = wait_until(lambda: message_boxes(env) or second.poll() is not None, 30,
                         "the second game's message box")
        check(second.poll() is None,
              f"the second game exited with status {second.poll()} and showed no box")
        box_id, _, _, width, height = box[0]
        check((width, height) != (1280, 720), f"the box is a box, {width} x {height}")
        with open(log_path) as log:
            check(log.read() == IN_USE + "\n", "the second game's standard error holds the message")
        check(len(game_windows(env)) == 1, f"the second game opened no game window: "
              f"{top_level_windows(env)}")
        # No window manager: the box gets the focus directly, then Return presses its button.
        wait_until(lambda: xdotool(env, "windowfocus", "--sync", str(int(box_id, 16))) is not None,
                   10, "the focus on the message box")
        check(xdotool(env, "key", "Return") is not None, "xdotool key Return")
        try:
            code = second.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise TestFailure("the second game did not exit after Return closed its box")
    finally:
        if second.poll() is None:
            second.kill()
            second.wait()
    check(code == 1, f"the second game exited with status {code}")
    check(not message_boxes(env), "the box is gone")
    check(stamps(workdir) == before, "the second game changed files below data/")
    check(first.process.poll() is None, "the first game ended when the second started")

    # On a terminal it only prints, as ever, and exits at once.
    controller, terminal = pty.openpty()
    try:
        on_terminal = subprocess.Popen([binary], env=env, cwd=workdir, stdout=subprocess.DEVNULL,
                                       stderr=terminal)
        try:
            code = on_terminal.wait(timeout=30)
        except subprocess.TimeoutExpired:
            on_terminal.kill()
            on_terminal.wait()
            raise TestFailure("with standard error on a terminal the second game did not exit")
        check(code == 1, f"on a terminal the second game exited with status {code}")
        printed = os.read(controller, 4096).decode()
        check(printed == IN_USE + "\r\n", f"on a terminal it printed {printed!r}")
    finally:
        os.close(controller)
        os.close(terminal)

    # Killed, the first game leaves no lock: a third game plays, and its first frame writes the
    # chunk that was removed.
    first.kill()
    os.remove(os.path.join(workdir, CHUNKS, "0_0.chunk"))
    third = Program([binary], env, cwd=workdir)
    programs.append(third)
    wait_until(lambda: first_chunk_written(workdir) or third.process.poll() is not None, 30,
               "the third game's chunk (0, 0)")
    check(third.process.poll() is None,
          f"the third game ended with status {third.process.poll()}: {third.stderr!r}")
    check(IN_USE not in third.stderr, "the third game found the world in use")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--assets", required=True)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="larch-e2e-lock-")
    workdir = os.path.join(root, "game")
    os.mkdir(workdir)
    shutil.copytree(os.path.abspath(args.assets), os.path.join(workdir, "assets"))
    programs = []
    try:
        with Xvfb() as xvfb:
            play(os.path.abspath(args.binary), workdir, xvfb.env, programs)
        print("world lock e2e: all checks passed")
        return 0
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        for program in programs:
            program.kill()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
