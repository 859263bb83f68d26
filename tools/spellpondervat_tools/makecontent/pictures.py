"""The pictures step: each drawing of tools/content-src/svg rendered with rsvg-convert (one PNG
a frame), every row stored unfiltered, and the opaque scene pictures brought to a palette."""

import re
from pathlib import Path

from spellpondervat_tools.limits import LIMITS
from spellpondervat_tools.makecontent.common import ROOT, SRC, Failure, fail, run
from spellpondervat_tools.makecontent.sources import boss_frame_path
from spellpondervat_tools.makecontent.media import Picture, psnr, write_unfiltered

# The opaque pictures that the game decodes before its first frame besides the title. With a
# palette of 256 colors they decode in about half the time (a third of the bytes to inflate and
# to fault in), and the drawings' flat colors barely change. The frames of a group share one
# palette, so that what they have in common stays the same pixels. Below PALETTE_PSNR (dB) a
# picture would look different, and it keeps its full colors.
PALETTE_GROUPS = [[LIMITS["hideoutPicture"]], LIMITS["pondervatPictures"]]
PALETTE_PSNR = 40


def frame_svg(svg, frame, frames):
    """The drawing with only the parts of one frame showing.  A part may
    belong to several frames (class="frame1 frame2"): the later rule wins."""
    for k in range(1, frames + 1):
        if not re.search(rf'class="[^"]*\bframe{k}\b', svg):
            fail(f"drawing has no part with class frame{k}")
    every = ", ".join(f".frame{k}" for k in range(1, frames + 1))
    style = f"<style>{every} {{ display: none }} .frame{frame} {{ display: inline }}</style>"
    out, n = re.subn(r"(<svg\b[^>]*>)", lambda m: m.group(1) + style, svg, count=1)
    if n != 1:
        fail("drawing has no <svg> element")
    return out


def render(svg_text, dest):
    dest.parent.mkdir(parents=True, exist_ok=True)
    run(["rsvg-convert", "--format=png", "-o", str(dest)], stdin=svg_text.encode())
    write_unfiltered(Picture(dest), dest)


def palettize(stage, group, work):
    """Brings the opaque pictures of group (names in stage) to one shared
    palette of at most 256 colors, nearest color, no dithering, when each
    still looks the same; returns the names that kept their full colors."""
    paths = [stage / rel for rel in group]
    palette = work / f"palette-{group[0]}"
    run(["convert", *map(str, paths), "+append", "+dither", "-colors", "256",
         "-unique-colors", str(palette)])
    kept = []
    for path in paths:
        mapped = work / f"mapped-{path.name}"
        run(["convert", str(path), "+dither", "-remap", str(palette), f"PNG8:{mapped}"])
        full, reduced = Picture(path), Picture(mapped)
        if full.mode != "RGB" or reduced.mode != "P" or psnr(full, reduced) < PALETTE_PSNR:
            kept.append(path.name)
            continue
        write_unfiltered(reduced, path)
    return kept


def picture_jobs(prisoners, bosses):
    """(source svg, frame, frame count, destination relative to content/)."""
    svg = SRC / "svg"
    # Each of the game's own pictures is drawn from the svg of its name; the Pondervat's two
    # frames are one drawing.
    own = [LIMITS["titlePicture"], LIMITS["hideoutPicture"], *LIMITS["pointerPictures"]]
    jobs = [(svg / Path(name).with_suffix(".svg").name, 0, 0, name) for name in own]
    frames = LIMITS["pondervatPictures"]
    jobs += [(svg / "pondervat.svg", k, len(frames), name) for k, name in enumerate(frames, 1)]
    for p in prisoners:
        jobs.append((svg / "prisoners" / f"{p['id']}.svg", 0, 0,
                     f"prisoners/{p['id']}.png"))
    for b in bosses:
        for k in range(1, b["frames"] + 1):
            jobs.append((svg / "boss" / f"{b['name']}.svg", k, b["frames"],
                         boss_frame_path(b, k)))
    return jobs


def make_picture(job, stage):
    src, frame, frames, rel = job
    if not src.exists():
        fail(f"missing drawing {src.relative_to(ROOT)}")
    text = src.read_text(encoding="utf-8")
    if frames:
        try:
            text = frame_svg(text, frame, frames)
        except Failure as e:
            fail(f"{src.relative_to(ROOT)}: {e}")
    render(text, stage / rel)
    return rel
