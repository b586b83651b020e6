#!/usr/bin/env python3
"""Draws the pictures of the platform example (examples/tilt_ball.cpp):
assets/examples/ball.png, a 24 x 24 shaded ball, and assets/examples/spinner.png,
an image sheet of 8 frames of 32 x 32 (a turning arm), laid out in one row.
Run from anywhere: python3 tools/make_example_assets.py"""

import math
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from make_maps import png  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "assets" / "examples"


def ball(x, y):
    cx = cy = 11.5
    d = math.hypot(x - cx, y - cy)
    if d > 11.5:
        return (0, 0, 0, 0)
    light = max(0.0, 1.0 - math.hypot(x - 8, y - 8) / 16)
    return (int(40 + 180 * light), int(120 + 120 * light), 255, 255)


FRAMES = 8
SIZE = 32


def spinner(x, y):
    frame, lx = divmod(x, SIZE)
    angle = 2 * math.pi * frame / FRAMES
    px, py = lx - 15.5, y - 15.5
    # distance from the arm through the centre at `angle`
    along = px * math.cos(angle) + py * math.sin(angle)
    across = -px * math.sin(angle) + py * math.cos(angle)
    if abs(across) <= 3 and abs(along) <= 14:
        return (255, 200, 40, 255)
    if math.hypot(px, py) <= 15.5:
        return (60, 60, 90, 255)
    return (0, 0, 0, 0)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / "ball.png").write_bytes(png(24, 24, ball))
    (OUT / "spinner.png").write_bytes(png(SIZE * FRAMES, SIZE, spinner))


if __name__ == "__main__":
    main()
