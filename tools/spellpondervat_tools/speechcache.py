"""What the speech engine says, the recognizer hears and the sound tools (sox,
oggenc, flite's phones) make of it, kept for the next run that asks the same:
the test suite makes packs and content from the same words again and again,
and speech is most of its time.

Off unless SPELLPONDERVAT_SPEECH_CACHE names a folder (the suite keeps it in
the build tree).  An entry is found by everything its result depends on: the
program as found on PATH (its file and the libraries it loads, by content or
size and time), each argument, the content of every file or folder an
argument names, and this package's source.  A new engine, voice, rate, text,
option, model or recording is a new entry; nothing is ever used stale.  A
cache that cannot be read or written is passed by: the tool then runs.
"""

import hashlib
import os
import shutil
import subprocess
import tempfile
import threading
from pathlib import Path

_memo = {}
_lock = threading.Lock()


def folder():
    """The cache folder, or None when caching is off."""
    name = os.environ.get("SPELLPONDERVAT_SPEECH_CACHE")
    return Path(name) if name else None


def _memoized(key, make):
    with _lock:
        if key in _memo:
            return _memo[key]
    value = make()
    with _lock:
        _memo[key] = value
    return value


def _file_digest(path, st):
    # Big files (models, dictionaries) are read once per run: they stay as they are while it runs.
    # Recordings are small and read each time, as a work file's name may come back with new sound.
    if st.st_size <= 1 << 20:
        return hashlib.sha256(Path(path).read_bytes()).hexdigest()
    return _memoized(("file", os.path.realpath(path), st.st_ino, st.st_size, st.st_mtime_ns),
                     lambda: hashlib.sha256(Path(path).read_bytes()).hexdigest())


def _folder_digest(path):
    def make():
        h = hashlib.sha256()
        for p in sorted(Path(path).rglob("*")):
            if p.is_file():
                h.update(f"{p.relative_to(path)}\0{_file_digest(p, p.stat())}\0".encode())
        return h.hexdigest()
    return _memoized(("folder", os.path.realpath(path)), make)


def _program(name):
    """The program as this run finds it: its file and the shared libraries it loads."""
    def make():
        found = shutil.which(name)
        if found is None:
            return f"missing {name}"
        real = os.path.realpath(found)
        parts = [f"{real}\0{_file_digest(real, os.stat(real))}"]
        try:
            out = subprocess.run(["ldd", real], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 text=True, timeout=30).stdout
        except (OSError, subprocess.SubprocessError):
            out = ""
        for line in out.splitlines():
            lib = line.split("=>")[-1].split("(")[0].strip()
            if lib.startswith("/") and os.path.isfile(lib):
                st = os.stat(lib)
                parts.append(f"{os.path.realpath(lib)}\0{st.st_size}\0{st.st_mtime_ns}")
        return "\n".join(parts)
    return _memoized(("program", name, os.environ.get("PATH"), os.environ.get("LD_LIBRARY_PATH")), make)


def _package():
    # The modules at the package's top, which are installed as they are: the installed tools find
    # what the build's found.
    def make():
        h = hashlib.sha256()
        for p in sorted(Path(__file__).resolve().parent.glob("*.py")):
            h.update(p.name.encode() + b"\0" + p.read_bytes() + b"\0")
        return h.hexdigest()
    return _memoized(("package",), make)


def _key(kind, cmd, out, inputs):
    """None when an input cannot be read: the tool then runs, and says why if it cannot either."""
    inputs = {str(p) for p in inputs}
    try:
        h = hashlib.sha256(f"{kind}\0{_package()}\0{_program(cmd[0])}\0".encode())
        for arg in map(str, cmd[1:]):
            if out is not None and arg == str(out):
                part = "<out>"
            elif arg in inputs and os.path.isdir(arg):
                part = "folder " + _folder_digest(arg)
            elif arg in inputs:
                part = "file " + _file_digest(arg, os.stat(arg))
            else:
                part = "arg " + arg
            h.update(part.encode() + b"\0")
        return h.hexdigest()
    except OSError:
        return None


def _entry(key):
    return folder() / key[:2] / key


def _store(key, write):
    """Puts an entry in place whole (write fills the temporary file given), or not at all."""
    try:
        place = _entry(key)
        place.parent.mkdir(parents=True, exist_ok=True)
        fd, tmp = tempfile.mkstemp(dir=place.parent, prefix=".new.")
        os.close(fd)
        try:
            write(tmp)
            os.replace(tmp, place)
        finally:
            if os.path.exists(tmp):
                os.unlink(tmp)
    except OSError:
        pass


def made(cmd, out, run, inputs=()):
    """run(cmd), which writes the file out; copied from the cache when the same
    command on the same inputs (the arguments that name files or folders it
    reads) wrote it before."""
    key = _key("made", cmd, out, inputs) if folder() else None
    if key is None:
        return run(cmd)
    try:
        shutil.copyfile(_entry(key), out)
        return ""
    except OSError:
        pass
    said = run(cmd)
    _store(key, lambda tmp: shutil.copyfile(out, tmp))
    return said


def said(cmd, run, inputs=()):
    """run(cmd)'s output; from the cache when the same command on the same
    inputs (as for made) gave it before."""
    key = _key("said", cmd, None, inputs) if folder() else None
    if key is None:
        return run(cmd)
    try:
        return _entry(key).read_text(encoding="utf-8")
    except OSError:
        pass
    out = run(cmd)
    _store(key, lambda tmp: Path(tmp).write_text(out, encoding="utf-8"))
    return out
