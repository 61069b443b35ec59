#!/usr/bin/env python3
"""End-to-end test of the world tools, larch-map and larch-check, as built.

Lays out a world in a temporary directory with chunk files written here byte by byte (a whole
one that differs from generation, a short one, a misplaced one, one with a bad field, and a
temporary file of a dead writer), then runs both binaries on it and checks their exit statuses,
standard output and error, the PNG maps, and the files left in the world.

    tools_e2e.py --map build/larch-map --check build/larch-check --assets assets
"""

import json
import os
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys

from e2e_support import run_captured as run
from e2e_support import (check, command_line, reachable_copy, read_png, run_checks, run_on_terminal,
                         temporary_root, wait_until)

CHUNK_FILE_SIZE = 23572
NOTHING_RECORD = bytes(19) + b"\xff" + bytes(3)  # cell (0, 0), tint (0, 0, 0, 255), NOTHING
TIMEOUT = 120  # seconds for any one run


def chunk_file(x, y, record=NOTHING_RECORD, biome_id=1):
    data = struct.pack("<qq", x, y) + record * 1024 + struct.pack("<i", biome_id)
    assert len(data) == CHUNK_FILE_SIZE
    return data


def expect_status(result, status, what):
    code, out, err = result
    check(code == status, f"{what}: status {code}, not {status}; stdout {out!r} stderr {err!r}")


def snapshot(directory):
    entries = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                entries[name] = f.read()
        else:
            entries[name] = None
    return entries


def under_process_limit(args, cwd, limit):
    """Runs args with at most `limit` processes (threads included) for its user. As root, whom
    the limit does not bind, the run gets a user id of its own, so that no other process counts,
    and runs a copy of the binary in cwd/bin; otherwise the limit is on top of what the user runs
    now (a count that can move, so callers assert only what holds for any limit)."""
    uid = 200000 + os.getpid() % 100000 if os.geteuid() == 0 else None
    if uid is not None:
        args = [reachable_copy(args[0], os.path.join(cwd, "bin")), *args[1:]]
    else:
        mine = sum(1 for pid in os.listdir("/proc") if pid.isdigit()
                   and os.path.exists(f"/proc/{pid}") and os.stat(f"/proc/{pid}").st_uid == os.getuid())
        limit += mine

    def drop():
        if uid is not None:
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
        resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit))

    # LeakSanitizer's check at exit needs a thread of its own, which the limit may not allow.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=TIMEOUT,
                            stdin=subprocess.DEVNULL, preexec_fn=drop, env=env)
    return result.returncode, result.stdout, result.stderr


def chunk_pixels(rows, column, row, scale=1):
    """The pixels of one chunk of a map as a set of (r, g, b)."""
    side = 32 * scale
    return {tuple(rows[y][x][:3]) for y in range(row * side, (row + 1) * side)
            for x in range(column * side, (column + 1) * side)}


def main():
    parser = command_line(__doc__, "--map", "--check", "--assets")
    args = parser.parse_args()
    larch_map = os.path.abspath(args.map)
    larch_check = os.path.abspath(args.check)

    temp = temporary_root("tools")

    def body(games):
        # The tools read assets/tiles.png relative to the working directory, as the game does.
        shutil.copytree(args.assets, os.path.join(temp, "assets"))
        world = os.path.join("data", "worlds", "test_world")
        chunks = os.path.join(temp, world, "chunks")
        os.makedirs(chunks)
        files = {
            "0_0.chunk": chunk_file(0, 0),                         # whole, every tile emptied
            "1_0.chunk": chunk_file(1, 0)[:5000],                  # short
            "0_1.chunk": chunk_file(7, 7),                         # misplaced
            "1_1.chunk": chunk_file(1, 1, NOTHING_RECORD[:20] + b"\x05\x00\x00"),  # type 5
            "0_0.chunk.tmp-999999999-0": b"partial",               # its writer is gone
        }
        for name, data in files.items():
            with open(os.path.join(chunks, name), "wb") as f:
                f.write(data)
        before = snapshot(chunks)

        for tool in (larch_map, larch_check):
            code, out, err = run([tool, "--version"])
            check(code == 0 and out.startswith(os.path.basename(tool) + " ") and not err,
                  f"{tool} --version: {code} {out!r} {err!r}")
            code, out, err = run([tool, "--help"])
            check(code == 0 and "--seed" in out and not err, f"{tool} --help: {code} {err!r}")

        # Usage errors: status 2, one line saying what is wrong, then the usage.
        for tool, bad in ((larch_map, ["--scale", "3"]),
                          (larch_map, ["--output", "m.png", "--chunks", "0", "0", "-1", "0"]),
                          (larch_check, ["--json"])):
            code, out, err = run([tool, *bad], cwd=temp)
            lines = err.splitlines()
            check(code == 2 and not out and len(lines) >= 2 and lines[1].startswith("Usage: "),
                  f"{tool} {bad}: {code} {err!r}")

        # The check before repair: four problems, nothing written.
        code, out, err = run([larch_check, world], cwd=temp)
        check(code == 1 and not err, f"check: {code} {err!r}")
        lines = out.splitlines()
        check(len(lines) == 4 and lines[:3] == [
            f"{world}/chunks/0_1.chunk: misplaced: stores position (7, 7)",
            f"{world}/chunks/1_0.chunk: short: 5000 of 23572 bytes",
            f"{world}/chunks/1_1.chunk: bad-field: tile (0, 0): type 5 is not a tile type (0 to 3)",
        ], f"check lines: {lines!r}")
        check(lines[-1].startswith(f"{world}: 4 chunk files: 1 ok, 1 short, 0 long, "
                                    "0 unreadable, 1 misplaced, 1 bad-field; "),
              f"check summary: {lines[-1]!r}")
        code, out, err = run([larch_check, "--json", world], cwd=temp)
        check(code == 1 and not err, f"check --json: {code} {err!r}")
        report = json.loads(out)
        check(report["problems"] == 3 and report["seed"] == 10172020, f"json: {report!r}")
        verdicts = {os.path.basename(f["path"]): f["verdict"] for f in report["files"]}
        check(verdicts == {"0_0.chunk": "ok", "0_1.chunk": "misplaced", "1_0.chunk": "short",
                            "1_1.chunk": "bad-field"}, f"verdicts: {verdicts!r}")
        whole = next(f for f in report["files"] if f["path"].endswith("/0_0.chunk"))
        check(whole["changed_tiles"] > 0, "the emptied chunk shows changed tiles")
        check([e["kind"] for e in report["other_entries"]] == ["temporary"],
              f"other entries: {report['other_entries']!r}")
        check(snapshot(chunks) == before, "the check without --repair wrote nothing")

        # Maps: from the world's whole file chunk (0, 0) is all black; from the seed it is not.
        # Drawing never writes below the world.
        code, out, err = run([larch_map, "--output", "world.png", "--world", world,
                              "--chunks", "0", "0", "1", "1"], cwd=temp)
        check(code == 0 and not out and not err, f"map --world: {code} {err!r}")
        width, height, rows = read_png(os.path.join(temp, "world.png"))
        check((width, height) == (64, 64), f"world map size {width} x {height}")
        check(chunk_pixels(rows, 0, 0) == {(0, 0, 0)}, "the emptied chunk is black")
        # The misplaced and the short file are generated, as the game generates their chunks
        # after keeping them aside.
        check(chunk_pixels(rows, 0, 1) != {(0, 0, 0)}, "the misplaced file is generated")
        check(snapshot(chunks) == before, "the map wrote nothing in the world")
        code, out, err = run([larch_map, "--output", "seed.png", "--chunks", "0", "0", "1", "1"],
                             cwd=temp)
        check(code == 0 and not err, f"map: {code} {err!r}")
        _, _, seed_rows = read_png(os.path.join(temp, "seed.png"))
        check(len(chunk_pixels(seed_rows, 0, 0)) > 1, "the generated chunk (0, 0) is drawn")
        check(chunk_pixels(seed_rows, 1, 0) == chunk_pixels(rows, 1, 0),
              "the short file's chunk is generated")

        # The progress bar appears on a terminal.
        code, shown = run_on_terminal(
            [larch_map, "--output", "tty.png", "--chunks", "0", "0", "3", "3"], TIMEOUT, temp)
        check(code == 0 and "128/128 rows" in shown, f"progress on a terminal: {code} {shown!r}")

        # Interrupted while drawing: the temporary file goes with the process, no map appears.
        # One thread keeps the drawing seconds long on any machine, so the signal comes in time.
        # SIGINT starts at its default: a test started in the background of a shell inherits it
        # ignored, and the map rightly keeps an ignored signal ignored.
        process = subprocess.Popen([larch_map, "--output", "big.png", "--threads", "1", "--chunks",
                                    "-128", "-128", "127", "127"], cwd=temp, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        wait_until(lambda: any(n.startswith("big.png.tmp-") for n in os.listdir(temp)), TIMEOUT,
                   "larch-map's temporary output file")
        process.send_signal(signal.SIGINT)
        process.wait(timeout=TIMEOUT)
        process.stderr.close()
        check(process.returncode == -signal.SIGINT, f"interrupted map: {process.returncode}")
        left = [n for n in os.listdir(temp) if n.startswith("big.png")]
        check(not left, f"an interrupted map left {left!r}")

        # An output that cannot be written: status 1, a message, no file.
        code, out, err = run([larch_map, "--output", "missing/m.png"], cwd=temp)
        check(code == 1 and err.startswith("larch-map: cannot write missing/m.png: "),
              f"unwritable output: {code} {err!r}")
        check(not os.path.exists(os.path.join(temp, "missing")), "no directory was made")
        code, out, err = run([larch_map, "--output", "m.png", "--atlas", "none.png"], cwd=temp)
        check(code == 1 and err.startswith("larch-map: cannot use the atlas none.png: "),
              f"missing atlas: {code} {err!r}")
        check(not os.path.exists(os.path.join(temp, "m.png")), "no map without an atlas")
        leftovers = [n for n in os.listdir(temp) if ".tmp-" in n]
        check(not leftovers, f"temporary files left: {leftovers!r}")

        # Outputs that must not be replaced: refused with one line, the world and the target
        # as they were.
        # Never the machine's own devices: a node made here (only root may make one).
        fifo = os.path.join(temp, "fifo.png")
        os.mkfifo(fifo)
        refused = [(f"{world}/chunks/0_0.chunk",
                    f"it is inside the world {world}, which the map only reads"),
                   ("fifo.png", "it is a FIFO, not a regular file")]
        device = os.path.join(temp, "device.png")
        if os.geteuid() == 0:
            os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
            refused.append(("device.png", "it is a character device, not a regular file"))
        for output, reason in refused:
            code, out, err = run([larch_map, "--output", output, "--world", world], cwd=temp)
            check(code == 1 and err == f"larch-map: cannot write {output}: {reason}\n",
                  f"--output {output}: {code} {err!r}")
            check(snapshot(chunks) == before, f"--output {output} left the world as it was")
        if os.geteuid() == 0:
            check(stat.S_ISCHR(os.lstat(device).st_mode), "the device node stays")
            os.unlink(device)
        os.unlink(fifo)

        # Killed outright, a run leaves its temporary file; the next run for that output
        # removes it.
        process = subprocess.Popen([larch_map, "--output", "big.png", "--threads", "1", "--chunks",
                                    "-128", "-128", "127", "127"], cwd=temp, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: any(n.startswith("big.png.tmp-") for n in os.listdir(temp)), TIMEOUT,
                   "larch-map's temporary output file")
        process.kill()
        process.wait(timeout=TIMEOUT)
        check([n for n in os.listdir(temp) if n.startswith("big.png.tmp-")],
              "a killed run leaves its temporary file")
        code, out, err = run([larch_map, "--output", "big.png"], cwd=temp)
        check(code == 0 and not err, f"map after a killed run: {code} {err!r}")
        left = [n for n in os.listdir(temp) if n.startswith("big.png.tmp-")]
        check(not left, f"the killed run's temporary file stays: {left!r}")

        # Under a process limit the tools go on with the threads they can start, down to one:
        # the same map byte for byte and the same report, at most one line of warning, no abort
        # and no temporary file.
        limited = os.path.join(temp, "limited")
        os.mkdir(limited)
        os.chmod(limited, 0o777)
        os.chmod(temp, 0o755)
        map_args = [larch_map, "--threads", "4", "--chunks", "-6", "-6", "5", "5", "--output"]
        code, _, err = run([*map_args, "limited/free.png"], cwd=temp)
        check(code == 0 and not err, f"map for the limit runs: {code} {err!r}")
        free_map = open(os.path.join(limited, "free.png"), "rb").read()
        _, free_report, _ = run([larch_check, world], cwd=temp)
        for limit in (1, 3):
            code, _, err = under_process_limit([*map_args, "limited/m.png"], temp, limit)
            check(code == 0, f"map under {limit} processes: {code} {err!r}")
            check(err == "" or (err.count("\n") == 1 and err.startswith("larch-map: only ")),
                  f"map under {limit} processes said {err!r}")
            check(open(os.path.join(limited, "m.png"), "rb").read() == free_map,
                  f"the map under {limit} processes is the same")
            code, out, err = under_process_limit([larch_check, world], temp, limit)
            check(code == 1 and out == free_report, f"check under {limit} processes: {code} {err!r}")
            check(err == "" or (err.count("\n") == 1 and err.startswith("larch-check: only ")),
                  f"check under {limit} processes said {err!r}")
        if os.geteuid() == 0:  # the limit is exact for a user of its own
            code, _, err = under_process_limit([*map_args, "limited/m.png"], temp, 1)
            check(err == "larch-map: only 1 of 4 threads could be started (Resource temporarily "
                  "unavailable); going on with 1\n", f"map under 1 process: {err!r}")
        left = [n for n in os.listdir(limited) if ".tmp-" in n]
        check(not left, f"temporary files left under a limit: {left!r}")

        # Repair: the short and the misplaced file moved aside, the bad-field one rewritten to
        # what the game plays (its original kept aside), the dead writer's file removed, the
        # whole file untouched; afterwards the world checks clean.
        code, out, err = run([larch_check, "--repair", world], cwd=temp)
        check(code == 0 and not err, f"repair: {code} {out!r} {err!r}")
        check(f"{world}/chunks/1_0.chunk: moved aside as {world}/chunks/1_0.chunk.damaged"
              in out.splitlines(), f"repair output: {out!r}")
        after = snapshot(chunks)
        check(sorted(after) == ["0_0.chunk", "0_1.chunk.misplaced", "1_0.chunk.damaged",
                                 "1_1.chunk", "1_1.chunk.damaged"], f"after repair: {sorted(after)!r}")
        check(after["1_1.chunk.damaged"] == before["1_1.chunk"], "the bad-field original kept")
        check(after["0_0.chunk"] == before["0_0.chunk"], "the whole file is byte-identical")
        check(after["1_0.chunk.damaged"] == before["1_0.chunk"], "the moved file kept its bytes")
        code, out, err = run([larch_check, world], cwd=temp)
        check(code == 0, f"check after repair: {code} {out!r}")

        # A missing world is a clear message and status 1 for both tools.
        code, out, err = run([larch_check, "data/worlds/nowhere"], cwd=temp)
        check(code == 1 and err == "larch-check: cannot read world directory "
              "data/worlds/nowhere: No such file or directory\n", f"missing world: {err!r}")
        code, out, err = run([larch_map, "--output", "m.png", "--world", "data/worlds/nowhere"],
                             cwd=temp)
        check(code == 1 and err.startswith("larch-map: cannot read world directory "),
              f"map, missing world: {err!r}")
    return run_checks("tools e2e", temp, body)


if __name__ == "__main__":
    sys.exit(main())
