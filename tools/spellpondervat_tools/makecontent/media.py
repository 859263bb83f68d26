"""Pictures and recordings as the tools read and write them: PNG through Pillow (pixels) and
pypng (rows as stored), Ogg Vorbis and WAV through sox's soxi and stats."""

import math
import re
import subprocess
import sys
import zlib
from pathlib import Path

try:
    import png
    from PIL import Image, ImageChops, ImageStat
except ImportError as e:
    sys.exit(f"spellpondervat: Python's {e.name} module is missing: install Debian's python3-pil and "
             "python3-png (tools/setup) and run the tool with the system's Python, /usr/bin/python3")


class MediaError(Exception):
    pass


class Picture:
    """An 8-bit RGB, RGBA or palette PNG, not interlaced: its size, mode and pixels (image, in
    RGB or RGBA), and the filter types its stored rows use."""

    MODES = {2: "RGB", 3: "P", 6: "RGBA"}

    def __init__(self, path):
        path = Path(path)
        try:
            with open(path, "rb") as f:
                header = png.Reader(file=f)
                header.preamble()
                # The filter type before each stored row of the inflated image data.
                f.seek(0)
                idat = b"".join(body for kind, body in png.Reader(file=f).chunks() if kind == b"IDAT")
            with Image.open(path) as im:
                im.load()
        except (OSError, png.Error, Image.UnidentifiedImageError) as e:
            raise MediaError(f"{path}: not a PNG file ({e})")
        if header.bitdepth != 8 or header.interlace or header.color_type not in self.MODES:
            raise MediaError(f"{path}: only 8 bit RGB/RGBA or palette, not interlaced, is expected")
        if im.mode == "P" and "transparency" in im.info:
            raise MediaError(f"{path}: a palette with transparency is not expected")
        self.w, self.h = im.size
        self.mode = self.MODES[header.color_type]
        self.stored = im
        self.image = im.convert("RGB") if im.mode == "P" else im
        try:
            self.filters = set(zlib.decompress(idat)[::self.w * {"RGB": 3, "P": 1, "RGBA": 4}[self.mode] + 1])
        except zlib.error as e:
            raise MediaError(f"{path}: broken image data ({e})")

    def pixels(self, box=None):
        return (self.image.crop(box) if box else self.image).tobytes()

    def opaque(self):
        return self.mode != "RGBA" or self.image.getchannel("A").getextrema() == (255, 255)

    def alpha(self, x, y):
        return 255 if self.mode != "RGBA" else self.image.getpixel((x, y))[3]


def psnr(a, b):
    """Peak signal-to-noise ratio in dB of two pictures' RGB pixels."""
    squares = sum(ImageStat.Stat(ImageChops.difference(a.image, b.image)).sum2)
    count = a.w * a.h * 3
    return float("inf") if squares == 0 else 10 * math.log10(255 * 255 * count / squares)


def write_unfiltered(picture, path):
    """Writes picture with every row stored unfiltered (filter type None) at zlib level 9 and only
    the image chunks: the game decodes such rows with a plain copy, two to three times faster
    than filtered ones.  The pixels must stay the same."""
    im = picture.stored
    rows = im.tobytes()
    stride = picture.w * {"RGB": 3, "P": 1, "RGBA": 4}[picture.mode]
    if picture.mode == "P":
        colors = im.getpalette()
        writer = png.Writer(picture.w, picture.h, bitdepth=8, compression=9,
                            palette=[tuple(colors[i:i + 3]) for i in range(0, len(colors), 3)])
    else:
        writer = png.Writer(picture.w, picture.h, bitdepth=8, compression=9, greyscale=False,
                            alpha=picture.mode == "RGBA")
    with open(path, "wb") as f:
        writer.write(f, (rows[i:i + stride] for i in range(0, len(rows), stride)))
    if Picture(path).pixels() != picture.pixels():
        raise MediaError(f"{Path(path).name}: pixels changed when written unfiltered")


def sound_info(path):
    """(seconds, channels, rate, encoding) of a recording, from soxi."""
    r = subprocess.run(["soxi", str(path)], capture_output=True, text=True)
    fields = dict(re.findall(r"^(\w[\w ]*?)\s*:\s*(.*)$", r.stdout, re.M))
    samples = re.match(r"[0-9:.]+ = (\d+) samples", fields.get("Duration", ""))
    if r.returncode != 0 or not samples:
        raise MediaError(f"{path}: soxi cannot read it ({r.stderr.strip()})")
    rate = int(fields["Sample Rate"])
    return int(samples.group(1)) / rate, int(fields["Channels"]), rate, fields.get("Sample Encoding", "")


def loudest_50ms(path):
    """sox's "RMS Pk dB": the RMS of the loudest 50 ms window, in dBFS."""
    r = subprocess.run(["sox", str(path), "-n", "stats"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    m = re.search(r"RMS Pk dB\s+(-?[0-9.]+)", r.stderr.decode())
    if not m:
        raise MediaError(f"sox stats gave no RMS Pk for {path}")
    return float(m.group(1))
