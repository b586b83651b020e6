#!/usr/bin/env python3
"""Draws the tilt-maze game's pictures, synthesises its two sounds and writes its
particle description, all into assets/ (beside assets/maps/):

  pictures  padlock-23163_1280.png (locked level), MoreAppButton.png, settings-98446_1280.png,
            b6.png (goal), bubble-151854.png (ball), button-309039_1280.png (back to the levels),
            lose1.png (retry panel), facebook-icon.png, twitter-667462_1280.png,
            ic_action_share.png, smallNextButton.png, info-150500_1280.png,
            arrows-309037_1280.png (back), sound-157173_1280.png and mute.png (sound switch),
            credits.png, menu_background.png, particle_texture.png
  sounds    yes.wav (win jingle), die.wav (falling plop): 16-bit PCM mono, 22050 Hz
  particles particle_texture.json: a short dark puff where the ball falls into a hole

Every picture is drawn at twice the size the game shows it, so it stays sharp in a
960 x 640 window. Shapes are signed distance functions; a pixel's coverage comes from
its distance to the edge, which anti-aliases every outline. Text uses the stroke
alphabet below (capitals, small letters, digits and some punctuation), drawn with round
pens.

Python 3 standard library only. The output is the same byte for byte on every run:
    python3 tools/make_game_assets.py
"""

import json
import math
import pathlib
import struct
import wave
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "assets"

# ---- PNG ------------------------------------------------------------------------


def encode_png(width, height, rgba):
    """An 8-bit RGBA PNG from `width` * `height` * 4 bytes, row by row."""
    stride = width * 4
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        rows.extend(rgba[y * stride:(y + 1) * stride])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


# ---- colours --------------------------------------------------------------------


def hexc(value, alpha=1.0):
    return ((value >> 16 & 255) / 255, (value >> 8 & 255) / 255, (value & 255) / 255, alpha)


def with_alpha(c, alpha):
    return (c[0], c[1], c[2], alpha)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


# One palette for every picture.
WHITE = hexc(0xFFFFFF)
BLUE_DARK, BLUE, BLUE_LIGHT = hexc(0x1B4C96), hexc(0x2F7BE0), hexc(0x74B8FF)
GREEN_DARK, GREEN, GREEN_LIGHT = hexc(0x1D7A35), hexc(0x34B24E), hexc(0x90E67F)
YELLOW, ORANGE, ORANGE_DARK = hexc(0xFFD23F), hexc(0xF59A23), hexc(0xB8620E)
RED_DARK, RED, RED_LIGHT = hexc(0x9E2B26), hexc(0xE0514A), hexc(0xFF8A72)
GREY_DARK, GREY = hexc(0x545C68), hexc(0x98A1AC)
SKY_DARK, SKY = hexc(0x1F86C9), hexc(0x52B9F2)
NAVY, NAVY_DEEP = hexc(0x16264A), hexc(0x0B1226)

# ---- shapes ---------------------------------------------------------------------
# A shape is a signed distance in pixels (negative inside) and a bounding box.


class Shape:
    def __init__(self, dist, box):
        self.dist = dist
        self.box = box  # x0, y0, x1, y1

    def __or__(self, other):
        a, b = self.dist, other.dist
        return Shape(lambda x, y: min(a(x, y), b(x, y)), union_box(self.box, other.box))

    def __and__(self, other):
        a, b = self.dist, other.dist
        x0, y0, x1, y1 = self.box
        u0, v0, u1, v1 = other.box
        return Shape(lambda x, y: max(a(x, y), b(x, y)), (max(x0, u0), max(y0, v0), min(x1, u1), min(y1, v1)))

    def __sub__(self, other):
        a, b = self.dist, other.dist
        return Shape(lambda x, y: max(a(x, y), -b(x, y)), self.box)

    def grow(self, r):
        """Outward by `r` (rounds convex corners); a negative `r` shrinks."""
        a = self.dist
        x0, y0, x1, y1 = self.box
        return Shape(lambda x, y: a(x, y) - r, (x0 - r, y0 - r, x1 + r, y1 + r))

    def ring(self, width):
        """The band of `width` centred on the outline."""
        a = self.dist
        h = width / 2
        x0, y0, x1, y1 = self.box
        return Shape(lambda x, y: abs(a(x, y)) - h, (x0 - h, y0 - h, x1 + h, y1 + h))

    def moved(self, dx, dy):
        a = self.dist
        x0, y0, x1, y1 = self.box
        return Shape(lambda x, y: a(x - dx, y - dy), (x0 + dx, y0 + dy, x1 + dx, y1 + dy))

    def rotated(self, degrees, cx, cy):
        """Turned clockwise on screen by `degrees` about (cx, cy)."""
        a = self.dist
        t = math.radians(degrees)
        c, s = math.cos(t), math.sin(t)
        x0, y0, x1, y1 = self.box
        xs, ys = [], []
        for px, py in ((x0, y0), (x1, y0), (x1, y1), (x0, y1)):
            dx, dy = px - cx, py - cy
            xs.append(cx + dx * c - dy * s)
            ys.append(cy + dx * s + dy * c)

        def dist(x, y):
            dx, dy = x - cx, y - cy
            return a(cx + dx * c + dy * s, cy - dx * s + dy * c)

        return Shape(dist, (min(xs), min(ys), max(xs), max(ys)))


def union_box(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def blend(a, b, k):
    """The union of two shapes with the seam between them rounded over about k pixels."""
    da, db = a.dist, b.dist

    def dist(x, y):
        u, v = da(x, y), db(x, y)
        h = max(k - abs(u - v), 0.0) / k
        return min(u, v) - h * h * k / 4

    return Shape(dist, union_box(a.box, b.box))


def circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def ellipse(cx, cy, rx, ry):
    def dist(x, y):
        px, py = (x - cx) / rx, (y - cy) / ry
        k0 = math.hypot(px, py)
        if k0 == 0:
            return -min(rx, ry)
        k1 = math.hypot(px / rx, py / ry)
        return k0 * (k0 - 1) / k1

    return Shape(dist, (cx - rx, cy - ry, cx + rx, cy + ry))


def box(cx, cy, hw, hh, r=0.0):
    """A rectangle of half sizes hw, hh with corners rounded by r."""
    r = min(r, hw, hh)

    def dist(x, y):
        qx = abs(x - cx) - hw + r
        qy = abs(y - cy) - hh + r
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r

    return Shape(dist, (cx - hw, cy - hh, cx + hw, cy + hh))


def strokes(paths, r):
    """Round-capped pen strokes of radius r along point lists (a single point is a dot)."""
    segs = []
    xs, ys = [], []
    for path in paths:
        if len(path) == 1:
            path = [path[0], path[0]]
        for (ax, ay), (bx, by) in zip(path, path[1:]):
            dx, dy = bx - ax, by - ay
            segs.append((ax, ay, dx, dy, dx * dx + dy * dy))
        for x, y in path:
            xs.append(x)
            ys.append(y)

    def dist(x, y):
        best = 1e18
        for ax, ay, dx, dy, l2 in segs:
            px, py = x - ax, y - ay
            if l2 > 0:
                t = (px * dx + py * dy) / l2
                if t < 0:
                    t = 0.0
                elif t > 1:
                    t = 1.0
                px -= dx * t
                py -= dy * t
            d = px * px + py * py
            if d < best:
                best = d
        return math.sqrt(best) - r

    return Shape(dist, (min(xs) - r, min(ys) - r, max(xs) + r, max(ys) + r))


def polygon(points):
    """A closed polygon (any winding, may be concave), exact distance."""
    n = len(points)

    def dist(x, y):
        vx, vy = points[0]
        best = (x - vx) ** 2 + (y - vy) ** 2
        inside = False
        j = n - 1
        for i in range(n):
            ax, ay = points[j]
            bx, by = points[i]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            l2 = ex * ex + ey * ey
            t = 0.0 if l2 == 0 else max(0.0, min(1.0, (wx * ex + wy * ey) / l2))
            qx, qy = wx - ex * t, wy - ey * t
            d = qx * qx + qy * qy
            if d < best:
                best = d
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
            j = i
        d = math.sqrt(best)
        return -d if inside else d

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return Shape(dist, (min(xs), min(ys), max(xs), max(ys)))


def arc(cx, cy, rx, ry, a0, a1, step=6):
    """Points on an ellipse from angle a0 to a1 in degrees, counterclockwise as seen on
    screen (0 to the right, 90 straight up)."""
    n = max(2, int(math.ceil(abs(a1 - a0) / step)) + 1)
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / (n - 1))),
             cy - ry * math.sin(math.radians(a0 + (a1 - a0) * i / (n - 1)))) for i in range(n)]


# ---- paints ---------------------------------------------------------------------


def linear(x0, y0, c0, x1, y1, c1):
    dx, dy = x1 - x0, y1 - y0
    l2 = dx * dx + dy * dy

    def paint(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / l2))
        return mix(c0, c1, t)

    return paint


def radial(cx, cy, stops):
    """Colours by distance from (cx, cy): stops are (distance, colour), ascending."""

    def paint(x, y):
        d = math.hypot(x - cx, y - cy)
        if d <= stops[0][0]:
            return stops[0][1]
        for (d0, c0), (d1, c1) in zip(stops, stops[1:]):
            if d <= d1:
                return mix(c0, c1, (d - d0) / (d1 - d0))
        return stops[-1][1]

    return paint


# ---- canvas ---------------------------------------------------------------------


class Canvas:
    """Premultiplied RGBA floats, painted over with shapes."""

    def __init__(self, width, height):
        self.w, self.h = width, height
        n = width * height
        self.r, self.g, self.b, self.a = [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n

    def fill(self, shape, paint, soft=1.0, opacity=1.0):
        """Covers `shape` with `paint` (a colour or a function of x, y). `soft` is the width in
        pixels over which the edge fades: 1 is a crisp anti-aliased edge, more blurs it."""
        x0, y0, x1, y1 = shape.box
        pad = soft / 2 + 1
        ix0, iy0 = max(0, int(math.floor(x0 - pad))), max(0, int(math.floor(y0 - pad)))
        ix1, iy1 = min(self.w, int(math.ceil(x1 + pad))), min(self.h, int(math.ceil(y1 + pad)))
        dist = shape.dist
        flat = None if callable(paint) else paint
        R, G, B, A = self.r, self.g, self.b, self.a
        for y in range(iy0, iy1):
            py = y + 0.5
            row = y * self.w
            for x in range(ix0, ix1):
                px = x + 0.5
                cover = 0.5 - dist(px, py) / soft
                if cover <= 0:
                    continue
                if cover > 1:
                    cover = 1.0
                c = flat or paint(px, py)
                a = c[3] * cover * opacity
                if a <= 0:
                    continue
                i = row + x
                keep = 1 - a
                R[i] = c[0] * a + R[i] * keep
                G[i] = c[1] * a + G[i] * keep
                B[i] = c[2] * a + B[i] * keep
                A[i] = a + A[i] * keep

    def paint_all(self, paint):
        """Every pixel, opaque (a background)."""
        for y in range(self.h):
            for x in range(self.w):
                c = paint(x + 0.5, y + 0.5)
                i = y * self.w + x
                self.r[i], self.g[i], self.b[i], self.a[i] = c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]

    def rgba(self):
        out = bytearray(self.w * self.h * 4)
        for i in range(self.w * self.h):
            a = self.a[i]
            if a <= 0:
                continue
            out[4 * i] = min(255, int(self.r[i] / a * 255 + 0.5))
            out[4 * i + 1] = min(255, int(self.g[i] / a * 255 + 0.5))
            out[4 * i + 2] = min(255, int(self.b[i] / a * 255 + 0.5))
            out[4 * i + 3] = min(255, int(a * 255 + 0.5))
        return bytes(out)

    def png(self):
        return encode_png(self.w, self.h, self.rgba())


# ---- stroke alphabet ------------------------------------------------------------
# Glyph coordinates: x to the right from the glyph's left edge, y up from the baseline;
# capitals are 10 high, small letters 7, descenders reach -3. Each glyph is its width and
# a list of pen paths.


def _bez(p0, p1, p2, n=10):
    return [((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
             (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]) for t in (i / n for i in range(n + 1))]


def _arc(cx, cy, rx, ry, a0, a1):
    """An arc in glyph coordinates (y up): angles counterclockwise from the right."""
    n = max(2, int(math.ceil(abs(a1 - a0) / 10)) + 1)
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / (n - 1))),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / (n - 1)))) for i in range(n)]


def _glyphs():
    g = {}
    o = _arc(4, 5, 4, 5, 0, 360)
    g["A"] = (7.4, [[(0, 0), (3.7, 10), (7.4, 0)], [(1.4, 3.6), (6.0, 3.6)]])
    g["B"] = (6.4, [[(3.6, 5.3), (0, 5.3), (0, 10), (3.5, 10)] + _arc(3.5, 7.65, 2.35, 2.35, 90, -90),
                    [(3.6, 5.3)] + _arc(3.6, 2.65, 2.65, 2.65, 90, -90)[1:] + [(0, 0), (0, 5.3)]])
    g["C"] = (7.2, [_arc(4.2, 5, 4.2, 5, 42, 318)])
    g["D"] = (7.0, [[(0, 0), (0, 10), (2.4, 10)] + _arc(2.4, 5, 4.6, 5, 90, -90) + [(0, 0)]])
    g["E"] = (5.8, [[(5.8, 10), (0, 10), (0, 0), (5.8, 0)], [(0, 5.2), (4.8, 5.2)]])
    g["F"] = (5.6, [[(5.6, 10), (0, 10), (0, 0)], [(0, 5.2), (4.6, 5.2)]])
    g["G"] = (7.6, [_arc(4.2, 5, 4.2, 5, 42, 355)[:-1] + [(8.4, 4.4), (4.8, 4.4)]])
    g["H"] = (6.4, [[(0, 0), (0, 10)], [(6.4, 0), (6.4, 10)], [(0, 5.2), (6.4, 5.2)]])
    g["I"] = (0.0, [[(0, 0), (0, 10)]])
    g["J"] = (5.0, [[(5, 10), (5, 3)] + _arc(2.5, 3, 2.5, 3, 0, -180)])
    g["K"] = (6.2, [[(0, 0), (0, 10)], [(6.0, 10), (0, 3.6)], [(2.2, 5.9), (6.2, 0)]])
    g["L"] = (5.4, [[(0, 10), (0, 0), (5.4, 0)]])
    g["M"] = (8.2, [[(0, 0), (0, 10), (4.1, 2.6), (8.2, 10), (8.2, 0)]])
    g["N"] = (6.6, [[(0, 0), (0, 10), (6.6, 0), (6.6, 10)]])
    g["O"] = (8.0, [o])
    g["P"] = (6.2, [[(0, 0), (0, 10), (3.4, 10)] + _arc(3.4, 7.3, 2.7, 2.7, 90, -90) + [(0, 4.6)]])
    g["Q"] = (8.0, [o, [(4.9, 2.4), (8.3, -0.8)]])
    g["R"] = (6.4, [[(0, 0), (0, 10), (3.4, 10)] + _arc(3.4, 7.3, 2.7, 2.7, 90, -90) + [(0, 4.6)],
                    [(3.0, 4.6), (6.4, 0)]])
    g["S"] = (6.4, [_arc(3.2, 7.5, 2.9, 2.5, 28, 270) + _arc(3.2, 2.5, 3.2, 2.5, 90, -152)[1:]])
    g["T"] = (7.0, [[(0, 10), (7, 10)], [(3.5, 10), (3.5, 0)]])
    g["U"] = (6.6, [[(0, 10), (0, 3.3)] + _arc(3.3, 3.3, 3.3, 3.3, 180, 360) + [(6.6, 10)]])
    g["V"] = (7.2, [[(0, 10), (3.6, 0), (7.2, 10)]])
    g["W"] = (10.2, [[(0, 10), (2.4, 0), (5.1, 7.6), (7.8, 0), (10.2, 10)]])
    g["X"] = (6.8, [[(0, 10), (6.8, 0)], [(6.8, 10), (0, 0)]])
    g["Y"] = (7.0, [[(0, 10), (3.5, 5), (7, 10)], [(3.5, 5), (3.5, 0)]])
    g["Z"] = (6.4, [[(0, 10), (6.4, 10), (0, 0), (6.4, 0)]])

    g["0"] = (6.0, [_arc(3, 5, 3, 5, 0, 360)])
    g["1"] = (4.0, [[(0.6, 8.0), (3.2, 10), (3.2, 0)]])
    g["2"] = (6.0, [_arc(3, 7, 2.9, 3, 160, -30) + [(0, 0), (6.2, 0)]])
    g["3"] = (6.0, [_arc(3, 7.6, 2.7, 2.4, 150, -90) + _arc(3, 2.6, 3.1, 2.6, 90, -152)[1:]])
    g["4"] = (6.4, [[(4.6, 0), (4.6, 10), (0, 3), (6.4, 3)]])
    g["5"] = (6.0, [[(5.6, 10), (0.7, 10), (0.3, 5.5)] + _arc(3, 3.2, 3.1, 3.2, 135, -145)])
    g["6"] = (6.2, [_bez((5.2, 10), (0, 8.6), (0, 3.1)), _arc(3.1, 3.1, 3.1, 3.1, 0, 360)])
    g["7"] = (6.0, [[(0, 10), (6, 10), (2.2, 0)]])
    g["8"] = (6.2, [_arc(3.1, 7.6, 2.5, 2.4, 0, 360), _arc(3.1, 2.65, 3.1, 2.65, 0, 360)])
    g["9"] = (6.2, [_arc(3.1, 6.9, 3.1, 3.1, 0, 360), _bez((6.2, 6.9), (6.2, 1.4), (1.0, 0))])

    bowl = _arc(3, 3.5, 3, 3.5, 0, 360)
    g["a"] = (6.0, [bowl, [(6, 7), (6, 0)]])
    g["b"] = (6.0, [[(0, 10), (0, 0)], bowl])
    g["c"] = (5.6, [_arc(3.1, 3.5, 3.1, 3.5, 45, 315)])
    g["d"] = (6.0, [bowl, [(6, 10), (6, 0)]])
    g["e"] = (6.0, [[(0.05, 3.6), (6, 3.6)] + _arc(3, 3.5, 3, 3.5, 2, 318)])
    g["f"] = (4.4, [_bez((4.6, 9.6), (1.6, 10.8), (1.6, 7.4)) + [(1.6, 0)], [(0, 7), (4.2, 7)]])
    g["g"] = (6.0, [bowl, [(6, 7), (6, -0.6)] + _arc(3, -0.6, 3, 2.4, 0, -155)])
    g["h"] = (6.0, [[(0, 10), (0, 0)], [(0, 4)] + _arc(3, 4, 3, 3, 180, 0) + [(6, 0)]])
    g["i"] = (0.0, [[(0, 7), (0, 0)], [(0, 9.6)]])
    g["j"] = (2.6, [[(2.2, 7), (2.2, -1.2)] + _arc(0.4, -1.2, 1.8, 1.8, 0, -120), [(2.2, 9.6)]])
    g["k"] = (5.2, [[(0, 10), (0, 0)], [(5.0, 7), (0, 2.6)], [(1.9, 4.3), (5.2, 0)]])
    g["l"] = (1.6, [[(0, 10), (0, 1.6)] + _arc(1.6, 1.6, 1.6, 1.6, 180, 270)])
    g["m"] = (9.0, [[(0, 7), (0, 0)], [(0, 4.8)] + _arc(2.25, 4.8, 2.25, 2.2, 180, 0) + [(4.5, 0)],
                    [(4.5, 4.8)] + _arc(6.75, 4.8, 2.25, 2.2, 180, 0) + [(9, 0)]])
    g["n"] = (6.0, [[(0, 7), (0, 0)], [(0, 4)] + _arc(3, 4, 3, 3, 180, 0) + [(6, 0)]])
    g["o"] = (6.2, [_arc(3.1, 3.5, 3.1, 3.5, 0, 360)])
    g["p"] = (6.0, [[(0, 7), (0, -3)], bowl])
    g["q"] = (6.0, [bowl, [(6, 7), (6, -3)]])
    g["r"] = (4.4, [[(0, 7), (0, 0)], [(0, 3.6)] + _arc(3.6, 3.6, 3.6, 3.4, 180, 72)])
    g["s"] = (5.2, [_arc(2.6, 5.3, 2.4, 1.7, 30, 270) + _arc(2.6, 1.8, 2.6, 1.8, 90, -152)[1:]])
    g["t"] = (4.2, [[(1.6, 9.4), (1.6, 1.6)] + _arc(3.2, 1.6, 1.6, 1.6, 180, 290), [(0, 7), (4.0, 7)]])
    g["u"] = (6.0, [[(0, 7), (0, 3)] + _arc(3, 3, 3, 3, 180, 360), [(6, 7), (6, 0)]])
    g["v"] = (6.0, [[(0, 7), (3, 0), (6, 7)]])
    g["w"] = (8.6, [[(0, 7), (2.1, 0), (4.3, 5.4), (6.5, 0), (8.6, 7)]])
    g["x"] = (5.6, [[(0, 7), (5.6, 0)], [(5.6, 7), (0, 0)]])
    g["y"] = (6.0, [[(0, 7), (3.1, 0)], [(6, 7), (2.4, -2.2), (1.7, -2.9), (0.6, -3)]])
    g["z"] = (5.6, [[(0, 7), (5.6, 7), (0, 0), (5.6, 0)]])

    g[" "] = (3.0, [])
    g["."] = (0.0, [[(0, 0.2)]])
    g[","] = (0.8, [[(0.8, 0.5), (0, -1.8)]])
    g[":"] = (0.0, [[(0, 0.2)], [(0, 5.6)]])
    g["-"] = (3.4, [[(0, 4), (3.4, 4)]])
    g["_"] = (6.0, [[(0, -1.2), (6, -1.2)]])
    g["'"] = (0.0, [[(0, 10), (0, 7.4)]])
    g["!"] = (0.0, [[(0, 10), (0, 3.4)], [(0, 0.2)]])
    g["("] = (2.6, [_bez((2.6, 10.6), (-1.2, 3.8), (2.6, -3))])
    g[")"] = (2.6, [_bez((0, 10.6), (3.8, 3.8), (0, -3))])
    g["/"] = (5.0, [[(0, -1), (5, 10.6)]])
    g["+"] = (6.0, [[(0, 4), (6, 4)], [(3, 1), (3, 7)]])
    g["&"] = (6.8, [[(6.8, 0), (1.2, 6.6)] + _arc(3, 8.2, 1.9, 1.8, 220, -40) + [(0.6, 3.3)]
                    + _arc(2.8, 2.5, 2.4, 2.5, 160, 300) + [(6.6, 4.0)]])
    return g


GLYPHS = _glyphs()
SPACING = 2.4  # between glyphs, in glyph units


def text_width(text, size, weight=1.6):
    """Width in pixels of `text` with capitals `size` pixels high."""
    s = size / 10
    w = sum(GLYPHS[ch][0] for ch in text) + SPACING * max(0, len(text) - 1)
    return w * s + weight * s


def text_shapes(text, x, baseline, size, weight=1.6, align="left"):
    """One shape per glyph: capitals `size` pixels high, pens `weight` glyph units wide; x
    is the left edge, the centre or the right edge by `align`."""
    s = size / 10
    width = text_width(text, size, weight)
    if align == "center":
        x -= width / 2
    elif align == "right":
        x -= width
    pen = x + weight * s / 2
    shapes = []
    for ch in text:
        w, paths = GLYPHS[ch]
        if paths:
            shapes.append(strokes([[(pen + px * s, baseline - py * s) for px, py in p] for p in paths], weight * s / 2))
        pen += (w + SPACING) * s
    return shapes


def draw_text(canvas, text, x, baseline, size, color, weight=1.6, align="left", shadow=None, outline=None):
    """Text with an optional drop shadow (colour, dx, dy, softness) and outline (colour, width)."""
    shapes = text_shapes(text, x, baseline, size, weight, align)
    if shadow:
        colour, dx, dy, soft = shadow
        for sh in shapes:
            canvas.fill(sh.moved(dx, dy), colour, soft=soft)
    if outline:
        colour, width = outline
        for sh in shapes:
            canvas.fill(sh.grow(width), colour)
    for sh in shapes:
        canvas.fill(sh, color)


# ---- common parts ---------------------------------------------------------------


def drop_shadow(canvas, shape, dy=3.0, soft=6.0, alpha=0.35):
    canvas.fill(shape.moved(0, dy), (0, 0, 0, alpha), soft=soft)


def gloss(canvas, shape, top, bottom, alpha=0.45):
    """A soft white sheen over the upper part of `shape`."""
    x0, y0, x1, y1 = shape.box
    cx, w, h = (x0 + x1) / 2, x1 - x0, y1 - y0
    sheen = shape & ellipse(cx, y0 + h * 0.18, w * 0.46, h * 0.36)
    canvas.fill(sheen, linear(0, top, with_alpha(WHITE, alpha), 0, bottom, with_alpha(WHITE, 0.0)))


def round_button(canvas, cx, cy, r, light, base, dark):
    """A round button: shadow, dark rim, body lit from the top, sheen."""
    disc = circle(cx, cy, r)
    drop_shadow(canvas, disc, dy=r * 0.06, soft=r * 0.12)
    canvas.fill(disc, dark)
    body = circle(cx, cy, r * 0.9)
    canvas.fill(body, linear(cx, cy - r, light, cx, cy + r, base))
    gloss(canvas, body, cy - r, cy, 0.4)


def rounded_tile(canvas, cx, cy, hw, hh, radius, light, base, dark, rim=3.0, sheen=0.35):
    tile = box(cx, cy, hw, hh, radius)
    drop_shadow(canvas, tile, dy=2.0, soft=4.0, alpha=0.3)
    canvas.fill(tile, dark)
    body = box(cx, cy - rim * 0.35, hw - rim, hh - rim * 0.8, radius - rim)
    canvas.fill(body, linear(cx, cy - hh, light, cx, cy + hh, base))
    if sheen:
        gloss(canvas, body, cy - hh, cy, sheen)
    return body


def speaker(cx, cy, size):
    """A loudspeaker facing right, its middle at (cx, cy)."""
    s = size / 20
    body = box(cx - 6 * s, cy, 3.2 * s, 4.2 * s, 1.2 * s)
    cone = polygon([(cx - 4.5 * s, cy - 4.2 * s), (cx + 3.5 * s, cy - 10 * s), (cx + 3.5 * s, cy + 10 * s),
                    (cx - 4.5 * s, cy + 4.2 * s)]).grow(1.2 * s)
    return body | cone


# ---- pictures -------------------------------------------------------------------


def ball(canvas=None, cx=24.0, cy=24.0, r=22.5):
    """The ball: a glossy blue marble lit from the top left."""
    c = canvas or Canvas(48, 48)
    body = circle(cx, cy, r)
    hx, hy = cx - r * 0.32, cy - r * 0.38
    c.fill(body, radial(hx, hy, [(0, hexc(0xB8DCFF)), (r * 0.55, hexc(0x3C8AF0)), (r * 1.15, hexc(0x163F8C)),
                                 (r * 1.5, hexc(0x0A2253))]))
    # light thrown back from the floor along the lower right edge
    rim = hexc(0x8CC4FF)
    c.fill(body, radial(cx - r * 0.25, cy - r * 0.3, [(r * 1.05, with_alpha(rim, 0)),
                                                       (r * 1.35, with_alpha(rim, 0.55))]))
    c.fill(ellipse(hx, hy, r * 0.34, r * 0.22).rotated(-35, hx, hy), with_alpha(WHITE, 0.9), soft=r * 0.14)
    return c


def goal(canvas=None, cx=24.0, cy=24.0, k=1.0):
    """The goal: a glowing green target ring (`k` scales it from its 48 x 48 picture)."""
    c = canvas or Canvas(48, 48)
    c.fill(circle(cx, cy, 17.5 * k), with_alpha(hexc(0x7CFF6A), 0.55), soft=12 * k)
    c.fill(circle(cx, cy, 17 * k), GREEN_DARK)
    c.fill(circle(cx, cy, 15 * k), linear(cx, cy - 16 * k, GREEN_LIGHT, cx, cy + 16 * k, GREEN))
    c.fill(circle(cx, cy, 10.5 * k), GREEN_DARK)
    c.fill(circle(cx, cy, 8.5 * k), hexc(0xE9FFE2))
    c.fill(circle(cx, cy, 4.6 * k), linear(cx, cy - 5 * k, GREEN_LIGHT, cx, cy + 5 * k, GREEN))
    return c


def padlock():
    """A locked level: a small dark padlock on the upper part of a grey tile; the level's
    number is written below the middle by the game."""
    c = Canvas(96, 64)
    rounded_tile(c, 48, 31.5, 46, 29.5, 13, hexc(0xC9CED6), hexc(0x9AA2AD), hexc(0x6E7682), rim=3, sheen=0.3)
    cx = 48
    shackle = strokes([[(cx - 7.5, 19)] + arc(cx, 16, 7.5, 7.5, 180, 0) + [(cx + 7.5, 19)]], 2.6)
    c.fill(shackle.moved(0, 1.2), (0, 0, 0, 0.25), soft=2)
    c.fill(shackle.grow(1.0), hexc(0x3A404B))
    c.fill(shackle, linear(0, 4, hexc(0x9099A6), 0, 18, hexc(0x5D6571)))
    body = box(cx, 24, 12.5, 8.5, 2.8)
    c.fill(body.moved(0, 1.5), (0, 0, 0, 0.3), soft=3)
    c.fill(body, linear(0, 14, hexc(0x5E6775), 0, 31, hexc(0x343A45)))
    c.fill(box(cx, 17, 11, 1.0, 1.0), with_alpha(WHITE, 0.22))
    hole = circle(cx, 22.5, 2.3) | polygon([(cx - 1.1, 22.5), (cx + 1.1, 22.5), (cx + 1.6, 28), (cx - 1.6, 28)])
    c.fill(hole, hexc(0x1A1E26))
    return c


def more_apps():
    """The "more apps" button: a grid of app squares with a plus, and the words MORE APPS."""
    c = Canvas(205, 100)
    pill = box(102.5, 48.5, 99, 44, 44)
    drop_shadow(c, pill, dy=3, soft=6)
    c.fill(pill, BLUE_DARK)
    body = box(102.5, 47, 95, 40.5, 40.5)
    c.fill(body, linear(0, 6, BLUE_LIGHT, 0, 90, BLUE))
    gloss(c, body, 6, 48, 0.35)
    gx, gy, sq, gap = 47, 47, 21, 5
    colours = [YELLOW, GREEN_LIGHT, hexc(0xFF9B85)]
    for k, (i, j) in enumerate(((0, 0), (1, 0), (0, 1))):
        x = gx + (i - 0.5) * (sq + gap)
        y = gy + (j - 0.5) * (sq + gap)
        tile = box(x, y, sq / 2, sq / 2, 4)
        c.fill(tile.moved(0, 1.5), (0, 0, 0, 0.25), soft=2)
        c.fill(tile, WHITE)
        c.fill(box(x, y, sq / 2 - 3.5, sq / 2 - 3.5, 2.5), colours[k])
    px, py = gx + 0.5 * (sq + gap), gy + 0.5 * (sq + gap)
    plus = box(px, py, 10, 3, 1.8) | box(px, py, 3, 10, 1.8)
    c.fill(plus.moved(0, 1.5), (0, 0, 0, 0.25), soft=2)
    c.fill(plus, WHITE)
    shadow = (with_alpha(BLUE_DARK, 0.6), 0, 2, 2)
    draw_text(c, "MORE", 134, 43, 25, WHITE, weight=2.0, align="center", shadow=shadow)
    draw_text(c, "APPS", 134, 79, 25, WHITE, weight=2.0, align="center", shadow=shadow)
    return c


def gear_shape(cx, cy, outer, root, hole, teeth=8):
    pts = []
    for i in range(teeth):
        a = 360 / teeth * i
        for da, rr in ((-0.30, root), (-0.17, outer), (0.17, outer), (0.30, root)):
            t = math.radians(a + da * 360 / teeth)
            pts.append((cx + rr * math.cos(t), cy + rr * math.sin(t)))
    return polygon(pts).grow(1.5) - circle(cx, cy, hole)


def settings():
    """Settings: a white gear on a round blue button."""
    c = Canvas(94, 100)
    round_button(c, 47, 48.5, 44, BLUE_LIGHT, BLUE, BLUE_DARK)
    g = gear_shape(47, 47, 26.5, 19.5, 8.0).rotated(22.5 / 2, 47, 47)
    c.fill(g.moved(0, 2), with_alpha(BLUE_DARK, 0.5), soft=3)
    c.fill(g, linear(0, 20, WHITE, 0, 74, hexc(0xDDE8F5)))
    return c


def info():
    """Info: a white "i" on a round blue button."""
    c = Canvas(101, 100)
    cx = 50.5
    round_button(c, cx, 48.5, 45, BLUE_LIGHT, BLUE, BLUE_DARK)
    letter = (circle(cx + 1, 27, 6.8) | box(cx + 1, 58, 6, 16, 2.5) | box(cx - 3.5, 44.5, 10.5, 3, 2)
              | box(cx + 1, 72, 13, 3.2, 2.2))
    c.fill(letter.moved(0, 2), with_alpha(BLUE_DARK, 0.5), soft=3)
    c.fill(letter, WHITE)
    return c


def back_arrow():
    """Back: a white arrow pointing left on a round blue button."""
    c = Canvas(104, 100)
    cx = 52
    round_button(c, cx, 48.5, 45, BLUE_LIGHT, BLUE, BLUE_DARK)
    head = polygon([(cx - 22, 47), (cx + 2, 25), (cx + 2, 69)]).grow(2.5)
    shaft = box(cx + 8, 47, 17, 7, 3)
    arrow = head | shaft
    c.fill(arrow.moved(0, 2), with_alpha(BLUE_DARK, 0.5), soft=3)
    c.fill(arrow, WHITE)
    return c


def home_button():
    """Back to the level list: a white house on a rounded orange button."""
    c = Canvas(64, 55)
    rounded_tile(c, 32, 26.5, 29.5, 25, 12, hexc(0xFFC45C), ORANGE, ORANGE_DARK, rim=2.6)
    roof = polygon([(32, 10), (50, 26), (14, 26)]).grow(1.6)
    house = (roof | box(32, 33.5, 11, 9, 1.5)) - box(32, 38.5, 3.6, 5.6, 1.2)
    c.fill(house.moved(0, 1.5), with_alpha(ORANGE_DARK, 0.6), soft=2.5)
    c.fill(house, WHITE)
    return c


def retry_arrow(cx, cy, r, width):
    """A circular arrow turning clockwise from the right round to the top, where its head
    points on towards the gap at the top right."""
    end = 105
    band = strokes([arc(cx, cy, r, r, 30, end - 360, step=4)], width / 2)
    a = math.radians(end)
    ex, ey = cx + r * math.cos(a), cy - r * math.sin(a)  # where the band ends
    tx, ty = math.sin(a), math.cos(a)  # along the turn, clockwise on screen
    nx, ny = math.cos(a), -math.sin(a)  # away from the centre

    def at(along, across):
        return (ex + tx * along + nx * across, ey + ty * along + ny * across)

    head = polygon([at(width * 1.3, 0), at(-width * 0.35, width * 1.15), at(-width * 0.35, -width * 1.15)])
    return band | head.grow(1.2)


def lose_panel():
    """After a loss: a red panel with a retry arrow and the word RETRY; tapping it retries.
    The arrow and the word are set as one line, centred, inside the plate's inner rim."""
    c = Canvas(284, 160)
    cx, cy = 142, 76
    panel = box(cx, 78, 138, 74, 24)
    drop_shadow(c, panel, dy=4, soft=8, alpha=0.4)
    c.fill(panel, RED_DARK)
    body = box(cx, cy, 133, 69, 20)
    c.fill(body, linear(0, 8, RED_LIGHT, 0, 148, RED))
    gloss(c, body, 8, 80, 0.3)
    rim_hw, rim = 124, 2.5
    c.fill(box(cx, cy, rim_hw, 60, 14).ring(rim), with_alpha(WHITE, 0.45))

    r, band, gap, margin, weight, size = 27, 10.5, 12, 16, 2.0, 30
    arrow_w = 2 * r + band
    word_w = text_width("RETRY", size, weight)
    line_w = arrow_w + gap + word_w
    left = cx - line_w / 2
    # The line keeps `margin` pixels clear of the rim on both sides.
    assert left >= cx - rim_hw + rim / 2 + margin and left + line_w <= cx + rim_hw - rim / 2 - margin, line_w
    arrow = retry_arrow(left + arrow_w / 2, cy + 3, r, band)
    c.fill(arrow.moved(0, 2.5), with_alpha(RED_DARK, 0.6), soft=3)
    c.fill(arrow, WHITE)
    draw_text(c, "RETRY", left + arrow_w + gap, cy + size / 2, size, WHITE, weight=weight,
              shadow=(with_alpha(RED_DARK, 0.7), 0, 3, 3))
    return c


def facebook():
    """A blue share tile with a white "f"."""
    c = Canvas(96, 96)
    tile = rounded_tile(c, 48, 47, 44, 44, 18, hexc(0x5A7BC6), hexc(0x35549E), hexc(0x233C78), rim=2.5, sheen=0.25)
    stem = strokes([[(57, 95)] + [(57, 42)] + arc(71, 42, 14, 14, 180, 90) + [(76, 28)]], 6.5)
    bar = box(57, 52, 15, 5.5, 1.5)
    f = (stem | bar) & tile
    c.fill(f, WHITE)
    return c


def twitter():
    """A light-blue share tile with a simple white bird."""
    c = Canvas(96, 96)
    rounded_tile(c, 48, 47, 44, 44, 18, hexc(0x86D2FA), SKY, SKY_DARK, rim=2.5, sheen=0.25)
    body = ellipse(46, 55, 21, 14).rotated(-20, 46, 55)
    head = circle(62, 39, 10)
    tail = polygon([(30, 52), (14, 38), (19, 53), (29, 62)])
    beak = polygon([(68, 33), (79, 32), (70, 41)])
    bird = blend(blend(body, head, 10), tail, 8) | beak
    c.fill(bird.moved(0, 1.5), with_alpha(SKY_DARK, 0.6), soft=2.5)
    c.fill(bird, WHITE)
    wing = strokes([arc(44, 38, 18, 18, 215, 300, step=5)], 1.6)
    c.fill(wing & bird, with_alpha(SKY_DARK, 0.8))
    c.fill(circle(64.5, 37, 2.1), SKY_DARK)
    return c


def share():
    """A green share tile with three connected dots."""
    c = Canvas(96, 96)
    rounded_tile(c, 48, 47, 44, 44, 18, GREEN_LIGHT, GREEN, GREEN_DARK, rim=2.5, sheen=0.25)
    a, b, d = (31, 47), (64, 29), (64, 65)
    links = strokes([[b, a, d]], 3.2)
    dots = circle(*a, 10) | circle(*b, 10) | circle(*d, 10)
    icon = links | dots
    c.fill(icon.moved(0, 1.5), with_alpha(GREEN_DARK, 0.6), soft=2.5)
    c.fill(icon, WHITE)
    return c


def next_button():
    """The big "next level" button: round and green with a white play triangle."""
    c = Canvas(256, 248)
    cx, cy, r = 128, 121, 113
    disc = circle(cx, cy, r)
    drop_shadow(c, disc, dy=6, soft=12, alpha=0.4)
    c.fill(disc, GREEN_DARK)
    body = circle(cx, cy - 2, r - 9)
    c.fill(body, linear(0, cy - r, GREEN_LIGHT, 0, cy + r, GREEN))
    c.fill(circle(cx, cy - 2, r - 9).ring(3), with_alpha(WHITE, 0.35))
    gloss(c, body, cy - r, cy, 0.45)
    tri = polygon([(cx - 30, cy - 46), (cx - 30, cy + 44), (cx + 48, cy - 1)]).grow(8)
    c.fill(tri.moved(0, 4), with_alpha(GREEN_DARK, 0.6), soft=6)
    c.fill(tri, WHITE)
    return c


def sound_switch(on):
    """The sound switch: a pill-shaped toggle with its knob right (on, green, a speaker
    with waves) or left (off, grey, the speaker crossed out)."""
    c = Canvas(170, 82)
    track = box(85, 40, 82, 37, 37)
    drop_shadow(c, track, dy=2.5, soft=5)
    c.fill(track, GREEN_DARK if on else GREY_DARK)
    inner = box(85, 40, 78.5, 33.5, 33.5)
    top, bottom = (GREEN, GREEN_LIGHT) if on else (hexc(0x7C8591), GREY)
    c.fill(inner, linear(0, 6, top, 0, 74, bottom))  # lit from below: the track is sunk
    c.fill(inner.ring(3).moved(0, 1.5) & inner, (0, 0, 0, 0.18), soft=3)
    kx = 129 if on else 41
    knob = circle(kx, 40, 29)
    c.fill(knob.moved(0, 3), (0, 0, 0, 0.35), soft=6)
    c.fill(knob, linear(0, 11, WHITE, 0, 69, hexc(0xCDD3DB)))
    c.fill(circle(kx, 40, 29).ring(1.5), with_alpha(GREY_DARK, 0.5))
    if on:
        sx = 38
        waves = strokes([arc(sx + 5, 40, 11, 11, -45, 45), arc(sx + 5, 40, 20, 20, -48, 48)], 2.5)
        icon = speaker(sx, 40, 30) | waves
    else:
        sx = 116
        cross = strokes([[(sx + 10, 33), (sx + 23, 47)], [(sx + 23, 33), (sx + 10, 47)]], 2.8)
        icon = speaker(sx - 2, 40, 30) | cross
    c.fill(icon.moved(0, 1.5), (0, 0, 0, 0.25), soft=2)
    c.fill(icon, WHITE)
    return c


LIBRARIES = [
    ("SDL2", "zlib"),
    ("SDL2_image, SDL2_ttf, SDL2_mixer", "zlib"),
    ("Box2D", "MIT"),
    ("Lua 5.4", "MIT"),
    ("PEGTL", "BSL-1.0"),
    ("simdjson", "Apache-2.0"),
    ("CLI11", "BSD-3-Clause"),
    ("pugixml", "MIT"),
    ("zlib", "zlib"),
    ("zstd", "BSD"),
    ("DejaVu fonts", "free licence"),
    ("Comic Neue font", "SIL OFL 1.1"),
]


def credits():
    """The credits screen, 960 x 640: the name, what it is made with, the libraries and
    their licences."""
    w, h = 960, 640
    c = Canvas(w, h)
    c.paint_all(radial(w / 2, h * 0.2, [(0, hexc(0x22407A)), (520, NAVY), (900, NAVY_DEEP)]))
    # a faint maze border
    frame = box(w / 2, h / 2, w / 2 - 18, h / 2 - 18, 26)
    c.fill(frame.ring(3), with_alpha(BLUE_LIGHT, 0.35))
    c.fill(box(w / 2, h / 2, w / 2 - 28, h / 2 - 28, 18).ring(1.5), with_alpha(BLUE_LIGHT, 0.18))

    title = "Tilt Maze"
    size = 70
    draw_text(c, title, w / 2, 128, size, YELLOW, weight=2.2, align="center",
              shadow=(with_alpha(hexc(0x000000), 0.45), 0, 5, 6), outline=(ORANGE_DARK, 3))
    tw = text_width(title, size, 2.2)
    ball(c, w / 2 - tw / 2 - 52, 100, 24)
    goal(c, w / 2 + tw / 2 + 52, 100, 1.35)

    draw_text(c, "made with Quarrow, our own tile-map engine", w / 2, 186, 22, hexc(0xDCEBFF), weight=1.7,
              align="center")
    draw_text(c, "Libraries and their licences", w / 2, 240, 18, YELLOW, weight=1.7, align="center")

    col_left, col_right = (76, 466), (506, 884)
    rows = (len(LIBRARIES) + 1) // 2
    for k, (name, licence) in enumerate(LIBRARIES):
        x0, x1 = col_left if k < rows else col_right
        y = 288 + 42 * (k % rows)
        size = 17.0  # a long name is set smaller to keep clear of its licence
        while text_width(name, size) + text_width(licence, 17) > x1 - x0 - 24:
            size -= 0.5
        draw_text(c, name, x0, y, size, WHITE, weight=1.7)
        draw_text(c, licence, x1, y, 17, BLUE_LIGHT, weight=1.7, align="right")
        c.fill(box((x0 + x1) / 2, y + 13, (x1 - x0) / 2, 0.6), with_alpha(BLUE_LIGHT, 0.2))
    draw_text(c, "All pictures and sounds made by the game's own scripts", w / 2, 560, 18, hexc(0xDCEBFF),
              weight=1.7, align="center")
    draw_text(c, "tap to close", w / 2, 604, 15, with_alpha(WHITE, 0.6), weight=1.6, align="center")
    return c


def menu_background():
    """The menu's screen, 960 x 640: the credits' night blue with a faint maze over it, inside
    the credits' frame, a faint ball at the maze's start and the goal's ring at its end."""
    w, h = 960, 640
    c = Canvas(w, h)
    sky = radial(w / 2, h * 0.45, [(0, hexc(0x22407A)), (520, NAVY), (900, NAVY_DEEP)])
    c.paint_all(sky)
    # A maze of 11 x 7 cells carved by a depth-first walk from a fixed seed; the frame is its
    # outer wall.
    cols, rows, x0, y0 = 11, 7, 28, 28
    cw, ch = (w - 2 * x0) / cols, (h - 2 * y0) / rows
    seed = 19

    def rand(n):
        nonlocal seed
        seed = (seed * 1103515245 + 12345) % 2147483648
        return (seed >> 8) % n

    open_right = [[False] * cols for _ in range(rows)]
    open_down = [[False] * cols for _ in range(rows)]
    seen = [[False] * cols for _ in range(rows)]
    stack = [(0, rows - 1)]
    seen[rows - 1][0] = True
    while stack:
        x, y = stack[-1]
        ways = [(dx, dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))
                if 0 <= x + dx < cols and 0 <= y + dy < rows and not seen[y + dy][x + dx]]
        if not ways:
            stack.pop()
            continue
        dx, dy = ways[rand(len(ways))]
        nx, ny = x + dx, y + dy
        if dx:
            open_right[y][min(x, nx)] = True
        else:
            open_down[min(y, ny)][x] = True
        seen[ny][nx] = True
        stack.append((nx, ny))

    # Opaque, so that walls meeting at a corner do not add up.
    def wall(x, y):
        return mix(sky(x, y), BLUE_LIGHT, 0.17)

    t = 3.0
    for y in range(rows):
        for x in range(cols):
            if x + 1 < cols and not open_right[y][x]:
                c.fill(box(x0 + (x + 1) * cw, y0 + (y + 0.5) * ch, t, ch / 2 + t, t), wall)
            if y + 1 < rows and not open_down[y][x]:
                c.fill(box(x0 + (x + 0.5) * cw, y0 + (y + 1) * ch, cw / 2 + t, t, t), wall)
    frame = box(w / 2, h / 2, w / 2 - 18, h / 2 - 18, 26)
    c.fill(frame.ring(3), with_alpha(BLUE_LIGHT, 0.35))
    c.fill(box(w / 2, h / 2, w / 2 - 28, h / 2 - 28, 18).ring(1.5), with_alpha(BLUE_LIGHT, 0.18))
    c.fill(circle(x0 + cw / 2, y0 + (rows - 0.5) * ch, 16), with_alpha(BLUE, 0.4))
    c.fill(circle(x0 + (cols - 0.5) * cw, y0 + 1.5 * ch, 15).ring(3.5), with_alpha(GREEN_LIGHT, 0.35))
    return c


def particle_blob():
    """The particle texture: a pale round blob with a dark rim, so that a puff of it shows
    on every floor, light on the dark ones and by its rims on the light ones."""
    c = Canvas(64, 64)
    for y in range(64):
        for x in range(64):
            d = math.hypot(x + 0.5 - 32, y + 0.5 - 32) / 31
            if d >= 1:
                continue
            # The rim darkens from 0.55 of the radius outwards; the whole blob fades at its edge.
            shade = 1 - 0.85 * min(1.0, max(0.0, (d - 0.55) / 0.3))
            i = y * 64 + x
            c.r[i] = c.g[i] = c.b[i] = shade
            c.a[i] = min(1.0, (1 - d * d) * 1.6)
    return c


# ---- particles ------------------------------------------------------------------

PARTICLES = {
    # A puff of dust where the ball drops into a hole: it bursts out a little, is drawn
    # back towards the hole and fades; emission stops after 0.35 s. Pale dust in dark-rimmed
    # blobs stands out from grass, sand, stone and wood alike.
    "emitterType": 0,
    "maxParticles": 40,
    "duration": 0.35,
    "particleLifespan": 0.55,
    "particleLifespanVariance": 0.1,
    "angle": 90,
    "angleVariance": 180,
    "speed": 70,
    "speedVariance": 20,
    "sourcePositionVariancex": 4,
    "sourcePositionVariancey": 4,
    "gravityx": 0,
    "gravityy": 0,
    "radialAcceleration": -100,
    "radialAccelVariance": 20,
    "tangentialAcceleration": 30,
    "tangentialAccelVariance": 10,
    "startColorRed": 0.98,
    "startColorGreen": 0.94,
    "startColorBlue": 0.84,
    "startColorAlpha": 0.95,
    "startColorVarianceRed": 0,
    "startColorVarianceGreen": 0,
    "startColorVarianceBlue": 0,
    "startColorVarianceAlpha": 0.05,
    "finishColorRed": 0.75,
    "finishColorGreen": 0.7,
    "finishColorBlue": 0.62,
    "finishColorAlpha": 0,
    "finishColorVarianceRed": 0,
    "finishColorVarianceGreen": 0,
    "finishColorVarianceBlue": 0,
    "finishColorVarianceAlpha": 0,
    "startParticleSize": 16,
    "startParticleSizeVariance": 4,
    "finishParticleSize": 6,
    "finishParticleSizeVariance": 2,
    "rotationStart": 0,
    "rotationStartVariance": 180,
    "rotationEnd": 0,
    "rotationEndVariance": 180,
    "blendFuncSource": 770,
    "blendFuncDestination": 771,
    "textureFileName": "particle_texture.png",
}

# ---- sounds ---------------------------------------------------------------------

RATE = 22050


def write_wav(path, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = 0.8 * 32767 / peak
    frames = b"".join(struct.pack("<h", int(round(s * scale))) for s in samples)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def fade_ends(samples, start=0.004, end=0.03):
    n0, n1 = int(start * RATE), int(end * RATE)
    for i in range(min(n0, len(samples))):
        samples[i] *= i / n0
    for i in range(min(n1, len(samples))):
        samples[-1 - i] *= i / n1
    return samples


def win_jingle():
    """Four rising notes of a major chord, bell-like, the last one ringing out: 0.6 s."""
    total = int(0.6 * RATE)
    out = [0.0] * total
    # start (s), frequency (Hz), decay (1/s): each note rings on under the next
    notes = [(0.0, 523.25, 10), (0.085, 659.25, 10), (0.17, 783.99, 10), (0.255, 1046.5, 6.5)]
    for start, f, decay in notes:
        i0 = int(start * RATE)
        for i in range(total - i0):
            t = i / RATE
            env = min(1.0, t / 0.004) * math.exp(-t * decay)
            v = (math.sin(2 * math.pi * f * t) + 0.4 * math.sin(4 * math.pi * f * t)
                 + 0.18 * math.sin(6 * math.pi * f * t) + 0.08 * math.sin(2 * math.pi * 2.76 * f * t))
            out[i0 + i] += env * v
    return fade_ends(out)


def fall_plop():
    """A drop into a hole: a short plop, then a falling whistle that fades: 0.5 s."""
    total = int(0.5 * RATE)
    out = [0.0] * total
    phase = 0.0
    for i in range(total):
        t = i / RATE
        # the plop: a quick sine that drops from 900 Hz to 250 Hz in 40 ms
        if t < 0.06:
            plop_phase = 2 * math.pi * (250 * t + 650 * (1 - math.exp(-t * 70)) / 70)  # integral of the frequency
            out[i] += 0.9 * math.sin(plop_phase) * math.exp(-t * 45)
        # the fall: 620 Hz sweeping down to 110 Hz
        f = 110 + 510 * math.exp(-t * 6.5)
        phase += 2 * math.pi * f / RATE
        env = min(1.0, max(0.0, (t - 0.02) / 0.03)) * math.exp(-t * 4.5)
        out[i] += 0.6 * env * (math.sin(phase) + 0.25 * math.sin(2 * phase))
    return fade_ends(out)


# ---- main -----------------------------------------------------------------------

PICTURES = [
    ("padlock-23163_1280.png", padlock),
    ("MoreAppButton.png", more_apps),
    ("settings-98446_1280.png", settings),
    ("b6.png", goal),
    ("bubble-151854.png", ball),
    ("button-309039_1280.png", home_button),
    ("lose1.png", lose_panel),
    ("facebook-icon.png", facebook),
    ("twitter-667462_1280.png", twitter),
    ("ic_action_share.png", share),
    ("smallNextButton.png", next_button),
    ("info-150500_1280.png", info),
    ("arrows-309037_1280.png", back_arrow),
    ("sound-157173_1280.png", lambda: sound_switch(True)),
    ("mute.png", lambda: sound_switch(False)),
    ("credits.png", credits),
    ("menu_background.png", menu_background),
    ("particle_texture.png", particle_blob),
]


def main(only=None):
    OUT.mkdir(parents=True, exist_ok=True)
    for name, draw in PICTURES:
        if only and name not in only:
            continue
        (OUT / name).write_bytes(draw().png())
    if not only:
        write_wav(OUT / "yes.wav", win_jingle())
        write_wav(OUT / "die.wav", fall_plop())
        (OUT / "particle_texture.json").write_text(json.dumps(PARTICLES, indent=2) + "\n")


if __name__ == "__main__":
    import sys

    main(set(sys.argv[1:]))
