#!/usr/bin/python3
"""Builds micr-e13b.ttf, the E-13B font the checks' MICR line is printed in.

Every glyph is drawn on the E-13B grid: squares of 0.013 in, which at 12 pt
with 1000 units to the em are 78 units. Shapes are unions of rectangles given
in squares (half squares allowed); their outline is traced into rectilinear
TrueType contours, and only the corners named in a glyph's `rounded` list get
a quadratic curve. The output is byte-for-byte reproducible.

Usage: generate_micr.py [output.ttf]   (default: micr-e13b.ttf beside this file)
"""

import os
import sys
from dataclasses import dataclass, field

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UNITS_PER_EM = 1000
SQUARE = 78              # 0.013 in at 12 pt
CELL = SQUARE // 2       # tracing resolution: half a square
ADVANCE = 750            # one 0.125-in character position at 12 pt
CHAR_HEIGHT = 9 * SQUARE  # 702 units, 0.117 in
FAMILY = "Quillory MICR E13B"
STYLE = "Regular"
VERSION = "Version 1.000"
# 2024-01-01T00:00:00Z in seconds since 1904, so rebuilds give the same bytes.
TIMESTAMP = 3786825600

DEFAULT_FONT_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "micr-e13b.ttf")


@dataclass(frozen=True)
class Glyph:
    name: str
    codepoints: tuple
    width: float              # ink width in squares
    rects: tuple              # (x0, y0, x1, y1) in squares, y up from the baseline
    holes: tuple = ()         # rectangles cut out of the ink, same units
    rounded: dict = field(default_factory=dict)  # corner (x, y) in squares -> radius in squares


def _g(name, chars, width, rects, holes=(), rounded=None):
    return Glyph(name, tuple(ord(c) for c in chars), width, tuple(rects), tuple(holes),
                 dict(rounded or {}))


# The fourteen E-13B characters. Digits, transit and amount fill the full nine
# squares; on-us is seven squares tall and dash five, both centred on the band.
GLYPHS = (
    _g("zero", "0", 6,
       [(0, 0, 6, 9)], [(2, 1, 4, 8)],
       {(0, 0): 1, (6, 0): 1, (6, 9): 1, (0, 9): 1,
        (2, 1): 0.5, (4, 1): 0.5, (4, 8): 0.5, (2, 8): 0.5}),
    _g("one", "1", 5,
       [(0.5, 7.5, 2.5, 9), (2.5, 0, 4, 9), (0, 0, 5, 3.5)]),
    _g("two", "2", 4,
       [(0, 8, 4, 9), (3, 4, 4, 9), (0, 4, 4, 5), (0, 0, 2, 5), (0, 0, 4, 1)],
       rounded={(0, 9): 0.5, (4, 9): 1}),
    _g("three", "3", 6,
       [(0, 8, 5, 9), (3.5, 4, 5, 9), (2, 4, 6, 5), (4, 0, 6, 5), (0, 0, 6, 1)],
       rounded={(5, 9): 1, (6, 5): 0.5, (6, 0): 1}),
    _g("four", "4", 7,
       [(0, 2, 1.5, 9), (0, 2, 7, 3), (4, 0, 6, 6)]),
    _g("five", "5", 5,
       [(0, 8, 5, 9), (0, 4, 1, 9), (0, 4, 5, 5), (3, 0, 5, 5), (0, 0, 5, 1)],
       rounded={(5, 5): 1, (5, 0): 1}),
    _g("six", "6", 6,
       [(0, 0, 2, 9), (0, 8, 4.5, 9), (0, 4, 6, 5), (4, 0, 6, 5), (0, 0, 6, 1)],
       rounded={(0, 9): 1, (0, 0): 1, (6, 5): 1, (6, 0): 1}),
    _g("seven", "7", 5,
       [(0, 8, 5, 9), (3.5, 4, 5, 9), (1, 4, 5, 5), (1, 0, 3, 5)]),
    _g("eight", "8", 6,
       [(1, 4, 5, 9), (0, 0, 6, 5)], [(2, 5, 4, 8), (2, 1, 4, 4)],
       {(1, 9): 1, (5, 9): 1, (0, 5): 0.5, (6, 5): 0.5, (0, 0): 1, (6, 0): 1}),
    _g("nine", "9", 6,
       [(0, 4, 6, 9), (3.5, 0, 6, 4)], [(2, 5, 4, 8)],
       {(0, 9): 1, (6, 9): 1, (0, 4): 1}),
    _g("transit", "A\u2446", 6,
       [(0, 0, 2, 9), (3, 0, 6, 3), (3, 6, 6, 9)]),
    _g("amount", "B\u2447", 7,
       [(0, 1, 2, 3), (2.5, 0, 4.5, 9), (5, 6, 7, 8)]),
    _g("onus", "C\u2448", 7,
       [(0, 4, 2, 8), (5, 4, 7, 8), (0, 1, 7, 3)]),
    _g("dash", "D\u2449", 7,
       [(0, 2, 1, 7), (2, 2, 3, 7), (4, 2, 5, 7), (6, 2, 7, 7)]),
)


def _cells(rects):
    """Half-square cells covered by the rectangles, as a set of (col, row)."""
    cells = set()
    for x0, y0, x1, y1 in rects:
        for v in (x0, y0, x1, y1):
            if (v * 2) != int(v * 2):
                raise ValueError(f"{v} is not on the half-square grid")
        for col in range(int(x0 * 2), int(x1 * 2)):
            for row in range(int(y0 * 2), int(y1 * 2)):
                cells.add((col, row))
    return cells


def _trace(cells):
    """Closed contours around the cells, ink on the right (clockwise outside).

    Vertices are in cell units; collinear points are merged away.
    """
    edges = {}
    for col, row in cells:
        sides = (
            ((col - 1, row), (col, row), (col, row + 1)),          # left side, upwards
            ((col, row + 1), (col, row + 1), (col + 1, row + 1)),  # top side, rightwards
            ((col + 1, row), (col + 1, row + 1), (col + 1, row)),  # right side, downwards
            ((col, row - 1), (col + 1, row), (col, row)),          # bottom side, leftwards
        )
        for neighbour, start, end in sides:
            if neighbour not in cells:
                if start in edges:
                    raise ValueError(f"cells touch only at a corner near {start}")
                edges[start] = end
    contours = []
    while edges:
        start = min(edges)
        points = [start]
        point = edges.pop(start)
        while point != start:
            points.append(point)
            point = edges.pop(point)
        contours.append(_drop_collinear(points))
    return contours


def _drop_collinear(points):
    kept = []
    n = len(points)
    for i, (x, y) in enumerate(points):
        px, py = points[i - 1]
        nx, ny = points[(i + 1) % n]
        if not ((px == x == nx) or (py == y == ny)):
            kept.append((x, y))
    return kept


def _check_radii(contour, radii):
    n = len(contour)
    for i, p in enumerate(contour):
        q = contour[(i + 1) % n]
        length = abs(q[0] - p[0]) + abs(q[1] - p[1])
        if radii.get(p, 0) + radii.get(q, 0) > length:
            raise ValueError(f"edge {p}-{q} is too short for its rounded corners")


def _draw_contour(pen, contour, rounded, x_offset):
    """Draws one contour in font units, rounding the listed corners."""
    radii = {p: rounded[(p[0] / 2, p[1] / 2)] * 2 for p in contour if (p[0] / 2, p[1] / 2) in rounded}
    _check_radii(contour, radii)

    def font_point(p):
        return (x_offset + p[0] * CELL, p[1] * CELL)

    def toward(p, q, r):
        dx = (q[0] > p[0]) - (q[0] < p[0])
        dy = (q[1] > p[1]) - (q[1] < p[1])
        return font_point((p[0] + dx * r, p[1] + dy * r))

    n = len(contour)
    current = None
    for i, p in enumerate(contour):
        r = radii.get(p)
        before = font_point(p) if r is None else toward(p, contour[i - 1], r)
        if current is None:
            pen.moveTo(before)
        elif before != current:
            pen.lineTo(before)
        current = before
        if r is not None:
            current = toward(p, contour[(i + 1) % n], r)
            pen.qCurveTo(font_point(p), current)
    pen.closePath()


def draw_glyph(glyph):
    cells = _cells(glyph.rects) - _cells(glyph.holes)
    contours = _trace(cells)
    corners = glyph.rounded
    vertices = {(p[0] / 2, p[1] / 2) for c in contours for p in c}
    missing = set(corners) - vertices
    if missing:
        raise ValueError(f"{glyph.name}: no corner at {sorted(missing)}")
    width = max(p[0] for c in contours for p in c) * CELL
    if width != glyph.width * SQUARE:
        raise ValueError(f"{glyph.name}: ink is {width} units wide, not {glyph.width} squares")
    x_offset = (ADVANCE - width) // 2
    pen = TTGlyphPen(None)
    for contour in contours:
        _draw_contour(pen, contour, corners, x_offset)
    return pen.glyph()


def _notdef():
    """A hollow box, the usual sign of a character the font lacks."""
    pen = TTGlyphPen(None)
    left, right, top = 117, ADVANCE - 117, CHAR_HEIGHT
    inset = SQUARE
    for box in (((left, 0), (left, top), (right, top), (right, 0)),
                ((left + inset, inset), (right - inset, inset),
                 (right - inset, top - inset), (left + inset, top - inset))):
        pen.moveTo(box[0])
        for p in box[1:]:
            pen.lineTo(p)
        pen.closePath()
    return pen.glyph()


def build_font():
    order = [".notdef", "space"] + [g.name for g in GLYPHS]
    glyphs = {".notdef": _notdef(), "space": TTGlyphPen(None).glyph()}
    glyphs.update({g.name: draw_glyph(g) for g in GLYPHS})
    cmap = {0x20: "space"}
    for g in GLYPHS:
        for cp in g.codepoints:
            cmap[cp] = g.name

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    metrics = {}
    for name in order:
        glyph = glyf[name]
        glyph.recalcBounds(glyf)
        metrics[name] = (ADVANCE, getattr(glyph, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=CHAR_HEIGHT, descent=0, lineGap=UNITS_PER_EM - CHAR_HEIGHT)
    fb.setupNameTable({
        "familyName": FAMILY,
        "styleName": STYLE,
        "uniqueFontIdentifier": f"{FAMILY} {STYLE} {VERSION}",
        "fullName": f"{FAMILY} {STYLE}",
        "psName": "QuilloryMICRE13B-Regular",
        "version": VERSION,
    })
    fb.setupOS2(
        sTypoAscender=CHAR_HEIGHT, sTypoDescender=0, sTypoLineGap=UNITS_PER_EM - CHAR_HEIGHT,
        usWinAscent=CHAR_HEIGHT, usWinDescent=0,
        sCapHeight=CHAR_HEIGHT, sxHeight=CHAR_HEIGHT,
        xAvgCharWidth=ADVANCE, achVendID="QLRY", fsType=0,
    )
    fb.setupPost(isFixedPitch=1)
    fb.setupHead(unitsPerEm=UNITS_PER_EM, created=TIMESTAMP, modified=TIMESTAMP)
    fb.setupMaxp()
    return fb.font


def write_font(path):
    font = build_font()
    # Keeps the head's timestamps instead of stamping the time of saving.
    font.recalcTimestamp = False
    font.save(path)


def main(argv):
    path = argv[1] if len(argv) > 1 else DEFAULT_FONT_PATH
    write_font(path)
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
