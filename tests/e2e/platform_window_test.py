#!/usr/bin/env python3
"""End-to-end test of the SDL backend in a real window on a private Xvfb server.

Runs tests/e2e/platform_window.cpp (its header describes the scene), then checks: the window's
title; that the captured frame shows the tinted atlas cells exactly where the zoom-4 camera puts
them, each text in its colour inside its own box (size pixels high from its y), and black
everywhere else; that after a resize to an odd size the tiles still meet without a black seam or
pixels from other atlas cells; that a key tap and a held key give one press each (auto-repeat
ignored); that a resize is reported with the new size; that Esc ends the program with status 0;
that without a display the program ends at once with one message and status 1; that a virtual
game controller reads back through the gamepad calls, with a mapping file from
$XDG_CONFIG_HOME/larch or SDL_GAMECONTROLLERCONFIG_FILE added, and that a FIFO or a 4 GiB file
in its place costs one line and no wait; and that under
a font configuration without DejaVu Sans Mono the text falls back to another monospace face,
says so once, and still keeps to its boxes; and that a still scene is presented once, yet comes
back on screen after another window covered it and after its window was hidden and shown.

Usage: platform_window_test.py PROGRAM ATLAS
"""

import os
import sys
import time

from e2e_support import (Program, TestFailure, Xvfb, check, find_window, grab_screen, read_bmp,
                         read_png, run_checks, temporary_root, wait_until, without_display, xdotool,
                         xdotool_must)

TITLE = "Larch platform check"
TOLERANCE = 2  # per channel: renderers round the tint product differently
ZOOM = 4
CAMERA_TARGET = (168, 168)
GRASS = (5, 0, (50, 120, 25))  # atlas column, row, tint
PLAYER = (25, 0, (30, 100, 120))
# (cell, world x, y) of the single cells the scene draws, and the grass block's corner and size.
CELLS = [(GRASS, 160, 160), (PLAYER, 176, 160)]
BLOCK = (96, 176, 3, 2)  # world x, y, columns, rows
RESIZED = (1001, 601)

RED = (230, 41, 55)
YELLOW = (253, 249, 0)
FPS_COLOURS = [(0, 158, 47), (255, 161, 0), (230, 41, 55)]
# Text boxes: x0, y0, x1, y1 and the colours allowed in them. A line of size 20 drawn at y fills
# rows y to y + 19; the right edge leaves room for any monospace face.
TEXT_BOXES = [
    ((5, 5, 400, 25), FPS_COLOURS, "the FPS counter"),
    ((5, 25, 400, 45), [RED], "\"Larch 0123\""),
    ((10, 45, 400, 65), [YELLOW], "\"Grid: (10,10)\""),
]
NO_DEJAVU_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><pattern>
    <patelt name="family"><string>DejaVu Sans Mono</string></patelt>
  </pattern></rejectfont></selectfont>
</fontconfig>
"""


def close(a, b, tolerance=TOLERANCE):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def coverage(pixel, colour):
    """How much of colour the pixel shows, judged by the colour's strongest channel."""
    strongest = max(range(3), key=lambda i: colour[i])
    return pixel[strongest] / colour[strongest]


def shade_of(pixel, colour, tolerance=3):
    """True when pixel is colour scaled by some coverage, as anti-aliased text over black is."""
    k = coverage(pixel, colour)
    return all(abs(p - k * c) <= tolerance for p, c in zip(pixel, colour))


def tinted(atlas, cell, dx, dy):
    """The colour of atlas pixel (dx, dy) of the cell, tinted and drawn over black."""
    column, row, tint = cell
    r, g, b, a = atlas[row * 16 + dy][column * 16 + dx]
    return tuple(round(c * t / 255 * a / 255) for c, t in zip((r, g, b), tint))


def screen_of(world, offset):
    return tuple((w - t) * ZOOM + o for w, t, o in zip(world, CAMERA_TARGET, offset))


def scene_cells():
    """(cell, world x, y) of every tile the scene draws."""
    bx, by, columns, rows = BLOCK
    return CELLS + [(GRASS, bx + 16 * c, by + 16 * r) for c in range(columns) for r in range(rows)]


def check_frame(capture, atlas_path):
    width, height, screen = read_bmp(capture)
    if (width, height) != (1280, 720):
        raise TestFailure(f"captured frame is {width}x{height}, expected 1280x720")
    _, _, atlas = read_png(atlas_path)
    explained = set()  # pixels the checks below account for

    for cell, wx, wy in scene_cells():
        left, top = screen_of((wx, wy), (640, 360))
        wrong = []
        for dy in range(64):
            for dx in range(64):
                want = tinted(atlas, cell, dx // ZOOM, dy // ZOOM)
                got = screen[top + dy][left + dx]
                if not close(got, want):
                    wrong.append(((left + dx, top + dy), got, want))
                explained.add((left + dx, top + dy))
        if wrong:
            raise TestFailure(f"cell {cell[:2]} at world ({wx},{wy}): {len(wrong)} pixels "
                              f"differ, e.g. {wrong[:3]} (position, got, expected)")

    for (x0, y0, x1, y1), colours, what in TEXT_BOXES:
        lit = []
        for y in range(y0, y1):
            for x in range(x0, x1):
                explained.add((x, y))
                if screen[y][x] != (0, 0, 0):
                    lit.append(screen[y][x])
        # Thin faces cover few pixels fully: count those mostly covered.
        if not any(sum(shade_of(p, c) and coverage(p, c) >= 0.6 for p in lit) >= 30
                   for c in colours):
            raise TestFailure(f"{what}: fewer than 30 pixels mostly in {colours} in its box "
                              f"{(x0, y0, x1, y1)}; {len(lit)} lit")
        off_colour = [p for p in lit if not any(shade_of(p, c) for c in colours)]
        if off_colour:
            raise TestFailure(f"{what}: pixels in its box not in a shade of {colours} (another "
                              f"line reaching into it?): {off_colour[:5]}")

    stray = [(x, y, screen[y][x]) for y in range(height) for x in range(width)
             if (x, y) not in explained and screen[y][x] != (0, 0, 0)]
    if stray:
        raise TestFailure(f"{len(stray)} pixels lit outside the scene, e.g. {stray[:5]}")


def check_resized_frame(capture, atlas_path):
    """At an odd window size the camera's offset is a half pixel: the grass block must still be
    solid, every pixel inside it a colour of the grass cell (no black seam between tiles and
    nothing from a neighbouring atlas cell)."""
    width, height, screen = read_bmp(capture)
    if (width, height) != RESIZED:
        raise TestFailure(f"captured resized frame is {width}x{height}, expected {RESIZED}")
    _, _, atlas = read_png(atlas_path)
    colours = {tinted(atlas, GRASS, dx, dy) for dx in range(16) for dy in range(16)}
    bx, by, columns, rows = BLOCK
    left, top = screen_of((bx, by), (width / 2, height / 2))
    right, bottom = left + 64 * columns, top + 64 * rows
    # Edges on half pixels may round either way: look one pixel inside them.
    wrong = [((x, y), screen[y][x])
             for y in range(int(top) + 1, int(bottom))
             for x in range(int(left) + 1, int(right))
             if not any(close(screen[y][x], c) for c in colours)]
    if wrong:
        black_rows = sorted({y for (x, y), p in wrong if p == (0, 0, 0)})
        raise TestFailure(f"after the resize to {width}x{height}, {len(wrong)} pixels inside the "
                          f"grass block are not grass, e.g. {wrong[:4]}; black rows {black_rows[:8]}")


def run_window(program, atlas, workdir, env=None, full=True):
    """Runs the scene and checks its frame; with full, also keys, the resize and Esc. Returns
    the program's standard error."""
    capture = os.path.join(workdir, "frame.bmp")
    resized = os.path.join(workdir, "frame-resized.bmp")
    for path in (capture, resized):
        if os.path.exists(path):
            os.remove(path)
    with Xvfb() as x:
        app = Program([program, atlas, capture], dict(x.env, **(env or {})))
        try:
            window = find_window(x.env, TITLE, timeout=30)
            name = xdotool(x.env, "getwindowname", window)
            if name != TITLE:
                raise TestFailure(f"window title is {name!r}, expected {TITLE!r}")
            wait_until(lambda: os.path.exists(capture), 30, "the captured frame")
            check_frame(capture, atlas)

            if full:
                xdotool_must(x.env, "windowfocus", "--sync", window)
                xdotool_must(x.env, "key", "d")
                app.wait_for_line(r"^pressed D 1$", 10)
                app.wait_for_line(r"^released D after \d+ frames, presses 1$", 10)
                mark = len(app.stdout)
                xdotool_must(x.env, "keydown", "d")
                app.wait_for_line(r"^held D 45 frames$", 10, start=mark)
                xdotool_must(x.env, "keyup", "d")
                released = app.wait_for_line(r"^released D after (\d+) frames, presses (\d+)$",
                                             10, start=mark)
                if released.group(2) != "2":
                    raise TestFailure(f"holding D counted {int(released.group(2)) - 1} presses")

                xdotool_must(x.env, "windowsize", window, *map(str, RESIZED))
                app.wait_for_line(r"^resized %d %d$" % RESIZED, 10)
                wait_until(lambda: os.path.exists(resized), 10, "the frame after the resize")
                check_resized_frame(resized, atlas)

            xdotool_must(x.env, "windowfocus", "--sync", window)
            xdotool_must(x.env, "key", "Escape")
            code = app.wait_exit(10)
            if code != 0:
                raise TestFailure(f"exit status {code} after Esc; stderr: {app.stderr}")
            app.wait_for_line(r"^closed after \d+ frames$", 1)
            print("window: " + "; ".join(app.stdout[:1] + app.stdout[-1:]))
            return app.stderr
        except TestFailure as failure:
            app.kill()
            raise TestFailure(f"{failure}; stdout: {app.stdout[-5:]} stderr: {app.stderr}; "
                              f"{x.state()}")
        finally:
            app.kill()


def scene_mismatches(screen, atlas, origin):
    """Pixels of the scene's tiles that the screen, with the window at origin, does not show."""
    bad = 0
    for cell, wx, wy in scene_cells():
        left, top = screen_of((wx, wy), (640, 360))
        for dy in range(64):
            for dx in range(64):
                got = screen.rgb(origin[0] + left + dx, origin[1] + top + dy)
                bad += not close(got, tinted(atlas, cell, dx // ZOOM, dy // ZOOM))
    return bad


class Rows:
    """A read_bmp picture seen as a screen with the window at (0, 0)."""

    def __init__(self, rows):
        self.rows = rows

    def rgb(self, x, y):
        return self.rows[y][x]


MARKER = (800, 328)  # screen corner of the grass cell the second read-back adds


def check_read_back(path, atlas, marked):
    """A frame LoadImageFromScreen read: the scene's cells, and the marker cell only if drawn."""
    width, height, rows = read_bmp(path)
    if (width, height) != (1280, 720):
        raise TestFailure(f"{path}: {width}x{height}, expected 1280x720")
    bad = scene_mismatches(Rows(rows), atlas, (0, 0))
    if bad:
        raise TestFailure(f"{path}: {bad} pixels of the scene's cells are wrong (a black or "
                          f"stale read?)")
    left, top = MARKER
    wrong = sum(not close(rows[top + dy][left + dx],
                          tinted(atlas, GRASS, dx // ZOOM, dy // ZOOM) if marked else (0, 0, 0))
                for dy in range(64) for dx in range(64))
    if wrong:
        raise TestFailure(f"{path}: {wrong} pixels of the marker cell are wrong; drawn before "
                          f"the read: {marked}")


def run_still(program, atlas_path, workdir):
    """Frames equal to the one on screen are not presented, yet the picture comes back after
    another window covered it and after its window was hidden and shown: without a compositor
    (as here) the X server keeps no copy of the pixels it took away. A frame read back is always
    drawn (what was drawn before the read is in the image) and presented, and so is the frame
    that toggles full screen."""
    _, _, atlas = read_png(atlas_path)
    read_path = os.path.join(workdir, "read.bmp")
    with Xvfb() as x:
        app = Program([program, atlas_path, "--still", read_path], x.env)
        try:
            window = find_window(x.env, TITLE, timeout=30)
            geometry = dict(line.split("=") for line in
                            xdotool_must(x.env, "getwindowgeometry", "--shell", window).splitlines())
            origin = (int(geometry["X"]), int(geometry["Y"]))

            def presented():
                line = app.wait_for_line(r"^frames \d+ presented (\d+)$", 10, start=len(app.stdout))
                return int(line.group(1))

            def shown():
                return scene_mismatches(grab_screen(x.env), atlas, origin) == 0

            def gone():
                return not shown()

            wait_until(shown, 30, "the still scene on screen")
            count = presented()
            if presented() != count:
                raise TestFailure("a second of the same picture was presented again")

            # A window over the scene, then taken away.
            left, top = origin[0] + 540, origin[1] + 260
            cover = Program(["xlogo", "-geometry", f"200x200+{left}+{top}"], x.env)
            try:
                wait_until(gone, 20, "another window over the scene")
            finally:
                cover.kill()
            wait_until(shown, 10, "the scene drawn again once uncovered")

            xdotool_must(x.env, "windowunmap", "--sync", window)
            wait_until(gone, 20, "the scene's window hidden")
            xdotool_must(x.env, "windowmap", "--sync", window)
            wait_until(shown, 10, "the scene drawn again once shown")
            if presented() <= count:
                raise TestFailure("the scene came back without a frame presented")

            def press(key, pattern):
                """The counts before and after the frame the key acted in."""
                start = len(app.stdout)
                xdotool_must(x.env, "key", key)
                line = app.wait_for_line(pattern, 10, start=start)
                before, after = int(line.group("before")), int(line.group("after"))
                if after != before + 1:
                    raise TestFailure(f"{key}'s frame was not presented: {line.group(0)}")
                return line

            xdotool_must(x.env, "windowfocus", "--sync", window)
            presented()  # the window events' frames are behind
            press("F12", r"^read presented (?P<before>\d+) (?P<after>\d+)$")
            app.wait_for_line(r"^read marked$", 10)
            if any(line.startswith("read FAIL") for line in app.stdout):
                raise TestFailure("a read-back was not saved")
            check_read_back(read_path, atlas, marked=False)
            check_read_back(read_path[:-4] + "-marked.bmp", atlas, marked=True)

            for state in ("1", "0"):
                press("F11", rf"^fullscreen {state} presented (?P<before>\d+) (?P<after>\d+)$")
            xdotool_must(x.env, "windowfocus", "--sync", window)
            xdotool_must(x.env, "key", "Escape")
            code = app.wait_exit(10)
            if code != 0:
                raise TestFailure(f"exit status {code} after Esc; stderr: {app.stderr}")
            print(f"still scene: {count} frames presented before the window events")
        except TestFailure as failure:
            raise TestFailure(f"still scene: {failure}; stdout: {app.stdout[-5:]} "
                              f"stderr: {app.stderr}; {x.state()}")
        finally:
            app.kill()


def unused_display():
    number = 4000
    while os.path.exists(f"/tmp/.X11-unix/X{number}"):
        number += 1
    return f":{number}"


# (what, environment changes, text the one message must hold); None removes a variable.
NO_DISPLAY_CASES = [
    ("nothing set", {"SDL_VIDEODRIVER": None},
     "no display (DISPLAY is not set, WAYLAND_DISPLAY is not set)"),
    ("unreachable DISPLAY", {"SDL_VIDEODRIVER": None, "DISPLAY": unused_display()},
     "cannot be reached, WAYLAND_DISPLAY is not set): x11: "),
    ("x11 forced", {"SDL_VIDEODRIVER": "x11"}, "DISPLAY is not set"),
]


def run_without_display(program, atlas, workdir):
    for what, changes, message in NO_DISPLAY_CASES:
        env = without_display()
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        started = time.monotonic()
        app = Program([program, atlas, os.path.join(workdir, "never.bmp")], env)
        try:
            code = app.wait_exit(10)
        finally:
            app.kill()
        seconds = time.monotonic() - started
        if code != 1:
            raise TestFailure(f"without a display ({what}): exit status {code}, expected 1")
        if len(app.stderr) != 1 or "InitWindow" not in app.stderr[0] or \
                message not in app.stderr[0]:
            raise TestFailure(f"without a display ({what}): expected one InitWindow message "
                              f"holding {message!r}, got {app.stderr}")
        if app.stdout != ["closed after 0 frames"]:
            raise TestFailure(f"without a display ({what}): the loop ran: {app.stdout}")
        print(f"no display ({what}, {seconds:.2f} s): {app.stderr[0]}")


def run_without_dejavu(program, atlas, workdir):
    conf = os.path.join(workdir, "no-dejavu.conf")
    with open(conf, "w") as f:
        f.write(NO_DEJAVU_CONF)
    stderr = run_window(program, atlas, workdir, {"FONTCONFIG_FILE": conf}, full=False)
    prefix = 'DrawText: font family "DejaVu Sans Mono" is not installed; using "'
    if len(stderr) != 1 or not stderr[0].startswith(prefix) or not stderr[0].endswith('"'):
        raise TestFailure(f"without DejaVu Sans Mono: expected one fallback line, got {stderr}")
    used = stderr[0][len(prefix):-1]
    if not os.path.isfile(used) or "DejaVuSansMono" in os.path.basename(used):
        raise TestFailure(f"without DejaVu Sans Mono: the fallback font is {used!r}")
    print("fallback font: " + stderr[0])


# A mapping for a pad no machine has: the program asks SDL whether it knows it.
MAPPING_GUID = "03000000aaaa0000bbbb000000000000"


def run_gamepad_program(program, atlas, guid, env):
    """Runs the gamepad checks; their output lines and standard error."""
    with Xvfb() as x:
        # SDL holds back a pad's events while none of its windows has the keyboard focus, and
        # without a window manager nothing gives the window the focus for sure.
        env = dict(x.env, SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS="1", **env)
        app = Program([program, atlas, "--gamepad", guid], env)
        try:
            code = app.wait_exit(60)
        finally:
            app.kill()
    failed = [line for line in app.stdout if not line.startswith("ok ")][:-1]
    if code != 0 or failed or not app.stdout or \
            app.stdout[-1] != "gamepad checks done, 0 failed":
        raise TestFailure(f"virtual gamepad: status {code}, {failed or app.stdout[-3:]}; "
                          f"stderr {app.stderr}")
    return app.stdout, app.stderr


def run_gamepad(program, atlas, workdir):
    config = os.path.join(workdir, "config")
    os.makedirs(os.path.join(config, "larch"), exist_ok=True)
    with open(os.path.join(config, "larch", "gamecontrollerdb.txt"), "w") as f:
        f.write(f"{MAPPING_GUID},Larch Test Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n")
    stdout, stderr = run_gamepad_program(program, atlas, MAPPING_GUID,
                                         {"XDG_CONFIG_HOME": config,
                                          "SDL_GAMECONTROLLERCONFIG_FILE": ""})
    if stderr:
        raise TestFailure(f"virtual gamepad: stderr {stderr}")
    print(f"gamepad: {len(stdout) - 1} checks passed")

    # A mapping file the environment names but that is not there: one line, pads still work.
    missing = os.path.join(workdir, "no-such-mappings.txt")
    _, stderr = run_gamepad_program(program, atlas, "-",
                                    {"SDL_GAMECONTROLLERCONFIG_FILE": missing})
    if len(stderr) != 1 or \
            not stderr[0].startswith(f'Gamepads: cannot read mappings "{missing}"'):
        raise TestFailure(f"a missing mapping file: expected one line, got {stderr}")
    print("missing mapping file: " + stderr[0])

    # The same file named by SDL_GAMECONTROLLERCONFIG_FILE: read by the game, as text.
    named = os.path.join(workdir, "named-mappings.txt")
    with open(named, "w") as f:
        f.write(f"{MAPPING_GUID},Larch Test Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n")
    _, stderr = run_gamepad_program(program, atlas, MAPPING_GUID,
                                    {"SDL_GAMECONTROLLERCONFIG_FILE": named})
    if stderr:
        raise TestFailure(f"a named mapping file: stderr {stderr}")

    # A FIFO without a writer, or a 4 GiB sparse file, in the file's place, named or found in
    # the configuration directory: start-up goes on at once with one line, pads work with SDL's
    # own mappings (a blocked open would end in the program's timeout).
    hostile = os.path.join(workdir, "hostile")
    os.makedirs(os.path.join(hostile, "larch"))
    fifo = os.path.join(hostile, "larch", "gamecontrollerdb.txt")
    os.mkfifo(fifo)
    sparse = os.path.join(workdir, "sparse-mappings.txt")
    with open(sparse, "wb") as f:
        f.truncate(4 << 30)
    cases = [
        ("a FIFO named", {"SDL_GAMECONTROLLERCONFIG_FILE": fifo}, fifo, "not a regular file"),
        ("a FIFO in the configuration", {"SDL_GAMECONTROLLERCONFIG_FILE": "",
                                         "XDG_CONFIG_HOME": hostile}, fifo, "not a regular file"),
        ("a 4 GiB sparse file", {"SDL_GAMECONTROLLERCONFIG_FILE": sparse}, sparse,
         "it is 4294967296 bytes, more than the 1048576 (1 MiB) a mapping file may have"),
    ]
    for what, env, path, reason in cases:
        _, stderr = run_gamepad_program(program, atlas, "-", env)
        expected = f'Gamepads: cannot read mappings "{path}": {reason}; using SDL\'s own'
        if stderr != [expected]:
            raise TestFailure(f"{what}: expected [{expected!r}], got {stderr}")
        print(f"{what}: {stderr[0]}")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, atlas = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    workdir = temporary_root("platform")

    def body(games):
        run_without_display(program, atlas, workdir)
        run_gamepad(program, atlas, workdir)
        stderr = run_window(program, atlas, workdir)
        check(not stderr, f"the window wrote to standard error: {stderr}")
        run_without_dejavu(program, atlas, workdir)
        run_still(program, atlas, workdir)

    return run_checks("platform window e2e", workdir, body)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
