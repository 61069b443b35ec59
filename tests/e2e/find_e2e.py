#!/usr/bin/env python3
"""End-to-end test of larch-find as built: a search split into 4 shards run by GNU parallel,
merged with sort, equals one run; a search stopped by SIGINT and then SIGTERM and resumed each
time prints, over its runs, exactly what an uninterrupted run prints; the same after kill -9 at
moments of a fixed schedule, the state file valid after every kill; a --json search of millions
of matches in the memory of one of thousands; on a terminal, the progress line never shares a
line with a seed; larch-map draws one map for each seed of a larch-find result.

    find_e2e.py --find build/larch-find --parallel /usr/bin/parallel --map build/larch-map
"""

import json
import os
import random
import re
import signal
import subprocess
import sys

from e2e_support import run_captured as run
from e2e_support import (TestFailure, check, command_line, run_checks, run_on_terminal,
                         stop_process, temporary_root, wait_until)

TIMEOUT = 120  # seconds for any one run


def line_count(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


def interrupted_run(args, output, sent, after_lines):
    """Runs with stdout appended to `output`, sends the signal once `after_lines` lines are
    there, and returns the status and standard error."""
    with open(output, "ab") as out:
        process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.PIPE)
    try:
        wait_until(lambda: line_count(output) >= after_lines or process.poll() is not None,
                   TIMEOUT, f"{after_lines} lines of output")
        process.send_signal(sent)
        _, err = process.communicate(timeout=TIMEOUT)
    finally:
        stop_process(process)
    return process.returncode, err.decode()


def state_is_valid(path):
    """The state file, when there is one, is a whole larch-find state."""
    if not os.path.exists(path):
        return True
    with open(path, encoding="utf-8") as f:
        state = json.load(f)
    return state.get("format") == 2 and isinstance(state.get("next"), int)


def killed_until_done(args, output, state, schedule):
    """Runs `args` appended to `output` again and again, each run killed with SIGKILL at the
    next moment of `schedule` (output lines to wait for, or "state" for the state file's next
    checkpoint), until a run ends by itself; returns the number of kills."""
    kills = 0
    for moment in schedule + [None]:
        before = os.stat(state).st_mtime_ns if os.path.exists(state) else None
        lines = line_count(output)
        # Opened as a shell's >> opens it: to append, the offset left at 0.
        out = os.open(output, os.O_WRONLY | os.O_APPEND)
        try:
            process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.PIPE)
        finally:
            os.close(out)
        try:
            if moment == "state":
                wait_until(lambda: process.poll() is not None or
                           (os.path.exists(state) and os.stat(state).st_mtime_ns != before),
                           TIMEOUT, "a checkpoint")
            elif moment is not None:
                wait_until(lambda: process.poll() is not None or
                           line_count(output) >= lines + moment, TIMEOUT,
                           f"{moment} more lines")
            if moment is not None and process.poll() is None:
                process.kill()
                kills += 1
            _, err = process.communicate(timeout=TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        check(state_is_valid(state), f"the state after a kill is a whole state: {state}")
        if process.returncode == 0:
            check(not err, f"the last run says nothing: {err!r}")
            return kills
        check(process.returncode == -signal.SIGKILL, f"killed: {process.returncode} {err!r}")
    raise TestFailure("the search did not end after its last kill")


class Screen:
    """What a terminal shows of a byte stream: carriage returns, newlines, erase to the end of
    the line (ESC [ K) and printable characters, the only things larch-find writes."""

    def __init__(self):
        self.lines = []
        self.line = []
        self.column = 0

    def feed(self, text):
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\r":
                self.column = 0
            elif c == "\n":
                self.lines.append("".join(self.line))
                self.line = []
                self.column = 0
            elif text.startswith("\x1b[K", i):
                del self.line[self.column:]
                i += 2
            else:
                if self.column < len(self.line):
                    self.line[self.column] = c
                else:
                    self.line.append(c)
                self.column += 1
            i += 1

    def all_lines(self):
        return self.lines + (["".join(self.line)] if self.line else [])


def run_with_both_on_terminal(args, timeout):
    """Runs with standard output and standard error on one pseudo-terminal; the status and
    what it showed, line by line."""
    status, shown = run_on_terminal(args, timeout, stdout_too=True)
    screen = Screen()
    screen.feed(shown)
    return status, screen.all_lines()


def peak_memory_kb(args):
    """Runs with its output thrown away; the process's peak resident size."""
    # AddressSanitizer keeps freed memory in quarantine, which would count as memory held.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [
        env.get("ASAN_OPTIONS"), "quarantine_size_mb=0", "thread_local_quarantine_size_kb=0"]))
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    err = process.stderr.read()
    process.stderr.close()
    check(process.returncode == 0, f"{args}: {process.returncode} {err!r}")
    return usage.ru_maxrss


def main():
    parser = command_line(__doc__, "--find", "--parallel", "--map")
    # A sanitized build runs many times slower: the killed searches are shorter there.
    parser.add_argument("--sanitized", action="store_true")
    args = parser.parse_args()
    find = os.path.abspath(args.find)
    larch_map = os.path.abspath(args.map)
    temp = temporary_root("find")

    def body(games):
        check(os.access(args.parallel, os.X_OK),
              f"GNU parallel is not installed at {args.parallel} (scripts/setup installs it)")
        # GNU parallel keeps its notes under HOME: a home of the test's own.
        env = dict(os.environ, HOME=temp)
        search = ["seeds", "--from", "-200000", "--count", "1000000", "--start", "lake",
                  "--near", "desert:2"]
        code, whole, err = run([find] + search)
        check(code == 0 and not err, f"one run: {code} {err!r}")
        check(len(whole.splitlines()) > 1000, "the search finds seeds")

        # Four shards by GNU parallel, each to its own file, merged.
        parts = [os.path.join(temp, f"part{k}") for k in range(1, 5)]
        command = " ".join([find] + search) + " --shard {}/4 > " + os.path.join(temp, "part{}")
        code, out, err = run([args.parallel, "--will-cite", "--jobs", "4", "--halt",
                              "now,fail=1", command, ":::", "1", "2", "3", "4"], env=env)
        check(code == 0, f"parallel: {code} {out!r} {err!r}")
        code, merged, err = run(["sort", "-n", "-m"] + parts)
        check(code == 0, f"sort: {code} {err!r}")
        check(merged == whole, "the merged shards equal one run")
        sizes = [line_count(p) for p in parts]
        check(all(sizes) and sum(sizes) == len(whole.splitlines()),
              f"every shard finds seeds, none twice: {sizes}")

        # Interrupted twice, resumed each time: the runs' outputs joined are the whole answer.
        slow = ["seeds", "--from", "1000", "--count", "20000", "--trees", "1:0"]
        code, reference, err = run([find] + slow)
        check(code == 0, f"slow search: {code} {err!r}")
        state = os.path.join(temp, "state.json")
        output = os.path.join(temp, "resumed")
        one_thread = [find] + slow + ["--resume", state, "--threads", "1"]
        code, err = interrupted_run(one_thread, output, signal.SIGINT, 20)
        check(code == 130, f"SIGINT: status {code} {err!r}")
        check("interrupted" in err and os.path.exists(state), f"state saved: {err!r}")
        first = line_count(output)
        check(0 < first < len(reference.splitlines()), f"stopped part way: {first} lines")
        code, err = interrupted_run(one_thread, output, signal.SIGTERM, first + 20)
        check(code == 143, f"SIGTERM: status {code} {err!r}")
        check(line_count(output) > first, "the second run went on")
        with open(output, "ab") as out:
            code = subprocess.run([find] + slow + ["--resume", state], stdin=subprocess.DEVNULL,
                                  stdout=out, timeout=TIMEOUT).returncode
        check(code == 0, f"resumed to the end: {code}")
        with open(output, encoding="ascii") as f:
            check(f.read() == reference, "interrupted and resumed runs equal one run")

        # Killed with SIGKILL at moments of a fixed schedule, each run resumed with the same
        # command appended to the same file: the output equals one run's, byte for byte, in
        # text and in JSON Lines. The schedule: right at the start, at checkpoints, and after
        # a seeded choice of output lines.
        moments = random.Random(31)
        for json_lines in (False, True):
            count = 30000 if args.sanitized else 200000
            search = ["seeds", "--from", "1000", "--count", str(count), "--trees", "1:0"]
            if json_lines:
                search += ["--json", "--where"]
            code, reference, err = run([find] + search)
            check(code == 0, f"reference: {code} {err!r}")
            state = os.path.join(temp, f"killed{json_lines}.json")
            output = os.path.join(temp, f"killed{json_lines}")
            with open(output, "w", encoding="ascii") as f:
                f.write("kept\n")  # what the file held before the search
            schedule = [0, "state", 1, "state", "state"] + [
                moments.randrange(1, count // 10) for _ in range(8)]
            kills = killed_until_done([find] + search + ["--resume", state, "--threads", "2"],
                                      output, state, schedule)
            check(kills >= 5, f"the runs were killed part way: {kills} kills")
            with open(output, encoding="ascii") as f:
                check(f.read() == "kept\n" + reference,
                      f"killed and resumed runs equal one run (json {json_lines})")
            leftovers = [n for n in os.listdir(temp) if ".tmp-" in n]
            check(not leftovers, f"no temporary state file is left: {leftovers}")

        # --json holds nothing of what it found: a million matches and a thousand take the
        # same memory.
        sizes = {n: peak_memory_kb([find, "seeds", "--from", "0", "--count", str(n), "--json",
                                    "--threads", "4"]) for n in (1000, 4000000)}
        check(sizes[4000000] < sizes[1000] + 32 * 1024,
              f"peak memory of --json (KiB) by matches: {sizes}")

        # Seeds and the progress line on one terminal: never on one line, and the last line
        # counts what was found.
        code, lines = run_with_both_on_terminal(
            [find, "seeds", "--from", "0", "--count", "15000" if args.sanitized else "60000",
             "--trees", "1:0", "--threads", "2"], TIMEOUT)
        check(code == 0, f"on a terminal: {code} {lines[-3:]!r}")
        seed_line = re.compile(r"^-?[0-9]+(  .*)?$")
        seeds = [line for line in lines if seed_line.match(line)]
        bars = [line for line in lines if line.startswith("[")]
        check(len(seeds) + len(bars) == len(lines) and len(bars) == 1,
              f"every line a seed or the one progress line: {[l for l in lines if l not in seeds][:5]!r}")
        check(f"{len(seeds)} found" in bars[0], f"the count found: {bars[0]!r}")

        # larch-map from a larch-find result: one map a seed, named by it, marks drawn, from a
        # directory without an atlas: its own is found.
        code, found, err = run([find, "seeds", "--from", "0", "--count", "200", "--start",
                                "lake", "--near", "desert:1", "--limit", "3", "--json", "--where"])
        check(code == 0 and len(found.splitlines()) == 3, f"seeds to map: {code} {err!r}")
        maps = os.path.join(temp, "maps")
        os.mkdir(maps)
        result = subprocess.run([larch_map, "--seeds", "-", "--output-dir", maps,
                                 "--mark-start", "--mark-chunks", "--chunks", "-2", "-2", "2",
                                 "2"], input=found, capture_output=True, text=True,
                                timeout=TIMEOUT, cwd=temp)
        check(result.returncode == 0, f"larch-map --seeds: {result.returncode} {result.stderr!r}")
        wanted = sorted(json.loads(line)["seed_string"] + ".png" for line in found.splitlines())
        check(sorted(os.listdir(maps)) == wanted, f"a map a seed: {sorted(os.listdir(maps))}")

        # The progress bar appears on a terminal.
        code, shown = run_on_terminal([find, "seeds", "--from", "0", "--count", "5000"], TIMEOUT)
        check(code == 0 and "5000/5000 seeds" in shown, f"progress on a terminal: {shown!r}")

    return run_checks("find e2e", temp, body)


if __name__ == "__main__":
    sys.exit(main())
