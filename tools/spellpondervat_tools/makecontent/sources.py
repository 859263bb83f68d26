"""The sources step: the prisoners, words, story and bosses of tools/content-src/, the word
lists, and words.json made of them, with the file names the other steps write."""

import configparser
import re
from pathlib import Path

from spellpondervat_tools import speech, wordsjson
from spellpondervat_tools.limits import LIMITS
from spellpondervat_tools.makecontent.common import ROOT, SRC, fail

WORD_RE = re.compile(r"^[a-z]+$")
ID_RE = re.compile(r"^[a-z][a-z0-9-]*$")
WORDS_JSON = LIMITS["contentFileName"]
WORD_LISTS = LIMITS["wordListFolder"]


def source_lines(path):
    """Yield (line number, fields) of a tab separated file, skipping comments."""
    for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        yield n, [f.strip() for f in line.split("\t")]


def load_prisoners():
    path = SRC / "prisoners.tsv"
    prisoners, seen = [], set()
    for n, f in source_lines(path):
        where = f"{path.name}:{n}"
        if len(f) != 6:
            fail(f"{where}: expected 6 tab separated fields "
                 f"(id saved voice pitch speed thanks), found {len(f)}")
        pid, saved, voice, pitch, speed, thanks = f
        if not ID_RE.match(pid):
            fail(f"{where}: prisoner id {pid!r} must be lowercase letters, digits, '-'")
        if pid in seen:
            fail(f"{where}: prisoner {pid!r} is listed twice")
        if saved not in ("yes", "no"):
            fail(f"{where}: saved must be yes or no, not {saved!r}")
        if voice not in speech.VOICES:
            fail(f"{where}: voice {voice!r} is not one of {', '.join(speech.VOICES)}")
        if not (pitch.lstrip("+-").isdigit() and speed.isdigit() and 50 <= int(speed) <= 200):
            fail(f"{where}: pitch must be cents (-100 to 300 keeps it clear), "
                 "speed a percentage (50 to 200)")
        if not thanks:
            fail(f"{where}: prisoner {pid!r} has no thanks line")
        seen.add(pid)
        prisoners.append({"id": pid, "saved": saved == "yes", "thanks": thanks,
                          "speech": {"voice": voice, "pitch": int(pitch),
                                     "speed": int(speed)},
                          "words": []})
    return prisoners


def load_words(prisoners):
    path = SRC / "words.tsv"
    by_id = {p["id"]: p for p in prisoners}
    owner = {}
    for n, f in source_lines(path):
        where = f"{path.name}:{n}"
        if len(f) not in (2, 3):
            fail(f"{where}: expected tab separated fields: prisoner, word, sentence (optional)")
        pid, word, sentence = (f + [""])[:3]
        if pid not in by_id:
            fail(f"{where}: prisoner {pid!r} is not in prisoners.tsv")
        if not WORD_RE.match(word):
            fail(f"{where}: word {word!r} must be lowercase a to z only")
        if word in owner:
            fail(f"{where}: word {word!r} already belongs to {owner[word]!r}")
        owner[word] = pid
        by_id[pid]["words"].append({"word": word, "sentence": sentence})
    return owner


def load_story():
    """{recording: text}: story.txt's part [story1] is the game's story1.ogg, and so on."""
    path = SRC / "story.txt"
    heading = {Path(name).stem: name for name in LIMITS["storySounds"]}
    parts, current = {}, None
    for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if line.startswith("#") or not line.strip():
            continue
        m = re.match(r"^\[(\w+)\]$", line.strip())
        if m and m.group(1) in heading:
            current = heading[m.group(1)]
            parts[current] = []
        elif current is None:
            fail(f"{path.name}:{n}: text before the first [storyN] heading")
        else:
            parts[current].append(line.strip())
    for stem, name in heading.items():
        if not parts.get(name):
            fail(f"{path.name}: part [{stem}] is missing or empty")
    return {k: " ".join(v) for k, v in parts.items()}


def load_bosses():
    path = SRC / "boss.ini"
    ini = configparser.ConfigParser(interpolation=None)
    ini.read(path, encoding="utf-8")
    bosses = []
    for name in ini.sections():
        s = ini[name]
        where = f"{path.name} [{name}]"
        try:
            frames = int(s["frames"])
            pattern = [int(x) for x in s["pattern"].split()]
            delay = [int(x) for x in s["delay"].split()]
            words = s["words"].split()
            voice = {"voice": s["voice"], "pitch": int(s["pitch"]),
                      "speed": int(s["speed"])}
            intro, final = s["intro"], s["final"]
        except KeyError as e:
            fail(f"{where}: missing key {e}")
        except ValueError as e:
            fail(f"{where}: {e}")
        if not ID_RE.match(name):
            fail(f"{where}: boss name must be lowercase letters, digits, '-'")
        if voice["voice"] not in speech.VOICES:
            fail(f"{where}: voice {voice['voice']!r} is not one of {', '.join(speech.VOICES)}")
        spoken = ", ".join(words[:-1]) + ", and " + words[-1] if len(words) > 1 else words[0]
        bosses.append({"name": name, "frames": frames, "pattern": pattern,
                       "delay": delay, "words": words, "speech": voice,
                       "intro": intro.replace("{words}", spoken), "final": final})
    if not bosses:
        fail(f"{path.name}: no boss section")
    return bosses


def thanks_path(p):
    return f"prisoners/{p['id']}-thanks.ogg"


def word_path(word):
    return f"words/{word}.ogg"


def again_path(word):
    return f"words/{word}-again.ogg"


def boss_frame_path(boss, k):
    return f"boss/{boss['name']}{k}.png"


def words_text(doc):
    try:
        return wordsjson.text(doc)
    except ValueError as e:
        fail(f"internal: {e}")


def json_document(prisoners, bosses):
    doc = {"prisoner": [], "boss": []}
    for p in prisoners:
        entry = {"image": f"prisoners/{p['id']}.png", "thanks": thanks_path(p)}
        if not p["saved"]:
            entry["saved"] = False
        entry["words"] = [{"word": w["word"], "sound": word_path(w["word"]),
                           "repeat": again_path(w["word"])} for w in p["words"]]
        doc["prisoner"].append(entry)
    for b in bosses:
        doc["boss"].append({
            "intro": f"boss/{b['name']}-intro.ogg",
            "final": f"boss/{b['name']}-final.ogg",
            "image": [boss_frame_path(b, k) for k in range(1, b["frames"] + 1)],
            "pattern": b["pattern"], "delay": b["delay"],
            "words": [{"word": w} for w in b["words"]]})
    return doc


def copy_wordlists(stage):
    src = SRC / "wordlists"
    lists = sorted(src.glob("*.txt"))
    if not lists:
        fail(f"no word lists in {src.relative_to(ROOT)}")
    dest = stage / WORD_LISTS
    dest.mkdir(parents=True)
    for f in lists:
        lines = f.read_text(encoding="utf-8").replace("\r\n", "\n").split("\n")
        text = "\n".join(l.rstrip() for l in lines).strip("\n") + "\n"
        (dest / f.name).write_bytes(text.encode())
    return len(lists)
