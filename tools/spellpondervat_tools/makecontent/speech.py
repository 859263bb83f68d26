"""The speech step: the story, the thanks, the bosses and each word with its repeat, spoken
by spellpondervat_tools.speech and encoded; and the "wrong" sound, as loud as the words."""

import concurrent.futures
import shutil

from spellpondervat_tools import speech
from spellpondervat_tools.limits import LIMITS
from spellpondervat_tools.makecontent import media
from spellpondervat_tools.makecontent.common import fail, run
from spellpondervat_tools.makecontent.sources import again_path, thanks_path, word_path

# The story: RHVoice's clb a little slower, the most clearly heard of the
# character voices (tools/content-src/README.md).
NARRATOR = {"voice": "clb", "pitch": 0, "speed": 90}


def speech_jobs(prisoners, bosses, story):
    """(destination relative to content/, text, speech settings, kind)."""
    jobs = [(k, story[k], NARRATOR, "story") for k in sorted(story)]
    for p in prisoners:
        jobs.append((thanks_path(p), p["thanks"], p["speech"], "thanks"))
    for b in bosses:
        jobs.append((f"boss/{b['name']}-intro.ogg", b["intro"], b["speech"], "intro"))
        jobs.append((f"boss/{b['name']}-final.ogg", b["final"], b["speech"], "final"))
    return jobs


def encode(wav, dest, rel):
    try:
        speech.encode(wav, dest, rel)
    except speech.SpeechError as e:
        fail(f"{rel}: {e}")


def make_speech(job, stage, tmp):
    rel, text, sp, kind = job
    base = tmp / rel.replace("/", "_")
    clean = base.with_suffix(".wav")
    try:
        seconds, rms = speech.speak_line(text, sp["voice"], sp["pitch"], sp["speed"], clean)
    except speech.SpeechError as e:
        fail(f"{rel}: {e}")
    if seconds < 0.3 or rms < 0.02:
        fail(f"{rel}: {sp['voice']} gave {seconds:.2f} s at RMS {rms:.3f} for {text!r}")
    encode(clean, stage / rel, rel)
    return rel


def make_word(entry, listener, stage, tmp):
    """The word and its repeat in the clear voice, tried until the listener
    hears the word as itself; a word no try gets through keeps the try heard
    nearest to it.  Returns (voice, what was heard at each try, confirmed)."""
    word, sentence = entry["word"], entry["sentence"]
    work = tmp / f"word-{word}"
    work.mkdir()
    try:
        wav, ogg, voice, heard, confirmed = speech.speak_confirmed(word, listener, work, word_path(word))
        again = work / "again.wav"
        speech.speak_repeat(word, sentence, voice, wav, again)
    except speech.SpeechError as e:
        fail(f"word {word!r}: {e}")
    (stage / "words").mkdir(exist_ok=True)
    shutil.copyfile(ogg, stage / word_path(word))
    encode(again, stage / again_path(word), again_path(word))
    return voice, heard, confirmed


# The "wrong" sound: a falling minor third, C6 then A5, each note a sine
# with its octave and a short twelfth on top.  Its energy lies at 0.9 to
# 2.2 kHz, where small speakers play loud, and no word is in it, so it
# never sounds like a letter.
WRONG_NOTES = [(1047, 0.15), (880, 0.30)]      # Hz, seconds


def make_wrong(stage, tmp, level):
    """Writes the wrong-answer sound with its loudest 50 ms as loud as those of the
    word recordings (level, in dBFS)."""
    notes = []
    for n, (freq, length) in enumerate(WRONG_NOTES):
        parts = []
        # (harmonic, volume, seconds it rings)
        for k, (mult, vol, ring) in enumerate([(1, 1.0, length), (2, 0.4, length), (3, 0.15, 0.06)]):
            part = tmp / f"wrong-{n}-{k}.wav"
            run(["sox", "-R", "-n", "-r", str(speech.RATE), "-c", "1", "-b", "16", str(part),
                 "synth", f"{ring}", "sine", f"{freq * mult}",
                 "fade", "q", "0.003", f"{ring}", f"{ring - 0.003:.3f}",
                 "pad", "0", f"{length - ring:.3f}", "vol", f"{vol}"])
            parts.append(str(part))
        note = tmp / f"wrong-{n}.wav"
        run(["sox", "-R", "-m", *parts, str(note)])
        notes.append(str(note))
    peak = tmp / "wrong-peak.wav"
    run(["sox", "-R", *notes, str(peak), "norm", "-1"])
    gain = min(0.0, level - loudest_50ms(peak))
    wav = tmp / "wrong.wav"
    run(["sox", "-R", str(peak), str(wav), "gain", f"{gain:.1f}"])
    encode(wav, stage / LIMITS["wrongSound"], LIMITS["wrongSound"])


def loudest_50ms(path):
    try:
        return media.loudest_50ms(path)
    except media.MediaError as e:
        fail(str(e))


def words_level(files):
    """The median loudest 50 ms of the word recordings, to the half dB."""
    with concurrent.futures.ThreadPoolExecutor(speech.workers()) as pool:
        levels = sorted(pool.map(loudest_50ms, sorted(files)))
    if not levels:
        fail("no word recordings to measure")
    return round(levels[len(levels) // 2] * 2) / 2
