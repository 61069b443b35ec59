#!/usr/bin/env python3
"""Games started together on one world where flock fails and the lock file's names change
slowly (the preloaded lock_faults library): in every round exactly one plays.

Each round starts GAMES games (10) on one existing world, SPACING ms (10) apart, under Xvfb,
each with its standard error on a terminal of its own (so that a refused game prints and
exits instead of showing a box). A game plays when it says that it locked the world with its
lock file; a refused one says the world is in use and exits with status 1. The round waits
until every game has done one or the other, then kills the ones that play with SIGKILL, which
leaves their lock file behind: rounds take turns between starting on that stale lock file and
on none (it is removed first).

With --measure it only prints the number of games that played in each round, as a figure for
the lock's race, and fails on nothing.

    lock_race_e2e.py --binary build/larch --assets assets --preload build/.../larch_lock_faults.so
"""

import fcntl
import json
import os
import pty
import subprocess
import sys
import time

from e2e_support import (TestFailure, Xvfb, command_line, game_directory, run_checks, stop_process,
                         temporary_root, wait_until)

WORLD = os.path.join("data", "worlds", "test_world")
PLAYS = "locked with its lock file"
IN_USE = "is in use by"


class Game:
    def __init__(self, binary, workdir, env):
        controller, terminal = pty.openpty()
        self.controller = controller
        fcntl.fcntl(controller, fcntl.F_SETFL, os.O_NONBLOCK)
        self.process = subprocess.Popen([binary], env=env, cwd=workdir,
                                        stdout=subprocess.DEVNULL, stderr=terminal,
                                        stdin=subprocess.DEVNULL)
        os.close(terminal)
        self.said = ""

    def read(self):
        try:
            while True:
                chunk = os.read(self.controller, 4096)
                if not chunk:
                    break
                self.said += chunk.decode(errors="replace")
        except (BlockingIOError, OSError):
            pass  # nothing more for now, or the terminal closed with the game
        return self.said

    def plays(self):
        return PLAYS in self.read() and self.process.poll() is None

    def settled(self):
        """Has said that it plays (and still runs), or has ended."""
        self.read()
        return self.process.poll() is not None or PLAYS in self.said

    def end(self):
        stop_process(self.process)
        self.read()
        os.close(self.controller)


def round_of(binary, workdir, env, games, spacing):
    started = []
    try:
        for _ in range(games):
            started.append(Game(binary, workdir, env))
            time.sleep(spacing)  # the spacing of the starts, not a wait for anything
        wait_until(lambda: all(g.settled() for g in started), 120, "every game to play or end")
        winners = [g for g in started if g.plays()]
        refused = [g for g in started if g.process.poll() is not None]
        return winners, refused, started
    finally:
        for game in started:
            game.end()


def main():
    parser = command_line(__doc__, "--binary", "--assets", "--preload")
    parser.add_argument("--games", type=int, default=10)
    parser.add_argument("--spacing-ms", type=float, default=10)
    parser.add_argument("--slow-ms", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--measure", action="store_true")
    parser.add_argument("--stale", action="store_true",
                        help="start every round on a stale lock file, the first on one of a "
                             "process that has ended")
    args = parser.parse_args()

    root = temporary_root("lock-race")
    workdir = game_directory(root, args.assets)
    os.makedirs(os.path.join(workdir, WORLD, "chunks"))
    with open(os.path.join(workdir, WORLD, "world.json"), "w") as f:
        json.dump({"format": 1, "name": "test_world", "seed": 10172020}, f)

    def body(games):
        with Xvfb() as xvfb:
            env = dict(xvfb.env, LD_PRELOAD=os.path.abspath(args.preload),
                       LARCH_LOCK_SLOW_MS=str(args.slow_ms))
            # Under AddressSanitizer the preloaded library comes before its runtime.
            env["ASAN_OPTIONS"] = ":".join(
                filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
            counts = []
            if args.stale:
                ended = subprocess.Popen(["true"])
                ended.wait()
                with open(os.path.join(workdir, WORLD, "game.lock"), "w") as f:
                    f.write(f"{ended.pid} {os.uname().nodename}\n")
            for number in range(args.rounds):
                # The winner of the round before was killed: its lock file is stale.
                stale = args.stale or number % 2 == 1
                world = os.path.join(workdir, WORLD)
                if not stale:
                    for name in os.listdir(world):
                        if name.startswith("game.lock"):
                            os.remove(os.path.join(world, name))
                winners, refused, started = round_of(os.path.abspath(args.binary), workdir, env,
                                                     args.games, args.spacing_ms / 1000)
                counts.append(len(winners))
                what = f"round {number + 1} ({'stale lock' if stale else 'no lock file'})"
                if args.measure:
                    print(f"{what}: {len(winners)} of {args.games} games played", flush=True)
                    continue
                if len(winners) != 1:
                    raise TestFailure(f"{what}: {len(winners)} games played: "
                                      f"{[g.said for g in winners]!r}")
                for game in refused:
                    if game.process.returncode != 1 or IN_USE not in game.said:
                        raise TestFailure(f"{what}: a refused game ended with "
                                          f"{game.process.returncode}: {game.said!r}")
                if len(refused) != args.games - 1:
                    raise TestFailure(f"{what}: {len(refused)} games refused")
        if args.measure:
            return "winners per round: " + " ".join(str(c) for c in counts)
        return f"exactly one of {args.games} games played in each of {args.rounds} rounds"

    return run_checks("lock race e2e", root, body)


if __name__ == "__main__":
    sys.exit(main())
