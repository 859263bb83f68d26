#!/usr/bin/env python3
"""Plays the built game in a real X window (Xvfb) the way a child would, with xdotool.

usage: real_window.py GAME_BINARY
A content folder of its own is made in a temp folder: solid-color pictures and short real
recordings, two prisoners ("cat", "dog") and a word list holding "cat", so the plan is known.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 640, 760
TITLE = (120, 0, 120)
PONDER = (0, 120, 0)
PRISONER = (250, 200, 50)
BOSS = (200, 100, 0)
WHITE, RED, GREEN, GRAY = (255, 255, 255), (255, 0, 0), (0, 255, 0), (64, 64, 64)


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def picture(folder, name, w, h, rgb):
    run("convert", "-size", f"{w}x{h}", f"xc:rgb{rgb}", os.path.join(folder, name))


def sound(folder, name, seconds):
    wav = os.path.join(folder, name + ".wav")
    run("sox", "-n", "-r", "22050", "-c", "1", "-b", "16", wav, "synth", str(seconds), "sine", "440", "vol", "0.1")
    run("oggenc", "-Q", wav, "-o", os.path.join(folder, name))
    os.remove(wav)


def make_content(folder):
    picture(folder, "titlescreen.png", 550, 390, TITLE)
    picture(folder, "hideout.png", 446, 600, (0, 0, 200))
    picture(folder, "pondervat1.png", 446, 600, PONDER)
    picture(folder, "pondervat2.png", 446, 600, (0, 0, 120))
    picture(folder, "arrowright.png", 20, 20, (255, 255, 0))
    picture(folder, "arrowleft.png", 20, 20, (0, 255, 255))
    picture(folder, "cat.png", 100, 120, PRISONER)
    picture(folder, "dog.png", 100, 120, PRISONER)
    picture(folder, "boss1.png", 500, 500, BOSS)
    picture(folder, "boss2.png", 500, 500, (100, 200, 0))
    sound(folder, "story1.ogg", 4.0)  # long enough that skipping it is what moves on
    sound(folder, "story2.ogg", 0.3)
    sound(folder, "story3.ogg", 0.3)
    sound(folder, "wrong.ogg", 0.2)
    for name in ("cat", "cat-again", "dog", "dog-again", "thanks", "intro", "final"):
        sound(folder, name + ".ogg", 0.4)
    with open(os.path.join(folder, "words.json"), "w") as f:
        f.write("""{
  "prisoner": [
    {"image": "cat.png", "thanks": "thanks.ogg",
     "words": [{"word": "cat", "sound": "cat.ogg", "repeat": "cat-again.ogg"}]},
    {"image": "dog.png", "thanks": "thanks.ogg",
     "words": [{"word": "dog", "sound": "dog.ogg", "repeat": "dog-again.ogg"}]}
  ],
  "boss": [{"intro": "intro.ogg", "final": "final.ogg", "image": ["boss1.png", "boss2.png"],
            "pattern": [0, 1], "delay": [400, 200], "words": [{"word": "magic"}]}]
}
""")
    os.mkdir(os.path.join(folder, "wordlist"))
    with open(os.path.join(folder, "wordlist", "one.txt"), "w") as f:
        f.write("# just one word\ncat\n")


def start_xvfb():
    """Starts Xvfb on a free display and waits until it takes clients: (process, ":N")."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    # Xvfb writes the number and the line feed separately; closing early would kill it.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 32)
        if not chunk:
            xvfb.kill()
            sys.exit("FAIL: Xvfb did not start")
        number += chunk
    os.close(read)
    display = ":" + number.decode().strip()
    # -noreset keeps this probe's leaving from resetting the server.
    for _ in range(100):
        probe = subprocess.run(["xdotool", "getmouselocation"], env=dict(os.environ, DISPLAY=display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            break
        time.sleep(0.1)
    return xvfb, display


class Screen:
    def __init__(self, display):
        self.display = display

    def grab(self):
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.display], check=True,
                             stdout=subprocess.PIPE).stdout
        raw = subprocess.run(["convert", "xwd:-", "-depth", "8", "RGB:-"], input=xwd, check=True,
                             stdout=subprocess.PIPE).stdout
        assert len(raw) == WIDTH * HEIGHT * 3, len(raw)
        return raw

    @staticmethod
    def at(raw, x, y):
        i = (y * WIDTH + x) * 3
        return tuple(raw[i:i + 3])

    def wait_for(self, what, test, seconds=30):
        """Waits until test(frame) holds; fails the run with a screenshot when it never does."""
        deadline = time.time() + seconds
        while True:
            raw = self.grab()
            if test(raw):
                return raw
            if time.time() > deadline:
                self.save("/tmp/real-window-failure.png")
                sys.exit(f"FAIL: {what} (screenshot: /tmp/real-window-failure.png)")
            time.sleep(0.2)

    def save(self, path):
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.display], stdout=subprocess.PIPE).stdout
        subprocess.run(["convert", "xwd:-", path], input=xwd)


def key(display, *keys):
    for k in keys:
        run("xdotool", "key", "--delay", "60", k, env=dict(os.environ, DISPLAY=display))
        time.sleep(0.15)


def text_in(raw, x0, x1, y0, y1):
    """Whether white text lies anywhere in the box."""
    return any(Screen.at(raw, x, y) == WHITE for y in range(y0, y1) for x in range(x0, x1))


def bars(raw, n):
    """The colors of the n bars of a word of n letters, at y 650."""
    return [Screen.at(raw, 279 + 32 * i - 16 * n + 12, 652) for i in range(n)]


def main():
    game = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "xdotool", "xwd", "convert", "sox", "oggenc"):
        if shutil.which(tool) is None:
            sys.exit(f"FAIL: {tool} is missing (tools/setup installs it)")
    folder = tempfile.mkdtemp(prefix="spellpondervat-window-")
    xvfb = None
    proc = None
    try:
        make_content(folder)
        xvfb, display = start_xvfb()
        screen = Screen(display)
        # x11 named outright: without a display SDL would quietly fall back to another driver.
        env = dict(os.environ, DISPLAY=display, SDL_VIDEO_WINDOW_POS="0,0", SDL_AUDIODRIVER="dummy",
                   SDL_VIDEODRIVER="x11")
        proc = subprocess.Popen([game], cwd=folder, env=env)
        screen.wait_for("title screen", lambda r: Screen.at(r, 10, 10) == TITLE)
        run("xdotool", "mousemove", "275", "300", env=dict(os.environ, DISPLAY=display))
        print("ok title screen", flush=True)

        key(display, "Down", "Return")  # Word List
        screen.wait_for("word-list menu", lambda r: text_in(r, 227, 323, 425, 449))  # "one" on row 2
        key(display, "Down", "Return")  # the one list
        key(display, "Return")  # Start
        screen.wait_for("intro", lambda r: Screen.at(r, 275, 100) == (0, 0, 200))
        key(display, "space")  # skips the rest of the intro
        raw = screen.wait_for("prisoner scene", lambda r: Screen.at(r, 275, 100) in (PONDER, (0, 0, 120))
                              and Screen.at(r, 275, 400) == PRISONER)
        assert bars(raw, 3) == [WHITE] * 3, bars(raw, 3)
        print("ok intro skipped, prisoner scene with three white bars")

        key(display, "c", "o", "t")  # a wrong word of full length
        raw = screen.wait_for("red and green bars", lambda r: bars(r, 3) == [GREEN, RED, GREEN])
        print("ok wrong word shows", bars(raw, 3))
        key(display, "BackSpace", "BackSpace")
        screen.wait_for("freed bars turn white", lambda r: bars(r, 3) == [GREEN, WHITE, WHITE])
        key(display, "a", "t")
        # The prisoner stands on y 580 once its word is done.
        screen.wait_for("prisoner moves down", lambda r: Screen.at(r, 275, 570) == PRISONER
                        and Screen.at(r, 275, 400) == PONDER)
        print("ok right word frees the prisoner")

        raw = screen.wait_for("boss scene", lambda r: Screen.at(r, 275, 100) in (BOSS, (100, 200, 0)))
        boss_bars = [Screen.at(raw, 39 + 32 * i + 12, 652) for i in range(15)]
        assert boss_bars == [GRAY] * 15, boss_bars
        print("ok boss scene with 15 gray bars")
        key(display, "m", "a", "g", "i", "c")
        screen.wait_for("title screen again", lambda r: Screen.at(r, 10, 10) == TITLE)
        print("ok boss word returns to the title screen")

        key(display, "Escape")
        status = proc.wait(timeout=10)
        proc = None
        if status != 0:
            sys.exit(f"FAIL: Escape ended the game with status {status}")
        print("ok Escape ends the game with status 0")
        print("1 passed, 0 failed")
    finally:
        if proc is not None:
            proc.kill()
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
