#!/usr/bin/env python3
"""End-to-end test of larch-find as built: a search split into 4 shards run by GNU parallel,
merged with sort, equals one run; a search stopped by SIGINT and then SIGTERM and resumed each
time prints, over its runs, exactly what an uninterrupted run prints; the progress bar shows on
a terminal.

    find_e2e.py --find build/larch-find --parallel /usr/bin/parallel
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile

from e2e_support import TestFailure, run_on_terminal, wait_until

TIMEOUT = 120  # seconds for any one run


def expect(condition, what):
    if not condition:
        raise TestFailure(what)


def run(args, env=None):
    result = subprocess.run(args, capture_output=True, text=True, timeout=TIMEOUT,
                            stdin=subprocess.DEVNULL, env=env)
    return result.returncode, result.stdout, result.stderr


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
        if process.poll() is None:
            process.kill()
            process.wait()
    return process.returncode, err.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--find", required=True)
    parser.add_argument("--parallel", required=True)
    args = parser.parse_args()
    find = os.path.abspath(args.find)
    expect(os.access(args.parallel, os.X_OK),
           f"GNU parallel is not installed at {args.parallel} (scripts/setup installs it)")

    with tempfile.TemporaryDirectory() as temp:
        # GNU parallel keeps its notes under HOME: a home of the test's own.
        env = dict(os.environ, HOME=temp)
        search = ["seeds", "--from", "-200000", "--count", "1000000", "--start", "lake",
                  "--near", "desert:2"]
        code, whole, err = run([find] + search)
        expect(code == 0 and not err, f"one run: {code} {err!r}")
        expect(len(whole.splitlines()) > 1000, "the search finds seeds")

        # Four shards by GNU parallel, each to its own file, merged.
        parts = [os.path.join(temp, f"part{k}") for k in range(1, 5)]
        command = " ".join([find] + search) + " --shard {}/4 > " + os.path.join(temp, "part{}")
        code, out, err = run([args.parallel, "--will-cite", "--jobs", "4", "--halt",
                              "now,fail=1", command, ":::", "1", "2", "3", "4"], env=env)
        expect(code == 0, f"parallel: {code} {out!r} {err!r}")
        code, merged, err = run(["sort", "-n", "-m"] + parts)
        expect(code == 0, f"sort: {code} {err!r}")
        expect(merged == whole, "the merged shards equal one run")
        sizes = [line_count(p) for p in parts]
        expect(all(sizes) and sum(sizes) == len(whole.splitlines()),
               f"every shard finds seeds, none twice: {sizes}")

        # Interrupted twice, resumed each time: the runs' outputs joined are the whole answer.
        slow = ["seeds", "--from", "1000", "--count", "20000", "--trees", "1:0"]
        code, reference, err = run([find] + slow)
        expect(code == 0, f"slow search: {code} {err!r}")
        state = os.path.join(temp, "state.json")
        output = os.path.join(temp, "resumed")
        one_thread = [find] + slow + ["--resume", state, "--threads", "1"]
        code, err = interrupted_run(one_thread, output, signal.SIGINT, 20)
        expect(code == 130, f"SIGINT: status {code} {err!r}")
        expect("interrupted" in err and os.path.exists(state), f"state saved: {err!r}")
        first = line_count(output)
        expect(0 < first < len(reference.splitlines()), f"stopped part way: {first} lines")
        code, err = interrupted_run(one_thread, output, signal.SIGTERM, first + 20)
        expect(code == 143, f"SIGTERM: status {code} {err!r}")
        expect(line_count(output) > first, "the second run went on")
        with open(output, "ab") as out:
            code = subprocess.run([find] + slow + ["--resume", state], stdin=subprocess.DEVNULL,
                                  stdout=out, timeout=TIMEOUT).returncode
        expect(code == 0, f"resumed to the end: {code}")
        with open(output, encoding="ascii") as f:
            expect(f.read() == reference, "interrupted and resumed runs equal one run")

        # The progress bar appears on a terminal.
        code, shown = run_on_terminal([find, "seeds", "--from", "0", "--count", "5000"], TIMEOUT)
        expect(code == 0 and "5000/5000 seeds" in shown, f"progress on a terminal: {shown!r}")

    print("find e2e: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except TestFailure as failure:
        print(f"find e2e: FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
