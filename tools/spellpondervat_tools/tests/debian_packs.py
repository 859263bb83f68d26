#!/usr/bin/env python3
"""A word pack from every English word file a Debian package ships:

    debian_packs.py tuxtype OUTDIR    /usr/share/tuxtype/words/*.txt (tuxtype-data)
    debian_packs.py kvtml OUTDIR      /usr/share/apps/kvtml/en/*.kvtml (kdeedu-kvtml-data)

The pack must pass spellpondervat-check, hold one word list per file and
the summary lines; prints the tool's report, its time and words per second.
Environment: PACK_TOOL, PACK_CHECKER, and PACK_CACHE (optional): a folder
where an earlier run (another build of the same tree) left these packs.
Exits 77 when the package is missing.

Speech for a thousand words takes minutes, and the suite runs more than
once in CI (the SDL builds, the sanitizers), so a pack made by the same
tool from the same files and content is made once: OUTDIR.key holds what
it was made from and OUTDIR.log what the tool said.  Every check runs on
it every time.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

from spellpondervat_tools import packinput

SOURCES = {
    "tuxtype": ("/usr/share/tuxtype/words", "*.txt", "tuxtype-data", 15,
                "written with capitals, used in lower case: "),
    "kvtml": ("/usr/share/apps/kvtml/en", "*.kvtml", "kdeedu-kvtml-data", 18, "got a sentence"),
}


def made_from(tool, files):
    """A digest of everything the pack depends on: the tool and its modules,
    the word files, the bundled content it takes the rest from."""
    h = hashlib.sha256()
    top = tool.resolve().parent.parent
    content = top / "content"
    parts = [tool.resolve(), *sorted((top / "tools" / "spellpondervat_tools").glob("*.py")),
             (top / "tools" / "spellpondervat_tools" / "common-words.txt"), *files,
             *sorted(p for p in content.rglob("*") if p.is_file())]
    for p in parts:
        name = p.relative_to(top) if top in p.parents else p
        h.update(str(name).encode() + b"\0" + p.read_bytes() + b"\0")
    return h.hexdigest()


def reuse(out, key):
    """The log of a pack made from key, copied to out if it was made
    elsewhere; None when there is none."""
    places = [out]
    if os.environ.get("PACK_CACHE"):
        places.append(Path(os.environ["PACK_CACHE"]) / out.name)
    for place in places:
        stamp, log = Path(f"{place}.key"), Path(f"{place}.log")
        if stamp.is_file() and stamp.read_text() == key and (place / "words.json").is_file():
            if place != out:
                shutil.rmtree(out, ignore_errors=True)
                shutil.copytree(place, out)
                shutil.copyfile(log, f"{out}.log")
                shutil.copyfile(stamp, f"{out}.key")
            print(f"(the pack made from the same tool, files and content in {place})")
            return log.read_text()
    return None


def main():
    kind, out = sys.argv[1], Path(sys.argv[2])
    folder, pattern, package, count, summary = SOURCES[kind]
    files = sorted(Path(folder).glob(pattern))
    if not files:
        print(f"skipped: {package} is not installed")
        return 77
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    expect(len(files) == count, f"{package} has {len(files)} files, not {count}")
    start = time.perf_counter()
    imp = packinput.read_files(files)
    read = time.perf_counter() - start

    out.parent.mkdir(parents=True, exist_ok=True)
    tool = Path(os.environ["PACK_TOOL"])
    key = made_from(tool, files)
    took = None
    said = reuse(out, key)
    if said is None:
        Path(f"{out}.key").unlink(missing_ok=True)
        # The test's own folder: a pack of an older tool may have no list of its files for --force.
        shutil.rmtree(out, ignore_errors=True)
        start = time.perf_counter()
        r = subprocess.run([str(tool), *map(str, files), str(out)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        took = time.perf_counter() - start
        said = r.stdout
        expect(r.returncode == 0, f"spellpondervat-pack exited {r.returncode}")
        if r.returncode == 0:
            Path(f"{out}.log").write_text(said)
            Path(f"{out}.key").write_text(key)
    print(said, end="")
    lists = sorted((out / "wordlist").glob("*.txt"))
    expect(len(lists) == len(files), f"{len(lists)} word lists from {len(files)} files")
    expect(summary in said, f"no line saying {summary!r}")
    if os.environ.get("PACK_CHECKER"):
        c = subprocess.run([os.environ["PACK_CHECKER"], str(out)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        print("spellpondervat-check:", c.stdout, end="")
        expect(c.returncode == 0, "spellpondervat-check found problems")
    words = len(imp.words)
    print(f"{kind}: {words} words from {len(files)} files; reading them {read * 1000:.0f} ms", end="")
    if took:
        print(f"; the whole pack {took:.1f} s, {words / took:.1f} words/s "
              f"on {len(os.sched_getaffinity(0))} cores", end="")
    print()
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
