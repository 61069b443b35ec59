"""One game per world, with the real binary: a second game started on a world that a running
game has open says the world is in use and exits with a failure status without writing
anything, and a game killed with SIGKILL leaves no lock behind. With its standard error in a
file, as when started from a menu, the second game also shows the message in a box titled
"Larch game", which Return closes, and never opens a game window; killed while its box is up,
it leaves no process of the box behind. A world renamed under a
running game keeps receiving that game's writes under its new name while a new game plays a new
world of the old name, which gets none of them; deleted, its game's writes fail with a line each.

Usage: world_lock_e2e.py --binary PATH --assets DIR
"""

import os
import pty
import re
import shutil
import subprocess
import sys

from e2e_support import (Program, Xvfb, check, command_line, game_directory, run_checks,
                         stop_process, temporary_root, tree_state, wait_for_exit, wait_until,
                         xdotool)

WORLD = os.path.join("data", "worlds", "test_world")
CHUNKS = os.path.join(WORLD, "chunks")
WINDOW_TITLE = "Larch game"
IN_USE = "World data/worlds/test_world is in use by another game"


def stamps(workdir, below="data"):
    """Every entry below data/ (or another directory) as it is now."""
    return tree_state(os.path.join(workdir, below))


# The 5 x 5 chunks around the start, which start-up writes before the first frame.
START_WINDOW = sorted(f"{x}_{y}.chunk" for x in range(-2, 3) for y in range(-2, 3))


def first_chunk_written(workdir):
    """Start-up is over: chunk (0, 0) and the rest of the window around it are on disk."""
    chunks = os.path.join(workdir, CHUNKS)
    return os.path.isdir(chunks) and sorted(chunk_files(chunks)) == START_WINDOW


def top_level_windows(env):
    """(id, name, class, width, height) of every window on the root, from xwininfo: xdotool
    cannot match the name SDL gives its message box, stored as UTF-8 only."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, check=True,
                          capture_output=True, text=True, timeout=10).stdout
    found = []
    for match in re.finditer(r'^\s+(0x[0-9a-f]+) "(.*)": \((.*)\)\s+(\d+)x(\d+)\+', tree, re.M):
        found.append((match[1], match[2], match[3], int(match[4]), int(match[5])))
    return found


# The game window's class is the menu entry's StartupWMClass.
GAME_CLASS = '"io.github.larch_game.Larch" "io.github.larch_game.Larch"'


def game_windows(env):
    return [w for w in top_level_windows(env) if w[2] == GAME_CLASS]


def message_boxes(env):
    return [w for w in top_level_windows(env) if w[1] == "Larch game" and w[2] == ""]


def children_of(pid):
    """The processes whose parent is pid, from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def alive(pid):
    """Whether the process runs: gone, or a zombie that nobody reaped yet, is not."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def play(binary, workdir, env, programs):
    first = Program([binary], env, cwd=workdir)
    programs.append(first)
    # Start-up writes the chunks around (0, 0): from then on the game is past it.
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
        code = wait_for_exit(second, 15, "the second game, after Return closed its box,")
    finally:
        stop_process(second)
    check(code == 1, f"the second game exited with status {code}")
    check(not message_boxes(env), "the box is gone")
    check(stamps(workdir) == before, "the second game changed files below data/")
    check(first.process.poll() is None, "the first game ended when the second started")

    # Killed while its box is up, the second game takes the box's process with it.
    with open(log_path, "w") as log:
        killed = subprocess.Popen([binary], env=env, cwd=workdir, stdout=subprocess.DEVNULL,
                                  stderr=log)
    try:
        wait_until(lambda: message_boxes(env) or killed.poll() is not None, 30,
                   "the box of the game to be killed")
        check(killed.poll() is None, f"the game exited with status {killed.poll()}")
        helpers = children_of(killed.pid)
        stop_process(killed)
        wait_until(lambda: not any(alive(pid) for pid in helpers) and not message_boxes(env), 30,
                   f"the end of the killed game's box processes {helpers}")
    finally:
        stop_process(killed)

    # On a terminal it only prints, as ever, and exits at once.
    controller, terminal = pty.openpty()
    try:
        on_terminal = subprocess.Popen([binary], env=env, cwd=workdir, stdout=subprocess.DEVNULL,
                                       stderr=terminal)
        code = wait_for_exit(on_terminal, 30, "with standard error on a terminal the second game")
        check(code == 1, f"on a terminal the second game exited with status {code}")
        printed = os.read(controller, 4096).decode()
        check(printed == IN_USE + "\r\n", f"on a terminal it printed {printed!r}")
    finally:
        os.close(controller)
        os.close(terminal)

    # Killed, the first game leaves no lock: a third game plays, and its start-up writes the
    # chunk that was removed.
    first.kill()
    os.remove(os.path.join(workdir, CHUNKS, "0_0.chunk"))
    third = start_playing(binary, workdir, env, programs, "the third game")
    check(IN_USE not in third.stderr, "the third game found the world in use")


def start_playing(binary, workdir, env, programs, who):
    """A game started in workdir, once its start-up has written the chunks around (0, 0)."""
    game = Program([binary], env, cwd=workdir)
    programs.append(game)
    wait_until(lambda: first_chunk_written(workdir) or game.process.poll() is not None, 30,
               f"{who}'s chunk (0, 0)")
    check(game.process.poll() is None,
          f"{who} ended with status {game.process.poll()}: {game.stderr!r}")
    return game


def chunk_files(chunks):
    return [name for name in os.listdir(chunks) if name.endswith(".chunk")]


def visible_windows(env):
    return (xdotool(env, "search", "--onlyvisible", "--name", WINDOW_TITLE) or "").split()


def only_window(env):
    found = visible_windows(env)
    return found[0] if len(found) == 1 else None


def step_right(env, window):
    """One step of the game in that window: D held for a few frames, with the focus on it."""
    # No window manager runs on this display, and the second game's window lies over the
    # first: raise the first, put the pointer in it and give it the focus.
    wait_until(lambda: xdotool(env, "windowraise", window) is not None and
               xdotool(env, "mousemove", "--window", window, "100", "100") is not None and
               xdotool(env, "windowfocus", "--sync", window) is not None, 10,
               "the pointer and the focus on the first game's window")
    xdotool(env, "keydown", "d", "sleep", "0.1", "keyup", "d")


def renamed_then_deleted(binary, workdir, env, programs):
    first = Program([binary], env, cwd=workdir)
    programs.append(first)
    wait_until(lambda: first_chunk_written(workdir), 30, "the first game's chunk (0, 0)")
    # The only window, once those of the earlier part are gone.
    window = wait_until(lambda: only_window(env), 30, "the first game's window alone")

    renamed = os.path.join(workdir, WORLD + ".old")
    os.rename(os.path.join(workdir, WORLD), renamed)
    second = start_playing(binary, workdir, env, programs, "the second game, in a new world,")
    new_world = stamps(workdir, WORLD)

    # Both windows shown, so that the second one's mapping takes no key of ours.
    wait_until(lambda: len(visible_windows(env)) == 2, 30, "the second game's window")
    # A step of the first game brings in the 25 chunks around it: all into the renamed world.
    old_chunks = os.path.join(renamed, "chunks")
    wait_until(lambda: (step_right(env, window) or True) and
               (len(chunk_files(old_chunks)) >= 25 or first.process.poll() is not None),
               30, "the first game's chunks in the renamed world")
    check(first.process.poll() is None, f"the first game ended: {first.stderr!r}")
    check(stamps(workdir, WORLD) == new_world, "the first game wrote into the new world")

    # Deleted: the next chunks the first game brings in fail to be written, each with a line.
    shutil.rmtree(renamed)
    failed = "(creating temporary file): No such file or directory"
    wait_until(lambda: (step_right(env, window) or True) and
               any(failed in line for line in first.stderr), 30,
               "a failed write reported by the first game")
    check(first.process.poll() is None, f"the first game ended: {first.stderr!r}")
    check(stamps(workdir, WORLD) == new_world, "the first game wrote into the new world")
    check(not os.path.exists(renamed), "the deleted world came back")
    check(second.process.poll() is None, "the second game ended")


def main():
    parser = command_line(__doc__, "--binary", "--assets")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    root = temporary_root("lock")
    workdir = game_directory(root, args.assets)
    renamed_workdir = game_directory(root, args.assets, "renamed")

    def body(programs):
        with Xvfb() as xvfb:
            play(binary, workdir, xvfb.env, programs)
            for program in programs:
                program.kill()  # their windows too: the next part finds its game's by title
            renamed_then_deleted(binary, renamed_workdir, xvfb.env, programs)

    return run_checks("world lock e2e", root, body)


if __name__ == "__main__":
    sys.exit(main())
