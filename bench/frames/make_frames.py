#!/usr/bin/env python3
"""Writes the quick-capture benchmark's frames into bench/frames/.

Each is a 480 x 272 RGB PNG that vistrel-sim's --frame quantises into the
pixel format of the run, so one file stands for its frame in all four
formats:

  landscape.png   photo-like: sky, sun, mountain ridges, a lake and a meadow,
                  with sensor noise on every channel
  menu.png        menu-like: flat areas, a selection bar, icons and rows of
                  text-like strokes
  one_colour.png  one colour

The built-in test picture (no --frame) and numbered noise (--game-draw noise)
need no file. Everything here is integer hashing and Python's own math, with
no randomness from outside, and the PNGs are written with fixed settings:
re-running the script writes the same bytes.

Usage: make_frames.py [--out DIR]
"""
import argparse
import math
import pathlib
import struct
import zlib

WIDTH, HEIGHT = 480, 272


def mix(z):
    """MurmurHash3's 32-bit finalizer: a hash of an integer."""
    z &= 0xFFFFFFFF
    z ^= z >> 16
    z = (z * 0x85EBCA6B) & 0xFFFFFFFF
    z ^= z >> 13
    z = (z * 0xC2B2AE35) & 0xFFFFFFFF
    z ^= z >> 16
    return z


def uniform(*keys):
    """A number in [0, 1) from integer keys."""
    z = 0x9E3779B9
    for key in keys:
        z = mix(z ^ (key & 0xFFFFFFFF))
    return z / 2**32


def sensor_noise(x, y, channel, amplitude):
    """Roughly normal, zero mean: the sum of three uniforms, centred."""
    total = sum(uniform(x, y, channel, k) for k in range(3)) - 1.5
    return total * amplitude


def clamp(value):
    return max(0, min(255, int(round(value))))


def blend(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def ridge(x, seed, base, amplitude):
    """A mountain ridge's height above the bottom at column x."""
    height = base
    for octave in range(5):
        frequency = (octave + 1) * 0.011 * (1.9**octave)
        phase = uniform(seed, octave) * 6.283
        height += amplitude / (1.8**octave) * math.sin(x * frequency + phase)
    return height


def landscape_pixel(x, y, ridges):
    horizon = 170
    sky_top, sky_low = (38, 86, 160), (196, 214, 232)
    if y < horizon:
        colour = blend(sky_top, sky_low, y / horizon)
        sun = math.hypot(x - 360, y - 60)
        if sun < 18:
            colour = (255, 246, 214)
        elif sun < 60:
            colour = blend((255, 236, 190), colour, (sun - 18) / 42)
        cloud = math.sin(x * 0.02 + y * 0.05) * math.sin(x * 0.013 - y * 0.09)
        if cloud > 0.55 and y < 110:
            colour = blend(colour, (240, 242, 246), min(1.0, (cloud - 0.55) * 3))
        for far, (top, tint) in enumerate(ridges):
            if y >= HEIGHT - top[x]:
                shade = 0.5 + 0.5 * math.sin(x * 0.07 + far)
                colour = blend(tint, (tint[0] * 0.7, tint[1] * 0.7, tint[2] * 0.7), shade * 0.4)
        return colour
    if y < 215:  # the lake: the sky's colours darkening with depth, in ripples
        depth = (y - horizon) / 45
        ripple = 0.1 * math.sin(x * 0.3 + y * 1.7) + 0.05 * math.sin(x * 0.05 + y * 0.4)
        return blend(blend(sky_low, sky_top, depth), (30, 70, 110), 0.35 + ripple)
    grass = uniform(x // 2, y // 3, 7)  # the meadow: blades in clumps
    return blend((52, 108, 40), (120, 168, 64), grass * (y - 215) / 57 + 0.2 * grass)


def landscape():
    ridges = []
    for far, (base, amplitude, tint) in enumerate(
        [(150, 30, (110, 124, 150)), (125, 22, (70, 96, 84)), (108, 12, (44, 74, 50))]
    ):
        ridges.append(([ridge(x, far + 11, base, amplitude) for x in range(WIDTH)], tint))
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            colour = landscape_pixel(x, y, ridges)
            for channel in range(3):
                row.append(clamp(colour[channel] + sensor_noise(x, y, channel, 9)))
        rows.append(bytes(row))
    return rows


# A glyph is 5 x 7 cells, each a stroke segment on or off: text-like, not text.
def glyph(code):
    cells = []
    for row in range(7):
        bits = mix(code * 131 + row) & 0x1F
        if row in (0, 6):
            bits &= 0x0E
        cells.append(bits)
    return cells


def menu():
    background, bar, select = (24, 28, 48), (58, 66, 110), (212, 226, 255)
    pixels = [[background] * WIDTH for _ in range(HEIGHT)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(HEIGHT, y1)):
            for x in range(max(0, x0), min(WIDTH, x1)):
                pixels[y][x] = colour

    def text(x, y, count, seed, colour):
        for i in range(count):
            if mix(seed * 977 + i) % 6 == 0:
                continue  # a space between words
            cells = glyph(mix(seed + i) % 64)
            for row, bits in enumerate(cells):
                for column in range(5):
                    if bits >> (4 - column) & 1:
                        fill(x + i * 12 + column * 2, y + row * 2, x + i * 12 + column * 2 + 2,
                             y + row * 2 + 2, colour)

    fill(0, 0, WIDTH, 34, bar)  # the title bar
    text(16, 10, 18, 1, (236, 236, 240))
    for entry in range(7):
        y = 48 + entry * 30
        if entry == 2:
            fill(8, y - 6, WIDTH - 8, y + 22, select)  # the selection
            colour = (20, 24, 40)
        else:
            colour = (196, 200, 214)
        fill(16, y - 2, 36, y + 18, (200, 120 + entry * 15, 60))  # an icon
        text(48, y + 1, 10 + entry % 4 * 5, entry + 10, colour)
    fill(0, HEIGHT - 24, WIDTH, HEIGHT, bar)  # the help line
    text(16, HEIGHT - 19, 30, 99, (150, 156, 180))
    return [bytes(c for colour in row for c in colour) for row in pixels]


def one_colour():
    return [bytes((58, 110, 165)) * WIDTH for _ in range(HEIGHT)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def write_png(path, rows):
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    data = zlib.compress(raw, 9)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) +
                     chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\nUsage:")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Exit status: 0 when written, 1 when a file could not be written, "
               "2 for a bad argument.")
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent,
                        metavar="DIR", help="the folder to write the frames into (default bench/frames/)")
    args = parser.parse_args()
    for name, make in (("landscape", landscape), ("menu", menu), ("one_colour", one_colour)):
        path = args.out / f"{name}.png"
        write_png(path, make())
        print(f"{path}: {path.stat().st_size} bytes")


if __name__ == "__main__":
    main()
