#!/usr/bin/env python3
"""Measures frame times and the processor share of the real game in a real window while the
player stands still and while it walks.

Starts a private Xvfb, runs larch_frame_timing (the game's own frames over the SDL backend) in a
temporary directory with a copy of assets/, and holds W and S in turn with xdotool so that the
player walks up and down column 10 across the chunk border at y = 0 for the given time, after
standing still for as long. Prints the probe's summary (median and worst frame time, border
crossings, every frame over 33 ms with what it spent its time on) and the game's processor time
standing and walking, each as a share of one core.
With the pattern "east" it holds D instead, so that the player walks into fresh territory and
every border crossing generates and writes new chunks; a tree in the way is collected with the
Right arrow, anything else solid is sidestepped. WALK_TRACE=1 echoes each step on stderr.

    bench/walk_timing.py build/release/bench/larch_frame_timing assets [seconds] [east]
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_support import Program, TestFailure, Xvfb, find_window, wait_until, xdotool_must  # noqa: E402

TOP, BOTTOM = -4, 3  # grid rows the walk turns at; the border lies between -1 and 0
TICKS = os.sysconf("SC_CLK_TCK")


class CpuShare:
    """The processor time a process (and its main thread) uses from creation to stop()."""

    def __init__(self, pid):
        self.pid = pid
        self.wall, self.cpu, self.main = time.monotonic(), cpu_seconds(pid), cpu_seconds(pid, pid)

    def stop(self):
        self.wall = time.monotonic() - self.wall
        self.cpu = cpu_seconds(self.pid) - self.cpu
        self.main = cpu_seconds(self.pid, self.pid) - self.main
        return self

    def report(self, what):
        # The main thread runs the game and the frame limiter; the others are the renderer's.
        return (f"game processor time {what}: {self.cpu:.2f} s of {self.wall:.1f} s, "
                f"{100 * self.cpu / self.wall:.1f} % of one core, of which the main thread "
                f"{100 * self.main / self.wall:.1f} %")


def cpu_seconds(pid, thread=None):
    """User plus system time the process (or one of its threads) has used so far, in seconds."""
    with open(f"/proc/{pid}/task/{thread}/stat" if thread else f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


class Walk:
    def __init__(self, game, env):
        self.game = game
        self.env = env

    def key(self, *args):
        xdotool_must(self.env, *args)

    def steps(self):
        return [line for line in self.game.stdout if line.startswith("step ")]

    def wait_for_step(self, count, timeout):
        """True once more than count steps were made, False after timeout seconds."""
        try:
            wait_until(lambda: len(self.steps()) > count, timeout, "a step")
            return True
        except TestFailure:
            return False

    def row(self):
        steps = self.steps()
        return int(steps[-1].split()[2]) if steps else None

    def border(self, seconds):
        key, turn_at = "w", TOP
        self.key("keydown", key)
        self.wait_for_step(0, 30)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            count = len(self.steps())
            self.wait_for_step(count, 0.5)
            y = self.row()
            if os.environ.get("WALK_TRACE"):
                print(f"row {y}", file=sys.stderr)
            if y is not None and ((key == "w" and y <= turn_at) or (key == "s" and y >= turn_at)):
                self.key("keyup", key)
                key, turn_at = ("s", BOTTOM) if key == "w" else ("w", TOP)
                self.key("keydown", key)
        self.key("keyup", key)

    def east(self, seconds):
        side_key = "s"
        self.key("keydown", "d")
        self.wait_for_step(0, 30)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            count = len(self.steps())
            if self.wait_for_step(count, 0.4):
                continue
            # Blocked: a tree is collected with the Right arrow (the mode is INTERACT); anything
            # else is sidestepped, keeping the side that worked last.
            self.key("key", "Right")
            if self.wait_for_step(count, 0.4):
                continue
            self.key("keyup", "d")
            for side in (side_key, "w" if side_key == "s" else "s", "a"):
                count = len(self.steps())
                self.key("keydown", side)
                moved = self.wait_for_step(count, 0.4)
                self.key("keyup", side)
                if moved:
                    if side != "a":
                        side_key = side
                    break
            self.key("keydown", "d")
        self.key("keyup", "d")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, assets = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0
    east = len(sys.argv) > 4 and sys.argv[4] == "east"
    root = tempfile.mkdtemp(prefix="larch-walk-")
    shutil.copytree(assets, os.path.join(root, "assets"))
    game = None
    try:
        with Xvfb() as x:
            game = Program([binary], x.env, cwd=root)
            window = find_window(x.env, "Larch game", 30)
            walk = Walk(game, x.env)
            walk.key("mousemove", "--window", window, "100", "100")
            walk.key("windowfocus", "--sync", window)
            chunk = os.path.join(root, "data", "worlds", "test_world", "chunks", "0_0.chunk")
            wait_until(lambda: os.path.exists(chunk), 30, "the first chunk file")

            pid = game.process.pid
            standing = CpuShare(pid)
            wait_until(lambda: time.monotonic() - standing.wall >= seconds or
                       game.process.poll() is not None, seconds + 10, "the end of standing still")
            standing.stop()
            walking = CpuShare(pid)
            walk.east(seconds) if east else walk.border(seconds)
            walking.stop()

            walk.key("key", "Escape")
            code = game.wait_exit(30)
        for line in game.stdout:
            if not line.startswith("step "):
                print(line)
        print(standing.report("standing still"))
        print(f"{walking.report('during the walk')} (nproc {os.cpu_count()}); exit status {code}")
        return 0 if code == 0 else 1
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        if game:
            print("\n".join(game.stderr), file=sys.stderr)
        return 1
    finally:
        if game:
            game.kill()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
