#!/usr/bin/python3
"""Renders the MICR font through FreeType to a PNG for a visual check.

Top row: the fourteen characters, each in its 0.125-in position with the
baseline and the 0.117-in character height marked. Bottom: a MICR line as
the checks print it.

Usage: render_sample.py [font.ttf] [out.png]
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FONT = os.path.join(HERE, "micr-e13b.ttf")
DEFAULT_OUT = os.path.join(HERE, "..", "..", "..", "docs", "micr-font-sample.png")

CHARS = "0123456789ABCD"
NAMES = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "transit", "amount", "on-us", "dash"]
SAMPLE_LINE = "C001042C A123456780A 12D34567C"
EM_PX = 200          # pixels to the em in the glyph row
ADVANCE = 750        # font units per position
HEIGHT = 702         # character height in font units
UNITS_PER_EM = 1000
MARGIN = 30


def _units(px_per_em, units):
    return round(units * px_per_em / UNITS_PER_EM)


def render(font_path, out_path):
    big = ImageFont.truetype(font_path, EM_PX)
    line_em = 72
    line_font = ImageFont.truetype(font_path, line_em)
    label_font = ImageFont.load_default()

    cell = _units(EM_PX, ADVANCE)
    row_height = _units(EM_PX, HEIGHT)
    line_width = _units(line_em, ADVANCE) * len(SAMPLE_LINE)
    width = max(cell * len(CHARS), line_width) + 2 * MARGIN
    height = MARGIN + row_height + 60 + _units(line_em, HEIGHT) + 2 * MARGIN
    image = Image.new("L", (width, height), 255)
    draw = ImageDraw.Draw(image)

    baseline = MARGIN + row_height
    for i, (ch, name) in enumerate(zip(CHARS, NAMES)):
        left = MARGIN + i * cell
        draw.rectangle([left, baseline - row_height, left + cell - 1, baseline], outline=200)
        draw.text((left, baseline), ch, font=big, fill=0, anchor="ls")
        draw.text((left + 4, baseline + 8), name, font=label_font, fill=90)

    line_baseline = baseline + 60 + _units(line_em, HEIGHT)
    # One string, so the font's own advances space the positions.
    draw.text((MARGIN, line_baseline), SAMPLE_LINE, font=line_font, fill=0, anchor="ls")

    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    image.save(out_path, optimize=True)
    return out_path


def main(argv):
    font_path = argv[1] if len(argv) > 1 else DEFAULT_FONT
    out_path = argv[2] if len(argv) > 2 else DEFAULT_OUT
    print(render(font_path, out_path))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
