#!/usr/bin/env python3
# Draws the three pictures shipped beside the module: the icon of a title that
# has none (144 x 80, RGBA), its background (480 x 272, RGB) and the system
# menu's background. Deterministic: run it again and the files are the same.
import argparse
import math
import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(width, height, channels, pixel):
    """pixel(x, y) gives a tuple of `channels` bytes; each row takes whichever
    of the filters None, Sub and Up is smallest."""
    raw = bytearray()
    previous = bytes(width * channels)
    for y in range(height):
        row = bytes(v for x in range(width) for v in pixel(x, y))
        sub = bytes((row[i] - (row[i - channels] if i >= channels else 0)) & 0xFF
                    for i in range(len(row)))
        up = bytes((row[i] - previous[i]) & 0xFF for i in range(len(row)))
        cost = lambda data: sum(v if v < 128 else 256 - v for v in data)
        kind, data = min(((0, row), (1, sub), (2, up)), key=lambda c: cost(c[1]))
        raw.append(kind)
        raw += data
        previous = row
    colour = {3: 2, 4: 6}[channels]
    header = struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def coverage(distance):
    """How much of a pixel lies inside a shape whose edge is `distance` away
    (negative inside): a one-pixel soft edge."""
    return max(0.0, min(1.0, 0.5 - distance))


def rounded_box(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) - radius


def icon_pixel(x, y):
    px, py = x + 0.5, y + 0.5
    ground = mix((38, 52, 78), (20, 26, 44), py / 80)
    colour = ground
    # A camera: body, viewfinder bump, lens ring and glass.
    body = coverage(rounded_box(px, py, 40, 24, 104, 66, 7))
    bump = coverage(rounded_box(px, py, 56, 16, 80, 28, 3))
    shape = max(body, bump)
    colour = mix(colour, (236, 240, 246), shape)
    ring = math.hypot(px - 72, py - 45)
    colour = mix(colour, (40, 170, 190), coverage(ring - 15))
    colour = mix(colour, (18, 30, 48), coverage(ring - 10))
    colour = mix(colour, (210, 240, 250), coverage(math.hypot(px - 68, py - 41) - 3))
    alpha = coverage(rounded_box(px, py, 0, 0, 144, 80, 12)) * 255
    return tuple(clamp(c) for c in colour) + (clamp(alpha),)


def title_background_pixel(x, y):
    t = (x / 480 + y / 272) / 2
    base = mix((16, 34, 84), (70, 30, 96), t)
    wave = 0.5 + 0.5 * math.sin(x / 40 + y / 90 + 2 * math.sin(y / 60))
    band = 0.18 * wave * (1 - abs(y - 150) / 150)
    return tuple(clamp(c + 255 * band * w) for c, w in zip(base, (0.3, 0.5, 0.9)))


def menu_background_pixel(x, y):
    base = mix((6, 40, 48), (4, 16, 28), y / 272)
    glow = 0.0
    for cx, cy, r in ((360, 70, 180), (90, 230, 140)):
        d = math.hypot(x - cx, y - cy) / r
        glow += max(0.0, 1 - d) ** 2
    rings = 0.06 * (0.5 + 0.5 * math.cos(math.hypot(x - 360, y - 70) / 9))
    light = min(1.0, glow) * 0.45 + rings * min(1.0, glow * 2)
    return tuple(clamp(c + 255 * light * w) for c, w in zip(base, (0.2, 0.8, 0.75)))


PICTURES = {
    "default_icon0.png": (144, 80, 4, icon_pixel),
    "default_pic1.png": (480, 272, 3, title_background_pixel),
    "xmb_pic1.png": (480, 272, 3, menu_background_pixel),
}


def main():
    parser = argparse.ArgumentParser(
        description="Draws the three pictures shipped beside the module: the icon of a title "
                    "that has none (144 x 80, RGBA), its background (480 x 272, RGB) and the "
                    "system menu's background. Deterministic: run it again and the files are "
                    "the same.",
        epilog="Exit status: 0 when written, 1 when a file could not be written, "
               "2 for a bad argument.")
    parser.add_argument("folder", nargs="?", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "pictures"),
        help="the folder to write them into (default: pictures/)")
    out = parser.parse_args().folder
    os.makedirs(out, exist_ok=True)
    for name, (width, height, channels, pixel) in PICTURES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(encode_png(width, height, channels, pixel))


if __name__ == "__main__":
    main()
