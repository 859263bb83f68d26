"""SpellPondervat's Python tools: speech, the teachers' word files, the game's limits, and
tools/make-content's steps (makecontent) with their pictures and sounds (media).

The scripts beside this folder (and, installed, in libexec/spellpondervat) import it from
their own folder, which Python puts first on its path.
"""
