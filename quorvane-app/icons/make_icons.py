#!/usr/bin/env python3
"""Draws the totem silhouettes and the program icons as PNG files (standard library only).

The tier images are white figures on a transparent background with an alpha of 0 or 255 only,
so the shape lies in the alpha channel and the program tints them exactly. From Easy to Strained
the figure stands lower and broader, hunched under its load.

Run from anywhere: python3 quorvane-app/icons/make_icons.py. The output is committed; run it again
only when the artwork changes.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.path.dirname(HERE)
SMALL_DIR = os.path.join(APP, "src", "main", "icons")
DIST_DIR = os.path.join(APP, "dist")

SUPERSAMPLE = 4

# Each pose in a unit square (y grows downwards, the figure stands on y = 0.96):
# head centre and radius, body half-width and top, arm reach and height, eye size.
POSES = {
    "easy": dict(head=(0.50, 0.19, 0.145), body=(0.17, 0.36), arms=(0.25, 0.50, 0.07), eye=0.045),
    "braced": dict(head=(0.50, 0.36, 0.15), body=(0.25, 0.52), arms=(0.36, 0.64, 0.08), eye=0.05),
    "strained": dict(head=(0.50, 0.54, 0.15), body=(0.34, 0.68), arms=(0.46, 0.80, 0.08), eye=0.05),
}
GROUND = 0.96
# The load that the braced and strained figures carry on their heads.
LOADS = {
    "braced": (0.30, 0.13, 0.07),
    "strained": (0.42, 0.28, 0.09),
}


def inside_round_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def inside_totem(name, x, y):
    pose = POSES[name]
    hx, hy, hr = pose["head"]
    half, body_top = pose["body"]
    reach, arm_y, arm_h = pose["arms"]
    eye = pose["eye"]
    # Eye holes cut through the head.
    for ex in (hx - hr * 0.42, hx + hr * 0.42):
        if abs(x - ex) <= eye * 0.5 and abs(y - (hy - hr * 0.05)) <= eye:
            return False
    if (x - hx) ** 2 + (y - hy) ** 2 <= hr * hr:
        return True
    if inside_round_rect(x, y, 0.5 - half, body_top, 0.5 + half, GROUND, 0.05):
        return True
    if inside_round_rect(x, y, 0.5 - reach, arm_y, 0.5 + reach, arm_y + arm_h, arm_h * 0.5):
        return True
    if name in LOADS:
        load_half, load_top, load_h = LOADS[name]
        gap = 0.02
        load_bottom = hy - hr - gap
        if inside_round_rect(x, y, 0.5 - load_half, load_top, 0.5 + load_half,
                             min(load_bottom, load_top + load_h), 0.02):
            return True
    return False


def coverage(inside, px, py, size):
    hits = 0
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            x = (px + (sx + 0.5) / SUPERSAMPLE) / size
            y = (py + (sy + 0.5) / SUPERSAMPLE) / size
            hits += inside(x, y)
    return hits / (SUPERSAMPLE * SUPERSAMPLE)


def silhouette(name, size):
    """RGBA rows: white where the figure covers at least half a pixel, transparent elsewhere."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            on = coverage(lambda x, y: inside_totem(name, x, y), px, py, size) >= 0.5
            row += bytes((255, 255, 255, 255)) if on else bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


EASY_COLOUR = (63, 158, 109)


def program_icon(size):
    """The Easy figure in white on a rounded tile of the Easy colour, smoothly edged."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            tile = coverage(lambda x, y: inside_round_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.22),
                            px, py, size)
            figure = coverage(lambda x, y: inside_totem("easy", 0.5 + (x - 0.5) / 0.78,
                                                        0.5 + (y - 0.52) / 0.78), px, py, size)
            figure = min(figure, tile)
            colour = [round(c * (1 - figure) + 255 * figure) for c in EASY_COLOUR]
            row += bytes(colour + [round(255 * tile)])
        rows.append(bytes(row))
    return rows


def png_bytes(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    """A Windows icon file whose every image is PNG-compressed, 32 bits per pixel."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    os.makedirs(SMALL_DIR, exist_ok=True)
    os.makedirs(DIST_DIR, exist_ok=True)
    for name in POSES:
        for size in (32, 128):
            # The large images are the page's masks as well; the program embeds them from there.
            folder = DIST_DIR if size == 128 else SMALL_DIR
            write(os.path.join(folder, f"totem-{name}-{size}.png"),
                  png_bytes(silhouette(name, size), size))
    icons = {size: png_bytes(program_icon(size), size) for size in (16, 32, 48, 64, 128, 256)}
    write(os.path.join(HERE, "32x32.png"), icons[32])
    write(os.path.join(HERE, "128x128.png"), icons[128])
    write(os.path.join(HERE, "128x128@2x.png"), icons[256])
    write(os.path.join(HERE, "icon.ico"), ico_bytes(sorted(icons.items())))


if __name__ == "__main__":
    main()
