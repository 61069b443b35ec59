"""Helpers for end-to-end tests of real windows: a private Xvfb server, a program whose output
lines can be awaited, xdotool, and readers for the BMP and PNG files the tests compare.

Every wait has a deadline and polls a condition; nothing sleeps for a fixed time and hopes.
"""

import argparse
import os
import pty
import queue
import re
import select
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

# The atlas generator's PNG reader, which the build's icon drawing uses too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import make_atlas  # noqa: E402


class TestFailure(Exception):
    pass


def check(condition, what):
    """Fails the test, saying what, unless condition holds."""
    if not condition:
        raise TestFailure(what)


def command_line(doc, *required):
    """A parser of a program's options, described by the first line of its doc, with each of
    required (such as "--binary") an option that takes a value and must be given."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    for name in required:
        parser.add_argument(name, required=True)
    return parser


def temporary_root(name):
    """A new directory of the test's own, which run_checks removes at the end."""
    return tempfile.mkdtemp(prefix=f"larch-e2e-{name}-")


def game_directory(root, assets, name="game"):
    """root/name holding a copy of assets/, a working directory the game starts in."""
    workdir = os.path.join(root, name)
    os.makedirs(workdir)
    shutil.copytree(os.path.abspath(assets), os.path.join(workdir, "assets"))
    return workdir


def tree_state(top):
    """Every entry below top, by its path relative to top: its mode, size, modification time
    and, for a file, its bytes (a link's target for a link). Equal before and after a run
    means the run changed nothing there."""
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            status = os.lstat(path)
            if stat.S_ISLNK(status.st_mode):
                content = os.readlink(path)
            elif stat.S_ISREG(status.st_mode):
                with open(path, "rb") as f:
                    content = f.read()
            else:
                content = None
            found[os.path.relpath(path, top)] = (status.st_mode, status.st_size,
                                                 status.st_mtime_ns, content)
    return found


def run_captured(args, cwd=None, env=None, timeout=120):
    """Runs to the end, its input empty; (status, standard output, standard error) as text."""
    result = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True,
                            timeout=timeout, stdin=subprocess.DEVNULL)
    return result.returncode, result.stdout, result.stderr


def install_into(cmake, build_dir, dest):
    """`cmake --install` of the build with prefix /usr and DESTDIR dest."""
    install = subprocess.run([cmake, "--install", build_dir, "--prefix", "/usr"],
                             env=dict(os.environ, DESTDIR=dest), capture_output=True, text=True,
                             timeout=120)
    check(install.returncode == 0, f"cmake --install: {install.stdout}{install.stderr}")


def reachable_copy(binary, directory):
    """A copy of binary in directory (made open to all), for a user id of its own to run: the
    build may lie in a checkout under a mode-0700 directory, such as root's home, which that
    user cannot enter."""
    os.makedirs(directory, exist_ok=True)
    os.chmod(directory, 0o755)
    copy = os.path.join(directory, os.path.basename(binary))
    if not os.path.exists(copy):
        shutil.copy2(binary, copy)
        os.chmod(copy, 0o755)
    return copy


def without_display(env=None):
    """The environment (os.environ by default) with no way to reach a display."""
    env = dict(os.environ if env is None else env)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    return env


def stop_process(process):
    """Kills the process if it still runs, and reaps it."""
    if process.poll() is None:
        process.kill()
    process.wait()


def wait_for_exit(process, timeout, what):
    """The process's exit status; past the timeout it is killed and the test fails."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        stop_process(process)
        raise TestFailure(f"{what} did not exit within {timeout} s")


def run_checks(name, root, body):
    """Runs body(games); body appends every Game or Program it starts, and may return the
    summary to print instead of "all checks passed". A failure is reported with each one's
    standard error. At the end every one is stopped and root (unless None) removed. The exit
    status."""
    games = []
    try:
        summary = body(games)
        print(f"{name}: {summary if isinstance(summary, str) else 'all checks passed'}")
        return 0
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        for game in games:
            print(f"--- {game_name(game)} stderr:\n{game.stop()}", file=sys.stderr)
        return 1
    finally:
        for game in games:
            game.stop()
        if root is not None:
            shutil.rmtree(root, ignore_errors=True)


def game_name(game):
    """The program's file name; for a Windows program run through wine, the .exe's."""
    args = getattr(game, "program", game).args
    return os.path.basename(next((a for a in args if a.endswith(".exe")), args[0]))


def wait_until(condition, timeout, what):
    """Polls condition() until it returns something truthy, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise TestFailure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.02)


class Xvfb:
    """A virtual X server on a display number it picks itself (-displayfd), so tests that run
    at the same time never collide, and that stays up between clients (-noreset). Use as a context manager; .env is the environment for
    clients."""

    def __init__(self, width=1280, height=720, depth=24):
        self.screen = f"{width}x{height}x{depth}"
        self.process = None
        self.env = None
        self.log = None

    def __enter__(self):
        if shutil.which("Xvfb") is None:
            raise TestFailure("Xvfb is not installed")
        try:
            return self._start()
        except BaseException:
            # __exit__ does not run when __enter__ fails: stop the server and close its log here.
            self.__exit__(None, None, None)
            raise

    def _start(self):
        read_end, write_end = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            # -noreset: by default the server resets when its last client leaves, and refuses
            # connections meanwhile, so a program started right after another had ended could
            # find no display.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen, "-nolisten",
             "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(write_end)
        # The server writes its display number once it accepts connections.
        result = queue.Queue()
        # It writes the number and the newline separately; closing the pipe before the newline
        # arrives would make the second write fail and the server exit.
        def read_line():
            data = b""
            while not data.endswith(b"\n"):
                chunk = os.read(read_end, 64)
                if not chunk:
                    break
                data += chunk
            result.put(data)

        threading.Thread(target=read_line, daemon=True).start()
        try:
            number = result.get(timeout=30).decode().strip()
        except queue.Empty:
            self.process.kill()
            raise TestFailure("Xvfb did not start within 30 s")
        finally:
            os.close(read_end)
        if not number:
            raise TestFailure("Xvfb exited before reporting a display")
        self.env = dict(os.environ, DISPLAY=f":{number}")
        self.env.pop("WAYLAND_DISPLAY", None)
        wait_until(lambda: self.process.poll() is not None or
                   xdotool(self.env, "getdisplaygeometry") is not None, 30,
                   f"a client connection to Xvfb on :{number}")
        if self.process.poll() is not None:
            raise TestFailure(f"Xvfb on :{number} exited: {self.state()}")
        return self

    def state(self):
        """Whether the server still runs, and what it wrote, for failure messages."""
        self.log.seek(0)
        text = self.log.read().decode(errors="replace").strip()
        status = "running" if self.process.poll() is None else f"exited ({self.process.returncode})"
        return f"Xvfb {status}; its log: {text[-600:]!r}"

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.log:
            self.log.close()
        return False


class Program:
    """A child process whose standard output and error are collected line by line."""

    def __init__(self, args, env, cwd=None):
        self.args = args
        self.process = subprocess.Popen(args, env=env, cwd=cwd, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.stdout = []
        self.stderr = []
        self._changed = threading.Condition()
        self._readers = [
            threading.Thread(target=self._read, args=(self.process.stdout, self.stdout),
                             daemon=True),
            threading.Thread(target=self._read, args=(self.process.stderr, self.stderr),
                             daemon=True),
        ]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, lines):
        for line in stream:
            with self._changed:
                lines.append(line.rstrip("\n"))
                self._changed.notify_all()

    def wait_for_line(self, pattern, timeout, start=0):
        """Returns the first match of pattern in stdout lines from index start on."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for line in self.stdout[start:]:
                    match = regex.search(line)
                    if match:
                        return match
                remaining = deadline - time.monotonic()
                if remaining <= 0 or (self.process.poll() is not None and
                                      not any(r.is_alive() for r in self._readers)):
                    raise TestFailure(f"no output line matching {pattern!r} within {timeout} s; "
                                      f"stdout: {self.stdout!r} stderr: {self.stderr!r}")
                self._changed.wait(min(remaining, 0.1))

    def wait_exit(self, timeout):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"{self.args[0]} did not exit within {timeout} s")
        self._close()
        return code

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._close()

    def stop(self):
        """Kills it if it still runs; its standard error as one text."""
        self.kill()
        return "\n".join(self.stderr)

    def _close(self):
        """Lets the readers see the end of both pipes, then closes them."""
        for reader in self._readers:
            reader.join(timeout=5)
        self.process.stdout.close()
        self.process.stderr.close()


def run_xdotool(env, args, timeout):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                          timeout=timeout)


def xdotool(env, *args, timeout=10):
    """xdotool's output, or None when it failed (for polling)."""
    result = run_xdotool(env, args, timeout)
    if result.returncode != 0:
        return None
    return result.stdout.strip()


def xdotool_must(env, *args, timeout=10):
    """xdotool's output; a failure fails the test with xdotool's own message."""
    result = run_xdotool(env, args, timeout)
    if result.returncode != 0:
        raise TestFailure(f"xdotool {' '.join(args)} failed with status {result.returncode}: "
                          f"{result.stderr.strip()!r}")
    return result.stdout.strip()


def find_window(env, title, timeout):
    """The id of the window whose name is exactly title, once it is mapped (a window named but
    not yet shown cannot take the pointer or the focus)."""
    found = wait_until(lambda: xdotool(env, "search", "--onlyvisible", "--name",
                                       "^" + re.escape(title) + "$"),
                       timeout, f"a visible window named {title!r}")
    return found.split()[0]


class Screen:
    """An X screen grabbed with `xwd -root`: TrueColor, 24 or 32 bits per pixel."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        header_size, bits_per_pixel = fields[0], fields[11]
        self.width, self.height, byte_order = fields[4], fields[5], fields[7]
        self.stride, ncolors = fields[12], fields[19]
        self.masks = fields[14:17]
        if bits_per_pixel not in (24, 32):
            raise TestFailure(f"unexpected xwd pixel size {bits_per_pixel}")
        self.bytes_per_pixel = bits_per_pixel // 8
        self.little_endian = byte_order == 0
        self.pixels = data[header_size + 12 * ncolors:]

    def rgb(self, x, y):
        offset = y * self.stride + self.bytes_per_pixel * x
        value = int.from_bytes(self.pixels[offset:offset + self.bytes_per_pixel],
                               "little" if self.little_endian else "big")
        out = []
        for mask in self.masks:
            shift = (mask & -mask).bit_length() - 1
            out.append((value & mask) >> shift)
        return tuple(out)


def grab_screen(env):
    data = subprocess.run(["xwd", "-root", "-silent"], env=env, check=True, capture_output=True,
                          timeout=20).stdout
    return Screen(data)


def read_bmp(path):
    """A 24- or 32-bit uncompressed BMP as (width, height, rows of (r, g, b)), top row first."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise TestFailure(f"{path} is not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    compression = struct.unpack_from("<I", data, 30)[0]
    if bits not in (24, 32) or compression not in (0, 3):
        raise TestFailure(f"{path}: unsupported BMP ({bits} bits, compression {compression})")
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        start = offset + y * stride
        row = data[start:start + width * step]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, width * step, step)])
    if height > 0:
        rows.reverse()  # stored bottom row first
    return abs(width), abs(height), rows


def read_png(path):
    """An 8-bit RGB or RGBA, non-interlaced PNG as (width, height, rows of (r, g, b, a))."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        return make_atlas.read_png(data)
    except ValueError as error:
        raise TestFailure(f"{path}: {error}")


def run_on_terminal(args, timeout, cwd=None, env=None, stdout_too=False, stdin_too=False):
    """Runs with standard error (and with stdout_too standard output, in the order written, and
    with stdin_too standard input) on one pseudo-terminal; returns the status and what the
    terminal showed."""
    master, slave = pty.openpty()
    process = subprocess.Popen(args, cwd=cwd, env=env,
                               stdin=slave if stdin_too else subprocess.DEVNULL,
                               stdout=slave if stdout_too else subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    shown = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.5)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            try:
                data = os.read(master, 65536)
            except OSError:  # the other end closed: the process is gone
                break
            if not data:
                break
            shown += data
    finally:
        os.close(master)
    try:
        status = process.wait(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        stop_process(process)
        raise TestFailure(f"{args} did not exit within {timeout} s; it showed {shown!r}")
    return status, shown.decode(errors="replace")


class WindowManager:
    """openbox on the display, up once its start-up command has run. Use as a context
    manager; ready_dir is a directory of the test's own for its start-up mark."""

    def __init__(self, env, ready_dir):
        self.env = env
        self.ready = os.path.join(ready_dir, "openbox-ready")
        self.process = None

    def __enter__(self):
        if shutil.which("openbox") is None:
            raise TestFailure("openbox is not installed")
        self.process = subprocess.Popen(
            ["openbox", "--startup", f"touch {self.ready}"], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(self.ready) or self.process.poll() is not None, 30,
                   "openbox to start")
        check(self.process.poll() is None, f"openbox exited with {self.process.returncode}")
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                stop_process(self.process)
        return False
