"""RHVoice kept loaded: RHVoice-test spends most of a word's time loading the
voice's data, and one engine speaks text after text.

    python3 -m spellpondervat_tools.voice

sets up RHVoice's library as RHVoice-test sets up its engine, then reads one
request a line (JSON: {"args": RHVoice-test's options, "text": what it would
read on its input}) and answers a line (JSON): {"said": true} once it has
written the WAV file RHVoice-test -o would write, byte for byte, or {"failed":
why}.  Its first line is {"ready": true} or {"failed": why}.  It takes -p, -r,
-t, -v and -o; speech.py runs RHVoice-test per call for anything else, and
while PATH finds another RHVoice-test than Debian's.

The library keeps nothing from one text to the next that changes the sound
(checked against fresh runs: tests/voice_test.py).
"""

import ctypes
import struct
import sys
import threading
from ctypes import POINTER, byref, c_char_p, c_double, c_int, c_short, c_uint, c_void_p

from . import speech
from .speech import SpeechError

NAME = "RHVoice-test"
PROGRAM = "/usr/bin/" + NAME
LIBRARY = "libRHVoice.so.5"
# RHVoice-test's options taken here, and the values it gives those not given.
OPTIONS = {"-p": "", "-r": "100", "-t": "100", "-v": "100", "-o": ""}
# RHVoice-test's rate until the voice gives its own.
FIRST_RATE = 24000

RATE_CB = ctypes.CFUNCTYPE(c_int, c_int, c_void_p)
PLAY_CB = ctypes.CFUNCTYPE(c_int, POINTER(c_short), c_uint, c_void_p)


class Callbacks(ctypes.Structure):
    _fields_ = [("set_sample_rate", RATE_CB), ("play_speech", PLAY_CB)] + [
        (n, c_void_p) for n in ("process_mark", "word_starts", "word_ends", "sentence_starts",
                                "sentence_ends", "play_audio", "done")]


class InitParams(ctypes.Structure):
    _fields_ = [("data_path", c_char_p), ("config_path", c_char_p), ("resource_paths", POINTER(c_char_p)),
                ("callbacks", Callbacks), ("options", c_uint)]


class SynthParams(ctypes.Structure):
    _fields_ = [("voice_profile", c_char_p)] + [
        (n, c_double) for n in ("absolute_rate", "absolute_pitch", "absolute_volume",
                                "relative_rate", "relative_pitch", "relative_volume")] + [
        ("punctuation_mode", c_int), ("punctuation_list", c_char_p), ("capitals_mode", c_int), ("flags", c_int)]


def library():
    lib = ctypes.CDLL(LIBRARY)
    lib.RHVoice_new_tts_engine.restype = c_void_p
    lib.RHVoice_new_tts_engine.argtypes = [POINTER(InitParams)]
    lib.RHVoice_new_message.restype = c_void_p
    lib.RHVoice_new_message.argtypes = [c_void_p, c_char_p, c_uint, c_int, POINTER(SynthParams), c_void_p]
    lib.RHVoice_speak.argtypes = [c_void_p]
    lib.RHVoice_delete_message.argtypes = [c_void_p]
    return lib


def usable():
    """Whether PATH's RHVoice-test is Debian's, whose library this module loads."""
    return speech.loads_as(NAME, PROGRAM, library)


def taken(args):
    """args as {option: value} when they are all options this module takes, else None."""
    if len(args) % 2:
        return None
    values = dict(OPTIONS)
    for option, value in zip(args[::2], args[1::2]):
        if option not in OPTIONS:
            return None
        values[option] = value
    return values


class Voice:
    """RHVoice's engine, loaded once."""

    def __init__(self):
        self.lib = library()
        self.rate, self.samples = FIRST_RATE, []
        self.opened_rate = None
        self.callbacks = (RATE_CB(self.set_rate), PLAY_CB(self.play))
        init = InitParams(None, None, None, Callbacks(*self.callbacks), 0)
        self.engine = self.lib.RHVoice_new_tts_engine(byref(init))
        if not self.engine:
            raise SpeechError("exit status 1")

    def set_rate(self, rate, _):
        self.rate = rate
        return 1

    def play(self, samples, count, _):
        # As RHVoice-test's file opens at the first samples, at the rate set then.
        if self.opened_rate is None:
            self.opened_rate = self.rate
        self.samples.append(ctypes.string_at(samples, 2 * count))
        return 1

    def say(self, values, text):
        """Writes what RHVoice-test with the options values writes for text: nothing when it is silent."""
        try:
            params = SynthParams(values["-p"].encode(), 0, 0, 0, float(values["-r"]) / 100,
                                 float(values["-t"]) / 100, float(values["-v"]) / 100, 0, None, 0, 0)
        except ValueError:
            raise SpeechError("exit status 1")
        data = text.encode()
        if not data:
            return               # the library takes no empty message; RHVoice-test says nothing
        self.samples, self.opened_rate = [], None
        message = self.lib.RHVoice_new_message(self.engine, data, len(data), 0, byref(params), None)
        if not message:
            raise SpeechError("exit status 1")
        try:
            self.lib.RHVoice_speak(message)
        finally:
            self.lib.RHVoice_delete_message(message)
        if self.opened_rate is None:
            return
        pcm = b"".join(self.samples)
        rate = self.opened_rate
        header = (b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVE"
                  + b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, 2 * rate, 2, 16)
                  + b"data" + struct.pack("<I", len(pcm)))
        try:
            with open(values["-o"], "wb") as f:
                f.write(header + pcm)
        except OSError as e:
            raise SpeechError(f"cannot write {values['-o']}: {e.strerror}")


def main(args):
    def respond(voice, request):
        values = taken(request["args"])
        if values is None:
            raise SpeechError("options not taken here")
        voice.say(values, request["text"])
        return True

    return speech.serve_engine(Voice, respond)


# ------------------------------------------------------------ the caller's side

class Worker(speech.KeptEngine):
    """One loaded engine; ask() waits at most speech.TIMEOUT."""

    def __init__(self):
        super().__init__("voice", NAME)

    def ask(self, args, text):
        """Has the engine write what RHVoice-test with args writes for text."""
        doc = self.request({"args": list(args), "text": text})
        if "said" not in doc:
            raise SpeechError(f"{NAME} failed: {doc.get('failed', 'no answer')}")


class Voices:
    """The loaded engines of a run: one for each thread speaking at once."""

    def __init__(self):
        self.idle = []
        self.lock = threading.Lock()

    def say(self, cmd, text):
        """Runs cmd (RHVoice-test reading text) or has a loaded engine do what it would."""
        if taken(cmd[1:]) is None or not usable():
            speech.run(cmd, stdin=text.encode())
            return
        with self.lock:
            worker = self.idle.pop() if self.idle else None
        if worker is None:
            worker = Worker()
        try:
            worker.ask(cmd[1:], text)
        except BaseException:
            worker.close()
            raise
        with self.lock:
            self.idle.append(worker)

    def close(self):
        with self.lock:
            idle, self.idle = self.idle, []
        for w in idle:
            w.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
