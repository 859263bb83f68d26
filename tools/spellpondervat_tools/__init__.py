"""SpellPondervat's Python tools: speech, the teachers' word files and the game's limits.

The scripts beside this folder (and, installed, in libexec/spellpondervat) import it from
their own folder, which Python puts first on its path.
"""
