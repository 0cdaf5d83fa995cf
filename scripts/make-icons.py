#!/usr/bin/env python3
"""Draws the hub glyph (a large dot joined by thin lines to seven smaller dots) and writes it as
the menu bar's 36 x 36 template PNG (base64 text in a C++ header, with the glyph's geometry for
the tray's own drawing), the symbolic status SVGs (connected, and slashed for not connected) and
the colour app SVG. Run it again after changing the geometry; its outputs are committed.

usage: scripts/make-icons.py [REPO_ROOT]
"""
import base64
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 36
CENTRE = (18.0, 18.0)
HUB_RADIUS = 5.0
SPOKE_LENGTH = 13.0
DOT_RADIUS = 2.6
LINE_WIDTH = 1.4
DOTS = 7
# The symbolic icons are drawn at 16 px: a spoke of 2 units is about a pixel wide there.
SYMBOLIC_LINE_WIDTH = 2.0
# Not connected: a slash from top left to bottom right, with a gap cut out on either side.
SLASH_WIDTH = 3.2
SLASH_GAP = 1.8
SLASH_HALF_LENGTH = 17.0
# Recoloured by every host; left alone this grey is what the GTK convention draws with.
SYMBOLIC_COLOUR = "#bebebe"
# Near-white: the tray treats the bitmap as a mask and only its alpha counts.
COLOUR = (0xF4, 0xF4, 0xF4)


def satellites():
    for i in range(DOTS):
        angle = -math.pi / 2 + i * 2 * math.pi / DOTS
        yield (CENTRE[0] + SPOKE_LENGTH * math.cos(angle),
               CENTRE[1] + SPOKE_LENGTH * math.sin(angle))


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside(px, py, dots):
    if math.hypot(px - CENTRE[0], py - CENTRE[1]) <= HUB_RADIUS:
        return True
    for x, y in dots:
        if math.hypot(px - x, py - y) <= DOT_RADIUS:
            return True
        if distance_to_segment(px, py, CENTRE[0], CENTRE[1], x, y) <= LINE_WIDTH / 2:
            return True
    return False


def coverage_rows():
    dots = list(satellites())
    steps = 4
    for row in range(SIZE):
        line = bytearray([0])  # filter type: none
        for col in range(SIZE):
            hits = sum(inside(col + (i + 0.5) / steps, row + (j + 0.5) / steps, dots)
                       for i in range(steps) for j in range(steps))
            alpha = round(255 * hits / (steps * steps))
            line += bytes(COLOUR) + bytes([alpha])
        yield bytes(line)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # RGBA, not interlaced
    background = struct.pack(">HHH", *COLOUR)
    pixels = zlib.compress(b"".join(coverage_rows()), 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"bKGD", background) +
            chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


def glyph_svg(indent, stroke):
    parts = [f'{indent}<circle cx="{CENTRE[0]:g}" cy="{CENTRE[1]:g}" r="{HUB_RADIUS:g}"/>']
    for x, y in satellites():
        parts.append(f'{indent}<line x1="{CENTRE[0]:g}" y1="{CENTRE[1]:g}" x2="{x:.2f}" '
                     f'y2="{y:.2f}" stroke="{stroke}" stroke-width="{LINE_WIDTH:g}"/>')
        parts.append(f'{indent}<circle cx="{x:.2f}" cy="{y:.2f}" r="{DOT_RADIUS:g}"/>')
    return "\n".join(parts)


# The symbolic glyph as filled shapes only: a host recolours the fill of circles and paths
# (GTK's loader sets "rect, circle, path { fill: ... }"), never a stroke or a line.
def spoke_polygon(x, y):
    dx, dy = x - CENTRE[0], y - CENTRE[1]
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * SYMBOLIC_LINE_WIDTH / 2, dx / length * SYMBOLIC_LINE_WIDTH / 2
    return [(CENTRE[0] + nx, CENTRE[1] + ny), (x + nx, y + ny), (x - nx, y - ny),
            (CENTRE[0] - nx, CENTRE[1] - ny)]


def glyph_shapes():
    """("circle", (cx, cy, r)) and ("polygon", [points]) of the connected glyph."""
    shapes = [("circle", (CENTRE[0], CENTRE[1], HUB_RADIUS))]
    for x, y in satellites():
        shapes.append(("polygon", spoke_polygon(x, y)))
        shapes.append(("circle", (x, y, DOT_RADIUS)))
    return shapes


# The slash runs along (1, 1); NORMAL is across it.
NORMAL = (1 / math.sqrt(2), -1 / math.sqrt(2))


def across(px, py):
    return (px - CENTRE[0]) * NORMAL[0] + (py - CENTRE[1]) * NORMAL[1]


def clip_polygon(points, side, limit):
    """The part of a convex polygon where side * across(p) > limit."""
    out = []
    for i, a in enumerate(points):
        b = points[(i + 1) % len(points)]
        da, db = side * across(*a) - limit, side * across(*b) - limit
        if da > 0:
            out.append(a)
        if (da > 0) != (db > 0):
            t = da / (da - db)
            out.append((a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])))
    return out if len(out) >= 3 else None


def clip_circle(cx, cy, r, side, limit):
    """The part of a circle where side * across(p) > limit: all of it, none, or a segment given
    as the path text of its chord and arc."""
    nx, ny = side * NORMAL[0], side * NORMAL[1]
    s = side * across(cx, cy) - limit  # the centre's distance into the kept side
    if s >= r:
        return ("circle", (cx, cy, r))
    if s <= -r:
        return None
    half = math.sqrt(r * r - s * s)
    fx, fy = cx - nx * s, cy - ny * s  # the chord's middle
    tx, ty = -ny, nx
    p1 = (fx + tx * half, fy + ty * half)
    p2 = (fx - tx * half, fy - ty * half)
    mid = (cx + nx * r, cy + ny * r)
    cross = (p1[0] - cx) * (mid[1] - cy) - (p1[1] - cy) * (mid[0] - cx)
    large = 1 if s > 0 else 0
    sweep = 1 if cross > 0 else 0
    return ("path", f"M{p1[0]:.2f} {p1[1]:.2f}A{r:g} {r:g} 0 {large} {sweep} "
                    f"{p2[0]:.2f} {p2[1]:.2f}Z")


def offline_shapes():
    limit = SLASH_WIDTH / 2 + SLASH_GAP
    shapes = []
    for kind, data in glyph_shapes():
        for side in (1, -1):
            piece = (clip_circle(*data, side, limit) if kind == "circle"
                     else clip_polygon(data, side, limit))
            if piece is None:
                continue
            shapes.append(piece if kind == "circle" else ("polygon", piece))
    d = SLASH_HALF_LENGTH / math.sqrt(2)
    w = SLASH_WIDTH / 2
    ends = [(CENTRE[0] - d, CENTRE[1] - d), (CENTRE[0] + d, CENTRE[1] + d)]
    shapes.append(("polygon", [(ends[0][0] + NORMAL[0] * w, ends[0][1] + NORMAL[1] * w),
                               (ends[1][0] + NORMAL[0] * w, ends[1][1] + NORMAL[1] * w),
                               (ends[1][0] - NORMAL[0] * w, ends[1][1] - NORMAL[1] * w),
                               (ends[0][0] - NORMAL[0] * w, ends[0][1] - NORMAL[1] * w)]))
    return shapes


def shape_svg(indent, shape):
    kind, data = shape
    paint = 'class="ColorScheme-Text" fill="currentColor"'
    if kind == "circle":
        cx, cy, r = data
        return f'{indent}<circle {paint} cx="{cx:.2f}" cy="{cy:.2f}" r="{r:g}"/>'
    if kind == "polygon":
        points = "L".join(f"{x:.2f} {y:.2f}" for x, y in data)
        return f'{indent}<path {paint} d="M{points}Z"/>'
    return f'{indent}<path {paint} d="{data}"/>'


def symbolic_svg(shapes):
    # KDE replaces the style sheet of id current-color-scheme with its text colour; GTK and
    # GNOME Shell override the fill of every circle and path.
    body = "\n".join(shape_svg("  ", shape) for shape in shapes)
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 36 36">
  <style id="current-color-scheme" type="text/css">.ColorScheme-Text {{ color:{SYMBOLIC_COLOUR}; }}</style>
{body}
</svg>
"""


def colour_svg():
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 36 36">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#2f7fd8"/>
      <stop offset="1" stop-color="#1b4f9c"/>
    </linearGradient>
  </defs>
  <rect x="1" y="1" width="34" height="34" rx="7" fill="url(#tile)"/>
  <g transform="translate(18 18) scale(0.82) translate(-18 -18)" fill="#ffffff"
     stroke-linecap="round">
{glyph_svg("    ", "#ffffff")}
  </g>
</svg>
"""


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    text = base64.b64encode(png()).decode("ascii")
    # Adjacent literals of 88 characters: within the line limit, one text to the compiler.
    lines = "\n".join(f'    "{text[i:i + 88]}"' for i in range(0, len(text), 88))
    header = f"""#pragma once

// Written by scripts/make-icons.py: the menu bar's 36 x 36 hub glyph as base64 PNG text, and
// the glyph's geometry in the same 36-unit square for the tray's own drawing.
namespace MenuBarIconData {{
inline constexpr char base64Png[] =
{lines};

inline constexpr double size = {SIZE};
inline constexpr double hubRadius = {HUB_RADIUS};
inline constexpr double spokeLength = {SPOKE_LENGTH};
inline constexpr double dotRadius = {DOT_RADIUS};
inline constexpr int dots = {DOTS};
inline constexpr double lineWidth = {SYMBOLIC_LINE_WIDTH};
inline constexpr double slashWidth = {SLASH_WIDTH};
inline constexpr double slashGap = {SLASH_GAP};
inline constexpr double slashHalfLength = {SLASH_HALF_LENGTH};
}}
"""
    (root / "src/tray/MenuBarIconData.h").write_text(header)
    icons = root / "src/app/icons"
    (icons / "corvane-network-symbolic.svg").write_text(symbolic_svg(glyph_shapes()))
    (icons / "corvane-network-offline-symbolic.svg").write_text(symbolic_svg(offline_shapes()))
    (icons / "corvane-network.svg").write_text(colour_svg())
    print(f"PNG text: {len(text)} characters")


if __name__ == "__main__":
    main()
