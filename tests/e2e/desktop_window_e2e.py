#!/usr/bin/env python3
"""End-to-end test of the game's window as a desktop window.

On a private Xvfb with the openbox window manager: the window's class (WM_CLASS) is the menu
entry's StartupWMClass; its size hints let it be resized, down to 800 x 450 and with no
maximum, so that the window manager offers to resize and maximise it; its icon (_NET_WM_ICON)
is the player's atlas cell, tinted as the game draws it, at 16, 32, 48, 64, 128 and 256 pixels;
and after the window manager resizes it, to a larger, an odd and the least size, the player's
tile is again at the window's centre. Started with --fullscreen, F11 gives back a window with
the same size hints, and so does every later pair of F11.

    desktop_window_e2e.py --binary build/release/larch --assets assets --desktop-entry FILE
"""

import math
import os
import re
import subprocess
import sys

from e2e_support import (TestFailure, WindowManager, Xvfb, check, command_line, game_directory,
                         read_png, run_checks, temporary_root, wait_until, xdotool)
from game_e2e import (PLAYER_CELL, PLAYER_TINT, WINDOW_SIZE, ZOOM, Game, expected_player_pixels,
                      player_tile_mismatches)
from play_your_way_e2e import SCREEN_SIZE, grab_window

MIN_SIZE = (800, 450)
ICON_SIZES = [16, 32, 48, 64, 128, 256]
RESIZES = [(1400, 800), (1001, 601), MIN_SIZE]


def xprop(game, *names):
    result = subprocess.run(["xprop", "-id", game.window, *names], env=game.env,
                            capture_output=True, text=True, timeout=10)
    check(result.returncode == 0, f"xprop {' '.join(names)}: {result.stderr.strip()}")
    return result.stdout


def startup_wm_class(desktop_entry):
    with open(desktop_entry, encoding="utf-8") as f:
        for line in f:
            if line.startswith("StartupWMClass="):
                return line.strip().partition("=")[2]
    raise TestFailure(f"{desktop_entry} has no StartupWMClass")


def check_class(game, desktop_entry):
    wanted = startup_wm_class(desktop_entry)
    text = xprop(game, "WM_CLASS")
    found = re.findall(r'"([^"]*)"', text)
    check(len(found) == 2 and found[1] == wanted,
          f"WM_CLASS {text.strip()!r}, the menu entry's StartupWMClass is {wanted!r}")
    print(f"class: {found[1]}, as the menu entry's StartupWMClass")


def size_hints_problem(game):
    """What keeps the window from being resized and maximised, or None."""
    text = xprop(game, "WM_NORMAL_HINTS")
    if f"minimum size: {MIN_SIZE[0]} by {MIN_SIZE[1]}" not in text:
        return f"the least size is not {MIN_SIZE}: {text.strip()!r}"
    # SDL states "no maximum" as the largest size X allows.
    most = re.search(r"maximum size: (\d+) by (\d+)", text)
    if most is not None and (int(most.group(1)) < 1 << 16 or int(most.group(2)) < 1 << 16):
        return f"a maximum size: {text.strip()!r}"
    # What the window manager offers on the window's frame, as it read the hints.
    actions = xprop(game, "_NET_WM_ALLOWED_ACTIONS")
    for action in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                   "_NET_WM_ACTION_MAXIMIZE_VERT"):
        if action not in actions:
            return f"the window manager does not allow {action}: {actions.strip()!r}"
    return None


def check_size_hints(game, when="at the start"):
    # The hints and the window manager's reading of them follow a change of mode a moment later.
    problems = []

    def resizable():
        problems.append(size_hints_problem(game))
        return problems[-1] is None

    try:
        wait_until(resizable, 10, f"a resizable window {when}")
    except TestFailure:
        raise TestFailure(f"{when}: {problems[-1]}")
    print(f"size hints {when}: at least {MIN_SIZE[0]} x {MIN_SIZE[1]}, no maximum; "
          "the window manager offers resizing and maximising")


def expected_icon(atlas_path):
    """The player's cell as ARGB numbers, each channel times the tint (alpha kept)."""
    _, _, rows = read_png(atlas_path)
    cx, cy = PLAYER_CELL
    pixels = []
    for y in range(16):
        for x in range(16):
            r, g, b, a = rows[16 * cy + y][16 * cx + x]
            r, g, b = ((c * t + 127) // 255 for c, t in zip((r, g, b), PLAYER_TINT))
            pixels.append(a << 24 | r << 16 | g << 8 | b)
    return pixels


def icon_images(numbers):
    """_NET_WM_ICON's images: (width, height, ARGB pixels) each."""
    images = []
    at = 0
    while at + 2 <= len(numbers):
        width, height = numbers[at], numbers[at + 1]
        end = at + 2 + width * height
        check(width > 0 and height > 0 and end <= len(numbers),
              f"_NET_WM_ICON has a broken image of {width} x {height} at {at}")
        images.append((width, height, numbers[at + 2:end]))
        at = end
    check(at == len(numbers), f"_NET_WM_ICON has {len(numbers) - at} numbers left over")
    return images


def check_icon(game, atlas_path):
    # As numbers, not xprop's picture of them.
    text = xprop(game, "-len", str(1 << 24), "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+",
                 "_NET_WM_ICON")
    images = icon_images([int(n) for n in re.findall(r"\d+", text.partition("=")[2])])
    sizes = sorted(width for width, height, _ in images if width == height)
    check(sizes == ICON_SIZES and len(images) == len(ICON_SIZES),
          f"icons of {[(w, h) for w, h, _ in images]}, expected squares of {ICON_SIZES}")
    cell = expected_icon(atlas_path)
    for size, _, pixels in images:
        factor = size // 16
        # Each pixel of the cell as a factor x factor block: pixel art stays sharp.
        wanted = [cell[(y // factor) * 16 + x // factor] for y in range(size) for x in range(size)]
        wrong = [i for i, (got, want) in enumerate(zip(pixels, wanted)) if got != want]
        check(not wrong, f"the {size} x {size} icon differs from the player's cell at "
              f"{len(wrong)} pixels, e.g. {wrong[:5]}")
    print("icon: the player's cell, tinted, at " + ", ".join(map(str, ICON_SIZES)) + " pixels")


def wait_for_mode(game, full, when):
    """The window full screen (the screen's size) or not (1280 x 720), and the window manager
    done with the change (its _NET_WM_STATE says the same), so the next key finds it settled."""
    size = SCREEN_SIZE if full else WINDOW_SIZE

    def settled():
        state = "_NET_WM_STATE_FULLSCREEN" in xprop(game, "_NET_WM_STATE")
        return game.geometry()[2:] == size and state == full

    wait_until(settled, 20, f"{'full screen' if full else '1280 x 720'} {when}")


def press_f11(game):
    """F11 to the game's window: the window manager may still be moving the focus after the
    last change of mode, and a key pressed meanwhile would go nowhere."""
    wait_until(lambda: xdotool(game.env, "windowfocus", "--sync", game.window) is not None and
               xdotool(game.env, "getwindowfocus") == game.window, 10,
               "the keyboard focus on the game's window")
    game.tap("F11")


def check_fullscreen_start(binary, workdir, env, games):
    """--fullscreen, then F11 back to a window that can be resized and maximised, twice."""
    game = Game(binary, workdir, env, ["--fullscreen"])
    games.append(game)
    game.wait_for_window()
    wait_for_mode(game, True, "at the start")
    for round_trip in (1, 2):
        press_f11(game)
        wait_for_mode(game, False, f"after F11 (round {round_trip})")
        check_size_hints(game, f"after --fullscreen and F11 (round {round_trip})")
        press_f11(game)
        wait_for_mode(game, True, f"after F11 again (round {round_trip})")
    check(game.quit_with_escape() == 0, "exit status 0 after Esc")
    stderr = game.stop()
    check(stderr == "", f"the game wrote to standard error: {stderr}")


def wait_centred(game, cell, size, what):
    """The window at that size with the player's tile centred. At an odd size the tile's centre
    falls on a half pixel and its edges round up to the next whole pixel."""
    half_tile = 8 * ZOOM
    origin = tuple(math.floor(side / 2 - half_tile + 0.5) - (side // 2 - half_tile)
                   for side in size)

    def centred():
        if game.geometry()[2:] != size:
            return None
        shot = grab_window(game)
        return (shot.width, shot.height) == size and \
            player_tile_mismatches(shot, origin, cell, size) == 0

    wait_until(centred, 20, what)


def check_resizes(game, cell):
    for size in RESIZES:
        game.xdotool("windowsize", game.window, str(size[0]), str(size[1]))
        wait_centred(game, cell, size, f"the player centred in {size[0]} x {size[1]}")
    # Smaller than the least size: the window manager keeps it at the least.
    game.xdotool("windowsize", game.window, "300", "200")
    wait_centred(game, cell, MIN_SIZE, "no smaller than the least size, the player centred")
    print("resized to " + ", ".join(f"{w} x {h}" for w, h in RESIZES) +
          ", and not below the least: the player centred each time")


def run(args):
    binary = os.path.abspath(args.binary)
    root = temporary_root("window")
    workdir = game_directory(root, args.assets)
    atlas = os.path.join(workdir, "assets", "tiles.png")
    cell = expected_player_pixels(atlas)

    def body(games):
        with Xvfb(*SCREEN_SIZE) as xvfb:
            env = dict(xvfb.env, XDG_CONFIG_HOME=os.path.join(root, "config"))
            with WindowManager(env, root):
                game = Game(binary, workdir, env)
                games.append(game)
                game.wait_for_window()
                check_class(game, args.desktop_entry)
                check_size_hints(game)
                check_icon(game, atlas)
                check_resizes(game, cell)
                check(game.quit_with_escape() == 0, "exit status 0 after Esc")
                stderr = game.stop()
                check(stderr == "", f"the game wrote to standard error: {stderr}")
                check_fullscreen_start(binary, workdir, env, games)

    return run_checks("desktop window e2e", root, body)


def main():
    parser = command_line(__doc__, "--binary", "--assets", "--desktop-entry")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
