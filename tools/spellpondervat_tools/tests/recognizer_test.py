#!/usr/bin/env python3
"""The recognizer kept loaded hears each recording as a fresh pocketsphinx_continuous
run does, whatever it heard before; a worker that stops answering is timed out; a
signal ends the run with no worker left.

    recognizer_test.py CONTENT     (PYTHONPATH: the tools folder)
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import wave
from pathlib import Path

from signals import stderr_at_end, term_worker_thread
from spellpondervat_tools import listening, recognizer, speech

CONTENT = Path(sys.argv[1])
# Recordings the library heard otherwise after others until its state was put back each time.
WORDS = ["apple", "ball", "bear", "bed", "cat", "dog"]
SENTENCES = ["prisoners/bear-thanks.ogg", "prisoners/cat-thanks.ogg", "boss/grumblewig-final.ogg"]


def as_listened(source, wav):
    """The WAV file the listener gives the recognizer for a recording."""
    speech.run(["sox", "-R", str(source), "-r", "16000", "-c", "1", "-b", "16", str(wav), "pad", "0.3", "0.3"])
    return wav


def samples(wav, frames):
    with wave.open(str(wav), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(frames)
    return wav


def workers_of(pid):
    """The recognizer workers among pid's children."""
    found = []
    for child in Path(f"/proc/{pid}/task/{pid}/children").read_text().split():
        try:
            if b"spellpondervat_tools.recognizer" in Path(f"/proc/{child}/cmdline").read_bytes():
                found.append(int(child))
        except OSError:
            pass
    return found


def alive(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().split()[2] != "Z"
    except OSError:
        return False


@unittest.skipUnless(recognizer.usable(), "needs Debian's pocketsphinx_continuous and its library")
class Loaded(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.tmp.name)
        cls.listener = listening.Listener(WORDS, cls.dir / "listen")

    @classmethod
    def tearDownClass(cls):
        cls.listener.close()
        cls.tmp.cleanup()

    def options(self, how):
        return [*how, "-hmm", str(listening.MODEL / "en-us"), "-logfn", os.devnull]

    def test_heard_as_a_fresh_run_hears_it_in_any_order(self):
        d = self.dir
        special = [samples(d / "silence.wav", bytes(32000)), samples(d / "short.wav", b"\x10\x27\xf0\xd8" * 48),
                   samples(d / "empty.wav", b"")]
        words = [as_listened(CONTENT / "words" / f"{w}.ogg", d / f"{w}.wav") for w in WORDS]
        sentences = [as_listened(CONTENT / s, d / f"sentence{k}.wav") for k, s in enumerate(SENTENCES)]
        # A long one: the story and the boss, 46 s, many utterances for the recognizer.
        long = d / "long.ogg"
        speech.run(["sox", *(str(CONTENT / f) for f in ("story1.ogg", "story2.ogg", "story3.ogg",
                                                         "boss/grumblewig-intro.ogg")), str(long)])
        # (Long, the word grammar's many utterances cost less time than the language model's.)
        cases = {"a word grammar": (["-jsgf", str(self.listener.grammar["cat"]), "-dict",
                                     str(self.listener.words_dictionary)],
                                    words + [as_listened(long, d / "long.wav")] + special),
                 "the language model": (["-lm", str(listening.LANGUAGE_MODEL), "-dict",
                                         str(self.listener.language_dictionary())], sentences + special)}
        for name, (how, wavs) in cases.items():
            with self.subTest(name):
                options = self.options(how)
                fresh = speech.run_all(lambda w: speech.run([recognizer.NAME, "-infile", str(w), *options]), wavs)
                self.assertTrue(all(fresh[:-3]), fresh)
                worker = recognizer.Worker(options)
                try:
                    heard = [worker.ask(w) for w in wavs + wavs[::-1]]
                finally:
                    worker.close()
                self.assertEqual(heard, fresh + fresh[::-1])

    def test_a_worker_that_stops_answering_is_timed_out(self):
        cat = CONTENT / "words" / "cat.ogg"
        limit = speech.TIMEOUT
        speech.TIMEOUT = 3
        try:
            for give_up in (False, True):
                with self.subTest(give_up=give_up):
                    listener = listening.Listener(["cat", "dog"], self.dir / f"stops{give_up}", give_up=give_up)
                    with listener:
                        self.assertEqual(listener.confirms("cat", cat), (True, "cat"))
                        stopped = [w.p.pid for w in listener.loaded.idle]
                        self.assertEqual(len(stopped), 1)
                        os.kill(stopped[0], signal.SIGSTOP)
                        if give_up:
                            self.assertEqual(listener.confirms("cat", cat), (None, None))
                            self.assertEqual(listener.failed, "pocketsphinx_continuous did not answer within 3 s "
                                                              "on the word 'cat'")
                            self.assertEqual(listener.confirms("dog", cat), (None, None), "asked again")
                        else:
                            with self.assertRaisesRegex(speech.SpeechTimeout,
                                                        "^pocketsphinx_continuous did not answer within 3 s$"):
                                listener.confirms("cat", cat)
                            # The run goes on with a worker started anew.
                            self.assertEqual(listener.confirms("dog", cat), (False, "cat"))
                        self.assertFalse(alive(stopped[0]), "the stopped worker was left")
                    self.assertEqual(listener.loaded.alive, 0)
        finally:
            speech.TIMEOUT = limit

    def test_sigterm_to_a_thread_ends_the_run_and_its_workers(self):
        """A run whose worker hangs (stopped once it has answered), ended by SIGTERM to one of its threads."""
        temp = self.dir / "temp"
        temp.mkdir()
        child = (
            "import os, signal, sys, tempfile\n"
            "from spellpondervat_tools import listening, speech\n"
            "speech.interrupt_on_sigterm()\n"
            "dog = sys.argv[1]\n"
            "try:\n"
            "    with tempfile.TemporaryDirectory() as tmp, listening.Listener(['cat', 'dog'], tmp) as listener:\n"
            "        listener.transcribe(dog)\n"
            "        listener.hear('dog', dog)\n"
            "        os.kill(listener.loaded.idle[-1].p.pid, signal.SIGSTOP)\n"
            "        print('stopped', flush=True)\n"
            "        speech.run_all(lambda w: listener.hear(w, dog), ['dog'])\n"
            "except KeyboardInterrupt:\n"
            "    print('interrupted', file=sys.stderr)\n"
            "    sys.exit(130)\n")
        p = subprocess.Popen([sys.executable, "-c", child, str(CONTENT / "words" / "dog.ogg")],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env={**os.environ, "TMPDIR": str(temp), "SPELLPONDERVAT_SPEECH_TIMEOUT": "600"})
        self.assertEqual(p.stdout.readline(), "stopped\n")
        workers = workers_of(p.pid)
        self.assertEqual(len(workers), 2, "a worker for the words and one for sentences")
        # The run's thread asks the stopped worker; it takes the signal.
        while len(os.listdir(f"/proc/{p.pid}/task")) < 2:
            time.sleep(0.01)
        term_worker_thread(self, p.pid)
        err = stderr_at_end(self, p, "the run")
        self.assertEqual(p.returncode, 130, err)
        self.assertIn("interrupted", err)
        self.assertEqual([w for w in workers if alive(w)], [], "a worker was left")
        self.assertEqual(list(temp.iterdir()), [], "temporary files left")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
