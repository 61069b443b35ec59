#!/usr/bin/env python3
"""Draws the game's icons from the tile atlas: the player's cell, tinted as the game draws it,
scaled up by whole pixels to each size (16 x 16 to 256 x 256) on transparency.

Usage: tools/make_icons.py ATLAS.png OUT_DIR ICON_NAME
Writes OUT_DIR/NxN/apps/ICON_NAME.png for every size, the layout of share/icons/hicolor.

Usage: tools/make_icons.py --page ATLAS.png OUT_DIR
Writes the page's icons into OUT_DIR: icon-192.png and icon-512.png (the cell on
transparency), icon-maskable-512.png (the cell inside the safe zone a launcher may cut a shape
from, on the page's background colour) and favicon.png (32 x 32).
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


PAGE_BACKGROUND = (16, 20, 15, 255)  # the page's background and theme colour, #10140f


def on_background(cell, size, inner):
    """The cell scaled to `inner` pixels, centred on an opaque square of `size` pixels."""
    picture = scaled(cell, inner)
    margin = (size - inner) // 2
    rows = [[PAGE_BACKGROUND] * size for _ in range(size)]
    for y in range(inner):
        for x in range(inner):
            pixel = picture[y][x]
            if pixel[3]:
                rows[margin + y][margin + x] = pixel
    return rows


def page_icons(atlas_path, out_dir):
    cell = player_cell(read_png(Path(atlas_path).read_bytes())[2])
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    for size in (192, 512):
        (out / f"icon-{size}.png").write_bytes(png_bytes(scaled(cell, size)))
    # A maskable icon's safe zone is the circle of 40 % of its size around the middle: a cell of
    # 256 pixels (its corners 35 % of the size from the middle) stays inside it.
    (out / "icon-maskable-512.png").write_bytes(png_bytes(on_background(cell, 512, 256)))
    (out / "favicon.png").write_bytes(png_bytes(scaled(cell, 32)))
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "--page":
        return page_icons(argv[2], argv[3])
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
