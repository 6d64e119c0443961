#!/usr/bin/env python3
"""Draws every picture of the installer skin and writes them below one folder.

usage: skin_pictures.py OUTPUT_FOLDER

Standard library only: shapes are drawn as signed distance fields with one pixel of
anti-aliasing, pictures are written as RGBA PNG (zlib + struct) and scrollbar.bmp as a
24-bit BMP whose transparent parts are the mask colour #FF00FF. The output is the same byte
for byte on every run, so the packed archive is reproducible.
"""

import math
import os
import struct
import sys
import zlib

# ----------------------------------------------------------------------------- palette

GREEN = (0x28, 0xBF, 0x74)
GREEN_LIGHT = (0x3D, 0xD6, 0x8C)
GREEN_DARK = (0x1E, 0x9E, 0x5F)
# Fills that carry white text: dark enough for 4.5:1 over their whole height.
GREEN_DEEP = (0x17, 0x80, 0x4E)
GREEN_DEEPER = (0x11, 0x66, 0x3E)
BLUE_DEEP = (0x11, 0x6F, 0xA8)
BLUE_DEEPER = (0x0D, 0x5A, 0x8C)
TEAL_DEEP = (0x0E, 0x6E, 0x7E)
TEAL = (0x12, 0x9C, 0xB0)
SKY = (0x1E, 0x88, 0xE5)
AMBER = (0xF5, 0xA6, 0x23)
ORANGE = (0xFF, 0x61, 0x2E)
INK = (0x2F, 0x3B, 0x4C)
GREY_LINE = (0xC5, 0xCC, 0xD6)
GREY_TRACK = (0xE3, 0xE8, 0xEE)
GREY_DISABLED = (0xC9, 0xCE, 0xD6)
WHITE = (0xFF, 0xFF, 0xFF)
NAVY = (0x10, 0x24, 0x3E)


def mix(a, b, t):
    """Colour between a and b; t is clamped to 0..1."""
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def lighten(c, t):
    return mix(c, WHITE, t)


def darken(c, t):
    return mix(c, (0, 0, 0), t)


# ----------------------------------------------------------------------------- canvas


class Canvas:
    """RGBA pixels, straight (not premultiplied) alpha, 8 bits per channel."""

    def __init__(self, width, height, colour=(0, 0, 0), alpha=0):
        self.width = width
        self.height = height
        pixel = bytes((round(colour[0]), round(colour[1]), round(colour[2]), alpha))
        self.pixels = bytearray(pixel * (width * height))

    def put(self, x, y, colour, alpha):
        """Source-over blend of one pixel; alpha is 0..1."""
        if alpha <= 0.0:
            return
        px = self.pixels
        i = (y * self.width + x) * 4
        if alpha >= 1.0:
            px[i] = round(colour[0])
            px[i + 1] = round(colour[1])
            px[i + 2] = round(colour[2])
            px[i + 3] = 255
            return
        below = px[i + 3] / 255.0
        out = alpha + below * (1.0 - alpha)
        keep = below * (1.0 - alpha)
        px[i] = round((colour[0] * alpha + px[i] * keep) / out)
        px[i + 1] = round((colour[1] * alpha + px[i + 1] * keep) / out)
        px[i + 2] = round((colour[2] * alpha + px[i + 2] * keep) / out)
        px[i + 3] = round(out * 255.0)

    def fill(self, paint):
        """Paints every pixel opaquely with paint(x, y) -> colour."""
        px = self.pixels
        i = 0
        for y in range(self.height):
            for x in range(self.width):
                c = paint(x + 0.5, y + 0.5)
                px[i] = round(c[0])
                px[i + 1] = round(c[1])
                px[i + 2] = round(c[2])
                px[i + 3] = 255
                i += 4

    def fill_rows(self, colour_of_row):
        """Paints every pixel opaquely, one colour per row (vertical gradients)."""
        for y in range(self.height):
            c = colour_of_row(y + 0.5)
            row = bytes((round(c[0]), round(c[1]), round(c[2]), 255)) * self.width
            self.pixels[y * self.width * 4:(y + 1) * self.width * 4] = row

    def shape(self, sdf, paint, box=None, opacity=1.0, soft=0.5):
        """Fills where sdf(x, y) < 0 with one pixel of anti-aliasing (soft widens the edge,
        which draws blurred shapes and shadows). paint is a colour or paint(x, y)."""
        if box is None:
            box = (0, 0, self.width, self.height)
        x0, y0, x1, y1 = box
        x0 = max(0, int(math.floor(x0)))
        y0 = max(0, int(math.floor(y0)))
        x1 = min(self.width, int(math.ceil(x1)))
        y1 = min(self.height, int(math.ceil(y1)))
        constant = not callable(paint)
        for y in range(y0, y1):
            cy = y + 0.5
            for x in range(x0, x1):
                d = sdf(x + 0.5, cy)
                if d >= soft:
                    continue
                cover = 1.0 if d <= -soft else (soft - d) / (2.0 * soft)
                self.put(x, y, paint if constant else paint(x + 0.5, cy), cover * opacity)

    def draw(self, other, left, top):
        """Source-over copy of another canvas at (left, top)."""
        stride = other.width * 4
        for y in range(other.height):
            ty = top + y
            if ty < 0 or ty >= self.height:
                continue
            alphas = other.pixels[y * stride + 3:(y + 1) * stride:4]
            if not any(alphas):
                continue
            first = next(i for i, a in enumerate(alphas) if a)
            last = len(alphas) - next(i for i, a in enumerate(reversed(alphas)) if a)
            for x in range(first, last):
                tx = left + x
                if tx < 0 or tx >= self.width:
                    continue
                i = (y * other.width + x) * 4
                a = other.pixels[i + 3]
                if a:
                    self.put(tx, ty, other.pixels[i:i + 3], a / 255.0)

    def strip(self, states):
        """Joins same-sized canvases side by side (button state strips)."""
        out = Canvas(self.width * len(states), self.height)
        for n, state in enumerate(states):
            out.draw(state, n * self.width, 0)
        return out


# ----------------------------------------------------------------------------- distances


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def rounded_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r

    def sdf(x, y):
        qx = abs(x - cx) - hx
        qy = abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r

    return sdf


def capsule(ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1e-9

    def sdf(x, y):
        t = ((x - ax) * dx + (y - ay) * dy) / length2
        t = 0.0 if t < 0 else 1.0 if t > 1 else t
        return math.hypot(x - ax - dx * t, y - ay - dy * t) - half_width

    return sdf


def polyline(points, half_width):
    parts = [capsule(*points[i], *points[i + 1], half_width) for i in range(len(points) - 1)]
    return union(*parts)


def ring(cx, cy, r, half_width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - half_width


def arc(cx, cy, r, half_width, start_deg, sweep_deg):
    """Part of a ring with round ends; angles in degrees, clockwise on screen from +x."""
    start = math.radians(start_deg)
    sweep = math.radians(sweep_deg)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (start, start + sweep)]

    def sdf(x, y):
        a = (math.atan2(y - cy, x - cx) - start) % (2 * math.pi)
        if a <= sweep:
            return abs(math.hypot(x - cx, y - cy) - r) - half_width
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half_width

    return sdf


def polygon(points, radius=0.0):
    """Exact distance to a simple polygon, rounded by radius."""
    n = len(points)

    def sdf(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[i - 1]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = (wx * ex + wy * ey) / (ex * ex + ey * ey)
            t = 0.0 if t < 0 else 1.0 if t > 1 else t
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return (-best if inside else best) - radius

    return sdf


def union(*parts):
    return lambda x, y: min(p(x, y) for p in parts)


def subtract(base, cut):
    return lambda x, y: max(base(x, y), -cut(x, y))


# ----------------------------------------------------------------------------- paints


def linear(x0, y0, x1, y1, c0, c1):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1e-9
    return lambda x, y: mix(c0, c1, ((x - x0) * dx + (y - y0) * dy) / length2)


def vertical(top, bottom, c0, c1):
    return linear(0, top, 0, bottom, c0, c1)


# ----------------------------------------------------------------------------- writers


def png_bytes(canvas):
    """RGBA PNG, every row with the Up filter (the pictures are mostly vertical gradients)."""
    stride = canvas.width * 4
    raw = bytearray()
    previous = bytes(stride)
    for y in range(canvas.height):
        row = bytes(canvas.pixels[y * stride:(y + 1) * stride])
        if row == previous:
            raw += b"\x02" + bytes(stride)
        else:
            raw += b"\x02" + bytes((a - b) & 255 for a, b in zip(row, previous))
        previous = row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def bmp_bytes(canvas, mask=(0xFF, 0x00, 0xFF)):
    """24-bit bottom-up BMP; fully transparent pixels become the mask colour."""
    row_size = (canvas.width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray()
        for x in range(canvas.width):
            i = (y * canvas.width + x) * 4
            r, g, b, a = canvas.pixels[i:i + 4]
            if a == 0:
                r, g, b = mask
            row += bytes((b, g, r))
        row += bytes(row_size - len(row))
        rows += row
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(rows),
                       2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return header + info + rows


# ----------------------------------------------------------------------------- pictures


def header_background(c0, c1, glow, seed_shift=0.0):
    """Picture area of the main window, 650 x 360: diagonal gradient, soft light circles and
    two faint waves near the bottom."""
    w, h = 650, 360
    canvas = Canvas(w, h)
    canvas.fill(linear(0, 0, w, h, c0, c1))
    for cx, cy, r, a in ((60, 40, 150, 0.10), (590, 70, 120, 0.08), (520, 300, 180, 0.07),
                         (140, 330, 90, 0.06), (330 + seed_shift, 120, 60, 0.04)):
        canvas.shape(circle(cx, cy, r), glow, box=(cx - r - 30, cy - r - 30, cx + r + 30,
                                                   cy + r + 30), opacity=a, soft=24)
    for base, amp, phase, a in ((300, 14, 0.0, 0.08), (322, 10, 1.6, 0.06)):
        wave = lambda x, y, b=base, m=amp, p=phase: (b + m * math.sin(x / 90.0 + p)) - y
        canvas.shape(wave, WHITE, box=(0, base - amp - 2, w, h), opacity=a)
    return canvas


def logo(size):
    """Product icon: rounded square with a green-to-sky gradient and a white chevron."""
    s = size / 88.0
    canvas = Canvas(size, size)
    canvas.shape(rounded_rect(2 * s, 4 * s, 86 * s, 88 * s, 20 * s), (0, 0, 0), opacity=0.18,
                 soft=2.5 * s)
    canvas.shape(rounded_rect(2 * s, 1 * s, 86 * s, 85 * s, 20 * s),
                 linear(0, 0, size, size, GREEN_LIGHT, SKY))
    canvas.shape(rounded_rect(2 * s, 1 * s, 86 * s, 43 * s, 20 * s), WHITE, opacity=0.10)
    chevron = polyline([(24 * s, 27 * s), (44 * s, 62 * s), (64 * s, 27 * s)], 6.5 * s)
    canvas.shape(chevron, WHITE)
    canvas.shape(circle(66 * s, 63 * s, 5 * s), WHITE, opacity=0.85)
    return canvas


def window_button(glyph, state):
    """20 x 20 window button (minimise or close) for dark backgrounds."""
    canvas = Canvas(20, 20)
    if state in ("hot", "pushed"):
        back = ORANGE if (glyph == "close" and state == "hot") else WHITE
        opacity = {"hot": 0.22, "pushed": 0.36}[state]
        if glyph == "close" and state == "hot":
            opacity = 0.95
        canvas.shape(circle(10, 10, 10), back, opacity=opacity)
    ink_opacity = 0.45 if state == "disabled" else 1.0
    if glyph == "close":
        mark = union(capsule(6.5, 6.5, 13.5, 13.5, 1.0), capsule(13.5, 6.5, 6.5, 13.5, 1.0))
    else:
        mark = capsule(6, 10.5, 14, 10.5, 1.0)
    canvas.shape(mark, WHITE, opacity=ink_opacity)
    return canvas


def filled_button(width, height, radius, top, bottom, state):
    """Solid button; hot is lighter, pushed darker, disabled grey."""
    canvas = Canvas(width, height)
    if state == "hot":
        top, bottom = lighten(top, 0.12), lighten(bottom, 0.12)
    elif state == "pushed":
        top, bottom = darken(top, 0.12), darken(bottom, 0.12)
    elif state == "disabled":
        top, bottom = GREY_DISABLED, darken(GREY_DISABLED, 0.05)
    canvas.shape(rounded_rect(0.5, 1.5, width - 0.5, height - 0.5, radius), (0, 0, 0),
                 opacity=0.10 if state != "pushed" else 0.0)
    canvas.shape(rounded_rect(0.5, 0.5, width - 0.5, height - 1.5, radius),
                 vertical(0, height, top, bottom))
    if state != "pushed":
        canvas.shape(rounded_rect(1.5, 1.0, width - 1.5, height / 2.0, max(radius - 1, 1)),
                     WHITE, opacity=0.08)
    return canvas


def outline_button(width, height, state):
    """Light button with a thin border, for the settings panel and the running page."""
    canvas = Canvas(width, height)
    border, fill = GREY_LINE, WHITE
    if state == "hot":
        border, fill = GREEN, (0xF0, 0xFB, 0xF5)
    elif state == "pushed":
        border, fill = GREEN_DARK, (0xDF, 0xF5, 0xE9)
    elif state == "disabled":
        border, fill = (0xDD, 0xE1, 0xE6), (0xF4, 0xF5, 0xF7)
    canvas.shape(rounded_rect(0.5, 0.5, width - 0.5, height - 0.5, 4), border)
    canvas.shape(rounded_rect(1.5, 1.5, width - 1.5, height - 1.5, 3), fill)
    return canvas


def states(draw):
    first = draw("normal")
    return first.strip([first, draw("hot"), draw("pushed"), draw("disabled")])


def checkbox(checked, state):
    canvas = Canvas(16, 16)
    box = rounded_rect(0.5, 0.5, 15.5, 15.5, 3)
    inner = rounded_rect(1.5, 1.5, 14.5, 14.5, 2)
    if checked:
        fill = {"normal": GREEN, "hot": GREEN_LIGHT, "pushed": GREEN_DARK,
                "disabled": GREY_DISABLED}[state]
        canvas.shape(box, fill)
        canvas.shape(polyline([(4.2, 8.2), (7.0, 11.0), (12.0, 5.2)], 1.15), WHITE)
    else:
        border = {"normal": (0x9A, 0xA5, 0xB1), "hot": GREEN, "pushed": GREEN_DARK,
                  "disabled": (0xD5, 0xDA, 0xE0)}[state]
        fill = {"pushed": (0xDF, 0xF5, 0xE9), "disabled": (0xF2, 0xF4, 0xF6)}.get(state, WHITE)
        canvas.shape(box, border)
        canvas.shape(inner, fill)
    return canvas


def combo(hot):
    """36 x 28 combo box drawn nine-slice ('4,4,26,4'): the arrow sits in the right border."""
    canvas = Canvas(36, 28)
    canvas.shape(rounded_rect(0.5, 0.5, 35.5, 27.5, 4), GREEN if hot else GREY_LINE)
    canvas.shape(rounded_rect(1.5, 1.5, 34.5, 26.5, 3), (0xF7, 0xFD, 0xFA) if hot else WHITE)
    canvas.shape(capsule(10.5, 2, 10.5, 26, 0.5), GREY_TRACK)
    canvas.shape(polyline([(19.5, 12.0), (23.0, 15.5), (26.5, 12.0)], 1.2),
                 GREEN_DARK if hot else (0x6B, 0x77, 0x85))
    return canvas


def dot(colour):
    canvas = Canvas(6, 6)
    canvas.shape(circle(3, 3, 3), colour)
    return canvas


def progress_bar(fill):
    canvas = Canvas(16, 8)
    paint = vertical(0, 8, GREEN_LIGHT, GREEN) if fill else GREY_TRACK
    canvas.shape(rounded_rect(0, 0, 16, 8, 4), paint)
    return canvas


def message_background():
    """Nine-slice ('8,36,8,8') message window: accent title band, white body, thin frame."""
    w, h = 64, 64
    canvas = Canvas(w, h)
    canvas.shape(rounded_rect(0, 0, w, h, 4), (0xD0, 0xD6, 0xDE))
    canvas.shape(rounded_rect(1, 1, w - 1, h - 1, 3), WHITE)
    band = lambda x, y: max(rounded_rect(1, 1, w - 1, 40, 3)(x, y), y - 36)
    canvas.shape(band, linear(0, 0, w, 36, GREEN_DEEPER, TEAL_DEEP))
    return canvas


def settings_background():
    canvas = Canvas(650, 200)
    canvas.fill_rows(lambda y: mix((0xF6, 0xF8, 0xFB), (0xEE, 0xF2, 0xF6), y / 200))
    canvas.shape(lambda x, y: y - 1.0, (0xDD, 0xE3, 0xEA))
    return canvas


def message_icon(kind):
    canvas = Canvas(40, 40)
    colour = SKY if kind == "help" else AMBER
    canvas.shape(circle(20, 21, 19), darken(colour, 0.25), opacity=0.25, soft=1.5)
    canvas.shape(circle(20, 20, 19), linear(0, 0, 40, 40, lighten(colour, 0.15), colour))
    if kind == "help":
        cx, cy, r = 20.0, 15.5, 5.8
        end = math.radians(50)
        ex, ey = cx + r * math.cos(end), cy + r * math.sin(end)
        mark = union(arc(cx, cy, r, 2.2, 180, 230), capsule(ex, ey, 20, 23.5, 2.2),
                     circle(20, 30, 2.6))
    else:
        mark = union(capsule(20, 10, 20, 22.5, 2.5), circle(20, 29.5, 2.7))
    canvas.shape(mark, WHITE)
    return canvas


def warning_sign():
    canvas = Canvas(18, 18)
    canvas.shape(polygon([(9, 2.2), (16.4, 15.2), (1.6, 15.2)], 1.2),
                 vertical(1, 17, (0xFF, 0x8A, 0x3D), ORANGE))
    canvas.shape(union(capsule(9, 7, 9, 10.6, 1.15), circle(9, 13.2, 1.2)), WHITE)
    return canvas


def waiting_card():
    """320 x 320 waiting window: a white card with a soft shadow on transparency."""
    canvas = Canvas(320, 320)
    canvas.shape(rounded_rect(12, 16, 308, 312, 20), NAVY, opacity=0.22, soft=8)
    canvas.shape(rounded_rect(10, 10, 310, 308, 18),
                 vertical(10, 308, WHITE, (0xF2, 0xF6, 0xFA)))
    return canvas


def spinner_frame(n, count=21):
    """120 x 120 frame n of the waiting animation: a ring with a sweeping gradient arc."""
    canvas = Canvas(120, 120)
    cx = cy = 60.0
    r, half = 50.0, 4.0
    canvas.shape(ring(cx, cy, r, half), GREY_TRACK)
    head = 2 * math.pi * n / count - math.pi / 2
    tail = math.radians(150)

    def paint_alpha(x, y):
        behind = (head - math.atan2(y - cy, x - cx)) % (2 * math.pi)
        return behind

    for y in range(120):
        for x in range(120):
            d = abs(math.hypot(x + 0.5 - cx, y + 0.5 - cy) - r) - half
            if d >= 0.5:
                continue
            behind = paint_alpha(x + 0.5, y + 0.5)
            if behind > tail:
                continue
            t = behind / tail
            cover = 1.0 if d <= -0.5 else 0.5 - d
            canvas.put(x, y, mix(GREEN, TEAL, t), cover * (1.0 - t) ** 1.3)
    hx, hy = cx + r * math.cos(head), cy + r * math.sin(head)
    canvas.shape(circle(hx, hy, half), GREEN, box=(hx - 6, hy - 6, hx + 6, hy + 6))
    return canvas


# ----------------------------------------------------------------------------- carousel


SLIDE_GROUND = 270  # the dots of the carousel sit on the band below this line


def on_slide_base(accent, art):
    """A slide: light background, soft circles in the accent colour, the illustration drawn
    for a ground line at 286 lifted onto the ground band, which leaves room for the dots."""
    canvas = Canvas(650, 300)
    canvas.fill_rows(lambda y: mix((0xF7, 0xFA, 0xFD), (0xE8, 0xF0, 0xF7), y / 300))
    for cx, cy, r, a in ((40, 260, 130, 0.10), (620, 40, 110, 0.08), (560, 280, 70, 0.07)):
        canvas.shape(circle(cx, cy, r), accent, box=(cx - r - 20, cy - r - 20, cx + r + 20,
                                                     cy + r + 20), opacity=a, soft=14)
    canvas.shape(lambda x, y: SLIDE_GROUND - y, (0xDC, 0xE5, 0xEE),
                 box=(0, SLIDE_GROUND - 2, 650, 300))
    canvas.draw(art, 0, SLIDE_GROUND - 286)
    return canvas


def card(canvas, x0, y0, x1, y1, radius=10):
    canvas.shape(rounded_rect(x0 + 1, y0 + 4, x1 + 1, y1 + 4, radius), NAVY, opacity=0.12,
                 soft=5, box=(x0 - 10, y0 - 10, x1 + 12, y1 + 14))
    canvas.shape(rounded_rect(x0, y0, x1, y1, radius), WHITE, box=(x0 - 1, y0 - 1, x1 + 1,
                                                                    y1 + 1))


def slide_speed():
    """Slide 1: a gauge with its needle far to the right and motion lines."""
    canvas = Canvas(650, 300)
    cx, cy, r = 325.0, 268.0, 92.0
    box = (cx - r - 12, cy - r - 12, cx + r + 12, cy + 12)
    canvas.shape(arc(cx, cy, r, 9, 180, 180), GREY_TRACK, box=box)
    canvas.shape(arc(cx, cy, r, 9, 180, 135), linear(cx - r, 0, cx + r, 0, GREEN_LIGHT, TEAL),
                 box=box)
    for k in range(7):
        a = math.radians(180 + k * 30)
        x0, y0 = cx + (r - 26) * math.cos(a), cy + (r - 26) * math.sin(a)
        x1, y1 = cx + (r - 18) * math.cos(a), cy + (r - 18) * math.sin(a)
        canvas.shape(capsule(x0, y0, x1, y1, 1.6), (0xA9, 0xB4, 0xC2),
                     box=(min(x0, x1) - 3, min(y0, y1) - 3, max(x0, x1) + 3, max(y0, y1) + 3))
    needle = math.radians(-42)
    nx, ny = cx + (r - 30) * math.cos(needle), cy + (r - 30) * math.sin(needle)
    canvas.shape(capsule(cx, cy, nx, ny, 3.5), INK, box=(cx - 6, ny - 6, nx + 6, cy + 6))
    canvas.shape(circle(cx, cy, 10), INK, box=(cx - 12, cy - 12, cx + 12, cy + 12))
    canvas.shape(circle(cx, cy, 4), GREEN_LIGHT, box=(cx - 6, cy - 6, cx + 6, cy + 6))
    for y, x0, x1, a in ((200, 150, 205, 0.55), (222, 128, 200, 0.8), (244, 160, 210, 0.45)):
        canvas.shape(capsule(x0, y, x1, y, 4), GREEN, opacity=a, box=(x0 - 6, y - 6, x1 + 6,
                                                                       y + 6))
    for y, x0, x1, a in ((206, 445, 500, 0.45), (228, 450, 522, 0.8), (250, 440, 490, 0.55)):
        canvas.shape(capsule(x0, y, x1, y, 4), TEAL, opacity=a, box=(x0 - 6, y - 6, x1 + 6,
                                                                      y + 6))
    return on_slide_base(GREEN, canvas)


def slide_secure():
    """Slide 2: a shield with a check mark, small padlock and sparkles."""
    canvas = Canvas(650, 300)
    shield = polygon([(325, 150), (385, 168), (385, 212), (325, 280), (265, 212), (265, 168)], 8)
    canvas.shape(lambda x, y: shield(x - 2, y - 5), NAVY, opacity=0.12, soft=5,
                 box=(245, 140, 410, 300))
    canvas.shape(shield, linear(265, 150, 385, 280, (0x4F, 0xA8, 0xF0), (0x1A, 0x6F, 0xC9)),
                 box=(250, 138, 400, 292))
    inner = polygon([(325, 166), (369, 179), (369, 210), (325, 262), (281, 210), (281, 179)], 5)
    canvas.shape(inner, WHITE, opacity=0.16, box=(270, 158, 380, 270))
    canvas.shape(polyline([(302, 212), (319, 229), (350, 194)], 7), WHITE,
                 box=(290, 184, 362, 240))
    # padlock on the left, key card on the right
    canvas.shape(arc(190, 222, 16, 4, 180, 180), (0x9A, 0xA8, 0xB8), box=(168, 200, 212, 226))
    canvas.shape(rounded_rect(168, 220, 212, 262, 7), AMBER, box=(166, 218, 214, 264))
    canvas.shape(circle(190, 238, 4.5), WHITE, box=(184, 232, 196, 244))
    canvas.shape(capsule(190, 240, 190, 250, 2.2), WHITE, box=(186, 236, 194, 254))
    card(canvas, 430, 205, 500, 255, 8)
    canvas.shape(capsule(444, 222, 486, 222, 3.5), (0xC8, 0xD6, 0xE6), box=(438, 216, 492, 228))
    canvas.shape(capsule(444, 238, 470, 238, 3.5), SKY, box=(438, 232, 476, 244))
    for sx, sy, size in ((232, 166, 6), (420, 170, 5), (470, 186, 3.5), (215, 270, 4)):
        star = union(capsule(sx - size, sy, sx + size, sy, 1.2),
                     capsule(sx, sy - size, sx, sy + size, 1.2))
        canvas.shape(star, SKY, opacity=0.7, box=(sx - size - 2, sy - size - 2, sx + size + 2,
                                                  sy + size + 2))
    return on_slide_base(SKY, canvas)


def slide_devices():
    """Slide 3: laptop and phone joined to a cloud by dotted paths."""
    canvas = Canvas(650, 300)
    # laptop
    canvas.shape(rounded_rect(252, 160, 412, 262, 9), INK, box=(250, 158, 414, 264))
    canvas.shape(rounded_rect(261, 169, 403, 253, 4),
                 linear(261, 169, 403, 253, (0x3D, 0xD6, 0xB5), (0x1E, 0x88, 0xE5)),
                 box=(259, 167, 405, 255))
    for y, x1, a in ((190, 330, 0.9), (205, 360, 0.6), (220, 345, 0.6)):
        canvas.shape(capsule(278, y, x1, y, 3), WHITE, opacity=a, box=(272, y - 5, x1 + 5, y + 5))
    canvas.shape(rounded_rect(236, 262, 428, 274, 5), (0xA9, 0xB4, 0xC2), box=(234, 260, 430, 276))
    canvas.shape(rounded_rect(306, 262, 358, 267, 2), (0x8A, 0x96, 0xA5), box=(304, 260, 360, 269))
    # phone
    canvas.shape(rounded_rect(448, 198, 492, 276, 8), INK, box=(446, 196, 494, 278))
    canvas.shape(rounded_rect(452, 208, 488, 266, 3),
                 linear(452, 208, 488, 266, (0x3D, 0xD6, 0xB5), (0x1E, 0x88, 0xE5)),
                 box=(450, 206, 490, 268))
    canvas.shape(capsule(463, 203, 477, 203, 1.3), (0x6B, 0x77, 0x85), box=(460, 200, 480, 206))
    # cloud
    cloud = union(circle(166, 214, 22), circle(192, 202, 28), circle(218, 216, 20),
                  rounded_rect(146, 214, 236, 236, 11))
    canvas.shape(lambda x, y: cloud(x - 1, y - 4), NAVY, opacity=0.10, soft=4,
                 box=(130, 166, 250, 250))
    canvas.shape(cloud, vertical(174, 236, WHITE, (0xE6, 0xF2, 0xF8)), box=(138, 170, 244, 240))
    canvas.shape(polyline([(180, 226), (191, 214), (202, 226)], 2.6), TEAL,
                 box=(174, 208, 208, 232))
    canvas.shape(capsule(191, 214, 191, 232, 2.6), TEAL, box=(186, 208, 196, 236))
    for t in range(9):
        x = 238 + t * 3.2
        canvas.shape(circle(x, 226 - math.sin(t / 8 * math.pi) * 10, 1.8), TEAL, opacity=0.7,
                     box=(x - 3, 210, x + 3, 230))
    for t in range(11):
        x = 414 + t * 3.2
        canvas.shape(circle(x, 236 - math.sin(t / 10 * math.pi) * 12, 1.8), TEAL, opacity=0.7,
                     box=(x - 3, 218, x + 3, 240))
    return on_slide_base(TEAL, canvas)


def slide_customise():
    """Slide 4: three settings cards with sliders and switches."""
    canvas = Canvas(650, 300)
    accents = (GREEN, SKY, AMBER)
    for n in range(3):
        x0 = 172 + n * 108
        x1 = x0 + 90
        y0, y1 = 158 + (0 if n == 1 else 12), 278
        accent = accents[n]
        card(canvas, x0, y0, x1, y1)
        canvas.shape(rounded_rect(x0 + 12, y0 + 14, x0 + 40, y0 + 22, 4), accent,
                     box=(x0 + 10, y0 + 12, x0 + 42, y0 + 24))
        for k, (p, q) in enumerate(((0.7, 0.35), (0.4, 0.8))):
            y = y0 + 42 + k * 24
            canvas.shape(capsule(x0 + 14, y, x1 - 14, y, 2), GREY_TRACK,
                         box=(x0 + 10, y - 4, x1 - 10, y + 4))
            kx = x0 + 14 + (x1 - x0 - 28) * (p if n != 1 else q)
            canvas.shape(capsule(x0 + 14, y, kx, y, 2), accent, box=(x0 + 10, y - 4, kx + 4, y + 4))
            canvas.shape(circle(kx, y, 5.5), WHITE, box=(kx - 8, y - 8, kx + 8, y + 8))
            canvas.shape(ring(kx, y, 5.5, 1.2), accent, box=(kx - 8, y - 8, kx + 8, y + 8))
        ty = y1 - 22
        on = n != 2
        canvas.shape(capsule(x0 + 16, ty, x0 + 36, ty, 7), accent if on else GREY_DISABLED,
                     box=(x0 + 8, ty - 8, x0 + 44, ty + 8))
        knob = x0 + 36 if on else x0 + 16
        canvas.shape(circle(knob, ty, 5.5), WHITE, box=(knob - 7, ty - 7, knob + 7, ty + 7))
        canvas.shape(capsule(x0 + 52, ty, x1 - 14, ty, 2.5), GREY_TRACK,
                     box=(x0 + 48, ty - 4, x1 - 10, ty + 4))
    return on_slide_base(AMBER, canvas)


# ----------------------------------------------------------------------------- scrollbar


def scrollbar_sheet():
    """Scroll bar parts on the mask colour: thumbs (normal, hot, pushed) and the rail, each
    8 x 40, side by side. Edges are blended onto the panel colour so the mask leaves no
    coloured fringe."""
    panel = (0xF1, 0xF4, 0xF8)
    sheet = Canvas(32, 40)
    colours = ((0xB8, 0xC1, 0xCC), (0x9A, 0xA5, 0xB1), (0x7C, 0x88, 0x96), (0xE3, 0xE8, 0xEE))
    for n, colour in enumerate(colours):
        part = Canvas(8, 40)
        part.shape(rounded_rect(0.5, 0.5, 7.5, 39.5, 3.5), colour)
        for y in range(40):
            for x in range(8):
                i = (y * 8 + x) * 4
                a = part.pixels[i + 3]
                if a < 96:
                    part.pixels[i:i + 4] = bytes(4)
                elif a < 255:
                    c = mix(panel, colour, a / 255.0)
                    part.pixels[i:i + 4] = bytes((round(c[0]), round(c[1]), round(c[2]), 255))
        sheet.draw(part, n * 8, 0)
    return sheet


# ----------------------------------------------------------------------------- all


def pictures():
    """Entry name -> canvas, in a fixed order."""
    yield "skin/backgroud.png", header_background(NAVY, (0x13, 0x60, 0x6B), (0x7F, 0xE0, 0xC0))
    yield "skin/backgroud_complete.png", header_background((0x0F, 0x33, 0x3A), (0x1C, 0x7A, 0x55),
                                                           (0xB5, 0xF5, 0xC8), 80.0)
    yield "skin/logo.png", logo(88)
    yield "skin/logo_running.png", logo(64)
    yield "skin/waiting.png", waiting_card()
    yield "skin/btn_install.png", states(
        lambda s: filled_button(200, 40, 20, GREEN_DEEP, GREEN_DEEPER, s))
    yield "skin/btn_start_now.png", states(
        lambda s: filled_button(200, 40, 20, BLUE_DEEP, BLUE_DEEPER, s))
    yield "skin/btn_browse.png", states(lambda s: outline_button(110, 28, s))
    yield "skin/btn_min.png", states(lambda s: outline_button(110, 28, s))
    yield "skin/btn_yes.png", states(lambda s: filled_button(100, 30, 4, GREEN_DEEP, GREEN_DEEPER, s))
    yield "skin/btn_no.png", states(lambda s: outline_button(100, 30, s))
    yield "skin/button_close.png", states(lambda s: window_button("close", s))
    yield "skin/button_min.png", states(lambda s: window_button("min", s))
    yield "skin/checkbox_h.png", states(lambda s: checkbox(False, s))
    yield "skin/checkbox_p.png", states(lambda s: checkbox(True, s))
    yield "skin/combo_nor.png", combo(False)
    yield "skin/combo_over.png", combo(True)
    yield "skin/optionnormal.png", dot((0xA9, 0xB4, 0xC2))
    yield "skin/optionselected.png", dot(GREEN)
    yield "skin/bkprogress.png", progress_bar(False)
    yield "skin/progress.png", progress_bar(True)
    yield "skin/bg_message.png", message_background()
    yield "skin/bg_setting.png", settings_background()
    yield "skin/message_help.png", message_icon("help")
    yield "skin/message_exclamation.png", message_icon("exclamation")
    yield "skin/warning.png", warning_sign()
    for n, draw in enumerate((slide_speed, slide_secure, slide_devices, slide_customise), 1):
        yield f"skin/anima/{n}.png", draw()
    for n in range(21):
        yield f"skin/gif/bg{n:02d}.png", spinner_frame(n)


ENTRY_CASE = {
    # The table of skin entries spells these with capitals; keep the entry names as listed.
    "skin/combo_nor.png": "skin/Combo_nor.png",
    "skin/optionnormal.png": "skin/OptionNormal.png",
    "skin/optionselected.png": "skin/OptionSelected.png",
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temp = path + ".tmp"
    with open(temp, "wb") as out:
        out.write(data)
    os.replace(temp, path)


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    folder = argv[1]
    for name, canvas in pictures():
        write(os.path.join(folder, ENTRY_CASE.get(name, name)), png_bytes(canvas))
    write(os.path.join(folder, "scrollbar.bmp"), bmp_bytes(scrollbar_sheet()))


if __name__ == "__main__":
    main(sys.argv)
