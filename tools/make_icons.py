#!/usr/bin/env python3
"""Draws the game's icons from the tile atlas: the player's cell, tinted as the game draws it,
scaled up by whole pixels to each size (16 x 16 to 256 x 256) on transparency.

Usage: tools/make_icons.py ATLAS.png OUT_DIR ICON_NAME
Writes OUT_DIR/NxN/apps/ICON_NAME.png for every size, the layout of share/icons/hicolor.
"""

import struct
import sys
import zlib
from pathlib import Path

from make_atlas import CELL, png_bytes

PLAYER_CELL = (25, 0)  # column, row, as the game's draw.cpp
PLAYER_TINT = (30, 100, 120, 255)  # the game's tint of the player
SIZES = (16, 32, 48, 64, 128, 256)  # pixels; each a whole multiple of the 16-pixel cell


def read_rgba_png(data):
    """Decodes an 8-bit RGBA, non-interlaced PNG (the atlas's format) into rows of tuples."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, bytearray(), None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ValueError("not an 8-bit RGBA non-interlaced PNG")
    raw = zlib.decompress(bytes(idat))
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                raise ValueError(f"row {y}: unknown filter {kind}")
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = line
    return rows


def player_cell(atlas):
    """The player's 16 x 16 cell multiplied by its tint, as the game draws it."""
    column, row = PLAYER_CELL
    if len(atlas) < (row + 1) * CELL or len(atlas[0]) < (column + 1) * CELL:
        raise ValueError("the atlas has no player cell")
    return [[tuple(c * t // 255 for c, t in zip(atlas[row * CELL + y][column * CELL + x],
                                                PLAYER_TINT))
             for x in range(CELL)] for y in range(CELL)]


def scaled(cell, size):
    factor = size // CELL
    return [[cell[y // factor][x // factor] for x in range(size)] for y in range(size)]


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    cell = player_cell(read_rgba_png(Path(argv[1]).read_bytes()))
    for size in SIZES:
        out = Path(argv[2]) / f"{size}x{size}" / "apps" / f"{argv[3]}.png"
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_bytes(png_bytes(scaled(cell, size)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
