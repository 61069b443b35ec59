#!/usr/bin/env python3
"""Draws the tile atlas, assets/tiles.png: 16 x 16-pixel cells, 26 columns by 3 rows.

The art is white and greys on transparency, because the game multiplies every cell by a tint
colour: white takes the tint fully, greys give shading. Unused cells stay transparent.

Usage: tools/make_atlas.py [output.png]   (default: assets/tiles.png next to this script)
"""

import struct
import sys
import zlib
from pathlib import Path

CELL = 16  # pixels
COLUMNS = 26
ROWS = 3

# One character per pixel.
PALETTE = {
    ".": (0, 0, 0, 0),
    "#": (255, 255, 255, 255),
    "+": (214, 214, 214, 255),
    "-": (168, 168, 168, 255),
    "=": (122, 122, 122, 255),
    "o": (80, 80, 80, 255),
}

GRASS = [  # ground cover: opaque, tufts of blades
    "++++++++++++++++",
    "+++#++++++++-+++",
    "++#-+#++++++#+++",
    "++#+-#+++++#-+++",
    "+++++++-++++++++",
    "++++++++++++++#+",
    "+-+++++++#+++#-+",
    "+#+++++#+#++++++",
    "+#-++++#-+++++++",
    "+++++++++++++-++",
    "+++++-++++++++++",
    "++++#+++++#+++#+",
    "+++#-+#+++#-+#-+",
    "+++#+-#+++++++++",
    "++++++++-+++++++",
    "++++++++++++++++",
]

TREE = [  # a round crown on a short trunk
    "......====......",
    "....==####==....",
    "...=###+####=...",
    "..=##+###+###=..",
    "..=#####+####=..",
    ".=##+######++-=.",
    ".=######+###+-=.",
    ".=#+#######+--=.",
    "..=####+##+--=..",
    "..=-+#####+--=..",
    "...==-+++---=...",
    ".....==--==.....",
    "......=++=......",
    "......=+-=......",
    ".....=++-==.....",
    "....======-=....",
]

DOUBLE_TREE = [  # two small trees side by side
    "...===..........",
    "..=###=...===...",
    ".=##+##=.=###=..",
    ".=#####==##+##=.",
    "=##+###-=#####=.",
    "=#####+-=##+###=",
    ".=###+-==######=",
    ".=-+--==#####+-=",
    "..==-=.=-####--=",
    "...=+=..=-+---=.",
    "...=+=...==-==..",
    "...=+=....=+=...",
    "..=++-=...=+=...",
    "..=====...=+=...",
    ".........=++-=..",
    ".........=====..",
]

WATER = [  # opaque, rows of wave crests
    "++++++++++++++++",
    "+##++++++++##+++",
    "#--#++++++#--#++",
    "++++-++++-++++-+",
    "++++++++++++++++",
    "+++++##++++++++#",
    "++++#--#++++++#-",
    "+++-++++-++++-++",
    "++++++++++++++++",
    "##++++++++##++++",
    "--#++++++#--#+++",
    "+++-++++-++++-++",
    "++++++++++++++++",
    "+++++++##++++++#",
    "++++++#--#++++#-",
    "+++++-++++-++-++",
]

CACTUS = [  # a saguaro with two arms and spines
    "......=##=......",
    ".....=####=.....",
    ".....=#+#+=.....",
    "..==.=####=.....",
    ".=##==#+#+=..==.",
    ".=#+==####=.=##=",
    ".=##==#+#+=.=#+=",
    ".=#+=+####==##+=",
    ".=##########+#-=",
    "..=+##+#+#+===-.",
    "...===####=.==..",
    ".....=#+#+=.....",
    ".....=####=.....",
    ".....=#+#-=.....",
    ".....=##+-=.....",
    "....========....",
]

DEAD_BUSH = [  # bare, forking twigs
    "................",
    "..#.......#.....",
    "...#..#..#...#..",
    "...#..#..#..#...",
    "#...#.#.#..#....",
    ".#..#..##.#...#.",
    "..#..#.#.#...#..",
    "...#.#.#.#..#...",
    "....##.#.#.#....",
    ".#...#+#+##...#.",
    "..##..#+#+..##..",
    "....##+++###....",
    "......+++.......",
    ".....=+-+=......",
    "...==-----==....",
    "................",
]

PLAYER = [  # a small figure facing the viewer
    "......====......",
    ".....=####=.....",
    ".....######.....",
    ".....#o##o#.....",
    ".....######.....",
    "......=##=......",
    "....==####==....",
    "...=########=...",
    "...##=####=##...",
    "...##=####=##...",
    "...+#=####=#+...",
    "......#++#......",
    "......##.##.....",
    "......##.##.....",
    ".....=#=.=#=....",
    ".....==...==....",
]

# (column, row) of every cell in use.
CELLS = {
    (5, 0): GRASS,
    (0, 1): TREE,
    (3, 2): DOUBLE_TREE,
    (19, 1): WATER,
    (6, 1): CACTUS,
    (6, 2): DEAD_BUSH,
    (25, 0): PLAYER,
}


def render():
    """Returns the atlas as rows of RGBA tuples."""
    width, height = COLUMNS * CELL, ROWS * CELL
    pixels = [[PALETTE["."]] * width for _ in range(height)]
    for (column, row), art in CELLS.items():
        if len(art) != CELL or any(len(line) != CELL for line in art):
            raise ValueError(f"cell ({column}, {row}) is not {CELL} x {CELL}")
        for y, line in enumerate(art):
            for x, ch in enumerate(line):
                pixels[row * CELL + y][column * CELL + x] = PALETTE[ch]
    return pixels


def png_bytes(pixels):
    """Encodes rows of RGBA tuples as an 8-bit RGBA PNG."""
    height, width = len(pixels), len(pixels[0])

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for rgba in row:
            raw.extend(rgba)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def read_png(data):
    """Decodes an 8-bit RGB or RGBA, non-interlaced PNG (the atlas's format, and the maps') into
    (width, height, rows of (r, g, b, a)). Raises ValueError for anything else."""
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
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("not an 8-bit RGB or RGBA non-interlaced PNG")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(bytes(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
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
        pixels = [tuple(line[x:x + channels]) for x in range(0, stride, channels)]
        rows.append([p if channels == 4 else p + (255,) for p in pixels])
        previous = line
    return width, height, rows


def main(argv):
    default = Path(__file__).resolve().parent.parent / "assets" / "tiles.png"
    out = Path(argv[1]) if len(argv) > 1 else default
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(png_bytes(render()))
    print(f"wrote {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
