#!/usr/bin/env python3
"""What speech.py does itself in place of a tool writes what the tool writes:
speech.join against `sox PART... DEST`, byte for byte.  Skipped without sox."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from spellpondervat_tools import speech


def synth(dest, rate, channels, bits, seconds, freq):
    subprocess.run(["sox", "-R", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits), str(dest),
                    "synth", str(seconds), "sine", str(freq)], check=True)


class Join(unittest.TestCase):
    # Each part: (rate, channels, bits, seconds); a table row is one repeat's parts.
    CASES = [
        ("clean's format, the word and the question", [(22050, 1, 16, 0.61), (22050, 1, 16, 1.3)]),
        ("the word, a sentence and the question", [(22050, 1, 16, 0.4), (22050, 1, 16, 2.05), (22050, 1, 16, 1.1)]),
        ("one part", [(22050, 1, 16, 0.7)]),
        ("8-bit stereo", [(8000, 2, 8, 0.3), (8000, 2, 8, 0.25)]),
        ("rates that differ: sox refuses them", [(22050, 1, 16, 0.5), (16000, 1, 16, 0.5)]),
        ("a part that is no WAV (FLAC): sox joins them", [(22050, 1, 16, 0.5), "flac"]),
    ]

    def test_as_sox_joins(self):
        for name, parts in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                paths = []
                for k, part in enumerate(parts):
                    if part == "flac":
                        path = Path(tmp, f"{k}.flac")
                        synth(path, 22050, 1, 16, 0.4, 300 + 50 * k)
                    else:
                        path = Path(tmp, f"{k}.wav")
                        synth(path, *part, 300 + 50 * k)
                    paths.append(path)
                mine, theirs = Path(tmp, "joined.wav"), Path(tmp, "sox.wav")
                if subprocess.run(["sox", *map(str, paths), str(theirs)], stderr=subprocess.DEVNULL).returncode:
                    self.assertRaisesRegex(speech.SpeechError, "^sox failed: .*same sample-rate",
                                           speech.join, paths, mine)
                    continue
                speech.join(paths, mine)
                self.assertEqual(mine.read_bytes(), theirs.read_bytes())


if __name__ == "__main__":
    if shutil.which("sox") is None:
        print("skipped: sox is not installed")
        sys.exit(77)
    unittest.main()
