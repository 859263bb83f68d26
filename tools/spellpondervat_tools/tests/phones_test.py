#!/usr/bin/env python3
"""flite kept loaded prints what a fresh `flite -t TEXT -ps -o none` prints, whatever
it was given before; a worker that stops answering is timed out and ended; other
commands and another flite run per call.

    phones_test.py     (PYTHONPATH: the tools folder)
"""

import os
import signal
import tempfile
import unittest
from pathlib import Path

from spellpondervat_tools import phones, speech

# Words as the packs and content give them, and what flite reads in its own ways:
# homographs, numbers, abbreviations, punctuation, letters outside English, nothing
# to say, a word its lexicon lacks; given in this order to one engine, "cat" again last.
TEXTS = ["cat", "read", "lead", "ice cream", "Don't", "o'clock", "123", "3.14", "$5", "1st",
         "Dr.", "A.B.C.", "UPPER", "MiXeD", "re-enter", "e-mail", "naïve", "Zürich", "日本",
         "", "...", "  ", "tab\there", "The lead is read", "rock&roll", "50%", "www.x.org",
         "strawberries", "xylophone", "quetzalcoatlus", "a" * 60, "cat"]


def alive(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().split()[2] != "Z"
    except OSError:
        return False


def command(text):
    return [phones.NAME, "-t", text, "-ps", "-o", "none"]


@unittest.skipUnless(phones.usable(), "needs Debian's flite and its library")
class Loaded(unittest.TestCase):
    def setUp(self):
        self.phones = phones.Phones()

    def tearDown(self):
        self.phones.close()

    def test_one_engine_prints_what_fresh_runs_print(self):
        for text in TEXTS:
            with self.subTest(text=text):
                self.assertEqual(self.phones.run(command(text)), speech.run(command(text)))
        self.assertIsNotNone(self.phones.worker, "the texts were answered by the loaded engine")

    def test_a_worker_that_stops_answering_is_timed_out(self):
        limit = speech.TIMEOUT
        speech.TIMEOUT = 3
        try:
            self.phones.run(command("cat"))
            stopped = self.phones.worker.p.pid
            os.kill(stopped, signal.SIGSTOP)
            with self.assertRaisesRegex(speech.SpeechTimeout, f"{phones.NAME} did not answer within 3 s"):
                self.phones.run(command("dog"))
            self.assertFalse(alive(stopped), "the stopped worker was left")
            self.assertIsNone(self.phones.worker)
            # The next text gets a new engine.
            self.assertEqual(self.phones.run(command("dog")), "pau d ao g pau \n")
        finally:
            speech.TIMEOUT = limit

    def test_other_options_and_another_program_run_per_call(self):
        other = [phones.NAME, "-t", "cat", "-ps", "-o", "none", "-voice", "slt"]
        self.assertEqual(self.phones.run(other), speech.run(other))
        self.assertIsNone(self.phones.worker)
        with tempfile.TemporaryDirectory() as tmp:
            fake = Path(tmp) / phones.NAME
            fake.write_text("#!/bin/sh\necho other \"$2\"\n")
            fake.chmod(0o755)
            path = os.environ["PATH"]
            os.environ["PATH"] = f"{tmp}:{path}"
            try:
                said = self.phones.run(command("cat"))
            finally:
                os.environ["PATH"] = path
        self.assertEqual(said, "other cat\n")
        self.assertIsNone(self.phones.worker)


if __name__ == "__main__":
    unittest.main()
