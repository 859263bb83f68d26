#!/usr/bin/env python3
"""spellpondervat-check --listen: words heard as themselves or reported.

    listen_test.py CHECKER CONTENT

Each case runs on a copy of the bundled content without its transcripts,
so only the words are listened to (listen_content checks the sentences too;
the recognizer mishears a few of the bundled words, which these cases allow).
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from signals import stderr_at_end, term_worker_thread

CHECKER, CONTENT = sys.argv[1], Path(sys.argv[2])


def check(*args, env=None):
    return subprocess.run([CHECKER, *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, env=env)


class Listening(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp())
        self.folder = self.tmp / "content"
        shutil.copytree(CONTENT, self.folder)
        (self.folder / "transcripts.tsv").unlink()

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
        reported = [l for l in lines if "'cat'" in l]
        self.assertEqual(len(reported), 1, r.stdout)
        self.assertRegex(reported[0], r"^words/dog.ogg: the word 'cat' was heard as '[a-z]+'$")
        self.assertNotIn("'cat' was heard as 'cat'", reported[0])
        self.assertRegex(lines[-1], r"^[1-9][0-9]* of 66 words not heard as themselves$")
        self.assertIn("sentences not checked: the folder has no transcripts.tsv", r.stdout)

    def test_words_that_sound_alike_are_warned_about_unless_told_apart(self):
        path = self.folder / "words.json"
        plain = json.loads(path.read_text())
        plain["prisoner"][0]["words"].append({"word": "too", "sound": "words/two.ogg", "repeat": "words/two-again.ogg"})
        # words.json as the pack tool writes it: the words that have a sentence say so.
        cases = [({}, ["'too' and 'two'"]),
                 ({"two": "I have two hands."}, ["'too'"]),
                 ({"two": "I have two hands.", "too": "Me too!"}, [])]
        for sentences, missing in cases:
            with self.subTest(sentences=sentences):
                doc = json.loads(json.dumps(plain))
                for p in doc["prisoner"]:
                    for w in p["words"]:
                        if w["word"] in sentences:
                            w["sentence"] = sentences[w["word"]]
                path.write_text(json.dumps(doc))
                r = check("--listen", self.folder)
                # Both are heard rightly, as one of the two: the recognizer cannot tell them apart either.
                self.assertIn(r.returncode, (0, 1), r.stdout + r.stderr)
                self.assertNotIn("the word 'too'", r.stdout)
                self.assertNotIn("the word 'two'", r.stdout)
                warnings = [l for l in r.stdout.splitlines() if l.startswith("warning:")]
                self.assertEqual(warnings, [f"warning: 'too' and 'two' sound alike (a common homophone): give "
                                            f"{m} a sentence in the repeat recording to tell them apart"
                                            for m in missing])
                self.assertRegex(r.stdout.splitlines()[-1], r"^([0-9]+ of )?67 words (not )?heard as themselves$")

    def test_untypable_word_is_left_to_the_ordinary_check(self):
        path = self.folder / "words.json"
        doc = json.loads(path.read_text())
        doc["prisoner"][0]["words"][0]["word"] = "c<a>t;"   # would break the grammar
        path.write_text(json.dumps(doc))
        r = check("--listen", self.folder)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn('"c<a>t;" can never be typed', r.stdout)
        self.assertRegex(r.stdout.splitlines()[-1], r"^([0-9]+ of )?65 words (not )?heard as themselves$")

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

    def test_recognizer_that_never_answers(self):
        """A recognizer that hangs: each file gets a time limit, and Ctrl-C or
        SIGTERM to the checker end it; its temporary files go either way."""
        fake = self.tmp / "bin"
        fake.mkdir()
        started = self.tmp / "started"
        (fake / "pocketsphinx_continuous").write_text(f'#!/bin/sh\necho $$ >> "{started}"\nexec sleep 600\n')
        (fake / "pocketsphinx_continuous").chmod(0o755)
        temp = self.tmp / "temp"
        temp.mkdir()
        env = {**os.environ, "PATH": f"{fake}:{os.environ['PATH']}", "TMPDIR": str(temp)}
        for how in ("time limit", signal.SIGINT, signal.SIGTERM, "SIGTERM to a worker thread"):
            with self.subTest(how=how):
                started.unlink(missing_ok=True)
                if how == "time limit":
                    r = check("--listen", self.folder, env={**env, "SPELLPONDERVAT_SPEECH_TIMEOUT": "5"})
                    status, err = r.returncode, r.stderr
                    self.assertIn("the speech recognizer stopped answering: pocketsphinx_continuous did not "
                                  "answer within 5 s on the word '", err)
                else:
                    # A limit past the wait below: only the signal can end the run in time.
                    p = subprocess.Popen([CHECKER, "--listen", str(self.folder)], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True,
                                         env={**env, "SPELLPONDERVAT_SPEECH_TIMEOUT": "600"})
                    # The signal is sent once the recognizer is known to hang, not after a guessed delay.
                    while not started.exists() and p.poll() is None:
                        time.sleep(0.05)
                    if how == "SIGTERM to a worker thread":
                        listener = int(Path(f"/proc/{p.pid}/task/{p.pid}/children").read_text().split()[0])
                        term_worker_thread(self, listener)
                    else:
                        p.send_signal(how)
                    err = stderr_at_end(self, p, "the checker")
                    status = p.returncode
                    self.assertIn("interrupted; listening stopped", err)
                self.assertEqual(status, 2, err)
                self.assertEqual(list(temp.iterdir()), [], "temporary files left behind")
                for pid in started.read_text().split():
                    state = Path(f"/proc/{pid}/stat")
                    self.assertFalse(state.exists() and state.read_text().split()[2] != "Z",
                                     f"recognizer {pid} still runs")

    def test_usage(self):
        for args in (["--listen", "--listen", "."], ["--hear", "."], [".", "."]):
            with self.subTest(args=args):
                r = check(*args)
                self.assertEqual(r.returncode, 2)
                self.assertIn("usage: spellpondervat-check [--listen] [FOLDER]", r.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
