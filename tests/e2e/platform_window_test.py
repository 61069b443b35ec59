#!/usr/bin/env python3
"""End-to-end test of the SDL backend in a real window on a private Xvfb server.

Runs tests/e2e/platform_window.cpp (its header describes the scene), then checks: the window's
title; that the captured frame shows the tinted atlas cells exactly where the zoom-4 camera puts
them, the text in its colour, and black everywhere else; that a key tap and a held key give one
press each (auto-repeat ignored); that a resize is reported with the new size; that Esc ends the
program with status 0; and that without a display the program ends at once with one message.

Usage: platform_window_test.py PROGRAM ATLAS
"""

import os
import sys
import tempfile

from e2e_support import (Program, TestFailure, Xvfb, find_window, read_bmp, read_png,
                         wait_until, xdotool)

TITLE = "Larch platform check"
TOLERANCE = 2  # per channel: renderers round the tint product differently

# (atlas column, row, tint, screen left, top) of the two cells the scene draws.
CELLS = [
    (5, 0, (50, 120, 25), 608, 328),
    (25, 0, (30, 100, 120), 672, 328),
]
TEXT_BOX = (5, 25, 260, 50)  # x0, y0, x1, y1: "Larch 0123", size 20, RED
FPS_BOX = (5, 5, 120, 25)
RED = (230, 41, 55)
FPS_COLOURS = [(0, 158, 47), (255, 161, 0), (230, 41, 55)]


def close(a, b, tolerance=TOLERANCE):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def expected_cell_pixel(atlas, column, row, tint, dx, dy):
    """The colour of screen pixel (dx, dy) inside a 64 x 64 cell drawn over black."""
    r, g, b, a = atlas[row * 16 + dy // 4][column * 16 + dx // 4]
    return tuple(round(c * t / 255 * a / 255) for c, t in zip((r, g, b), tint))


def check_frame(capture, atlas_path):
    width, height, screen = read_bmp(capture)
    if (width, height) != (1280, 720):
        raise TestFailure(f"captured frame is {width}x{height}, expected 1280x720")
    _, _, atlas = read_png(atlas_path)
    explained = set()  # pixels the checks below account for

    for column, row, tint, left, top in CELLS:
        wrong = []
        for dy in range(64):
            for dx in range(64):
                want = expected_cell_pixel(atlas, column, row, tint, dx, dy)
                got = screen[top + dy][left + dx]
                if not close(got, want):
                    wrong.append(((left + dx, top + dy), got, want))
                explained.add((left + dx, top + dy))
        if wrong:
            raise TestFailure(f"cell ({column},{row}): {len(wrong)} pixels differ, e.g. "
                              f"{wrong[:3]} (position, got, expected)")

    def box_pixels(box):
        x0, y0, x1, y1 = box
        for y in range(y0, y1):
            for x in range(x0, x1):
                explained.add((x, y))
                yield screen[y][x]

    text = [p for p in box_pixels(TEXT_BOX) if p != (0, 0, 0)]
    solid = [p for p in text if close(p, RED, 3)]
    if len(solid) < 40:
        raise TestFailure(f"text: only {len(solid)} pixels in {RED}, {len(text)} lit")
    # Anti-aliased edges are red scaled by coverage, blended over black.
    off_colour = [p for p in text
                  if not all(abs(c - w * p[0] / RED[0]) <= 3 for c, w in zip(p, RED))]
    if off_colour:
        raise TestFailure(f"text pixels not in a shade of red: {off_colour[:5]}")

    fps = [p for p in box_pixels(FPS_BOX) if p != (0, 0, 0)]
    if not any(sum(close(p, c, 3) for p in fps) >= 20 for c in FPS_COLOURS):
        raise TestFailure(f"FPS counter not drawn in lime, orange or red: {fps[:10]}")

    stray = [(x, y, screen[y][x]) for y in range(height) for x in range(width)
             if (x, y) not in explained and screen[y][x] != (0, 0, 0)]
    if stray:
        raise TestFailure(f"{len(stray)} pixels lit outside the scene, e.g. {stray[:5]}")


def run_window(program, atlas, workdir):
    capture = os.path.join(workdir, "frame.bmp")
    with Xvfb() as x:
        app = Program([program, atlas, capture], x.env)
        try:
            window = find_window(x.env, TITLE, timeout=30)
            name = xdotool(x.env, "getwindowname", window)
            if name != TITLE:
                raise TestFailure(f"window title is {name!r}, expected {TITLE!r}")
            wait_until(lambda: os.path.exists(capture), 30, "the captured frame")
            check_frame(capture, atlas)

            xdotool(x.env, "windowfocus", "--sync", window)
            xdotool(x.env, "key", "d")
            app.wait_for_line(r"^pressed D 1$", 10)
            app.wait_for_line(r"^released D after \d+ frames, presses 1$", 10)
            mark = len(app.stdout)
            xdotool(x.env, "keydown", "d")
            app.wait_for_line(r"^held D 45 frames$", 10, start=mark)
            xdotool(x.env, "keyup", "d")
            released = app.wait_for_line(r"^released D after (\d+) frames, presses (\d+)$", 10,
                                         start=mark)
            if released.group(2) != "2":
                raise TestFailure(f"holding D counted {int(released.group(2)) - 1} presses")

            xdotool(x.env, "windowsize", window, "1000", "600")
            app.wait_for_line(r"^resized 1000 600$", 10)

            xdotool(x.env, "key", "Escape")
            code = app.wait_exit(10)
            if code != 0:
                raise TestFailure(f"exit status {code} after Esc; stderr: {app.stderr}")
            app.wait_for_line(r"^closed after \d+ frames$", 1)
            print("window: " + "; ".join(app.stdout[:1] + app.stdout[-1:]))
        finally:
            app.kill()


def run_without_display(program, atlas, workdir):
    env = dict(os.environ, SDL_VIDEODRIVER="x11")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    app = Program([program, atlas, os.path.join(workdir, "never.bmp")], env)
    try:
        code = app.wait_exit(10)
    finally:
        app.kill()
    if code != 0:
        raise TestFailure(f"without a display: exit status {code}")
    if len(app.stderr) != 1 or "InitWindow" not in app.stderr[0]:
        raise TestFailure(f"without a display: expected one InitWindow message, got {app.stderr}")
    if app.stdout != ["closed after 0 frames"]:
        raise TestFailure(f"without a display: the loop ran: {app.stdout}")
    print("no display: " + app.stderr[0])


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, atlas = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    with tempfile.TemporaryDirectory(prefix="larch-e2e-") as workdir:
        try:
            run_without_display(program, atlas, workdir)
            run_window(program, atlas, workdir)
        except TestFailure as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
