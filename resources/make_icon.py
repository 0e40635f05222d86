#!/usr/bin/env python3
"""Draws Corvale's 1024 x 1024 product icon and writes it as CorvaleIcon.png.

The artwork is the plug-in's hold dial: a violet arc around a dark knob, with a
held waveform frozen across its face, on the window's dark tile. Everything is
drawn with signed distances and a one-pixel coverage ramp, so edges are smooth
without supersampling.

The PNG is written by hand with the standard library alone (zlib + struct): an
8-bit RGB image (colour type 2), not interlaced, holding IHDR, IDAT and IEND only.
The output is deterministic, so regenerating it gives the same bytes.

    python3 resources/make_icon.py [output.png]
"""

import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 1024
CENTRE = (SIZE - 1) / 2.0

# The window palette.
WINDOW = (0x06, 0x09, 0x0D)
FIELD = (0x07, 0x0A, 0x0E)
PANEL = (0x0F, 0x13, 0x19)
OUTLINE = (0x2B, 0x31, 0x3B)
ACCENT = (0x8E, 0x53, 0xFF)
TITLE = (0xA8, 0x6C, 0xFF)
TEXT = (0xEE, 0xF0, 0xF5)

# Geometry, in pixels.
TILE_INSET = 44
TILE_RADIUS = 196
RING_RADIUS = 318
RING_WIDTH = 46
TRACK_WIDTH = 18
KNOB_RADIUS = 252
ARC_START = math.radians(-135.0)  # clockwise from 12 o'clock
ARC_END = math.radians(135.0)
ARC_VALUE = math.radians(100.0)
WAVE_HALF_WIDTH = 196
WAVE_THICKNESS = 13


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def brighter(c, k):
    return tuple(255 - (255 - x) / (1 + k) for x in c)


def coverage(distance):
    """Fraction of a pixel inside a shape, from its signed distance (negative inside)."""
    return min(1.0, max(0.0, 0.5 - distance))


def rounded_box_distance(x, y, half, radius):
    qx = abs(x) - half + radius
    qy = abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def dial_angle(x, y):
    """Angle of (x, y) around the centre, clockwise from 12 o'clock, in -pi..pi."""
    return math.atan2(x, -y)


def arc_distance(x, y, radius, width, start, end):
    """Distance to a round-capped arc of the given stroke width."""
    angle = dial_angle(x, y)

    if start <= angle <= end:
        return abs(math.hypot(x, y) - radius) - width / 2

    caps = []
    for a in (start, end):
        cx, cy = radius * math.sin(a), -radius * math.cos(a)
        caps.append(math.hypot(x - cx, y - cy))
    return min(caps) - width / 2


def wave(x):
    """The held waveform: a few partials under an envelope that closes at the knob's edge."""
    u = x / WAVE_HALF_WIDTH
    envelope = max(0.0, 1.0 - u * u) ** 1.5
    shape = math.sin(u * 4.5 * math.pi) + 0.3 * math.sin(u * 9.0 * math.pi + 0.7) + 0.12 * math.sin(u * 13.5 * math.pi + 1.9)
    return 112.0 * envelope * shape / 1.42


# The waveform as a polyline sampled at every pixel column.
WAVE_POINTS = [(float(x), wave(float(x))) for x in range(-WAVE_HALF_WIDTH, WAVE_HALF_WIDTH + 1)]
WAVE_REACH = 48


def segment_distance(x, y, a, b):
    ax, ay = a
    dx, dy = b[0] - ax, b[1] - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def wave_distance(x, y):
    """Distance to the waveform's stroke, or None when further than WAVE_REACH from its line."""
    if abs(y) > 130 + WAVE_REACH or abs(x) > WAVE_HALF_WIDTH + WAVE_REACH:
        return None
    first = max(0, int(x) + WAVE_HALF_WIDTH - WAVE_REACH)
    last = min(len(WAVE_POINTS) - 1, int(x) + WAVE_HALF_WIDTH + WAVE_REACH)
    if first >= last:
        return None
    best = min(segment_distance(x, y, WAVE_POINTS[i], WAVE_POINTS[i + 1]) for i in range(first, last))
    return best - WAVE_THICKNESS / 2 if best < WAVE_REACH else None


BAYER = ((0, 8, 2, 10), (12, 4, 14, 6), (3, 11, 1, 9), (15, 7, 13, 5))


def pixel(px, py):
    x = px - CENTRE
    y = py - CENTRE
    r = math.hypot(x, y)

    # Background: the window colour, and a raised tile with a soft vertical gradient.
    colour = WINDOW
    tile = coverage(rounded_box_distance(x, y, SIZE / 2 - TILE_INSET, TILE_RADIUS))
    if tile > 0.0:
        t = py / (SIZE - 1)
        face = mix(brighter(PANEL, 0.10), FIELD, t)
        # a violet glow behind the dial
        glow = math.exp(-((r / 360.0) ** 2)) * 0.26
        face = mix(face, ACCENT, glow)
        edge = coverage(abs(rounded_box_distance(x, y, SIZE / 2 - TILE_INSET - 1.5, TILE_RADIUS - 1.5)) - 1.5)
        face = mix(face, OUTLINE, edge)
        colour = mix(colour, face, tile)

    # The track and the value arc.
    track = coverage(arc_distance(x, y, RING_RADIUS, TRACK_WIDTH, ARC_START, ARC_END))
    colour = mix(colour, OUTLINE, track)
    value = coverage(arc_distance(x, y, RING_RADIUS, RING_WIDTH, ARC_START, ARC_VALUE))
    if value > 0.0:
        along = (dial_angle(x, y) - ARC_START) / (ARC_VALUE - ARC_START)
        colour = mix(colour, mix(ACCENT, TITLE, min(1.0, max(0.0, along))), value)

    # The knob: a disc with a diagonal gradient and a thin outline.
    knob = coverage(r - KNOB_RADIUS)
    if knob > 0.0:
        t = min(1.0, max(0.0, ((x + y) / (2 * KNOB_RADIUS) + 1.0) / 2.0))
        face = mix(brighter(PANEL, 0.25), FIELD, t)
        rim = coverage(abs(r - (KNOB_RADIUS - 1.5)) - 1.5)
        face = mix(face, OUTLINE, rim)
        colour = mix(colour, face, knob)

        # The frozen waveform with a violet halo.
        d = wave_distance(x, y)
        if d is not None:
            halo = math.exp(-max(0.0, d) / 12.0) * 0.5
            colour = mix(colour, ACCENT, halo * knob)
            colour = mix(colour, mix(TITLE, TEXT, 0.35), coverage(d) * knob)

    # The pointer's bright dot at the end of the value arc.
    dot_x = RING_RADIUS * math.sin(ARC_VALUE)
    dot_y = -RING_RADIUS * math.cos(ARC_VALUE)
    colour = mix(colour, TEXT, coverage(math.hypot(x - dot_x, y - dot_y) - 15))

    dither = (BAYER[py & 3][px & 3] + 0.5) / 16.0
    return bytes(min(255, int(c + dither)) for c in colour)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter type None; zlib does the work
        raw += row
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("CorvaleIcon.png")
    rows = [b"".join(pixel(px, py) for px in range(SIZE)) for py in range(SIZE)]
    out.write_bytes(encode_png(rows))
    print(f"wrote {out} ({out.stat().st_size} bytes)")


if __name__ == "__main__":
    main()
