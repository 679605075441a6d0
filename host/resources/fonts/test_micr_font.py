#!/usr/bin/python3
"""Tests the outline tracer of generate_micr.py and the faults check_micr.py finds."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the resource folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fontTools.ttLib import TTFont  # noqa: E402

import check_micr  # noqa: E402
import generate_micr  # noqa: E402
from generate_micr import Glyph  # noqa: E402


class TraceTest(unittest.TestCase):
    def test_l_shape_is_one_clockwise_contour_of_corners_only(self):
        # A 2x2-cell square with a 2x1 bar to its right at the bottom.
        cells = {(0, 0), (0, 1), (1, 0), (1, 1), (2, 0), (3, 0)}
        self.assertEqual(generate_micr._trace(cells),
                         [[(0, 0), (0, 2), (2, 2), (2, 1), (4, 1), (4, 0)]])

    def test_hole_runs_the_other_way(self):
        ring = generate_micr._cells([(0, 0, 1.5, 1.5)]) - {(1, 1)}
        outer, hole = generate_micr._trace(ring)
        self.assertEqual(outer, [(0, 0), (0, 3), (3, 3), (3, 0)])
        self.assertEqual(hole, [(1, 1), (2, 1), (2, 2), (1, 2)])

    def test_refused_shapes(self):
        cases = [
            ("corner touch", Glyph("t", (), 2, ((0, 0, 1, 1), (1, 1, 2, 2))), "corner"),
            ("off the grid", Glyph("t", (), 1, ((0, 0, 1.25, 1),)), "half-square grid"),
            ("radius too big", Glyph("t", (), 1, ((0, 0, 1, 9),), rounded={(0, 0): 1.5}), "too short"),
            ("no such corner", Glyph("t", (), 2, ((0, 0, 2, 9),), rounded={(1, 0): 0.5}), "no corner"),
            ("width mismatch", Glyph("t", (), 3, ((0, 0, 2, 9),)), "not 3 squares"),
        ]
        for label, glyph, message in cases:
            with self.subTest(label), self.assertRaisesRegex(ValueError, message):
                generate_micr.draw_glyph(glyph)

    def test_rounded_corner_keeps_the_bounds(self):
        glyph = generate_micr.draw_glyph(Glyph("t", (), 4, ((0, 0, 4, 9),), rounded={(0, 0): 1, (4, 9): 1}))
        glyph.recalcBounds(None)
        self.assertEqual((glyph.xMax - glyph.xMin, glyph.yMin, glyph.yMax), (312, 0, 702))
        # Each rounded corner adds one off-curve point to the four corners.
        self.assertEqual(len(glyph.coordinates), 8)
        self.assertEqual(sum(1 for f in glyph.flags if not f & 1), 2)


def _shift(font, name, dx=0, dy=0):
    glyph = font["glyf"][name]
    glyph.coordinates.translate((dx, dy))
    glyph.recalcBounds(font["glyf"])
    font["hmtx"][name] = (font["hmtx"][name][0], glyph.xMin)


def _move_point(font, name, index, dx, dy):
    glyph = font["glyf"][name]
    x, y = glyph.coordinates[index]
    glyph.coordinates[index] = (x + dx, y + dy)
    glyph.recalcBounds(font["glyf"])


def _set_metrics(font, name, advance=None, lsb=None):
    old_advance, old_lsb = font["hmtx"][name]
    font["hmtx"][name] = (old_advance if advance is None else advance, old_lsb if lsb is None else lsb)


def _unmap(font, char):
    for table in font["cmap"].tables:
        table.cmap.pop(ord(char), None)


def _share(font, char, other):
    for table in font["cmap"].tables:
        table.cmap[ord(char)] = table.cmap[ord(other)]


class CheckFaultsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.good = os.path.join(cls.tmp.name, "good.ttf")
        generate_micr.write_font(cls.good)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def _faults_after(self, change):
        font = TTFont(self.good)
        change(font)
        path = os.path.join(self.tmp.name, "changed.ttf")
        font.recalcTimestamp = False
        font.save(path)
        return check_micr.font_faults(path)

    def test_generated_font_is_clean_and_reproducible(self):
        self.assertEqual(check_micr.font_faults(self.good), [])
        self.assertTrue(check_micr.regenerated_matches(self.good))

    def test_changed_bytes_are_noticed(self):
        with open(self.good, "rb") as f:
            data = bytearray(f.read())
        data[-1] ^= 1
        path = os.path.join(self.tmp.name, "flipped.ttf")
        with open(path, "wb") as f:
            f.write(data)
        self.assertFalse(check_micr.regenerated_matches(path))

    def test_each_fault_is_reported(self):
        cases = [
            ("advance", lambda f: _set_metrics(f, "seven", advance=700), "seven: advance 700"),
            ("space advance", lambda f: _set_metrics(f, "space", advance=600), "space: advance 600"),
            ("raised digit", lambda f: _shift(f, "three", dy=39), "'3': ink from 39 to 741"),
            ("dash height", lambda f: _shift(f, "dash", dy=-78), "'D': ink from 78 to 468"),
            ("off centre", lambda f: _shift(f, "zero", dx=39), "'0': ink not centred"),
            ("outside position", lambda f: _shift(f, "four", dx=-150), "'4': ink from x -48"),
            ("bearing", lambda f: _set_metrics(f, "one", lsb=0), "one: left side bearing 0"),
            ("unmapped", lambda f: _unmap(f, "B"), "'B' is not in the cmap"),
            ("shared", lambda f: _share(f, "C", "A"), "two characters share one glyph"),
            ("slanted", lambda f: _move_point(f, "transit", 1, 39, 0), "is not rectilinear"),
            ("off grid", lambda f: _move_point(f, "eight", 5, 0, 10), "off the half-square grid"),
            ("timestamp", lambda f: setattr(f["head"], "modified", check_micr.TIMESTAMP + 1), "timestamps"),
            ("no post", lambda f: f.__delitem__("post"), "missing table post"),
        ]
        for label, change, expected in cases:
            with self.subTest(label):
                faults = self._faults_after(change)
                self.assertTrue(any(expected in fault for fault in faults), faults)


if __name__ == "__main__":
    unittest.main()
