#!/usr/bin/env python3
"""Writes the scroller example's map and pictures (assets/examples/scroller/).

  scroller.json  an 80 x 14 side view of 32-pixel cells (2560 x 448 pixels, larger than
                 the 480 x 320 screen), in the form Tiled 1.8 saves: the image layer "sky"
                 with parallax 0.3, the tile layer "decor" with animated crystals, the tile
                 layer "rocks" whose tiles get bodies from their tileset properties, the
                 tile layer "goal" (an animated flag) and the object layer "things" with
                 the point "start" and the rectangle "goal"
  tiles.png      the tileset: rock, grass-topped rock, two crystal frames, two flag frames
  sky.png        the far background: a sky and two ranges of hills

Python 3 standard library only; the same bytes on every run:  python3 tools/make_scroller_map.py
"""

import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_maps import ROOT, new_props, png, rgb, to_json, write  # noqa: E402

TILE = 32
W, H = 80, 14
ROCK, GRASS, CRYSTAL_A, CRYSTAL_B, FLAG_A, FLAG_B = range(6)  # local tile ids in tiles.png
START = (3, 7)  # cells (column, row), from 1
GOAL = (77, 7)

# The course, column by column from the left: pillars from the ceiling ("v") or the floor
# ("^") of a given length, so that the ball weaves up and down on its way right.
PILLARS = [(9, "^", 7), (15, "v", 7), (21, "^", 8), (27, "v", 8), (33, "^", 6), (34, "^", 6), (41, "v", 9),
           (48, "^", 9), (55, "v", 7), (56, "v", 7), (62, "^", 8), (69, "v", 8)]
CRYSTALS = [(6, 12), (12, 3), (18, 12), (24, 2), (30, 12), (37, 3), (45, 12), (52, 2), (59, 12), (66, 3),
            (73, 12)]


def tile_pixel(kind, x, y):
    if kind in (ROCK, GRASS):
        speck = ((x * 7 + y * 13) % 11) == 0
        if kind == GRASS and y < 7:
            return rgb(0x3F9A3A if y < 5 or (x + y) % 3 else 0x2F7A2A)
        if x == 0 or y == 0:
            return rgb(0x8C7B69)
        if x == TILE - 1 or y == TILE - 1:
            return rgb(0x3B3029)
        return rgb(0x5A4A3E if speck else 0x6E5C4C)
    if kind in (CRYSTAL_A, CRYSTAL_B):
        # A diamond that glints: the second frame is lighter and a little larger.
        r = 10 if kind == CRYSTAL_A else 12
        d = abs(x - 15.5) + abs(y - 15.5) * 0.7
        if d <= r:
            return rgb(0x7FE0FF if kind == CRYSTAL_A else 0xDFF8FF)
        if d <= r + 1.5:
            return rgb(0x2A7FA8)
        return (0, 0, 0, 0)
    # The goal flag, waving: the cloth's edge moves with the frame.
    if 6 <= x <= 8 and 3 <= y <= 30:
        return rgb(0xE8E8E8)
    wave = 2 * math.sin((x - 9) / 4.0 + (0 if kind == FLAG_A else math.pi))
    if 9 <= x <= 27 and 4 + wave <= y <= 16 + wave:
        return rgb(0xF0C020 if (x // 5 + int(y - wave) // 5) % 2 else 0x2E8B3E)
    return (0, 0, 0, 0)


def tiles_png():
    return png(TILE * 6, TILE, lambda x, y: tile_pixel(x // TILE, x % TILE, y))


def sky_pixel(x, y):
    far = 150 + 40 * math.sin(x / 90.0) + 18 * math.sin(x / 31.0 + 1.3)
    near = 250 + 45 * math.sin(x / 140.0 + 2.0) + 20 * math.sin(x / 47.0)
    if y >= near:
        return rgb(0x3E6E4A)
    if y >= far:
        return rgb(0x7FA6B8)
    t = y / 400.0
    return (int(90 + 110 * t), int(150 + 70 * t), int(230 - 10 * t), 255)


def cells():
    rocks = [[0] * W for _ in range(H)]
    for x in range(W):
        rocks[0][x] = rocks[H - 1][x] = 1 + ROCK
    for y in range(H):
        rocks[y][0] = rocks[y][W - 1] = 1 + ROCK
    for column, side, length in PILLARS:
        for i in range(length):
            y = i + 1 if side == "v" else H - 2 - i
            rocks[y][column - 1] = 1 + ROCK
    # Grass on every rock whose cell above is open.
    for y in range(1, H):
        for x in range(W):
            if rocks[y][x] and not rocks[y - 1][x]:
                rocks[y][x] = 1 + GRASS
    decor = [[0] * W for _ in range(H)]
    for x, y in CRYSTALS:
        assert not rocks[y - 1][x - 1], (x, y)
        decor[y - 1][x - 1] = 1 + CRYSTAL_A
    goal = [[0] * W for _ in range(H)]
    goal[GOAL[1] - 1][GOAL[0] - 1] = 1 + FLAG_A
    assert not rocks[GOAL[1] - 1][GOAL[0] - 1] and not rocks[START[1] - 1][START[0] - 1]
    flat = lambda rows: [c for row in rows for c in row]
    return flat(rocks), flat(decor), flat(goal)


def scroller_json():
    rocks, decor, goal = cells()

    def tile_layer(layer_id, name, data):
        return {"id": layer_id, "name": name, "type": "tilelayer", "x": 0, "y": 0, "width": W, "height": H,
                "opacity": 1, "visible": True, "data": data}

    start = {"id": 1, "name": "start", "type": "", "point": True, "x": (START[0] - 0.5) * TILE,
             "y": (START[1] - 0.5) * TILE, "width": 0, "height": 0, "rotation": 0, "visible": True}
    finish = {"id": 2, "name": "goal", "type": "", "x": (GOAL[0] - 1) * TILE, "y": (GOAL[1] - 1) * TILE,
              "width": TILE, "height": TILE, "rotation": 0, "visible": False}
    layers = [
        {"id": 1, "name": "sky", "type": "imagelayer", "image": "sky.png", "x": 0, "y": 0, "opacity": 1,
         "visible": True, "parallaxx": 0.3, "parallaxy": 0.3},
        tile_layer(2, "decor", decor),
        tile_layer(3, "rocks", rocks),
        tile_layer(4, "goal", goal),
        {"id": 5, "name": "things", "type": "objectgroup", "draworder": "topdown", "x": 0, "y": 0, "opacity": 1,
         "visible": True, "objects": [start, finish]},
    ]
    body = [("physics:enabled", "true"), ("physics:bounce", "0.1"), ("physics:friction", "0.4"), ("name", "rock")]
    animated = lambda first, second, ms: [("anim:enabled", "true"),
                                          ("anim:options", "!!!frames: {%d, %d}, time: %d" % (first, second, ms))]
    tile_props = {ROCK: body, GRASS: body, CRYSTAL_A: animated(1 + CRYSTAL_A, 1 + CRYSTAL_B, 700),
                  FLAG_A: animated(1 + FLAG_A, 1 + FLAG_B, 500)}
    tileset = {"name": "scroller", "firstgid": 1, "image": "tiles.png", "imagewidth": TILE * 6, "imageheight": TILE,
               "tilewidth": TILE, "tileheight": TILE, "margin": 0, "spacing": 0, "columns": 6, "tilecount": 6,
               "tiles": [{"id": t, "properties": new_props(p)} for t, p in sorted(tile_props.items())]}
    record = {"type": "map", "version": "1.8", "tiledversion": "1.8.2", "orientation": "orthogonal",
              "renderorder": "right-down", "width": W, "height": H, "tilewidth": TILE, "tileheight": TILE,
              "infinite": False, "nextlayerid": 6, "nextobjectid": 3, "compressionlevel": -1,
              "properties": new_props([("title", "scroller")]), "layers": layers, "tilesets": [tileset]}
    return to_json(record) + "\n"


def main():
    out = ROOT / "assets" / "examples" / "scroller"
    write(out / "tiles.png", tiles_png())
    write(out / "sky.png", png(1200, 400, sky_pixel))
    write(out / "scroller.json", scroller_json())


if __name__ == "__main__":
    main()
