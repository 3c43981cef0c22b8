#!/usr/bin/env python3
"""Writes src/ui/win32/quorvel.ico: the program's icon (the design the Qt window draws in code: a blue rounded
square with a white bold "Q"), at 16 and 24 pixels as 32-bit bitmaps and at 32, 48 and 64 pixels as PNG images
(Windows Vista and later read PNG images in an icon at any size; each is a fifth of the bitmap's size or less, and
the small ones, drawn in the title bar and the notification area, stay bitmaps). Run by hand after changing the
design; the build uses the committed file."""
import math
import os
import struct
import sys
import zlib

BLUE = (0x1F, 0x6F, 0xB5)
SAMPLES = 8  # per pixel and axis, for smooth edges


def inside(x, y):
    """Shape at a point of the 32-unit design square: 0 outside, 1 blue, 2 white."""
    # Rounded square from 1 to 31 with corner radius 6.
    r = 6.0
    cx = min(max(x, 1 + r), 31 - r)
    cy = min(max(y, 1 + r), 31 - r)
    if not (1 <= x <= 31 and 1 <= y <= 31) or math.hypot(x - cx, y - cy) > r:
        return 0
    # The letter: a ring and a tail to the lower right, in the weight of a bold 22-pixel "Q".
    d = math.hypot((x - 16.0) / 0.92, y - 15.5)
    if 5.6 <= d <= 9.4:
        return 2
    # Tail: a thick segment from (17, 18) to (24, 25.5).
    ax, ay, bx, by = 17.0, 18.0, 24.0, 25.5
    t = max(0.0, min(1.0, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
    if math.hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay))) <= 1.7:
        return 2
    return 1


def render(size):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            alpha = white = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * 32.0 / size
                    y = (py + (sy + 0.5) / SAMPLES) * 32.0 / size
                    s = inside(x, y)
                    if s:
                        alpha += 1
                        white += s == 2
            n = SAMPLES * SAMPLES
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            w = white / alpha
            rgb = tuple(round(c * (1 - w) + 255 * w) for c in BLUE)
            row.append(rgb + (round(255 * alpha / n),))
        rows.append(row)
    return rows


def bitmap(size):
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # the alpha channel decides; the AND mask is all zero
    return header + pixels + mask


def png(size):
    rows = render(size)
    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src", "ui", "win32",
                                                              "quorvel.ico")
    sizes = [16, 24, 32, 48, 64]
    images = [png(s) if s >= 32 else bitmap(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
