"""Speech for SpellPondervat's tools: speaking words and lines, and encoding
recordings.  tools/make-content and spellpondervat-pack import it; the
recognizer that confirms each word is listening.py's.

Every tool this module runs gets TIMEOUT seconds (SPELLPONDERVAT_SPEECH_TIMEOUT
sets another limit); a word takes them about a second.
"""

import atexit
import concurrent.futures
import importlib
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import threading
import time
import wave
import zlib
from array import array
from pathlib import Path

from spellpondervat_tools import speechcache

RATE = 22050
OGG_QUALITY = "1"

# The voices: name -> (engine, the engine's name for it).  RHVoice's are heard
# most clearly by the recognizer of listening.py, bdl (male) before clb
# (female); they sit in Debian's non-free section (tools/setup --voices), so
# flite's rms, from Debian's main section, speaks when they are missing.
VOICES = {"bdl": ("rhvoice", "bdl"), "clb": ("rhvoice", "clb"), "alan": ("rhvoice", "alan"),
          "rms": ("flite", "rms"), "awb": ("flite", "awb"), "slt": ("flite", "slt"),
          "rab": ("festival", "rab_diphone")}
RHVOICE = "RHVoice-test"
RHVOICE_VOICES = Path("/usr/share/RHVoice/voices")
RHVOICE_PACKAGES = ["rhvoice", "rhvoice-english"]
FESTIVAL = "text2wave"
FESTIVAL_VOICES = Path("/usr/share/festival/voices/english")
# Each accent's voices, the most clearly heard first (measured with the
# recognizer of listening.py, tools/content-src/README.md): RHVoice's alan
# (Scottish English) is the clearest British voice Debian has, festival's
# rab (Debian main) the clearest without RHVoice.
ACCENTS = {"us": ["bdl", "clb", "rms", "awb"], "uk": ["alan", "rab"]}
# A stretch of 1.0 is the voice's own rate, 0.9 a little quicker: with the
# stronger check a slower word was heard no better (tools/content-src/README.md).
WORD_STRETCH = [1.0, 0.9]
OTHER_STRETCH = 1.0
# The sentence around the word in a "repeat" recording, and the question it
# ends with: "Spell cat." was often heard as "still cat", this as asked.
SENTENCE_STRETCH = 1.0
REPEAT_QUESTION = "Can you spell {word}?"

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


def start(cmd, name=None, **pipes):
    """cmd started as one of the tools stop() ends; finished(p) once it has ended.
    name: the tool's name in messages (cmd[0])."""
    name = name or cmd[0]
    with _guard:
        if _stopping:
            raise SpeechError(f"{name} not started: the run is ending")
        try:
            p = subprocess.Popen(cmd, **pipes)
        except OSError as e:
            raise SpeechError(f"cannot run {name}: {e.strerror}")
        _running.add(p)
    return p


def finished(p):
    with _guard:
        _running.discard(p)


def run(cmd, stdin=None):
    p = start(cmd, stdin=subprocess.DEVNULL if stdin is None else subprocess.PIPE,
              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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
        finished(p)
    if p.returncode != 0:
        msg = err.decode(errors="replace").strip() or f"exit status {p.returncode}"
        raise SpeechError(f"{cmd[0]} failed: {msg.splitlines()[-1]}")
    return out.decode(errors="replace")



def loads_as(name, program, load):
    """Whether PATH's name is the file program and load() (its library, for a Kept tool) works."""
    found = shutil.which(name)
    try:
        if found is None or not os.path.samefile(found, program):
            return False
        load()
        return True
    except OSError:
        return False


def kept_command(module, *args):
    """The command that runs module's main(args) as a Kept tool, this package before anything of
    the same name in the current folder."""
    boot = f"import sys; sys.path.insert(0, sys.argv.pop(1)); from {module} import main; sys.exit(main(sys.argv[1:]))"
    return [sys.executable or "python3", "-c", boot, str(Path(__file__).resolve().parent.parent), *args]


def answer(doc):
    """A Kept tool's answer line."""
    sys.stdout.write(json.dumps(doc) + "\n")
    sys.stdout.flush()


def serve(respond, errors):
    """A Kept tool's side once it is ready: each request line answered {"said": respond(request)},
    or {"failed": why} when respond raises one of errors.  Ended by its caller (standard input
    closed, or killed); a Ctrl-C to the terminal ends it quietly, as it ends the program it stands for."""
    answer({"ready": True})
    for line in sys.stdin:
        try:
            answer({"said": respond(json.loads(line))})
        except errors as e:
            answer({"failed": str(e)})
    return 0


def serve_engine(make, respond):
    """A loaded engine's side: make() it (its failure is the one answer), then serve
    respond(engine, request) until its caller ends it."""
    # Ended by its caller; a Ctrl-C to the terminal ends it quietly.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    try:
        engine = make()
    except (SpeechError, OSError) as e:
        answer({"failed": str(e) if isinstance(e, SpeechError) else "exit status 1"})
        return 1
    return serve(lambda request: respond(engine, request), SpeechError)


# An answer is a line of what was heard, or that a file was written; far beyond any of them.
MOST_ANSWER_BYTES = 1 << 20


class Kept:
    """A tool kept loaded in a process of its own (cmd), reading one request a line
    and answering a line, in JSON; its first line says whether it is ready (ready).
    Each answer is waited for at most TIMEOUT; stop() ends it as any tool."""

    def __init__(self, cmd, name):
        self.name = name
        self.buffer = b""
        self.p = start(cmd, name=name, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.ready = self.answer()
        except BaseException:
            self.close()
            raise

    def request(self, doc):
        """Its answer to doc."""
        try:
            self.p.stdin.write((json.dumps(doc) + "\n").encode())
            self.p.stdin.flush()
        except OSError:
            pass                 # it has ended: answer() says how
        return self.answer()

    def answer(self):
        deadline = time.monotonic() + TIMEOUT
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            ready = select.select([self.p.stdout], [], [], max(0, left))[0] if left > 0 else []
            if not ready:
                self.close(kill=True)
                raise SpeechTimeout(f"{self.name} did not answer within {TIMEOUT:g} s")
            chunk = os.read(self.p.stdout.fileno(), 65536)
            if not chunk:
                self.close()
                raise SpeechError(f"{self.name} failed: exit status {self.p.returncode}")
            self.buffer += chunk
            if len(self.buffer) > MOST_ANSWER_BYTES and b"\n" not in self.buffer:
                self.close(kill=True)
                raise SpeechError(f"{self.name} failed: an answer of more than {MOST_ANSWER_BYTES >> 20} MB")
        line, _, self.buffer = self.buffer.partition(b"\n")
        try:
            doc = json.loads(line)
        except ValueError:
            doc = None
        if not isinstance(doc, dict):
            self.close(kill=True)
            raise SpeechError(f"{self.name} failed: it answered something other than its answer line")
        return doc

    def close(self, kill=False):
        """Ends the process: its input closed, killed if it does not end at once (or kill)."""
        if self.p.stdout.closed:
            return
        try:
            self.p.stdin.close()
        except OSError:
            pass
        try:
            if kill:
                self.p.kill()
            self.p.wait(timeout=1)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self.p.stdout.close()
        finished(self.p)


class KeptEngine(Kept):
    """A loaded engine of this package's module, which says it is ready once loaded."""

    def __init__(self, module, name):
        super().__init__(kept_command(f"spellpondervat_tools.{module}"), name)
        if "ready" not in self.ready:
            self.close()
            raise SpeechError(f"{name} failed: {self.ready.get('failed', 'no answer')}")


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


def installed(voice):
    """Whether the voice's engine (and for RHVoice the voice itself) is there:
    RHVoice speaks in another voice when asked for one it lacks."""
    engine, name = VOICES[voice]
    if engine == "rhvoice":
        return shutil.which(RHVOICE) is not None and (RHVOICE_VOICES / name).is_dir()
    if engine == "festival":
        return shutil.which(FESTIVAL) is not None and (FESTIVAL_VOICES / name).is_dir()
    return shutil.which(engine) is not None


def accent_of(voice):
    return next((a for a, voices in ACCENTS.items() if voice in voices), "us")


def default_voice(accent="us"):
    """The clearest voice of the accent installed (RHVoice's bdl, else flite's
    rms; British: alan, else rab), or None."""
    return next((v for v in ACCENTS[accent] if installed(v)), None)


def attempts(first=None):
    """The (voice, stretch) to try in turn for a word the recognizer does not
    confirm: the chosen voice (default_voice()) at its rates, then the
    clearest installed voices of its accent of the same engine and of
    another, one each."""
    first = first or default_voice()
    engine = VOICES[first][0]
    voices = [v for v in ACCENTS[accent_of(first)] if v != first and installed(v)]
    others = [v for v in voices if VOICES[v][0] == engine][:1] + [v for v in voices if VOICES[v][0] != engine][:1]
    return [(first, s) for s in WORD_STRETCH] + [(v, OTHER_STRETCH) for v in others]


def synthesize(text, voice, stretch, raw):
    """Speaks text with one of VOICES into the WAV file raw."""
    engine, name = VOICES[voice]
    if engine == "rhvoice":
        if not installed(voice):
            raise SpeechError(f"the voice {voice} is not installed (Debian packages "
                              + " ".join(RHVOICE_PACKAGES) + ", non-free: tools/setup --voices)")
        read_aloud([RHVOICE, "-p", name, "-r", str(round(100 / stretch)), "-o", str(raw)], text, raw,
                   RHVOICE_VOICES / name)
        return
    if engine == "festival":
        if not installed(voice):
            raise SpeechError(f"the voice {voice} is not installed (Debian packages festival, festvox-rablpc16k)")
        read_aloud([FESTIVAL, "-eval", f"(voice_{name})", "-eval", f"(Parameter.set 'Duration_Stretch {stretch})",
                    "-o", str(raw)], text, raw, FESTIVAL_VOICES / name)
        return
    speechcache.made([engine, "-voice", name, "--setf", f"duration_stretch={stretch}",
                      "-t", text, "-o", str(raw)], raw, run)


def read_aloud(cmd, text, raw, voice_folder):
    """cmd reading text on its input into raw; the tests' speech cache keys it
    by the text and the voice's files as well.  RHVoice stays loaded (voice.py)."""
    key = cmd + ["voice", str(voice_folder), "text", text]
    if cmd[0] == RHVOICE:
        speechcache.made(key, raw, lambda _: loaded_voices().say(cmd, text), inputs=(voice_folder,))
        return
    speechcache.made(key, raw, lambda _: run(cmd, stdin=text.encode()), inputs=(voice_folder,))


_loaded = {}


def _kept(module, kind):
    """The run's loaded engines of one of this package's modules, ended when it ends."""
    with _guard:
        if module not in _loaded:
            engines = getattr(importlib.import_module(f"spellpondervat_tools.{module}"), kind)()
            atexit.register(engines.close)
            _loaded[module] = engines
        return _loaded[module]


def loaded_voices():
    """The run's loaded RHVoice engines."""
    return _kept("voice", "Voices")


def loaded_phones():
    """The run's loaded flite engine for the words' phones."""
    return _kept("phones", "Phones")


def made(cmd, dest, *inputs):
    """run(cmd), which writes dest from the files inputs alone; the suite's speech cache
    keeps what it wrote, as for the speech engines (the same words come back in every
    pack test and pass, and a tool's start costs more than its work on a word)."""
    speechcache.made(cmd, dest, run, inputs=inputs)


def clean(raw, dest, threshold="0.3%"):
    """Trims the silence around a recording (anything sox reads: WAV, Ogg,
    FLAC), leaves a short lead and tail, and brings it to one peak level,
    mono at RATE.  Returns its (seconds, RMS)."""
    # -R: sox's dither repeats, so two runs write the same file.
    made(["sox", "-R", str(raw), "-r", str(RATE), "-c", "1", "-b", "16", str(dest),
          "silence", "1", "0.02", threshold, "reverse", "silence", "1", "0.02", threshold,
          "reverse", "pad", "0.05", "0.25", "norm", "-1"], dest, raw)
    return wav_stats(dest)


def duration(path):
    """A recording's length in seconds, from its header."""
    out = speechcache.said(["sox", "--i", "-D", str(path)], run, inputs=(path,))
    try:
        return float(out)
    except ValueError:
        raise SpeechError(f"sox gave no length for {path}")


def join(parts, dest):
    """Puts cleaned recordings one after the other.  Recordings of one format (clean's)
    are put together here, sample for sample and header for header as sox puts them
    (no effect and no dither, as the format stays), without starting sox for each repeat."""
    try:
        formats, frames = set(), []
        for part in parts:
            with wave.open(str(part)) as w:
                channels, width, rate, _, kind, _ = w.getparams()
                formats.add((channels, width, rate, kind))
                frames.append(w.readframes(w.getnframes()))
    except (OSError, EOFError, wave.Error):
        formats = set()
    if len(formats) != 1:
        made(["sox", *map(str, parts), str(dest)], dest, *parts)
        return
    channels, width, rate, _ = formats.pop()
    with wave.open(str(dest), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(width)
        out.setframerate(rate)
        for f in frames:
            out.writeframes(f)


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
    made(["oggenc", "-Q", "-q", OGG_QUALITY, "-s", serial, "-o", str(dest), str(wav)], dest, wav)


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
        made(["sox", "-R", str(raw), str(shifted), "pitch", str(cents)], shifted, raw)
        os.replace(shifted, raw)
    stats = clean(raw, dest)
    raw.unlink()
    return stats


def repeat_texts(word, sentence):
    """What the repeat says after the word itself."""
    return ([sentence] if sentence else []) + [REPEAT_QUESTION.format(word=word)]


def repeat_text(word, sentence):
    """All that the repeat says, as the listener checks it."""
    return " ".join([f"{word}."] + repeat_texts(word, sentence))


def speak_repeat(word, sentence, voice, word_wav, dest):
    """The repeat: the word (word_wav, as the child heard it first), the
    sentence if there is one, and the question, as one WAV."""
    stem = str(dest)
    parts = [word_wav]
    texts = repeat_texts(word, sentence)
    for k, text in enumerate(texts):
        raw, part = Path(f"{stem}.{k}.raw.wav"), Path(f"{stem}.{k}.wav")
        synthesize(text, voice, SENTENCE_STRETCH, raw)
        clean(raw, part)
        raw.unlink()
        parts.append(part)
    join(parts, dest)
    for p in parts[1:]:
        p.unlink()


def speak_confirmed(word, listener, work, rel, first=None):
    """Speaks the word in the first voice and rate of attempts(first) whose
    recording, encoded as for the game (rel names it), the listener hears as
    the word; the first try when listener is None or stops answering.
    Returns (WAV, Ogg file, voice, what was heard at each try, confirmed).
    When no try is confirmed the files are those of the try heard nearest
    to the word (listener.distance), the earlier of equals."""
    work = Path(work)
    tries = []
    for k, (voice, stretch) in enumerate(attempts(first)):
        wav, ogg = work / f"{word}.{k}.wav", work / f"{word}.{k}.ogg"
        speak_word(word, voice, stretch, wav)
        encode(wav, ogg, rel)
        if listener is None:
            return wav, ogg, voice, [], False
        ok, heard = listener.confirms(word, ogg)
        if ok is None:
            return wav, ogg, voice, [], False
        tries.append((listener.distance(word, heard), k, wav, ogg, voice, heard))
        if ok:
            return wav, ogg, voice, [t[5] for t in tries], True
    _, _, wav, ogg, voice, _ = min(tries, key=lambda t: (t[0], t[1]))
    return wav, ogg, voice, [t[5] for t in tries], False
