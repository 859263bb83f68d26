"""Reads teachers' word files for spellpondervat-pack.

    read_files(paths) -> Imported

Each file's format is told from its content (the extension only settles
a plain list that could be CSV):
  - the pack tool's own text format: one word per line, "#" comments,
    "== name" groups, "word<TAB>sentence";
  - typing-tutor word files: a title line, then one word per line in
    capitals;
  - KDE vocabulary files (kvtml 2.0): title, entries with a text and a
    comment, inactive entries and lessons left out;
  - CSV from a spreadsheet: word, then sentence; comma or semicolon; an
    optional header row.
Each file gives one word list (its groups, in the text format), named from
its title or its file name and shortened to what the menu shows.  A file
that cannot be read or told apart is named with the reason and the others
are still used.
"""

import csv
import io
import os
import re
import stat
import unicodedata
import xml.etree.ElementTree as ET
from pathlib import Path
from xml.parsers import expat

from .limits import LIMITS

# What the game needs: the letter cells of its typing row, and the characters of a
# list name the title menu shows.
WORD_RE = re.compile(r"^[a-z]+$")
MAX_LETTERS = LIMITS["typingRowLength"]
MAX_LIST_NAME = LIMITS["longestLabel"]
# Word files are small; anything this big is not one, and reading it whole
# would only cost memory.
MAX_FILE_BYTES = 16 << 20
# The longest word files teachers and Debian have hold a few hundred words;
# a file far beyond this is a dictionary, whose pack would take hours.
MAX_LIST_WORDS = LIMITS["maxWordListLines"]
# Names of words and entries given in one report line, then a count.
MAX_NAMED = 10

# First cells of a header row a spreadsheet might have; compared in lower case.
WORD_HEADERS = {"word", "words", "spelling", "spellings", "term", "vocabulary", "wort", "wörter",
                "mot", "mots", "palabra", "palabras", "woord", "parola"}
SENTENCE_HEADERS = {"sentence", "sentences", "description", "comment", "meaning", "definition",
                    "hint", "example", "satz", "phrase", "frase", "zin"}


class Refused(Exception):
    """A whole file cannot be used; the message says why."""


class WordList:
    """One word list of the pack: its menu name, the file it came from and its
    words with their sentences (None where there is none)."""

    def __init__(self, name, source, words):
        self.name, self.source, self.words = name, source, words


class Imported:
    def __init__(self):
        self.words = {}          # every usable word once -> its sentence or None, input order
        self.lists = []          # WordList, input order
        self.notes = []          # per word or group, with its place: left out, given twice, empty group
        self.file_notes = []     # per file: inactive entries, no usable word, read as Windows-1252
        self.skipped = []        # files not used at all, with the reason
        self.problems = []       # mistakes in the text format that stop the pack
        self.lowered = []        # words as written in capitals, used in lower case

    @property
    def capitals(self):
        return len(self.lowered)

    def sentences(self):
        return sum(1 for s in self.words.values() if s)


# ------------------------------------------------------------------ words

# Characters teachers' lists hold that the typing row has no key for.
CHARACTER_NAMES = {" ": "a space", "\t": "a tab", "'": "an apostrophe", "\u2019": "an apostrophe",
                   "-": "a hyphen", ".": "a full stop", ",": "a comma"}
ONLY_LETTERS = "the game types only the letters a to z"


def why_untypable(word):
    if any(c.isdigit() for c in word):
        return f"has digits; {ONLY_LETTERS}"
    if re.search(r"[A-Z]", word):
        return "has capital letters inside the word; write it in lower case"
    if any(ord(c) > 127 and c.isalpha() for c in word):
        return f"has letters other than a to z (accents cannot be typed); {ONLY_LETTERS}"
    odd = next(c for c in word if not ("a" <= c <= "z" or c.isdigit() or ord(c) > 127 and c.isalpha()))
    what = CHARACTER_NAMES.get(odd) or f"the character {odd!r}"
    return f"has {what}; {ONLY_LETTERS}"


def normalize(raw):
    """(word, None, lowered) for a usable word, (None, reason, False) otherwise.
    A word in capitals or with a capital first letter is meant in lower case."""
    word, lowered = raw, False
    if raw[:1].isupper() and (raw.isupper() or raw[1:].islower() or len(raw) == 1):
        word, lowered = raw.lower(), True
    if not WORD_RE.match(word):
        return None, why_untypable(word), False
    if len(word) > MAX_LETTERS:
        return None, f"{len(word)} letters, at most {MAX_LETTERS} fit the typing row", False
    return word, None, lowered


def clean_sentence(text):
    if text is None:
        return None
    text = " ".join("".join(c if c.isprintable() else " " for c in text).split())
    return text or None


# ------------------------------------------------------------ list names

def list_name_problem(name):
    if not name:
        return "a group needs a name after '=='"
    if len(name) > MAX_LIST_NAME:
        return (f"group name {name!r} is {len(name)} characters long; "
                f"at most {MAX_LIST_NAME} fit the title screen")
    if name.startswith(".") or "/" in name or "\\" in name \
            or any(not (32 <= ord(c) < 127) for c in name):
        return (f"group name {name!r} cannot be a file name: use letters, digits, "
                "spaces and '-'; no '/', no leading '.'")
    return None


def menu_name(title):
    """A title as a list name the menu shows and every file system takes:
    accents dropped, no path or reserved characters, no leading dot."""
    text = unicodedata.normalize("NFKD", title)
    text = "".join(c for c in text if 32 <= ord(c) < 127)
    text = re.sub(r'[/\\:*?"<>|]', "-", text)
    return " ".join(text.split()).lstrip(". -")


def unique_name(name, taken):
    """name cut to the menu's width; when that is taken, cut shorter and numbered."""
    cut = name[:MAX_LIST_NAME].rstrip()
    k = 1
    while cut.lower() in taken:
        k += 1
        suffix = f" {k}"
        cut = name[:MAX_LIST_NAME - len(suffix)].rstrip() + suffix
    taken.add(cut.lower())
    return cut


# ------------------------------------------------------------ reading files

class Source:
    """What one file holds before its words are checked: its title and its
    groups [name, line, [(line, raw word, sentence)]].  The group named None
    is the file's own list; the one named "" holds words in no list."""

    def __init__(self, path):
        self.path = path
        self.fmt = None
        self.title = None
        self.groups = []
        self.problems = []       # (line, text)
        self.notes = []          # about the whole file


def decode(path, data):
    """The file's text and a note about its encoding; Refused when it is no text."""
    if not data.strip(b" \t\r\n\xef\xbb\xbf"):
        raise Refused(f"{path} is empty")
    if data.startswith(b"PK\x03\x04"):
        # The names of the parts inside tell a document from a spreadsheet.
        if b"word/" in data or b"opendocument.text" in data:
            raise Refused(f"{path} is a word-processor document (.docx or .odt); save it as plain "
                          "text (.txt, UTF-8), one word per line, and give that")
        if b"xl/" in data or b"opendocument.spreadsheet" in data:
            raise Refused(f"{path} is a spreadsheet (.xlsx or .ods); save it as CSV (UTF-8) and give that")
        raise Refused(f"{path} is a zip file; unpack it and give the word files inside")
    if data.startswith(b"\xd0\xcf\x11\xe0"):
        if "WordDocument".encode("utf-16-le") in data:
            raise Refused(f"{path} is a Word document (.doc); save it as plain text (.txt, UTF-8), "
                          "one word per line, and give that")
        raise Refused(f"{path} is an Office file (.xls); save it as CSV (UTF-8) and give that")
    if data.startswith(b"%PDF"):
        raise Refused(f"{path} is a PDF; copy its words into a text file")
    if data.startswith((b"\xff\xfe", b"\xfe\xff")):
        try:
            return data.decode("utf-16").lstrip("\ufeff"), None
        except UnicodeDecodeError:
            raise Refused(f"{path} starts like UTF-16 text but is not")
    window = data[:65536]
    controls = sum(1 for b in window if (b < 32 and b not in b"\t\n\r\f") or b == 127)
    if b"\0" in data or controls * 100 > len(window):
        raise Refused(f"{path} is not a text file (it holds binary data)")
    try:
        return data.decode("utf-8").lstrip("\ufeff"), None
    except UnicodeDecodeError:
        # Spreadsheets on Windows save "CSV" in the local code page.
        return data.decode("cp1252", errors="replace"), "is not UTF-8; read as Windows-1252"


def split_lines(text):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [l[:-1] if l.endswith("\r") else l for l in lines]


def first_delimiter(line, delimiters):
    """The delimiter of a CSV line comes before anything a sentence may hold."""
    found = [(line.find(d), d) for d in delimiters if d in line]
    return min(found)[1] if found else None


def guess_format(path, text, lines):
    if text.lstrip().startswith("<"):
        return "kvtml"
    content = [l.strip(" \t") for l in lines if l.strip(" \t")]
    if path.suffix.lower() in (".csv", ".tsv"):
        return "csv"
    if any(l.startswith(("==", "#")) or "\t" in l for l in content):
        return "text"
    votes = [d for d in (first_delimiter(l, ",;") for l in content) if d]
    if votes and len(votes) * 2 >= len(content):
        return "csv"
    # A title, then words in capitals.  Teachers write their own lists in
    # lower case; a file in capitals from the first line on is a typing
    # tutor's, whose first line is its title however it is written.
    words = [l for l in content[1:] if any(c.isalpha() for c in l)]
    if words and sum(1 for l in words if l == l.upper()) * 5 >= len(words) * 4:
        return "tuxtype"
    return "text"


def read_text(src, lines):
    """The pack tool's own format."""
    names = {}
    loose = ["", 0, []]
    current = loose
    src.groups.append(loose)
    for n, raw in enumerate(lines, 1):
        line = raw.strip(" \t")
        if not line or line.startswith("#"):
            continue
        if line.startswith("=="):
            name = line[2:].strip(" \t")
            bad = list_name_problem(name)
            if bad:
                src.problems.append((n, bad))
            elif name in names:
                src.problems.append((n, f"group {name!r} already starts on line {names[name]}; "
                                        "give each group its own name"))
            names.setdefault(name, n)
            current = [name, n, []]
            src.groups.append(current)
            continue
        word, tab, sentence = line.partition("\t")
        current[2].append((n, word.strip(" "), clean_sentence(sentence) if tab else None))
    if not names:
        loose[0] = None          # no groups: the whole file is its list


def read_tuxtype(src, lines):
    entries = []
    for n, raw in enumerate(lines, 1):
        line = raw.strip()
        if not line:
            continue
        if src.title is None:
            src.title = line
            if line == line.upper() and normalize(line)[0]:
                src.notes.append(f": first line {line!r} taken as the list's title, not as a word "
                                 "(a typing-tutor file: a title, then words in capitals)")
        else:
            entries.append((n, line, None))
    src.groups.append([None, 1, entries])


def read_csv(src, text):
    votes = [d for d in (first_delimiter(l, ",;\t") for l in text.splitlines()) if d]
    delimiter = max(",;\t", key=votes.count) if votes else ","
    rows = []
    reader = csv.reader(io.StringIO(text, newline=""), delimiter=delimiter)
    start = 1
    try:
        for row in reader:
            n, start = start, reader.line_num + 1
            cells = [c.strip() for c in row]
            if any(cells) and not cells[0].startswith("#"):
                rows.append((n, cells))
    except csv.Error as e:
        raise Refused(f"{src.path}:{reader.line_num}: cannot be read as CSV: {e}")
    if rows and is_header(rows[0][1], [cells for _, cells in rows[1:]]):
        cells = rows.pop(0)[1]
        if cells[0].lower() not in WORD_HEADERS and normalize(cells[0])[0]:
            src.notes.append(f": first row {delimiter.join(cells)!r} taken as a header, not as a word "
                             "(its first cell is capitalized, the words below are not)")
    src.groups.append([None, 1, [(n, cells[0], clean_sentence(cells[1]) if len(cells) > 1 else None)
                                 for n, cells in rows]])


def is_header(first, rest):
    """A header names its columns; failing a name we know, it is told by the
    rest of the file: a capitalized first cell over words in lower case."""
    if first[0].lower() in WORD_HEADERS or (len(first) > 1 and first[1].lower() in SENTENCE_HEADERS):
        return True
    below = [cells[0] for cells in rest if cells[0]]
    return bool(first[0][:1].isupper() and below
                and sum(1 for w in below if w == w.lower()) * 5 >= len(below) * 4)


class XMLRefused(Exception):
    def __init__(self, line, text):
        super().__init__(text)
        self.line, self.text = line, text


def parse_xml(data):
    """An ElementTree of the document and the line each element starts on.
    Entity declarations are refused before anything is expanded, so a
    document cannot grow in memory or reach for other files; a DTD that a
    DOCTYPE names is never fetched."""
    builder = ET.TreeBuilder()
    lines = {}
    parser = expat.ParserCreate()
    parser.buffer_text = True
    parser.SetParamEntityParsing(expat.XML_PARAM_ENTITY_PARSING_NEVER)

    def start(name, attrs):
        lines[builder.start(name, attrs)] = parser.CurrentLineNumber

    def entity(name, is_param=False, *_):
        raise XMLRefused(parser.CurrentLineNumber,
                         f"declares the entity {'%' if is_param else ''}{name}; not read, as "
                         "entities can make a file expand without end or read other files")

    def external(*_):
        raise XMLRefused(parser.CurrentLineNumber, "refers to another file; not followed")

    parser.StartElementHandler = start
    parser.EndElementHandler = builder.end
    parser.CharacterDataHandler = builder.data
    parser.EntityDeclHandler = entity
    parser.UnparsedEntityDeclHandler = lambda name, *_: entity(name)
    parser.ExternalEntityRefHandler = external
    try:
        parser.Parse(data, True)
    except expat.ExpatError as e:
        raise XMLRefused(e.lineno, f"is not well-formed XML: {expat.ErrorString(e.code)}")
    return builder.close(), lines


def is_set(element, tag, value):
    return (element.findtext(tag) or "").strip().lower() == value


def read_kvtml(src, data):
    try:
        root, lines = parse_xml(data)
    except XMLRefused as e:
        if b"<kvtml" not in data[:4096]:
            raise Refused(f"{src.path} looks like XML or HTML but is not a KDE vocabulary file "
                          f"(line {e.line}: {e.text})")
        raise Refused(f"{src.path}:{e.line}: {e.text}")
    if root.tag != "kvtml":
        raise Refused(f"{src.path} is XML but not a KDE vocabulary file "
                      f"(its root element is <{root.tag}>)")
    version = root.get("version", "")
    if not version.startswith("2."):
        raise Refused(f"{src.path} is a kvtml {version or '1'} file; only kvtml 2.0 is read "
                      "(open it in Parley or KWordQuiz and save it again)")
    src.title = (root.findtext("information/title") or "").strip() or None

    off = set()                  # entries of lessons switched off

    def walk(lesson, inactive):
        inactive = inactive or is_set(lesson, "inactive", "true") or is_set(lesson, "inpractice", "false")
        if inactive:
            off.update(e.get("id") for e in lesson.findall("entry"))
        for inner in lesson.findall("container"):
            walk(inner, inactive)

    for lesson in root.findall("lessons/container"):
        walk(lesson, False)

    every = root.findall("entries/entry")
    inactive = [e for e in every if is_set(e, "inactive", "true")]
    in_off = [e for e in every if e.get("id") in off and not is_set(e, "inactive", "true")]
    left = set(inactive) | set(in_off)
    use = [e for e in every if e not in left]
    if every and not use:
        # A file with nothing to practice was not marked so on purpose: the
        # teacher named it, so it is used whole.
        src.notes.append(f" has all its {counted(len(every), 'entry', 'entries')} marked inactive; "
                         "all are used")
        use = every
    else:
        for them, why in ((inactive, "marked inactive"), (in_off, "in lessons marked inactive")):
            if them:
                names = [(e.findtext("translation/text") or "").strip() or f"id {e.get('id')}"
                         for e in them]
                src.notes.append(f": {counted(len(them), 'entry', 'entries')} {why} left out: "
                                 + named(names))
    entries = []
    for entry in use:
        translation = entry.find("translation")
        text = (translation.findtext("text") or "").strip() if translation is not None else ""
        if text:
            entries.append((lines.get(entry, 0), text, clean_sentence(translation.findtext("comment"))))
    src.groups.append([None, 1, entries])


def read_source(path):
    src = Source(path)
    p = Path(path)
    data = read_regular(path)
    if len(data) > MAX_FILE_BYTES:
        raise Refused(f"{path} is larger than {MAX_FILE_BYTES >> 20} MB; that is no word list")
    text, note = decode(path, data)
    lines = split_lines(text)
    src.fmt = guess_format(p, text, lines)
    if src.fmt == "kvtml":
        read_kvtml(src, data)     # the XML declaration names its own encoding
        check_size(src)
        return src
    if note:
        src.notes.append(f" {note}")
    if src.fmt == "csv":
        read_csv(src, text)
    elif src.fmt == "tuxtype":
        read_tuxtype(src, lines)
    else:
        read_text(src, lines)
    check_size(src)
    return src


def check_size(src):
    entries = sum(len(g[2]) for g in src.groups)
    if entries > MAX_LIST_WORDS:
        raise Refused(f"{src.path} has {entries:,} words; a word list has at most {MAX_LIST_WORDS:,} "
                      "(split it into several files)")


def read_regular(path):
    """The bytes of a regular file.  A FIFO or a device would block the read
    or never end, so it is opened without waiting and refused."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as e:
        raise Refused(f"cannot read {path}: {e.strerror}")
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        if stat.S_ISDIR(mode):
            raise Refused(f"{path} is a folder, not a file")
        raise Refused(f"{path} is {special_kind(mode)}, not a file; give a word file")
    with open(fd, "rb") as f:
        try:
            return f.read(MAX_FILE_BYTES + 1)
        except OSError as e:
            raise Refused(f"cannot read {path}: {e.strerror}")


def special_kind(mode):
    if stat.S_ISFIFO(mode):
        return "a named pipe (FIFO)"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "not a regular file"


def named(names, most=MAX_NAMED):
    """Names for one report line: the first few, then how many more."""
    shown = ", ".join(names[:most])
    return shown + (f" and {len(names) - most} more" if len(names) > most else "")


def counted(n, one, many=None):
    return f"{n} {one if n == 1 else many or one + 's'}"


# ----------------------------------------------------------- putting together

def read_files(paths):
    """Every file's words and lists; see Imported."""
    imp = Imported()
    sources = []
    for path in paths:
        try:
            sources.append(read_source(path))
        except Refused as e:
            imp.skipped.append(f"{e}; not used")

    # Names the teacher wrote stay as written; the others make way for them.
    taken = {g[0].lower() for s in sources for g in s.groups if g[0]}
    lowered = {}
    # A group name in several files is one list: the teacher's weekly files
    # may each add to "tricky".
    groups = {}
    for src in sources:
        where = str(src.path)
        imp.problems.extend(f"{where}:{n}: {text}" for n, text in src.problems)
        notes = []
        seen = {}                # word -> line it was first met in this file
        said = {}                # word -> (line, sentence) first given in this file
        for name, line, entries in src.groups:
            words = []
            for n, raw, sentence in entries:
                word, reason, low = normalize(raw)
                if word is None:
                    notes.append((n, f"{raw!r} left out: {reason}"))
                    continue
                if sentence:
                    first = said.setdefault(word, (n, sentence))
                    if first[1] != sentence:
                        notes.append((n, f"a second sentence for {word!r} is left out: "
                                         f"the repeat says the one on line {first[0]}"))
                    # Across files the first sentence holds; the others are as good.
                    if imp.words.get(word) is None:
                        imp.words[word] = sentence
                if word not in seen:
                    seen[word] = n
                elif name and src.fmt == "text" and word not in (w for w, _ in words):
                    # Another group may list it too; it is still recorded once.
                    notes.append((n, f"{word!r} is already on line {seen[word]}; kept once, "
                                     f"and listed in group {name!r} too"))
                else:
                    notes.append((n, f"{word!r} is already on line {seen[word]}; kept once"))
                    continue
                if low:
                    lowered.setdefault(word, raw)
                imp.words.setdefault(word, None)
                if name != "":
                    words.append((word, sentence))
            if words and name is None:
                name = unique_name(menu_name(src.title or "") or menu_name(Path(where).stem)
                                   or "list", taken)
            joined, first_file = groups.get(name.lower(), (None, None)) if words and name else (None, None)
            if joined is not None and first_file != where:
                known = {w for w, _ in joined.words}
                joined.words.extend((w, s) for w, s in words if w not in known)
                imp.file_notes.append(f"{where}:{line}: group {name!r} is also in {first_file}; "
                                      "its words are one list")
                joined.source += ", " + Path(where).name
            elif words and name:
                imp.lists.append(WordList(name, Path(where).name, words))
                groups[name.lower()] = (imp.lists[-1], where)
            elif name:
                notes.append((line, f"group {name!r} has no words; no word list made"))
        imp.notes.extend(f"{where}:{n}: {text}" for n, text in sorted(notes, key=lambda x: x[0]))
        imp.file_notes.extend(where + text for text in src.notes)
        if not seen:
            imp.file_notes.append(f"{where}: no word that can be typed (lowercase a to z)")
    imp.lowered = list(lowered.values())
    return imp
