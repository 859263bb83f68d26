#!/usr/bin/env python3
"""The game as a desktop program, with whichever SDL 1.2 library the loader finds.

usage: desktop_window.py GAME_BINARY
- failure lines: no display, and sound drivers that cannot open (reason on standard error);
- in a real window under Xvfb with a small window manager (evilwm: SDL 1.2 over SDL 2
  goes fullscreen through the window manager): the caption and icon seen by xprop, the F11
  round trip window, fullscreen, window in a prisoner scene with the typed letters
  unchanged, and --fullscreen from the start.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from real_window import (BOSS, PONDER, PRISONER, TITLE, WIDTH, HEIGHT, WHITE, Screen, bars, key,  # noqa: E402
                         make_content, run, start_xvfb, text_in)

PONDER2 = (0, 0, 120)
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def compat_library(game):
    """Whether the game runs on SDL 1.2 over SDL 2 (libsdl1.2-compat) here."""
    out = subprocess.run(["ldd", game], stdout=subprocess.PIPE, text=True).stdout
    return "sdl12-compat" in out


def start_game(game, folder, env, args=()):
    out = tempfile.TemporaryFile()
    err = tempfile.TemporaryFile()
    proc = subprocess.Popen([game, *args], cwd=folder, env=env, stdout=out, stderr=err)
    return proc, out, err


def text_of(f):
    f.seek(0)
    return f.read().decode(errors="replace")


def failure_lines(game, folder):
    base = {k: v for k, v in os.environ.items() if not k.startswith("SDL_") and k != "DISPLAY"}
    # No display: the x11 driver named outright, as a desktop session would pick it.
    proc, out, err = start_game(game, folder, dict(base, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy"))
    status = proc.wait(timeout=20)
    lines = text_of(err).splitlines()
    check(status == 1 and text_of(out) == "Failed - SDL_Init\n" and len(lines) == 1
          and lines[0].startswith("spellpondervat: SDL_Init: ") and len(lines[0]) > len("spellpondervat: SDL_Init: "),
          f"no display: status {status}, stdout {text_of(out)!r}, stderr {lines}")

    proc, out, err = start_game(game, folder, dict(base, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy"),
                                ["--fullscreenx"])
    status = proc.wait(timeout=20)
    check(status == 2 and "usage: spellpondervat [--fullscreen]" in text_of(err),
          f"an unknown option: status {status}, stderr {text_of(err)!r}")

    # Sound drivers that cannot open. The disk driver starts and then cannot write its file:
    # the game says SDL's reason and plays on in silence (a SIGTERM is SDL's quit, status 0).
    missing = os.path.join(folder, "no-such-folder", "sound.raw")
    cases = [("disk driver that cannot write", {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": missing},
              "spellpondervat: no sound: Couldn't open " + missing),
             # Classic SDL 1.2 starts without any sound driver and then cannot open one;
             # over SDL 2, SDL_Init refuses it. Either way the line names the driver.
             ("no such driver", {"SDL_AUDIODRIVER": "nosuchdriver"}, "nosuchdriver")]
    for name, extra, said in cases:
        proc, out, err = start_game(game, folder, dict(base, SDL_VIDEODRIVER="dummy", **extra))
        deadline = time.time() + 20
        while time.time() < deadline and proc.poll() is None and said not in text_of(err):
            time.sleep(0.1)
        # A game whose SDL_Init failed says so and then ends by itself: it may not have ended yet
        # (a loaded machine), and a SIGTERM then would be a race with its own exit.
        running = proc.poll() is None and "spellpondervat: SDL_Init: " not in text_of(err)
        if running:
            proc.send_signal(signal.SIGTERM)
        status = proc.wait(timeout=20)
        lines = text_of(err).splitlines()
        if running:
            ok = status == 0 and text_of(out) == "" and len(lines) == 1 and lines[0].startswith("spellpondervat: no sound: ")
        else:
            ok = status == 1 and text_of(out) == "Failed - SDL_Init\n" and len(lines) == 1 \
                and lines[0].startswith("spellpondervat: SDL_Init: ")
        check(ok and said in lines[0] if lines else False,
              f"{name}: {'played on' if running else 'ended'}, status {status}, stdout {text_of(out)!r}, stderr {lines}")


def box(raw, colors):
    """The smallest box (left, top, right, bottom) holding every pixel of those colors."""
    wanted = {bytes(c) for c in colors}
    left, top, right, bottom = WIDTH, HEIGHT, -1, -1
    row = WIDTH * 3
    for y in range(HEIGHT):
        line = raw[y * row:(y + 1) * row]
        xs = [x for x in range(0, WIDTH) if line[3 * x:3 * x + 3] in wanted] if any(
            bytes(c) in line for c in colors) else []
        if xs:
            left, right = min(left, xs[0]), max(right, xs[-1])
            top = min(top, y)
            bottom = y
    return left, top, right, bottom


def fullscreen_box(compat):
    """Where the 446 by 600 pondervat of the prisoner scene lies on a fullscreen 640 by 760 screen."""
    if compat:  # scaled to the screen's height, keeping its shape, centered
        scale = HEIGHT / 700
        w, h = round(446 * scale), round(600 * scale)
        x0 = (WIDTH - round(550 * scale)) // 2 + round(52 * scale)
        return x0, 0, x0 + w - 1, h - 1
    # classic: the 550 by 700 picture unscaled in the middle of the screen
    return 45 + 52, 30, 45 + 52 + 445, 30 + 599


def near(a, b, slack=3):
    return all(abs(p - q) <= slack for p, q in zip(a, b))


def window_id(display):
    out = subprocess.run(["xdotool", "search", "--name", "^SpellPondervat$"], env=dict(os.environ, DISPLAY=display),
                         stdout=subprocess.PIPE, text=True).stdout.split()
    return out[0] if out else None


def real_window(game, folder, compat):
    xvfb, display = start_xvfb()
    wm = proc = None
    try:
        xenv = dict(os.environ, DISPLAY=display)
        # No frame, so the window's corner is the screen's; "fixed" is a font every X server has.
        wm = subprocess.Popen(["evilwm", "--bw", "0", "--fn", "fixed"], env=xenv, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        check(wm.poll() is None, "the window manager runs")
        screen = Screen(display)
        env = dict(xenv, SDL_VIDEO_WINDOW_POS="0,0", SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="x11")
        proc = subprocess.Popen([game], cwd=folder, env=env)
        screen.wait_for("title screen", lambda r: Screen.at(r, 10, 10) == TITLE)
        run("xdotool", "mousemove", "275", "300", env=xenv)

        window = window_id(display)
        props = subprocess.run(["xprop", "-id", window or "0", "WM_NAME", "WM_HINTS", "_NET_WM_ICON"], env=xenv,
                               stdout=subprocess.PIPE, text=True).stdout
        check('WM_NAME(STRING) = "SpellPondervat"' in props or 'WM_NAME(UTF8_STRING) = "SpellPondervat"' in props,
              "xprop: the window is titled SpellPondervat")
        check("bitmap id # to use for icon" in props or "Icon (32 x 32)" in props, "xprop: the window has an icon")

        key(display, "Down", "Return")  # Word List
        screen.wait_for("word-list menu", lambda r: text_in(r, 227, 323, 425, 449))
        key(display, "Down", "Return", "Return")  # the one list ("cat"), then Start
        screen.wait_for("intro", lambda r: Screen.at(r, 275, 100) == (0, 0, 200))
        key(display, "space")
        screen.wait_for("prisoner scene", lambda r: Screen.at(r, 275, 400) == PRISONER and bars(r, 3) == [WHITE] * 3)
        key(display, "c")
        raw = screen.wait_for("the letter c typed", lambda r: text_in(r, 231, 263, 620, 644))
        typed = raw[620 * WIDTH * 3:644 * WIDTH * 3]
        windowed = box(raw, (PONDER, PONDER2))
        check(windowed == (52, 0, 497, 599), f"windowed: the pondervat at {windowed}")

        key(display, "F11")
        want = fullscreen_box(compat)
        raw = screen.wait_for("fullscreen", lambda r: near(box(r, (PONDER, PONDER2)), want))
        print(f"ok   fullscreen: the pondervat at {box(raw, (PONDER, PONDER2))}, "
              f"{'scaled' if compat else 'unscaled'} as expected {want}")
        screen.save(os.path.join(folder, "fullscreen.png"))
        key(display, "F11")
        raw = screen.wait_for("window again", lambda r: box(r, (PONDER, PONDER2)) == (52, 0, 497, 599))
        check(raw[620 * WIDTH * 3:644 * WIDTH * 3] == typed and bars(raw, 3) == [WHITE] * 3,
              "window again: the typed row is as before F11, F11 typed nothing")
        key(display, "a", "t")
        screen.wait_for("prisoner moves down", lambda r: Screen.at(r, 275, 570) == PRISONER)
        check(True, "c, F11, F11, a, t spells cat: the prisoner is freed")
        screen.wait_for("boss scene", lambda r: Screen.at(r, 275, 100) in (BOSS, (100, 200, 0)))
        key(display, "Escape")
        screen.wait_for("title screen again", lambda r: Screen.at(r, 10, 10) == TITLE)
        key(display, "Escape")
        check(proc.wait(timeout=10) == 0, "Escape ends the game with status 0")
        proc = None

        # --fullscreen: the title screen starts in fullscreen, and F11 gives the window.
        proc = subprocess.Popen([game, "--fullscreen"], cwd=folder, env=env)
        x0 = (WIDTH - (round(550 * HEIGHT / 700) if compat else 550)) // 2
        screen.wait_for("title screen in fullscreen", lambda r: Screen.at(r, 10, 10) != TITLE
                        and Screen.at(r, x0 + 12, (0 if compat else 30) + 12) == TITLE)
        run("xdotool", "mousemove", "320", "300", env=xenv)
        check(True, "--fullscreen starts in fullscreen")
        key(display, "F11")
        screen.wait_for("title screen in a window", lambda r: Screen.at(r, 10, 10) == TITLE)
        check(True, "F11 gives the window")
        key(display, "Escape")
        check(proc.wait(timeout=10) == 0, "Escape ends the game with status 0")
        proc = None
    finally:
        if proc is not None:
            proc.kill()
        if wm is not None:
            wm.terminate()
            wm.wait()
        xvfb.terminate()
        xvfb.wait()


def main():
    game = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "xdotool", "xwd", "xprop", "convert", "sox", "oggenc", "evilwm", "ldd"):
        if shutil.which(tool) is None:
            sys.exit(f"FAIL: {tool} is missing (tools/setup installs it)")
    compat = compat_library(game)
    print("library:", "libsdl1.2-compat (SDL 1.2 over SDL 2)" if compat else "classic SDL 1.2", flush=True)
    folder = tempfile.mkdtemp(prefix="spellpondervat-desktop-")
    try:
        make_content(folder)
        failure_lines(game, folder)
        real_window(game, folder, compat)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        sys.exit(f"{len(failures)} failed: {failures}")
    print("all passed")


if __name__ == "__main__":
    main()
