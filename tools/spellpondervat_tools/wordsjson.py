"""The one layout of words.json, for tools/make-content and spellpondervat-pack.

    text(doc) -> str

Indented like json.dumps(indent=2), but each word and each short list on one line, so a teacher
can read the file as a table.  Texts stay as written (UTF-8, not \\u escapes).
"""

import json


def _flat(v):
    if isinstance(v, dict):
        return "{ " + ", ".join(f"{json.dumps(k)}: {_flat(x)}" for k, x in v.items()) + " }"
    return json.dumps(v, ensure_ascii=False, separators=(", ", ": "))


def _block(obj, indent):
    pad = " " * indent
    lines = ["{"]
    items = list(obj.items())
    for i, (k, v) in enumerate(items):
        comma = "," if i < len(items) - 1 else ""
        if isinstance(v, list) and v and isinstance(v[0], dict):
            # The words of a prisoner or boss one per line; anything else a block of its own.
            lines.append(f'{pad}  "{k}": [')
            for j, e in enumerate(v):
                c2 = "," if j < len(v) - 1 else ""
                lines.append(f"{pad}    " + (_flat(e) if k == "words" else _block(e, indent + 4)) + c2)
            lines.append(f"{pad}  ]{comma}")
        else:
            lines.append(f'{pad}  "{k}": {_flat(v)}{comma}')
    lines.append(pad + "}")
    return "\n".join(lines)


def text(doc):
    """doc (a dict of "prisoner" and "boss") laid out; ValueError if the layout changed its meaning."""
    out = _block(doc, 0) + "\n"
    if json.loads(out) != doc:
        raise ValueError("words.json layout does not round-trip")
    return out
