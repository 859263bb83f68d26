#!/usr/bin/python3
"""make-content's check step asks the built spellpondervat-check for the game's rules: content it
refuses is refused with the checker's own lines, and without the checker make-content stops at
once.  Runs on the system's Python (Pillow, pypng).

    makecontent_check_test.py CONTENT
Environment: PYTHONPATH holds the folder of the spellpondervat_tools package,
SPELLPONDERVAT_CHECKER the built spellpondervat-check, SPELLPONDERVAT_LIMITS its limits.json.
"""

import contextlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from spellpondervat_tools.makecontent.check import check, find_checker
from spellpondervat_tools.makecontent.common import ROOT, Failure

CONTENT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else ROOT / "content")


def boss_words(*words):
    def change(folder):
        doc = json.loads((folder / "words.json").read_text())
        doc["boss"][0]["words"] = [{"word": w} for w in words]
        (folder / "words.json").write_text(json.dumps(doc))
    return change


def first_word(word):
    def change(folder):
        doc = json.loads((folder / "words.json").read_text())
        doc["prisoner"][0]["words"][0]["word"] = word
        (folder / "words.json").write_text(json.dumps(doc))
    return change


def rename(old, new):
    return lambda folder: (folder / old).rename(folder / new)


# Content that make-content makes well but the game cannot play, and the checker's line for it.
REFUSED = [
    ("a boss word longer than the row", boss_words("magic", "abracadabrawizard"),
     'words.json: boss 1, word 2: "abracadabrawizard" has 17 letters; at most 15 can be typed'),
    ("a boss word that begins another", boss_words("wiz", "wizard"),
     'words.json: boss 1, word 2: "wizard" can never be completed: typing "wiz" (word 1) on the way'),
    ("a prisoner's word with a capital", first_word("Cat"),
     'words.json: prisoner 1, word 1: "Cat" can never be typed: only the letters a to z can'),
    ("a word list's name wider than the menu", rename("wordlist/short.txt", "wordlist/veryshortwordsonly.txt"),
     'wordlist/veryshortwordsonly.txt: the label "veryshortwordsonly" has 18 characters; the menu shows at most 16'),
    ("a start-up sound missing", lambda folder: (folder / "story2.ogg").unlink(),
     "story2.ogg: missing (story)"),
]


class Check(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.content = Path(self.dir.name) / "content"
        shutil.copytree(CONTENT, self.content)
        self.checker = find_checker()

    def tearDown(self):
        self.dir.cleanup()

    def test_the_checker_refuses_what_the_game_cannot_play(self):
        for case, change, line in REFUSED:
            with self.subTest(case):
                shutil.rmtree(self.content)
                shutil.copytree(CONTENT, self.content)
                change(self.content)
                with self.assertRaises(Failure) as caught:
                    check(self.content, self.checker)
                told = str(caught.exception).splitlines()
                self.assertEqual(told[0], "spellpondervat-check refuses the content (status 1):")
                self.assertTrue(any(t.startswith("  " + line) for t in told[1:]), "\n".join(told))
                self.assertRegex(told[-1], r"^  \d+ problems? found$")

    def test_good_content_shows_the_checkers_line_then_passes_the_own_rules(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            check(self.content, self.checker)
        lines = out.getvalue().splitlines()
        self.assertRegex(lines[0], r"^make-content: spellpondervat-check: \d+ prisoners, .*: no problems$")
        self.assertRegex(lines[-1], r"^make-content: content OK: ")

    def test_without_the_checker_make_content_stops_at_once_with_one_line(self):
        missing = Path(self.dir.name) / "no-such-checker"
        env = {**os.environ, "SPELLPONDERVAT_CHECKER": str(missing)}
        r = subprocess.run([str(ROOT / "tools" / "make-content"), "--check"], env=env,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertEqual(r.stderr.splitlines(), [f"make-content: SPELLPONDERVAT_CHECKER names {missing}, "
                                                 "which is no program"])


if __name__ == "__main__":
    unittest.main()
