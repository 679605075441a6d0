#!/usr/bin/python3
"""Checks the committed micr-e13b.ttf against its generator and E-13B.

Fails (exit 1, one line per fault) when the committed file is not what
generate_micr.py makes, or when a glyph breaks the E-13B geometry at 12 pt:
one 0.125-in position is 750 units, one 0.013-in square 78 units, the full
character height nine squares (702 units) from the baseline.

Usage: check_micr.py [font.ttf]   (default: micr-e13b.ttf beside this file)
"""

import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the resource folder
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from fontTools.ttLib import TTFont  # noqa: E402

import generate_micr  # noqa: E402

ADVANCE = 750
SQUARE = 78
HALF = SQUARE // 2
FULL_HEIGHT = 9 * SQUARE
MIN_WIDTH, MAX_WIDTH = 4 * SQUARE, 7 * SQUARE
REQUIRED_TABLES = ("glyf", "loca", "cmap", "hmtx", "hhea", "head", "maxp", "post", "OS/2", "name")
# Ink band (bottom, top) in squares: the on-us symbol is seven squares tall,
# the dash five, both centred on the nine-square band of the other characters.
BANDS = {**{c: (0, 9) for c in "0123456789AB"}, "C": (1, 8), "D": (2, 7)}
FAMILY = "Quillory MICR E13B"
TIMESTAMP = 3786825600


def regenerated_matches(path):
    with tempfile.TemporaryDirectory() as tmp:
        fresh = os.path.join(tmp, "micr-e13b.ttf")
        generate_micr.write_font(fresh)
        with open(fresh, "rb") as a, open(path, "rb") as b:
            return a.read() == b.read()


def segment_faults(name, glyph, glyf):
    """Off-grid points and slanted straight segments."""
    faults = []
    coords, ends, flags = glyph.getCoordinates(glyf)
    start = 0
    for end in ends:
        points = [(coords[i], flags[i] & 1) for i in range(start, end + 1)]
        for i, ((x, y), on) in enumerate(points):
            if (x - glyph.xMin) % HALF or y % HALF:
                faults.append(f"{name}: point ({x}, {y}) is off the half-square grid")
            (nx, ny), next_on = points[(i + 1) % len(points)]
            if on and next_on and x != nx and y != ny:
                faults.append(f"{name}: segment ({x}, {y})-({nx}, {ny}) is not rectilinear")
        start = end + 1
    return faults


def glyph_faults(font, char, glyph_name):
    glyf = font["glyf"]
    glyph = glyf[glyph_name]
    faults = []
    if glyph.numberOfContours <= 0:
        return [f"{char!r}: glyph {glyph_name} has no outline"]
    bottom, top = BANDS[char]
    if (glyph.yMin, glyph.yMax) != (bottom * SQUARE, top * SQUARE):
        faults.append(f"{char!r}: ink from {glyph.yMin} to {glyph.yMax}, "
                      f"expected {bottom * SQUARE} to {top * SQUARE}")
    width = glyph.xMax - glyph.xMin
    if not MIN_WIDTH <= width <= MAX_WIDTH:
        faults.append(f"{char!r}: ink {width} units wide, outside {MIN_WIDTH}-{MAX_WIDTH}")
    if glyph.xMin < 0 or glyph.xMax > ADVANCE:
        faults.append(f"{char!r}: ink from x {glyph.xMin} to {glyph.xMax} leaves its position")
    if abs(glyph.xMin + glyph.xMax - ADVANCE) > 1:
        faults.append(f"{char!r}: ink not centred in its position")
    return faults + segment_faults(char, glyph, glyf)


def font_faults(path):
    font = TTFont(path)
    faults = [f"missing table {t}" for t in REQUIRED_TABLES if t not in font]
    if faults:
        return faults
    head = font["head"]
    if head.unitsPerEm != 1000:
        faults.append(f"unitsPerEm is {head.unitsPerEm}")
    if (head.created, head.modified) != (TIMESTAMP, TIMESTAMP):
        faults.append("head timestamps are not the fixed ones")
    if font["name"].getDebugName(1) != FAMILY:
        faults.append(f"family name is {font['name'].getDebugName(1)!r}")
    hhea = font["hhea"]
    if (hhea.ascent, hhea.descent) != (FULL_HEIGHT, 0):
        faults.append(f"hhea ascent/descent {hhea.ascent}/{hhea.descent}")

    cmap = font["cmap"].getcmap(3, 1)
    if cmap is None or cmap.format != 4:
        return faults + ["no Windows Unicode cmap of format 4"]
    mapped = {}
    for char in BANDS:
        name = cmap.cmap.get(ord(char))
        if name is None:
            faults.append(f"{char!r} is not in the cmap")
            continue
        mapped[char] = name
        faults += glyph_faults(font, char, name)
    if len(set(mapped.values())) != len(mapped):
        faults.append("two characters share one glyph")

    hmtx = font["hmtx"]
    glyf = font["glyf"]
    for name in [".notdef", cmap.cmap.get(0x20)] + list(mapped.values()):
        if name is None:
            faults.append("space is not in the cmap")
            continue
        advance, lsb = hmtx[name]
        if advance != ADVANCE:
            faults.append(f"{name}: advance {advance}")
        if glyf[name].numberOfContours > 0 and lsb != glyf[name].xMin:
            faults.append(f"{name}: left side bearing {lsb} is not its xMin {glyf[name].xMin}")
    return faults


def main(argv):
    path = argv[1] if len(argv) > 1 else generate_micr.DEFAULT_FONT_PATH
    if not os.path.exists(path):
        print(f"{path}: no such file")
        return 1
    faults = [] if regenerated_matches(path) else [f"{path} differs from what generate_micr.py makes"]
    faults += font_faults(path)
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{path}: 14 glyphs, E-13B geometry and generator output match")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
