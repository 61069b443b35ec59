#!/usr/bin/env python3
"""End-to-end test of the real game binary in a real window.

Starts its own Xvfb, runs `larch` in a temporary working directory holding a copy of assets/,
sends real key events with xdotool, reads the game's standard output through a pipe, its chunk
files from disk and the screen through `xwd`. Every wait is for a condition, with a timeout.
Also checks that without a display the game ends at once with status 1 and writes nothing, and
that a FIFO in place of the atlas gives one warning instead of hanging start-up.

    game_e2e.py --binary build/release/larch --assets assets [--screenshot-out shot.png]
"""

import os
import shutil
import struct
import sys
import time
import zlib

# check and run_checks stay importable from here too, for programs that import them so.
from e2e_support import (Program, TestFailure, Xvfb, check, command_line, find_window,
                         game_directory, grab_screen, read_png, run_checks, temporary_root,
                         wait_until, without_display, xdotool, xdotool_must)

WINDOW_TITLE = "Larch game"
WINDOW_SIZE = (1280, 720)
SCREEN_SIZE = (1600, 900)  # larger than the window, so wherever it is placed it is all visible
CHUNKS = os.path.join("data", "worlds", "test_world", "chunks")
CHUNK_FILE_SIZE = 23572
TILE_RECORD_SIZE = 23
NOTHING_RECORD = bytes(19) + b"\xff" + bytes(3)  # cell (0, 0), tint (0, 0, 0, 255), NOTHING
PLAYER_CELL = (25, 0)
PLAYER_TINT = (30, 100, 120)
ZOOM = 4
KEY_HOLD = "0.06"  # seconds a tapped key stays down: a few frames at 60 per second


def write_png_rgb(path, width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


class Game:
    """One run of the binary on the display, in the given working directory."""

    def __init__(self, binary, workdir, env, args=()):
        self.env = env
        self.program = Program([binary, *args], env, cwd=workdir)
        self.window = None

    @property
    def lines(self):
        return list(self.program.stdout)

    def xdotool(self, *args, timeout=10):
        return xdotool_must(self.env, *args, timeout=timeout)

    def wait_for_window(self):
        self.window = find_window(self.env, WINDOW_TITLE, 30)
        # Without a window manager nothing gives the window the keyboard focus: give it directly.
        wait_until(lambda: xdotool(self.env, "mousemove", "--window", self.window, "100", "100")
                   is not None and
                   xdotool(self.env, "windowfocus", "--sync", self.window) is not None,
                   10, "the pointer and the focus on the game's window")

    def geometry(self):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", self.window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def tap(self, key):
        self.xdotool("keydown", key, "sleep", KEY_HOLD, "keyup", key)

    def running(self):
        return self.program.process.poll() is None

    def quit_with_escape(self):
        self.tap("Escape")
        return self.program.wait_exit(15)

    def stop(self):
        self.program.kill()
        return "\n".join(self.program.stderr)


def chunk_files(workdir):
    path = os.path.join(workdir, CHUNKS)
    return sorted(os.listdir(path)) if os.path.isdir(path) else []


def tile_record(workdir, chunk, local):
    with open(os.path.join(workdir, CHUNKS, f"{chunk[0]}_{chunk[1]}.chunk"), "rb") as f:
        data = f.read()
    if len(data) != CHUNK_FILE_SIZE:
        raise TestFailure(f"chunk file {chunk} is {len(data)} bytes long")
    offset = 16 + TILE_RECORD_SIZE * (32 * local[0] + local[1])
    return data[offset:offset + TILE_RECORD_SIZE]


def file_stamps(workdir):
    path = os.path.join(workdir, CHUNKS)
    return {name: (os.stat(os.path.join(path, name)).st_mtime_ns,
                   os.stat(os.path.join(path, name)).st_size) for name in chunk_files(workdir)}


def expected_player_pixels(atlas_path):
    """The player's cell as drawn over a black background: atlas colour times tint, by alpha."""
    width, height, rows = read_png(atlas_path)
    cx, cy = PLAYER_CELL
    if width < 16 * (cx + 1) or height < 16 * (cy + 1):
        raise TestFailure(f"the atlas is {width} x {height}, too small for the player's cell")
    cell = []
    for y in range(16):
        row = []
        for x in range(16):
            r, g, b, a = rows[16 * cy + y][16 * cx + x]
            row.append(tuple(round(c * t / 255 * a / 255) for c, t in zip((r, g, b), PLAYER_TINT)))
        cell.append(row)
    if sum(1 for row in cell for pixel in row if max(pixel) > 16) < 32:
        raise TestFailure("the player's atlas cell is nearly empty: the screen check would "
                          "prove nothing")
    return cell


def player_tile_mismatches(screen, origin, cell, size=WINDOW_SIZE):
    """Screen pixels of the player tile (64 x 64 at zoom 4) centred in a window of that size
    that differ from the cell."""
    left = origin[0] + size[0] // 2 - 8 * ZOOM
    top = origin[1] + size[1] // 2 - 8 * ZOOM
    bad = 0
    for y in range(16 * ZOOM):
        for x in range(16 * ZOOM):
            want = cell[y // ZOOM][x // ZOOM]
            got = screen.rgb(left + x, top + y)
            if max(abs(a - b) for a, b in zip(want, got)) > 3:
                bad += 1
    return bad


def walk_left_until_a_tree_is_collected(game, timeout=90, step="a", act="Left"):
    """Taps A (one step left at most) and the Left arrow in turn until a tree is collected, or
    the keys given for those two actions.

    The player cannot walk into a tree, so it stops right of the first one on its row, and only
    from there can the Left arrow collect. Taps that fall into a step's cooling down are lost,
    which costs time but never correctness."""
    deadline = time.monotonic() + timeout
    while True:
        collected = [l for l in game.lines if l.startswith("Collected Tree from ")]
        if collected:
            return collected
        if time.monotonic() > deadline or not game.running():
            raise TestFailure(f"no tree collected walking left; output: {game.lines}")
        game.tap(step)
        game.tap(act)


def run(args):
    assets = os.path.abspath(args.assets)
    binary = os.path.abspath(args.binary)
    root = temporary_root("game")
    workdir = game_directory(root, assets)
    cell = expected_player_pixels(os.path.join(workdir, "assets", "tiles.png"))

    def body(games):
        run_without_display(binary, assets)
        with Xvfb(*SCREEN_SIZE) as xvfb:
            play(binary, workdir, cell, xvfb.env, games, args.screenshot_out)
            run_with_fifo_atlas(binary, xvfb.env)

    return run_checks("game e2e", root, body)


def run_without_display(binary, assets):
    """Without a display the game must not run unseen: one line on standard error, status 1,
    within a second (with room for a loaded machine), and no chunk file."""
    root = temporary_root("nodisplay")
    try:
        workdir = game_directory(root, assets)
        env = without_display()
        started = time.monotonic()
        program = Program([binary], env, cwd=workdir)
        try:
            code = program.wait_exit(10)
        finally:
            program.kill()
        seconds = time.monotonic() - started
        check(code == 1, f"without a display: exit status {code}, expected 1")
        check(len(program.stderr) == 1 and "no display" in program.stderr[0] and
              "DISPLAY" in program.stderr[0], f"without a display: stderr {program.stderr}")
        check(chunk_files(workdir) == [], f"without a display: chunk files {chunk_files(workdir)}")
        print(f"game without a display ({seconds:.2f} s): {program.stderr[0]}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def run_with_fifo_atlas(binary, env):
    """A FIFO in place of the atlas must not hang start-up: one warning, then the game runs
    (without tiles) and ends on Esc."""
    root = temporary_root("fifo")
    try:
        os.mkdir(os.path.join(root, "assets"))
        os.mkfifo(os.path.join(root, "assets", "tiles.png"))
        game = Game(binary, root, env)
        try:
            game.wait_for_window()
            wait_until(lambda: "0_0.chunk" in chunk_files(root), 20, "0_0.chunk with a FIFO atlas")
            check(game.quit_with_escape() == 0, "exit status 0 after Esc with a FIFO atlas")
            warnings = [l for l in game.program.stderr if "LoadTexture" in l]
            check(len(warnings) == 1 and "not a regular file" in warnings[0],
                  f"one LoadTexture warning for the FIFO: {game.program.stderr}")
            print("FIFO atlas: " + warnings[0])
        finally:
            game.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def play(binary, workdir, cell, env, games, screenshot_out):
    # First run, in an empty directory.
    game = Game(binary, workdir, env)
    games.append(game)
    game.wait_for_window()
    check(game.xdotool("getwindowname", game.window).strip() == WINDOW_TITLE, "window title")
    x, y, w, h = game.geometry()
    check((w, h) == WINDOW_SIZE, f"window size {w} x {h}")
    # Start-up writes the 25 chunks around the start before the first frame.
    window = sorted(f"{cx}_{cy}.chunk" for cx in range(-2, 3) for cy in range(-2, 3))
    wait_until(lambda: chunk_files(workdir) == window, 20, "the 25 chunks around (0, 0)")
    for path in ("data", "data/worlds", "data/worlds/test_world", CHUNKS):
        check(os.path.isdir(os.path.join(workdir, path)), f"directory {path} exists")
    game.program.wait_for_line(r"^Data dir: data/worlds/test_world does not exist$", 10)

    # The player's tile is drawn at the window's centre, over the empty tile at grid (10, 10).
    def centred_player_shot():
        screen = grab_screen(env)
        return screen if player_tile_mismatches(screen, (x, y), cell) == 0 else None

    shot = wait_until(centred_player_shot, 20, "the player's tile at the centre of the window")
    if screenshot_out:
        write_png_rgb(screenshot_out, w, h, lambda px, py: bytes(shot.rgb(x + px, y + py)))


    # Row 10 is open from the start to grid (1, 10); grid (0, 10) holds a tree.
    collected = walk_left_until_a_tree_is_collected(game)
    check(collected == ["Collected Tree from Vec2i{x = 0, y = 10}"], f"collected {collected}")
    wait_until(lambda: tile_record(workdir, (0, 0), (0, 10)) == NOTHING_RECORD, 5,
               "an empty tile at local (0, 10) of 0_0.chunk")

    stamps = file_stamps(workdir)
    check(game.quit_with_escape() == 0, "exit status 0 after Esc")
    check(file_stamps(workdir) == stamps, "no chunk file written at shutdown")
    game.stop()

    # Second run: the world is read back and the tree stays gone, so the player now walks
    # on to grid (0, 10) and meets the next tree, at (-1, 10).
    game = Game(binary, workdir, env)
    games.append(game)
    game.wait_for_window()
    collected = walk_left_until_a_tree_is_collected(game)
    check(collected == ["Collected Tree from Vec2i{x = -1, y = 10}"], f"collected {collected}")
    check(not any(l.startswith("Data dir") for l in game.lines),
          f"no Data dir line: {game.lines}")
    wait_until(lambda: tile_record(workdir, (-1, 0), (31, 10)) == NOTHING_RECORD, 5,
               "an empty tile at local (31, 10) of -1_0.chunk")
    check(tile_record(workdir, (0, 0), (0, 10)) == NOTHING_RECORD, "the first tree still gone")
    check(game.quit_with_escape() == 0, "exit status 0 after Esc")
    game.stop()


def main():
    parser = command_line(__doc__, "--binary", "--assets")
    parser.add_argument("--screenshot-out", help="write the window's screenshot as PNG here")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
