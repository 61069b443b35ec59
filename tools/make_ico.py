#!/usr/bin/env python3
"""Packs the icons tools/make_icons.py drew into one Windows .ico: every size it made, each
kept as its PNG (an .ico entry may hold a PNG since Windows Vista), smallest first.

Usage: tools/make_ico.py ICON_DIR ICON_NAME OUT.ico
Reads ICON_DIR/NxN/apps/ICON_NAME.png for every N found there.
"""

import re
import struct
import sys
from pathlib import Path

MAX_SIZE = 256  # pixels; the format's largest, written as 0 in the directory


def icon_files(icon_dir, name):
    """The (size, PNG bytes) pairs found, by size."""
    found = []
    for entry in Path(icon_dir).iterdir():
        match = re.fullmatch(r"(\d+)x\1", entry.name)
        png = entry / "apps" / f"{name}.png"
        if match and png.is_file():
            size = int(match.group(1))
            if not 1 <= size <= MAX_SIZE:
                raise ValueError(f"{png}: {size} pixels is not a size an .ico can hold")
            found.append((size, png.read_bytes()))
    return sorted(found)


def ico_bytes(images):
    """ICONDIR, one ICONDIRENTRY per image, then the images."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, png in images:
        side = 0 if size == MAX_SIZE else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return header + entries + b"".join(png for _, png in images)


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    images = icon_files(argv[1], argv[2])
    if not images:
        print(f"make_ico.py: no icons named {argv[2]} in {argv[1]}", file=sys.stderr)
        return 1
    Path(argv[3]).write_bytes(ico_bytes(images))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
