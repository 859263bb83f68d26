#!/usr/bin/env python3
"""spellpondervat-check --listen on the bundled content: at least three words
in four are heard as themselves out of the 5,000 most common English words,
and the sentences' word error rate is at most 0.3 (the recognizer scores
human readers at about 0.37).  The recognizer mishears some words in every
voice ("rain" as "brain"), so not every word is.

    listen_content.py CHECKER CONTENT
"""

import re
import subprocess
import sys

CHECKER, CONTENT = sys.argv[1:3]
WORDS_HEARD = 50 / 66
SENTENCE_ERRORS = 0.3

r = subprocess.run([CHECKER, "--listen", CONTENT], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
print(r.stdout + r.stderr)
last = r.stdout.splitlines()[-1] if r.stdout.strip() else ""
m = re.fullmatch(r"(?:(\d+) of )?(\d+) words (not )?heard as themselves", last)
rate = re.search(r"^sentences: word error rate ([0-9.]+) over (\d+) recordings", r.stdout, re.M)
if r.returncode not in (0, 1) or not m or not rate:
    sys.exit(f"listen_content: the check did not run through (exit status {r.returncode})")
total = int(m.group(2))
heard = total - int(m.group(1) or 0) if m.group(3) else total
problems = []
if heard < WORDS_HEARD * total:
    problems.append(f"{heard} of {total} words heard as themselves, want at least {WORDS_HEARD:.0%}")
if float(rate.group(1)) > SENTENCE_ERRORS:
    problems.append(f"the sentences' word error rate is {rate.group(1)}, want at most {SENTENCE_ERRORS}")
sys.exit("listen_content: " + "; ".join(problems) if problems else 0)
