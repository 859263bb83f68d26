#!/usr/bin/env python3
"""spellpondervat-check --listen: words heard as themselves or reported.

    listen_test.py CHECKER CONTENT

Each case runs on a copy of the bundled content, whose words are all heard
as themselves (the CTest test listen_content proves that).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER, CONTENT = sys.argv[1], Path(sys.argv[2])


def check(*args, env=None):
    return subprocess.run([CHECKER, *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, env=env)


class Listening(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp())
        self.folder = self.tmp / "content"
        shutil.copytree(CONTENT, self.folder)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def label(self, word, sound):
        """Makes the folder's word play another word's recording."""
        path = self.folder / "words.json"
        doc = json.loads(path.read_text())
        for p in doc["prisoner"]:
            for w in p["words"]:
                if w["word"] == word:
                    w["sound"] = sound
        path.write_text(json.dumps(doc))

    def test_wrong_recording_is_reported(self):
        self.label("cat", "words/dog.ogg")
        plain = check(self.folder)
        self.assertEqual((plain.returncode, len(plain.stdout.splitlines())), (0, 1),
                         "without --listen the recording is fine:\n" + plain.stdout)
        r = check("--listen", self.folder)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], plain.stdout.strip(), "the usual check comes first")
        reported = [l for l in lines if l.startswith("words/")]
        # dog.ogg is also the dog's own sound, heard rightly there.
        self.assertEqual(reported, ["words/dog.ogg: the word 'cat' was heard as 'dog'"], r.stdout)
        self.assertEqual(lines[-1], "1 of 66 words not heard as themselves")

    def test_words_that_sound_alike_are_warned_about(self):
        path = self.folder / "words.json"
        doc = json.loads(path.read_text())
        doc["prisoner"][0]["words"].append({"word": "too", "sound": "words/two.ogg", "repeat": "words/two-again.ogg"})
        path.write_text(json.dumps(doc))
        r = check("--listen", self.folder)
        # Both are heard rightly: the recognizer cannot tell them apart either.
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        warnings = [l for l in r.stdout.splitlines() if l.startswith("warning:")]
        self.assertEqual(warnings, ["warning: 'too' and 'two' sound alike (a common homophone): "
                                    "a sentence in the repeat recording tells them apart"])
        self.assertEqual(r.stdout.splitlines()[-1], "67 words heard as themselves")

    def test_untypable_word_is_left_to_the_ordinary_check(self):
        path = self.folder / "words.json"
        doc = json.loads(path.read_text())
        doc["prisoner"][0]["words"][0]["word"] = "c<a>t;"   # would break the grammar
        path.write_text(json.dumps(doc))
        r = check("--listen", self.folder)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn('"c<a>t;" can never be typed', r.stdout)
        self.assertEqual(r.stdout.splitlines()[-1], "65 words heard as themselves")

    def test_undecodable_recording_is_reported(self):
        (self.folder / "words" / "milk.ogg").write_bytes(b"not a sound")
        r = check("--listen", self.folder)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("words/milk.ogg: cannot be decoded as a sound", r.stdout)
        self.assertRegex(r.stdout, r"words/milk.ogg: cannot be listened to: sox failed")

    def test_missing_recognizer(self):
        # A PATH with python3 and nothing else: no pocketsphinx, no sox.
        bin_dir = self.tmp / "bin"
        bin_dir.mkdir()
        os.symlink(shutil.which("python3"), bin_dir / "python3")
        r = check("--listen", self.folder, env={**os.environ, "PATH": str(bin_dir)})
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn("install the Debian packages pocketsphinx", r.stderr)
        self.assertIn("sox", r.stderr)
        self.assertNotIn("heard", r.stdout)

    def test_usage(self):
        for args in (["--listen", "--listen", "."], ["--hear", "."], [".", "."]):
            with self.subTest(args=args):
                r = check(*args)
                self.assertEqual(r.returncode, 2)
                self.assertIn("usage: spellpondervat-check [--listen] [FOLDER]", r.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
