#!/usr/bin/env python3
"""The speech cache: a result is used again only for the same program, arguments
and input files; a failed or unreadable run leaves nothing; off, every call runs.

Programs here are small scripts on PATH that count their runs, so every case
shows whether the tool ran; then a real pack is made without the cache, with
it empty and with it full, and must come out the same.  Environment:
PYTHONPATH (the tools folder), PACK_TOOL (spellpondervat-pack).
"""

import filecmp
import os
import shutil
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path

from spellpondervat_tools import speechcache, speech

# An engine: writes its arguments and the first input file's bytes to the file after -o.
ENGINE = """#!/bin/sh
echo run >> "{runs}"
out=""; prev=""; body="$*"
for a; do [ "$prev" = -o ] && out=$a; prev=$a; done
{{ echo "$body"; if [ -f "$2" ]; then cat "$2"; fi; }} > "$out"
"""


class SpeechCache(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp())
        self.bin = self.tmp / "bin"
        self.bin.mkdir()
        self.runs = self.tmp / "runs"
        self.tool("engine")
        self.env = dict(os.environ)
        os.environ["PATH"] = f"{self.bin}:{os.environ['PATH']}"
        os.environ["SPELLPONDERVAT_SPEECH_CACHE"] = str(self.tmp / "cache")
        speechcache._memo.clear()

    def tearDown(self):
        os.environ.clear()
        os.environ.update(self.env)
        speechcache._memo.clear()
        os.system(f"chmod -R u+w {self.tmp}; rm -rf {self.tmp}")

    def tool(self, name, extra=""):
        path = self.bin / name
        path.write_text(ENGINE.format(runs=self.runs) + extra)
        path.chmod(0o755)

    def count(self):
        return len(self.runs.read_text().split()) if self.runs.exists() else 0

    def make(self, *args, inputs=(), out="out.wav"):
        """Runs the engine through the cache; (did it run, what it wrote)."""
        before = self.count()
        dest = self.tmp / out
        dest.unlink(missing_ok=True)
        speechcache.made(["engine", *map(str, args), "-o", str(dest)], dest, speech.run, inputs=inputs)
        return self.count() > before, dest.read_text()

    def test_same_call_is_used_again_any_change_runs(self):
        text = self.tmp / "in.txt"
        text.write_text("cat")
        first = self.make("-voice", "rms", "1.3", "cat.")
        # The output's own name is no part of what is said.
        self.assertEqual(self.make("-voice", "rms", "1.3", "cat.", out="other.wav"), (False, first[1]))
        for k, args in enumerate([("-voice", "awb", "1.3", "cat."), ("-voice", "rms", "1.0", "cat."),
                                  ("-voice", "rms", "1.3", "cat!"), ("-voice", "rms", "1.3", "cat.", "-x")]):
            with self.subTest(args=args):
                self.assertTrue(self.make(*args)[0], "a changed voice, rate, text or option was taken from the cache")
        cases = [("an input file", lambda: text.write_text("dog"), True),
                 ("nothing", lambda: None, False),
                 ("the engine", lambda: self.tool("engine", "# another version\n"), True),
                 ("nothing but the engine's file, written anew", lambda: self.tool("engine", "# another version\n"),
                  False)]
        self.make("-i", text, inputs=[text])
        for what, change, runs in cases:
            with self.subTest(changed=what):
                change()
                speechcache._memo.clear()      # a new run of the tool
                ran, said = self.make("-i", text, inputs=[text])
                self.assertEqual(ran, runs)
                self.assertIn(text.read_text(), said)

    def test_failures_and_no_cache(self):
        self.tool("engine", "exit 3\n")
        for _ in range(2):
            with self.assertRaises(speech.SpeechError):
                self.make("fails")
        self.assertEqual(self.count(), 2, "a failed run was kept")
        self.tool("engine")
        speechcache._memo.clear()
        self.make("kept")
        self.assertEqual(self.make("kept")[0], False)
        # A cache that cannot be made: every call runs, and gives what it says.
        (self.tmp / "file").write_text("")
        os.environ["SPELLPONDERVAT_SPEECH_CACHE"] = str(self.tmp / "file" / "cache")
        self.assertEqual([self.make("kept") for _ in range(2)], [(True, "kept -o " + str(self.tmp / "out.wav") + "\n")] * 2)
        del os.environ["SPELLPONDERVAT_SPEECH_CACHE"]
        self.assertEqual([self.make("kept")[0] for _ in range(2)], [True, True])

    def test_heard_and_many_at_once(self):
        recording = self.tmp / "cat.wav"
        recording.write_bytes(b"RIFF cat")
        self.tool("hear", 'echo "heard $2"\n')
        said = lambda: speechcache.said(["hear", "-infile", str(recording)], speech.run, inputs=[recording])
        self.assertEqual(said(), f"heard {recording}\n")
        n = self.count()
        threads = [threading.Thread(target=said) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(self.count(), n)
        recording.write_bytes(b"RIFF dog")
        said()
        self.assertEqual(self.count(), n + 1, "another recording was given what the first was heard as")
        self.assertEqual([p.name for p in (self.tmp / "cache").rglob(".new.*")], [], "a half-written entry was left")


class SamePack(unittest.TestCase):
    def test_cache_makes_no_difference(self):
        tool = os.environ.get("PACK_TOOL")
        missing = [t for t in ("flite", "sox", "oggenc", "pocketsphinx_continuous") if shutil.which(t) is None]
        if not tool or missing:
            self.skipTest(f"needs PACK_TOOL and {', '.join(missing) or 'it'}")
        with tempfile.TemporaryDirectory() as name:
            tmp = Path(name)
            (tmp / "words.txt").write_text("cat\nsun\tThe sun is hot.\n")
            env = {k: v for k, v in os.environ.items() if k != "SPELLPONDERVAT_SPEECH_CACHE"}
            for pack, cache in (("off", None), ("empty", tmp / "cache"), ("full", tmp / "cache")):
                r = subprocess.run([tool, "words.txt", pack], cwd=tmp, capture_output=True, text=True,
                                   env={**env, **({"SPELLPONDERVAT_SPEECH_CACHE": str(cache)} if cache else {})})
                self.assertEqual(r.returncode, 0, r.stderr)
            # Each of the two words spoken, cleaned, encoded, made the recognizer's WAV, heard and
            # its sounds looked up (6); each text of their repeats (one with a sentence: three
            # texts) spoken and cleaned (2); each repeat encoded (1; joined without a tool).
            self.assertEqual(len([p for p in (tmp / "cache").rglob("*") if p.is_file()]), 2 * 6 + 3 * 2 + 2)
            for pack in ("empty", "full"):
                compared = filecmp.dircmp(tmp / "off", tmp / pack)
                self.assertEqual((compared.left_only, compared.right_only), ([], []), pack)
                for folder in ("", "words", "wordlist"):
                    names = sorted(p.name for p in (tmp / "off" / folder).iterdir() if p.is_file())
                    match, differ, errors = filecmp.cmpfiles(tmp / "off" / folder, tmp / pack / folder, names,
                                                             shallow=False)
                    self.assertEqual((differ, errors), ([], []), f"{pack}/{folder}")


if __name__ == "__main__":
    unittest.main()
