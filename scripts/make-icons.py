#!/usr/bin/env python3
"""Draws the hub glyph (a large dot joined by thin lines to seven smaller dots) and writes it as
the tray's 36 x 36 PNG (base64 text in a C++ header), the symbolic status SVG and the colour app
SVG. Run it again after changing the geometry; its outputs are committed.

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


def symbolic_svg():
    # Panels that follow the colour-scheme convention recolour the class's currentColor.
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 36 36">
  <style id="current-color-scheme" type="text/css">.ColorScheme-Text {{ color:#232629; }}</style>
  <g class="ColorScheme-Text" fill="currentColor" stroke-linecap="round">
{glyph_svg("    ", "currentColor")}
  </g>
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

// Written by scripts/make-icons.py: the tray's 36 x 36 hub glyph as base64 PNG text.
namespace MenuBarIconData {{
inline constexpr char base64Png[] =
{lines};
}}
"""
    (root / "src/ui/MenuBarIconData.h").write_text(header)
    (root / "src/app/icons/corvane-network-symbolic.svg").write_text(symbolic_svg())
    (root / "src/app/icons/corvane-network.svg").write_text(colour_svg())
    print(f"PNG text: {len(text)} characters")


if __name__ == "__main__":
    main()
