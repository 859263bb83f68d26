"""Listening for SpellPondervat's tools: is each recording heard as what it
says?  tools/make-content and spellpondervat-pack confirm their words with
it; spellpondervat-check --listen runs it through spellpondervat-listen as

    spellpondervat-listen listen WORD FILE [WORD FILE ...]

in the content folder.

A word is confirmed only when the speech recognizer picks it out of a
grammar of the 5,000 most common English words (common-words.txt, made by
tools/make-common-words) and the words of its batch (a word list, or up to
BATCH words of it): a grammar of a few words tells the recognizer what to
expect, and nearly anything passes.  A word heard as another word that the
recognizer's dictionary says the same way counts as heard.

A sentence recording (the repeats, the thanks, the story, the boss) is
decoded with the recognizer's general English language model and scored by
its word error rate against the text that the folder's transcripts.tsv
gives it (RECORDING, TAB, TEXT; the game ignores the file).  The rates are
the recognizer's: it scores human readers at about 0.37.

The check prints one line for each FILE not heard as its WORD, then the
sentences' rate and the worst of them.  Words that sound alike are warned
about unless words.json gives each a "sentence".  Exit status 0: all words
heard; 1: some were not; 2: the recognizer (or sox) is not installed, or it
stopped answering.
"""

import ctypes
import json
import os
import re
import shutil
import stat
import sys
import tempfile
import threading
from pathlib import Path

from spellpondervat_tools import recognizer, speechcache
from .speech import SpeechError, SpeechTimeout, interrupt_on_sigterm, loaded_phones, made, run, run_all

MODEL = Path("/usr/share/pocketsphinx/model/en-us")
RECOGNIZER = "pocketsphinx_continuous"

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

COMMON_WORDS = Path(__file__).with_name("common-words.txt")
LANGUAGE_MODEL = MODEL / "en-us.lm.bin"
DICTIONARY = MODEL / "cmudict-en-us.dict"
# Words confirmed against one grammar: a pack of a thousand words confirms as
# well as one of twenty, as each word competes with the common words and a
# word list's worth of its own, not with the whole pack.
BATCH = 100
TRANSCRIPTS = "transcripts.tsv"
# A folder's sentences come to a few kilobytes; a bigger file is no transcript of ours.
MOST_TRANSCRIPT_BYTES = 4 << 20
# The sentences --listen names, the worst first.
WORST_SHOWN = 5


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
    out = speechcache.said(["flite", "-t", word, "-ps", "-o", "none"], loaded_phones().run)
    return [p for p in out.split() if p != "pau"]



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


def unigram_log10(words):
    """word -> log10 of its unigram probability, for the words the language model
    holds; read with the recognizer's own library (OSError without it)."""
    sb = ctypes.CDLL("libsphinxbase.so.3")
    sb.logmath_init.restype = ctypes.c_void_p
    sb.logmath_init.argtypes = [ctypes.c_double, ctypes.c_int, ctypes.c_int]
    sb.ngram_model_read.restype = ctypes.c_void_p
    sb.ngram_model_read.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p]
    sb.ngram_wid.restype = ctypes.c_int32
    sb.ngram_wid.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    sb.ngram_unknown_wid.restype = ctypes.c_int32
    sb.ngram_unknown_wid.argtypes = [ctypes.c_void_p]
    sb.ngram_ng_prob.restype = ctypes.c_int32
    sb.ngram_ng_prob.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32),
                                 ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)]
    sb.logmath_log_to_log10.restype = ctypes.c_double
    sb.logmath_log_to_log10.argtypes = [ctypes.c_void_p, ctypes.c_int]
    sb.err_set_logfp.argtypes = [ctypes.c_void_p]
    sb.err_set_logfp(None)           # its progress lines are not ours to print
    logmath = sb.logmath_init(1.0001, 0, 0)
    NGRAM_BIN = 2
    model = sb.ngram_model_read(None, str(MODEL / "en-us.lm.bin").encode(), NGRAM_BIN, logmath)
    if not model:
        raise OSError(f"cannot read {MODEL / 'en-us.lm.bin'}")
    unknown = sb.ngram_unknown_wid(model)
    used = ctypes.c_int32()
    probs = {}
    for w in words:
        wid = sb.ngram_wid(model, w.encode())
        if wid != unknown and wid >= 0:
            probs[w] = sb.logmath_log_to_log10(logmath, sb.ngram_ng_prob(model, wid, None, 0, ctypes.byref(used)))
    return probs


def common_words():
    return COMMON_WORDS.read_text(encoding="utf-8").split()


def pronunciations(path, wanted=None):
    """word -> its pronunciations (variants "word(2)" included), each a phone string; only
    the words of the set wanted when given (a run needs a few thousand of the 135,000)."""
    entries = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            head = line.split(None, 1)
            if not head:
                continue
            word = re.sub(r"\(\d+\)$", "", head[0]) if head[0].endswith(")") else head[0]
            if wanted is None or word in wanted:
                entries.setdefault(word, set()).add(" ".join(line.split()[1:]))
    return entries


def batches(words, size=BATCH):
    """words (in order, a word list after another) in runs of at most size."""
    return [words[k:k + size] for k in range(0, len(words), size)]


class Listener:
    """The recognizer for one folder's words.  groups: lists of the words that
    are checked against one grammar (default: runs of BATCH words).
    give_up: a recognizer that does not answer in time is asked no more (see
    confirms) instead of failing the run."""

    def __init__(self, words, work, give_up=False, groups=None):
        self.give_up = give_up
        order = list(dict.fromkeys(words))
        self.words = sorted(order)
        self.work = Path(work)
        self.work.mkdir(parents=True, exist_ok=True)
        missing = missing_recognizer()
        if missing:
            raise SpeechError("listening needs the speech recognizer: install the Debian packages "
                              + " ".join(missing) + f" (apt-get install {' '.join(missing)})")
        common = common_words()
        # What a grammar of common and folder words can be heard as; distance() reads the rest.
        known = pronunciations(DICTIONARY, set(common) | set(self.words))
        self.guessed = [w for w in self.words if w not in known]
        # The recognizer refuses a grammar with a word it cannot say; the
        # speech engine's own phones stand in for a dictionary entry.
        for w in self.guessed:
            known[w] = {" ".join(FLITE_TO_CMU.get(p, p.upper()) for p in phones(w))}
        self.sounds = known
        # The grammar's words alone: the recognizer reads its whole dictionary
        # at every start, and the model's took most of a word's time.
        self.words_dictionary = self.work / "words.dict"
        self.write_dictionary(self.words_dictionary, sorted(set(common) | set(self.words)))
        self.dictionary = None   # the language model's: made when first needed
        self.making = threading.Lock()
        if groups is None:
            groups = batches(order)
        self.grammar = {}        # word -> its batch's grammar file
        self.same = {}           # word -> the words of its grammar said the same way
        seen, wanted = set(), set(order)
        for k, group in enumerate(groups):
            group = [w for w in dict.fromkeys(group) if w in wanted and w not in seen]
            if not group:
                continue
            seen.update(group)
            choices = sorted(set(common) | set(group))
            path = self.work / f"words-{k}.jsgf"
            path.write_text("#JSGF V1.0;\ngrammar words;\npublic <word> = " + " | ".join(choices) + " ;\n")
            sounds = {}
            for c in choices:
                for p in known.get(c, ()):
                    sounds.setdefault(p, set()).add(c)
            for w in group:
                self.grammar[w] = path
                self.same[w] = set().union(*(sounds[p] for p in known[w])) - {w}
        for w in order:
            if w not in seen:
                raise ValueError(f"listening: {w!r} is in no group")
        self.failed = None       # why the recognizer is no longer asked
        self.others = None       # the dictionary's other words, read when first needed
        # Debian's recognizer stays loaded for each grammar; another on PATH runs per file.
        self.loaded = recognizer.Recognizers() if recognizer.usable() else None

    def close(self):
        """Ends the loaded recognizers."""
        if self.loaded is not None:
            self.loaded.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def write_dictionary(self, path, words):
        with open(path, "w", encoding="utf-8") as f:
            for w in words:
                for k, said in enumerate(sorted(self.sounds[w])):
                    f.write(f"{w}{f'({k + 1})' if k else ''} {said}\n")

    def decode(self, path, how):
        """What the recognizer makes of the recording with the recognizer options how."""
        fd, name = tempfile.mkstemp(suffix=".wav", dir=self.work)
        os.close(fd)
        wav = Path(name)
        try:
            made(["sox", "-R", str(path), "-r", "16000", "-c", "1", "-b", "16", str(wav),
                  "pad", "0.3", "0.3"], wav, path)
            # how is option and file pairs: the grammar or language model and the dictionary.
            options = [*how, "-hmm", str(MODEL / "en-us"), "-logfn", os.devnull]
            hear = run if self.loaded is None else lambda cmd: self.loaded.said(options, wav, cmd)
            out = speechcache.said([RECOGNIZER, "-infile", str(wav), *options], hear,
                                   inputs=(wav, *how[1::2], MODEL / "en-us"))
        finally:
            wav.unlink(missing_ok=True)
        return " ".join(out.split())

    def hear(self, word, path):
        """The word the recognizer picks for the recording out of word's grammar, or ''."""
        return self.decode(path, ["-jsgf", str(self.grammar[word]), "-dict", str(self.words_dictionary)])

    def transcribe(self, path):
        """The recording as the recognizer's general English model hears it."""
        with self.making:
            if self.dictionary is None:
                self.dictionary = self.language_dictionary()
        return self.decode(path, ["-lm", str(LANGUAGE_MODEL), "-dict", str(self.dictionary)])

    def language_dictionary(self):
        """The dictionary's words that the language model holds (it can say no
        other, and reading the rest took most of a sentence's time), and the
        folder's words it lacks; the whole dictionary without the recognizer's library."""
        path = self.work / "language.dict"
        try:
            with open(DICTIONARY, encoding="utf-8", errors="replace") as f:
                lines = [(re.sub(r"\(\d+\)$", "", line.split(maxsplit=1)[0]), line) for line in f if line.strip()]
            held = unigram_log10(sorted({w for w, _ in lines}))
        except OSError:
            held, lines = None, []
        with open(path, "w", encoding="utf-8") as f:
            if held is None:
                with open(DICTIONARY, encoding="utf-8", errors="replace") as whole:
                    shutil.copyfileobj(whole, f)
            else:
                f.writelines(line for w, line in lines if w in held)
            f.writelines(f"{w} {next(iter(self.sounds[w]))}\n" for w in self.guessed)
        return path

    def confirms(self, word, path):
        """(heard as the word, what was heard); (None, None) once the
        recognizer has stopped answering: asking on would cost TIMEOUT a word."""
        if self.failed:
            return None, None
        try:
            heard = self.hear(word, path)
        except SpeechTimeout as e:
            if not self.give_up:
                raise
            self.failed = self.failed or f"{e} on the word {word!r}"
            return None, None
        return heard == word or heard in self.same[word], heard

    def distance(self, word, heard):
        """How far what was heard is from the word: the fewest sounds changed,
        added or left out between their pronunciations."""
        heard_as = self.sounds.get(heard)
        if heard_as is None and heard and heard.split() == [heard]:
            # One word, but none of the grammar's: only a recognizer other than Debian's answers so.
            with self.making:
                if self.others is None:
                    self.others = pronunciations(DICTIONARY)
            heard_as = self.others.get(heard)
        if heard_as is None:
            return float("inf")
        return min(edits(a.split(), b.split()) for a in self.sounds[word] for b in heard_as)


def spoken_words(text):
    """The words of a text as the recognizer writes them: lower case, no punctuation."""
    return re.findall(r"[a-z0-9']+", text.lower().replace("-", " "))


def errors(said, heard):
    """The word errors (substitutions, deletions, insertions) of heard against said."""
    return edits(spoken_words(said), spoken_words(heard))


def edits(a, b):
    """The fewest items changed, added or left out to make list a into b."""
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (x != y))
    return row[-1]


def word_error_rate(said, heard):
    return errors(said, heard) / max(1, len(spoken_words(said)))


def read_transcripts(folder="."):
    """RECORDING -> TEXT from the folder's transcripts.tsv; {} without one.
    Only a regular file of at most MOST_TRANSCRIPT_BYTES is read, and only
    lines naming a file in the folder."""
    path = Path(folder) / TRANSCRIPTS
    try:
        if not stat.S_ISREG(path.stat().st_mode):
            return {}
        with open(path, "rb") as f:
            data = f.read(MOST_TRANSCRIPT_BYTES + 1)
        if len(data) > MOST_TRANSCRIPT_BYTES:
            return {}
        lines = data.decode("utf-8").splitlines()
    except (OSError, ValueError):
        return {}
    texts = {}
    for line in lines:
        rel, tab, text = line.partition("\t")
        if tab and text.strip() and ".." not in Path(rel).parts and not rel.startswith("/"):
            texts[rel] = text.strip()
    return texts


def write_transcripts(texts, folder):
    """texts: RECORDING -> TEXT, written sorted so that two runs write the same file."""
    lines = [f"{rel}\t{' '.join(text.split())}\n" for rel, text in sorted(texts.items())]
    (Path(folder) / TRANSCRIPTS).write_text("".join(lines), encoding="utf-8")


def score_sentences(listener, texts, folder="."):
    """[(rate, recording, text, heard)] of every recording texts names, and
    the rate over them all (their errors over their words), or None."""
    def one(item):
        rel, text = item
        path = Path(folder) / rel
        if not path.is_file():
            return None
        heard = listener.transcribe(path)
        return word_error_rate(text, heard), rel, text, heard

    scored = [s for s in run_all(one, sorted(texts.items())) if s]
    total = sum(len(spoken_words(t)) for _, _, t, _ in scored)
    rate = sum(errors(t, h) for _, _, t, h in scored) / total if total else None
    return scored, rate


# --------------------------------------------------------------- main

def listen_main(args):
    if not args or len(args) % 2:
        print("usage: spellpondervat-listen listen WORD FILE [WORD FILE ...]", file=sys.stderr)
        return 2
    # Words that cannot be typed are the ordinary check's to report, and
    # would not make a grammar.
    pairs = [(w, f) for w, f in zip(args[0::2], args[1::2]) if re.fullmatch(r"[a-z]+", w)]
    if not pairs:
        print("no word to listen to")
        return 0
    interrupt_on_sigterm()
    told = sentence_words()
    texts = read_transcripts()
    with tempfile.TemporaryDirectory(prefix="spellpondervat-listen.") as tmp:
        try:
            listener = Listener([w for w, _ in pairs], tmp, give_up=True)
        except SpeechError as e:
            print(f"spellpondervat-check: {e}", file=sys.stderr)
            return 2
        try:
            results, scored, rate = listen_all(listener, pairs, told, texts)
        finally:
            listener.close()
    if listener.failed:
        print(f"spellpondervat-check: the speech recognizer stopped answering: {listener.failed}; "
              "the words are not all checked by ear", file=sys.stderr)
        return 2
    bad = 0
    for line in results:
        if line:
            bad += 1
            print(line)
    if rate is not None:
        print(f"sentences: word error rate {rate:.2f} over {len(scored)} recordings; the worst:")
        for r, rel, text, heard in sorted(scored, key=lambda s: (-s[0], s[1]))[:WORST_SHOWN]:
            print(f"  {r:.2f} {rel}: {text!r} heard as {heard!r}")
    elif not texts:
        print(f"sentences not checked: the folder has no {TRANSCRIPTS} to say what they say")
    if bad:
        print(f"{bad} of {len(pairs)} words not heard as themselves")
        return 1
    print(f"{len(pairs)} words heard as themselves")
    return 0


def listen_all(listener, pairs, told, texts):
    """The lines for the pairs not heard as their words, the sentences scored, and their rate."""
    for word in listener.guessed:
        print(f"note: {word!r} is not in the recognizer's dictionary; "
              "checked against the speech engine's pronunciation")
    try:
        alike = sound_alike(w for w, _ in pairs)
    except SpeechError as e:
        print(f"words that sound alike are not looked for: {e}")
        alike = []
    for a, b, why in alike:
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
    scored, rate = [], None
    if texts and not listener.failed:
        try:
            scored, rate = score_sentences(listener, texts)
        except SpeechTimeout as e:
            listener.failed = f"{e} on a sentence"
        except SpeechError as e:
            print(f"the sentences cannot be listened to: {e}")
    return results, scored, rate


def main(argv):
    if len(argv) >= 1 and argv[0] == "listen":
        try:
            return listen_main(argv[1:])
        except KeyboardInterrupt:
            print("spellpondervat-check: interrupted; listening stopped", file=sys.stderr)
            return 2
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    return 2
