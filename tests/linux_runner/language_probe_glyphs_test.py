#!/usr/bin/python3
"""The window check's pixel and script helpers: the glyph comparison tells
text drawn in real glyphs from the same text drawn as a row of
missing-glyph boxes, and from other words, on regions drawn offscreen as a
label is (colored ink on a surface); the script check tells a shown text
with a character of the other Chinese script.

    language_probe_glyphs_test.py UI_FONT_FAMILY_PROGRAM"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    import cairo
    import gi
    import numpy
    gi.require_version("PangoCairo", "1.0")
    from gi.repository import PangoCairo
    import language_probe
except (ImportError, ValueError) as missing:
    print(f"SKIP: {missing}", file=sys.stderr)
    sys.exit(77)


def label(text, size, weight=500, boxes=False):
    """A label's region: dark ink on a light surface, with a margin."""
    families = os.environ["VESSA_UI_FAMILIES"]
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, 420, 3 * size)
    context = cairo.Context(surface)
    context.set_source_rgb(0.97, 0.98, 1.0)
    context.paint()
    context.set_source_rgb(0.1, 0.15, 0.3)
    context.move_to(6, size // 2)
    layout = language_probe.laid_out(context, text, families, size, weight, fallback=not boxes)
    PangoCairo.show_layout(context, layout)
    surface.flush()
    data = numpy.frombuffer(surface.get_data(), dtype=numpy.uint8).reshape(surface.get_height(), surface.get_stride())
    return data[:, :420 * 4].reshape(surface.get_height(), 420, 4)[..., 2::-1].copy()


class GlyphComparisonTest(unittest.TestCase):
    def test_real_glyphs_match_and_boxes_or_other_words_do_not(self):
        cases = [
            ("Japanese", "Vessa Link にサインイン", 15, "セッションの操作"),
            ("Korean", "Vessa Link에 로그인", 16, "세션 작업"),
            ("Chinese", "登录 Vessa Link", 14, "会话操作"),
        ]
        for name, text, size, other in cases:
            with self.subTest(name):
                drawn, measured = language_probe.glyphs_in(label(text, size), text)
                self.assertTrue(drawn, f"{name}, real glyphs: {measured}")
                drawn, measured = language_probe.glyphs_in(label(text, size, boxes=True), text)
                self.assertFalse(drawn, f"{name}, a row of boxes: {measured}")
                drawn, measured = language_probe.glyphs_in(label(other, size), text)
                self.assertFalse(drawn, f"{name}, other words: {measured}")


class OtherScriptTest(unittest.TestCase):
    def test_a_character_of_the_other_chinese_script_is_told(self):
        def shown(*texts):
            return [{"name": text, "text": "", "description": ""} for text in texts]
        traditional = {"locale": "zh_Hant", "script_allowed": language_probe.allowed_in_script("zh_Hant")}
        # 台 is how Taiwan writes it, an exception its rules allow.
        self.assertEqual(language_probe.other_script(traditional, shown("這台電腦", "Vessa Link 1.2")), [])
        faults = language_probe.other_script(traditional, shown("這台電腦", "这台电脑"))
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("这台电脑", faults[0])
        simplified = {"locale": "zh", "script_allowed": ""}
        self.assertEqual(len(language_probe.other_script(simplified, shown("打开文件", "打開檔案"))), 1)
        self.assertEqual(language_probe.other_script({"locale": "ja", "script_allowed": ""}, shown("開く")), [])


if __name__ == "__main__":
    os.environ["VESSA_UI_FAMILIES"] = subprocess.run([sys.argv.pop(1)], capture_output=True, text=True,
                                                     check=True).stdout.strip()
    unittest.main()
