#!/usr/bin/env python3
"""Writes bounce.til, Quorvel's sample: a ball bouncing on a floor.

TIL layout: three little-endian u16 (frame count, width, height), then the
frames one after another, each width x height palette indices, top row first.
The indices are chosen for Quorvel's default palette (tools/make_palette.py):
index 36 r + 6 g + b is the colour cube entry with levels r, g, b in 0..5.
Only the standard library is used.

Usage: make_sample.py OUTPUT.til
"""
import math
import struct
import sys

FRAMES = 36
WIDTH = 64
HEIGHT = 48
FLOOR = 40          # first row of the floor
RADIUS = 7
CENTRE_X = WIDTH // 2


def cube(r, g, b):
    return 36 * r + 6 * g + b


SKY_TOP = cube(1, 2, 5)
SKY_BOTTOM = cube(3, 4, 5)
FLOOR_LIGHT = cube(2, 4, 1)
FLOOR_DARK = cube(1, 3, 0)
SHADOW = cube(1, 2, 0)
BALL_DARK = cube(3, 0, 0)
BALL = cube(5, 0, 0)
BALL_LIGHT = cube(5, 3, 3)
HIGHLIGHT = cube(5, 5, 5)


def frame(k):
    # One bounce per cycle: height follows |cos|, so the ball lands hard.
    phase = k / FRAMES
    lift = abs(math.cos(math.pi * phase)) * (FLOOR - 2 * RADIUS - 4)
    # Squash on the frames that touch the floor.
    squash = 1.0 if lift > 2 else 0.7
    ry = RADIUS * squash
    rx = RADIUS / squash ** 0.5
    cy = FLOOR - ry - lift
    shadow_rx = RADIUS * (1.2 - 0.6 * lift / (FLOOR - 2 * RADIUS))
    pixels = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if y >= FLOOR:
                # A checked floor scrolling left, so the ball seems to travel.
                stripe = ((x + 2 * k) // 4 + (y - FLOOR) // 4) % 2
                colour = FLOOR_LIGHT if stripe else FLOOR_DARK
                if y == FLOOR and abs(x + 0.5 - CENTRE_X) < shadow_rx:
                    colour = SHADOW
            else:
                colour = SKY_TOP if y < HEIGHT // 3 else SKY_BOTTOM
            dx = (x + 0.5 - CENTRE_X) / rx
            dy = (y + 0.5 - cy) / ry
            d = dx * dx + dy * dy
            if d <= 1.0:
                # Light from the upper left.
                light = -(dx + dy) * 0.7 + (1 - d) * 0.6
                if light > 0.85:
                    colour = HIGHLIGHT
                elif light > 0.45:
                    colour = BALL_LIGHT
                elif light > -0.4:
                    colour = BALL
                else:
                    colour = BALL_DARK
            pixels.append(colour)
    return bytes(pixels)


def til_bytes():
    out = bytearray(struct.pack("<HHH", FRAMES, WIDTH, HEIGHT))
    for k in range(FRAMES):
        out += frame(k)
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(til_bytes())


if __name__ == "__main__":
    main()
