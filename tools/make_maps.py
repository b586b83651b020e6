#!/usr/bin/env python3
"""Writes the sample maze map with its tileset image, and the twin maps of the loader tests.

  assets/maps/      sample.json, sample.lua (a 15 x 10 maze) and tiles.png
  tests/data/compat one small map in the old record form (old.json, old.lua) and in the
                    forms newer Tiled versions save (new_plain/base64/zlib/gzip/zstd.json,
                    new_base64.lua), with its tileset image and backdrop
  tests/data/maze   maze.json (30 x 20 cells, larger than the screen) with maze.png and
                    backdrop.png: wall tiles with bodies, an animated tile, sensor holes, an
                    image layer, an inactive layer and a layer that is never culled

Python 3 standard library only, plus the `zstd` command-line program for the zstd twin.
The output is the same byte for byte on every run:  python3 tools/make_maps.py
"""

import base64
import gzip
import json
import re
import struct
import subprocess
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FLIP_X, FLIP_Y, FLIP_D = 0x80000000, 0x40000000, 0x20000000

# ---- PNG ------------------------------------------------------------------------


def png(width, height, pixel):
    """An 8-bit RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


TILE = 32
FLOOR, WALL, HOLE, GOAL, START, ICE, MUD, ARROW = range(8)  # local tile ids in tiles.png


def rgb(hex_colour, alpha=255):
    return ((hex_colour >> 16) & 255, (hex_colour >> 8) & 255, hex_colour & 255, alpha)


def tile_pixel(kind, x, y):
    """One pixel of a 32 x 32 tile, flat colours with a simple edge or disc."""
    edge = x == 0 or y == 0 or x == TILE - 1 or y == TILE - 1
    dx, dy = x - 15.5, y - 15.5
    disc = dx * dx + dy * dy <= 11.5 * 11.5
    floor = rgb(0xD8CCA8) if edge else rgb(0xE8DCC0)
    if kind == FLOOR:
        return floor
    if kind == WALL:
        if x < 3 or y < 3:
            return rgb(0x8A7A66)
        if x > TILE - 4 or y > TILE - 4:
            return rgb(0x3A2E24)
        return rgb(0x5E4E3E)
    if kind == HOLE:
        return rgb(0x101010) if disc else floor
    if kind == GOAL:
        return rgb(0x2E8B3E) if edge or (6 <= x <= 25 and 6 <= y <= 25) else rgb(0x4CC85C)
    if kind == START:
        return rgb(0x3858C8) if disc else floor
    if kind == ICE:
        return rgb(0x9FD0F0) if edge else rgb(0xC8E8FF)
    if kind == MUD:
        return rgb(0x6B4F2B) if edge else rgb(0x8B6B3B)
    # ARROW: a right-pointing triangle on the floor
    return rgb(0xD03030) if 8 <= x <= 24 and abs(y - 15.5) <= (24 - x) * 0.6 else floor


def tileset_png(count=8):
    return png(TILE * count, TILE, lambda x, y: tile_pixel(x // TILE, x % TILE, y))


# ---- writers --------------------------------------------------------------------


def is_number_list(value):
    return isinstance(value, list) and value and all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in value)


def to_json(value, depth=0):
    """Tiled's layout: one-space indent, keys sorted, cell lists on one line."""
    pad, inner = " " * depth, " " * (depth + 1)
    if isinstance(value, dict):
        if not value:
            return "{}"
        items = [inner + json.dumps(k) + ":" + to_json(value[k], depth + 1) for k in sorted(value)]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        if not value:
            return "[]"
        if is_number_list(value):
            return "[" + ", ".join(json.dumps(v) for v in value) + "]"
        return "[\n" + ",\n".join(inner + to_json(v, depth + 1) for v in value) + "\n" + pad + "]"
    return json.dumps(value)


class LuaProps(dict):
    """A property table: Tiled's Lua export writes its keys as ["name"]."""


LUA_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")


def lua_text(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def to_lua(value, depth, width):
    """Tiled's Lua export layout: two-space indent, keys in the order given; cell
    lists wrapped every `width` cells, short number lists (a colour) on one line."""
    pad, inner = "  " * depth, "  " * (depth + 1)
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, str):
        return lua_text(value)
    if isinstance(value, dict):
        if not value:
            return "{}"
        props = isinstance(value, LuaProps)
        items = []
        for k, v in (sorted(value.items()) if props else value.items()):
            key = "[" + lua_text(k) + "]" if props or not LUA_NAME.match(k) else k
            items.append(inner + key + " = " + to_lua(v, depth + 1, width))
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        if not value:
            return "{}"
        if is_number_list(value):
            if len(value) <= 4:
                return "{ " + ", ".join(str(v) for v in value) + " }"
            lines = [", ".join(str(v) for v in value[i:i + width]) for i in range(0, len(value), width)]
            return "{\n" + ",\n".join(inner + line for line in lines) + "\n" + pad + "}"
        if all(isinstance(v, dict) and set(v) == {"x", "y"} for v in value):  # polygon points
            return "{\n" + ",\n".join(inner + "{ x = %s, y = %s }" % (repr(v["x"]), repr(v["y"])) for v in value) + "\n" + pad + "}"
        return "{\n" + ",\n".join(inner + to_lua(v, depth + 1, width) for v in value) + "\n" + pad + "}"
    raise TypeError(value)


def lua_module(record, width):
    """A map as a Lua module; cell lists wrapped at the map's width."""
    return "return " + to_lua(record, 0, width) + "\n"


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    path.write_bytes(data)
    print("wrote", path.relative_to(ROOT))


# ---- layer data -----------------------------------------------------------------


def cell_bytes(cells):
    return struct.pack("<%dI" % len(cells), *cells)


def zstd_compress(raw):
    try:
        done = subprocess.run(["zstd", "-q", "-c", "-19"], input=raw, capture_output=True, check=True)
    except (OSError, subprocess.CalledProcessError) as error:
        sys.exit("make_maps.py needs the zstd command-line program: %s" % error)
    return done.stdout


def encoded_cells(cells, compression):
    raw = cell_bytes(cells)
    if compression == "zlib":
        raw = zlib.compress(raw, 9)
    elif compression == "gzip":
        raw = gzip.compress(raw, 9, mtime=0)
    elif compression == "zstd":
        raw = zstd_compress(raw)
    return base64.b64encode(raw).decode("ascii")


# ---- properties -----------------------------------------------------------------

# The number form of property texts: digits before and after an optional point.
NUMBER_TEXT = re.compile(r"-?[0-9]+\.?[0-9]+\Z")


def typed(text):
    """The type and value newer Tiled versions save for an old property text."""
    if text in ("true", "false"):
        return "bool", text == "true"
    if NUMBER_TEXT.match(text):
        return ("float", float(text)) if "." in text else ("int", int(text))
    return "string", text


def old_props(props):
    return dict(props)


def new_props(props):
    """Tiled 1.8+ JSON: a list of {name, type, value}, sorted by name."""
    out = []
    for name, text in sorted(props):
        kind, value = typed(text)
        out.append({"name": name, "type": kind, "value": value})
    return out


def lua_props(props, typed_values):
    return LuaProps((name, typed(text)[1] if typed_values else text) for name, text in props)


# ---- the compat map -------------------------------------------------------------

CW, CH = 12, 8

COMPAT_PROPS = [
    ("title", "compat"),
    ("score", "55"),
    ("enabled", "true"),
    ("scale", "1.5"),
    ("negative", "-12"),
    ("expr", "!math!tileWidth*2"),
    ("list", "!!!{1,2}"),
    ("digit", "5"),
    ("quoted", '"hi"'),
]


def compat_ground():
    cells = [1 + FLOOR] * (CW * CH)
    for i in range(0, CW * CH, 7):
        cells[i] = 1 + (ICE if i % 2 else MUD)
    return cells


def compat_walls():
    cells = [0] * (CW * CH)

    def put(x, y, gid):  # x, y from 1
        cells[(y - 1) * CW + (x - 1)] = gid

    for x in range(3, 7):
        put(x, 2, 1 + WALL)
    put(7, 2, (1 + WALL) | FLIP_X)
    put(3, 3, (1 + WALL) | FLIP_Y)
    put(10, 4, (1 + ARROW) | FLIP_D)
    put(11, 4, (1 + ARROW) | FLIP_X | FLIP_Y | FLIP_D)
    put(5, 6, 1 + HOLE)
    put(12, 8, 1 + GOAL)
    return cells


COMPAT_LAYER_PROPS = {
    "backdrop": [("xParallax", "0.5"), ("layer:yParallax", "0.25")],
    "ground": [("tiles:kind", "ground"), ("xParallax", "0.5"), ("cameraTrackingEnabled", "false")],
    "walls": [("physics:bounce", "0.25"), ("tiles:isVisible", "true"), ("props:level", "07")],
    "things": [("objects:name", "thing"), ("props:count", "12")],
}

COMPAT_OBJECTS = [
    dict(id=1, name="box", type="crate", x=64, y=64, width=32, height=32, rotation=15,
         props=[("physics:enabled", "true"), ("physics:density", "2.5"), ("physics:bounce", "0.5")]),
    dict(id=2, name="ball", type="round", x=160, y=96, width=32, height=32, ellipse=True,
         props=[("physics:enabled", "true"), ("physics:radius", "16")]),
    dict(id=3, name="tri", type="", x=224, y=160, polygon=[(0, 0), (32, 0), (16, -24)],
         props=[("props:kind", "!!!{1,2}")]),
    dict(id=4, name="line", type="", x=96, y=192, polyline=[(0, 0), (64, 0), (64, 32)],
         props=[("physics:enabled", "false")]),
    dict(id=5, name="hole", type="", x=288, y=224, width=32, height=32, gid=(1 + HOLE) | FLIP_X,
         props=[("physics:isSensor", "true"), ("physics:enabled", "true")]),
    dict(id=6, name="door", type="door", saved_as_class=True, x=320, y=32, width=32, height=64,
         props=[("self:name", '"door"'), ("props:key", "!math!tileWidth*2")]),
]

COMPAT_TILE_PROPS = {
    FLOOR: [("kind", "floor")],
    WALL: [("physics:enabled", "true"), ("physics:bounce", "0.1"), ("name", "wall")],
    HOLE: [("physics:enabled", "true"), ("physics:isSensor", "true"), ("name", "hole")],
    ARROW: [("props:push", "!!!{1,2}"), ("props:force", "-1.5"), ("physics:radius", "!math!tileWidth*2")],
}
COMPAT_ANIMATION = {START: [(START, 200), (ICE, 200)]}  # a tile with animation and no properties


def points(pairs):
    return [{"x": x, "y": y} for x, y in pairs]


def json_object(o, new):
    out = {"id": o["id"], "name": o["name"], "x": o["x"], "y": o["y"], "rotation": o.get("rotation", 0),
           "visible": True, "width": o.get("width", 0), "height": o.get("height", 0)}
    if new and o.get("saved_as_class"):
        out["class"] = o["type"]  # Tiled 1.9
    else:
        out["type"] = o["type"]
    for shape in ("polygon", "polyline"):
        if shape in o:
            out[shape] = points(o[shape])
    if o.get("ellipse"):
        out["ellipse"] = True
    if "gid" in o:
        out["gid"] = o["gid"]
    out["properties"] = new_props(o["props"]) if new else old_props(o["props"])
    return out


def compat_json(form):
    """form: "old", or the layer data form of a new twin: plain, base64, zlib, gzip, zstd."""
    new = form != "old"
    props = new_props if new else old_props

    def tile_layer(layer_id, name, cells):
        layer = {"id": layer_id, "name": name, "type": "tilelayer", "x": 0, "y": 0, "width": CW, "height": CH,
                 "opacity": 1, "visible": True, "properties": props(COMPAT_LAYER_PROPS[name])}
        if form in ("old", "plain"):
            layer["data"] = cells
        else:
            layer["encoding"] = "base64"
            if form != "base64":
                layer["compression"] = form
            layer["data"] = encoded_cells(cells, None if form == "base64" else form)
        return layer

    layers = [
        {"id": 1, "name": "backdrop", "type": "imagelayer", "image": "backdrop.png", "x": 0, "y": 0,
         "offsetx": 0, "offsety": 0, "opacity": 1, "visible": True, "properties": props(COMPAT_LAYER_PROPS["backdrop"])},
        tile_layer(2, "ground", compat_ground()),
        tile_layer(3, "walls", compat_walls()),
        {"id": 4, "name": "things", "type": "objectgroup", "draworder": "topdown", "x": 0, "y": 0, "opacity": 1,
         "visible": True, "properties": props(COMPAT_LAYER_PROPS["things"]),
         "objects": [json_object(o, new) for o in COMPAT_OBJECTS]},
    ]
    tileset = {"name": "compat", "firstgid": 1, "image": "tiles.png", "imagewidth": TILE * 8, "imageheight": TILE,
               "tilewidth": TILE, "tileheight": TILE, "margin": 0, "spacing": 0, "columns": 8, "tilecount": 8}
    animations = {str(t): {"animation": [{"tileid": f, "duration": d} for f, d in frames]}
                  for t, frames in COMPAT_ANIMATION.items()}
    if new:
        tiles = []
        for tile_id in sorted(set(COMPAT_TILE_PROPS) | set(COMPAT_ANIMATION)):
            entry = {"id": tile_id}
            if tile_id in COMPAT_TILE_PROPS:
                entry["properties"] = new_props(COMPAT_TILE_PROPS[tile_id])
            entry.update(animations.get(str(tile_id), {}))
            tiles.append(entry)
        tileset["tiles"] = tiles
    else:
        # Tiled before 1.2: tile properties apart, other tile data keyed by id.
        tileset["tileproperties"] = {str(t): old_props(p) for t, p in COMPAT_TILE_PROPS.items()}
        tileset["tiles"] = animations
    record = {"type": "map", "orientation": "orthogonal", "renderorder": "right-down", "width": CW, "height": CH,
              "tilewidth": TILE, "tileheight": TILE, "infinite": False, "backgroundcolor": "#203040",
              "nextobjectid": 7, "properties": props(COMPAT_PROPS), "layers": layers, "tilesets": [tileset]}
    if new:
        record.update({"version": "1.10", "tiledversion": "1.10.2", "compressionlevel": -1, "nextlayerid": 5})
    else:
        record.update({"version": 1, "tiledversion": "1.1.6"})
    return to_json(record) + "\n"


def lua_object(o, new):
    out = {"id": o["id"], "name": o["name"]}
    out["class" if new and o.get("saved_as_class") else "type"] = o["type"]
    shape = "polygon" if "polygon" in o else "polyline" if "polyline" in o else "ellipse" if o.get("ellipse") else "rectangle"
    out.update({"shape": shape, "x": o["x"], "y": o["y"], "width": o.get("width", 0), "height": o.get("height", 0),
                "rotation": o.get("rotation", 0)})
    if "gid" in o:
        out["gid"] = o["gid"]
    out["visible"] = True
    for kind in ("polygon", "polyline"):
        if kind in o:
            out[kind] = points(o[kind])
    out["properties"] = lua_props(o["props"], new)
    return out


def compat_lua(new):
    """old.lua (Tiled 1.1 Lua export) or new_base64.lua (Tiled 1.9: typed values, zlib data)."""

    def tile_layer(layer_id, name, cells):
        layer = {"type": "tilelayer", "x": 0, "y": 0, "width": CW, "height": CH, "id": layer_id, "name": name,
                 "visible": True, "opacity": 1, "offsetx": 0, "offsety": 0,
                 "properties": lua_props(COMPAT_LAYER_PROPS[name], new)}
        if new:
            layer.update({"encoding": "base64", "compression": "zlib", "data": encoded_cells(cells, "zlib")})
        else:
            layer.update({"encoding": "lua", "data": cells})
        return layer

    layers = [
        {"type": "imagelayer", "id": 1, "name": "backdrop", "visible": True, "opacity": 1, "offsetx": 0,
         "offsety": 0, "image": "backdrop.png", "properties": lua_props(COMPAT_LAYER_PROPS["backdrop"], new)},
        tile_layer(2, "ground", compat_ground()),
        tile_layer(3, "walls", compat_walls()),
        {"type": "objectgroup", "draworder": "topdown", "id": 4, "name": "things", "visible": True, "opacity": 1,
         "offsetx": 0, "offsety": 0, "properties": lua_props(COMPAT_LAYER_PROPS["things"], new),
         "objects": [lua_object(o, new) for o in COMPAT_OBJECTS]},
    ]
    tiles = []
    for tile_id in sorted(set(COMPAT_TILE_PROPS) | set(COMPAT_ANIMATION)):
        entry = {"id": tile_id}
        if tile_id in COMPAT_TILE_PROPS:
            entry["properties"] = lua_props(COMPAT_TILE_PROPS[tile_id], new)
        if tile_id in COMPAT_ANIMATION:
            entry["animation"] = [{"tileid": f, "duration": d} for f, d in COMPAT_ANIMATION[tile_id]]
        tiles.append(entry)
    tileset = {"name": "compat", "firstgid": 1, "tilewidth": TILE, "tileheight": TILE, "spacing": 0, "margin": 0,
               "columns": 8, "image": "tiles.png", "imagewidth": TILE * 8, "imageheight": TILE,
               "tileoffset": {"x": 0, "y": 0}, "properties": LuaProps(), "tilecount": 8, "tiles": tiles}
    record = {"version": "1.9" if new else "1.1", "luaversion": "5.1", "tiledversion": "1.9.2" if new else "1.1.6",
              "orientation": "orthogonal", "renderorder": "right-down", "width": CW, "height": CH,
              "tilewidth": TILE, "tileheight": TILE, "nextobjectid": 7}
    if new:
        record["nextlayerid"] = 5
    record.update({"backgroundcolor": [32, 48, 64], "properties": lua_props(COMPAT_PROPS, new),
                   "tilesets": [tileset], "layers": layers})
    return lua_module(record, CW)


# ---- the sample maze ------------------------------------------------------------

MAZE = [
    "###############",
    "#.....#.......#",
    "#.....#...O...#",
    "#..#..#.......#",
    "#..#..#..####.#",
    "#..#.....#....#",
    "#..#.....#....#",
    "#..####..#..###",
    "#.O......#...G#",
    "###############",
]
SAMPLE_TILE_PROPS = {
    WALL: [("physics:enabled", "true"), ("physics:bounce", "0.1")],
    HOLE: [("physics:enabled", "true"), ("physics:isSensor", "true"), ("name", "hole")],
}


def sample_layers():
    floor = [1 + (GOAL if ch == "G" else FLOOR) for row in MAZE for ch in row]
    maze = [{"#": 1 + WALL, "O": 1 + HOLE}.get(ch, 0) for row in MAZE for ch in row]
    return floor, maze


def sample_json():
    width, height = len(MAZE[0]), len(MAZE)
    floor, maze = sample_layers()

    def layer(layer_id, name, cells):
        return {"id": layer_id, "name": name, "type": "tilelayer", "x": 0, "y": 0, "width": width, "height": height,
                "opacity": 1, "visible": True, "data": cells}

    tileset = {"name": "tiles", "firstgid": 1, "image": "tiles.png", "imagewidth": TILE * 8, "imageheight": TILE,
               "tilewidth": TILE, "tileheight": TILE, "margin": 0, "spacing": 0, "columns": 8, "tilecount": 8,
               "tileproperties": {str(t): old_props(p) for t, p in SAMPLE_TILE_PROPS.items()}}
    record = {"type": "map", "version": 1, "tiledversion": "1.1.6", "orientation": "orthogonal",
              "renderorder": "right-down", "width": width, "height": height, "tilewidth": TILE, "tileheight": TILE,
              "infinite": False, "nextobjectid": 1, "layers": [layer(1, "floor", floor), layer(2, "maze", maze)],
              "tilesets": [tileset]}
    return to_json(record) + "\n"


def sample_lua():
    width, height = len(MAZE[0]), len(MAZE)
    floor, maze = sample_layers()

    def layer(layer_id, name, cells):
        return {"type": "tilelayer", "x": 0, "y": 0, "width": width, "height": height, "id": layer_id, "name": name,
                "visible": True, "opacity": 1, "offsetx": 0, "offsety": 0, "properties": LuaProps(),
                "encoding": "lua", "data": cells}

    tiles = [{"id": t, "properties": lua_props(p, False)} for t, p in sorted(SAMPLE_TILE_PROPS.items())]
    tileset = {"name": "tiles", "firstgid": 1, "tilewidth": TILE, "tileheight": TILE, "spacing": 0, "margin": 0,
               "columns": 8, "image": "tiles.png", "imagewidth": TILE * 8, "imageheight": TILE,
               "tileoffset": {"x": 0, "y": 0}, "properties": LuaProps(), "tilecount": 8, "tiles": tiles}
    record = {"version": "1.1", "luaversion": "5.1", "tiledversion": "1.1.6", "orientation": "orthogonal",
              "renderorder": "right-down", "width": width, "height": height, "tilewidth": TILE, "tileheight": TILE,
              "nextobjectid": 1, "properties": LuaProps(), "tilesets": [tileset],
              "layers": [layer(1, "floor", floor), layer(2, "maze", maze)]}
    return lua_module(record, width)


# ---- the integration maze -------------------------------------------------------

# A 30 x 20 maze for the engine's integration tests and the tool's tests: larger than the
# 480 x 320 screen, so culling has something to draw and erase as the camera moves.
TW, TH = 30, 20
ANIM = ICE  # the animated floor tile: it shows frames ICE and MUD in turn
TEST_TILE_PROPS = {
    WALL: [("physics:enabled", "true"), ("physics:bounce", "0.1"), ("name", "wall")],
    ANIM: [("anim:enabled", "true"), ("anim:options", "!!!frames: {%d, %d}, time: 400" % (ICE + 1, MUD + 1))],
}
TEST_ANIMATED = [(3, 3), (12, 6), (27, 17)]  # cells (column, row), from 1
TEST_OVERLAY = [(5, 5), (20, 10), (28, 18), (2, 19)]  # arrows on the layer that is never culled
TEST_HOLES = [(6, 4), (15, 9), (25, 16)]  # cells holding a hole object


def test_wall_cells():
    """The border, two vertical walls and one horizontal wall; cells (column, row) from 1."""
    walls = set()
    for x in range(1, TW + 1):
        walls.update({(x, 1), (x, TH)})
    for y in range(1, TH + 1):
        walls.update({(1, y), (TW, y)})
    walls.update((8, y) for y in range(2, 13))
    walls.update((22, y) for y in range(3, 11))
    walls.update((x, 14) for x in range(10, 26))
    return walls


def test_cells(pick):
    return [pick(x, y) for y in range(1, TH + 1) for x in range(1, TW + 1)]


def test_maze_json():
    walls = test_wall_cells()
    floor = test_cells(lambda x, y: 1 + (ANIM if (x, y) in TEST_ANIMATED else FLOOR))
    wall_cells = test_cells(lambda x, y: 1 + WALL if (x, y) in walls else 0)
    overlay = test_cells(lambda x, y: 1 + ARROW if (x, y) in TEST_OVERLAY else 0)

    def layer(layer_id, name, cells, props=()):
        return {"id": layer_id, "name": name, "type": "tilelayer", "x": 0, "y": 0, "width": TW, "height": TH,
                "opacity": 1, "visible": True, "properties": old_props(props), "data": cells}

    holes = [{"id": i + 1, "name": "hole", "type": "hole", "ellipse": True, "x": (x - 1) * TILE, "y": (y - 1) * TILE,
              "width": TILE, "height": TILE, "rotation": 0, "visible": True,
              "properties": old_props([("physics:enabled", "true"), ("physics:isSensor", "true")])}
             for i, (x, y) in enumerate(TEST_HOLES)]
    goal = {"id": len(holes) + 1, "name": "g", "type": "goal", "x": (TW - 3) * TILE, "y": (TH - 3) * TILE,
            "width": TILE, "height": TILE, "rotation": 0, "visible": True, "properties": {}}
    layers = [
        {"id": 1, "name": "backdrop", "type": "imagelayer", "image": "backdrop.png", "x": 0, "y": 0, "opacity": 1,
         "visible": True, "properties": {}},
        layer(2, "floor", floor),
        layer(3, "walls", wall_cells),
        layer(4, "hidden", test_cells(lambda x, y: 1 + WALL), [("!inactive!", "true")]),
        layer(5, "overlay", overlay, [("tileCullingEnabled", "false")]),
        {"id": 6, "name": "holes", "type": "objectgroup", "draworder": "topdown", "x": 0, "y": 0, "opacity": 1,
         "visible": True, "properties": {}, "objects": holes + [goal]},
    ]
    tileset = {"name": "maze", "firstgid": 1, "image": "maze.png", "imagewidth": TILE * 8, "imageheight": TILE,
               "tilewidth": TILE, "tileheight": TILE, "margin": 0, "spacing": 0, "columns": 8, "tilecount": 8,
               "tileproperties": {str(t): old_props(p) for t, p in TEST_TILE_PROPS.items()}}
    record = {"type": "map", "version": 1, "tiledversion": "1.1.6", "orientation": "orthogonal",
              "renderorder": "right-down", "width": TW, "height": TH, "tilewidth": TILE, "tileheight": TILE,
              "infinite": False, "nextobjectid": len(holes) + 2, "properties": {"title": "integration maze"},
              "layers": layers, "tilesets": [tileset]}
    return to_json(record) + "\n"


# ---- main -----------------------------------------------------------------------


def main():
    for row in MAZE:
        assert len(row) == len(MAZE[0])
    maps = ROOT / "assets" / "maps"
    write(maps / "tiles.png", tileset_png())
    write(maps / "sample.json", sample_json())
    write(maps / "sample.lua", sample_lua())

    compat = ROOT / "tests" / "data" / "compat"
    write(compat / "tiles.png", tileset_png())
    write(compat / "backdrop.png", png(64, 32, lambda x, y: rgb(0x6FA8DC if y < 20 else 0x4F7F3F)))
    write(compat / "old.json", compat_json("old"))
    for form in ("plain", "base64", "zlib", "gzip", "zstd"):
        write(compat / ("new_%s.json" % form), compat_json(form))
    write(compat / "old.lua", compat_lua(new=False))
    write(compat / "new_base64.lua", compat_lua(new=True))

    maze = ROOT / "tests" / "data" / "maze"
    write(maze / "maze.png", tileset_png())
    write(maze / "backdrop.png", png(64, 32, lambda x, y: rgb(0x6FA8DC if y < 20 else 0x4F7F3F)))
    write(maze / "maze.json", test_maze_json())


if __name__ == "__main__":
    main()
