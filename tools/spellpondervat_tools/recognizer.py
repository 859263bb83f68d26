"""The speech recognizer kept loaded: Debian's pocketsphinx_continuous spends
most of a word's time building its search for a grammar of 5,000 words, and
the same search hears file after file.

    python3 -m spellpondervat_tools.recognizer OPTION VALUE ...

takes the recognizer's options (those of pocketsphinx_continuous but -infile),
sets up its library as that program does, and then reads one recording a
line (a JSON string: the path of a 16 kHz mono WAV file) and answers a line
(JSON): {"said": what pocketsphinx_continuous -infile would print} or
{"failed": why it would fail}.  Its first line says whether the set-up
worked: {"ready": true}, {"failed": why} as the program would fail, or
{"unusable": why} when the library is not the one expected (the listener
then runs the program per file).

A file is heard as a fresh run hears it: what the library carries from one
file to the next (the noise estimate, the cepstral mean, the codebooks'
top-N history) is put back as it was before the first.  listening.py runs
one of these for each grammar and thread while PATH finds Debian's program.
"""

import ctypes
import os
import signal
import sys
import threading
from ctypes import POINTER, byref, c_char_p, c_double, c_float, c_int, c_int16, c_int32, c_long, c_size_t, \
    c_uint8, c_void_p

from . import speech
from .speech import SpeechError

# The program the library is Debian's for: the one linked to the library loaded here.
NAME = "pocketsphinx_continuous"
PROGRAM = "/usr/bin/" + NAME
LIBRARY = "libpocketsphinx.so.3"
BASE_LIBRARY = "libsphinxbase.so.3"
# As pocketsphinx_continuous reads a file: its WAV header skipped, then runs of this many samples.
WAV_HEADER = 44
BLOCK = 2048


class SetupError(Exception):
    """The library cannot be set up, or a file not heard: what pocketsphinx_continuous would fail with."""


class Unusable(SetupError):
    """The library is not the one expected: the caller runs the program instead."""


# The library's own structures, as far as the state they hold (Debian's 0.8+5prealpha; checked on load).
class Decoder(ctypes.Structure):
    _fields_ = [("config", c_void_p), ("refcount", c_int), ("acmod", c_void_p), ("dict", c_void_p),
                ("d2p", c_void_p), ("lmath", c_void_p), ("searches", c_void_p), ("search", c_void_p),
                ("phone_loop", c_void_p), ("pl_window", c_int)]


class Acmod(ctypes.Structure):
    _fields_ = [("config", c_void_p), ("lmath", c_void_p), ("strings", c_void_p), ("fe", c_void_p),
                ("fcb", c_void_p), ("mdef", c_void_p), ("tmat", c_void_p), ("mgau", c_void_p)]


class Cmn(ctypes.Structure):
    _fields_ = [("cmn_mean", POINTER(c_float)), ("cmn_var", POINTER(c_float)), ("sum", POINTER(c_float)),
                ("nframe", c_int32), ("veclen", c_int32)]


class Feat(ctypes.Structure):
    _fields_ = [("refcount", c_int), ("name", c_char_p), ("cepsize", c_int32), ("n_stream", c_int32),
                ("stream_len", c_void_p), ("window_size", c_int32), ("n_sv", c_int32), ("sv_len", c_void_p),
                ("subvecs", c_void_p), ("sv_buf", c_void_p), ("sv_dim", c_int32), ("cmn", c_int),
                ("varnorm", c_int32), ("agc", c_int), ("compute_feat", c_void_p), ("cmn_struct", POINTER(Cmn)),
                ("agc_struct", c_void_p), ("cepbuf", c_void_p), ("tmpcepbuf", c_void_p), ("bufpos", c_int32),
                ("curpos", c_int32)]


class Gauden(ctypes.Structure):
    _fields_ = [("mean", c_void_p), ("var", c_void_p), ("det", c_void_p), ("lmath", c_void_p),
                ("n_mgau", c_int32), ("n_feat", c_int32), ("n_density", c_int32)]


class FastEval(ctypes.Structure):
    _fields_ = [("topn", POINTER(POINTER(c_void_p))), ("mgau_active", c_void_p)]


class PtmMgau(ctypes.Structure):
    _fields_ = [("vt", c_void_p), ("frame_idx", c_int), ("config", c_void_p), ("g", POINTER(Gauden)),
                ("n_sen", c_int32), ("sen2cb", c_void_p), ("mixw", c_void_p), ("sendump_mmap", c_void_p),
                ("mixw_cb", c_void_p), ("max_topn", ctypes.c_int16), ("ds_ratio", ctypes.c_int16),
                ("hist", POINTER(FastEval)), ("f", c_void_p), ("n_fast_hist", c_int)]


def libraries():
    ps, sb = ctypes.CDLL(LIBRARY), ctypes.CDLL(BASE_LIBRARY)
    sb.cmd_ln_parse_r.restype = c_void_p
    sb.cmd_ln_parse_r.argtypes = [c_void_p, c_void_p, c_int, POINTER(c_char_p), c_int]
    sb.cmd_ln_float_r.restype = c_double
    sb.cmd_ln_float_r.argtypes = [c_void_p, c_char_p]
    sb.cmd_ln_int_r.restype = c_long
    sb.cmd_ln_int_r.argtypes = [c_void_p, c_char_p]
    sb.cmd_ln_str_r.restype = c_char_p
    sb.cmd_ln_str_r.argtypes = [c_void_p, c_char_p]
    ps.ps_args.restype = c_void_p
    ps.ps_default_search_args.argtypes = [c_void_p]
    ps.ps_init.restype = c_void_p
    ps.ps_init.argtypes = [c_void_p]
    for name in ("ps_start_stream", "ps_start_utt", "ps_end_utt", "ps_get_in_speech"):
        getattr(ps, name).argtypes = [c_void_p]
    ps.ps_get_in_speech.restype = c_uint8
    ps.ps_process_raw.argtypes = [c_void_p, c_void_p, c_size_t, c_int, c_int]
    ps.ps_get_hyp.restype = c_char_p
    ps.ps_get_hyp.argtypes = [c_void_p, POINTER(c_int32)]
    ps.ps_get_fe.restype = c_void_p
    ps.ps_get_fe.argtypes = [c_void_p]
    ps.ps_get_feat.restype = c_void_p
    ps.ps_get_feat.argtypes = [c_void_p]
    return ps, sb


def usable():
    """Whether PATH's pocketsphinx_continuous is Debian's, whose library this module loads."""
    return speech.loads_as(NAME, PROGRAM, libraries)


class Recognizer:
    """The library set up once with the options args, as pocketsphinx_continuous sets it up."""

    def __init__(self, args):
        self.ps, self.sb = libraries()
        argv = [NAME.encode(), *(os.fsencode(a) for a in args)]
        self.config = self.sb.cmd_ln_parse_r(None, self.ps.ps_args(), len(argv), (c_char_p * len(argv))(*argv), 1)
        if not self.config:
            raise SetupError("exit status 1")
        self.ps.ps_default_search_args(self.config)
        self.decoder = self.ps.ps_init(self.config)
        if not self.decoder:
            raise SetupError("exit status 1")
        self.samprate = int(self.sb.cmd_ln_float_r(self.config, b"-samprate"))
        self.snapshot()

    def option(self, name):
        return self.sb.cmd_ln_int_r(self.config, name)

    def snapshot(self):
        """Keeps the state a fresh decoder starts a file with, having checked that the
        structures read are the library's: any doubt, and this recognizer is not used."""
        decoder = Decoder.from_address(self.decoder)
        acmod = Acmod.from_address(decoder.acmod)
        if not (acmod.fe == self.ps.ps_get_fe(self.decoder) and acmod.fcb == self.ps.ps_get_feat(self.decoder)
                and decoder.pl_window in (0, self.option(b"-pl_window"))):
            raise Unusable("the recognizer's library is not the one expected")
        feat = Feat.from_address(acmod.fcb)
        cmn = feat.cmn_struct.contents if feat.cmn_struct else None
        mgau = PtmMgau.from_address(acmod.mgau)
        # The acoustic model's codebooks (a PTM model, as Debian's en-us is): a fresh history
        # starts each codebook's top-N list with its first codewords.
        if not (cmn and cmn.veclen == feat.cepsize and 0 < cmn.veclen <= 64 and cmn.nframe == 0
                and abs(cmn.cmn_mean[0] - self.first_cmninit()) < 1e-3
                and mgau.n_fast_hist == self.option(b"-pl_window") + 2
                and mgau.max_topn == self.option(b"-topn") and mgau.ds_ratio == self.option(b"-ds")
                and 0 < mgau.g.contents.n_mgau <= 4096 and 0 < mgau.g.contents.n_feat <= 16
                and all(list(ctypes.cast(mgau.hist[k].topn[0][0], POINTER(c_int32))[0:2 * mgau.max_topn:2])
                        == list(range(mgau.max_topn)) for k in range(mgau.n_fast_hist))):
            raise Unusable("the recognizer's library is not the one expected")
        self.feat, self.cmn, self.mgau = feat, cmn, mgau
        n = cmn.veclen
        self.saved_feat = (feat.cmn, feat.bufpos, feat.curpos)
        self.saved_cmn = [ctypes.string_at(p, 4 * n) for p in (cmn.cmn_mean, cmn.cmn_var, cmn.sum)] + [cmn.nframe]
        g = mgau.g.contents
        self.topn_bytes = g.n_mgau * g.n_feat * mgau.max_topn * 8
        self.active_bytes = (g.n_mgau + 31) // 32 * 4
        self.saved_hist = []
        for k in range(mgau.n_fast_hist):
            h = mgau.hist[k]
            self.saved_hist.append((ctypes.string_at(h.topn[0][0], self.topn_bytes),
                                    ctypes.string_at(h.mgau_active, self.active_bytes)))

    def first_cmninit(self):
        first = (self.sb.cmd_ln_str_r(self.config, b"-cmninit") or b"").split(b",")[0]
        try:
            return float(first)
        except ValueError:
            return float("nan")

    def restore(self):
        feat, cmn = self.feat, self.cmn
        feat.cmn, feat.bufpos, feat.curpos = self.saved_feat
        for p, data in zip((cmn.cmn_mean, cmn.cmn_var, cmn.sum), self.saved_cmn):
            ctypes.memmove(p, data, len(data))
        cmn.nframe = self.saved_cmn[3]
        for k, (topn, active) in enumerate(self.saved_hist):
            h = self.mgau.hist[k]
            ctypes.memmove(h.topn[0][0], topn, len(topn))
            ctypes.memmove(h.mgau_active, active, len(active))
        # The noise estimate and the frame count of the stream.
        self.ps.ps_start_stream(self.decoder)

    def hear(self, path):
        """What pocketsphinx_continuous -infile path prints; SetupError as its failure."""
        path = os.fsencode(path)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            raise SetupError("exit status 1")
        if len(path) > 4 and path.endswith(b".wav"):
            header, data = data[:WAV_HEADER], data[WAV_HEADER:]
            if len(header) < WAV_HEADER or not self.pcm_mono(header):
                raise SetupError("exit status 1")
        self.restore()
        n = len(data) // 2
        samples = (c_int16 * max(n, 1)).from_buffer_copy(data[:2 * n].ljust(2, b"\0"))
        ps, d = self.ps, self.decoder
        out = []
        ps.ps_start_utt(d)
        started = False
        for at in range(0, n, BLOCK):
            k = min(BLOCK, n - at)
            ps.ps_process_raw(d, byref(samples, 2 * at), k, 0, 0)
            in_speech = ps.ps_get_in_speech(d)
            if in_speech and not started:
                started = True
            if not in_speech and started:
                ps.ps_end_utt(d)
                hyp = ps.ps_get_hyp(d, None)
                if hyp is not None:
                    out.append(hyp + b"\n")
                ps.ps_start_utt(d)
                started = False
        ps.ps_end_utt(d)
        if started:
            hyp = ps.ps_get_hyp(d, None)
            if hyp is not None:
                out.append(hyp + b"\n")
        return b"".join(out).decode(errors="replace")

    def pcm_mono(self, header):
        sr = int.from_bytes(header[24:28], "little", signed=True)
        return header[34] == 0x10 and header[20] == 1 and header[22] == 1 and sr == self.samprate


def main(args):
    # Ended by its listener; a Ctrl-C to the terminal ends it quietly, as it ends pocketsphinx_continuous.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    try:
        recognizer = Recognizer(args)
    except Unusable as e:
        speech.answer({"unusable": str(e)})
        return 1
    except (SetupError, OSError) as e:
        speech.answer({"failed": str(e) if isinstance(e, SetupError) else "exit status 1"})
        return 1
    return speech.serve(recognizer.hear, SetupError)


# ------------------------------------------------------------ the listener's side

class Worker(speech.Kept):
    """One recognizer process for one set of options; ask() waits at most speech.TIMEOUT."""

    def __init__(self, options):
        self.options = tuple(options)
        super().__init__(speech.kept_command("spellpondervat_tools.recognizer", *self.options), NAME)

    def ask(self, path):
        """What the recognizer prints for the WAV file path."""
        doc = self.request(str(path))
        if "said" not in doc:
            raise SpeechError(f"{NAME} failed: {doc.get('failed', 'no answer')}")
        return doc["said"]


class Recognizers:
    """The loaded recognizers of one listener, each kept for one set of options: at most
    LIMIT a thread (speech.workers()) at once, the least recently used let go first."""

    LIMIT = 2

    def __init__(self):
        self.idle = []           # workers waiting, the most recently used last
        self.alive = 0
        self.limit = self.LIMIT * speech.workers()
        self.lock = threading.Lock()
        self.unusable = False    # the library was not as expected: the program runs per file

    def said(self, options, path, cmd):
        """What the recognizer with options hears in the WAV file path; cmd, the same as
        pocketsphinx_continuous -infile, runs instead when the library cannot be used."""
        if self.unusable:
            return speech.run(cmd)
        worker = self.take(tuple(options))
        if worker is None:
            return speech.run(cmd)
        try:
            said = worker.ask(path)
        except BaseException:
            self.drop(worker)
            raise
        with self.lock:
            self.idle.append(worker)
        return said

    def take(self, options):
        let_go = []
        with self.lock:
            for k in range(len(self.idle) - 1, -1, -1):
                if self.idle[k].options == options:
                    return self.idle.pop(k)
            while self.idle and self.alive >= self.limit:
                let_go.append(self.idle.pop(0))
                self.alive -= 1
            self.alive += 1
        for w in let_go:
            w.close()
        try:
            worker = Worker(options)
        except BaseException:
            with self.lock:
                self.alive -= 1
            raise
        if "unusable" in worker.ready or "failed" in worker.ready:
            self.drop(worker)
            if "unusable" in worker.ready:
                self.unusable = True
                return None
            raise SpeechError(f"{NAME} failed: {worker.ready['failed']}")
        return worker

    def drop(self, worker):
        worker.close()
        with self.lock:
            self.alive -= 1

    def close(self):
        with self.lock:
            idle, self.idle = self.idle, []
            self.alive -= len(idle)
        for w in idle:
            w.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
