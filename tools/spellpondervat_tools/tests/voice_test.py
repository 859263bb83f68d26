#!/usr/bin/env python3
"""RHVoice kept loaded writes what a fresh RHVoice-test run writes, byte for byte,
whatever it spoke before; a worker that stops answering is timed out and ended.

    voice_test.py     (PYTHONPATH: the tools folder)
"""

import os
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from spellpondervat_tools import speech, voice

# Texts as the tools speak them (words, the repeat question, lines), at the voices and
# rates they use, with pitch and volume as well; spoken in this order by one engine.
CASES = [
    ("cat", ["-p", "bdl", "-r", "100"]),
    ("Can you spell elephant?", ["-p", "bdl", "-r", "111"]),
    ("strawberry", ["-p", "clb", "-r", "100"]),
    ("The cat sat on the mat. Then it ran away!", ["-p", "alan", "-r", "100"]),
    ("cat", ["-p", "bdl", "-r", "111"]),
    ("Zoë's café, 12 apples; ice-cream.", ["-p", "clb", "-r", "90", "-t", "130", "-v", "60"]),
    ("Can you spell cat?", ["-p", "alan", "-r", "111", "-t", "80", "-v", "120"]),
    ("cat", ["-p", "bdl", "-r", "100"]),
]


def alive(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().split()[2] != "Z"
    except OSError:
        return False


@unittest.skipUnless(voice.usable() and all(speech.installed(v) for v in ("bdl", "clb", "alan")),
                     "needs Debian's RHVoice-test, its library and the voices bdl, clb, alan")
class Loaded(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = Path(self.tmp.name)
        self.voices = voice.Voices()

    def tearDown(self):
        self.voices.close()
        self.tmp.cleanup()

    def test_one_engine_writes_what_fresh_runs_write(self):
        for k, (text, options) in enumerate(CASES):
            with self.subTest(text=text, options=options):
                fresh, loaded = self.dir / f"fresh{k}.wav", self.dir / f"loaded{k}.wav"
                speech.run([voice.NAME, *options, "-o", str(fresh)], stdin=text.encode())
                self.voices.say([voice.NAME, *options, "-o", str(loaded)], text)
                self.assertEqual(fresh.read_bytes(), loaded.read_bytes())
        self.assertEqual(len(self.voices.idle), 1, "one thread, one engine")

    def test_silence_writes_no_file_as_the_program(self):
        for text in ["", "..."]:
            with self.subTest(text=text):
                fresh, loaded = self.dir / "fresh.wav", self.dir / "loaded.wav"
                speech.run([voice.NAME, "-p", "bdl", "-o", str(fresh)], stdin=text.encode())
                self.voices.say([voice.NAME, "-p", "bdl", "-o", str(loaded)], text)
                self.assertEqual((fresh.exists(), loaded.exists()), (False, False))

    def test_a_worker_that_stops_answering_is_timed_out(self):
        limit = speech.TIMEOUT
        speech.TIMEOUT = 3
        try:
            out = self.dir / "a.wav"
            self.voices.say([voice.NAME, "-p", "bdl", "-o", str(out)], "cat")
            stopped = self.voices.idle[0].p.pid
            os.kill(stopped, signal.SIGSTOP)
            with self.assertRaisesRegex(speech.SpeechTimeout, f"{voice.NAME} did not answer within 3 s"):
                self.voices.say([voice.NAME, "-p", "bdl", "-o", str(out)], "dog")
            self.assertFalse(alive(stopped), "the stopped worker was left")
            self.assertEqual(self.voices.idle, [])
            # The next text gets a new engine.
            out.unlink()
            self.voices.say([voice.NAME, "-p", "bdl", "-o", str(out)], "dog")
            self.assertTrue(out.exists())
        finally:
            speech.TIMEOUT = limit

    def test_other_options_and_another_program_run_per_call(self):
        ssml, fresh, out = "<speak>cat</speak>", self.dir / "fresh.wav", self.dir / "a.wav"
        speech.run([voice.NAME, "-p", "bdl", "-s", "-o", str(fresh)], stdin=ssml.encode())
        self.voices.say([voice.NAME, "-p", "bdl", "-s", "-o", str(out)], ssml)
        self.assertEqual(out.read_bytes(), fresh.read_bytes())
        self.assertEqual(self.voices.idle, [])
        bin_dir = self.dir / "bin"
        bin_dir.mkdir()
        fake = bin_dir / voice.NAME
        fake.write_text("#!/bin/sh\necho other > \"$6\"\n")
        fake.chmod(0o755)
        path = os.environ["PATH"]
        os.environ["PATH"] = f"{bin_dir}:{path}"
        try:
            self.voices.say([voice.NAME, "-p", "bdl", "-r", "100", "-o", str(out)], "cat")
        finally:
            os.environ["PATH"] = path
        self.assertEqual(out.read_text(), "other\n")
        self.assertEqual(self.voices.idle, [])


class BadAnswers(unittest.TestCase):
    """A kept tool whose answer is no answer line fails with one message, and is ended."""

    def test_table(self):
        cases = [("not JSON", "print('ready')", "something other than its answer line"),
                 ("no object", "print('[1]')", "something other than its answer line"),
                 ("endless", "import sys\nwhile True: sys.stdout.write('x' * 65536)", "more than 1 MB"),
                 ("ended", "pass", "exit status 0")]
        for name, program, message in cases:
            with self.subTest(name):
                with self.assertRaises(speech.SpeechError) as caught:
                    speech.Kept(["python3", "-c", program], "the tool")
                self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
