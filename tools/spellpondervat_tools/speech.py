"""Speech for SpellPondervat's tools: speaking words, listening to them, and
encoding recordings.  tools/make-content and spellpondervat-pack import it;
spellpondervat-check --listen runs it through spellpondervat-listen as

    spellpondervat-listen listen WORD FILE [WORD FILE ...]

in the content folder: it decodes each FILE with the speech recognizer,
whose grammar holds only the given words, and prints one line for each FILE
not heard as its WORD.  Words that sound alike are warned about unless
words.json gives each a "sentence" (the pack tool writes it; the game
ignores it).  Exit status 0: all heard; 1: some were not; 2: the recognizer
(or sox) is not installed, or it stopped answering.

Every tool this module runs gets TIMEOUT seconds (SPELLPONDERVAT_SPEECH_TIMEOUT
sets another limit); a word takes them about a second.
"""

import concurrent.futures
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import wave
import zlib
from array import array
from pathlib import Path

from spellpondervat_tools import speechcache

RATE = 22050
OGG_QUALITY = "1"

# flite's voices, clearest first as measured with the recognizer below (see
# tools/content-src/README.md).  flite's duration_stretch sets the rate:
# 1.0 is the voice's own, 1.3 is calm and was heard best.
VOICES = {"rms": ("flite", "rms"), "awb": ("flite", "awb"), "slt": ("flite", "slt")}
DEFAULT_VOICE = "rms"
WORD_STRETCH = [1.3, 1.15, 1.0]
OTHER_STRETCH = 1.15
# The sentence around the word in a "repeat" recording.
SENTENCE_STRETCH = 1.1

MODEL = Path("/usr/share/pocketsphinx/model/en-us")
RECOGNIZER = "pocketsphinx_continuous"
RECOGNIZER_PACKAGES = ["pocketsphinx", "pocketsphinx-en-us", "sox"]

# Words that sound the same although the speech engine may spell out their
# sounds differently; a folder with two of one group needs sentences.
HOMOPHONES = [
    "to too two", "for four fore", "one won", "eight ate", "right write rite",
    "see sea", "hear here", "no know", "by buy bye", "blue blew", "son sun",
    "new knew", "flour flower", "week weak", "pair pear pare", "which witch",
    "wood would", "road rode rowed", "meet meat", "tail tale", "bare bear",
    "hole whole", "night knight", "male mail", "piece peace", "sail sale",
    "so sew sow", "our hour", "their there", "where wear", "be bee",
    "deer dear", "hi high", "not knot", "red read", "ant aunt", "plane plain",
    "made maid", "wait weight", "way weigh", "hair hare", "some sum",
    "cent sent scent", "i eye", "in inn", "or oar ore", "knows nose",
    "flew flu", "through threw", "knight night", "berry bury", "steal steel",
]


def workers():
    """The cores this process may use (a CI machine may give it two)."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 2


class SpeechError(Exception):
    """A tool failed or is missing; the message says which and why."""


class SpeechTimeout(SpeechError):
    """A tool did not answer in time; it has been ended."""


# A hung recognizer must not hang the run: the slowest tool here takes a few
# seconds on the longest sentence.
TIMEOUT = float(os.environ.get("SPELLPONDERVAT_SPEECH_TIMEOUT") or 120)

_running = set()
_guard = threading.Lock()
_stopping = False


def run(cmd, stdin=None):
    with _guard:
        if _stopping:
            raise SpeechError(f"{cmd[0]} not started: the run is ending")
        try:
            p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL if stdin is None else subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError as e:
            raise SpeechError(f"cannot run {cmd[0]}: {e.strerror}")
        _running.add(p)
    try:
        out, err = p.communicate(stdin, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        raise SpeechTimeout(f"{cmd[0]} did not answer within {TIMEOUT:g} s")
    except BaseException:
        p.kill()                 # Ctrl-C in the main thread: the tool goes with the run
        p.wait()
        raise
    finally:
        with _guard:
            _running.discard(p)
    if p.returncode != 0:
        msg = err.decode(errors="replace").strip() or f"exit status {p.returncode}"
        raise SpeechError(f"{cmd[0]} failed: {msg.splitlines()[-1]}")
    return out.decode(errors="replace")


def stop():
    """Ends every tool still running and starts no other, so the threads
    waiting on them return; called once, from the main thread, when the run
    ends early.  A second Ctrl-C or SIGTERM would cut the clean-up short of
    the temporary files, so they are ignored from here on."""
    global _stopping
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    with _guard:
        _stopping = True
        for p in _running:
            p.kill()


def run_all(fn, items):
    """[fn(item) for item in items] on workers() threads.  The first
    exception stops the tools still running (stop) and is raised.  The main
    thread waits in short steps: Linux may hand Ctrl-C or SIGTERM to a worker
    thread, and Python acts on it only when the main thread wakes."""
    with concurrent.futures.ThreadPoolExecutor(workers()) as pool:
        futures = []
        try:
            # The first words run while the others are handed out: a signal
            # may come in between.
            futures.extend(pool.submit(fn, item) for item in items)
            pending = set(futures)
            while pending:
                done, pending = concurrent.futures.wait(
                    pending, timeout=0.2, return_when=concurrent.futures.FIRST_EXCEPTION)
                for f in done:
                    f.result()
        except BaseException:
            for f in futures:
                f.cancel()
            stop()
            raise
    return [f.result() for f in futures]


def interrupt_on_sigterm():
    """SIGTERM ends the run as Ctrl-C does: through the clean-up."""
    def handler(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, handler)


# ------------------------------------------------------------- speaking

def voice_names():
    return list(VOICES)


def attempts(first=DEFAULT_VOICE):
    """The (voice, stretch) to try in turn for a word the recognizer does not
    confirm: the chosen voice at slower to quicker rates, then the others."""
    return [(first, s) for s in WORD_STRETCH] + \
        [(v, OTHER_STRETCH) for v in VOICES if v != first]


def synthesize(text, voice, stretch, raw):
    """Speaks text with one of VOICES into the WAV file raw."""
    engine, name = VOICES[voice]
    speechcache.made([engine, "-voice", name, "--setf", f"duration_stretch={stretch}",
                      "-t", text, "-o", str(raw)], raw, run)


def clean(raw, dest, threshold="0.3%"):
    """Trims the silence around a recording (anything sox reads: WAV, Ogg,
    FLAC), leaves a short lead and tail, and brings it to one peak level,
    mono at RATE.  Returns its (seconds, RMS)."""
    # -R: sox's dither repeats, so two runs write the same file.
    run(["sox", "-R", str(raw), "-r", str(RATE), "-c", "1", "-b", "16", str(dest),
         "silence", "1", "0.02", threshold, "reverse", "silence", "1", "0.02", threshold,
         "reverse", "pad", "0.05", "0.25", "norm", "-1"])
    return wav_stats(dest)


def duration(path):
    """A recording's length in seconds, from its header."""
    out = run(["sox", "--i", "-D", str(path)])
    try:
        return float(out)
    except ValueError:
        raise SpeechError(f"sox gave no length for {path}")


def join(parts, dest):
    """Puts cleaned recordings one after the other."""
    run(["sox", *map(str, parts), str(dest)])


def wav_stats(path):
    with wave.open(str(path)) as w:
        frames = w.readframes(w.getnframes())
        rate = w.getframerate()
    samples = array("h", frames)
    if not samples:
        return 0.0, 0.0
    rms = (sum(s * s for s in samples) / len(samples)) ** 0.5 / 32768
    return len(samples) / rate, rms


def encode(wav, dest, rel):
    """Ogg Vorbis at the game's quality; the stream serial comes from rel
    (oggenc would pick a random one), so the same input gives the same file."""
    Path(dest).parent.mkdir(parents=True, exist_ok=True)
    serial = str(zlib.crc32(rel.encode()) & 0x7FFFFFFF)
    run(["oggenc", "-Q", "-q", OGG_QUALITY, "-s", serial, "-o", str(dest), str(wav)])


def speak_word(word, voice, stretch, dest):
    """The word alone, cleaned: WAV at dest."""
    raw = Path(str(dest) + ".raw.wav")
    synthesize(f"{word}.", voice, stretch, raw)
    seconds, rms = clean(raw, dest)
    raw.unlink()
    if seconds < 0.3 or rms < 0.02:
        raise SpeechError(f"voice {voice} gave {seconds:.2f} s at RMS {rms:.3f} for {word!r}")


def speak_line(text, voice, cents, speed, dest):
    """A line in a character's voice: one of VOICES with its pitch moved by
    cents (100 to a semitone) at speed percent of its own rate; cleaned WAV
    at dest.  Returns its (seconds, RMS)."""
    raw, shifted = Path(str(dest) + ".raw.wav"), Path(str(dest) + ".pitch.wav")
    synthesize(text, voice, round(100 / speed, 3), raw)
    if cents:
        run(["sox", "-R", str(raw), str(shifted), "pitch", str(cents)])
        os.replace(shifted, raw)
    stats = clean(raw, dest)
    raw.unlink()
    return stats


def speak_repeat(word, sentence, voice, word_wav, dest):
    """The repeat: the word (word_wav, as the child heard it first), the
    sentence if there is one, and "Spell WORD." again, as one WAV."""
    stem = str(dest)
    parts = [word_wav]
    texts = ([sentence] if sentence else []) + [f"Spell {word}."]
    for k, text in enumerate(texts):
        raw, part = Path(f"{stem}.{k}.raw.wav"), Path(f"{stem}.{k}.wav")
        synthesize(text, voice, SENTENCE_STRETCH, raw)
        clean(raw, part)
        raw.unlink()
        parts.append(part)
    join(parts, dest)
    for p in parts[1:]:
        p.unlink()


def speak_confirmed(word, listener, work, rel, first=DEFAULT_VOICE):
    """Speaks the word in the first voice and rate of attempts(first) whose
    recording, encoded as for the game (rel names it), the listener hears as
    the word; the first try when listener is None or stops answering.  Returns (WAV, Ogg file,
    voice, what was heard at each try); voice is None when no try was
    confirmed, and the files are then the first try's."""
    work = Path(work)
    tries = []
    for k, (voice, stretch) in enumerate(attempts(first)):
        wav, ogg = work / f"{word}.{k}.wav", work / f"{word}.{k}.ogg"
        speak_word(word, voice, stretch, wav)
        encode(wav, ogg, rel)
        if listener is None:
            return wav, ogg, voice, []
        ok, heard = listener.confirms(word, ogg)
        if ok is None:
            return wav, ogg, voice, []
        tries.append((wav, ogg, heard))
        if ok:
            return wav, ogg, voice, [t[2] for t in tries]
    return tries[0][0], tries[0][1], None, [t[2] for t in tries]


# ------------------------------------------------------------ listening

def missing_recognizer():
    """The Debian packages to install before listening, or []."""
    missing = []
    if shutil.which(RECOGNIZER) is None:
        missing.append("pocketsphinx")
    if not (MODEL / "en-us").is_dir() or not (MODEL / "cmudict-en-us.dict").is_file():
        missing.append("pocketsphinx-en-us")
    if shutil.which("sox") is None:
        missing.append("sox")
    return missing


FLITE_TO_CMU = {"ax": "AH", "axr": "ER", "dx": "T", "el": "L", "em": "M", "en": "N",
                "nx": "N", "hv": "HH", "wh": "W"}


def phones(word):
    """The word's sounds as the speech engine says them (flite's phone set)."""
    out = run(["flite", "-t", word, "-ps", "-o", "none"])
    return [p for p in out.split() if p != "pau"]


def read_dictionary(path):
    entries = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.split()
            if parts and "(" not in parts[0]:
                entries.setdefault(parts[0], parts[1:])
    return entries


class Listener:
    """The recognizer, limited to one folder's words.  give_up: a recognizer
    that does not answer in time is asked no more (see confirms) instead of
    failing the run."""

    def __init__(self, words, work, give_up=False):
        self.give_up = give_up
        self.words = sorted(set(words))
        self.work = Path(work)
        self.work.mkdir(parents=True, exist_ok=True)
        missing = missing_recognizer()
        if missing:
            raise SpeechError("listening needs the speech recognizer: install the Debian packages "
                              + " ".join(missing) + f" (apt-get install {' '.join(missing)})")
        known = read_dictionary(MODEL / "cmudict-en-us.dict")
        self.guessed = [w for w in self.words if w not in known]
        # Only the grammar's words, each with all its pronunciations: the
        # recognizer reads its whole dictionary at every start, and the
        # model's took three quarters of its time.
        self.dictionary = self.work / "words.dict"
        with open(MODEL / "cmudict-en-us.dict", encoding="utf-8", errors="replace") as model, \
                open(self.dictionary, "w", encoding="utf-8") as f:
            words = set(self.words)
            f.writelines(line for line in model if line.split(" ", 1)[0].split("(")[0] in words)
            # The recognizer refuses a grammar with a word it cannot say; the
            # speech engine's own phones stand in for a dictionary entry.
            for w in self.guessed:
                f.write(w + " " + " ".join(FLITE_TO_CMU.get(p, p.upper())
                                           for p in phones(w)) + "\n")
        self.same = {w: {o for o in self.words if known.get(o) and known.get(o) == known.get(w)}
                     for w in self.words}
        self.failed = None       # why the recognizer is no longer asked
        self.grammar = self.work / "words.jsgf"
        self.grammar.write_text("#JSGF V1.0;\ngrammar words;\npublic <word> = "
                                + " | ".join(self.words) + " ;\n")

    def hear(self, path):
        """What the recognizer makes of the recording: a word, several, or ''."""
        fd, name = tempfile.mkstemp(suffix=".wav", dir=self.work)
        os.close(fd)
        wav = Path(name)
        try:
            run(["sox", "-R", str(path), "-r", "16000", "-c", "1", "-b", "16", str(wav),
                 "pad", "0.3", "0.3"])
            out = speechcache.said([RECOGNIZER, "-infile", str(wav), "-jsgf", str(self.grammar),
                                    "-dict", str(self.dictionary), "-hmm", str(MODEL / "en-us"),
                                    "-logfn", os.devnull], run,
                                   inputs=(wav, self.grammar, self.dictionary, MODEL / "en-us"))
        finally:
            wav.unlink(missing_ok=True)
        return " ".join(out.split())

    def confirms(self, word, path):
        """(heard as the word, what was heard); (None, None) once the
        recognizer has stopped answering: asking on would cost TIMEOUT a word."""
        if self.failed:
            return None, None
        try:
            heard = self.hear(path)
        except SpeechTimeout as e:
            if not self.give_up:
                raise
            self.failed = self.failed or f"{e} on the word {word!r}"
            return None, None
        return heard == word or heard in self.same.get(word, ()), heard



def sound_alike(words):
    """Pairs of words a child cannot tell apart by ear: (a, b, why)."""
    words = sorted(set(words))
    found = {}
    groups = [set(g.split()) for g in HOMOPHONES]
    for g in groups:
        alike = sorted(g & set(words))
        for i, a in enumerate(alike):
            for b in alike[i + 1:]:
                found[(a, b)] = "a common homophone"
    if shutil.which("flite"):
        by_sound = {}
        for w in words:
            by_sound.setdefault(" ".join(phones(w)), []).append(w)
        for sound, alike in by_sound.items():
            for i, a in enumerate(alike):
                for b in alike[i + 1:]:
                    found.setdefault((a, b), f"both said /{sound}/")
    return [(a, b, why) for (a, b), why in sorted(found.items())]


# --------------------------------------------------------------- main

def sentence_words(folder="."):
    """The words that words.json gives a "sentence": their repeat recording
    tells them from words that sound alike.  Read only from a regular file,
    as the checker has already read it; anything odd gives none."""
    path = Path(folder) / "words.json"
    try:
        if not stat.S_ISREG(path.stat().st_mode):
            return set()
        doc = json.loads(path.read_text(encoding="utf-8"))
        return {w["word"] for p in doc["prisoner"] for w in p["words"]
                if isinstance(w.get("sentence"), str) and w["sentence"].strip()}
    except (OSError, ValueError, KeyError, TypeError, AttributeError):
        return set()


def listen_main(args):
    if not args or len(args) % 2:
        print("usage: speech.py listen WORD FILE [WORD FILE ...]", file=sys.stderr)
        return 2
    # Words that cannot be typed are the ordinary check's to report, and
    # would not make a grammar.
    pairs = [(w, f) for w, f in zip(args[0::2], args[1::2]) if re.fullmatch(r"[a-z]+", w)]
    if not pairs:
        print("no word to listen to")
        return 0
    interrupt_on_sigterm()
    told = sentence_words()
    with tempfile.TemporaryDirectory(prefix="spellpondervat-listen.") as tmp:
        try:
            listener = Listener([w for w, _ in pairs], tmp, give_up=True)
        except SpeechError as e:
            print(f"spellpondervat-check: {e}", file=sys.stderr)
            return 2
        for word in listener.guessed:
            print(f"note: {word!r} is not in the recognizer's dictionary; "
                  "checked against the speech engine's pronunciation")
        for a, b, why in sound_alike(w for w, _ in pairs):
            missing = [w for w in (a, b) if w not in told]
            if missing:
                print(f"warning: {a!r} and {b!r} sound alike ({why}): give "
                      + " and ".join(map(repr, missing))
                      + " a sentence in the repeat recording to tell them apart")

        def one(pair):
            word, path = pair
            try:
                ok, heard = listener.confirms(word, path)
            except SpeechError as e:
                return f"{path}: cannot be listened to: {e}"
            if ok is None:
                return ""
            if ok:
                return None
            return f"{path}: the word {word!r} was heard as {repr(heard) if heard else 'nothing'}"

        results = run_all(one, pairs)
    if listener.failed:
        print(f"spellpondervat-check: the speech recognizer stopped answering: {listener.failed}; "
              "the words are not all checked by ear", file=sys.stderr)
        return 2
    bad = 0
    for line in results:
        if line:
            bad += 1
            print(line)
    if bad:
        print(f"{bad} of {len(pairs)} words not heard as themselves")
        return 1
    print(f"{len(pairs)} words heard as themselves")
    return 0


def main(argv):
    if len(argv) >= 1 and argv[0] == "listen":
        try:
            return listen_main(argv[1:])
        except KeyboardInterrupt:
            print("spellpondervat-check: interrupted; listening stopped", file=sys.stderr)
            return 2
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    return 2

