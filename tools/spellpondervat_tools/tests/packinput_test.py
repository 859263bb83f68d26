#!/usr/bin/env python3
"""packinput: the word files teachers have, told apart by content, and the
faults they come with.  Needs no speech; runs on the module alone.

Environment: PYTHONPATH holds the folder of the spellpondervat_tools package.
"""

import os
import tempfile
import unittest
from pathlib import Path

from spellpondervat_tools import packinput

TUXTYPE = Path("/usr/share/tuxtype/words")
KVTML = Path("/usr/share/apps/kvtml/en")


def kvtml(entries, title="Woodland", lessons="", doctype=""):
    """A kvtml 2.0 file; entries are (word, comment, inactive)."""
    body = "".join(
        f'<entry id="{i}"><inactive>{"true" if off else "false"}</inactive><inquery>false</inquery>'
        f'<translation id="0"><text>{w}</text>'
        + (f"<comment>{c}</comment>" if c else "") + "</translation></entry>\n"
        for i, (w, c, off) in enumerate(entries))
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n{doctype}\n<kvtml version="2.0">\n'
            f"<information><generator>test</generator><title>{title}</title></information>\n"
            f"<identifiers><identifier id=\"0\"><locale>en</locale></identifier></identifiers>\n"
            f"<entries>\n{body}</entries>\n{lessons}</kvtml>\n").encode()


KDE_DOCTYPE = '<!DOCTYPE kvtml PUBLIC "kvtml2.dtd" "http://edu.kde.org/kvtml/kvtml2.dtd">'
LAUGHS = ('<!DOCTYPE kvtml [\n<!ENTITY a "ha">\n'
          + "".join(f'<!ENTITY {chr(98 + i)} "{("&" + chr(97 + i) + ";") * 10}">\n' for i in range(9))
          + "]>")
OLE = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(24)


def zipped(member):
    """An Office file as far as its first part's name: what tells them apart."""
    import io
    import zipfile
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr(member, "<x/>")
    return buf.getvalue()


PNG = b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde"

# name: (files, expected).  Expected keys: words (word -> sentence, in order),
# lists [(name, [words])], capitals, and substrings that must appear in the
# notes, the file notes and the skipped files, in that order of the lists.
CASES = {
    "capitals are lowered, other faults left out with their reason": (
        {"w.txt": "CAT\nDog\nfish\nMcDonald\nice cream\nb2\ncafé\nsupercalifragilistic\ncat\n"},
        dict(words={"cat": None, "dog": None, "fish": None}, lists=[("w", ["cat", "dog", "fish"])],
             capitals=2, lowered=["CAT", "Dog"],
             notes=["w.txt:4: 'McDonald' left out: has capital letters inside",
                    "w.txt:5: 'ice cream' left out: has a space; the game types only the letters a to z",
                    "w.txt:6: 'b2' left out: has digits",
                    "w.txt:7: 'café' left out: has letters other than a to z",
                    "w.txt:8: 'supercalifragilistic' left out: 20 letters",
                    "w.txt:9: 'cat' is already on line 1; kept once"])),
    "typing-tutor file: the title line names the list": (
        {"farm.txt": "Farm Animals\nCOW\nPIG\n\nHEN\nGUINEA PIG\n"},
        dict(words={"cow": None, "pig": None, "hen": None}, lists=[("Farm Animals", ["cow", "pig", "hen"])],
             capitals=3, notes=["farm.txt:6: 'GUINEA PIG' left out: has a space"])),
    "typing-tutor file told by content, whatever its name": (
        {"words.dat": "Alphabet\r\nA\r\nB\r\n"},
        dict(words={"a": None, "b": None}, lists=[("Alphabet", ["a", "b"])], capitals=2)),
    "text format: groups, tab sentences; a title-like first line is a word": (
        {"week.txt": "# week 3\nSun\n== homophones\nto\tI walk to school.\ntwo\t  Two  shoes.  \n"
                     "== more\nsun\tThe sun shines.\ntoo\t\nto\tA second one.\n"},
        dict(words={"sun": "The sun shines.", "to": "I walk to school.", "two": "Two shoes.", "too": None},
             lists=[("homophones", ["to", "two"]), ("more", ["sun", "too", "to"])], capitals=1,
             notes=["week.txt:7: 'sun' is already on line 2; kept once, and listed in group 'more' too",
                    "week.txt:9: a second sentence for 'to' is left out: the repeat says the one on line 4",
                    "week.txt:9: 'to' is already on line 4; kept once, and listed in group 'more' too"])),
    "kvtml: comments are sentences; an inactive entry and a switched-off lesson left out": (
        {"wood.kvtml": kvtml([("bear", "Large heavy animal with thick fur", False), ("fox", "Red", True),
                              ("owl", "Hoots at night", False), ("Deer", "", False)], doctype=KDE_DOCTYPE,
                             lessons='<lessons><container><name>on</name><inpractice>true</inpractice>'
                                     '<entry id="0"/><container><name>off</name><inpractice>false'
                                     '</inpractice><entry id="2"/></container></container></lessons>')},
        dict(words={"bear": "Large heavy animal with thick fur", "deer": None},
             lists=[("Woodland", ["bear", "deer"])], capitals=1,
             file_notes=["wood.kvtml: 1 entry marked inactive left out: fox",
                         "wood.kvtml: 1 entry in lessons marked inactive left out: owl"])),
    "kvtml told by content; a file with every entry inactive is used whole": (
        {"objects.txt": kvtml([("chair", "For sitting down on", True), ("lamp", None, True)], title="")},
        dict(words={"chair": "For sitting down on", "lamp": None}, lists=[("objects", ["chair", "lamp"])],
             capitals=0, file_notes=["objects.txt has all its 2 entries marked inactive; all are used"])),
    "kvtml: entity tricks are refused before anything expands": (
        {"laughs.kvtml": kvtml([("bear&i;", None, False)], doctype=LAUGHS),
         "passwd.kvtml": kvtml([("bear&x;", None, False)],
                               doctype='<!DOCTYPE kvtml [<!ENTITY x SYSTEM "file:///etc/passwd">]>'),
         "param.kvtml": kvtml([("bear", None, False)],
                              doctype='<!DOCTYPE kvtml [<!ENTITY % p SYSTEM "file:///etc/passwd"> %p;]>'),
         "ok.txt": "owl\n"},
        dict(words={"owl": None}, lists=[("ok", ["owl"])], capitals=0,
             skipped=["laughs.kvtml:3: declares the entity a; not read",
                      "passwd.kvtml:2: declares the entity x; not read",
                      "param.kvtml:2: declares the entity %p; not read"])),
    "XML that is not kvtml 2.0, and broken kvtml": (
        {"page.kvtml": b"<html><body><p>cat<br></body></html>", "old.kvtml": b'<kvtml><e><o>cat</o></e></kvtml>',
         "feed.xml": b"<?xml version='1.0'?><rss><item>cat</item></rss>",
         "cut.kvtml": kvtml([("bear", None, False)])[:-20], "ok.txt": "owl\n"},
        dict(words={"owl": None}, lists=[("ok", ["owl"])], capitals=0,
             skipped=["page.kvtml looks like XML or HTML but is not a KDE vocabulary file",
                      "old.kvtml is a kvtml 1 file; only kvtml 2.0 is read",
                      "feed.xml is XML but not a KDE vocabulary file (its root element is <rss>)",
                      "cut.kvtml:8: is not well-formed XML: no element found"])),
    "CSV: semicolons, byte order mark, header row, quoted sentence with both delimiters": (
        {"list.csv": "\ufeffWord;Sentence\r\nbear;Large, heavy animal\r\n\r\nTo;\"I go to school; every day.\"\r\n"
                     "two;\r\nice cream;Cold\r\n"},
        dict(words={"bear": "Large, heavy animal", "to": "I go to school; every day.", "two": None},
             lists=[("list", ["bear", "to", "two"])], capitals=1,
             notes=["list.csv:6: 'ice cream' left out: has a space"])),
    "CSV told by content; commas; no header; Windows-1252 from a spreadsheet": (
        {"export.txt": "bear,Large heavy animal\nowl,Bird of the night\ncaf\xe9,Coffee\n".encode("cp1252")},
        dict(words={"bear": "Large heavy animal", "owl": "Bird of the night"},
             lists=[("export", ["bear", "owl"])], capitals=0,
             notes=["export.txt:3: 'café' left out: has letters other than a to z"],
             file_notes=["export.txt is not UTF-8; read as Windows-1252"])),
    "UTF-16 text from a spreadsheet's Unicode export: tab-separated": (
        {"unicode.txt": "bear\tLarge heavy animal\r\nowl\r\n".encode("utf-16")},
        dict(words={"bear": "Large heavy animal", "owl": None}, lists=[("unicode", ["bear", "owl"])],
             capitals=0)),
    "files that are no word list are named with the reason; the others still count": (
        {"pic.txt": PNG, "empty.txt": "", "blank.csv": "\n \r\n", "sheet.xlsx": zipped("xl/workbook.xml"),
         "letter.docx": zipped("word/document.xml"), "old.doc": OLE + "WordDocument".encode("utf-16-le"),
         "legacy.xls": OLE + "Workbook".encode("utf-16-le"), "doc.pdf": b"%PDF-1.4", "ok.txt": "owl\n",
         "numbers.txt": "1\n2\n"},
        dict(words={"owl": None}, lists=[("ok", ["owl"])], capitals=0,
             skipped=["pic.txt is not a text file (it holds binary data); not used",
                      "empty.txt is empty; not used", "blank.csv is empty; not used",
                      "sheet.xlsx is a spreadsheet (.xlsx or .ods); save it as CSV",
                      "letter.docx is a word-processor document (.docx or .odt); save it as plain text",
                      "old.doc is a Word document (.doc); save it as plain text",
                      "legacy.xls is an Office file (.xls); save it as CSV", "doc.pdf is a PDF",
                      "cannot read gone.txt: No such file or directory; not used",
                      "folder is a folder, not a file",
                      "pipe is a named pipe (FIFO), not a file; give a word file; not used",
                      "/dev/zero is a device, not a file"],
             notes=["numbers.txt:1: '1' left out: has digits", "numbers.txt:2: '2' left out: has digits"],
             file_notes=["numbers.txt: no word that can be typed"])),
    "two lists with a shared word: recorded once, listed in both": (
        {"a.txt": "cat\ndog\n", "b.csv": "dog,A pet that barks\nsun\n"},
        dict(words={"cat": None, "dog": "A pet that barks", "sun": None},
             lists=[("a", ["cat", "dog"]), ("b", ["dog", "sun"])], capitals=0)),
    "titles that shorten to the same 16 characters, and names the teacher wrote": (
        {"g1.txt": "Oceans and Continents\nASIA\n", "g2.txt": "Oceans and Continental Shelves\nSHELF\n",
         "g3.txt": "Oceans and Continents\nEUROPE\n", "mine.txt": "== animals\nowl\n",
         "animals.txt": "Animals\nCOW\n", "odd.txt": "../Wörter: A/B?\nTREE\n"},
        dict(words={"asia": None, "shelf": None, "europe": None, "owl": None, "cow": None, "tree": None},
             lists=[("Oceans and Conti", ["asia"]), ("Oceans and Con 2", ["shelf"]),
                    ("Oceans and Con 3", ["europe"]), ("animals", ["owl"]), ("Animals 2", ["cow"]),
                    ("Worter- A-B-", ["tree"])], capitals=5)),
    "Notepad's byte order mark before the first word, and UTF-16 from a big-endian machine": (
        {"note.txt": "\ufeffcat\r\ndog\r\n", "be.txt": b"\xfe\xff" + "bear\nowl\n".encode("utf-16-be")},
        dict(words={"cat": None, "dog": None, "bear": None, "owl": None},
             lists=[("note", ["cat", "dog"]), ("be", ["bear", "owl"])], capitals=0)),
    "a one-column CSV whose header is a word of its own, and a file of a byte order mark alone": (
        {"s.csv": "Spelling\nbear\nowl\n", "bom.txt": b"\xef\xbb\xbf\r\n"},
        dict(words={"bear": None, "owl": None}, lists=[("s", ["bear", "owl"])], capitals=0,
             skipped=["bom.txt is empty; not used"])),
    "the characters the game has no key for are named": (
        {"w.txt": "don't\nice-cream\nsun\n"},
        dict(words={"sun": None}, lists=[("w", ["sun"])], capitals=0,
             notes=["w.txt:1: \"don't\" left out: has an apostrophe; the game types only the letters a to z",
                    "w.txt:2: 'ice-cream' left out: has a hyphen; the game types only the letters a to z"])),
    "typing-tutor file whose title is in capitals too: the title is named, not a word": (
        {"animals.txt": "ANIMALS\nCOW\nPIG\nHORSE\n"},
        dict(words={"cow": None, "pig": None, "horse": None}, lists=[("ANIMALS", ["cow", "pig", "horse"])],
             capitals=3, lowered=["COW", "PIG", "HORSE"],
             file_notes=["animals.txt: first line 'ANIMALS' taken as the list's title, not as a word"])),
    "a CSV header of the teacher's own words is told by the lowercase words below it": (
        {"l.csv": "List;Notes\nbear;A big animal\nowl;\n", "days.csv": "Monday;\nTuesday;\n"},
        dict(words={"bear": "A big animal", "owl": None, "monday": None, "tuesday": None},
             lists=[("l", ["bear", "owl"]), ("days", ["monday", "tuesday"])], capitals=2,
             file_notes=["l.csv: first row 'List;Notes' taken as a header, not as a word"])),
    "one group name in two files is one list": (
        {"week1.txt": "== tricky\nbecause\nfriend\n", "week2.txt": "== tricky\nsaid\nfriend\n== vowels\nrain\n"},
        dict(words={"because": None, "friend": None, "said": None, "rain": None},
             lists=[("tricky", ["because", "friend", "said"]), ("vowels", ["rain"])], capitals=0,
             file_notes=["week2.txt:1: group 'tricky' is also in week1.txt; its words are one list"])),
    "a list far longer than any class's is refused whole": (
        {"dictionary.txt": "".join(f"w{chr(97 + i // 676)}{chr(97 + i // 26 % 26)}{chr(97 + i % 26)}\n"
                                   for i in range(5001)), "ok.txt": "owl\n"},
        dict(words={"owl": None}, lists=[("ok", ["owl"])], capitals=0,
             skipped=["dictionary.txt has 5,001 words; a word list has at most 5,000 (split it"])),
}

# Files the table names that are made otherwise.
SPECIAL = {"gone.txt": None, "folder": "dir", "pipe": "fifo", "/dev/zero": None}


class Formats(unittest.TestCase):
    def test_table(self):
        for name, (files, want) in CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                paths = []
                for fname, data in files.items():
                    (Path(tmp) / fname).write_bytes(data.encode() if isinstance(data, str) else data)
                    paths.append(fname)
                for fname in SPECIAL:
                    if any(fname in s for s in want.get("skipped", [])):
                        if SPECIAL[fname] == "dir":
                            (Path(tmp) / fname).mkdir()
                        elif SPECIAL[fname] == "fifo":
                            os.mkfifo(Path(tmp) / fname)
                        paths.append(fname)
                cwd = os.getcwd()
                os.chdir(tmp)
                try:
                    imp = packinput.read_files(paths)
                finally:
                    os.chdir(cwd)
                self.assertEqual(list(imp.words.items()), list(want["words"].items()))
                self.assertEqual([(l.name, [w for w, _ in l.words]) for l in imp.lists], want["lists"])
                self.assertEqual(imp.capitals, want["capitals"])
                if "lowered" in want:
                    self.assertEqual(imp.lowered, want["lowered"])
                self.assertEqual(imp.problems, [])
                for kind in ("notes", "file_notes", "skipped"):
                    got = getattr(imp, kind)
                    self.assertEqual(len(got), len(want.get(kind, [])), f"{kind}: {got}")
                    for expected in want.get(kind, []):
                        self.assertTrue(any(expected in g for g in got), f"{expected!r} not in {kind}: {got}")
                for l in imp.lists:
                    self.assertLessEqual(len(l.name), packinput.MAX_LIST_NAME)
                    self.assertIsNone(packinput.list_name_problem(l.name), l.name)
                    self.assertTrue(all(imp.words[w] == s or s is None or imp.words[w] for w, s in l.words))

    def test_group_mistakes_stop_the_pack(self):
        with tempfile.TemporaryDirectory() as tmp:
            p = Path(tmp) / "in.txt"
            p.write_text("== seventeen-letters\ncat\n== a\ndog\n== a\nsun\n== ../up\nowl\n")
            imp = packinput.read_files([str(p)])
            self.assertEqual([s.split(": ", 1)[1][:30] for s in imp.problems],
                             ["group name 'seventeen-letters'", "group 'a' already starts on li",
                              "group name '../up' cannot be a"])


@unittest.skipUnless(TUXTYPE.is_dir() and KVTML.is_dir(), "tuxtype-data or kdeedu-kvtml-data not installed")
class DebianFiles(unittest.TestCase):
    """The word files Debian ships: one list per file, named by its title."""

    def read(self, folder, pattern, count):
        """The folder's files of that pattern, read as one import: one list per file."""
        files = sorted(folder.glob(pattern))
        self.assertEqual(len(files), count)
        imp = packinput.read_files(files)
        self.assertEqual(len(imp.lists), len(files))
        return imp

    def test_tuxtype(self):
        imp = self.read(TUXTYPE, "*.txt", 15)
        self.assertIn("Finger Exercises", [l.name for l in imp.lists])
        self.assertIn("Oceans and Conti", [l.name for l in imp.lists])
        self.assertEqual(imp.capitals, len(imp.words))
        self.assertGreater(len(imp.words), 1000)
        self.assertEqual((imp.skipped, imp.problems, imp.file_notes), ([], [], []))

    def test_kvtml(self):
        imp = self.read(KVTML, "*.kvtml", 18)
        self.assertIn("World Capitals", [l.name for l in imp.lists])
        self.assertEqual(imp.words["bear"], "Large heavy animal with thick fur")
        self.assertGreater(imp.sentences(), 400)
        self.assertEqual((imp.skipped, imp.problems), ([], []))


if __name__ == "__main__":
    unittest.main(verbosity=2)
