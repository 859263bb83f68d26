"""tools/web-collect: what the site packs of a content folder. Only regular files and folders
inside it; any other entry refuses the folder in one line, leaving no copy behind.

    web_collect_test.py TOOL
"""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = sys.argv.pop(1)


def tree(folder):
    """Every entry under folder with its bytes (None for a folder)."""
    return {str(p.relative_to(folder)): None if p.is_dir() else p.read_bytes() for p in sorted(folder.rglob("*"))}


class WebCollect(unittest.TestCase):
    def run_tool(self, pack, copy):
        return subprocess.run([TOOL, str(pack), str(copy)], capture_output=True, text=True, timeout=60)

    def test_refuses_what_is_no_regular_file(self):
        # (name, how it is made, the kind named in the line)
        cases = [
            # A pack with notes.txt -> /etc/passwd passed the checker and landed in content.data.
            ("notes.txt", lambda p: os.symlink("/etc/passwd", p), "a symbolic link"),
            ("words/cat.ogg", lambda p: os.symlink("../story1.ogg", p), "a symbolic link"),
            ("outside", lambda p: os.symlink("/etc", p), "a symbolic link"),
            ("wordlist/pipe.txt", lambda p: os.mkfifo(p), "a named pipe"),
        ]
        for name, make, kind in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                pack = Path(tmp, "pack")
                (pack / "words").mkdir(parents=True)
                (pack / "wordlist").mkdir()
                (pack / "words.json").write_text("{}")
                (pack / "story1.ogg").write_bytes(b"OggS")
                make(pack / name)
                before = tree(pack) if kind != "a named pipe" else None
                done = self.run_tool(pack, Path(tmp, "copy"))
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, "")
                self.assertEqual(done.stderr, f"tools/web: {pack}/{name} is {kind}; only regular files inside the "
                                              "folder are packed (put a copy of the file there)\n")
                self.assertFalse(Path(tmp, "copy").exists())
                if before is not None:
                    self.assertEqual(tree(pack), before)

    def test_copies_regular_files_and_folders_byte_for_byte(self):
        with tempfile.TemporaryDirectory() as tmp:
            pack = Path(tmp, "pack")
            (pack / "wordlist").mkdir(parents=True)
            (pack / "words.json").write_text('{"prisoner": []}')
            (pack / "wordlist" / "pets.txt").write_text("cat\ndog\n")
            (pack / "every byte.png").write_bytes(bytes(range(256)))
            copy = Path(tmp, "copy")
            copy.mkdir()
            (copy / "left over.txt").write_text("from the last build")
            done = self.run_tool(pack, copy)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            self.assertEqual(tree(copy), tree(pack))


if __name__ == "__main__":
    unittest.main()
