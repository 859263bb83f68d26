"""What the steps of make-content share: the source tree's folders, the one way to fail, and
running a tool."""

import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
SRC = ROOT / "tools" / "content-src"
OUT = ROOT / "content"


class Failure(Exception):
    pass


def fail(msg):
    raise Failure(msg)


def run(cmd, stdin=None):
    r = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        fail(f"{cmd[0]} failed ({r.returncode}): {' '.join(cmd)}\n"
             f"{r.stderr.decode(errors='replace').strip()}")
    return r.stdout.decode(errors="replace")
