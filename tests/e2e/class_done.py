#!/usr/bin/env python3
"""The class run a teacher would make, scripted: on a fresh data folder the class server starts
(spellpondervat-server --data class-data, serving the web game), the teacher sets the password on
the sign-in page, three children play (two on desktops: the real launcher --class URL --player
NAME and game under the dummy drivers with scripted keys; one in headless Chromium, with a
picture password), and the teacher's grid shows their words. Then the same on a PostgreSQL the
script starts itself (initdb and pg_ctl in a temp folder, as nobody when run as root). The
teacher's pages are photographed into OUT.
    tests/e2e/class_done.py [--build build] [--web build-web] [--out build-web/class-done]
Needs tools/build and tools/web first. Prints what each step did; exits 1 when a check fails."""
import argparse
import collections
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(top, "server", "tests"))
PASSWORD = "spelling week"
KEYS = "ret word word =magic esc"  # both prisoners right at the first try, then the boss
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


class Running:
    """The server as a teacher starts it; its output read as it comes (the first start's code)."""

    def __init__(self, server, storage_args, site):
        self.proc = subprocess.Popen([server, *storage_args, "--listen", "127.0.0.1:0", "--site", site],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.log = []
        code = self.proc.stderr.readline()
        self.log.append(code)
        m = re.search(r"with the code (\S+)", code)
        self.code = m.group(1) if m else ""
        threading.Thread(target=lambda: self.log.extend(self.proc.stderr), daemon=True).start()
        line = self.proc.stdout.readline()
        m = re.match(r"listening on (http://127\.0\.0\.1:(\d+)/)", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("the server did not start: " + line + "".join(self.log))
        self.url, self.port = m.group(1), int(m.group(2))
        print(f"server: {' '.join(storage_args)} listening on {self.url} (first start: code given: {bool(self.code)})")

    def stop(self):
        self.proc.terminate()
        return self.proc.wait(timeout=30)


def node(web, *args):
    env = dict(os.environ, NODE_PATH=os.path.join(web, "npm", "node_modules"))
    r = subprocess.run(["node", os.path.join(top, "tests", "e2e", "class_done.js"), *args], env=env,
                       capture_output=True, text=True, timeout=600)
    out = (r.stdout + r.stderr).strip()
    if out:
        print("  " + out.replace("\n", "\n  "))
    return r.returncode == 0


def grid_text(page):
    """The grid's rows as text: the pupil, then each word's cell."""
    table = re.search(r'<table class="grid">(.*?)</table>', page, re.S)
    if not table:
        return []
    rows = []
    for tr in re.findall(r"<tr>(.*?)</tr>", table.group(1), re.S):
        cells = [html.unescape(re.sub(r"<[^>]+>", "", c)).strip() for c in re.findall(r"<t[hd][^>]*>(.*?)</t[hd]>", tr, re.S)]
        rows.append(cells)
    return rows


def one_class(kind, storage_args, cli, build, web, out, classlib):
    server = os.path.join(build, "server", "spellpondervat-server")
    site = os.path.join(web, "site")
    running = Running(server, storage_args, site)
    tmp = tempfile.mkdtemp(prefix="spv-done-")
    try:
        # The class: two desktop children and one in the browser, with a picture password.
        with open(f"{tmp}/week.zip", "wb") as f:
            f.write(classlib.playable_zip(["cat", "dog"], "magic"))
        node(web, "pack", os.path.join(web, "content"), f"{tmp}/quiz.zip")
        for step in [("pupil", "add", "Anna"), ("pupil", "add", "Ben"), ("pupil", "add", "Cleo", "--pictures", "cat,moon,tree"),
                     ("pack", "add", f"{tmp}/week.zip"), ("pack", "add", f"{tmp}/quiz.zip"), ("assign", "week"),
                     ("assign", "quiz", "--pupil", "Cleo")]:
            r = cli(*step)
            check(r.returncode == 0, f"{kind}: spellpondervat-server {' '.join(storage_args[:1])} ... {' '.join(os.path.basename(s) for s in step)} {r.stderr.strip()}")
        # The teacher's first start, on the pages, and the pages photographed later.
        # Two desktops at once: the real launcher and game.
        prefix = classlib.stage(None)
        machines = [classlib.Desktop(prefix, f"{tmp}/home-{n}", n, running.url.rstrip("/")) for n in ("Anna", "Ben")]
        games = [m.play(KEYS, wait=False) for m in machines]
        browser_ok = node(web, "child", running.url, os.path.join(web, "content"), "Cleo", "cat,moon,tree")
        for m, g in zip(machines, games):
            outp, err, status = g.communicate(timeout=300) + (g.returncode,)
            check(status == 0 and err == "", f"{kind}: desktop {m.player}: launcher --class {m.url} --player {m.player}: "
                                             f"status {status}, {m.record_rows()} scenes in the record {err.strip()}")
        check(browser_ok, f"{kind}: browser child Cleo played in headless Chromium")
        lines = cli("export", "--csv", "-").stdout.splitlines()
        per = collections.Counter(re.match(r'"?([^",]*)"?,', line).group(1) for line in lines[1:])
        check(per == {"Anna": 3, "Ben": 3, "Cleo": 2}, f"{kind}: the CSV holds each child's scenes once: {dict(per)}")
        check(node(web, "teacher", running.url, running.code, PASSWORD, out, kind), f"{kind}: the teacher's pages photographed")
        remote = type("Remote", (), {"request": classlib.Server.request, "port": running.port})()
        teacher = classlib.Teacher(remote, PASSWORD.replace(" ", "+"))
        grid = grid_text(teacher.get("/teacher/results")[2].decode())
        print(f"  {kind}: the teacher's grid:")
        for row in grid:
            print("    " + " | ".join(row))
        by = {row[0]: dict(zip(grid[0][1:], row[1:])) for row in grid[1:]} if grid else {}
        right = "\u2713"
        check(all(by.get(n, {}).get(w) == right for n in ("Anna", "Ben") for w in ("cat", "dog")) and
              by.get("Cleo", {}).get("quiz") == right,
              f"{kind}: the grid shows Anna's and Ben's cat and dog, Cleo's quiz, right at the first try")
        return lines
    finally:
        status = running.stop()
        check(status == 0, f"{kind}: the server ended cleanly ({status})")
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--web", default=os.path.join(top, "build-web"))
    parser.add_argument("--out", default=None)
    a = parser.parse_args()
    build, web = os.path.abspath(a.build), os.path.abspath(a.web)
    out = os.path.abspath(a.out or os.path.join(web, "class-done"))
    os.makedirs(out, exist_ok=True)
    os.environ.update(GAME_BIN=os.path.join(build, "spellpondervat"), SYNC_BIN=os.path.join(build, "server", "spellpondervat-sync"),
                      KEYSCRIPT_LIB=os.path.join(build, "tests", "libkeyscript.so"),
                      LAUNCHER=os.path.join(build, "packaging", "bin", "spellpondervat"))
    server = os.path.join(build, "server", "spellpondervat-server")
    for need in [server, os.environ["GAME_BIN"], os.environ["SYNC_BIN"], os.environ["KEYSCRIPT_LIB"], os.environ["LAUNCHER"],
                 os.path.join(web, "site", "class.js")]:
        if not os.path.exists(need):
            sys.exit(f"class_done: {need} is missing: run tools/build and tools/web first")
    import classlib

    # A fresh class-data folder, as the teacher's laptop has it.
    here = tempfile.mkdtemp(prefix="spv-class-data-")
    data = os.path.join(here, "class-data")
    cli = lambda *args: subprocess.run([server, "--data", data, *args], capture_output=True, text=True)
    one_class("sqlite", ["--data", data], cli, build, web, out, classlib)
    check(os.path.isfile(os.path.join(data, "class.sqlite")), "sqlite: the class is in class-data/class.sqlite")
    shutil.rmtree(here, ignore_errors=True)

    reason = classlib.postgres_or_skip_reason()
    if reason:
        check(False, "postgresql: " + reason)
    else:
        pg = classlib.Postgres()
        try:
            url = pg.new_database()
            cli = lambda *args: subprocess.run([server, "--database", url, *args], capture_output=True, text=True)
            one_class("postgresql", ["--database", url], cli, build, web, out, classlib)
        finally:
            pg.close()
    print(f"screenshots in {out}")
    if failures:
        print(f"{len(failures)} failed:", *failures, sep="\n  ")
        sys.exit(1)
    print("class_done: every check passed")


if __name__ == "__main__":
    main()
