"""flite's phones kept loaded: `flite -t TEXT -ps -o none` spends nearly all of a
word's time starting (it loads six voices' libraries), and one engine answers
word after word.

    python3 -m spellpondervat_tools.phones

sets up flite's library and its default voice (kal, the first it lists), then
reads one request a line (JSON: {"text": what flite -t reads}) and answers a line
(JSON): {"said": what flite -ps prints, the text's segments each followed by a
space, then a newline} or {"failed": why}.  Its first line is {"ready": true} or
{"failed": why}.  speech.run runs flite for any other command, and while PATH
finds another flite than Debian's.

The segments are read from the utterance flite's synthesis leaves, as flite's
-ps prints them once it is made; the engine keeps nothing from one text to the
next that changes them (checked against fresh runs: tests/phones_test.py).
"""

import ctypes
import os
import sys
import threading
from ctypes import c_char_p, c_int, c_void_p

from . import speech
from .speech import SpeechError

NAME = "flite"
PROGRAM = "/usr/bin/" + NAME
LIBRARY = "libflite.so.1"
VOICE = "libflite_cmu_us_kal.so.1"


def library():
    lib = ctypes.CDLL(LIBRARY)
    for name, restype, argtypes in [
            ("flite_init", c_int, []),
            ("flite_synth_text", c_void_p, [c_char_p, c_void_p]),
            ("utt_relation", c_void_p, [c_void_p, c_char_p]),
            ("relation_head", c_void_p, [c_void_p]),
            ("item_next", c_void_p, [c_void_p]),
            ("item_feat_string", c_char_p, [c_void_p, c_char_p]),
            ("delete_utterance", None, [c_void_p])]:
        f = getattr(lib, name)
        f.restype, f.argtypes = restype, argtypes
    voice = ctypes.CDLL(VOICE)
    voice.register_cmu_us_kal.restype = c_void_p
    voice.register_cmu_us_kal.argtypes = [c_char_p]
    return lib, voice


def usable():
    """Whether PATH's flite is Debian's, whose library and default voice this module loads."""
    return speech.loads_as(NAME, PROGRAM, library)


def taken(cmd):
    """The text of cmd when it is `flite -t TEXT -ps -o none`, else None."""
    if len(cmd) == 6 and cmd[0] == NAME and cmd[1] == "-t" and cmd[3:] == ["-ps", "-o", "none"] \
            and "\0" not in cmd[2]:
        return cmd[2]
    return None


class Engine:
    """flite's library and voice, loaded once."""

    def __init__(self):
        self.lib, voice = library()
        self.lib.flite_init()
        self.voice = voice.register_cmu_us_kal(None)
        if not self.voice:
            raise SpeechError("exit status 1")

    def segments(self, text):
        """What flite -t text -ps -o none prints."""
        utt = self.lib.flite_synth_text(os.fsencode(text), self.voice)
        if not utt:
            raise SpeechError("exit status 1")
        names = []
        try:
            item = self.lib.relation_head(self.lib.utt_relation(utt, b"Segment"))
            while item:
                names.append(self.lib.item_feat_string(item, b"name").decode(errors="replace") + " ")
                item = self.lib.item_next(item)
        finally:
            self.lib.delete_utterance(utt)
        return "".join(names) + "\n"


def main(args):
    return speech.serve_engine(Engine, lambda engine, request: engine.segments(request["text"]))


# ------------------------------------------------------------ the caller's side

class Worker(speech.KeptEngine):
    """One loaded engine; ask() waits at most speech.TIMEOUT."""

    def __init__(self):
        super().__init__("phones", NAME)

    def ask(self, text):
        doc = self.request({"text": text})
        if not isinstance(doc.get("said"), str):
            raise SpeechError(f"{NAME} failed: {doc.get('failed', 'no answer')}")
        return doc["said"]


class Phones:
    """A run's loaded engine, shared by its threads one text at a time (a text takes a few ms)."""

    def __init__(self):
        self.worker = None
        self.lock = threading.Lock()

    def run(self, cmd):
        """What cmd prints, from the loaded engine when it is flite's -ps for a text."""
        text = taken(cmd)
        if text is None or not usable():
            return speech.run(cmd)
        with self.lock:
            if self.worker is None:
                self.worker = Worker()
            try:
                return self.worker.ask(text)
            except BaseException:
                self.worker.close()
                self.worker = None
                raise

    def close(self):
        with self.lock:
            worker, self.worker = self.worker, None
        if worker is not None:
            worker.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
