#!/usr/bin/env python3
"""The class server's API, pages and commands, and its security table: the same cases on SQLite
and on a real PostgreSQL that the test starts itself."""
import gzip
import io
import json
import re
import resource
import socket
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, __import__("os").path.dirname(__file__))
from classlib import (Checks, Postgres, Server, Storage, Teacher, pack_zip, postgres_or_skip_reason,  # noqa: E402
                      SERVER, scene)

PASSWORD = "correct horse"
HOSTILE = "<script>alert('x')</script>\"; DROP TABLE scene;--"
t = Checks()


def csv_rows(storage):
    out = storage.cli("export", "--csv", "-").stdout
    return [line for line in out.splitlines()[1:] if line]


def prepare(storage, tmp):
    open(f"{tmp}/week1.zip", "wb").write(pack_zip(["cat", "dog", "sun"], top="week1/"))
    open(f"{tmp}/week2.zip", "wb").write(pack_zip(["moon", "star"]))
    open(f"{tmp}/week9.txt", "w").write("sun\n")
    steps = [("password",), ("pupil", "add", "Ann"), ("pupil", "add", "Bob", "--pictures", "cat,dog,fish"),
             ("pupil", "add", HOSTILE), ("pack", "add", f"{tmp}/week1.zip"), ("pack", "add", f"{tmp}/week2.zip"),
             ("assign", "week1"), ("assign", "week2", "--pupil", "Bob"), ("pack", "add", f"{tmp}/week9.txt")]
    for s in steps:
        r = storage.cli(*s, stdin=PASSWORD + "\n" if s[0] == "password" else None)
        t.check(r.returncode == 0, f"{storage.kind}: command {' '.join(s)} ({r.stderr.strip()})")
    for s, why in [(("pupil", "add", "Ann"), "already"), (("assign", "nopack"), "no such pack"),
                   (("erase", "--pupil", "Nobody"), "no pupil"), (("pack", "add", f"{tmp}/missing.zip"), "cannot be read")]:
        r = storage.cli(*s)
        t.check(r.returncode == 1 and why in r.stderr, f"{storage.kind}: command {' '.join(s)} refused: {r.stderr.strip()}")


def api_cases(storage, srv):
    k = storage.kind
    status, _, data = srv.request("GET", "/api/pupils")
    names = [p["name"] for p in json.loads(data)["pupils"]]
    t.check(status == 200 and names == sorted(["Ann", "Bob", HOSTILE]), f"{k}: the class's names, as stored: {names}")
    ann = srv.key("Ann")
    ann2 = srv.key("Ann")
    bob = srv.key("Bob", ["cat", "dog", "fish"])
    t.check(bool(ann) and bool(ann2) and ann != ann2 and bool(bob), f"{k}: a key per device, Bob's with his pictures")
    for body, want in [({"pupil": "Bob"}, 403), ({"pupil": "Bob", "pictures": ["dog", "cat", "fish"]}, 403),
                       ({"pupil": "Nobody"}, 404), ({"name": "Ann"}, 400)]:
        status = srv.request("POST", "/api/key", body)[0]
        t.check(status == want, f"{k}: key for {body}: {status}, want {want}")
    auth = {"Authorization": "Bearer " + ann}
    status, headers, data = srv.request("GET", "/api/pack", headers=auth)
    z = zipfile.ZipFile(io.BytesIO(data)) if status == 200 else None
    t.check(z is not None and "words.json" in z.namelist() and "prisoners/cat.png" in z.namelist()
            and headers.get("x-pack-name") == "week1", f"{k}: Ann's pack is the class's, words.json at the root")
    status, _, data = srv.request("GET", "/api/me", headers={"Authorization": "Bearer " + bob})
    t.check(status == 200 and json.loads(data) == {"pupil": "Bob", "pack": "week2"}, f"{k}: Bob plays his own pack")
    rows = [scene("ann-g1", 1, "cat"), scene("ann-g1", 2, "dog", "corrected", tries=["dgo", "doog"]), scene("ann-g1", 3, "sun", "escape"),
            dict(scene("ann-g1", 4, "sun"), kind="boss", prisoner="")]
    for batch, want in [(rows, {"received": 4, "stored": 4}), (rows, {"received": 4, "stored": 0}),
                        (rows[:1] + [scene("ann-g2", 1, "cat")], {"received": 2, "stored": 1})]:
        status, got = srv.send(ann2, batch)
        t.check(status == 200 and got == want, f"{k}: a batch stored once: {got}, want {want}")
    t.check(len(csv_rows(storage)) == 5, f"{k}: the CSV holds each scene once")
    tries = [line.rsplit(",", 1)[1] for line in csv_rows(storage) if ',"dog",' in line]
    t.check(tries == ['"dgo doog"'], f"{k}: the wrong tries kept in order: {tries}")
    for bad in [[dict(scene("x", 1, "cat"), kind="dragon")], [{"game": "x", "scene": 1}],
                [dict(scene("x", 1, "cat"), scene=-1)], [dict(scene("x", 1, "cat"), letters="3")],
                [dict(scene("x", 1, "cat"), tries="ca")], [dict(scene("x", 1, "cat"), tries=["c a"])],
                [dict(scene("x", 1, "cat"), tries=[""])], [dict(scene("x", 1, "cat"), tries=[3])]]:
        status, _ = srv.send(ann, bad)
        t.check(status == 400, f"{k}: a bad row is refused: {status}")
    t.check(len(csv_rows(storage)) == 5, f"{k}: nothing of the bad rows stored")


def page_cases(storage, srv, tmp):
    k = storage.kind
    t.check(not Teacher(srv, "wrong password").cookie, f"{k}: a wrong password signs nobody in")
    for headers, want in [({}, "; Path=/teacher; HttpOnly; SameSite=Strict"),
                          ({"X-Forwarded-Proto": "https"}, "; Path=/teacher; HttpOnly; SameSite=Strict; Secure")]:
        cookie = srv.request("GET", "/teacher/signin", headers=headers)[1]["set-cookie"]
        t.check(cookie.endswith(want), f"{k}: the cookie's attributes {headers}: {cookie}")
    teacher = Teacher(srv, PASSWORD.replace(" ", "+"))
    t.check(bool(teacher.cookie) and bool(teacher.csrf), f"{k}: the teacher signs in")
    status, _, page = teacher.get("/teacher/results")
    page = page.decode()
    grid = re.search(r'<table class="grid">(.*?)</table>', page, re.S).group(1) if status == 200 else ""
    ann_row = re.search(r"<tr><td class=\"name\">Ann</td>(.*?)</tr>", grid)
    cells = re.findall(r'<td class="(\w+)">', ann_row.group(1)) if ann_row else []
    # Columns: week1's words, week2's (Bob's), then none other were asked.
    t.check(cells == ["first", "corrected", "missed", "none", "none"], f"{k}: Ann's row of the grid: {cells}")
    t.check("<tr><td class=\"name\">Ann</td><td class=\"name\">dog, sun</td></tr>" in page,
            f"{k}: Ann's words to practise")
    t.check(re.search(r"<td class=\"name\">2026-12-0\d</td><td>\d</td>", page) is not None, f"{k}: games per day")
    status, headers, csv = teacher.get("/teacher/scenes.csv")
    t.check(status == 200 and headers["content-type"].startswith("text/csv") and csv.decode().count("\r\n") == 6,
            f"{k}: the CSV from the pages")
    for path, fields, check in [
            ("/teacher/pupils/add", {"name": "Cem", "picture1": "sun"}, None),
            ("/teacher/pupils/add", {"name": "Cem", "picture1": "moon", "picture2": "star", "picture3": "tree"},
             lambda: srv.key("Cem", ["moon", "star", "tree"]) is not None),
            ("/teacher/assign", {"pack": "week2", "pupil": "Cem"},
             lambda: json.loads(srv.request("GET", "/api/me", headers={
                 "Authorization": "Bearer " + srv.key("Cem", ["moon", "star", "tree"])})[2])["pack"] == "week2"),
            ("/teacher/assign", {"pack": "nopack"}, None)]:
        status = teacher.post(path, fields)[0]
        t.check(status == (303 if check else 400) and (not check or check()), f"{k}: form {path} {fields}: {status}")
    # A pasted list goes through the pack tool; a name that is no file name does not become a path.
    for name in ["week7", "../week8"]:
        status = teacher.post("/teacher/packs/words", {"name": name, "words": "cat\nfrog\n"})[0]
        page = teacher.get("/teacher/packs")[2].decode()
        t.check(status == 303 and f'<td class="name">{name.replace("<", "&lt;")}</td><td class="name">cat, frog</td>' in page,
                f"{k}: a word list pasted as pack {name}: {status}")
    t.check(not __import__("os").path.exists(__import__("tempfile").gettempdir() + "/week8.txt"), f"{k}: no file made outside")
    status = teacher.upload("/teacher/packs/upload", {"name": ""}, "week3.zip", pack_zip(["red", "blue"]))[0]
    listed = "red, blue" in teacher.get("/teacher/packs")[2].decode()
    t.check(status == 303 and listed, f"{k}: a zip uploaded on the pages becomes pack week3")
    # A desktop's key for a child with pictures, from the Pupils page: shown once, not cached.
    pupils = teacher.get("/teacher/pupils")[2].decode()
    status, headers, page = teacher.post("/teacher/pupils/key", {"name": "Bob"})
    m = re.search(r"<code>([0-9a-f]{32,})</code>", page.decode())
    me = srv.request("GET", "/api/me", headers={"Authorization": "Bearer " + m.group(1)}) if m else (0, {}, b"{}")
    t.check('action="/teacher/pupils/key"' in pupils and status == 200 and headers.get("cache-control") == "no-store"
            and me[0] == 200 and json.loads(me[2]).get("pupil") == "Bob", f"{k}: a desktop key for Bob from the pupils page: {status}")
    t.check(teacher.post("/teacher/pupils/key", {"name": "Nobody"})[0] == 400 and
            teacher.post("/teacher/pupils/key", {"name": "Bob"}, csrf=False)[0] == 403, f"{k}: no key for no pupil or no token")
    before = len(csv_rows(storage))
    status = teacher.post("/teacher/pupils/erase", {"name": "Ann"})[0]
    status2 = srv.request("GET", "/api/pack", headers={"Authorization": "Bearer " + srv.key("Bob", ["cat", "dog", "fish"])})[0]
    t.check(status == 303 and before == 5 and csv_rows(storage) == [] and status2 == 200
            and "Ann" not in [p["name"] for p in json.loads(srv.request("GET", "/api/pupils")[2])["pupils"]],
            f"{k}: erasing Ann removes her and all her rows")
    status, headers, _ = teacher.post("/teacher/signout", {})
    t.check(status == 303 and teacher.get("/teacher/results")[0] == 303, f"{k}: signed out, the pages are closed")


def bomb_zip():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("words.json", '{"prisoner": [{"words": [{"word": "cat"}]}]}')
        with z.open("big.ogg", "w") as f:
            chunk = bytes(1 << 20)
            for _ in range(300):
                f.write(chunk)
    return out.getvalue()


def hostile_zip(kind):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("words.json", '{"prisoner": [{"words": [{"word": "cat"}]}]}')
        if kind == "many":
            for i in range(5001):
                z.writestr(f"f{i}", "")
        elif kind == "link":
            info = zipfile.ZipInfo("prisoners/cat.png")
            info.create_system = 3
            info.external_attr = (0o120777 << 16)
            z.writestr(info, "/etc/passwd")
        else:
            z.writestr(zipfile.ZipInfo(kind), "x")
    return out.getvalue()


def security_cases(storage, srv, tmp):
    k = storage.kind
    teacher = Teacher(srv, PASSWORD.replace(" ", "+"))
    stored = lambda: (len(csv_rows(storage)), sorted(p["name"] for p in json.loads(srv.request("GET", "/api/pupils")[2])["pupils"]),  # noqa: E731
                      teacher.get("/teacher/packs")[2].count(b"<tr>"))
    before = stored()
    for path in ["/teacher", "/teacher/results", "/teacher/pupils", "/teacher/packs", "/teacher/assign", "/teacher/scenes.csv"]:
        status, headers, body = srv.request("GET", path)
        t.check(status == 303 and headers.get("location") == "/teacher/signin" and b"cat" not in body,
                f"{k}: {path} without signing in: {status}")
    status = srv.request("POST", "/teacher/pupils/add", "name=Eve", {"Content-Type": "application/x-www-form-urlencoded"})[0]
    t.check(status == 403, f"{k}: a form post without a session: {status}")
    for fields in [{"name": "Eve"}, {"name": "Eve", "csrf": "0" * 32}]:
        status = teacher.post("/teacher/pupils/add", fields, csrf=False)[0]
        t.check(status == 403, f"{k}: a form post without its CSRF token ({fields}): {status}")
    status = teacher.upload("/teacher/packs/upload", {"name": "sneaky"}, "x.zip", pack_zip(["cat"]), csrf=False)[0]
    t.check(status == 403, f"{k}: an upload without its CSRF token: {status}")
    bob = srv.key("Bob", ["cat", "dog", "fish"])
    status, _ = srv.send(bob, [scene("b1", 1, "cat"), scene("b1", 2, "dog", player="Ann")])
    t.check(status == 403, f"{k}: Bob's key adding a row of Ann's: {status}")
    status = srv.request("POST", "/api/scenes", {"rows": [scene("b1", 1, "cat")]}, {"Authorization": "Bearer " + "0" * 64})[0]
    t.check(status == 401, f"{k}: an unknown key: {status}")
    status = srv.request("GET", "/api/pack")[0]
    t.check(status == 401, f"{k}: the pack without a key: {status}")
    # Hostile names: stored as given, shown escaped.
    status = teacher.post("/teacher/pupils/add", {"name": HOSTILE + "2"})[0]
    page = teacher.get("/teacher/pupils")[2].decode()
    t.check(status == 303 and "<script>" not in page and "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&quot;; DROP TABLE scene;--2" in page,
            f"{k}: a hostile name shown escaped")
    names = [p["name"] for p in json.loads(srv.request("GET", "/api/pupils")[2])["pupils"]]
    t.check(HOSTILE + "2" in names, f"{k}: a hostile name stored as given")
    teacher.post("/teacher/pupils/erase", {"name": HOSTILE + "2"})
    # Too large a body: refused once its length is known, before it is read (100 MB for a pack's
    # upload, 4 MB for a batch of rows).
    for path, length, auth in [("/api/scenes", 100 << 20, "Bearer " + bob), ("/api/scenes", 4 << 20, "Bearer " + bob),
                               ("/teacher/packs/upload", 100 << 20, "")]:
        with socket.create_connection(("127.0.0.1", srv.port), timeout=30) as s:
            s.sendall(f"POST {path} HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: {auth}\r\n"
                      f"Cookie: {teacher.cookie}\r\nContent-Length: {length}\r\n\r\n".encode() + b"{" * 65536)
            answer = s.recv(4096)
        t.check(answer.startswith(b"HTTP/1.1 413"), f"{k}: a body of {length >> 20} MB to {path}: {answer[:20]!r}")
    # Hostile zips: on the command line and on the pages.
    for name, data, why in [("dotdot", hostile_zip("../evil.txt"), "outside"), ("absolute", hostile_zip("/tmp/evil"), "outside"),
                            ("inner", hostile_zip("a/../../evil"), "outside"), ("link", hostile_zip("link"), "link"),
                            ("bomb", bomb_zip(), "limit"), ("many", hostile_zip("many"), "more than 5000 files"), ("notzip", b"PK\x03\x04 nothing", "not a zip"),
                            ("control", hostile_zip("prisoners/a\x02b.png"), "control character")]:
        open(f"{tmp}/{name}.zip", "wb").write(data)
        r = storage.cli("pack", "add", f"{tmp}/{name}.zip")
        status, _, page = teacher.upload("/teacher/packs/upload", {"name": name}, f"{name}.zip", data)
        t.check(r.returncode == 1 and why in r.stderr and status == 400 and why in page.decode(),
                f"{k}: zip {name} refused: {r.stderr.strip()} / {status}")
    # 1,000 idle connections, then a real request.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
    idle = [socket.create_connection(("127.0.0.1", srv.port), timeout=30) for _ in range(1000)]
    for s in idle[:500]:
        s.sendall(b"GET /api/pupils HTTP/1.1\r\nHost: x\r\n")  # half a request, never finished
    status = srv.request("GET", "/api/pupils", timeout=30)[0]
    for s in idle:
        s.close()
    t.check(status == 200, f"{k}: served beside 1,000 idle connections: {status}")
    after = stored()
    t.check(before == after, f"{k}: nothing stored by the refused requests: {before} -> {after}")
    t.check(srv.proc.poll() is None, f"{k}: the server keeps serving")


def first_start_cases():
    from urllib.parse import urlencode
    storage = Storage("sqlite")
    srv = Server(storage)
    try:
        code = re.search(r"with the code ([0-9a-f]+)", srv.proc.stderr.readline()).group(1)
        status, headers, page = srv.request("GET", "/teacher/signin")
        pre = re.search(r"spv_pre=([0-9a-f]+)", headers["set-cookie"]).group(1)
        form = {"Cookie": f"spv_pre={pre}", "Content-Type": "application/x-www-form-urlencoded"}
        for fields, want in [({"code": "0" * 8, "password": "longenough", "again": "longenough"}, 403),
                             ({"code": code, "password": "short", "again": "short"}, 400),
                             ({"code": code, "password": "longenough", "again": "different"}, 400),
                             ({"code": code, "password": "longenough", "again": "longenough"}, 303)]:
            got = srv.request("POST", "/teacher/signin", urlencode(dict(fields, csrf=pre)), form)[0]
            t.check(got == want, f"first start: {fields}: {got}, want {want}")
        t.check(bool(Teacher(srv, "longenough").cookie), "first start: the password set on the page signs in")
    finally:
        srv.stop()


def site_cases(storage, tmp):
    import os
    os.makedirs(f"{tmp}/site/sub")
    open(f"{tmp}/site/index.html", "w").write("<p>the game</p><!-- class server -->")
    open(f"{tmp}/site/game.js", "w").write("var x;")
    for name in ["game.js", "index.html"]:
        open(f"{tmp}/site/{name}.gz", "wb").write(gzip.compress(open(f"{tmp}/site/{name}", "rb").read()))
    open(f"{tmp}/secret.txt", "w").write("secret")
    srv = Server(storage, "--site", f"{tmp}/site")
    try:
        # The page in a class gets the script that asks who is playing and sends the rows here.
        played = b'<p>the game</p><script src="class.js"></script>'
        for path, status, body in [("/", 200, played), ("/index.html", 200, played), ("/game.js", 200, b"var x;"),
                                   ("/sub/", 404, None),
                                   ("/../secret.txt", 404, None), ("/%2e%2e/secret.txt", 404, None),
                                   ("/sub/..%2f..%2fsecret.txt", 404, None), ("/nothing", 404, None)]:
            got, headers, data = srv.request("GET", path)
            t.check(got == status and (body is None or data == body) and b"secret" not in data,
                    f"site {path}: {got}, want {status}")
        t.check(srv.request("GET", "/game.js")[1]["content-type"] == "text/javascript", "site: types by extension")
        # A file's .gz goes to a browser that takes gzip; the page itself never (the server changes it).
        gz = lambda path: srv.request("GET", path, headers={"Accept-Encoding": "gzip, deflate"})
        status, headers, data = gz("/game.js")
        t.check(status == 200 and headers.get("content-encoding") == "gzip" and gzip.decompress(data) == b"var x;" and
                headers.get("content-type") == "text/javascript", f"site: game.js.gz sent as gzip: {headers}")
        t.check("content-encoding" not in srv.request("GET", "/game.js")[1], "site: plain to a browser without gzip")
        status, headers, data = gz("/")
        t.check("content-encoding" not in headers and data == played, "site: the page is sent as changed, not its .gz")
    finally:
        srv.stop()


def throttle_cases(storage):
    """Guesses are limited by counts: 5 wrong passwords from one client, 50 from all, 10 wrong
    pictures for one pupil; then even the right one gets 429 with Retry-After, and nothing else."""
    srv = Server(storage)
    form = {"Content-Type": "application/x-www-form-urlencoded"}

    def sign_in(client, password):
        _, headers, _ = srv.request("GET", "/teacher/signin", headers={"X-Forwarded-For": client})
        pre = re.search(r"spv_pre=([0-9a-f]+)", headers.get("set-cookie", "")).group(1)
        status, headers, _ = srv.request("POST", "/teacher/signin", f"csrf={pre}&password={password}",
                                         dict(form, Cookie=f"spv_pre={pre}", **{"X-Forwarded-For": f"10.0.0.9, {client}"}))
        return status, headers

    try:
        got = [sign_in("192.0.2.1", "wrong")[0] for _ in range(5)]
        status, headers = sign_in("192.0.2.1", PASSWORD)
        t.check(got == [403] * 5 and status == 429 and int(headers.get("retry-after", "0")) > 0 and
                "spv_session" not in headers.get("set-cookie", ""),
                f"sign-in: 5 wrong tries from one client, then the right one refused: {got}, {status}")
        t.check(sign_in("192.0.2.2", PASSWORD)[0] == 303, "sign-in: another client signs in")
        got = [sign_in(f"198.51.100.{i}", "wrong")[0] for i in range(45)]
        t.check(got == [403] * 45 and sign_in("203.0.113.7", PASSWORD)[0] == 429,
                f"sign-in: after 50 wrong tries in all every client waits: {set(got)}")

        def key(pupil, pictures=None):
            body = {"pupil": pupil, **({"pictures": pictures} if pictures else {})}
            status, headers, _ = srv.request("POST", "/api/key", body)
            return status, headers
        got = [key("Bob", ["fish", "dog", "cat"])[0] for _ in range(10)]
        status, headers = key("Bob", ["cat", "dog", "fish"])
        t.check(got == [403] * 10 and status == 429 and int(headers.get("retry-after", "0")) > 0,
                f"pictures: 10 wrong tries for Bob, then the right ones refused: {got}, {status}")
        t.check(key(HOSTILE)[0] == 200, "pictures: another pupil still gets a key")
    finally:
        srv.stop()


def formula_cases(storage, srv):
    """Texts a spreadsheet would run as formulas are exported with a leading quote inside the cell."""
    k = storage.kind
    table = [("=1+2", "'=1+2"), ("+1", "'+1"), ("-1", "'-1"), ("@SUM(A1)", "'@SUM(A1)"), ("\tx", "'\tx"),
             ("\rx", "'\rx"), ("a=b", "a=b"), ('"=q"', '""=q""')]
    srv.send(srv.key("Bob", ["cat", "dog", "fish"]), [scene("bob-f", n, "moon", list=text) for n, (text, _) in
                                                       enumerate(table, 1)])
    out = subprocess.run([SERVER, *storage.args, "export", "--csv", "-"], capture_output=True).stdout
    for text, cell in table:
        t.check(f',"{cell}",'.encode() in out, f"{k}: the list {text!r} exported as the cell {cell!r}")


def upgrade_cases(storage):
    """A database of the schema before the tries column: its rows are kept and get no tries."""
    import sqlite3
    srv = Server(storage)
    try:
        srv.send(srv.key("Bob", ["cat", "dog", "fish"]), [scene("bob-u", 1, "moon"), scene("bob-u", 2, "star")])
    finally:
        srv.stop()
    def rows():
        out = subprocess.run([SERVER, *storage.args, "export", "--csv", "-"], capture_output=True).stdout
        return [line for line in out.split(b"\r\n")[1:] if line]
    before = rows()
    db = sqlite3.connect(f"{storage.tmp}/data/class.sqlite")
    db.executescript("ALTER TABLE scene DROP COLUMN tries; UPDATE schema_version SET version = 1;")
    db.close()
    after = rows()
    t.check(len(after) == len(before) > 0 and all(line.endswith(b',""') for line in after),
            f"sqlite: an older database upgraded, its rows kept without tries: {len(after)} of {len(before)}")


def main():
    import tempfile
    kinds = ["sqlite", "postgresql"]
    reason = postgres_or_skip_reason()
    if reason:
        print("SKIP postgresql: " + reason)
        kinds = ["sqlite"]
    pg = Postgres() if "postgresql" in kinds else None
    try:
        first_start_cases()
        for kind in kinds:
            storage = Storage(kind, pg)
            tmp = tempfile.mkdtemp(prefix="spv-test-")
            prepare(storage, tmp)
            srv = Server(storage)
            try:
                api_cases(storage, srv)
                security_cases(storage, srv, tmp)
                page_cases(storage, srv, tmp)
                formula_cases(storage, srv)
                if kind == "sqlite":
                    site_cases(storage, tmp)
            finally:
                err = srv.stop()
                t.check("failed" not in err, f"{kind}: the server's log tells no failure: {err.strip()[-300:]}")
            if kind == "sqlite":
                throttle_cases(storage)
                upgrade_cases(storage)
    finally:
        if pg:
            pg.close()
    t.done()


if __name__ == "__main__":
    main()
