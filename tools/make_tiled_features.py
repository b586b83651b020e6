#!/usr/bin/env python3
"""Writes the small maps that hold the engine's drawing against Tiled's, one feature each.

  tests/data/tiled_features/   one .tmx map per feature, with the pictures they draw from:
    flips.tmx                  every combination of the three flip flags, on square tiles
                               and on tiles twice as wide as the cell
    tile_objects.tmx           tile objects stretched to their box, turned, flipped, and
                               aligned by their tileset's objectalignment
    repeat.tmx                 image layers repeated across, down and both ways
    tint.tmx                   tint colours on a layer and on a group around a tinted layer
    render_order_<order>.tmx   tiles larger than the cells, overlapping in each render order
    parallax_origin.tmx        a parallax layer under a map parallax origin, the view on it
    isometric.tmx              an isometric map of tiles that rise over their cells
    staggered_<axis>_<index>.tmx, hexagonal_<axis>_<index>.tmx
                               each stagger axis with each stagger index

Every tile picture is a gradient (red across, green down) with a mark in one corner, so
any flip or turn shows. The test exports each map with Tiled itself (JSON and Lua) and
draws every form with `quarrow render` and with `tmxrasterizer`.

Python 3 standard library only. The output is the same byte for byte on every run:
    python3 tools/make_tiled_features.py
"""

import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "data" / "tiled_features"
FLIP_H, FLIP_V, FLIP_D = 0x80000000, 0x40000000, 0x20000000


def png(width, height, pixel):
    """An 8-bit RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def gradient(tile_w, tile_h, columns, rows, shape=None):
    """A tileset picture: tile k a gradient with blue 40 * k and a white mark top-left.
    `shape(x, y)` (tile pixels) says which pixels the tile covers; the rest are clear."""

    def pixel(x, y):
        tx, ty = x % tile_w, y % tile_h
        k = (y // tile_h) * columns + x // tile_w
        if shape is not None and not shape(tx, ty):
            return (0, 0, 0, 0)
        if tx < tile_w // 4 and ty < tile_h // 4:
            return (255, 255, 255, 255)
        # Two steps a pixel at most: a texel taken from its neighbour by either
        # side's sampling stays within the comparison's slack; a flip does not.
        return (40 + 64 * tx // tile_w, 40 + 64 * ty // tile_h, (40 * k) % 256, 255)

    return png(tile_w * columns, tile_h * rows, pixel)


def diamond(w, h):
    return lambda x, y: abs(x + 0.5 - w / 2) / (w / 2) + abs(y + 0.5 - h / 2) / (h / 2) <= 1


def hexagon(points):
    """Whether a pixel's centre lies inside the convex outline (clockwise on screen)."""

    def inside(x, y):
        px, py = x + 0.5, y + 0.5
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (bx - ax) * (py - ay) - (by - ay) * (px - ax) < 0:
                return False
        return True

    return inside


def csv(cells, width):
    lines = [",".join(str(c) for c in cells[i : i + width]) for i in range(0, len(cells), width)]
    return "\n" + ",\n".join(lines) + "\n"


def tileset(firstgid, name, image, tile_w, tile_h, columns, count, image_w, image_h, extra=""):
    return (
        f' <tileset firstgid="{firstgid}" name="{name}" tilewidth="{tile_w}" tileheight="{tile_h}" '
        f'tilecount="{count}" columns="{columns}"{extra}>\n'
        f'  <image source="{image}" width="{image_w}" height="{image_h}"/>\n'
        " </tileset>\n"
    )


def tile_layer(layer_id, name, width, height, cells, extra=""):
    return (
        f' <layer id="{layer_id}" name="{name}" width="{width}" height="{height}"{extra}>\n'
        f'  <data encoding="csv">{csv(cells, width)}</data>\n'
        " </layer>\n"
    )


def map_file(body, width, height, tile_w, tile_h, orientation="orthogonal", extra=""):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<map version="1.8" tiledversion="1.8.2" orientation="{orientation}" renderorder="right-down" '
        f'width="{width}" height="{height}" tilewidth="{tile_w}" tileheight="{tile_h}" infinite="0"{extra} '
        'nextlayerid="10" nextobjectid="20">\n' + body + "</map>\n"
    )


SQUARE = tileset(1, "square", "square.png", 32, 32, 4, 8, 128, 64)
WIDE = tileset(9, "wide", "wide.png", 64, 32, 2, 2, 128, 32)


def flips():
    flags = [0, FLIP_H, FLIP_V, FLIP_H | FLIP_V, FLIP_D, FLIP_D | FLIP_H, FLIP_D | FLIP_V, FLIP_D | FLIP_H | FLIP_V]
    square = [2 + f for f in flags] + [0] * 56
    # The wide tiles stand on every other cell of rows 3 and 6, so none covers another.
    wide = [0] * 64
    for i, f in enumerate(flags):
        wide[(2 + 3 * (i // 4)) * 8 + 2 * (i % 4)] = 9 + (i % 2) + f
    body = SQUARE + WIDE + tile_layer(1, "square", 8, 8, square) + tile_layer(2, "wide", 8, 8, wide)
    return map_file(body, 8, 8, 32, 32)


def tile_objects():
    centred = tileset(11, "centred", "square.png", 32, 32, 4, 8, 128, 64, ' objectalignment="center"')
    objects = [
        (2, 10, 60, 32, 32, 0),
        (3, 60, 60, 64, 16, 0),
        (4, 140, 60, 32, 48, 30),
        (5 | FLIP_H, 200, 60, 32, 32, 90),
        (6 | FLIP_D, 40, 140, 64, 32, 0),
        (7 | FLIP_D | FLIP_V, 130, 140, 48, 32, 45),
        (12, 60, 200, 32, 32, 0),
        (13 | FLIP_V, 140, 200, 48, 24, 60),
        (14, 210, 200, 32, 32, 180),
    ]
    lines = []
    for i, (gid, x, y, w, h, rotation) in enumerate(objects, 1):
        turn = f' rotation="{rotation}"' if rotation else ""
        lines.append(f'  <object id="{i}" gid="{gid}" x="{x}" y="{y}" width="{w}" height="{h}"{turn}/>\n')
    body = SQUARE + WIDE + centred + ' <objectgroup id="1" name="tiles">\n' + "".join(lines) + " </objectgroup>\n"
    return map_file(body, 8, 8, 32, 32)


def repeat():
    # Tiled's rasterizer draws a repeated layer that is moved by an offset over the
    # map moved by that offset, and makes its picture larger to hold it; these stand
    # at the map's corner, so that both pictures are the map's size.
    body = (
        SQUARE
        + tile_layer(1, "ground", 8, 6, [1 + (i % 8) for i in range(48)])
        + ' <imagelayer id="2" name="across" repeatx="1">\n'
        '  <image source="backdrop.png" width="40" height="24"/>\n </imagelayer>\n'
        + ' <imagelayer id="3" name="down" repeaty="1">\n'
        '  <image source="backdrop.png" width="40" height="24"/>\n </imagelayer>\n'
        + ' <imagelayer id="4" name="both" repeatx="1" repeaty="1" opacity="0.5">\n'
        '  <image source="backdrop.png" width="40" height="24"/>\n </imagelayer>\n'
    )
    return map_file(body, 8, 6, 32, 32)


def render_order(order):
    # Tiles twice as wide as the cell and taller than it (the square tiles of a
    # 32 x 16 grid) cover their neighbours: which lies on top is the render order.
    tall = tileset(1, "square", "square.png", 32, 32, 4, 8, 128, 64)
    cells = [1 + (i * 3) % 8 for i in range(48)]
    return map_file(tall + tile_layer(1, "ground", 8, 6, cells), 8, 6, 24, 16).replace(
        'renderorder="right-down"', f'renderorder="{order}"')


def tint():
    cells = [1 + (i % 8) for i in range(32)]
    body = (
        SQUARE
        + tile_layer(1, "plain", 8, 4, cells)
        + tile_layer(2, "red", 8, 4, [c if i % 3 == 0 else 0 for i, c in enumerate(cells)], ' tintcolor="#ff8080"')
        + ' <group id="3" name="green" tintcolor="#80ff80">\n'
        + tile_layer(4, "yellow", 8, 4, [c if i % 3 == 1 else 0 for i, c in enumerate(cells)], ' tintcolor="#ffff00"')
        + " </group>\n"
    )
    return map_file(body, 8, 4, 32, 32)


def parallax_origin():
    cells = [1 + (i % 8) for i in range(48)]
    body = (
        SQUARE
        + tile_layer(1, "ground", 8, 6, cells)
        + tile_layer(2, "far", 8, 6, [c if i % 5 == 0 else 0 for i, c in enumerate(cells)], ' parallaxx="0.5" parallaxy="0.25"')
    )
    # tmxrasterizer draws no parallax, and the whole-map picture has its view's
    # centre on the map's: with the origin there, Tiled and the engine both draw
    # every layer where it would stand without parallax.
    return map_file(body, 8, 6, 32, 32, extra=' parallaxoriginx="128" parallaxoriginy="96"')


def isometric():
    iso = tileset(1, "iso", "iso.png", 64, 48, 4, 8, 256, 96)
    cells = [1 + (i * 5) % 8 for i in range(30)]
    cells[7] = 3 | FLIP_H
    return map_file(iso + tile_layer(1, "ground", 6, 5, cells), 6, 5, 64, 32, "isometric")


def staggered(axis, index, orientation):
    if orientation == "staggered":
        ts = tileset(1, "diamonds", "diamonds.png", 64, 32, 4, 8, 256, 64)
        tile_w, tile_h, extra = 64, 32, ""
    else:
        ts = tileset(1, "hexes", f"hexes_{axis}.png", 32, 32, 4, 8, 128, 64)
        tile_w, tile_h, extra = 32, 32, ' hexsidelength="16"'
    cells = [1 + (i * 3) % 8 for i in range(30)]
    return map_file(ts + tile_layer(1, "ground", 6, 5, cells), 6, 5, tile_w, tile_h, orientation,
                    extra + f' staggeraxis="{axis}" staggerindex="{index}"')


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    files = {
        "square.png": gradient(32, 32, 4, 2),
        "wide.png": gradient(64, 32, 2, 1),
        "iso.png": gradient(64, 48, 4, 2, lambda x, y: y < 16 or diamond(64, 32)(x, y - 16)),
        "diamonds.png": gradient(64, 32, 4, 2, diamond(64, 32)),
        # Hexagons with sides of 16: pointed at top and bottom when rows are
        # staggered, flat there when columns are.
        "hexes_y.png": gradient(32, 32, 4, 2, hexagon([(16, 0), (32, 8), (32, 24), (16, 32), (0, 24), (0, 8)])),
        "hexes_x.png": gradient(32, 32, 4, 2, hexagon([(8, 0), (24, 0), (32, 16), (24, 32), (8, 32), (0, 16)])),
        "backdrop.png": png(40, 24, lambda x, y: (200, 60 + 6 * y, 40 + 5 * x, 255 if (x + y) % 7 else 128)),
        "flips.tmx": flips(),
        "tile_objects.tmx": tile_objects(),
        "repeat.tmx": repeat(),
        "tint.tmx": tint(),
        "parallax_origin.tmx": parallax_origin(),
        "isometric.tmx": isometric(),
    }
    for order in ("right-down", "right-up", "left-down", "left-up"):
        files[f"render_order_{order}.tmx"] = render_order(order)
    for axis in ("x", "y"):
        for index in ("odd", "even"):
            files[f"staggered_{axis}_{index}.tmx"] = staggered(axis, index, "staggered")
            files[f"hexagonal_{axis}_{index}.tmx"] = staggered(axis, index, "hexagonal")
    for name, content in sorted(files.items()):
        data = content.encode() if isinstance(content, str) else content
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
