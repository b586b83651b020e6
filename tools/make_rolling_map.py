#!/usr/bin/env python3
"""Writes the rolling example's map and picture (assets/examples/rolling/).

  rolling.tmx  a 120 x 12 side view of 32-pixel cells (3840 x 384 pixels, eight screens
               wide), in Tiled's TMX form: the tile layer "ground" is a floor along the
               bottom row with a ramp down at the start, made of tiles whose bodies are
               the collision shapes drawn in Tiled's tile collision editor (the floor tile
               a rectangle, the ramp a triangle), and a wall at the far end; the tile layer
               "decor" holds lamps that
               play a Tiled animation of two frames; the object layer "things" has the
               point "start"
  tiles.png    the tileset: floor, ramp, two lamp frames

Python 3 standard library only; the same bytes on every run:  python3 tools/make_rolling_map.py
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_maps import ROOT, png, rgb, write  # noqa: E402

TILE = 32
W, H = 120, 12
FLOOR, RAMP, LAMP_A, LAMP_B = range(4)  # local tile ids in tiles.png
START = (3, 9)  # cell (column, row), from 1, of the ball's start


def tile_pixel(kind, x, y):
    if kind == FLOOR:
        return rgb(0x6B4F2A if y > 3 else 0x3FA34D)
    if kind == RAMP:  # the lower-left half: a slope from the top left down to the right
        return rgb(0x6B4F2A) if y >= x else (0, 0, 0, 0)
    lit = kind == LAMP_B
    if (x - 16) ** 2 + (y - 16) ** 2 <= 64:
        return rgb(0xFFE066 if lit else 0x8A7A30)
    return (0, 0, 0, 0)


def tiles_png():
    return png(TILE * 4, TILE, lambda x, y: tile_pixel(x // TILE, x % TILE, y))


def cells():
    ground = [0] * (W * H)
    decor = [0] * (W * H)
    for x in range(1, W + 1):
        ground[(H - 1) * W + x - 1] = FLOOR + 1
    # A ramp down to the floor: the ball starts on it and rolls off to the right.
    ground[(H - 2) * W + 0] = FLOOR + 1
    ground[(H - 2) * W + 1] = FLOOR + 1
    ground[(H - 2) * W + 2] = RAMP + 1
    # A wall at the far end, where the ball comes to rest.
    for y in range(2, H):
        ground[(y - 1) * W + W - 1] = FLOOR + 1
    for x in range(6, W + 1, 10):
        decor[(H - 4) * W + x - 1] = LAMP_A + 1
    return ground, decor


def csv(data):
    rows = [",".join(str(v) for v in data[r * W:(r + 1) * W]) for r in range(H)]
    return ",\n".join(rows)


def rolling_tmx():
    ground, decor = cells()
    sx, sy = (START[0] - 0.5) * TILE, (START[1] - 0.5) * TILE
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" tiledversion="1.10.2" orientation="orthogonal" renderorder="right-down" width="{W}" height="{H}" tilewidth="{TILE}" tileheight="{TILE}" infinite="0" nextlayerid="4" nextobjectid="2">
 <tileset firstgid="1" name="rolling" tilewidth="{TILE}" tileheight="{TILE}" tilecount="4" columns="4">
  <image source="tiles.png" width="{TILE * 4}" height="{TILE}"/>
  <tile id="{FLOOR}">
   <objectgroup draworder="index" id="2">
    <object id="1" x="0" y="0" width="{TILE}" height="{TILE}"/>
   </objectgroup>
  </tile>
  <tile id="{RAMP}">
   <objectgroup draworder="index" id="2">
    <object id="1" x="0" y="0">
     <polygon points="0,0 {TILE},{TILE} 0,{TILE}"/>
    </object>
   </objectgroup>
  </tile>
  <tile id="{LAMP_A}">
   <animation>
    <frame tileid="{LAMP_A}" duration="250"/>
    <frame tileid="{LAMP_B}" duration="250"/>
   </animation>
  </tile>
 </tileset>
 <layer id="1" name="ground" width="{W}" height="{H}">
  <data encoding="csv">
{csv(ground)}
</data>
 </layer>
 <layer id="2" name="decor" width="{W}" height="{H}">
  <data encoding="csv">
{csv(decor)}
</data>
 </layer>
 <objectgroup id="3" name="things">
  <object id="1" name="start" x="{sx:g}" y="{sy:g}">
   <point/>
  </object>
 </objectgroup>
</map>
"""


def main():
    out = ROOT / "assets" / "examples" / "rolling"
    write(out / "rolling.tmx", rolling_tmx())
    write(out / "tiles.png", tiles_png())


if __name__ == "__main__":
    main()
