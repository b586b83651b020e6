#!/usr/bin/env python3
"""Measures the way through every level described in tools/levels/ and prints a table
by level number, so the levels can be tuned to grow harder from 1 to 25.

The ball is a circle of radius 12; a place is free for its centre when the circle stays
on the screen, touches no wall (the walls are the cells' boxes) and keeps a margin
from every hole's sensor (what ends an attempt, smaller than the pit drawn: the ball
falls in when its centre is over the pit). The free places are searched on a grid of 2 units; the way found is
then pulled tight along straight lines that are checked exactly.

Per level:
  way       the shortest way from start to goal keeping SAFETY units from the holes
  turns     the corners of that way (a corner: the way turns by more than 30 degrees
            within 24 units)
  narrow    the length of the way in corridors one cell wide
  near      the length of the way closer than NEAR units to a hole
  hole      the smallest gap between ball and hole along the way
  best      the largest gap that any way from start to goal can keep from every hole
  figure    way/100 + turns/2 + narrow/100 + near/50 + (20 - best)/4 (best taken up to 20)

Last, the rank correlation of the figure with the level number and the ratio of the
last level's way to the first's. The exit status is 1 when a level has no way, keeps
less than SAFETY from a hole on the best way, or has its start or goal in a wall or
hole.  python3 tools/check_levels.py
"""

import heapq
import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_levels import (BALL_RADIUS, SCREEN_H, SCREEN_W, TILE, DescriptionError,  # noqa: E402
                         read_levels, sensor_radius)

STEP = 2  # grid spacing of the search, in units
SAFETY = 4  # gap kept from the holes on the way that is measured
NEAR = 16  # a hole closer than this to the ball counts towards `near`
NARROW = 16  # room for the ball's centre across the way below which a corridor is one cell wide
GX = range(BALL_RADIUS, SCREEN_W - BALL_RADIUS + 1, STEP)
GY = range(BALL_RADIUS, SCREEN_H - BALL_RADIUS + 1, STEP)
NX, NY = len(GX), len(GY)
MOVES = [(dx, dy) for dx in range(-2, 3) for dy in range(-2, 3)
         if (dx, dy) != (0, 0) and math.gcd(abs(dx), abs(dy)) == 1]  # 16 directions


class Space:
    """Where the ball's centre may be in one level."""

    def __init__(self, level):
        self.level = level
        self.wall_cells = set(level.walls())
        # A hole is what ends an attempt: its sensor, smaller than the pit drawn.
        self.holes = [(x, y, sensor_radius(d)) for x, y, d in level.holes]
        # Per grid place: clear of walls and screen edges, and the gap to the nearest hole.
        self.clear = [self.wall_free(x, y) for y in GY for x in GX]
        self.gap = [self.hole_gap(x, y) for y in GY for x in GX]

    def wall_free(self, x, y):
        if not (BALL_RADIUS <= x <= SCREEN_W - BALL_RADIUS and BALL_RADIUS <= y <= SCREEN_H - BALL_RADIUS):
            return False
        for col in range(int((x - BALL_RADIUS) // TILE), int((x + BALL_RADIUS) // TILE) + 1):
            for row in range(int((y - BALL_RADIUS) // TILE), int((y + BALL_RADIUS) // TILE) + 1):
                if (col, row) in self.wall_cells:
                    dx = max(col * TILE - x, 0, x - (col + 1) * TILE)
                    dy = max(row * TILE - y, 0, y - (row + 1) * TILE)
                    if dx * dx + dy * dy < BALL_RADIUS * BALL_RADIUS:
                        return False
        return True

    def hole_gap(self, x, y):
        """Gap between the ball's edge and the nearest hole's edge (large without holes)."""
        return min((math.hypot(x - hx, y - hy) - BALL_RADIUS - r for hx, hy, r in self.holes), default=999.0)

    def free(self, x, y, margin):
        return self.wall_free(x, y) and self.hole_gap(x, y) >= margin

    def segment_free(self, a, b, margin):
        length = math.dist(a, b)
        n = max(1, int(math.ceil(length / 0.5)))
        return all(self.free(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n, margin) for i in range(n + 1))

    def nearest_place(self, point, margin):
        """The free grid place nearest to a point, as an index, among those within 3 units."""
        best = None
        for j in range(NY):
            for i in range(NX):
                k = j * NX + i
                d = math.dist(point, (GX[i], GY[j]))
                if d <= 3 and self.clear[k] and self.gap[k] >= margin and (best is None or d < best[0]):
                    best = (d, k)
        return None if best is None else best[1]

    def search(self, margin):
        """The shortest way at this margin from the hole edges, as a list of points, or None."""
        start, goal = self.level.start, self.level.goal
        if not (self.free(*start, margin) and self.free(*goal, margin)):
            return None
        s, g = self.nearest_place(start, margin), self.nearest_place(goal, margin)
        if s is None or g is None:
            return None
        ok = [c and h >= margin for c, h in zip(self.clear, self.gap)]
        dist = {s: 0.0}
        came = {}
        gx, gy = GX[g % NX], GY[g // NX]
        queue = [(math.hypot(GX[s % NX] - gx, GY[s // NX] - gy), 0.0, s)]
        steps = [(dx, dy, STEP * math.hypot(dx, dy)) for dx, dy in MOVES]
        while queue:
            _, d, k = heapq.heappop(queue)
            if k == g:
                break
            if d > dist[k]:
                continue
            i, j = k % NX, k // NX
            for dx, dy, cost in steps:
                ni, nj = i + dx, j + dy
                if not (0 <= ni < NX and 0 <= nj < NY):
                    continue
                n = nj * NX + ni
                # A knight's move passes beside two places; both must be free.
                if not ok[n] or (abs(dx) + abs(dy) == 3 and not (ok[j * NX + i + (dx > 0) - (dx < 0)] if abs(dx) == 2
                                                                  else ok[(j + (dy > 0) - (dy < 0)) * NX + i])):
                    continue
                nd = d + cost
                if nd < dist.get(n, math.inf):
                    dist[n] = nd
                    came[n] = k
                    heapq.heappush(queue, (nd + math.hypot(GX[ni] - gx, GY[nj] - gy), nd, n))
        if g not in dist:
            return None
        places = [g]
        while places[-1] != s:
            places.append(came[places[-1]])
        points = [start] + [(GX[k % NX], GY[k // NX]) for k in reversed(places)] + [goal]
        return self.pull_tight(points, margin)

    def pull_tight(self, points, margin):
        """Drops every point the way can go straight past."""
        out = [points[0]]
        i = 0
        while i < len(points) - 1:
            j = i + 1
            while j + 1 < len(points) and self.segment_free(points[i], points[j + 1], margin):
                j += 1
            out.append(points[j])
            i = j
        return out

    def connected(self, margin):
        """True when some way joins start and goal at this margin (a flood over the grid)."""
        s = self.nearest_place(self.level.start, margin)
        g = self.nearest_place(self.level.goal, margin)
        if s is None or g is None:
            return False
        ok = [c and h >= margin for c, h in zip(self.clear, self.gap)]
        seen = {s}
        todo = [s]
        while todo:
            k = todo.pop()
            if k == g:
                return True
            i, j = k % NX, k // NX
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                ni, nj = i + dx, j + dy
                n = nj * NX + ni
                if 0 <= ni < NX and 0 <= nj < NY and ok[n] and n not in seen:
                    seen.add(n)
                    todo.append(n)
        return False

    def room_across(self, p, normal):
        """Units the ball's centre can move across the way at p, either side, up to 40."""
        room = 0
        for sign in (1, -1):
            s = 0
            while s < 40 and self.wall_free(p[0] + sign * normal[0] * (s + 1), p[1] + sign * normal[1] * (s + 1)):
                s += 1
            room += s
        return room


def samples(way, spacing=1.0):
    """Points along the way every `spacing` units, each with its direction."""
    for a, b in zip(way, way[1:]):
        length = math.dist(a, b)
        if length == 0:
            continue
        t = ((b[0] - a[0]) / length, (b[1] - a[1]) / length)
        n = max(1, int(length / spacing))
        for i in range(n):
            yield (a[0] + t[0] * length * i / n, a[1] + t[1] * length * i / n), t, length / n


def corners(way):
    """Corners of a tight way: it rounds a corner in several small bends, so bends less
    than 24 units apart are added up; a corner turns by more than 30 degrees in all."""
    turns = []  # the summed bend of each run
    for a, b, c in zip(way, way[1:], way[2:]):
        bend = math.atan2(c[1] - b[1], c[0] - b[0]) - math.atan2(b[1] - a[1], b[0] - a[0])
        bend = (bend + math.pi) % (2 * math.pi) - math.pi
        if turns and math.dist(a, b) <= 24 and a is not way[0]:
            turns[-1] += bend
        else:
            turns.append(bend)
    return sum(1 for t in turns if abs(t) > math.radians(30))


def best_gap(space):
    """The largest whole-unit margin at which start and goal stay joined (up to 40)."""
    lo, hi = -1, 40
    if space.connected(hi):
        return hi
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if space.connected(mid):
            lo = mid
        else:
            hi = mid
    return lo


def measure(level):
    space = Space(level)
    way = space.search(SAFETY)
    if way is None:
        return {"level": level, "way": None, "best": best_gap(space)}
    length = sum(math.dist(a, b) for a, b in zip(way, way[1:]))
    gap, narrow, near = math.inf, 0.0, 0.0
    for p, t, ds in samples(way):
        g = space.hole_gap(*p)
        gap = min(gap, g)
        near += ds if g < NEAR else 0
        narrow += ds if space.room_across(p, (-t[1], t[0])) < NARROW else 0
    gap = min(gap, space.hole_gap(*way[-1]))
    turns = corners(way)
    best = best_gap(space)
    figure = length / 100 + turns / 2 + narrow / 100 + near / 50 + (20 - min(best, 20)) / 4
    return {"level": level, "way": way, "length": length, "turns": turns, "narrow": narrow, "near": near,
            "gap": gap, "best": best, "figure": figure}


def ranks(values):
    order = sorted(range(len(values)), key=lambda i: values[i])
    out = [0.0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            out[order[k]] = (i + j) / 2 + 1
        i = j + 1
    return out


def rank_correlation(xs, ys):
    rx, ry = ranks(xs), ranks(ys)
    mx, my = sum(rx) / len(rx), sum(ry) / len(ry)
    cov = sum((a - mx) * (b - my) for a, b in zip(rx, ry))
    sx = math.sqrt(sum((a - mx) ** 2 for a in rx))
    sy = math.sqrt(sum((b - my) ** 2 for b in ry))
    return cov / (sx * sy) if sx and sy else 0.0


def main():
    try:
        levels = read_levels()
    except DescriptionError as error:
        sys.exit("check_levels.py: %s" % error)
    results = [measure(level) for level in levels]
    faults = []
    print("level  map          theme   way   turns  narrow   near   hole   best  figure")
    for r in results:
        level = r["level"]
        if r["way"] is None:
            print("%5d  %-11s  %-5s   no way (best gap %d)" % (level.number, level.map_name, level.theme, r["best"]))
            faults.append("level %d: no way from start to goal keeping %d from the holes" % (level.number, SAFETY))
            continue
        print("%5d  %-11s  %-5s %6.0f %6d %7.0f %6.0f %6.1f %6d %7.2f" % (
            level.number, level.map_name + ".json", level.theme, r["length"], r["turns"], r["narrow"], r["near"],
            min(r["gap"], 99.9), r["best"], r["figure"]))
        if r["best"] < SAFETY:
            faults.append("level %d: the best way keeps only %d from a hole" % (level.number, r["best"]))
    measured = [r for r in results if r["way"] is not None]
    if len(measured) == len(results):
        rho = rank_correlation([r["figure"] for r in results], [r["level"].number for r in results])
        print("rank correlation of figure and level: %.3f" % rho)
        print("way of level %d / way of level 1: %.2f" % (results[-1]["level"].number,
                                                          results[-1]["length"] / results[0]["length"]))
    for fault in faults:
        print("fault:", fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
