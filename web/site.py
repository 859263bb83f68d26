#!/usr/bin/env python3
"""Lays out the browser site after the game is linked:
  site.py WEB CONTENT SITE FFLATE LIMITS
WEB is web/, CONTENT the content folder, SITE the folder holding game.js and game.wasm, FFLATE
fflate's browser build, LIMITS the game's limits.json (its window size and start-up files). Copies the page and the content (as plain files, under content/, listed in
the page), writes the service worker with a cache name from a hash of
everything it keeps, and a .gz beside each file that gzip makes smaller, for the server to send
as it is (Content-Encoding: gzip)."""
import gzip
import hashlib
import json
import os
import shutil
import sys

PAGE = ["index.html", "page.js", "class.js", "manifest.webmanifest"]
# Already compressed: gzip gains nothing on these.
STORED = (".png", ".ogg", ".gz", ".jpg", ".zip")
SOUNDS = (".ogg", ".wav", ".mp3", ".flac")
FIRST = "first.bin"  # the content files the game reads before its title, in one


def copy_content(content, out):
    if os.path.isdir(out):
        shutil.rmtree(out)
    files = []
    for folder, dirs, names in os.walk(content):
        dirs.sort()
        for name in sorted(names):
            source = os.path.join(folder, name)
            rel = os.path.relpath(source, content).replace(os.sep, "/")
            os.makedirs(os.path.dirname(os.path.join(out, rel)), exist_ok=True)
            shutil.copyfile(source, os.path.join(out, rel))
            files.append(rel)
    return files


def precompress(site):
    for folder, _, names in os.walk(site):
        for name in names:
            path = os.path.join(folder, name)
            if name.endswith(STORED):
                continue
            with open(path, "rb") as f:
                data = f.read()
            packed = gzip.compress(data, 9, mtime=0)
            if len(packed) < len(data):
                with open(path + ".gz", "wb") as f:
                    f.write(packed)
            elif os.path.exists(path + ".gz"):
                os.remove(path + ".gz")


def main():
    if len(sys.argv) != 6:
        sys.exit("usage: site.py WEB CONTENT SITE FFLATE LIMITS")
    web, content, site, fflate, limits_file = sys.argv[1:]
    with open(limits_file) as f:
        limits = json.load(f)
    # The one sound the game opens before its title (the game object's own); the others come after.
    first_sounds = (limits["wrongSound"],)
    for name in PAGE[1:]:
        shutil.copyfile(os.path.join(web, name), os.path.join(site, name))
    shutil.copyfile(fflate, os.path.join(site, "fflate.js"))
    for stale in ("content.js", "content.data"):  # an older build's packed content
        if os.path.exists(os.path.join(site, stale)):
            os.remove(os.path.join(site, stale))
    listed = copy_content(content, os.path.join(site, "content"))
    # The page carries the content's list, and asks at once for the files the game reads before its
    # title...
    with open(os.path.join(web, "index.html")) as f:
        page = f.read()
    page = page.replace("@WINDOW_WIDTH@", str(limits["windowWidth"]))
    page = page.replace("@WINDOW_HEIGHT@", str(limits["windowHeight"]))
    first = [n for n in listed if ("/" not in n or n.startswith(limits["wordListFolder"] + "/")) and
             (not n.endswith(SOUNDS) or n in first_sounds)]
    # ...as one file, their bytes one after another in the order of the page's list of them: a
    # request each cost the page's thread a few tasks while the game's own scripts were starting.
    sizes = []
    with open(os.path.join(site, FIRST), "wb") as out:
        for name in first:
            with open(os.path.join(site, "content", name), "rb") as f:
                data = f.read()
            out.write(data)
            sizes.append([name, len(data)])
    page = page.replace("<!-- content -->\n", f'<link rel="preload" href="{FIRST}" as="fetch" crossorigin>\n' +
                        '<script id="firstFiles" type="application/json">' +
                        json.dumps(sizes).replace("<", "\\u003c") + "</script>\n" +
                        '<script id="gameLimits" type="application/json">' + json.dumps(limits) + "</script>\n" +
                        '<script id="contentFiles" type="application/json">' +
                        json.dumps(listed).replace("<", "\\u003c") + "</script>\n")
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write(page)
    kept = ["./", "spellpondervat.svg", "game.js", "game.wasm", "fflate.js", FIRST] + PAGE + \
        ["content/" + n for n in listed]
    digest = hashlib.sha256()
    for rel in sorted(kept[1:]):
        digest.update(rel.encode() + b"\0")
        with open(os.path.join(site, rel), "rb") as f:
            digest.update(f.read())
    version = digest.hexdigest()[:16]
    with open(os.path.join(web, "sw.js")) as f:
        worker = f.read()
    worker = worker.replace("@VERSION@", version).replace("@FILES@", json.dumps(kept))
    with open(os.path.join(site, "sw.js"), "w") as f:
        f.write(worker)
    precompress(site)
    print(f"site: version {version}")


if __name__ == "__main__":
    main()
