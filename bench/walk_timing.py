#!/usr/bin/env python3
"""Measures frame times of the real game in a real window while the player walks.

Starts a private Xvfb, runs larch_frame_timing (the game's own frames over the SDL backend) in a
temporary directory with a copy of assets/, and holds W and S in turn with xdotool so that the
player walks up and down column 10 across the chunk border at y = 0 for the given time. Prints
the probe's summary: median and worst frame time, and the number of border crossings.
With the pattern "east" it holds D instead, so that the player walks into fresh territory and
every border crossing generates and writes new chunks; a tree in the way is collected with the
Right arrow, anything else solid is sidestepped. WALK_TRACE=1 echoes each step on stderr.

    bench/walk_timing.py build/release/bench/larch_frame_timing assets [seconds] [east]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TOP, BOTTOM = -4, 3  # grid rows the walk turns at; the border lies between -1 and 0


def main():
    binary, assets = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0
    east = len(sys.argv) > 4 and sys.argv[4] == "east"
    root = tempfile.mkdtemp(prefix="larch-walk-")
    shutil.copytree(assets, os.path.join(root, "assets"))

    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen",
                             "0", "1280x720x24"], pass_fds=[write_fd],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = pipe.readline().strip()
    env = dict(os.environ, DISPLAY=f":{display}")
    env.pop("WAYLAND_DISPLAY", None)

    def xdotool(*args, timeout=10):
        return subprocess.run(["xdotool", *args], env=env, check=True, capture_output=True,
                              text=True, timeout=timeout).stdout

    game = subprocess.Popen([binary], cwd=root, env=env, stdout=subprocess.PIPE, text=True,
                            bufsize=1)
    rows, steps, summary = [], [], []
    changed = threading.Condition()

    def read():
        for line in game.stdout:
            with changed:
                if line.startswith("step "):
                    rows.append(int(line.split()[2]))
                    if os.environ.get("WALK_TRACE"):
                        print(line.strip(), file=sys.stderr)
                    steps.append(time.monotonic())
                else:
                    summary.append(line.rstrip("\n"))
                changed.notify_all()

    threading.Thread(target=read, daemon=True).start()
    try:
        window = xdotool("search", "--sync", "--name", "^Larch game$", timeout=30).split()[0]
        xdotool("mousemove", "--window", window, "100", "100")
        xdotool("windowfocus", "--sync", window)
        chunk = os.path.join(root, "data", "worlds", "test_world", "chunks", "0_0.chunk")
        deadline = time.monotonic() + 30
        while not os.path.exists(chunk):
            if time.monotonic() > deadline:
                raise SystemExit("the game did not start")
            time.sleep(0.02)

        if east:
            def wait_for_step(count, timeout):
                with changed:
                    return changed.wait_for(lambda: len(steps) > count, timeout=timeout)

            side_key = "s"
            xdotool("keydown", "d")
            wait_for_step(0, 30)
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                with changed:
                    count = len(steps)
                if wait_for_step(count, 0.4):
                    continue
                # Blocked: a tree is collected with the Right arrow (the mode is INTERACT);
                # anything else is sidestepped, keeping the side that worked last.
                xdotool("key", "Right")
                if wait_for_step(count, 0.4):
                    continue
                xdotool("keyup", "d")
                for side in (side_key, "w" if side_key == "s" else "s", "a"):
                    with changed:
                        count = len(steps)
                    xdotool("keydown", side)
                    moved = wait_for_step(count, 0.4)
                    xdotool("keyup", side)
                    if moved:
                        if side != "a":
                            side_key = side
                        break
                xdotool("keydown", "d")
            xdotool("keyup", "d")
            xdotool("key", "Escape")
            game.wait(timeout=30)
            with changed:
                print("\n".join(summary))
            return

        key, turn_at = "w", TOP
        xdotool("keydown", key)
        end = None
        while True:
            with changed:
                changed.wait(0.5)
                y = rows[-1] if rows else None
                if rows and end is None:
                    end = time.monotonic() + seconds
            if end is not None and time.monotonic() >= end:
                break
            if y is not None and ((key == "w" and y <= turn_at) or (key == "s" and y >= turn_at)):
                xdotool("keyup", key)
                key, turn_at = ("s", BOTTOM) if key == "w" else ("w", TOP)
                xdotool("keydown", key)
        xdotool("keyup", key)
        xdotool("key", "Escape")
        game.wait(timeout=30)
        with changed:
            print("\n".join(summary))
    finally:
        if game.poll() is None:
            game.kill()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
