"""What the class server's tests share: a real PostgreSQL of their own, the server started on a
free port, a pupil's and a teacher's HTTP client, and small pack zips."""
import http.client
import io
import json
import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import weakref
import zipfile

SERVER = os.environ.get("SERVER_BIN", "")
PG_BIN = "/usr/lib/postgresql/15/bin"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Postgres:
    """A PostgreSQL cluster in a temp folder, run as an unprivileged user (it refuses root)."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="spv-pg-")
        self.port = free_port()
        self.user = None
        if os.geteuid() == 0:
            self.user = "nobody"
            os.chown(self.dir, pwd.getpwnam("nobody").pw_uid, -1)
        self.run([f"{PG_BIN}/initdb", "-D", f"{self.dir}/data", "-A", "trust", "-U", "spv", "--no-sync"])
        self.start()
        self.databases = 0

    def run(self, argv):
        if self.user:
            argv = ["runuser", "-u", self.user, "--"] + argv
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd="/")

    def start(self):
        self.run([f"{PG_BIN}/pg_ctl", "-D", f"{self.dir}/data", "-l", f"{self.dir}/log", "-w", "start", "-o",
                  f"-p {self.port} -k {self.dir} -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300"])

    def stop(self, mode="fast"):
        self.run([f"{PG_BIN}/pg_ctl", "-D", f"{self.dir}/data", "-w", "-m", mode, "stop"])

    def new_database(self):
        self.databases += 1
        name = f"class{self.databases}"
        subprocess.run([f"{PG_BIN}/createdb", "-h", "127.0.0.1", "-p", str(self.port), "-U", "spv", name], check=True)
        return f"postgresql://spv@127.0.0.1:{self.port}/{name}"

    def close(self):
        try:
            self.stop("immediate")
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)


def postgres_or_skip_reason():
    if not os.path.exists(f"{PG_BIN}/initdb"):
        return "PostgreSQL 15 is not installed (tools/setup installs postgresql-15)"
    return None


class Storage:
    """Where a server keeps the class: an SQLite folder or a PostgreSQL database."""

    def __init__(self, kind, pg=None):
        self.kind = kind
        self.tmp = tempfile.mkdtemp(prefix="spv-class-")
        # Gone with the object, or when the test ends: hundreds of runs would fill /tmp.
        weakref.finalize(self, shutil.rmtree, self.tmp, True)
        self.args = ["--data", f"{self.tmp}/data"] if kind == "sqlite" else ["--database", pg.new_database()]

    def cli(self, *args, stdin=None):
        return subprocess.run([SERVER, *self.args, *args], input=stdin, capture_output=True, text=True)


class Server:
    def __init__(self, storage, *extra):
        self.proc = subprocess.Popen([SERVER, *storage.args, "--listen", "127.0.0.1:0", *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.match(r"listening on http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("the server did not start: " + line + self.proc.stderr.read())
        self.port = int(m.group(1))

    def request(self, method, path, body=None, headers=None, timeout=60):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, dict((k.lower(), v) for k, v in r.getheaders()), data

    def key(self, pupil, pictures=None):
        body = {"pupil": pupil}
        if pictures:
            body["pictures"] = pictures
        status, _, data = self.request("POST", "/api/key", body)
        return json.loads(data)["key"] if status == 200 else None

    def send(self, key, rows):
        status, _, data = self.request("POST", "/api/scenes", {"rows": rows}, {"Authorization": "Bearer " + key})
        return status, json.loads(data)

    def stop(self, kill=False):
        """Ends the server; one ended by SIGTERM must exit 0 and tell no sanitizer report."""
        if self.proc.poll() is None:
            self.proc.kill() if kill else self.proc.terminate()
        status = self.proc.wait(timeout=30)
        self.proc.stdout.close()
        err = self.proc.stderr.read()
        self.proc.stderr.close()
        if status not in (0, -9) or "Sanitizer" in err or "runtime error" in err:
            raise RuntimeError(f"the server ended with {status}: {err[-2000:]}")
        return err


class Teacher:
    """A signed-in browser: the session cookie and the pages' CSRF token."""

    def __init__(self, server, password):
        self.server = server
        status, headers, page = server.request("GET", "/teacher/signin")
        pre = re.search(r"spv_pre=([0-9a-f]+)", headers.get("set-cookie", "")).group(1)
        status, headers, _ = server.request("POST", "/teacher/signin", f"csrf={pre}&password={password}",
                                            {"Cookie": f"spv_pre={pre}",
                                             "Content-Type": "application/x-www-form-urlencoded"})
        m = re.search(r"spv_session=([0-9a-f]+)", headers.get("set-cookie", ""))
        self.cookie = f"spv_session={m.group(1)}" if status == 303 and m else ""
        self.csrf = ""
        if self.cookie:
            page = self.get("/teacher/pupils")[2].decode()
            self.csrf = re.search(r'name="csrf" value="([0-9a-f]+)"', page).group(1)

    def get(self, path):
        return self.server.request("GET", path, headers={"Cookie": self.cookie})

    def post(self, path, fields, csrf=True):
        from urllib.parse import urlencode
        if csrf:
            fields = dict(fields, csrf=self.csrf)
        return self.server.request("POST", path, urlencode(fields),
                                   {"Cookie": self.cookie, "Content-Type": "application/x-www-form-urlencoded"})

    def upload(self, path, fields, filename, data, csrf=True):
        boundary = "spvboundary7"
        body = b""
        for k, v in (dict(fields, csrf=self.csrf) if csrf else fields).items():
            body += f'--{boundary}\r\nContent-Disposition: form-data; name="{k}"\r\n\r\n{v}\r\n'.encode()
        body += (f'--{boundary}\r\nContent-Disposition: form-data; name="zip"; filename="{filename}"\r\n'
                 f"Content-Type: application/zip\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
        return self.server.request("POST", path, body, {"Cookie": self.cookie,
                                                        "Content-Type": f"multipart/form-data; boundary={boundary}"})


def words_json(words):
    return json.dumps({"prisoner": [{"image": "prisoners/cat.png", "words": [
        {"word": w, "sound": f"words/{w}.ogg"} for w in words]}]})


def pack_zip(words, top=""):
    """A small pack: words.json (in a top folder when top is given) and one picture."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(top + "words.json", words_json(words))
        z.writestr(top + "prisoners/cat.png", b"\x89PNG not really")
    return out.getvalue()


def scene(game, n, word, outcome="first", **extra):
    row = {"game": game, "scene": n, "at": f"2026-12-0{1 + n % 5}T10:00:{n % 60:02d}+01:00", "kind": "prisoner",
           "word": word, "prisoner": "prisoners/cat.png", "list": "", "outcome": outcome, "letters": len(word),
           "erasures": 0, "seconds": 2.5}
    row.update(extra)
    return row


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.failures.append(what)

    def done(self):
        if self.failures:
            print(f"{len(self.failures)} failed:", *self.failures, sep="\n  ")
            sys.exit(1)


def bmp(w, h, rgb):
    """A one-colour 24-bit BMP (SDL_image reads it whatever its name)."""
    import struct
    row = bytes(rgb[::-1]) * w
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = row * h
    return (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)


def playable_zip(prisoner_words, boss_word):
    """A pack the real game plays: one word a prisoner, silent (no sounds), plain pictures."""
    prisoners = [{"image": f"p{i}.png", "thanks": f"t{i}.ogg",
                  "words": [{"word": w, "sound": f"{w}.ogg", "repeat": f"{w}-again.ogg"}]}
                 for i, w in enumerate(prisoner_words)]
    words = {"prisoner": prisoners, "boss": [{"intro": "bossintro.ogg", "final": "bossfinal.ogg",
                                              "image": ["b0.png", "b1.png"], "pattern": [0, 1], "delay": [500, 500],
                                              "words": [{"word": boss_word}]}]}
    pictures = {"hideout.png": (446, 300, (0, 0, 200)), "pondervat1.png": (446, 600, (0, 120, 0)),
                "pondervat2.png": (446, 600, (0, 0, 120)), "titlescreen.png": (550, 390, (120, 0, 120)),
                "arrowright.png": (20, 20, (255, 255, 0)), "arrowleft.png": (20, 20, (0, 255, 255)),
                "b0.png": (500, 500, (200, 100, 0)), "b1.png": (500, 500, (100, 200, 0))}
    for i in range(len(prisoner_words)):
        pictures[f"p{i}.png"] = (100, 120, (250, 200, 50))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("words.json", json.dumps(words))
        for name, (w, h, rgb) in pictures.items():
            z.writestr(name, bmp(w, h, rgb))
    return out.getvalue()


class Desktop:
    """One child's machine: a home of its own, the installed launcher, game and sync tool."""

    def __init__(self, prefix, home, player, url):
        self.prefix, self.home, self.player, self.url = prefix, home, player, url
        os.makedirs(home, exist_ok=True)

    def play(self, keys, wait=True, extra_env=None, args=()):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and not k.startswith("SSL_")}
        env.update(extra_env or {})
        env.update(HOME=self.home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", SPV_KEYS=keys,
                   LD_PRELOAD=os.environ["KEYSCRIPT_LIB"])
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        p = subprocess.Popen([f"{self.prefix}/bin/spellpondervat", "--class", self.url, "--player", self.player, *args],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return p.communicate(timeout=120) + (p.returncode,) if wait else p

    def record_rows(self):
        import sqlite3
        path = f"{self.home}/.local/share/spellpondervat/record.sqlite"
        if not os.path.exists(path):
            return 0
        with sqlite3.connect(path) as db:
            return db.execute("SELECT count(*) FROM scene").fetchone()[0]


def stage(build):
    """The launcher, game and sync tool laid out as installed, in a temp prefix."""
    prefix = tempfile.mkdtemp(prefix="spv-prefix-")
    os.makedirs(f"{prefix}/bin")
    os.makedirs(f"{prefix}/libexec/spellpondervat")
    os.makedirs(f"{prefix}/share/spellpondervat")
    shutil.copy(os.environ["LAUNCHER"], f"{prefix}/bin/spellpondervat")
    os.chmod(f"{prefix}/bin/spellpondervat", 0o755)
    os.symlink(os.environ["GAME_BIN"], f"{prefix}/libexec/spellpondervat/spellpondervat")
    os.symlink(os.environ["SYNC_BIN"], f"{prefix}/libexec/spellpondervat/spellpondervat-sync")
    return prefix


class TlsProxy:
    """A TLS front for a server, as nginx would be, with a certificate of its own for localhost."""

    def __init__(self, port, folder):
        import ssl
        import threading
        self.cert, key = f"{folder}/cert.pem", f"{folder}/key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", self.cert,
                        "-days", "30", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"],
                       check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, key)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]

        def pump(a, b):
            try:
                while data := a.recv(65536):
                    b.sendall(data)
            except OSError:
                pass
            for s in (a, b):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        def serve(raw):
            try:
                tls = context.wrap_socket(raw, server_side=True)
            except (OSError, ssl.SSLError):
                raw.close()
                return
            inner = socket.create_connection(("127.0.0.1", port))
            threading.Thread(target=pump, args=(inner, tls), daemon=True).start()
            pump(tls, inner)

        def accept():
            while True:
                try:
                    raw, _ = self.listener.accept()
                except OSError:
                    return
                threading.Thread(target=serve, args=(raw,), daemon=True).start()

        threading.Thread(target=accept, daemon=True).start()

    def close(self):
        self.listener.close()
