#!/usr/bin/python3
"""media: what make-content's check reads of a picture or a recording, and the unfiltered
writer that must keep every pixel.  Runs on the system's Python (Pillow, pypng).

Environment: PYTHONPATH holds the folder of the spellpondervat_tools package.
"""

import subprocess
import tempfile
import unittest
from pathlib import Path

from PIL import Image

from spellpondervat_tools.makecontent.media import MediaError, Picture, psnr, sound_info, write_unfiltered


def drawn(mode, size=(40, 30)):
    """A picture whose rows Pillow stores filtered (a gradient, so that filters pay)."""
    im = Image.new("RGBA", size)
    im.putdata([(x * 6, y * 8, (x + y) * 3, 255 if x else 0) for y in range(size[1]) for x in range(size[0])])
    return im.convert(mode) if mode != "P" else im.convert("RGB").quantize(200, dither=Image.Dither.NONE)


class Pictures(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.tmp = Path(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def test_written_unfiltered_with_the_same_pixels(self):
        for mode in ("RGB", "RGBA", "P"):
            with self.subTest(mode=mode):
                src, out = self.tmp / f"{mode}.png", self.tmp / f"{mode}-out.png"
                drawn(mode).save(src)
                before = Picture(src)
                if mode != "P":       # Pillow filters full-colour rows only
                    self.assertNotEqual(before.filters, {0})
                write_unfiltered(before, out)
                after = Picture(out)
                self.assertEqual(after.filters, {0})
                self.assertEqual((after.w, after.h, after.mode), (40, 30, mode))
                self.assertEqual(after.pixels(), before.pixels())
                self.assertEqual(psnr(before, after), float("inf"))

    def test_alpha_and_boxes(self):
        path = self.tmp / "a.png"
        drawn("RGBA").save(path)
        p = Picture(path)
        self.assertEqual((p.alpha(0, 0), p.alpha(1, 0)), (0, 255))
        self.assertFalse(p.opaque())
        self.assertEqual(len(p.pixels((0, 0, 3, 2))), 3 * 2 * 4)
        drawn("RGB").save(path)
        self.assertTrue(Picture(path).opaque())

    def test_pictures_it_does_not_take(self):
        cases = {
            "not a PNG": lambda p: p.write_bytes(b"GIF89a"),
            "16 bits": lambda p: Image.new("I;16", (4, 4)).save(p),
            "grey": lambda p: Image.new("L", (4, 4)).save(p),
            "interlaced": lambda p: subprocess.run(["convert", "-size", "8x8", "xc:red", "-interlace", "PNG",
                                                    f"PNG24:{p}"], check=True),
            "palette with transparency": lambda p: drawn("P").save(p, transparency=0),
        }
        for name, make in cases.items():
            with self.subTest(name):
                path = self.tmp / "x.png"
                make(path)
                with self.assertRaises(MediaError):
                    Picture(path)


class Recordings(unittest.TestCase):
    def test_length_channels_rate_encoding(self):
        with tempfile.TemporaryDirectory() as d:
            ogg, wav = Path(d) / "a.ogg", Path(d) / "a.wav"
            subprocess.run(["sox", "-n", "-r", "16000", "-c", "2", "-b", "16", str(wav), "synth", "1.5",
                            "sine", "440"], check=True)
            subprocess.run(["oggenc", "-Q", "-o", str(ogg), str(wav)], check=True)
            seconds, channels, rate, encoding = sound_info(ogg)
            self.assertAlmostEqual(seconds, 1.5, places=3)
            self.assertEqual((channels, rate, encoding), (2, 16000, "Vorbis"))
            self.assertNotEqual(sound_info(wav)[3], "Vorbis")
            (Path(d) / "junk.ogg").write_bytes(b"OggS, but no sound")
            with self.assertRaises(MediaError):
                sound_info(Path(d) / "junk.ogg")


if __name__ == "__main__":
    unittest.main()
