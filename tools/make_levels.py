#!/usr/bin/env python3
"""Turns the level descriptions of tools/levels/ into the game's level maps.

  tools/levels/levelNN.txt   one description per level (NN: the level number); the format
                             is told in README.md ("Regenerating maps and assets")
  assets/frogN.json          the map of each level, in the form Tiled 1.8 saves: a floor
                             layer, a decoration layer, a walls layer (bodies) and the
                             object layer "holes" (sensor circles, smaller than the drawn
                             pits: a ball falls in when its centre is over the pit)
  assets/frog_tiles.png      the one tileset all level maps share: per theme 16 wall
                             tiles (one per set of wall neighbours), 8 floors and 8
                             decorations, and the hole pictures

Python 3 standard library only. The output is the same byte for byte on every run:
    python3 tools/make_levels.py
tools/check_levels.py reads the same descriptions and measures the way through each level.
"""

import hashlib
import math
import sys
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_maps import png, to_json, write  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
LEVELS_DIR = ROOT / "tools" / "levels"
ASSETS = ROOT / "assets"
TILESET_IMAGE = "frog_tiles.png"

COLS, ROWS, TILE = 15, 10, 32
SCREEN_W, SCREEN_H = COLS * TILE, ROWS * TILE
LEVEL_COUNT = 25
BALL_RADIUS = 12
HOLE_DIAMETERS = (28, 30, 32)  # of the drawn pits
DEFAULT_HOLE = 30
# A hole's sensor is smaller than its pit by the ball's radius and one unit more: the
# attempt ends when the ball's centre has rolled a unit past the rim, over the pit,
# not when its edge first touches the rim.
SENSOR_INSET = BALL_RADIUS + 1
# No hole within this distance of the ball's start: the lane the ball starts in is free.
START_LANE = 112
THEMES = ("grass", "sand", "stone", "wood")
# Room kept free around the ball at the start and at the goal, beyond its radius.
WALL_ROOM, HOLE_ROOM = 2, 6

# ---- level descriptions ---------------------------------------------------------

WALL, FLOOR, PLAIN, DECORATED, HOLE_CELL, START_CELL, GOAL_CELL = "#._*oSG"
CELL_KINDS = WALL + FLOOR + PLAIN + DECORATED + HOLE_CELL + START_CELL + GOAL_CELL


class DescriptionError(Exception):
    pass


@dataclass
class Level:
    number: int
    source: Path
    map_name: str = ""
    theme: str = ""
    start: tuple = None
    goal: tuple = None
    grid: list = field(default_factory=list)
    holes: list = field(default_factory=list)  # (centre x, centre y, diameter) in units

    def is_wall(self, col, row):
        return 0 <= col < COLS and 0 <= row < ROWS and self.grid[row][col] == WALL

    def walls(self):
        return [(c, r) for r in range(ROWS) for c in range(COLS) if self.grid[r][c] == WALL]


def read_level(path):
    """One description: `key value` lines, '#' comment lines, and after the line `grid`
    the ROWS lines of the cell grid, read as they stand."""
    level = Level(number=0, source=path)
    lines = path.read_text(encoding="utf-8").splitlines()
    i = 0

    def fail(message, line=None):
        where = "%s:%d" % (path.relative_to(ROOT), line) if line else str(path.relative_to(ROOT))
        raise DescriptionError("%s: %s" % (where, message))

    def numbers(words, count, line):
        if len(words) != count:
            fail("expected %d numbers after '%s'" % (count, words[0] if words else ""), line)
        try:
            return tuple(int(w) for w in words)
        except ValueError:
            fail("not a whole number in '%s'" % " ".join(words), line)

    while i < len(lines):
        text = lines[i].strip()
        i += 1
        if not text or text.startswith("#"):
            continue
        key, *words = text.split()
        if key == "level":
            (level.number,) = numbers(words, 1, i)
        elif key == "map":
            if len(words) != 1 or not words[0].isidentifier():
                fail("'map' takes one map name, e.g. frog7", i)
            level.map_name = words[0]
        elif key == "theme":
            if len(words) != 1 or words[0] not in THEMES:
                fail("'theme' is one of %s" % ", ".join(THEMES), i)
            level.theme = words[0]
        elif key in ("start", "goal"):
            setattr(level, key, numbers(words, 2, i))
        elif key == "hole":
            if len(words) == 2:
                words = words + [str(DEFAULT_HOLE)]
            x, y, d = numbers(words, 3, i)
            level.holes.append((x, y, d, i))
        elif key == "grid":
            first = i + 1
            rows = lines[i:i + ROWS]
            i += ROWS
            if len(rows) != ROWS:
                fail("the grid has %d rows, not %d" % (len(rows), ROWS), first)
            for n, row in enumerate(rows):
                row = row.rstrip()
                if len(row) != COLS:
                    fail("grid row has %d cells, not %d" % (len(row), COLS), first + n)
                bad = set(row) - set(CELL_KINDS)
                if bad:
                    fail("unknown cell '%s' (cells are %s)" % (sorted(bad)[0], CELL_KINDS), first + n)
                level.grid.append(row)
        else:
            fail("unknown line '%s'" % key, i)

    for key in ("number", "map_name", "theme", "start", "goal"):
        if not getattr(level, key):
            fail("no '%s' line" % {"number": "level", "map_name": "map"}.get(key, key))
    if not level.grid:
        fail("no grid")
    check_level(level, fail)
    return level


def sensor_radius(diameter):
    return diameter / 2 - SENSOR_INSET


def in_sight(level, a, b):
    """Whether the straight line from a to b crosses no wall cell."""
    n = max(1, int(math.hypot(b[0] - a[0], b[1] - a[1]) // 2))
    for i in range(n + 1):
        px, py = a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n
        if level.is_wall(int(px // TILE), int(py // TILE)):
            return False
    return True


def cell_of(point):
    return int(point[0] // TILE), int(point[1] // TILE)


def box_distance(px, py, col, row):
    """Distance from a point to the box of cell (col, row)."""
    dx = max(col * TILE - px, 0, px - (col + 1) * TILE)
    dy = max(row * TILE - py, 0, py - (row + 1) * TILE)
    return math.hypot(dx, dy)


def check_level(level, fail):
    """What make_levels refuses: holes off the half-cell lattice or of an unknown size, hole
    pictures that share a cell, and a start or goal without room for the ball."""
    holes = []
    for row, text in enumerate(level.grid):
        for col, kind in enumerate(text):
            if kind == HOLE_CELL:
                holes.append((col * TILE + TILE // 2, row * TILE + TILE // 2, DEFAULT_HOLE, None))
    for x, y, d, line in level.holes:
        if x % (TILE // 2) or y % (TILE // 2):
            fail("hole centre (%d, %d) is not a multiple of %d" % (x, y, TILE // 2), line)
        if d not in HOLE_DIAMETERS:
            fail("hole diameter %d is not one of %s" % (d, HOLE_DIAMETERS), line)
        if not (d / 2 <= x <= SCREEN_W - d / 2 and d / 2 <= y <= SCREEN_H - d / 2):
            fail("hole (%d, %d) does not lie within the screen" % (x, y), line)
        holes.append((x, y, d, line))
    level.holes = [(x, y, d) for x, y, d, _ in holes]

    for x, y, d, line in holes:
        # The whole pit lies on the floor, none of it under a wall.
        for col, row in level.walls():
            if box_distance(x, y, col, row) < d / 2:
                fail("hole (%d, %d) lies partly under the wall in cell (%d, %d)" % (x, y, col, row), line)
        if math.hypot(x - level.start[0], y - level.start[1]) < START_LANE and in_sight(level, level.start, (x, y)):
            fail("hole (%d, %d) lies in the lane where the ball starts (closer than %d to %s)"
                 % (x, y, START_LANE, level.start), line)

    taken = {}
    for x, y, d, line in holes:
        for cell in hole_cells(x, y):
            if cell in taken:
                fail("holes at (%d, %d) and (%d, %d) share the cell %s" % (taken[cell] + (x, y, cell)), line)
            taken[cell] = (x, y)

    for what, marker in (("start", START_CELL), ("goal", GOAL_CELL)):
        point = getattr(level, what)
        if not (BALL_RADIUS <= point[0] <= SCREEN_W - BALL_RADIUS and BALL_RADIUS <= point[1] <= SCREEN_H - BALL_RADIUS):
            fail("the %s %s does not leave the ball within the screen" % (what, point))
        marked = [(c, r) for r, text in enumerate(level.grid) for c, k in enumerate(text) if k == marker]
        if marked != [cell_of(point)]:
            fail("the grid marks the %s with '%s' at %s, but %s lies in cell %s"
                 % (what, marker, marked or "no cell", point, cell_of(point)))
        for col, row in level.walls():
            if box_distance(point[0], point[1], col, row) < BALL_RADIUS + WALL_ROOM:
                fail("the wall in cell (%d, %d) is too close to the %s %s" % (col, row, what, point))
        for x, y, d in level.holes:
            if math.hypot(point[0] - x, point[1] - y) < BALL_RADIUS + d / 2 + HOLE_ROOM:
                fail("the hole at (%d, %d) is too close to the %s %s" % (x, y, what, point))


def hole_cells(x, y):
    """The cells a hole's picture covers: one for a hole at a cell centre, two on a cell
    edge, four on a corner. Each is given with the hole centre in the cell's own units."""
    cols = [x // TILE] if x % TILE else [x // TILE - 1, x // TILE]
    rows = [y // TILE] if y % TILE else [y // TILE - 1, y // TILE]
    return [(c, r) for r in rows for c in cols if 0 <= c < COLS and 0 <= r < ROWS]


def read_levels():
    levels = [read_level(path) for path in sorted(LEVELS_DIR.glob("level*.txt"))]
    numbers = sorted(level.number for level in levels)
    if numbers != list(range(1, LEVEL_COUNT + 1)):
        raise DescriptionError("tools/levels holds levels %s, not 1..%d" % (numbers, LEVEL_COUNT))
    maps = [level.map_name for level in levels]
    if len(set(maps)) != len(maps):
        raise DescriptionError("two levels write the same map: %s" % sorted(m for m in maps if maps.count(m) > 1))
    return sorted(levels, key=lambda level: level.number)


# ---- drawing --------------------------------------------------------------------


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def hexc(value):
    return ((value >> 16 & 255) / 255, (value >> 8 & 255) / 255, (value & 255) / 255)


def mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def shade(c, f):
    return (clamp(c[0] * f), clamp(c[1] * f), clamp(c[2] * f))


def hash_bits(keys):
    return int.from_bytes(hashlib.blake2b(",".join(str(k) for k in keys).encode("ascii"), digest_size=8).digest(), "big")


def hash01(*keys):
    """A number in [0, 1) that only depends on the keys."""
    return hash_bits(keys) / 18446744073709551616.0


class Rng:
    """A small generator of its own, so the pictures never depend on the library's."""

    def __init__(self, *keys):
        self.state = hash_bits(keys)

    def random(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 33) / float(1 << 31)

    def uniform(self, a, b):
        return a + (b - a) * self.random()

    def pick(self, items):
        return items[int(self.random() * len(items)) % len(items)]


def periodic_noise(cells, seed):
    """Smooth value noise with `cells` lattice cells across a tile, repeating every tile,
    so tiles that use it join without a seam. Gives f(x, y) in [0, 1]."""
    size = TILE / cells
    lattice = [[hash01(seed, cells, i, j) for i in range(cells)] for j in range(cells)]

    def f(x, y):
        gx, gy = x / size, y / size
        ix, iy = math.floor(gx), math.floor(gy)
        fx, fy = gx - ix, gy - iy
        sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        x0, x1, y0, y1 = ix % cells, (ix + 1) % cells, iy % cells, (iy + 1) % cells
        top = lattice[y0][x0] + (lattice[y0][x1] - lattice[y0][x0]) * sx
        bottom = lattice[y1][x0] + (lattice[y1][x1] - lattice[y1][x0]) * sx
        return top + (bottom - top) * sy

    return f


def fractal_noise(seed, octaves=((2, 0.45), (4, 0.3), (8, 0.17), (16, 0.08))):
    layers = [(periodic_noise(cells, seed), weight) for cells, weight in octaves]
    total = sum(weight for _, weight in octaves)
    return lambda x, y: sum(f(x, y) * w for f, w in layers) / total


def edge_fade(x, y, width=7.0):
    """1 inside the tile, falling to 0 at its edges: what a tile adds of its own fades
    out there, so any two tiles of a kind join."""
    d = min(x, TILE - x, y, TILE - y)
    t = clamp(d / width)
    return t * t * (3 - 2 * t)


class Canvas:
    """A 32 x 32 tile of straight-alpha RGBA floats; shapes are drawn from signed distance
    functions (negative inside), which gives each edge one pixel of anti-aliasing."""

    def __init__(self):
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(TILE * TILE)]

    def blend(self, x, y, c, a):
        """Paints colour c with opacity a over what the pixel holds."""
        if a <= 0:
            return
        a = min(a, 1.0)
        p = self.px[y * TILE + x]
        below = p[3] * (1 - a)
        out = a + below
        p[0] = (c[0] * a + p[0] * below) / out
        p[1] = (c[1] * a + p[1] * below) / out
        p[2] = (c[2] * a + p[2] * below) / out
        p[3] = out

    def fill(self, colour):
        for y in range(TILE):
            for x in range(TILE):
                c = colour(x + 0.5, y + 0.5)
                p = self.px[y * TILE + x]
                p[0], p[1], p[2], p[3] = c[0], c[1], c[2], 1.0

    def shape(self, sdf, colour, alpha=1.0, box=(0, 0, TILE, TILE)):
        x0, y0 = max(0, int(math.floor(box[0])) - 1), max(0, int(math.floor(box[1])) - 1)
        x1, y1 = min(TILE, int(math.ceil(box[2])) + 1), min(TILE, int(math.ceil(box[3])) + 1)
        flat = not callable(colour)
        for y in range(y0, y1):
            for x in range(x0, x1):
                cover = 0.5 - sdf(x + 0.5, y + 0.5)
                if cover <= 0:
                    continue
                self.blend(x, y, colour if flat else colour(x + 0.5, y + 0.5), alpha * min(cover, 1.0))


def circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r), (cx - r, cy - r, cx + r, cy + r)


def ellipse(cx, cy, rx, ry, angle=0.0):
    ca, sa = math.cos(angle), math.sin(angle)
    k = min(rx, ry)

    def sdf(x, y):
        dx, dy = x - cx, y - cy
        u, v = dx * ca + dy * sa, -dx * sa + dy * ca
        return (math.hypot(u / rx, v / ry) - 1) * k

    r = max(rx, ry)
    return sdf, (cx - r, cy - r, cx + r, cy + r)


def capsule(ax, ay, bx, by, r):
    vx, vy = bx - ax, by - ay
    length2 = vx * vx + vy * vy or 1e-9

    def sdf(x, y):
        t = clamp(((x - ax) * vx + (y - ay) * vy) / length2)
        return math.hypot(x - ax - vx * t, y - ay - vy * t) - r

    return sdf, (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r)


def draw(canvas, shape, colour, alpha=1.0):
    sdf, box = shape
    canvas.shape(sdf, colour, alpha, box)


def rounded_box(x0, y0, x1, y1, radii):
    """A box with its own radius at each corner (top-left, top-right, bottom-right, bottom-left)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hw, hh = (x1 - x0) / 2, (y1 - y0) / 2
    tl, tr, br, bl = radii

    def sdf(x, y):
        r = (tr if y < cy else br) if x >= cx else (tl if y < cy else bl)
        qx, qy = abs(x - cx) - hw + r, abs(y - cy) - hh + r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r

    return sdf


# ---- floors ---------------------------------------------------------------------

FLOOR_VARIANTS = 8
FLOOR_WEIGHTS = (5, 5, 5, 5, 2, 2, 1, 1)  # the first four are plain, the rest carry more


def floor_noise(theme, v, patchiness):
    """Fine grain that every floor tile of a theme shares, so tiles join, and broad
    patches of the tile's own that fade out towards its edges, so the floor does not
    repeat every tile."""
    grain = fractal_noise(theme + " grain", ((8, 0.6), (16, 0.4)))
    patches = fractal_noise("%s patches %d" % (theme, v), ((2, 0.6), (4, 0.4)))
    return lambda x, y: 0.5 + 0.35 * (grain(x, y) - 0.5) + patchiness * (patches(x, y) - 0.5) * edge_fade(x, y, 12)


def grass_floor(v):
    c = Canvas()
    base = floor_noise("grass", v, 0.4)
    rng = Rng("grass floor", v)
    tint = [(rng.uniform(9, 23), rng.uniform(9, 23), rng.uniform(6, 11), rng.uniform(-0.16, 0.16)) for _ in range(2)]
    dark, light = hexc(0x5A9834), hexc(0x8CC451)

    def colour(x, y):
        t = base(x, y)
        for bx, by, br, amount in tint:
            t += amount * clamp(1 - math.hypot(x - bx, y - by) / br) * edge_fade(x, y)
        return mix(dark, light, clamp(t))

    c.fill(colour)
    for _ in range(9 + v % 3 * 3):
        x, y = rng.uniform(4, 28), rng.uniform(6, 28)
        lean = rng.uniform(-1.6, 1.6)
        tone = hexc(0x4B8429) if rng.random() < 0.6 else hexc(0xA2D465)
        draw(c, capsule(x, y, x + lean, y - rng.uniform(2.5, 4.5), 0.45), tone, 0.85)
    if v == 6:  # a few tiny flowers in the grass
        for _ in range(5):
            x, y = rng.uniform(6, 26), rng.uniform(6, 26)
            draw(c, circle(x, y, 1.1), rng.pick([hexc(0xFFFFFF), hexc(0xFFE45C), hexc(0xC9B8FF)]))
    if v == 7:  # a darker, lusher patch
        for _ in range(16):
            x, y = rng.uniform(7, 25), rng.uniform(7, 25)
            draw(c, circle(x, y, rng.uniform(1.2, 2.2)), hexc(0x4E8C2E), 0.55)
    return c


def sand_floor(v):
    c = Canvas()
    base = floor_noise("sand", v, 0.6)
    rng = Rng("sand floor", v)
    dark, light = hexc(0xD9B978), hexc(0xF0D9A0)
    blobs = [(rng.uniform(9, 23), rng.uniform(9, 23), rng.uniform(6, 11), rng.uniform(-0.2, 0.2)) for _ in range(2)]
    phase = rng.uniform(0, 2 * math.pi)

    def colour(x, y):
        t = base(x, y)
        for bx, by, br, amount in blobs:
            t += amount * clamp(1 - math.hypot(x - bx, y - by) / br) * edge_fade(x, y)
        if v in (4, 5):  # wind ripples
            ripple = math.sin((y + 2.5 * math.sin(x / TILE * 2 * math.pi + phase)) / 8 * 2 * math.pi)
            t += 0.16 * ripple * edge_fade(x, y, 9)
        return mix(dark, light, clamp(t))

    c.fill(colour)
    for _ in range(10 + v * 2):
        x, y = rng.uniform(2, 30), rng.uniform(2, 30)
        tone = rng.pick([hexc(0xB8965A), hexc(0xFFF1C8), hexc(0xC7A46A)])
        draw(c, circle(x, y, rng.uniform(0.4, 0.75)), tone, 0.9)
    if v == 6:  # a damp patch
        draw(c, ellipse(16, 17, 9, 6, 0.3), hexc(0xC9A464), 0.35)
    return c


STONE_LAYOUTS = [
    [(0, 0, 32, 32)],
    [(0, 0, 32, 16), (0, 16, 32, 32)],
    [(0, 0, 16, 32), (16, 0, 32, 32)],
    [(0, 0, 16, 16), (16, 0, 32, 16), (0, 16, 16, 32), (16, 16, 32, 32)],
    [(0, 0, 32, 12), (0, 12, 18, 32), (18, 12, 32, 32)],
    [(0, 0, 20, 20), (20, 0, 32, 20), (0, 20, 32, 32)],
    [(0, 0, 12, 32), (12, 0, 32, 14), (12, 14, 32, 32)],
    [(0, 0, 32, 20), (0, 20, 10, 32), (10, 20, 32, 32)],
]


def stone_floor(v):
    c = Canvas()
    grain = fractal_noise("stone floor", ((4, 0.5), (8, 0.3), (16, 0.2)))
    rng = Rng("stone floor", v)
    joint = hexc(0x8C8478)
    slabs = [(box, rng.uniform(-0.07, 0.07), rng.uniform(-0.03, 0.03)) for box in STONE_LAYOUTS[v]]

    def colour(x, y):
        for (x0, y0, x1, y1), tone, warm in slabs:
            if x0 <= x < x1 and y0 <= y < y1:
                break
        d = min(x - x0, x1 - x, y - y0, y1 - y)
        if d < 1.0:
            return joint
        base = hexc(0xBEB6A7)
        f = 1 + tone + (grain(x, y) - 0.5) * 0.16
        if d < 2.0 and (x - x0 < 2.0 or y - y0 < 2.0):
            f += 0.1  # the slab's lit edge
        elif d < 2.0:
            f -= 0.1
        r, g, b = shade(base, f)
        return (clamp(r + warm), g, clamp(b - warm))

    c.fill(colour)
    if v in (3, 6):  # a few chips
        for _ in range(3):
            draw(c, circle(rng.uniform(5, 27), rng.uniform(5, 27), rng.uniform(0.6, 1.0)), hexc(0x837E75), 0.8)
    return c


# Long boards run across the tiles in four rows of 8; the joints (x of each) are few and
# differ per variant, so a board usually runs on into the next tile. A board's tone is
# its row's, the same in every tile, so boards join wherever they run on.
WOOD_JOINTS = [
    [(), (), (), ()],
    [(0,), (), (20,), ()],
    [(), (12,), (), (0,)],
    [(), (0,), (), (22,)],
    [(18,), (), (0,), ()],
    [(0,), (), (), (10,)],
    [(), (26,), (0,), ()],
    [(), (), (), ()],
]
WOOD_ROW_TONES = (0.03, -0.05, 0.06, -0.02)


def wood_floor(v):
    c = Canvas()
    streak = periodic_noise(16, "wood grain")
    wobble = periodic_noise(4, "wood wobble")
    base, seam = hexc(0xD3A266), hexc(0x8E6238)

    def colour(x, y):
        row = int(y // 8)
        if y - row * 8 < 1.0 or any(0 <= x - j < 1.0 for j in WOOD_JOINTS[v][row]):
            return seam
        g = streak(x / 8, y * 2 + wobble(x, y) * 6)
        f = 1 + WOOD_ROW_TONES[row] + (g - 0.5) * 0.22
        if y - row * 8 > 7.0:
            f -= 0.08
        return shade(base, f)

    c.fill(colour)
    for row in range(4):
        for j in WOOD_JOINTS[v][row]:  # a nail on each side of a joint
            for nx in (j - 2.4, j + 2.6):
                if 0.5 < nx < 31.5:
                    draw(c, circle(nx, row * 8 + 4.5, 0.65), hexc(0x5A3C22), 0.6)
    if v == 7:  # a knot
        draw(c, ellipse(20, 12, 3, 1.8), hexc(0x9A6A3A), 0.9)
        draw(c, ellipse(20, 12, 1.4, 0.8), hexc(0x6E4624), 0.9)
    return c


FLOORS = {"grass": grass_floor, "sand": sand_floor, "stone": stone_floor, "wood": wood_floor}

# ---- walls ----------------------------------------------------------------------

NORTH, EAST, SOUTH, WEST = 1, 2, 4, 8  # a neighbour in that direction is a wall too
FRONT = 7  # height of the face a wall shows where nothing stands south of it


def wall_mask(level, col, row):
    """Which neighbours are walls; the screen's edge counts as one."""

    def wall(c, r):
        return not (0 <= c < COLS and 0 <= r < ROWS) or level.is_wall(c, r)

    return ((NORTH if wall(col, row - 1) else 0) | (EAST if wall(col + 1, row) else 0)
            | (SOUTH if wall(col, row + 1) else 0) | (WEST if wall(col - 1, row) else 0))


def hedge_colour():
    leaves = fractal_noise("hedge", ((4, 0.45), (8, 0.35), (16, 0.2)))
    sparkle = periodic_noise(16, "hedge light")

    def colour(x, y, on_front):
        t = leaves(x, y)
        if on_front:
            return mix(hexc(0x1E4A1C), hexc(0x3B7A2C), t)
        if sparkle(x, y) > 0.72 and t > 0.5:
            return mix(hexc(0x6FAE48), hexc(0x93CC62), (sparkle(x, y) - 0.72) / 0.28)
        return mix(hexc(0x2C6625), hexc(0x5C9E3C), t)

    return colour


def sandstone_colour():
    grain = fractal_noise("sandstone", ((8, 0.5), (16, 0.5)))

    def colour(x, y, on_front):
        row = int(y // 16)
        offset = 8 if row % 2 else 0
        bx = int((x + offset) // 16)
        mortar = (y % 16) < 1.2 or ((x + offset) % 16) < 1.2
        tone = (hash01("sandstone", bx % 2, row % 2) - 0.5) * 0.12
        if on_front:
            return hexc(0x7A4E2A) if mortar else shade(hexc(0xA06838), 1 + tone + (grain(x, y) - 0.5) * 0.15)
        if mortar:
            return hexc(0xA8703E)
        f = 1 + tone + (grain(x, y) - 0.5) * 0.14
        if (y % 16) < 2.6:
            f += 0.07
        return shade(hexc(0xD29A5E), f)

    return colour


def stone_block_colour():
    grain = fractal_noise("stone wall", ((4, 0.4), (8, 0.35), (16, 0.25)))

    def colour(x, y, on_front):
        row = int(y // 16)
        offset = 8 if row % 2 else 0
        lx, ly = (x + offset) % 16, y % 16
        bx = int((x + offset) // 16)
        tone = (hash01("stone wall", bx % 2, row % 2) - 0.5) * 0.14
        if lx < 1.0 or ly < 1.0:
            return hexc(0x2E323A)
        f = 1 + tone + (grain(x, y) - 0.5) * 0.2
        if lx < 2.2 or ly < 2.2:
            f += 0.14
        elif lx > 14.6 or ly > 14.6:
            f -= 0.14
        return shade(hexc(0x3E4451) if on_front else hexc(0x6C7585), f)

    return colour


def plank_wall_colour():
    streak = periodic_noise(16, "plank wall")

    def colour(x, y, on_front):
        lx = x % 8
        if lx < 1.0:
            return hexc(0x22140A)
        plank = int(x // 8)
        f = 1 + (hash01("plank wall", plank) - 0.5) * 0.16 + (streak(x * 2, y / 6) - 0.5) * 0.24
        if lx < 2.0:
            f += 0.1
        elif lx > 7.0:
            f -= 0.1
        if not on_front and 3.2 < (y % 16) < 4.8 and 3.2 < lx < 4.8:
            return hexc(0x2E2E30)  # a nail
        return shade(hexc(0x3C2412) if on_front else hexc(0x6E4426), f)

    return colour


# Per theme: the material, the corner radius, the inset of an open side, how bushy the edge is.
WALL_STYLES = {
    "grass": (hedge_colour(), 7.0, 1.6, 1.4),
    "sand": (sandstone_colour(), 3.0, 0.8, 0.0),
    "stone": (stone_block_colour(), 3.0, 0.8, 0.0),
    "wood": (plank_wall_colour(), 2.0, 0.8, 0.0),
}


def wall_tile(theme, mask):
    colour, radius, inset, bushy = WALL_STYLES[theme]
    n, e, s, w = (mask & NORTH, mask & EAST, mask & SOUTH, mask & WEST)
    x0, x1 = (-4 if w else inset), (TILE + 4 if e else TILE - inset)
    y0, y1 = (-4 if n else inset), (TILE + 4 if s else TILE - inset)
    radii = (radius if not (n or w) else 0, radius if not (n or e) else 0,
             radius if not (s or e) else 0, radius if not (s or w) else 0)
    box = rounded_box(x0, y0, x1, y1, radii)
    ruffle = periodic_noise(8, "hedge edge")
    face_top = TILE - inset - FRONT if not s else TILE + 99
    c = Canvas()
    for y in range(TILE):
        for x in range(TILE):
            px, py = x + 0.5, y + 0.5
            d = box(px, py)
            if bushy:
                d += (ruffle(px, py) - 0.5) * 2 * bushy
            cover = clamp(0.5 - d)
            if cover <= 0:
                continue
            on_front = py >= face_top
            col = colour(px, py, on_front)
            if d > -1.3:
                col = shade(col, 0.62)  # the outline of an open side
            elif not on_front and face_top - 1.3 <= py < face_top:
                col = shade(col, 0.7)  # the edge between top and face
            elif not on_front and not n and d > -3.0 and py < TILE / 2:
                col = shade(col, 1.16)  # the lit top edge
            c.blend(x, y, col, cover)
    return c


# ---- decorations ----------------------------------------------------------------

DECORATION_VARIANTS = 8


def flower(c, x, y, petals, size, colour, centre, turn=0.0):
    for k in range(petals):
        a = turn + k * 2 * math.pi / petals
        draw(c, ellipse(x + math.cos(a) * size, y + math.sin(a) * size, size * 0.95, size * 0.55, a), colour)
    draw(c, circle(x, y, size * 0.6), centre)


def leaf(c, x, y, length, angle, colour):
    draw(c, ellipse(x, y, length, length * 0.42, angle), colour)
    dx, dy = math.cos(angle) * length * 0.8, math.sin(angle) * length * 0.8
    draw(c, capsule(x - dx, y - dy, x + dx, y + dy, 0.3), shade(colour, 0.7), 0.8)


def pebble(c, x, y, r, base):
    draw(c, ellipse(x + 0.6, y + 0.8, r * 1.2, r * 0.85), (0, 0, 0), 0.22)
    draw(c, ellipse(x, y, r * 1.2, r * 0.85), base)
    draw(c, ellipse(x - r * 0.35, y - r * 0.3, r * 0.45, r * 0.3), shade(base, 1.25), 0.8)


def tuft(c, x, y, rng, colours, blades=7, height=6.0):
    for _ in range(blades):
        lean = rng.uniform(-2.5, 2.5)
        h = rng.uniform(height * 0.6, height)
        bx = x + rng.uniform(-2.5, 2.5)
        draw(c, capsule(bx, y, bx + lean, y - h, 0.55), rng.pick(colours))


def crack(c, x, y, rng, colour, steps=5):
    angle = rng.uniform(0, 2 * math.pi)
    for _ in range(steps):
        angle += rng.uniform(-0.9, 0.9)
        nx, ny = x + math.cos(angle) * 3.5, y + math.sin(angle) * 3.5
        nx, ny = clamp(nx, 5, 27), clamp(ny, 5, 27)
        draw(c, capsule(x, y, nx, ny, 0.45), colour, 0.85)
        if rng.random() < 0.35:
            a2 = angle + rng.pick([-1.1, 1.1])
            draw(c, capsule(nx, ny, clamp(nx + math.cos(a2) * 3, 4, 28), clamp(ny + math.sin(a2) * 3, 4, 28), 0.35),
                 colour, 0.7)
        x, y = nx, ny


def grass_decoration(v):
    c, rng = Canvas(), Rng("grass decoration", v)
    if v == 0:  # daisies
        flower(c, 12, 13, 7, 2.3, hexc(0xFFFFFF), hexc(0xF2C53D), 0.3)
        flower(c, 21, 20, 7, 1.9, hexc(0xF7F7F2), hexc(0xF2C53D), 1.1)
    elif v == 1:  # buttercups
        for x, y in ((10, 19), (16, 12), (22, 18)):
            draw(c, capsule(x, y, x + 0.5, y + 4, 0.4), hexc(0x3F7A25))
            flower(c, x, y, 5, 1.7, hexc(0xFFD92E), hexc(0xE8A317))
    elif v == 2:  # a red flower with leaves
        draw(c, capsule(16, 16, 16.5, 24, 0.6), hexc(0x3F7A25))
        leaf(c, 13, 21, 3.2, -0.6, hexc(0x4F9A33))
        leaf(c, 19.5, 22, 3.0, 0.6, hexc(0x4F9A33))
        flower(c, 16, 14, 5, 2.6, hexc(0xE2453C), hexc(0xFFE07A), 0.2)
    elif v == 3:  # clover
        for x, y in ((12, 14), (19, 18), (14, 21)):
            for k in range(3):
                a = k * 2 * math.pi / 3 - math.pi / 2
                draw(c, circle(x + math.cos(a) * 1.6, y + math.sin(a) * 1.6, 1.5), hexc(0x3E8A30))
    elif v == 4:  # a tuft of long grass
        tuft(c, 16, 23, rng, [hexc(0x4A8A2A), hexc(0x6BAE3C), hexc(0x3A7222)], 9, 9)
    elif v == 5:  # a stone
        pebble(c, 16, 17, 4.2, hexc(0x9C9A92))
    elif v == 6:  # a mushroom
        draw(c, capsule(16, 16, 16, 21, 1.5), hexc(0xF3EAD8))
        draw(c, ellipse(16, 15.5, 5, 3.4), hexc(0xD83A2E))
        for x, y in ((14, 14.5), (17.5, 13.5), (18.5, 16)):
            draw(c, circle(x, y, 0.8), hexc(0xFFFFFF))
    else:  # violets
        for x, y in ((11, 12), (20, 15), (14, 21)):
            flower(c, x, y, 5, 1.6, hexc(0x9C7BE0), hexc(0xFFF2A8), rng.uniform(0, 1))
    return c


def sand_decoration(v):
    c, rng = Canvas(), Rng("sand decoration", v)
    if v == 0:  # pebbles
        for x, y, r in ((12, 13, 2.2), (19, 17, 2.8), (13, 21, 1.7)):
            pebble(c, x, y, r, rng.pick([hexc(0xA39685), hexc(0x8E8479), hexc(0xBDB2A2)]))
    elif v == 1:  # a shell
        for k in range(5):
            a = math.pi * (0.15 + 0.175 * k)
            draw(c, capsule(16, 20, 16 - math.cos(a) * 6, 20 - math.sin(a) * 6, 1.7), hexc(0xF6D7C3))
        for k in range(5):
            a = math.pi * (0.15 + 0.175 * k)
            draw(c, capsule(16, 20, 16 - math.cos(a) * 5.5, 20 - math.sin(a) * 5.5, 0.3), hexc(0xD9A38A), 0.9)
        draw(c, ellipse(16, 20.5, 2, 1.2), hexc(0xE8BBA2))
    elif v == 2:  # a starfish
        def star(x, y):
            a = math.atan2(y - 16, x - 16)
            return math.hypot(x - 16, y - 16) - (3.2 + 3.6 * (0.5 + 0.5 * math.cos(5 * (a + 0.3))))
        c.shape(star, hexc(0xE87A4A), 1.0, (8, 8, 24, 24))
        for k in range(5):
            a = -0.3 + k * 2 * math.pi / 5
            draw(c, circle(16 + math.cos(a) * 3.5, 16 + math.sin(a) * 3.5, 0.7), hexc(0xFFC49A))
    elif v == 3:  # dry grass
        tuft(c, 16, 22, rng, [hexc(0xB39A4E), hexc(0x9C8440), hexc(0xCDB56A)], 8, 8)
    elif v == 4:  # a rock
        pebble(c, 16, 16, 5.0, hexc(0xB09A7E))
    elif v == 5:  # two small shells
        for x, y, turn in ((12, 14, 0.3), (20, 20, -0.5)):
            draw(c, ellipse(x, y, 2.6, 2.0, turn), hexc(0xF2E4D0))
            draw(c, capsule(x - 1.6, y + 0.6, x + 1.6, y - 0.6, 0.3), hexc(0xC9A88A), 0.8)
    elif v == 6:  # a twig
        draw(c, capsule(9, 20, 23, 12, 0.9), hexc(0x8A6A44))
        draw(c, capsule(17, 16.5, 19, 21, 0.6), hexc(0x8A6A44))
    else:  # a small cactus
        draw(c, capsule(16, 12, 16, 22, 2.3), hexc(0x5E9B4A))
        draw(c, capsule(12.2, 14, 12.2, 18, 1.4), hexc(0x5E9B4A))
        draw(c, capsule(12.2, 18, 16, 18, 1.4), hexc(0x5E9B4A))
        draw(c, capsule(16, 12.5, 16, 21, 0.4), hexc(0x7CBA64), 0.8)
    return c


def stone_decoration(v):
    c, rng = Canvas(), Rng("stone decoration", v)
    if v in (0, 1):  # cracks
        crack(c, 16, 16, rng, hexc(0x5E5A53), 5 + v)
    elif v == 2:  # moss
        for _ in range(14):
            draw(c, circle(rng.uniform(9, 23), rng.uniform(10, 22), rng.uniform(1.4, 2.6)),
                 rng.pick([hexc(0x5F8A3A), hexc(0x74A048), hexc(0x4E7A30)]), 0.9)
    elif v == 3:  # fallen leaves
        leaf(c, 13, 14, 4.0, 0.7, hexc(0xD9822B))
        leaf(c, 20, 20, 3.5, -0.4, hexc(0xC4512A))
    elif v == 4:  # pebbles
        for x, y, r in ((12, 18, 1.8), (17, 14, 2.2), (21, 20, 1.5)):
            pebble(c, x, y, r, hexc(0x8E8A82))
    elif v == 5:  # a puddle
        draw(c, ellipse(16, 17, 7.5, 4.6, 0.2), hexc(0x7E9AAE), 0.8)
        draw(c, ellipse(14, 15.5, 3.0, 1.2, 0.2), hexc(0xC8DCE8), 0.7)
    elif v == 6:  # a weed in a joint
        tuft(c, 16, 20, rng, [hexc(0x5C9A3A), hexc(0x7DB552)], 6, 6)
    else:  # a stain
        draw(c, ellipse(16, 16, 6.5, 5, 0.6), hexc(0x8A857A), 0.35)
        draw(c, ellipse(18, 17, 3, 2.4, 0.6), hexc(0x7E796E), 0.3)
    return c


def wood_decoration(v):
    c, rng = Canvas(), Rng("wood decoration", v)
    if v == 0:  # a knot
        for k, tone in enumerate((0x8A5A30, 0x744A26, 0x5A381C)):
            draw(c, ellipse(16, 12.5, 4.5 - k * 1.3, 2.6 - k * 0.75), hexc(tone))
    elif v == 1:  # scratches
        for k in range(3):
            y = 10 + k * 5 + rng.uniform(-1, 1)
            draw(c, capsule(8 + k * 2, y, 22 + k, y + 2.5, 0.35), hexc(0xD7A877), 0.8)
    elif v == 2:  # a fallen leaf
        leaf(c, 16, 16, 4.5, 0.5, hexc(0xD9822B))
    elif v == 3:  # two leaves
        leaf(c, 12, 13, 3.5, -0.5, hexc(0xB8452A))
        leaf(c, 20, 20, 3.8, 1.0, hexc(0xE0A030))
    elif v == 4:  # a stain
        draw(c, ellipse(16, 15, 6, 4, -0.3), hexc(0x6E4526), 0.35)
    elif v == 5:  # a patch of sawdust
        for _ in range(18):
            draw(c, circle(rng.uniform(10, 22), rng.uniform(11, 21), rng.uniform(0.4, 0.9)), hexc(0xE8C99A), 0.85)
    elif v == 6:  # a board nailed over the planks
        board = rounded_box(8, 9, 24, 23, (1, 1, 1, 1))
        c.shape(board, hexc(0x9B6A3C), 1.0, (8, 9, 24, 23))
        c.shape(lambda x, y: abs(board(x, y) + 0.5) - 0.5, hexc(0x5E3C20), 0.9, (8, 9, 24, 23))
        for x, y in ((10, 11), (22, 11), (10, 21), (22, 21)):
            draw(c, circle(x, y, 0.8), hexc(0x2E2E30))
    else:  # an acorn
        draw(c, ellipse(16, 18, 2.8, 3.4), hexc(0xB5803E))
        draw(c, ellipse(16, 15, 3.4, 1.8), hexc(0x6E4A26))
        draw(c, capsule(16, 13, 17, 11.5, 0.4), hexc(0x5A3A1C))
    return c


DECORATIONS = {"grass": grass_decoration, "sand": sand_decoration, "stone": stone_decoration, "wood": wood_decoration}

# ---- holes ----------------------------------------------------------------------

HOLE_PIECES = [(cx, cy) for cy in (16, 0, 32) for cx in (16, 0, 32)]  # the hole centre within a tile


def hole_tile(diameter, cx, cy):
    """The part of a hole of this diameter that falls in a tile, the hole's centre at
    (cx, cy) of the tile. Light falls from the top left, so the far (lower right) inner
    wall is lit."""
    r = diameter / 2
    c = Canvas()
    draw(c, circle(cx, cy, r + 1.2), (0.0, 0.0, 0.0), 0.22)  # a soft worn edge on the floor
    rim = lambda x, y: mix(hexc(0x3A2A1E), hexc(0x8A7058), clamp(0.5 + ((x - cx) + (y - cy)) / (2.4 * r)))
    draw(c, circle(cx, cy, r), rim)
    wall = lambda x, y: mix(hexc(0x140E0A), hexc(0x5A4434), clamp(((x - cx) + (y - cy)) / (1.5 * r)))
    draw(c, circle(cx, cy, r - 1.6), wall)
    draw(c, circle(cx - 1.6, cy - 1.6, r - 3.6), lambda x, y: mix(hexc(0x070504), hexc(0x1A130E),
                                                                      clamp(math.hypot(x - cx, y - cy) / r)))
    return c


# ---- the tileset ----------------------------------------------------------------

COLUMNS = 16


class Tileset:
    """Tiles in rows of 16; each group starts where the generator puts it."""

    def __init__(self):
        self.tiles = []  # Canvas or None (an empty place)
        self.ids = {}  # name -> local id
        self.walls = set()  # local ids of the tiles with bodies

    def add(self, name, canvas, wall=False):
        self.ids[name] = len(self.tiles)
        if wall:
            self.walls.add(len(self.tiles))
        self.tiles.append(canvas)

    def next_row(self):
        while len(self.tiles) % COLUMNS:
            self.tiles.append(None)

    @property
    def rows(self):
        return (len(self.tiles) + COLUMNS - 1) // COLUMNS

    def picture(self):
        blank = [0.0, 0.0, 0.0, 0.0]

        def pixel(x, y):
            index = (y // TILE) * COLUMNS + x // TILE
            tile = self.tiles[index] if index < len(self.tiles) else None
            p = tile.px[(y % TILE) * TILE + x % TILE] if tile else blank
            if p[3] <= 0:
                return (0, 0, 0, 0)
            return (round(p[0] * 255), round(p[1] * 255), round(p[2] * 255), round(p[3] * 255))

        return png(COLUMNS * TILE, self.rows * TILE, pixel)


def make_tileset():
    tiles = Tileset()
    for theme in THEMES:
        for mask in range(16):
            tiles.add("%s wall %d" % (theme, mask), wall_tile(theme, mask), wall=True)
        for v in range(FLOOR_VARIANTS):
            tiles.add("%s floor %d" % (theme, v), FLOORS[theme](v))
        for v in range(DECORATION_VARIANTS):
            tiles.add("%s decoration %d" % (theme, v), DECORATIONS[theme](v))
    for d in HOLE_DIAMETERS:
        for cx, cy in HOLE_PIECES:
            tiles.add("hole %d %d %d" % (d, cx, cy), hole_tile(d, cx, cy))
        tiles.next_row()
    return tiles


# ---- maps -----------------------------------------------------------------------


def prop(name, kind, value):
    return {"name": name, "type": kind, "value": value}


def weighted(weights, u):
    total, at = sum(weights), 0
    for i, w in enumerate(weights):
        at += w
        if u * total < at:
            return i
    return len(weights) - 1


def level_layers(level, tiles):
    """Cells (global ids) of the floor, decoration and walls layers."""
    gid = lambda name: 1 + tiles.ids[name]
    floor, decoration, walls = [], [], []
    hole_art = {}
    for x, y, d in level.holes:
        for col, row in hole_cells(x, y):
            hole_art[(col, row)] = gid("hole %d %d %d" % (d, x - col * TILE, y - row * TILE))
    for row in range(ROWS):
        for col in range(COLS):
            kind = level.grid[row][col]
            v = weighted(FLOOR_WEIGHTS, hash01("floor", level.number, col, row))
            floor.append(gid("%s floor %d" % (level.theme, v)))
            walls.append(gid("%s wall %d" % (level.theme, wall_mask(level, col, row))) if kind == WALL else 0)
            deco = 0
            if (col, row) in hole_art:
                deco = hole_art[(col, row)]
            elif kind == DECORATED or (kind == FLOOR and hash01("decoration", level.number, col, row) < 0.16):
                v = int(hash01("which decoration", level.number, col, row) * DECORATION_VARIANTS)
                deco = gid("%s decoration %d" % (level.theme, v))
            decoration.append(deco)
    return floor, decoration, walls


def level_json(level, tiles, image_height):
    floor, decoration, walls = level_layers(level, tiles)

    def tile_layer(layer_id, name, cells):
        return {"data": cells, "height": ROWS, "id": layer_id, "name": name, "opacity": 1, "type": "tilelayer",
                "visible": True, "width": COLS, "x": 0, "y": 0}

    def sensor(i, x, y, d):
        r = sensor_radius(d)
        # The pit's own radius goes with the sensor, for players that look at the pits.
        return {"ellipse": True, "height": 2 * r, "id": i + 1, "name": "", "properties": [prop("pitRadius", "float", d / 2)],
                "rotation": 0, "type": "", "visible": True, "width": 2 * r, "x": x - r, "y": y - r}

    holes = [sensor(i, x, y, d) for i, (x, y, d) in enumerate(level.holes)]
    hole_layer = {
        "draworder": "topdown", "id": 4, "name": "holes", "objects": holes, "opacity": 1, "type": "objectgroup",
        "visible": True, "x": 0, "y": 0,
        # Every object of the layer is a hole: a sensor body named "hole". The pictures are in
        # the decoration layer, so the engine's outline of each ellipse is turned off.
        "properties": [prop("objects:name", "string", "hole"), prop("objects:strokeWidth", "int", 0),
                       prop("physics:enabled", "bool", True), prop("physics:isSensor", "bool", True)],
    }
    tileset = {
        "columns": COLUMNS, "firstgid": 1, "image": TILESET_IMAGE, "imageheight": image_height,
        "imagewidth": COLUMNS * TILE, "margin": 0, "name": "frog_tiles", "spacing": 0,
        "tilecount": COLUMNS * tiles.rows, "tileheight": TILE, "tilewidth": TILE,
        "tiles": [{"id": i, "properties": [prop("name", "string", "wall"), prop("physics:enabled", "bool", True)]}
                  for i in sorted(tiles.walls)],
    }
    record = {
        "compressionlevel": -1, "height": ROWS, "infinite": False,
        "layers": [tile_layer(1, "floor", floor), tile_layer(2, "decoration", decoration),
                   tile_layer(3, "walls", walls), hole_layer],
        "nextlayerid": 5, "nextobjectid": len(holes) + 1, "orientation": "orthogonal",
        "properties": [prop("level", "int", level.number), prop("theme", "string", level.theme)],
        "renderorder": "right-down", "tiledversion": "1.8.2", "tileheight": TILE, "tilesets": [tileset],
        "tilewidth": TILE, "type": "map", "version": "1.8", "width": COLS,
    }
    return to_json(record) + "\n"


def main():
    try:
        levels = read_levels()
    except DescriptionError as error:
        sys.exit("make_levels.py: %s" % error)
    tiles = make_tileset()
    write(ASSETS / TILESET_IMAGE, tiles.picture())
    for level in levels:
        write(ASSETS / (level.map_name + ".json"), level_json(level, tiles, tiles.rows * TILE))


if __name__ == "__main__":
    main()
