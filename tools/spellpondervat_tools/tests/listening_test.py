#!/usr/bin/env python3
"""The listening check on small fixtures spoken by flite (Debian main, the
same on every machine): a word is confirmed only when the recognizer picks
it out of the common words; a garbled sentence scores a high error rate.
Also that common-words.txt is what tools/make-common-words makes.

    listening_test.py TOOLS     (TOOLS: the folder of the Python tools)
"""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOLS = Path(sys.argv[1])
sys.path.insert(0, str(TOOLS))
from spellpondervat_tools import listening, speech  # noqa: E402

CLEAR = "Birds sing in the morning."


def flite(text, dest, *effect):
    speech.run(["flite", "-voice", "rms", "-t", text, "-o", str(dest)])
    if effect:
        moved = Path(f"{dest}.sox.wav")
        speech.run(["sox", str(dest), str(moved), *effect])
        moved.replace(dest)
    return dest


class Listening(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.tmp.name)
        cls.dog = flite("dog.", cls.dir / "dog.wav")
        cls.listener = listening.Listener(["cat", "dog", "zorblat"], cls.dir / "listen")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_a_word_is_confirmed_only_as_what_it_says(self):
        for label, confirmed in (("dog", True), ("cat", False)):
            with self.subTest(label=label):
                ok, heard = self.listener.confirms(label, self.dog)
                self.assertEqual((ok, heard), (confirmed, "dog"))

    def test_the_grammar_holds_the_common_words_and_words_said_alike_count(self):
        common = listening.common_words()
        self.assertEqual(len(common), 5000)
        self.assertTrue({"the", "dog", "house"} <= set(common))
        grammar = self.listener.grammar["cat"].read_text()
        self.assertIn(" | house | ", grammar)
        # The recognizer writes "to" for what is said as "two".
        self.assertIn("to", listening.Listener(["two"], self.dir / "two").same["two"])
        # A word the dictionary lacks is given the speech engine's sounds.
        self.assertEqual(self.listener.guessed, ["zorblat"])

    def test_distance_in_sounds_also_to_words_outside_the_grammar(self):
        # kat and aardvark are in the recognizer's dictionary but in no grammar here (a
        # recognizer of one's own may answer them); zorblat has the speech engine's sounds.
        for heard, expected in (("dog", 3), ("kat", 0), ("aardvark", 7), ("", float("inf")),
                                ("cat dog", float("inf")), ("qqqq", float("inf"))):
            with self.subTest(heard=heard):
                self.assertEqual(self.listener.distance("cat", heard), expected)
        self.assertLess(self.listener.distance("zorblat", "cat"), float("inf"))

    def test_batches_each_have_a_grammar_of_their_own(self):
        words = [f"w{k}" for k in range(5)]
        self.assertEqual(listening.batches(words, 2), [["w0", "w1"], ["w2", "w3"], ["w4"]])
        # Words too rare to be common ones.
        two = listening.Listener(["walrus", "wombat"], self.dir / "groups", groups=[["walrus"], ["wombat"]])
        own, other = two.grammar["walrus"].read_text(), two.grammar["wombat"].read_text()
        self.assertTrue(" walrus " in own and " wombat " not in own, "walrus's grammar")
        self.assertTrue(" wombat " in other and " walrus " not in other, "wombat's grammar")

    def test_sentences_scored_by_word_error_rate(self):
        clear = flite(CLEAR, self.dir / "clear.wav")
        garbled = flite(CLEAR, self.dir / "garbled.wav", "reverse")
        texts = {"clear.wav": CLEAR, "garbled.wav": CLEAR}
        scored, rate = listening.score_sentences(self.listener, texts, self.dir)
        rates = {rel: r for r, rel, _, _ in scored}
        self.assertLessEqual(rates["clear.wav"], 0.2, scored)
        self.assertGreaterEqual(rates["garbled.wav"], 0.8, scored)
        self.assertAlmostEqual(rate, (rates["clear.wav"] + rates["garbled.wav"]) / 2)

    def test_word_error_rate(self):
        cases = [("Spell cat.", "spell cat", 0.0), ("Spell cat.", "still cat", 0.5),
                 ("Can you spell cat?", "can you cat", 0.25), ("one two", "one two three four", 1.0),
                 ("Hello", "", 1.0)]
        for said, heard, rate in cases:
            with self.subTest(said=said, heard=heard):
                self.assertAlmostEqual(listening.word_error_rate(said, heard), rate)

    def test_transcripts_round_trip_and_refuse_paths_outside(self):
        folder = self.dir / "folder"
        folder.mkdir()
        listening.write_transcripts({"b.ogg": "Two\twords", "a.ogg": "One.  Line"}, folder)
        self.assertEqual((folder / listening.TRANSCRIPTS).read_text(), "a.ogg\tOne. Line\nb.ogg\tTwo words\n")
        with open(folder / listening.TRANSCRIPTS, "a") as f:
            f.write("../x.ogg\tout\n/etc/x.ogg\tout\nno tab\n")
        self.assertEqual(listening.read_transcripts(folder), {"a.ogg": "One. Line", "b.ogg": "Two words"})

    def test_common_words_are_what_the_script_makes(self):
        r = subprocess.run([sys.executable, str(TOOLS / "make-common-words"), "--check"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
