#!/usr/bin/env python3
"""A word pack from every English word file a Debian package ships:

    debian_packs.py tuxtype OUTDIR    /usr/share/tuxtype/words/*.txt (tuxtype-data)
    debian_packs.py kvtml OUTDIR      /usr/share/apps/kvtml/en/*.kvtml (kdeedu-kvtml-data)

The pack must pass spellpondervat-check, hold one word list per file and
the summary lines; prints the tool's report, its time and words per second.
Environment: PACK_TOOL, PACK_CHECKER.  Exits 77 when the package is missing.
"""

import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(os.environ["PACK_TOOL"]).resolve().parent))
import packinput  # noqa: E402

SOURCES = {
    "tuxtype": ("/usr/share/tuxtype/words", "*.txt", "tuxtype-data", 15,
                "were written in capitals and are used in lower case"),
    "kvtml": ("/usr/share/apps/kvtml/en", "*.kvtml", "kdeedu-kvtml-data", 18, "got a sentence"),
}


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
    start = time.perf_counter()
    r = subprocess.run([os.environ["PACK_TOOL"], *map(str, files), str(out), "--force"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    took = time.perf_counter() - start
    print(r.stdout, end="")
    expect(r.returncode == 0, f"spellpondervat-pack exited {r.returncode}")
    lists = sorted((out / "wordlist").glob("*.txt"))
    expect(len(lists) == len(files), f"{len(lists)} word lists from {len(files)} files")
    expect(summary in r.stdout, f"no line saying {summary!r}")
    if os.environ.get("PACK_CHECKER"):
        c = subprocess.run([os.environ["PACK_CHECKER"], str(out)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        print("spellpondervat-check:", c.stdout, end="")
        expect(c.returncode == 0, "spellpondervat-check found problems")
    words = len(imp.words)
    print(f"{kind}: {words} words from {len(files)} files; reading them {read * 1000:.0f} ms; "
          f"the whole pack {took:.1f} s, {words / took:.1f} words/s on {len(os.sched_getaffinity(0))} cores")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
