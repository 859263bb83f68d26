"""The check step, on the finished folder: first the game's own rules, which spellpondervat-check
alone holds, then what make-content's pictures and recordings must be (sizes, frames, length,
loudness) and what the bundled content must hold."""

import concurrent.futures
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

from spellpondervat_tools import listening, speech
from spellpondervat_tools.limits import LIMITS
from spellpondervat_tools.makecontent import media
from spellpondervat_tools.makecontent.common import ROOT, fail
from spellpondervat_tools.makecontent.sources import WORD_LISTS, WORD_RE, WORDS_JSON
from spellpondervat_tools.makecontent.speech import loudest_50ms, words_level

FIXED_PICTURES = [LIMITS["titlePicture"], LIMITS["hideoutPicture"], *LIMITS["pondervatPictures"],
                  *LIMITS["pointerPictures"]]
FIXED_SOUNDS = [LIMITS["wrongSound"], *LIMITS["storySounds"]]

# The intro and the scenes draw these over the title screen, so they cover
# the window's whole width, 550 pixels.
SCENE_WIDTH = LIMITS["windowWidth"]
# Where the game puts a prisoner over the Pondervat frames (frame
# coordinates): centered on x 223, bottom at y 428 while in the jar.  Both
# frames must agree there and on the ground, or the jar would flicker.
JAR_BOX = (100, 238, 346, 452)        # x0, y0, x1, y1 (exclusive)
GROUND_BOX = (0, 578, SCENE_WIDTH, 600)


def ogg_info(path):
    """(seconds, channels, rate) of an Ogg Vorbis recording."""
    seconds, channels, rate, encoding = media.sound_info(path)
    if encoding != "Vorbis":
        fail(f"{path}: not Ogg Vorbis")
    return seconds, channels, rate


def find_checker():
    """The built spellpondervat-check: SPELLPONDERVAT_CHECKER (CTest sets it to the build's), else
    tools/build's.  Looked for before the long build, so that its absence costs a second."""
    given = os.environ.get("SPELLPONDERVAT_CHECKER")
    path = Path(given) if given else ROOT / "build" / "spellpondervat-check"
    if not (path.is_file() and os.access(path, os.X_OK)):
        fail(f"SPELLPONDERVAT_CHECKER names {path}, which is no program" if given else
             f"the game's checker {path} is not built: run tools/build, or set SPELLPONDERVAT_CHECKER "
             "to a built spellpondervat-check")
    return path


def game_rules(content, checker):
    """What the game would meet in the folder, told by its checker; its lines are shown as they are."""
    r = subprocess.run([str(checker), str(content)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    lines = r.stdout.decode(errors="replace").splitlines()
    if r.returncode != 0:
        fail(f"{checker.name} refuses the content (status {r.returncode}):\n  " + "\n  ".join(lines))
    for line in lines:
        print(f"make-content: {checker.name}: {line}")


SOUND_LIMITS = {          # kind: (shortest, longest) in seconds
    "wrong": (0.1, 1.0), "story": (4, 20), "word": (0.2, 2.5), "again": (1, 8),
    "thanks": (1, 12), "intro": (3, 25), "final": (3, 20),
}


def check(content, checker):
    game_rules(content, checker)
    problems = []

    def need(ok, msg):
        if not ok:
            problems.append(msg)
        return ok

    def exists(rel, ext):
        if not need(isinstance(rel, str) and rel.endswith(ext) and ".." not in rel
                    and not rel.startswith("/"), f"bad file name {rel!r}"):
            return False
        return need((content / rel).is_file(), f"{rel}: named in words.json but missing")

    try:
        doc = json.loads((content / WORDS_JSON).read_text(encoding="utf-8"))
    except (OSError, ValueError) as e:
        fail(f"words.json: {e}")
    prisoners, bosses = doc.get("prisoner", []), doc.get("boss", [])
    sounds, images = [], {}

    # prisoners and their words
    need(len(prisoners) >= 12, f"only {len(prisoners)} prisoners, at least 12 wanted")
    owner = {}
    for i, p in enumerate(prisoners):
        tag = f"prisoner {i} ({p.get('image')})"
        need(set(p) <= {"image", "thanks", "saved", "words"}, f"{tag}: unknown keys")
        need(isinstance(p.get("saved", True), bool), f"{tag}: saved must be true/false")
        if exists(p.get("image"), ".png"):
            images[p["image"]] = "prisoner"
        if exists(p.get("thanks"), ".ogg"):
            sounds.append((p["thanks"], "thanks"))
        words = p.get("words", [])
        need(3 <= len(words) <= 6, f"{tag}: {len(words)} words, 3 to 6 wanted")
        for w in words:
            word = w.get("word", "")
            need(word not in owner, f"word {word!r} belongs to two prisoners")
            owner[word] = i
            for key, kind in (("sound", "word"), ("repeat", "again")):
                if exists(w.get(key), ".ogg"):
                    sounds.append((w[key], kind))
    need(len(owner) >= 50, f"only {len(owner)} different words, at least 50 wanted")
    need(any(p.get("saved") is False for p in prisoners), "no prisoner stays behind")
    need(len({p.get("image") for p in prisoners}) == len(prisoners),
         "two prisoners share a picture")
    need(len({p.get("thanks") for p in prisoners}) == len(prisoners),
         "two prisoners share a thanks recording")

    # bosses
    for i, b in enumerate(bosses):
        tag = f"boss {i}"
        frames, pattern, delay = b.get("image", []), b.get("pattern", []), b.get("delay", [])
        need(len(frames) >= 2, f"{tag}: needs 2 or more frames")
        for f in frames:
            if exists(f, ".png"):
                images[f] = "boss"
        for key in ("intro", "final"):
            if exists(b.get(key), ".ogg"):
                sounds.append((b[key], key))
        need(len(pattern) > 0 and all(isinstance(k, int) and 0 <= k < len(frames)
                                      for k in pattern), f"{tag}: pattern index out of range")
        need(len(set(pattern)) >= 2, f"{tag}: pattern shows only one frame")
        need(len(delay) == len(pattern), f"{tag}: delay and pattern differ in length")
        need(all(isinstance(d, int) and 40 <= d <= 3000 for d in delay),
             f"{tag}: delays must be 40 to 3000 ms")
        if i > 0:
            # The checker reads the first boss alone, the one the game plays.
            bw = [w.get("word", "") for w in b.get("words", [])]
            need(len(bw) >= 1, f"{tag}: no words")
            for w in bw:
                need(WORD_RE.match(w) is not None and len(w) <= LIMITS["bossRowLength"],
                     f"{tag}: word {w!r} must be 1 to {LIMITS['bossRowLength']} letters a to z")
                for other in bw:
                    need(other == w or not other.startswith(w),
                         f"{tag}: word {w!r} begins word {other!r}")
        sizes = {(p.w, p.h) for p in (media.Picture(content / f) for f in frames if (content / f).is_file())}
        need(len(sizes) == 1, f"{tag}: frames differ in size {sorted(sizes)}")

    # the fixed files, which the checker has found
    for f in FIXED_SOUNDS:
        sounds.append((f, "wrong" if f == LIMITS["wrongSound"] else "story"))

    # pictures
    pics = {}

    def pic(rel):
        if rel not in pics:
            pics[rel] = media.Picture(content / rel)
        return pics[rel]

    title, hideout = LIMITS["titlePicture"], LIMITS["hideoutPicture"]
    t = pic(title)
    need(t.w == SCENE_WIDTH and t.h <= 390 and t.opaque(),
         f"{title} is {t.w}x{t.h}, want {SCENE_WIDTH} wide, at most 390 high, opaque")
    h = pic(hideout)
    need(h.w == SCENE_WIDTH and h.h == 600 and h.opaque(),
         f"{hideout} is {h.w}x{h.h}, want {SCENE_WIDTH}x600 opaque")
    for a in LIMITS["pointerPictures"]:
        p = pic(a)
        need(16 <= p.w <= 32 and 14 <= p.h <= 26 and p.mode == "RGBA",
             f"{a} is {p.w}x{p.h}, want about 24x20 with alpha")
        need(p.alpha(0, 0) == 0 and p.alpha(p.w - 1, p.h - 1) == 0,
             f"{a}: corners are not transparent")
    frames = LIMITS["pondervatPictures"]
    f1, f2 = pic(frames[0]), pic(frames[1])
    for name, f in zip(frames, (f1, f2)):
        need((f.w, f.h) == (SCENE_WIDTH, 600) and f.opaque(),
             f"{name} is {f.w}x{f.h}, want {SCENE_WIDTH}x600 opaque")
    if (f1.w, f1.h) == (f2.w, f2.h) == (SCENE_WIDTH, 600):
        need(f1.pixels(JAR_BOX) == f2.pixels(JAR_BOX), "the jar differs between frames")
        need(f1.pixels(GROUND_BOX) == f2.pixels(GROUND_BOX),
             "the ground differs between frames")
        need(f1.pixels() != f2.pixels(), "the two Pondervat frames are the same")
    for rel, kind in sorted(images.items()):
        p = pic(rel)
        if kind == "prisoner":
            need(90 <= p.w <= 120 and 110 <= p.h <= 150 and p.mode == "RGBA",
                 f"{rel} is {p.w}x{p.h}, want 90-120 x 110-150 with alpha")
            need(all(p.alpha(x, y) == 0 for x, y in ((0, 0), (p.w - 1, 0))),
                 f"{rel}: top corners are not transparent")
            need(any(p.alpha(x, p.h - 1) > 128 for x in range(p.w)),
                 f"{rel}: nothing touches the bottom edge, it would float")
        else:
            need(p.w <= SCENE_WIDTH and p.h <= 600 and p.opaque(),
                 f"{rel} is {p.w}x{p.h}, want at most {SCENE_WIDTH}x600, opaque")
    for rel in sorted(pics):
        need(pics[rel].filters <= {0},
             f"{rel}: rows are filtered; make-content writes them unfiltered, which decodes faster")
    prisoner_pics = [pic(r).pixels() for r, k in images.items() if k == "prisoner"]
    need(len(set(prisoner_pics)) == len(prisoner_pics),
         "two prisoner pictures are identical")

    # recordings
    loud = shutil.which("sox") is not None

    def sound_problem(item):
        rel, kind = item
        seconds, channels, rate = ogg_info(content / rel)
        lo, hi = SOUND_LIMITS[kind]
        if not lo <= seconds <= hi:
            return f"{rel}: {seconds:.2f} s, want {lo} to {hi} s for a {kind} recording"
        if channels != 1 or rate > 44100:
            return f"{rel}: {channels} channels at {rate} Hz, want mono"
        if loud:
            stat = subprocess.run(["sox", str(content / rel), "-n", "stat"],
                                  stderr=subprocess.PIPE, stdout=subprocess.DEVNULL
                                  ).stderr.decode()
            m = re.search(r"RMS\s+amplitude:\s+([0-9.]+)", stat)
            if not m or float(m.group(1)) < 0.02:
                return f"{rel}: (nearly) silent"
        return None

    with concurrent.futures.ThreadPoolExecutor(speech.workers()) as pool:
        for msg in pool.map(sound_problem, sounds):
            need(msg is None, msg)
    need(len({r for r, _ in sounds}) == len(sounds), "a recording is named twice")
    words = [content / r for r, k in sounds if k == "word" and (content / r).is_file()]
    if loud and words and (content / LIMITS["wrongSound"]).is_file():
        wrong, level = loudest_50ms(content / LIMITS["wrongSound"]), words_level(words)
        need(abs(wrong - level) <= 3,
             f"{LIMITS['wrongSound']}: loudest 50 ms at {wrong:.1f} dBFS, want that of the word "
             f"recordings ({level:.1f} dBFS) within 3 dB")

    # word lists
    lists = sorted((content / WORD_LISTS).glob("*.txt"))
    need(len(lists) >= 3, f"only {len(lists)} word lists")
    for f in lists:
        data = f.read_bytes()
        need(b"\r" not in data and data.endswith(b"\n"),
             f"wordlist/{f.name}: want LF line endings and a final newline")
        lines = data.decode().split("\n")[:-1]
        if lines and lines[0].startswith("#"):
            lines = lines[1:]
        need(len(lines) >= 3, f"wordlist/{f.name}: fewer than 3 words")
        need(len(set(lines)) == len(lines), f"wordlist/{f.name}: a word is listed twice")
        for w in lines:
            need(w in owner, f"wordlist/{f.name}: {w!r} is no prisoner's word")

    # the text of every sentence recording, for spellpondervat-check --listen
    texts = listening.read_transcripts(content)
    need(set(texts) == {r for r, k in sounds if k not in ("wrong", "word")},
         f"{listening.TRANSCRIPTS}: does not give the text of every sentence recording and no other")

    # nothing stray, and small enough to commit
    known = set(FIXED_PICTURES + FIXED_SOUNDS + [WORDS_JSON, listening.TRANSCRIPTS]) | set(images) \
        | {r for r, _ in sounds} | {f"wordlist/{f.name}" for f in lists}
    files = [p for p in content.rglob("*") if p.is_file()]
    for p in files:
        rel = p.relative_to(content).as_posix()
        need(rel in known, f"{rel}: not used by the game")
    total = sum(p.stat().st_size for p in files)
    need(total < 6 * 1024 * 1024, f"content/ is {total / 1048576:.1f} MB, keep it under 6 MB")

    if problems:
        fail("content check failed:\n  " + "\n  ".join(problems))
    print(f"make-content: content OK: {len(prisoners)} prisoners, {len(owner)} words, "
          f"{len(bosses)} boss(es), {len(lists)} word lists, {len(sounds)} recordings, "
          f"{len(files)} files, {total / 1048576:.2f} MB")
