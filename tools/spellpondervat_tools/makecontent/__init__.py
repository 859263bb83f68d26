"""tools/make-content's steps, one module each: sources (the text files of tools/content-src/
and words.json), pictures (the drawings), speech (the recordings), check (the finished folder)."""
