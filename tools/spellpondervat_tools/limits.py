"""The game's limits and file names, as the build writes them from src/contentlimits.h.

    from spellpondervat_tools.limits import LIMITS
    LIMITS["longestLabel"]

limits.json is looked for in SPELLPONDERVAT_LIMITS (a file; CTest sets it to the build's),
then beside this package (the installed layout, libexec/spellpondervat/), then in the
source tree's build/ folder (tools/build's default).  Without it a tool stops with one line.
"""

import json
import os
import sys
from pathlib import Path

_HERE = Path(__file__).resolve().parent


def _candidates():
    given = os.environ.get("SPELLPONDERVAT_LIMITS")
    if given:
        return [Path(given)]
    return [_HERE.parent / "limits.json", _HERE.parent.parent / "build" / "limits.json"]


def _load():
    tried = _candidates()
    for path in tried:
        if path.is_file():
            try:
                return json.loads(path.read_text(encoding="utf-8"))
            except (OSError, ValueError) as e:
                sys.exit(f"spellpondervat: {path} cannot be read: {e}")
    sys.exit("spellpondervat: the game's limits.json is not found (looked for "
             + ", ".join(map(str, tried))
             + "); build the game first (tools/build) or set SPELLPONDERVAT_LIMITS to its limits.json")


LIMITS = _load()
