#!/usr/bin/env python3
"""spellpondervat-pack: the packs it makes, what it reports, what it refuses.

Environment: PACK_TOOL (the script), PACK_CONTENT (the bundled content it
finds on its own), PACK_CHECKER (spellpondervat-check, or empty).
Exits 77 (skipped) without flite, sox, oggenc or the bundled content.
"""

import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

from signals import stderr_at_end, term_worker_thread

from spellpondervat_tools.limits import LIMITS

# The test reads the package; the tool it runs must find the package by itself.
os.environ.pop("PYTHONPATH", None)

TOOL = os.environ.get("PACK_TOOL", "")
CONTENT = Path(os.environ.get("PACK_CONTENT", ""))
CHECKER = os.environ.get("PACK_CHECKER", "")

# Files the game opens by name, whatever words.json says: the build's limits.json lists them.
FIXED = [LIMITS[k] for k in ("titlePicture", "hideoutPicture", "wrongSound")] + \
    [n for k in ("pondervatPictures", "pointerPictures", "storySounds") for n in LIMITS[k]]
# The pack tool's list of the files it wrote.
MANIFEST = ".made-by-spellpondervat-pack.sha256"


def run(*args, cwd, env=None):
    return subprocess.run([TOOL, *map(str, args)], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, env=env)


def seconds(path):
    return float(subprocess.check_output(["soxi", "-D", str(path)], text=True))


def peak(path):
    stat = subprocess.run(["sox", str(path), "-n", "stat"], stderr=subprocess.PIPE, text=True).stderr
    return float(stat.split("Maximum amplitude:")[1].split()[0])


def ogg_infos(paths):
    """path -> (seconds, channels, rate) of Ogg Vorbis recordings, as soxi reads them: one
    soxi a question for them all (it answers a line a file), not four a file."""
    paths = [str(p) for p in paths]
    info = lambda flag: subprocess.check_output(["soxi", flag, *paths], text=True).splitlines()
    kinds, lengths, channels, rates = info("-t"), info("-D"), info("-c"), info("-r")
    assert len(kinds) == len(lengths) == len(channels) == len(rates) == len(paths), "soxi left a file out"
    for path, kind in zip(paths, kinds):
        assert kind.strip() == "vorbis", f"{path}: not Ogg Vorbis"
    return {path: (float(s), int(c), int(r)) for path, s, c, r in zip(paths, lengths, channels, rates)}


def ogg_info(path):
    """(seconds, channels, rate) of an Ogg Vorbis recording, as soxi reads it."""
    return ogg_infos([path])[str(path)]


def game_list(path):
    """A word list as the game reads it."""
    return [l for l in path.read_text(encoding="utf-8").split("\n") if l and not l.startswith("#")]


def tree(folder):
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in Path(folder).rglob("*") if p.is_file()}


class PackChecks:
    """What every pack must be: everything the game opens is there and named
    files are real recordings; nothing of the bundled words is left over."""

    def check_pack(self, out, words, lists):
        doc = json.loads((out / "words.json").read_text(encoding="utf-8"))
        bundled = json.loads((CONTENT / "words.json").read_text(encoding="utf-8"))
        prisoners = doc["prisoner"]
        got = [w["word"] for p in prisoners for w in p["words"]]
        self.assertEqual(sorted(got), sorted(words), "each word exactly once")
        for k, p in enumerate(prisoners):
            self.assertTrue(1 <= len(p["words"]) <= 6, f"prisoner {k}: {len(p['words'])} words")
            base = bundled["prisoner"][k % len(bundled["prisoner"])]
            self.assertEqual((p["image"], p["thanks"], p.get("saved", True)),
                             (base["image"], base["thanks"], base.get("saved", True)),
                             f"prisoner {k} is not bundled prisoner {k % len(bundled['prisoner'])}")
        self.assertEqual(doc["boss"], bundled["boss"])

        named = set(FIXED)
        infos = ogg_infos([out / w[k] for p in prisoners for w in p["words"] for k in ("sound", "repeat")])
        for p in prisoners:
            named.update((p["image"], p["thanks"]))
            for w in p["words"]:
                sound, _, _ = infos[str(out / w["sound"])]
                repeat, channels, rate = infos[str(out / w["repeat"])]
                self.assertTrue(0.2 <= sound <= 2.5, f"{w['sound']}: {sound:.2f} s")
                self.assertGreater(repeat, sound + 0.3, f"{w['repeat']} is no longer than the word")
                self.assertEqual(channels, 1, w["repeat"])
                named.update((w["sound"], w["repeat"]))
        for b in doc["boss"]:
            named.update(b["image"] + [b["intro"], b["final"]])
        files = tree(out)
        listed = dict(reversed(l.split("  ", 1)) for l in files.pop(MANIFEST).decode().splitlines())
        self.assertEqual(listed, {rel: hashlib.sha256(data).hexdigest() for rel, data in files.items()},
                         "the list of the files made is not the pack's")
        for rel in named - {w["sound"] for p in prisoners for w in p["words"]} \
                - {w["repeat"] for p in prisoners for w in p["words"]}:
            self.assertEqual(files.get(rel), (CONTENT / rel).read_bytes(), f"{rel} is not the bundled file")
        # transcripts.tsv: what the sentence recordings say, for spellpondervat-check --listen.
        self.assertEqual(sorted(set(files) - named - {"words.json", "transcripts.tsv"}),
                         sorted(f"wordlist/{name}.txt" for name in lists), "files nobody uses")
        for name, expected in lists.items():
            self.assertEqual(game_list(out / "wordlist" / f"{name}.txt"), expected, name)

        if CHECKER:
            r = subprocess.run([CHECKER, str(out)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
            self.assertEqual(r.returncode, 0, f"spellpondervat-check:\n{r.stdout}")
            self.assertEqual(len(r.stdout.strip().split("\n")), 1, r.stdout)


class MixedInput(PackChecks, unittest.TestCase):
    """A teacher's file with every kind of line in it, saved on Windows."""

    LINES = [
        "\ufeff# spelling, week 12",    # 1
        "",                             # 2
        "sun",                          # 3  played, in no list
        "== animals",                   # 4
        "cat",                          # 5
        "dog",                          # 6
        "Fish",                         # 7  used in lower case
        "cat",                          # 8
        "b2",                           # 9
        "ice cream",                    # 10
        "café",                         # 11
        "   ",                          # 12
        "==  colors ",                 # 13
        "red",                          # 14
        "blue",                         # 15
        "cat",                          # 16
        "# not a word",                 # 17
        "green ",                       # 18
        "supercalifragilistic",         # 19
        "counterrevolution",            # 20 17 letters: the most the typing row holds
        "counterrevolutions",           # 21 18 letters
        "== empty",                     # 22
    ]
    # line: (text in the report, what it must say)
    REPORTS = {
        8: ("'cat'", "already on line 5"),
        9: ("'b2'", "digit"),
        10: ("'ice cream'", "space"),
        11: ("'café'", "a to z"),
        16: ("'cat'", "already on line 5"),
        19: ("'supercalifragilistic'", "17"),
        21: ("'counterrevolutions'", "18 letters"),
        22: ("'empty'", "no words"),
    }

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp())
        (cls.tmp / "week12.txt").write_bytes("\r\n".join(cls.LINES).encode("utf-8") + b"\r\n")
        cls.r = run("week12.txt", "week12", cwd=cls.tmp)
        cls.out = cls.tmp / "week12"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_made(self):
        self.assertEqual(self.r.returncode, 0, self.r.stderr)
        self.check_pack(self.out, ["sun", "cat", "dog", "fish", "red", "blue", "green", "counterrevolution"],
                        {"animals": ["cat", "dog", "fish"],
                         "colors": ["red", "blue", "cat", "green", "counterrevolution"]})
        self.assertIn("8/8 words", self.r.stderr)
        self.assertIn("written with capitals, used in lower case: Fish", self.r.stderr)
        self.assertEqual(sorted(p.name for p in self.tmp.iterdir()), ["week12", "week12.txt"],
                         "a work folder was left behind")

    def test_reports_name_the_lines(self):
        reports = {}
        for line in self.r.stderr.splitlines():
            if line.startswith("spellpondervat-pack: week12.txt:"):
                n = int(line.split(":")[2])
                reports[n] = line
        self.assertEqual(sorted(reports), sorted(self.REPORTS), self.r.stderr)
        for n, (text, reason) in self.REPORTS.items():
            with self.subTest(line=n):
                self.assertIn(text, reports[n])
                self.assertIn(reason, reports[n])


class ManyFormats(PackChecks, unittest.TestCase):
    """Several files of different formats make one pack, a list each; a file
    that is no word list is named and the others still make the pack."""

    FILES = {
        "farm.txt": b"Farm Animals\nCOW\nPIG\n",
        "wood.kvtml": b'<?xml version="1.0" encoding="UTF-8"?>\n'
                      b'<!DOCTYPE kvtml PUBLIC "kvtml2.dtd" "http://edu.kde.org/kvtml/kvtml2.dtd">\n'
                      b'<kvtml version="2.0"><information><title>Woodland Creatures</title></information>'
                      b'<entries><entry id="0"><inactive>false</inactive><translation id="0"><text>bear</text>'
                      b'<comment>Large heavy animal with thick fur</comment></translation></entry>'
                      b'<entry id="1"><inactive>true</inactive><translation id="0"><text>owl</text>'
                      b'</translation></entry></entries></kvtml>\n',
        "homophones.csv": "\ufeffWord;Sentence\r\nto;I walk to school.\r\ntwo;Two shoes.\r\n"
                          "pig;A pink farm animal\r\n".encode(),
        "photo.txt": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR",
        "numbers.txt": "".join(f"{n}\n" for n in range(1, 13)).encode(),
    }

    def test_pack(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, data in self.FILES.items():
                Path(tmp, name).write_bytes(data)
            r = run(*self.FILES, "pack", cwd=tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            out = Path(tmp, "pack")
            self.check_pack(out, ["cow", "pig", "bear", "to", "two"],
                            {"Farm Animals": ["cow", "pig"], "Woodland Creatur": ["bear"],
                             "homophones": ["to", "two", "pig"]})
            for text in ("photo.txt is not a text file (it holds binary data); not used",
                         "wood.kvtml: 1 entry marked inactive left out",
                         "written with capitals, used in lower case: COW, PIG",
                         "4 words got a sentence",
                         "numbers.txt: no word that can be typed",
                         "... and 2 more words left out or given twice"):
                self.assertIn(text, r.stderr)
            # Ten words are named with their reason, then a count.
            self.assertEqual([l.split(": ")[1] for l in r.stderr.splitlines() if "' left out: " in l],
                             [f"numbers.txt:{n}" for n in range(1, 11)])
            # The repeat recording says the sentence between the word and the word again.
            plain, _, _ = ogg_info(out / "words" / "cow-again.ogg")
            told, _, _ = ogg_info(out / "words" / "bear-again.ogg")
            self.assertGreater(told, plain * 1.3, "bear's sentence was not spoken")


class SharingOut(PackChecks, unittest.TestCase):
    """How many prisoners hold the words: enough for a full game of ten, and
    never more than six words each, wrapping round the bundled prisoners."""

    # Real words, none of the bundled ones, that the recognizer hears at the first try: made-up
    # words were each spoken in every voice and rate before the tool gave up on them, which took
    # most of this file's time (55 against 36 CPU-s for these packs).
    WORDS = """antelope baboon badger beaver bison buffalo bull camel cattle cheetah chicken chipmunk
        cobra coyote crab crane crow deer dogfish dolphin donkey dove eagle echidna eland
        elephant falcon ferret finch flamingo gazelle gerbil giraffe goat goose gorilla guanaco
        hamster hare hawk hedgehog heron hippo horse human hyena jackal jaguar kangaroo koala
        ladybug leopard lion llama lobster lynx manatee midge mink mole monkey moose mosquito
        ostrich otter oyster panda parrot peacock pelican penguin pigeon rabbit raccoon raven
        reindeer rhino seagull seal shark sheep snail snake""".split()

    def words(self, n):
        self.assertLessEqual(n, len(self.WORDS))
        return self.WORDS[:n]

    def test_prisoner_counts(self):
        bundled = len(json.loads((CONTENT / "words.json").read_text())["prisoner"])
        for n, prisoners in ((4, 4), (20, 10), (60, 10), (61, 11), (6 * bundled + 5, bundled + 1)):
            with self.subTest(words=n), tempfile.TemporaryDirectory() as tmp:
                words = self.words(n)
                half = n // 2
                text = "== first\n" + "\n".join(words[:half]) + "\n== second\n" + "\n".join(words[half:])
                Path(tmp, "in.txt").write_text(text + "\n")
                r = run("in.txt", "pack", cwd=tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                out = Path(tmp, "pack")
                doc = json.loads((out / "words.json").read_text())
                self.assertEqual(len(doc["prisoner"]), prisoners)
                self.check_pack(out, words, {"first": words[:half], "second": words[half:]})
                # A game on one list should still free many prisoners.
                holders = {k for k, p in enumerate(doc["prisoner"])
                           for w in p["words"] if w["word"] in words[:half]}
                self.assertEqual(len(holders), min(half, prisoners))


class SentencesAndRecordings(unittest.TestCase):
    """word<TAB>sentence lines, and a teacher's recordings: one good, one that
    cannot be decoded, one word without."""

    INPUT = "two\tI have two hands.\ntoo\ncat\tThe cat says meow.\ncat\tA second one.\ndog\nsun\n"

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp())
        (cls.tmp / "words.txt").write_text(cls.INPUT)
        rec = cls.tmp / "rec"
        rec.mkdir()
        # Quiet, with a second of silence around it, as a classroom microphone gives.
        subprocess.run(["sox", str(CONTENT / "words" / "cat.ogg"), str(rec / "cat.wav"),
                        "vol", "0.3", "pad", "1", "1"], check=True)
        (rec / "dog.ogg").write_bytes(b"OggS, but no sound")
        cls.plain = run("words.txt", "plain", cwd=cls.tmp)
        cls.own = run("words.txt", "own", "--recordings", "rec", cwd=cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_sentences(self):
        self.assertEqual(self.plain.returncode, 0, self.plain.stderr)
        out = self.tmp / "plain"
        doc = json.loads((out / "words.json").read_text())
        self.assertEqual([w["word"] for p in doc["prisoner"] for w in p["words"]],
                         ["two", "too", "cat", "dog", "sun"])
        # "two. I have two hands. Spell two." against "too. Spell too."
        self.assertGreater(seconds(out / "words/two-again.ogg"), seconds(out / "words/too-again.ogg") + 0.8)
        self.assertIn("'too' and 'two' sound alike", self.plain.stderr)
        self.assertIn("give 'too' a sentence", self.plain.stderr)
        self.assertNotIn("give 'two'", self.plain.stderr)
        self.assertIn("words.txt:4: a second sentence for 'cat' is left out: the repeat says the one on line 3",
                      self.plain.stderr)
        # spellpondervat-check --listen reads which words have a sentence; the game ignores it.
        self.assertEqual({w["word"]: w.get("sentence") for p in doc["prisoner"] for w in p["words"]},
                         {"two": "I have two hands.", "too": None, "cat": "The cat says meow.", "dog": None,
                          "sun": None})

    def test_recordings(self):
        self.assertEqual(self.own.returncode, 0, self.own.stderr)
        self.assertIn("own: 5 words (1 of the recordings your own)", self.own.stdout)
        self.assertIn("rec/dog.ogg: cannot be decoded", self.own.stderr)
        self.assertIn("'dog' is spoken instead", self.own.stderr)
        plain, own = tree(self.tmp / "plain"), tree(self.tmp / "own")
        for rel in ("words/dog.ogg", "words/dog-again.ogg", "words/sun.ogg", "words/two.ogg"):
            self.assertEqual(own[rel], plain[rel], f"{rel} is not the spoken one")
        self.assertNotEqual(own["words/cat.ogg"], plain["words/cat.ogg"], "the teacher's cat.wav is not used")
        self.assertNotEqual(own["words/cat-again.ogg"], plain["words/cat-again.ogg"],
                            "the repeat does not start with the teacher's word")
        cat = self.tmp / "own" / "words" / "cat.ogg"
        self.assertLess(seconds(cat), seconds(self.tmp / "rec" / "cat.wav") - 1.5, "silence not trimmed")
        self.assertGreater(peak(cat), 0.8, "not brought to the voices' level")


class RecordingNames(unittest.TestCase):
    """The teacher's recordings: named as the word was written, and ones no
    word takes a minute to say."""

    def test_table(self):
        with tempfile.TemporaryDirectory() as name:
            tmp = Path(name)
            (tmp / "days.txt").write_text("Monday\ndog\nsun\n")
            rec = tmp / "rec"
            rec.mkdir()
            subprocess.run(["sox", str(CONTENT / "words" / "cat.ogg"), str(rec / "Monday.WAV")], check=True)
            subprocess.run(["sox", "-n", "-r", "8000", "-b", "8", "-c", "1", str(rec / "sun.wav"),
                            "synth", "61", "sine", "440"], check=True)
            shutil.copy(rec / "Monday.WAV", rec / "dog.wav")
            os.truncate(rec / "dog.wav", 2 << 30)      # sparse: costs no disk
            before = {p.name: p.stat().st_size for p in rec.iterdir()}
            r = run("days.txt", "pack", "--recordings", "rec", cwd=tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("pack: 3 words (1 of the recordings your own)", r.stdout)
            for line in ["written with capitals, used in lower case: Monday",
                         "rec/dog.wav: is 2147 MB, more than a recording of a minute; 'dog' is spoken instead",
                         "rec/sun.wav: is 1 min 1 s long; a recording is at most a minute; 'sun' is spoken instead"]:
                self.assertIn(line, r.stderr)
            self.assertNotIn("no word of the pack is called so", r.stderr)
            self.assertEqual({p.name: p.stat().st_size for p in rec.iterdir()}, before)


class Listening(unittest.TestCase):
    """Words the recognizer does not confirm are named, and the pack is still made."""

    def test_not_confirmed_and_no_recognizer(self):
        with tempfile.TemporaryDirectory() as name:
            tmp = Path(name)
            (tmp / "in.txt").write_text("cat\ndog\n")
            deaf, bare = tmp / "deaf", tmp / "bare"
            deaf.mkdir()
            bare.mkdir()
            # A recognizer that hears "dog" in everything.
            (deaf / "pocketsphinx_continuous").write_text("#!/bin/sh\necho dog\n")
            (deaf / "pocketsphinx_continuous").chmod(0o755)
            for tool in ("python3", "flite", "sox", "oggenc", "soxi", "RHVoice-test"):
                if shutil.which(tool):
                    os.symlink(shutil.which(tool), bare / tool)
            cases = [
                (f"{deaf}:{os.environ['PATH']}", "stdout", "not confirmed: cat: "),
                (str(bare), "stderr", "the words are not checked by ear: listening needs the speech "
                                      "recognizer: install the Debian packages pocketsphinx"),
            ]
            for k, (path, stream, message) in enumerate(cases):
                with self.subTest(path=path):
                    r = run("in.txt", f"pack{k}", cwd=tmp, env={**os.environ, "PATH": path})
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn(message, getattr(r, stream))
                    self.assertTrue((tmp / f"pack{k}" / "words" / "cat.ogg").is_file())
            first, second = tree(tmp / "pack0"), tree(tmp / "pack1")
            self.assertEqual(first["words/cat.ogg"], second["words/cat.ogg"],
                             "a word never confirmed keeps the first voice")
            self.assertIn("record these yourself", run("in.txt", "again", cwd=tmp,
                          env={**os.environ, "PATH": cases[0][0]}).stdout)


class Accent(unittest.TestCase):
    """--accent uk speaks in a British voice and keeps British spellings as written;
    without one installed it says how to get the clearest."""

    def test_british(self):
        with tempfile.TemporaryDirectory() as name:
            tmp = Path(name)
            (tmp / "in.txt").write_text("colour\ngrey\n")
            r = run("in.txt", "pack", "--accent", "uk", cwd=tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stdout, r"spoken by (RHVoice's alan|festival's rab);")
            words = [w["word"] for p in json.loads((tmp / "pack" / "words.json").read_text())["prisoner"]
                     for w in p["words"]]
            self.assertEqual(sorted(words), ["colour", "grey"])
            self.assertEqual(game_list(tmp / "pack" / "wordlist" / "in.txt"), ["colour", "grey"])
            # A PATH with the tools but no British voice.
            bare = tmp / "bare"
            bare.mkdir()
            for tool in ("python3", "flite", "sox", "oggenc", "soxi"):
                os.symlink(shutil.which(tool), bare / tool)
            r = run("in.txt", "pack2", "--accent", "uk", cwd=tmp, env={**os.environ, "PATH": str(bare)})
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("no voice of the accent uk is installed: the clearest is alan, it is RHVoice's, "
                          "in Debian's non-free section", r.stderr)
            self.assertFalse((tmp / "pack2").exists())


class Refusals(unittest.TestCase):
    """Bad usage and bad input make nothing, and nothing is overwritten by mistake."""

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp())
        (self.tmp / "ok.txt").write_text("cat\ndog\nsun\n")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def expect(self, args, status, message):
        before, names = tree(self.tmp), sorted(p.name for p in self.tmp.iterdir())
        r = run(*args, cwd=self.tmp)
        self.assertEqual(r.returncode, status, r.stderr)
        self.assertIn(message, r.stderr)
        self.assertEqual(tree(self.tmp), before, "files changed")
        self.assertEqual(sorted(p.name for p in self.tmp.iterdir()), names, "folders changed")

    def test_bad_usage_and_input(self):
        cases = [
            # (input text or None, arguments, status, message)
            (None, [], 2, "usage"),
            (None, ["ok.txt"], 2, "usage"),
            (None, ["ok.txt", "out", "--color"], 2, "unrecognized"),
            (None, ["missing.txt", "out"], 1, "cannot read missing.txt"),
            (None, ["ok.txt", "out", "--voice", "xx-nonesuch"], 1,
             "no voice 'xx-nonesuch': the voices are bdl, clb, alan, rms, awb, slt, rab (RHVoice's bdl is heard "
             "most clearly)"),
            (None, ["ok.txt", "out", "--recordings", "nowhere"], 1, "--recordings nowhere: there is no such folder"),
            (None, ["ok.txt", "out", "--content", "."], 1, "not a content folder"),
            ("== seventeen-letters\ncat\n", ["in.txt", "out"], 1, "in.txt:1: group name 'seventeen-letters' is 17"),
            ("== a\ncat\n== b\ndog\n== a\nsun\n", ["in.txt", "out"], 1, "in.txt:5: group 'a' already starts on line 1"),
            ("== ../up\ncat\n", ["in.txt", "out"], 1, "cannot be a file name"),
            ("Ca t\n# only comments\n\n42\n", ["in.txt", "out"], 1, "no word that can be typed"),
            (None, ["missing.txt", "gone.txt", "out"], 1, "no word could be used"),
        ]
        for text, args, status, message in cases:
            with self.subTest(args=args, text=text):
                if text is not None:
                    (self.tmp / "in.txt").write_text(text)
                self.expect(args, status, message)
                (self.tmp / "in.txt").unlink(missing_ok=True)

    def test_no_overwrite(self):
        other = self.tmp / "notes"
        other.mkdir()
        (other / "lesson.txt").write_text("keep me")
        self.expect(["ok.txt", "notes"], 1, "use --force")
        self.expect(["ok.txt", "notes", "--force"], 1, "not a word pack")
        (self.tmp / "afile").write_text("x")
        self.expect(["ok.txt", "afile"], 1, "not a folder")

        self.assertEqual(run("ok.txt", "pack", cwd=self.tmp).returncode, 0)
        self.expect(["ok.txt", "pack"], 1, "use --force")
        # --force must not delete the teacher's own word file.
        shutil.copy(self.tmp / "ok.txt", self.tmp / "pack" / "mine.txt")
        self.expect(["pack/mine.txt", "pack", "--force"], 1, "holds the input file")
        # A pack made before the tool listed its files: --force cannot tell them from the teacher's.
        (self.tmp / "pack" / MANIFEST).unlink()
        (self.tmp / "pack" / "mine.txt").unlink()
        self.expect(["ok.txt", "pack", "--force"], 1, f"has no list of the files spellpondervat-pack made in it")

    def test_force_replaces_a_pack(self):
        (self.tmp / "pack").mkdir()   # an empty folder is no one's work
        self.assertEqual(run("ok.txt", "pack", cwd=self.tmp).returncode, 0)
        old = tree(self.tmp / "pack")
        (self.tmp / "new.txt").write_text("== new\ncat\nmoon\n")
        r = run("new.txt", "pack", "--force", "--voice", "slt", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        new = tree(self.tmp / "pack")
        doc = json.loads(new["words.json"])
        self.assertEqual(sorted(w["word"] for p in doc["prisoner"] for w in p["words"]), ["cat", "moon"])
        self.assertNotIn("words/dog.ogg", new)
        self.assertIn("wordlist/new.txt", new)
        self.assertNotEqual(new["words/cat.ogg"], old["words/cat.ogg"], "--voice made no difference")
        self.assertEqual(sorted(p.name for p in self.tmp.iterdir()), ["new.txt", "ok.txt", "pack"])


def fake_tool(bin_dir, name, before):
    """bin_dir/name runs the shell lines before, once, then the real tool: a
    step of the run at which the test acts, without guessing at times."""
    real = shutil.which(name)
    done = bin_dir / f"{name}.done"
    script = bin_dir / name
    script.write_text(f'#!/bin/sh\nif [ ! -e "{done}" ]; then : > "{done}"\n{before}\nfi\nexec "{real}" "$@"\n')
    script.chmod(0o755)


def hidden(folder):
    return sorted(p.name for p in Path(folder).iterdir() if p.name.startswith("."))


def as_nobody():
    """The command prefix that runs the tool as a user who may not write
    where root may; none when not root already."""
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []


class Placing(unittest.TestCase):
    """Nothing anyone else owns is replaced or left behind: OUTDIR as it is
    found, as it changes during the run, and where it cannot be written."""

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp())
        self.tmp.chmod(0o755)
        (self.tmp / "ok.txt").write_text("cat\ndog\n")
        (self.tmp / "bin").mkdir()
        (self.tmp / "temp").mkdir()
        self.env = {**os.environ, "PATH": f"{self.tmp / 'bin'}:{os.environ['PATH']}", "TMPDIR": str(self.tmp / "temp")}

    def tearDown(self):
        subprocess.run(["chmod", "-R", "u+w", str(self.tmp)])
        shutil.rmtree(self.tmp)

    def pack(self, *args, prefix=()):
        return subprocess.run([*prefix, TOOL, *map(str, args)], cwd=self.tmp, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=self.env)

    def words(self, pack):
        doc = json.loads((self.tmp / pack / "words.json").read_text())
        return sorted(w["word"] for p in doc["prisoner"] for w in p["words"])

    def test_table(self):
        t = self.tmp
        other = f"cd {t} && PATH={os.environ['PATH']} {TOOL} other.txt week > other.log 2>&1; echo $? >> other.log"
        # name: (set-up before the run, fake tool and what it does first, arguments, status,
        #        message, OUTDIR's words afterwards or None, files that must stay as they are)
        cases = {
            "--force with recordings and a teacher's file inside": (
                "pack ok.txt pack; mkdir pack/my-recordings; cp CAT pack/my-recordings/because.wav; "
                "echo notes > pack/notes.txt", None, ["ok.txt", "pack", "--force", "--recordings", "pack/my-recordings"],
                1, "pack holds the recordings; not replacing it", ["cat", "dog"],
                ["pack/notes.txt", "pack/my-recordings/because.wav"]),
            "--force with a teacher's file inside": (
                "pack ok.txt pack; echo notes > pack/notes.txt; mkdir pack/photos", None, ["ok.txt", "pack", "--force"], 1,
                "--force replaces only the files spellpondervat-pack made, and pack holds others: pack/notes.txt, "
                "pack/photos; move them out of pack first", ["cat", "dog"], ["pack/notes.txt"]),
            "--force, and a teacher's file put in during the run": (
                "pack ok.txt pack", ("oggenc", f"echo marks > {t}/pack/marks.txt"), ["new.txt", "pack", "--force"], 1,
                "pack changed while the pack was made", ["cat", "dog"], ["pack/marks.txt"]),
            "--force replaces a pack the tool made, and nothing else": (
                "pack ok.txt pack", None, ["new.txt", "pack", "--force"], 0, "", ["moon", "sun"], []),
            "OUTDIR appearing during a run": (
                "", ("oggenc", f"mkdir {t}/week; echo x > {t}/week/marks.txt"), ["ok.txt", "week"], 1,
                "week appeared while the pack was made (another spellpondervat-pack run, or someone else); "
                "it is left as it is, and this pack was not placed", None, ["week/marks.txt"]),
            "an empty OUTDIR filled during a run": (
                "mkdir week", ("oggenc", f"echo x > {t}/week/marks.txt"), ["ok.txt", "week"], 1,
                "week was filled while the pack was made", None, ["week/marks.txt"]),
            "two pack runs at once": (
                "echo moon > other.txt", ("flite", other), ["ok.txt", "week"], 1,
                "week appeared while the pack was made", ["moon"], ["other.log"]),
            "dangling symlink as OUTDIR": (
                "ln -s nowhere link", None, ["ok.txt", "link"], 1,
                "link is a symbolic link to nowhere, which does not exist; give the folder itself", None, []),
            "symlink to a folder as OUTDIR": (
                "mkdir real; ln -s real link", None, ["ok.txt", "link"], 0, "", None, []),
            "root of a mounted disk": (
                "", None, ["ok.txt", "/"], 1, "/ is the root of a mounted disk; give a folder on it, such as /pack",
                None, []),
            "missing parent folders are made": (
                "", None, ["ok.txt", "term/week3/pack"], 0, "made the folder term/week3 for the pack", None, []),
            "a FIFO given as a word file": (
                "mkfifo list.txt", None, ["list.txt", "pack"], 1,
                "list.txt is a named pipe (FIFO), not a file; give a word file; not used", None, []),
            "a recognizer that never answers": (
                "", ("pocketsphinx_continuous", "exec sleep 600"), ["ok.txt", "pack"], 0,
                "the speech recognizer stopped answering (pocketsphinx_continuous did not answer within 5 s on",
                ["cat", "dog"], []),
            "a long pack is said before it starts": (
                "python3 -c 'print(*(a + b + c for a in \"bdfgklmnp\" for b in \"aeiou\" for c in \"gkmnpt\"), sep=\"\\n\")' "
                "> long.txt", ("oggenc", "exit 1"), ["long.txt", "pack"], 1,
                "270 words in 1 word list: making their voices takes about", None, []),
        }
        for name, (setup, fake, args, status, message, words, kept) in cases.items():
            with self.subTest(name):
                # A short limit only where the recognizer hangs: elsewhere a tool may wait on a whole
                # other run (two at once), which a loaded machine makes slow.
                self.env.pop("SPELLPONDERVAT_SPEECH_TIMEOUT", None)
                for p in list(t.iterdir()):
                    if p.name not in ("ok.txt", "bin", "temp"):
                        subprocess.run(["rm", "-rf", str(p)])
                for p in (t / "bin").iterdir():
                    p.unlink()
                (t / "new.txt").write_text("moon\nsun\n")
                script = setup.replace("pack ok.txt", f"{TOOL} ok.txt").replace("CAT", str(CONTENT / "words/cat.ogg"))
                subprocess.run(["sh", "-ec", script], cwd=t, check=True, env=self.env, stdout=subprocess.DEVNULL)
                if fake:
                    fake_tool(t / "bin", *fake)
                before = {k: (t / k).read_bytes() for k in kept if (t / k).exists()}
                if fake and fake[0] == "pocketsphinx_continuous":
                    self.env["SPELLPONDERVAT_SPEECH_TIMEOUT"] = "5"
                r = self.pack(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertTrue(any(message in line for line in r.stderr.splitlines()), r.stderr)
                self.assertNotIn("Traceback", r.stderr)
                for k in kept:
                    self.assertEqual((t / k).read_bytes(), before.get(k, (t / k).read_bytes()), k)
                if words is not None:
                    self.assertEqual(self.words(args[1] if args[1] != "ok.txt" else "pack"), words)
                self.assertEqual(hidden(t) + hidden(t / "term" / "week3" if (t / "term").exists() else t),
                                 [], "a hidden work folder was left")
                self.assertEqual(list((t / "temp").iterdir()), [], "temporary files left")
                if name == "two pack runs at once":
                    self.assertEqual((t / "other.log").read_text().split()[-1], "0", "the other run lost")
                if name == "symlink to a folder as OUTDIR":
                    self.assertTrue((t / "link").is_symlink() and (t / "real" / "words.json").is_file())

    def test_unwritable(self):
        """As a user who may not write there: one line, nothing made."""
        t = self.tmp
        self.assertEqual(self.pack("ok.txt", "pack").returncode, 0)
        # That user runs a copy: the source tree may lie in a folder only its owner enters.
        tool = t / "tools" / "spellpondervat-pack"
        tool.parent.mkdir()
        shutil.copy(TOOL, tool)
        shutil.copytree(Path(TOOL).resolve().parent / "spellpondervat_tools", tool.parent / "spellpondervat_tools",
                        ignore=shutil.ignore_patterns("__pycache__"))
        # limits.json beside the package, as installed: the build folder may be closed to that user.
        shutil.copy(os.environ["SPELLPONDERVAT_LIMITS"], tool.parent / "limits.json")
        shutil.copytree(CONTENT, t / "content")
        if subprocess.run([*as_nobody(), "test", "-x", str(tool)]).returncode != 0:
            self.skipTest(f"{t} cannot be entered by another user")
        (t / "ro").mkdir(mode=0o555)
        for p in [t / "pack", *(t / "pack").rglob("*")]:
            p.chmod(p.stat().st_mode & ~0o222)
        (t / "temp").chmod(0o777)
        cases = [(["ok.txt", "ro/pack"], "cannot make ro/pack: "),
                 (["ok.txt", "pack", "--force"], "cannot replace pack: ")]
        for args, message in cases:
            with self.subTest(args=args):
                env = {k: v for k, v in self.env.items() if k != "SPELLPONDERVAT_LIMITS"}
                r = subprocess.run([*as_nobody(), str(tool), *args], cwd=t, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=env)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(list((t / "ro").iterdir()) + [p for p in t.iterdir() if p.name.startswith(".")], [])
                self.assertEqual(self.words("pack"), ["cat", "dog"])

    def test_signals_end_cleanly(self):
        """Ctrl-C or SIGTERM while the recognizer hangs: no pack, no work files."""
        t = self.tmp
        started = t / "started"
        fake_tool(t / "bin", "pocketsphinx_continuous", f"echo $$ > {started}; exec sleep 600")
        for sig in (signal.SIGINT, signal.SIGTERM, "SIGTERM to a worker thread"):
            with self.subTest(signal=sig):
                started.unlink(missing_ok=True)
                (t / "bin" / "pocketsphinx_continuous.done").unlink(missing_ok=True)
                # A limit past the wait below: only the signal can end the run in time.
                p = subprocess.Popen([TOOL, "ok.txt", "pack"], cwd=t, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, env={**self.env, "SPELLPONDERVAT_SPEECH_TIMEOUT": "600"})
                while not started.exists() and p.poll() is None:
                    time.sleep(0.05)
                if sig == "SIGTERM to a worker thread":
                    term_worker_thread(self, p.pid)
                else:
                    p.send_signal(sig)
                err = stderr_at_end(self, p, "the pack tool")
                self.assertEqual(p.returncode, 130, err)
                self.assertIn("interrupted; no pack made", err)
                self.assertEqual(sorted(x.name for x in t.iterdir()), ["bin", "ok.txt", "started", "temp"])
                self.assertEqual(list((t / "temp").iterdir()), [])

    def test_zip(self):
        t = self.tmp
        r = self.pack("ok.txt", "week.zip", "--zip")
        self.assertEqual(r.returncode, 0, r.stderr)
        with zipfile.ZipFile(t / "week.zip") as z:
            names = z.namelist()
            self.assertIn("words.json", names)
            self.assertIn("words/cat.ogg", names)
            self.assertIn("wordlist/ok.txt", names)
            self.assertFalse([n for n in names if n.startswith("/") or ".." in n or MANIFEST in n], names)
            doc = json.loads(z.read("words.json"))
            for p in doc["prisoner"]:
                for w in p["words"]:
                    self.assertEqual(len(z.read(w["sound"])) > 0, True)
        first = (t / "week.zip").read_bytes()
        (t / "notes.zip").write_bytes(b"PK\x05\x06" + bytes(18))
        cases = [(["ok.txt", "week.zip", "--zip"], 1, "week.zip already exists; use --force"),
                 (["ok.txt", "notes.zip", "--zip", "--force"], 1, "notes.zip is not a zipped word pack"),
                 (["ok.txt", "ok.txt", "--zip", "--force"], 1, "ok.txt is not a zipped word pack"),
                 (["new.txt", "week.zip", "--zip", "--force"], 0, "")]
        (t / "new.txt").write_text("moon\n")
        for args, status, message in cases:
            with self.subTest(args=args):
                r = self.pack(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr)
        self.assertEqual((t / "ok.txt").read_text(), "cat\ndog\n")
        self.assertEqual(hidden(t), [])
        with zipfile.ZipFile(t / "week.zip") as z:
            self.assertIn("words/moon.ogg", z.namelist())
        self.assertNotEqual((t / "week.zip").read_bytes(), first)


def main():
    missing = [t for t in ("flite", "sox", "oggenc") if shutil.which(t) is None]
    if missing:
        print(f"skipped: {' and '.join(missing)} not installed")
        return 77
    if not (CONTENT / "words.json").is_file():
        print(f"skipped: no bundled content in {CONTENT} (run tools/make-content)")
        return 77
    if not TOOL:
        print("PACK_TOOL is not set")
        return 1
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
