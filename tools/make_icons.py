#!/usr/bin/env python3
"""Draws the game's icons from the tile atlas: the player's cell, tinted as the game draws it,
scaled up by whole pixels to each size (16 x 16 to 256 x 256) on transparency.

Usage: tools/make_icons.py ATLAS.png OUT_DIR ICON_NAME
Writes OUT_DIR/NxN/apps/ICON_NAME.png for every size, the layout of share/icons/hicolor.
"""

import sys
from pathlib import Path

from make_atlas import CELL, png_bytes, read_png

PLAYER_CELL = (25, 0)  # column, row, as the game's draw.cpp
PLAYER_TINT = (30, 100, 120, 255)  # the game's tint of the player
SIZES = (16, 32, 48, 64, 128, 256)  # pixels; each a whole multiple of the 16-pixel cell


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
    cell = player_cell(read_png(Path(argv[1]).read_bytes())[2])
    for size in SIZES:
        out = Path(argv[2]) / f"{size}x{size}" / "apps" / f"{argv[3]}.png"
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_bytes(png_bytes(scaled(cell, size)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
