#!/usr/bin/env python3
"""A whole class and its faults: 30 desktop games (the real launcher, sync tool and game under the
dummy drivers, with scripted keys) and 30 API pupils at once; the server killed mid-class and
started again; the database stopped for 10 s; two servers on one PostgreSQL. Afterwards the
grid and the CSV hold every scene exactly once."""
import collections
import http.client
import json
import os
import re
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from classlib import (Checks, Desktop, Postgres, Server, Storage, Teacher, TlsProxy, free_port,  # noqa: E402
                      playable_zip, postgres_or_skip_reason, scene, stage)

PASSWORD = "correct horse"
KEYS = "ret word word =magic esc"  # both prisoners right at the first try, then the boss
t = Checks()
prefix = stage(None)


def prepare(storage, desktops, pupils):
    open(f"{storage.tmp}/week.zip", "wb").write(playable_zip(["cat", "dog"], "magic"))
    storage.cli("password", stdin=PASSWORD + "\n")
    for step in [("pack", "add", f"{storage.tmp}/week.zip"), ("assign", "week")]:
        assert storage.cli(*step).returncode == 0, step
    for name in desktops + pupils:
        assert storage.cli("pupil", "add", name).returncode == 0, name


def stored(storage):
    """Rows of the CSV by (pupil, game, scene), with how often each is there."""
    lines = storage.cli("export", "--csv", "-").stdout.splitlines()[1:]
    return collections.Counter(tuple(re.match(r'"([^"]*)","([^"]*)",(\d+),', line).groups()) for line in lines)


class ApiPupil(threading.Thread):
    """A browser pupil: its key, its pack, then its rows in batches; a batch not confirmed (the
    server away, or its database) is kept and sent again until it is."""

    def __init__(self, servers, name, scenes, batch, resend=False):
        super().__init__()
        self.servers, self.name, self.scenes, self.batch, self.resend = servers, name, scenes, batch, resend
        self.confirmed, self.errors, self.pack_ok, self.refusals = [], [], False, 0

    def call(self, i, fn):
        while True:
            try:
                r = fn(self.servers[i % len(self.servers)])
                if r is not None:
                    return r
            except (OSError, http.client.HTTPException):
                pass  # the server went away in the middle: try again
            self.refusals += 1
            time.sleep(0.2)

    def run(self):
        key = self.call(0, lambda s: s.key(self.name))
        status, _, data = self.call(1, lambda s: s.request("GET", "/api/pack", headers={"Authorization": "Bearer " + key}))
        self.pack_ok = status == 200 and data[:2] == b"PK"
        rows = [scene(f"web-{self.name}", n, ["cat", "dog"][n % 2], ["first", "corrected", "escape"][n % 3])
                for n in range(1, self.scenes + 1)]
        batches = [rows[i:i + self.batch] for i in range(0, len(rows), self.batch)]
        if self.resend:
            batches.append(batches[0])
        for i, b in enumerate(batches):
            def send(s):
                status, answer = s.send(key, b)
                if status == 200:
                    return answer
                if status != 503:
                    self.errors.append((status, answer))
                    return answer
                return None
            self.call(i, send)
            self.confirmed += [(self.name, r["game"], str(r["scene"])) for r in b]


def whole_class(kind, pg):
    storage = Storage(kind, pg)
    desktops = [f"d{i:02d}" for i in range(1, 31)]
    pupils = [f"w{i:02d}" for i in range(1, 31)]
    prepare(storage, desktops, pupils)
    srv = Server(storage)
    url = f"http://127.0.0.1:{srv.port}"
    machines = [Desktop(prefix, f"{storage.tmp}/home-{d}", d, url) for d in desktops]
    try:
        games = [m.play(KEYS, wait=False) for m in machines]
        web = [ApiPupil([srv], p, 10, 4, resend=True) for p in pupils]
        for w in web:
            w.start()
        results = [g.communicate(timeout=300) + (g.returncode,) for g in games]
        for w in web:
            w.join()
        bad = [(d, r) for d, r in zip(desktops, results) if r[2] != 0 or r[1]]
        t.check(not bad, f"{kind}: 30 desktop games played and sent: {bad[:2]}")
        t.check(all(w.pack_ok and not w.errors for w in web), f"{kind}: 30 API pupils fetched and sent")
        rows = stored(storage)
        t.check(all(n == 1 for n in rows.values()), f"{kind}: every scene stored once")
        per_pupil = collections.Counter(p for p, _, _ in rows)
        want = {**{d: m.record_rows() for d, m in zip(desktops, machines)}, **{p: 10 for p in pupils}}
        t.check(per_pupil == want and all(want[d] == 3 for d in desktops), f"{kind}: the CSV holds every scene of the class")
        teacher = Teacher(srv, PASSWORD.replace(" ", "+"))
        page = teacher.get("/teacher/results")[2].decode()
        grid_ok = all(re.search(rf'<td class="name">{d}</td><td class="first">&#10003;</td><td class="first">', page)
                      for d in desktops)
        t.check(grid_ok, f"{kind}: the grid shows each desktop child's two words right at the first try")
        # Another game on five machines: only its own rows are sent, the confirmed ones not again.
        again = [m.play(KEYS, wait=False) for m in machines[:5]]
        t.check(all(g.communicate(timeout=120)[1] == "" and g.returncode == 0 for g in again), f"{kind}: five play again")
        rows = stored(storage)
        t.check(all(n == 1 for n in rows.values()) and sum(rows.values()) == 30 * 3 + 30 * 10 + 5 * 3,
                f"{kind}: the second games' rows added once: {sum(rows.values())}")
    finally:
        srv.stop()


def killed_server(kind, pg):
    storage = Storage(kind, pg)
    pupils = [f"w{i:02d}" for i in range(1, 11)]
    prepare(storage, ["d01"], pupils)
    port = free_port()
    srv = Server(storage, "--listen", f"127.0.0.1:{port}")
    holder = [srv]
    url = f"http://127.0.0.1:{port}"
    machine = Desktop(prefix, f"{storage.tmp}/home-d01", "d01", url)
    machine.play(KEYS)  # fetches the pack while the server is there
    web = [ApiPupil(holder, p, 30, 3) for p in pupils]
    for w in web:
        w.start()
    while sum(len(w.confirmed) for w in web) < 60 and any(w.is_alive() for w in web):
        time.sleep(0.05)
    srv.proc.kill()
    srv.stop()
    confirmed_before = {r for w in web for r in w.confirmed}
    out, err, status = machine.play(KEYS)
    t.check(status == 0 and "playing the pack fetched last time" in err and "kept" in err,
            f"{kind}: with the server away the desktop plays the cached pack and keeps its rows: {err.strip()}")
    holder[0] = Server(storage, "--listen", f"127.0.0.1:{port}")
    for w in web:
        w.join()
    out, err, status = machine.play(KEYS)
    rows = stored(storage)
    t.check(status == 0 and err == "", f"{kind}: the desktop sends once the server is back: {err.strip()}")
    t.check(confirmed_before <= set(rows), f"{kind}: every row confirmed before SIGKILL is there")
    t.check(all(n == 1 for n in rows.values()) and sum(rows.values()) == 10 * 30 + 3 * 3,
            f"{kind}: the resends added none twice: {sum(rows.values())} rows")
    holder[0].stop()


def stopped_database(pg):
    storage = Storage("postgresql", pg)
    prepare(storage, ["d01"], ["w01"])
    srv = Server(storage)
    machine = Desktop(prefix, f"{storage.tmp}/home-d01", "d01", f"http://127.0.0.1:{srv.port}")
    machine.play(KEYS)
    key = srv.key("w01")
    pg.stop()
    try:
        status, _ = srv.send(key, [scene("web-w01", 1, "cat")])
        out, err, played = machine.play(KEYS)
        t.check(status == 503 and played == 0 and "503" in err and machine.record_rows() == 6,
                f"database stopped: the API answers {status}, the desktop plays and keeps its rows ({err.strip()})")
        time.sleep(10)
    finally:
        pg.start()
    status, answer = srv.send(key, [scene("web-w01", 1, "cat")])
    out, err, played = machine.play(KEYS)
    rows = stored(storage)
    t.check(status == 200 and played == 0 and err == "" and sum(rows.values()) == 1 + 9
            and all(n == 1 for n in rows.values()), f"database back: the kept rows are sent, each once ({err.strip()})")
    srv.stop()


def two_servers(pg):
    storage = Storage("postgresql", pg)
    # Both start on an empty database at once: one makes the schema, the other waits for it.
    a_b = [None, None]
    starters = [threading.Thread(target=lambda i=i: a_b.__setitem__(i, Server(storage))) for i in range(2)]
    for s in starters:
        s.start()
    for s in starters:
        s.join()
    a, b = a_b
    pupils = [f"w{i:02d}" for i in range(1, 21)]
    prepare(storage, [], pupils)
    web = [ApiPupil([a, b], p, 20, 2, resend=True) for p in pupils]
    for w in web:
        w.start()
    for w in web:
        w.join()
    rows = stored(storage)
    t.check(all(not w.errors for w in web) and sum(rows.values()) == 20 * 20 and all(n == 1 for n in rows.values()),
            f"two servers on one database: every row once ({sum(rows.values())})")
    teacher = Teacher(a, PASSWORD.replace(" ", "+"))
    teacher.server = b
    t.check(teacher.get("/teacher/results")[0] == 200, "two servers: a session made on one is good on the other")
    a.stop()
    b.stop()


def behind_tls():
    """A desktop reaching the server through a TLS proxy: refused while it does not trust the
    certificate or the name is not the certificate's (nothing played, nothing sent), then played
    and sent."""
    storage = Storage("sqlite")
    prepare(storage, ["d01"], [])
    srv = Server(storage)
    proxy = TlsProxy(srv.port, storage.tmp)
    trusted = {"SSL_CERT_FILE": proxy.cert}
    try:
        for host, env, want, said in [("localhost", {}, 1, "certificate verify failed"),
                                      ("127.0.0.1", trusted, 1, "certificate verify failed"),  # not its name
                                      ("localhost", trusted, 0, "")]:
            machine = Desktop(prefix, f"{storage.tmp}/home-d01", "d01", f"https://{host}:{proxy.port}")
            out, err, status = machine.play(KEYS, extra_env=env)
            t.check(status == want and said in err and (said or err == ""), f"https to {host}, {env}: {err.strip()}")
        rows = stored(storage)
        t.check(sum(rows.values()) == 3 and machine.record_rows() == 3, "https: the one game played is sent, once")
    finally:
        proxy.close()
        srv.stop()


def launcher_signalled():
    """SIGTERM to the launcher mid-game: the game ends as if closed, and its rows are still sent."""
    import signal
    storage = Storage("sqlite")
    prepare(storage, ["d01"], [])
    srv = Server(storage)
    machine = Desktop(prefix, f"{storage.tmp}/home-d01", "d01", f"http://127.0.0.1:{srv.port}")
    started = f"{storage.tmp}/started"
    try:
        p = machine.play(f"ret word touch:{started}", wait=False)
        for _ in range(1200):
            if os.path.exists(started) or p.poll() is not None:
                break
            time.sleep(0.05)
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=60)
        rows = stored(storage)
        t.check(os.path.exists(started) and p.returncode == 0 and err == "" and machine.record_rows() >= 1
                and sum(rows.values()) == machine.record_rows(),
                f"launcher signalled: status {p.returncode}, {sum(rows.values())} of {machine.record_rows()} rows sent {err.strip()}")
    finally:
        srv.stop()


def desktop_tries():
    """A wrong try on the desktop reaches the server as the record keeps it."""
    import sqlite3
    storage = Storage("sqlite")
    prepare(storage, ["d01"], [])
    srv = Server(storage)
    machine = Desktop(prefix, f"{storage.tmp}/home-d01", "d01", f"http://127.0.0.1:{srv.port}")
    try:
        out, err, status = machine.play("ret miss fix word =magic esc")
        with sqlite3.connect(f"{machine.home}/.local/share/spellpondervat/record.sqlite") as db:
            local = [r[0] or "" for r in db.execute("SELECT tries FROM scene ORDER BY id")]
        sent = [line.rsplit(",", 1)[1].strip('"') for line in storage.cli("export", "--csv", "-").stdout.splitlines()[1:]]
        t.check(status == 0 and len(local) == 3 and sum(1 for x in local if x) == 1 and sent == local,
                f"desktop tries: the record's {local}, the server's {sent} ({err.strip()})")
    finally:
        srv.stop()


def picture_pupil_desktop():
    """A child with a picture password plays on a desktop with the key the teacher handed out
    (pupil key NAME, in a file); without it, or with a key the server does not know, nothing is
    sent and the rows wait."""
    storage = Storage("sqlite")
    prepare(storage, [], [])
    assert storage.cli("pupil", "add", "p01", "--pictures", "cat,moon,tree").returncode == 0
    srv = Server(storage)
    machine = Desktop(prefix, f"{storage.tmp}/home-p01", "p01", f"http://127.0.0.1:{srv.port}")
    key_file, wrong_file = f"{storage.tmp}/p01.key", f"{storage.tmp}/wrong.key"
    try:
        out, err, status = machine.play(KEYS)
        t.check(status == 1 and "the pictures do not match" in err and not stored(storage),
                f"picture pupil, no key file: {status} {err.strip()[:120]}")
        made = storage.cli("pupil", "key", "p01")
        t.check(made.returncode == 0 and re.fullmatch(r"[0-9a-f]{32,}\n", made.stdout) is not None,
                f"pupil key: a key printed ({made.returncode} {made.stderr.strip()})")
        with open(os.open(key_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(made.stdout)
        out, err, status = machine.play(KEYS, args=["--key-file", key_file])
        first = stored(storage)
        t.check(status == 0 and err == "" and machine.record_rows() == 3 and sum(first.values()) == 3 and
                all(p == "p01" for p, _, _ in first), f"picture pupil with the key file: {status} {dict(first)} {err.strip()}")
        open(wrong_file, "w").write("0" * 64 + "\n")
        out, err, status = machine.play(KEYS, args=["--key-file", wrong_file])
        t.check(status == 0 and f"does not take the key in {wrong_file}" in err and "rows are kept" in err and
                stored(storage) == first and machine.record_rows() == 6,
                f"picture pupil, a key the server does not know: the last pack plays, the rows wait: {err.strip()}")
        out, err, status = machine.play("esc", args=["--key-file", key_file])
        t.check(status == 0 and sum(stored(storage).values()) == machine.record_rows() == 6,
                f"picture pupil: the waiting rows sent with the right key: {dict(stored(storage))} {err.strip()}")
        t.check(storage.cli("pupil", "key", "nobody").returncode == 1, "pupil key: no such pupil refused")
    finally:
        srv.stop()


def launcher_refusals():
    import subprocess
    launcher = f"{prefix}/bin/spellpondervat"
    for args, status, said in [(["--class", "http://127.0.0.1:9", "--player", "d01", "/tmp"], 2, "no FOLDER"),
                               (["--class", "http://127.0.0.1:9", "--no-record"], 2, "no --no-record"),
                               (["--class"], 2, "--class needs a value"),
                               (["--class", "ftp://x", "--player", "d01"], 1, "must begin with http:// or https://"),
                               (["--key-file", "/tmp/k", "--player", "d01"], 2, "it needs --class")]:
        r = subprocess.run([launcher, *args], capture_output=True, text=True, env=dict(os.environ, HOME=prefix))
        t.check(r.returncode == status and said in r.stderr, f"launcher {args}: {r.returncode} {r.stderr.strip()[:80]}")


def main():
    reason = postgres_or_skip_reason()
    kinds = ["sqlite"] + ([] if reason else ["postgresql"])
    if reason:
        print("SKIP postgresql: " + reason)
    pg = None if reason else Postgres()
    try:
        launcher_refusals()
        behind_tls()
        launcher_signalled()
        desktop_tries()
        picture_pupil_desktop()
        for kind in kinds:
            whole_class(kind, pg)
            killed_server(kind, pg)
        if pg:
            stopped_database(pg)
            two_servers(pg)
    finally:
        if pg:
            pg.close()
    t.done()


if __name__ == "__main__":
    main()
