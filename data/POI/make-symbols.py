#!/usr/bin/env python3
"""Makes the POI symbols of the program folder's POI folder: 32x32 pixel
bitmaps with 16 colours (uncompressed 4-bit BMP, bottom-up rows) drawn from
simple shapes, and hotspot.txt with the anchor pixel of each. Run from
anywhere; the files are written next to this script."""

import os
import struct

SIZE = 32
PALETTE = [
    (255, 255, 255), (0, 0, 0), (200, 30, 30), (30, 140, 40),
    (30, 70, 200), (240, 200, 20), (120, 80, 40), (150, 150, 150),
    (255, 140, 0), (90, 0, 130), (0, 170, 200), (255, 180, 190),
    (60, 60, 60), (210, 230, 255), (20, 90, 20), (255, 0, 255),
]
WHITE, BLACK, RED, GREEN, BLUE, YELLOW, BROWN, GREY, ORANGE = range(9)


def canvas():
    return [[WHITE] * SIZE for _ in range(SIZE)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = c


def frame(img, x0, y0, x1, y1, c):
    rect(img, x0, y0, x1, y0, c)
    rect(img, x0, y1, x1, y1, c)
    rect(img, x0, y0, x0, y1, c)
    rect(img, x1, y0, x1, y1, c)


def triangle(img, top, base_y, half, c):
    for y in range(top[1], base_y + 1):
        w = (y - top[1]) * half // max(1, base_y - top[1])
        rect(img, top[0] - w, y, top[0] + w, y, c)


def disc(img, cx, cy, r, c):
    for y in range(SIZE):
        for x in range(SIZE):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                img[y][x] = c


def letter_p(img, x, y, c):  # 9 x 14 "P"
    rect(img, x, y, x + 2, y + 13, c)
    rect(img, x, y, x + 7, y + 2, c)
    rect(img, x, y + 6, x + 7, y + 8, c)
    rect(img, x + 6, y, x + 8, y + 8, c)


def hotel():
    img = canvas()
    rect(img, 4, 10, 27, 29, BLUE)
    triangle(img, (16, 2), 10, 14, RED)
    for x in (7, 13, 19):
        rect(img, x, 14, x + 3, 17, YELLOW)
    rect(img, 13, 22, 18, 29, BROWN)
    return img, (16, 29)


def parking():
    img = canvas()
    rect(img, 3, 3, 28, 28, BLUE)
    frame(img, 3, 3, 28, 28, BLACK)
    letter_p(img, 11, 9, WHITE)
    return img, (16, 16)


def restaurant():
    img = canvas()
    disc(img, 16, 16, 13, GREY)
    disc(img, 16, 16, 9, WHITE)
    rect(img, 6, 6, 7, 26, BLACK)   # fork
    rect(img, 24, 6, 25, 26, BLACK)  # knife
    rect(img, 4, 6, 9, 7, BLACK)
    return img, (16, 16)


def summit():
    img = canvas()
    triangle(img, (16, 4), 28, 14, BROWN)
    triangle(img, (16, 4), 10, 3, WHITE)
    rect(img, 16, 1, 16, 6, BLACK)
    rect(img, 17, 1, 21, 3, RED)
    return img, (16, 28)


def waypoint():
    img = canvas()
    disc(img, 16, 11, 9, ORANGE)
    disc(img, 16, 11, 3, WHITE)
    triangle(img, (16, 30), 18, 0, ORANGE)
    for y in range(18, 31):
        w = (30 - y) * 6 // 12
        rect(img, 16 - w, y, 16 + w, y, ORANGE)
    return img, (16, 30)


def trailhead():
    img = canvas()
    rect(img, 14, 10, 17, 30, BROWN)
    rect(img, 4, 4, 27, 12, GREEN)
    frame(img, 4, 4, 27, 12, BLACK)
    return img, (16, 30)


def geocache_found():
    img = canvas()
    rect(img, 3, 8, 28, 28, GREEN)   # the box
    frame(img, 3, 8, 28, 28, BLACK)
    rect(img, 3, 8, 28, 11, BROWN)   # its lid
    for i in range(6):               # a white check mark
        rect(img, 8 + i, 16 + i, 9 + i, 18 + i, WHITE)
    for i in range(10):
        rect(img, 13 + i, 20 - i, 14 + i, 22 - i, WHITE)
    return img, (16, 28)


def write_bmp(path, img):
    row_bytes = (SIZE * 4 + 31) // 32 * 4
    pixels = bytearray()
    for y in range(SIZE - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(0, SIZE, 2):
            row.append(img[y][x] << 4 | img[y][x + 1])
        row.extend(b"\0" * (row_bytes - len(row)))
        pixels.extend(row)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + palette + pixels)


SYMBOLS = {
    "Hotel": hotel,
    "Parking Area": parking,
    "Restaurant": restaurant,
    "Summit": summit,
    "Waypoint": waypoint,
    "Trailhead": trailhead,
    "Geocache Found": geocache_found,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    lines = []
    for name, draw in SYMBOLS.items():
        img, (hx, hy) = draw()
        write_bmp(os.path.join(here, name + ".bmp"), img)
        lines.append("%s: %d,%d\r\n" % (name, hx, hy))
    with open(os.path.join(here, "hotspot.txt"), "w", newline="") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
