#!/usr/bin/env python3
"""Every example of the manual pages, the README and the docs, run as a new player would run it.

The game and its tools are installed with DESTDIR into a temporary root and run by name from
its bin directory, with an empty HOME and no XDG_* variables. The player has only ever used the
desktop's menu: the desktop entry's Exec line opens the world chooser, where Enter makes the
new world it offers (name and seed as offered) and plays it, and Esc ends the game. Then each
example runs on its own, from a copy of that HOME and an empty working directory, and must exit
with status 0; one that starts the game (the game's examples without --list-worlds, --controls,
--help or --version) must show its window, and Esc must end it with status 0.

Examples are the commands of each page's EXAMPLES section (as man shows it), and the commands
in code blocks of the README and of each --doc: blocks of commands only ("larch..." lines, a
trailing "# comment" allowed), and blocks of a "$ larch..." command and its output. Synopses
("[--option]") are not examples. The README must hold at least 5.

    examples_e2e.py --cmake CMAKE --build-dir DIR --readme README.md [--doc docs/tools.md]...
"""

import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys

from e2e_support import (WindowManager, Xvfb, check, command_line, install_into, run_checks,
                         temporary_root, wait_until)
from game_e2e import SCREEN_SIZE, Game

APP_ID = "io.github.larch_game.Larch"
PROGRAMS = ("larch", "larch-map", "larch-check", "larch-find")
# The pages that must have an EXAMPLES section; every page's examples that are there are run.
HAVE_EXAMPLES = PROGRAMS
# The game's options that print and exit instead of opening the window.
PRINTING = ("--list-worlds", "--controls", "--help", "--version")
COMMAND = re.compile(r"^(?:\$ )?(?:time )?((?:" + "|".join(PROGRAMS) + r")(?: .*)?)$")
# GNU parallel running one of them, as the shards' example does.
PARALLEL = re.compile(r"^(parallel .*'(?:" + "|".join(PROGRAMS) + r") .*)$")
# A search that runs for a night: it runs a few seconds, is stopped as Ctrl-C stops it, and must
# then say it saved its state (status 130), or have ended by itself.
NIGHT_LONG_S = 3


def page_examples(page):
    """The commands of the page's EXAMPLES section, as man renders them, one line each."""
    env = dict(os.environ, MANWIDTH="400", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8")
    rendered = subprocess.run(["man", "-l", page], env=env, capture_output=True, text=True,
                              timeout=60)
    check(rendered.returncode == 0, f"man -l {page}: {rendered.stderr}")
    text = subprocess.run(["col", "-b"], input=rendered.stdout, capture_output=True, text=True,
                          timeout=60).stdout
    commands = []
    inside = False
    for line in text.splitlines():
        if re.match(r"^\S", line):
            inside = line.strip() == "EXAMPLES"
            continue
        # A command at the section's own indent; what it does is indented further.
        found = re.match(r"^ {7}(\S.*)$", line)
        if inside and found:
            command = COMMAND.match(found.group(1).strip()) or PARALLEL.match(found.group(1).strip())
            check(command is not None, f"{page}: an example that is no command of the game: "
                  f"{found.group(1)!r}")
            commands.append(command.group(1))
    return commands


def markdown_examples(path):
    commands = []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for block in re.findall(r"^```[a-z]*\n(.*?)^```", text, re.M | re.S):
        lines = [l for l in block.splitlines() if l.strip()]
        if not lines or any("[--" in l for l in lines):
            continue  # a synopsis
        if lines[0].startswith("$ "):
            found = [COMMAND.match(l) for l in lines if l.startswith("$ ")]
        elif all(COMMAND.match(l) for l in lines):
            found = [COMMAND.match(l) for l in lines]
        else:
            continue  # not all ours: a script, a pipeline, a listing
        for match in found:
            if match:
                commands.append(re.sub(r"\s+#.*$", "", match.group(1)).strip())
    return commands


def starts_the_game(command):
    words = shlex.split(command)
    return words[0] == "larch" and not any(w in PRINTING for w in words[1:])


def use_the_chooser(dest, env, games):
    entry = os.path.join(dest, "usr/share/applications", f"{APP_ID}.desktop")
    with open(entry, encoding="utf-8") as f:
        exec_line = [l.strip() for l in f if l.startswith("Exec=")][0]
    args = shlex.split(exec_line[len("Exec="):])
    check(args[0] == "larch", f"the menu entry starts larch: {args}")
    game = Game(os.path.join(dest, "usr/bin/larch"), env["HOME"], env, args[1:])
    games.append(game)
    game.wait_for_window()
    worlds = os.path.join(env["HOME"], ".local/share/larch/worlds")
    # No world yet: "New world" is chosen; Enter takes the offered name, then the offered seed.
    for _ in range(3):
        game.tap("Return")
    made = wait_until(lambda: [n for n in os.listdir(worlds)
                               if os.path.isfile(os.path.join(worlds, n, "world.json"))]
                      if os.path.isdir(worlds) else None, 20, "the chooser's new world")
    check(game.quit_with_escape() == 0, "exit status 0 after Esc in the game")
    game.stop()
    print(f"the menu's chooser made {made}")
    return made


def run_example(command, env, scratch, games):
    os.makedirs(scratch["cwd"])
    if starts_the_game(command):
        game = Game("bash", scratch["cwd"], env, ["-c", command])
        games.append(game)
        game.wait_for_window()
        status = game.quit_with_escape()
        stderr = game.stop()
        check(status == 0, f"{command!r}: exit status {status} after Esc; stderr: {stderr}")
        return "played"
    if "--resume" in shlex.split(command):
        process = subprocess.Popen(["bash", "-c", command], cwd=scratch["cwd"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   start_new_session=True)
        try:
            out, err = process.communicate(timeout=NIGHT_LONG_S)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGINT)
            out, err = process.communicate(timeout=60)
        check(process.returncode in (0, 130), f"{command!r}: exit status {process.returncode} "
              f"after Ctrl-C; stderr: {err.strip()}; stdout: {out[-400:].strip()}")
        return "stopped with its state saved" if process.returncode == 130 else "ok"
    result = subprocess.run(["bash", "-c", command], cwd=scratch["cwd"], env=env,
                            capture_output=True, text=True, timeout=300)
    check(result.returncode == 0, f"{command!r}: exit status {result.returncode}; "
          f"stderr: {result.stderr.strip()}; stdout: {result.stdout[-400:].strip()}")
    return "ok"


def run(args):
    root = temporary_root("examples")

    def body(games):
        dest = os.path.join(root, "dest")
        install_into(args.cmake, args.build_dir, dest)
        pages = sorted(glob.glob(os.path.join(dest, "usr/share/man/man*/*.gz")))
        check(len(pages) == len(PROGRAMS), f"a manual page for each program: {pages}")
        examples = []
        for page in pages:
            found = page_examples(page)
            name = os.path.basename(page).split(".")[0]
            check(found or name not in HAVE_EXAMPLES, f"{os.path.basename(page)} has no examples")
            examples += [(os.path.basename(page), c) for c in found]
        found = markdown_examples(args.readme)
        check(len(found) >= 5, f"the README's examples: {found}")
        examples += [(os.path.basename(args.readme), c) for c in found]
        shown = {c for _, c in examples}
        for doc in args.doc:
            check(os.path.isfile(doc), f"no document {doc}")
            name = os.path.relpath(doc, os.path.dirname(os.path.abspath(args.readme)))
            for command in markdown_examples(doc):
                # A command the README or a page already shows runs once.
                if command not in shown:
                    shown.add(command)
                    examples.append((name, command))

        home = os.path.join(root, "home")
        os.mkdir(home)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        with Xvfb(*SCREEN_SIZE) as xvfb:
            env = dict(env, DISPLAY=xvfb.env["DISPLAY"], HOME=home,
                       PATH=os.path.join(dest, "usr/bin") + os.pathsep + os.environ["PATH"])
            env.pop("WAYLAND_DISPLAY", None)
            with WindowManager(env, root):
                use_the_chooser(dest, env, games)
                for i, (source, command) in enumerate(examples):
                    scratch = {"home": os.path.join(root, f"home-{i}"),
                               "cwd": os.path.join(root, f"cwd-{i}")}
                    shutil.copytree(home, scratch["home"], symlinks=True)
                    how = run_example(command, dict(env, HOME=scratch["home"]), scratch, games)
                    print(f"{source}: {command}: {how}")
        print(f"{len(examples)} examples ran, each after only the chooser")

    return run_checks("examples e2e", root, body)


def main():
    parser = command_line(__doc__, "--cmake", "--build-dir", "--readme")
    parser.add_argument("--doc", action="append", default=[],
                        help="another Markdown file whose examples run (repeatable)")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
