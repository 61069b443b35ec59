"""One game per world, with the real binary: a second game started on a world that a running
game has open says the world is in use and exits with a failure status without writing
anything, and a game killed with SIGKILL leaves no lock behind.

Usage: world_lock_e2e.py --binary PATH --assets DIR
"""

import argparse
import os
import shutil
import sys
import tempfile

from e2e_support import Program, TestFailure, Xvfb, wait_until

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


def check(condition, what):
    if not condition:
        raise TestFailure(what)


def play(binary, workdir, env, programs):
    first = Program([binary], env, cwd=workdir)
    programs.append(first)
    # The first frame writes chunk (0, 0): from then on the game is past its start-up.
    wait_until(lambda: first_chunk_written(workdir), 30, "the first game's chunk (0, 0)")
    before = stamps(workdir)

    second = Program([binary], env, cwd=workdir)
    programs.append(second)
    code = second.wait_exit(30)
    check(code != 0, f"the second game exited with status {code}")
    check(second.stderr == [IN_USE], f"the second game's stderr: {second.stderr!r}")
    check(stamps(workdir) == before, "the second game changed files below data/")
    check(first.process.poll() is None, "the first game ended when the second started")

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
