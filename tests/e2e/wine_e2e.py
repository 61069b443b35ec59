#!/usr/bin/env python3
"""End-to-end test of the Windows build under wine, in a private Xvfb.

- The zip: unpacked into a fresh directory, its larch.exe starts, walks, collects a tree and
  quits on Esc; started again, the tree stays collected and the next one is collected. Its chunk
  files are byte-identical to those the Linux build writes for the same walk.
- Killed outright (as TerminateProcess does) at moments while it writes the start's chunk
  files, it leaves only whole chunk files, each the Linux build's, and the next start ends with
  every one of them and no temporary file.
- A second game on the world in use shows why in a message box, and ends with status 1.
- A world the Linux build made plays on Windows, and the zip's world plays on the Linux build:
  each collects a tree and quits with 0, with its trees collected before still gone, every
  other chunk file it found still there byte for byte, and nothing kept aside.
- The tools from the zip run and read the world the game wrote (larch-check finds it whole,
  also under a name outside ASCII); Ctrl-C stops larch-find --resume, which saves and goes on
  from there, and larch-map, which leaves no temporary file.
- From a console (the console host on a pseudo-terminal): larch.exe's --version, --help,
  --list-worlds, --controls and a usage error show there with their status, a failed start says
  why there and ends without a message box; started with no console and no handles but an
  output file, its output stays in the file; the tools take a world folder and a picture named
  outside ASCII; the console's Ctrl-C stops larch-find --resume, which saves and goes on, and
  larch-map, which leaves no temporary file.
- The installer, run silently (/S), installs the programs and a Start-menu entry for the user;
  the installed game runs; the uninstaller, run silently, removes both and leaves the worlds.

Every wait is for a condition, with a timeout. The caller gives a warm wineserver (WINEPREFIX,
WINEDEBUG in the environment).

    wine_e2e.py --zip build/win64/larch-V-win64.zip --setup build/win64/larch-V-win64-setup.exe
                --linux-binary build/release/larch --assets assets
                --console-host build/win64-tests/tests/e2e/larch_console_host.exe
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

from e2e_support import (Program, TestFailure, Xvfb, grab_screen, run_checks, run_on_terminal,
                         wait_until, xdotool)
from game_e2e import (CHUNK_FILE_SIZE, CHUNKS, NOTHING_RECORD, Game, chunk_files,
                      expected_player_pixels, player_tile_mismatches, tile_record,
                      walk_left_until_a_tree_is_collected)

START_WINDOW = sorted(f"{cx}_{cy}.chunk" for cx in range(-2, 3) for cy in range(-2, 3))
KILLS = 3  # games killed, each as soon as the first of the start's chunk files appears
PRODUCT = "Larch game"
# Every program starts without address randomization, as the toolchain file runs the unit tests:
# Debian's wine64 has no preloader, and now and then its randomly placed heap takes the address
# of Windows's shared user data page, so that wine ends at once with status 1 and no output.
WINE = ["setarch", "x86_64", "--addr-no-randomize", "wine"]


def check(condition, what):
    if not condition:
        raise TestFailure(what)


def chunk_bytes(workdir):
    path = os.path.join(workdir, CHUNKS)
    return {name: open(os.path.join(path, name), "rb").read() for name in chunk_files(workdir)}


def wait_until_drawn(game, folder):
    """Waits until the window shows the player's tile at its centre: the game is playing."""
    cell = expected_player_pixels(os.path.join(folder, "assets", "tiles.png"))
    x, y, _, _ = game.geometry()
    wait_until(lambda: player_tile_mismatches(grab_screen(game.env), (x, y), cell) == 0, 20,
               "the player's tile at the centre of the window")


def collect_first_tree(game, workdir):
    """Waits for the start's 25 chunks, collects the tree at grid (0, 10) and quits with Esc."""
    game.wait_for_window()
    wait_until(lambda: chunk_files(workdir) == START_WINDOW, 30, "the 25 chunks around (0, 0)")
    collected = walk_left_until_a_tree_is_collected(game)
    check(collected == ["Collected Tree from Vec2i{x = 0, y = 10}"], f"collected {collected}")
    wait_until(lambda: tile_record(workdir, (0, 0), (0, 10)) == NOTHING_RECORD, 10,
               "an empty tile at local (0, 10) of 0_0.chunk")
    check(game.quit_with_escape() == 0, "exit status 0 after Esc")


def linux_reference(linux_binary, assets, env, root, games):
    """The chunk files of the Linux build: after the start alone, and after the first tree."""
    workdir = os.path.join(root, "linux")
    os.mkdir(workdir)
    shutil.copytree(assets, os.path.join(workdir, "assets"))
    game = Game(linux_binary, workdir, env)
    games.append(game)
    game.wait_for_window()
    wait_until(lambda: chunk_files(workdir) == START_WINDOW, 30, "the Linux build's 25 chunks")
    started = chunk_bytes(workdir)
    collected = walk_left_until_a_tree_is_collected(game)
    check(collected == ["Collected Tree from Vec2i{x = 0, y = 10}"], f"Linux collected {collected}")
    wait_until(lambda: tile_record(workdir, (0, 0), (0, 10)) == NOTHING_RECORD, 10,
               "the Linux build's empty tile at (0, 10)")
    check(game.quit_with_escape() == 0, "the Linux build's exit status 0 after Esc")
    game.stop()
    return started, chunk_bytes(workdir)


def unpack(zip_path, root, name):
    """The zip unpacked into root/name; the directory holding larch.exe."""
    target = os.path.join(root, name)
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(target)
    tops = os.listdir(target)
    check(len(tops) == 1, f"the zip holds one top directory, not {tops}")
    folder = os.path.join(target, tops[0])
    for wanted in ("larch.exe", "larch-map.exe", "larch-check.exe", "larch-find.exe", "SDL2.dll",
                   "DejaVuSansMono.ttf", os.path.join("assets", "tiles.png"), "README.md",
                   "LICENSE"):
        check(os.path.isfile(os.path.join(folder, wanted)), f"the zip has {wanted}")
    return folder


def play_from_zip(folder, env, reference, games, first_world):
    """Two games from the unpacked zip, which keeps its worlds in data/ beside the programs. The
    data/ of the first, with its one tree collected, is copied to first_world."""
    exe = os.path.join(folder, "larch.exe")
    started = time.monotonic()
    game = Game(WINE[0], folder, env, [*WINE[1:], exe])
    games.append(game)
    game.wait_for_window()
    window_seconds = time.monotonic() - started
    collect_first_tree(game, folder)
    game.stop()
    got = chunk_bytes(folder)
    check(sorted(got) == sorted(reference), f"chunk files {sorted(got)}")
    different = [name for name in sorted(got) if got[name] != reference[name]]
    check(not different, f"chunk files unlike the Linux build's: {different}")
    print(f"wine: window after {window_seconds:.2f} s; the first tree collected; "
          f"{len(got)} chunk files byte-identical to the Linux build's")
    shutil.copytree(os.path.join(folder, "data"), first_world)

    game = Game(WINE[0], folder, env, [*WINE[1:], exe])
    games.append(game)
    game.wait_for_window()
    collected = walk_left_until_a_tree_is_collected(game)
    check(collected == ["Collected Tree from Vec2i{x = -1, y = 10}"],
          f"second run collected {collected}")
    check(not any(l.startswith("Data dir") for l in game.lines),
          f"second run: no Data dir line: {game.lines}")
    check(tile_record(folder, (0, 0), (0, 10)) == NOTHING_RECORD, "the first tree still gone")
    check(game.quit_with_escape() == 0, "exit status 0 after Esc on the second run")
    game.stop()
    print("wine: started again, the first tree stays collected and the next one is collected")


def in_use_in_a_message_box(folder, env, games):
    """A second game on the world in use cannot start: it says so on standard error and, being a
    program without a console, in a message box, and ends with status 1 once that is closed."""
    exe = os.path.join(folder, "larch.exe")
    first = Game(WINE[0], folder, env, [*WINE[1:], exe])
    games.append(first)
    first.wait_for_window()
    started = time.monotonic()
    second = Program([*WINE, exe], env, cwd=folder)
    try:
        windows = wait_until(lambda: [w for w in (xdotool(env, "search", "--onlyvisible", "--name",
                                                           "^" + PRODUCT + "$") or "").split()
                                      if w != first.window] or None,
                             30, "the second game's message box")
        box = windows[0]
        shown = time.monotonic() - started
        check(any("is in use by another game" in line for line in second.stderr),
              f"the second game's standard error: {second.stderr}")

        # The box's one button, OK, lies centred at its foot: a click there closes it.
        def click_ok():
            geometry = xdotool(env, "getwindowgeometry", "--shell", box)
            if geometry is None:
                return second.process.poll() is not None
            size = dict(line.split("=") for line in geometry.splitlines())
            xdotool(env, "mousemove", "--window", box, str(int(size["WIDTH"]) // 2),
                    str(int(size["HEIGHT"]) - 22), "click", "1")
            return second.process.poll() is not None

        wait_until(click_ok, 20, "the message box closed by its OK button")
        code = second.wait_exit(10)
    finally:
        second.kill()
    check(code == 1, f"the second game's status {code}")
    check(any("is in use by another game" in line for line in second.stderr),
          f"the second game's standard error: {second.stderr}")
    wait_until_drawn(first, folder)
    check(first.quit_with_escape() == 0, "the first game's status 0 after Esc")
    first.stop()
    print(f"wine: a second game on the world in use says so in a message box (shown after "
          f"{shown:.1f} s) and ends with 1 once it is closed ({time.monotonic() - started:.1f} s)")


def played_on(game, workdir, system):
    """The game on a world another system made: it plays (walks left until it collects a tree)
    and quits with 0; every chunk file it found is still there, byte for byte but for the
    collected tree's, and nothing was kept aside. The number of chunk files it found."""
    before = chunk_bytes(workdir)
    game.wait_for_window()
    collected = walk_left_until_a_tree_is_collected(game)
    found = [re.fullmatch(r"Collected Tree from Vec2i\{x = (-?\d+), y = (-?\d+)\}", line)
             for line in collected]
    check(len(found) == 1 and found[0], f"{system}: collected {collected}")
    x, y = int(found[0].group(1)), int(found[0].group(2))
    check(game.quit_with_escape() == 0, f"{system}: exit status 0 after Esc")
    game.stop()
    tree_chunk = f"{x // 32}_{y // 32}.chunk"
    check(tile_record(workdir, (x // 32, y // 32), (x % 32, y % 32)) == NOTHING_RECORD,
          f"{system}: the tree at ({x}, {y}) collected in {tree_chunk}")
    after = chunk_bytes(workdir)
    changed = [name for name in sorted(before) if name != tree_chunk and after.get(name) !=
               before[name]]
    check(not changed, f"{system}: chunk files changed or gone: {changed}")
    names = os.listdir(os.path.join(workdir, CHUNKS))
    check(all(name.endswith(".chunk") for name in names), f"{system}: kept aside: {names}")
    return len(before)


def worlds_cross_over(folder, windows_world, linux_binary, root, env, games):
    """A world made on Linux plays on Windows, and a world the zip's game made (windows_world, a
    data/ directory) plays on Linux, each with its collected tree still gone and every other chunk
    file as it was."""
    on_windows = os.path.join(root, "linux-world-on-windows")
    shutil.copytree(folder, on_windows, ignore=shutil.ignore_patterns("data"))
    shutil.copytree(os.path.join(root, "linux", "data"), os.path.join(on_windows, "data"))
    game = Game(WINE[0], on_windows, env, [*WINE[1:], os.path.join(on_windows, "larch.exe")])
    games.append(game)
    linux_files = played_on(game, on_windows, "Windows on Linux's world")

    on_linux = os.path.join(root, "windows-world-on-linux")
    os.mkdir(on_linux)
    shutil.copytree(os.path.join(folder, "assets"), os.path.join(on_linux, "assets"))
    shutil.copytree(windows_world, os.path.join(on_linux, "data"))
    game = Game(linux_binary, on_linux, env)
    games.append(game)
    windows_files = played_on(game, on_linux, "Linux on Windows's world")
    for workdir in (on_windows, on_linux):
        check(tile_record(workdir, (0, 0), (0, 10)) == NOTHING_RECORD,
              f"the first tree still gone in {workdir}")
    print(f"wine: a world made on Linux plays on Windows, and one made on Windows plays on Linux "
          f"({linux_files} and {windows_files} chunk files, each as it was but the new tree's)")


def killed_while_saving(folder, env, started_reference, games):
    """Kills the game while it writes the start's chunk files, at three points; then starts it
    once more to see every chunk file whole and no temporary file left."""
    exe = os.path.join(folder, "larch.exe")
    chunks = os.path.join(folder, CHUNKS)
    temporaries_seen = 0
    for attempt in range(KILLS):
        shutil.rmtree(os.path.join(folder, "data"), ignore_errors=True)
        program = Program([*WINE, exe], env, cwd=folder)
        try:
            # The first file of the start's writes, a temporary one or a chunk file.
            wait_until(lambda: os.path.isdir(chunks) and os.listdir(chunks), 30,
                       "the start's first chunk file")
        finally:
            program.kill()  # SIGKILL: no handler, no clean-up, as TerminateProcess
        names = sorted(os.listdir(chunks))
        temporaries_seen += sum(1 for n in names if not n.endswith(".chunk"))
        for name in names:
            if not name.endswith(".chunk"):
                continue
            with open(os.path.join(chunks, name), "rb") as f:
                data = f.read()
            check(len(data) == CHUNK_FILE_SIZE, f"kill {attempt}: {name} is {len(data)} bytes")
            check(data == started_reference[name],
                  f"kill {attempt}: {name} differs from the Linux build's")
        print(f"wine: kill {attempt}: {len(names)} files: {names}")

    game = Game(WINE[0], folder, env, [*WINE[1:], exe])
    games.append(game)
    game.wait_for_window()
    wait_until(lambda: chunk_files(folder) == START_WINDOW, 30, "the 25 chunks after the kills")
    # Esc only once the game plays: under wine a process that ends within a few tenths of a
    # second of its window's appearing is now and then ended by wine itself (status -9).
    wait_until_drawn(game, folder)
    code = game.quit_with_escape()
    check(code == 0, f"exit status {code} after Esc after the kills: {game.lines} "
          f"{game.program.stderr}")
    game.stop()
    left = sorted(n for n in os.listdir(chunks) if not n.endswith(".chunk"))
    check(not left, f"temporary files left after a clean start: {left}")
    got = chunk_bytes(folder)
    check(got == started_reference, "the chunk files after the kills are the Linux build's")
    print(f"wine: after the kills every chunk file is whole ({temporaries_seen} temporary files "
          "were caught mid-save and are gone)")


def run_tool(env, folder, *args, timeout=60):
    result = subprocess.run([*WINE, os.path.join(folder, args[0]), *args[1:]], cwd=folder,
                            env=env, capture_output=True, timeout=timeout)
    return result.returncode, result.stdout.decode(errors="replace"), \
        result.stderr.decode(errors="replace")


def tools_from_zip(folder, env):
    world = os.path.join("data", "worlds", "test_world")
    code, out, err = run_tool(env, folder, "larch-check.exe", world)
    check(code == 0, f"larch-check of the game's world: {code} {out!r} {err!r}")
    # The game, a program without a console, prints what these print where it was started.
    code, out, err = run_tool(env, folder, "larch.exe", "--list-worlds")
    check(code == 0 and out.startswith("test_world: seed 10172020, 25 chunk files"),
          f"larch --list-worlds: {code} {out!r} {err!r}")
    code, out, err = run_tool(env, folder, "larch.exe", "--controls")
    check(code == 0 and out.startswith("Controls from the defaults"), f"larch --controls: {out!r}")
    code, out, err = run_tool(env, folder, "larch.exe", "--no-such-option")
    check(code == 2 and "Usage: larch" in err, f"larch with a bad option: {code} {err!r}")
    code, out, err = run_tool(env, folder, "larch-map.exe", "--version")
    check(code == 0 and out.strip() == "larch-map " + VERSION, f"larch-map --version: {out!r}")
    code, out, err = run_tool(env, folder, "larch-find.exe", "--version")
    check(code == 0 and out.strip() == "larch-find " + VERSION, f"larch-find --version: {out!r}")
    print("wine: larch --list-worlds, --controls and a usage error print; larch-check finds the "
          "game's world whole; the tools run from the zip")

    # Arguments and output in UTF-8: a world directory named outside ASCII.
    name = "w\u00f6rld-\u65e5\u672c"
    shutil.copytree(os.path.join(folder, world), os.path.join(folder, name))
    code, out, err = run_tool(env, folder, "larch-check.exe", name)
    check(code == 0 and out.startswith(name + ": 25 chunk files: 25 ok"),
          f"larch-check of {name}: {code} {out!r} {err!r}")
    shutil.rmtree(os.path.join(folder, name))
    print(f"wine: larch-check takes and prints {name} in UTF-8")


def interrupted(args, cwd, env, ready, stdout=subprocess.DEVNULL):
    """Runs `args` (its standard output to `stdout`), sends SIGINT (wine's Ctrl-C) once ready()
    holds, and returns the status and standard error."""
    process = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                               stderr=subprocess.PIPE)
    try:
        wait_until(lambda: ready() or process.poll() is not None, 60, "the tool under way")
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return process.returncode, err.decode(errors="replace")


def tools_interrupted(folder, env):
    """Ctrl-C: larch-find --resume saves where it was and goes on from there; larch-map leaves
    no temporary file."""
    find = [*WINE, os.path.join(folder, "larch-find.exe"), "seeds", "--from", "1000", "--count",
            "20000", "--trees", "1:0"]
    code, reference, err = run_tool(env, folder, *find[len(WINE):])
    check(code == 0, f"larch-find: {code} {err!r}")
    state = os.path.join(folder, "state.json")
    output = os.path.join(folder, "found.txt")
    with open(output, "wb") as out:
        code, err = interrupted(find + ["--resume", state, "--threads", "1"], folder, env,
                                lambda: os.path.getsize(output) > 0, stdout=out)
    check(code == 130, f"larch-find after Ctrl-C: {code} {err!r}")
    check("interrupted" in err and os.path.exists(state), f"larch-find saved: {err!r}")
    with open(output, "ab") as out:
        code = subprocess.run(find + ["--resume", state], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, stdout=out, timeout=120).returncode
    check(code == 0, f"larch-find resumed: {code}")
    with open(output, encoding="ascii", newline="") as f:
        check(f.read() == reference, "interrupted and resumed larch-find equals one run")

    map_args = [*WINE, os.path.join(folder, "larch-map.exe"), "--output", "big.png", "--chunks",
                "-60", "-60", "59", "59", "--scale", "4", "--threads", "2"]
    temporaries = lambda: [n for n in os.listdir(folder) if n.startswith("big.png.tmp-")]
    code, err = interrupted(map_args, folder, env, lambda: bool(temporaries()))
    check(code == 130, f"larch-map after Ctrl-C: {code} {err!r}")
    # Removed while open (for deletion on close): under wine the server closes a dead
    # process's handles a moment after its parent sees it end.
    wait_until(lambda: not temporaries(), 10, f"larch-map's temporary files {temporaries()} gone")
    check(not os.path.exists(os.path.join(folder, "big.png")), "larch-map wrote no big.png")
    print("wine: after Ctrl-C larch-find saves and resumes, larch-map leaves no temporary file")
    return find[len(WINE) + 1:], reference


def windows_path(path):
    """An absolute path as a Windows program names it (wine's drive Z: is /)."""
    return "Z:" + path.replace("/", "\\")


class Console:
    """Programs started from a console, as a command prompt starts them: through the console
    host (larch_console_host.exe) run by wine on a pseudo-terminal, which gives the host a
    console of its own that the program then shares (or, detached, attaches to)."""

    def __init__(self, host, env, scratch):
        self.host = host
        self.env = env
        self.scratch = scratch

    def run(self, folder, program, *args, detached=False, stdout=False, interrupt_when=None,
            written=False, timeout=60):
        """(status, the lines the program left on the console, its --stdout file's text or
        None). interrupt_when: a file name pattern in folder; once a file matches (and with
        written holds a byte) the console's Ctrl-C is sent."""
        screen = os.path.join(self.scratch, "screen.txt")
        out_file = os.path.join(self.scratch, "stdout.txt")
        for path in (screen, out_file):
            if os.path.exists(path):
                os.remove(path)
        command = [*WINE, self.host, "--screen", windows_path(screen), "--timeout",
                   str(timeout)]
        if detached:
            command.append("--detached")
        if stdout:
            command += ["--stdout", windows_path(out_file)]
        if interrupt_when:
            command += ["--ctrl-c-when-written" if written else "--ctrl-c-when", interrupt_when]
        command += ["--", program, *args]
        status, shown = run_on_console(command, folder, self.env, timeout + 30)
        check(status != 125, f"the console host failed: {shown!r}")
        check(status != 124, f"{program} {args} did not end within {timeout} s: {shown!r}")
        with open(screen, encoding="utf-8") as f:
            lines = f.read().splitlines()
        text = None
        if stdout:
            with open(out_file, encoding="utf-8", newline="") as f:
                text = f.read()
        return status, lines, text


def run_on_console(args, cwd, env, timeout):
    """Runs args with a pseudo-terminal as its standard input, output and error, reading what
    it shows until it ends; (status, what it showed)."""
    return run_on_terminal(args, timeout, cwd=cwd, env=env, stdout_too=True, stdin_too=True)


def game_on_console(folder, console):
    """larch.exe, a program without a console, started from one: what it prints shows there,
    and a start that fails says why there and ends, with no message box waited on."""
    exe = "larch.exe"
    cases = [
        (["--version"], 0, lambda lines: lines == ["larch " + VERSION]),
        (["--help"], 0, lambda lines: lines[0].startswith("Larch game: walk an endless tile")
         and any(l.startswith("Usage: larch") for l in lines)
         and any("--list-worlds" in l for l in lines)),
        (["--list-worlds"], 0,
         lambda lines: lines[0].startswith("test_world: seed 10172020, 25 chunk files")),
        (["--controls"], 0, lambda lines: lines[0].startswith("Controls from the defaults")),
        (["--no-such-option"], 2, lambda lines: any(l.startswith("Usage: larch") for l in lines)),
    ]
    for args, status, shows in cases:
        code, lines, _ = console.run(folder, exe, *args)
        check(code == status and lines and shows(lines),
              f"larch {' '.join(args)} on a console: status {code}, showed {lines}")

    # A world whose world.json is damaged cannot be played: said on the console, status 1.
    data = os.path.join(console.scratch, "data")
    os.makedirs(os.path.join(data, "worlds", "damaged"))
    with open(os.path.join(data, "worlds", "damaged", "world.json"), "w") as f:
        f.write("{")
    code, lines, _ = console.run(folder, exe, "--data-dir", windows_path(data), "--world",
                                 "damaged", timeout=30)
    shutil.rmtree(data)
    check(code == 1 and any("world.json" in l for l in lines),
          f"larch on a damaged world from a console: status {code}, showed {lines}")

    # Started as Windows starts a program without a console, with no standard handles but an
    # output file: the output stays in the file; a usage error ends at once, never in a box.
    code, lines, out = console.run(folder, exe, "--help", detached=True, stdout=True)
    check(code == 0 and out.startswith("Larch game: walk an endless tile")
          and "Usage: larch" in out,
          f"larch --help detached, its output to a file: status {code}, file {out!r}")
    code, lines, out = console.run(folder, exe, "--version", detached=True, timeout=30)
    check(code == 0, f"larch --version detached: status {code}")
    code, lines, out = console.run(folder, exe, "--no-such-option", detached=True, timeout=30)
    check(code == 2, f"larch --no-such-option detached: status {code}")
    print("wine: larch --version, --help, --list-worlds, --controls and a usage error show on "
          "the console it is started from; a failed start says why there and ends with 1; "
          "detached, its output stays in the file it was given")


def tools_on_console(folder, console):
    """The tools started from a console take arguments outside ASCII as they were typed: a world
    folder and a picture named with them. (What they print of such names is checked through a
    pipe, in tools_from_zip: under wine the C runtime's writes to a console turn UTF-8 into the
    ANSI code page's characters, whatever the console's code page.)"""
    world = os.path.join("data", "worlds", "test_world")
    name = "w\u00e9reld-\u65e5\u672c"
    shutil.copytree(os.path.join(folder, world), os.path.join(folder, name))
    picture = "map-\u00e9-\u65e5\u672c.png"
    try:
        code, lines, _ = console.run(folder, "larch-check.exe", name)
        check(code == 0 and lines and ": 25 chunk files: 25 ok" in lines[0],
              f"larch-check {name} on a console: status {code}, showed {lines}")
        code, lines, _ = console.run(folder, "larch-map.exe", "--world", name, "--output", picture,
                                     "--chunks", "-1", "-1", "0", "0")
        check(code == 0 and os.path.isfile(os.path.join(folder, picture)),
              f"larch-map --output {picture} on a console: status {code}, showed {lines}, "
              f"files {sorted(os.listdir(folder))}")
        with open(os.path.join(folder, picture), "rb") as f:
            check(f.read(8) == b"\x89PNG\r\n\x1a\n", f"{picture} is a PNG file")
    finally:
        shutil.rmtree(os.path.join(folder, name))
        if os.path.exists(os.path.join(folder, picture)):
            os.remove(os.path.join(folder, picture))
    print(f"wine: larch-check and larch-map on a console take {name} and {picture}")


def tools_interrupted_on_console(folder, console, reference_run):
    """The console's Ctrl-C (GenerateConsoleCtrlEvent): larch-find --resume saves and goes on
    from there; larch-map leaves no temporary file."""
    find, reference = reference_run
    state = os.path.join(folder, "console-state.json")
    code, lines, found = console.run(folder, "larch-find.exe", *find, "--resume",
                                     "console-state.json", "--threads", "1", stdout=True,
                                     interrupt_when=windows_path(
                                         os.path.join(console.scratch, "stdout.txt")),
                                     written=True)
    check(code == 130 and any("interrupted" in l for l in lines) and os.path.exists(state),
          f"larch-find after the console's Ctrl-C: status {code}, showed {lines}")
    check(reference.startswith(found) and found != reference,
          "larch-find's output before the Ctrl-C is the start of one run's")
    code, out, err = run_tool(console.env, folder, "larch-find.exe", *find,
                              "--resume", "console-state.json", timeout=120)
    check(code == 0 and found + out == reference,
          f"larch-find resumed after the console's Ctrl-C: {code} {err!r}")
    os.remove(state)

    code, lines, _ = console.run(folder, "larch-map.exe", "--output", "big.png", "--chunks",
                                 "-60", "-60", "59", "59", "--scale", "4", "--threads", "2",
                                 interrupt_when="big.png.tmp-*")
    check(code == 130, f"larch-map after the console's Ctrl-C: status {code}, showed {lines}")
    temporaries = lambda: [n for n in os.listdir(folder) if n.startswith("big.png.tmp-")]
    wait_until(lambda: not temporaries(), 10, f"larch-map's temporary files {temporaries()} gone")
    check(not os.path.exists(os.path.join(folder, "big.png")), "larch-map wrote no big.png")
    print("wine: after the console's Ctrl-C larch-find saves and resumes, larch-map leaves no "
          "temporary file")


def windows_user_dirs(env):
    """The wine prefix's user profile, local and roaming application data, Start menu."""
    prefix = env.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    users = os.path.join(prefix, "drive_c", "users")
    user = wait_until(lambda: next((u for u in os.listdir(users)
                                    if u not in ("Public", "public")), None), 10, "a wine user")
    profile = os.path.join(users, user)
    local = os.path.join(profile, "AppData", "Local")
    roaming = os.path.join(profile, "AppData", "Roaming")
    start_menu = os.path.join(roaming, "Microsoft", "Windows", "Start Menu", "Programs")
    return local, roaming, start_menu


def install_and_uninstall(setup, env):
    local, roaming, start_menu = windows_user_dirs(env)
    install_dir = os.path.join(local, "Programs", "Larch")
    shortcut = os.path.join(start_menu, PRODUCT + ".lnk")
    uninstaller = os.path.join(install_dir, "uninstall.exe")
    shutil.rmtree(install_dir, ignore_errors=True)
    result = subprocess.run([*WINE, setup, "/S"], env=env, capture_output=True, timeout=120)
    check(result.returncode == 0, f"the installer's status {result.returncode}")
    installed = [os.path.join("bin", "larch.exe"), os.path.join("bin", "larch-map.exe"),
                 os.path.join("bin", "SDL2.dll"), os.path.join("bin", "DejaVuSansMono.ttf"),
                 os.path.join("share", "larch", "tiles.png"), "uninstall.exe"]
    for name in installed:
        check(os.path.isfile(os.path.join(install_dir, name)), f"installed {name}")
    check(os.path.isfile(shortcut), f"the Start-menu entry {shortcut}")
    code, out, err = run_tool(env, os.path.join(install_dir, "bin"), "larch.exe", "--version")
    check(code == 0 and out.strip() == "larch " + VERSION, f"installed larch --version: {out!r}")

    # A player's world, which the uninstaller must leave.
    world = os.path.join(roaming, "Larch", "worlds", "kept")
    os.makedirs(world, exist_ok=True)
    with open(os.path.join(world, "world.json"), "w") as f:
        f.write("{}\n")
    # The uninstaller copies itself elsewhere and returns at once; wait for its work.
    result = subprocess.run([*WINE, uninstaller, "/S"], env=env, capture_output=True, timeout=120)
    check(result.returncode == 0, f"the uninstaller's status {result.returncode}")
    wait_until(lambda: not os.path.exists(install_dir), 60, f"{install_dir} removed")
    check(not os.path.exists(shortcut), "the Start-menu entry removed")
    check(os.path.isfile(os.path.join(world, "world.json")), "the player's world left in place")
    shutil.rmtree(os.path.join(roaming, "Larch"), ignore_errors=True)
    print(f"wine: installed {len(installed)} checked files and the Start-menu entry, uninstalled "
          "them, the worlds left")


VERSION = ""


def run(args):
    global VERSION
    VERSION = re.search(r"larch-([0-9.]+)-win64", os.path.basename(args.zip)).group(1)
    root = tempfile.mkdtemp(prefix="larch-wine-e2e-")

    def body(games):
        started_at = time.monotonic()
        folder = unpack(args.zip, root, "zip")
        phases = []

        def timed(name, step, *step_args):
            phase_start = time.monotonic()
            result = step(*step_args)
            phases.append(f"{name} {time.monotonic() - phase_start:.1f} s")
            return result

        with Xvfb(1600, 900) as xvfb:
            env = dict(xvfb.env)
            started, reference = timed("Linux reference", linux_reference,
                                       os.path.abspath(args.linux_binary),
                                       os.path.abspath(args.assets), env, root, games)
            windows_world = os.path.join(root, "windows-data")
            timed("play", play_from_zip, folder, env, reference, games, windows_world)
            timed("tools", tools_from_zip, folder, env)
            find_run = timed("Ctrl-C", tools_interrupted, folder, env)
            scratch = os.path.join(root, "console")
            os.mkdir(scratch)
            console = Console(os.path.abspath(args.console_host), env, scratch)
            timed("console", game_on_console, folder, console)
            timed("console tools", tools_on_console, folder, console)
            timed("console Ctrl-C", tools_interrupted_on_console, folder, console, find_run)
            timed("in use", in_use_in_a_message_box, folder, env, games)
            timed("worlds cross over", worlds_cross_over, folder, windows_world,
                  os.path.abspath(args.linux_binary), root, env, games)
            timed("kills", killed_while_saving, folder, env, started, games)
        timed("installer", install_and_uninstall, os.path.abspath(args.setup), dict(os.environ))
        print("wine e2e phases: " + ", ".join(phases))
        return f"all checks passed in {time.monotonic() - started_at:.1f} s"

    return run_checks("wine e2e", root, body)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--linux-binary", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--console-host", required=True,
                        help="larch_console_host.exe of the same build")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
