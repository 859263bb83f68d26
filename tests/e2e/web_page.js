// The browser build in headless Chromium: serving the site, opening the page and reading the
// game's canvas. Shared by the end-to-end test (web_play.js) and bench/web_start.js.
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const chromium = '/usr/bin/chromium';
const top = path.resolve(__dirname, '..', '..');

// Serves site on a free port of 127.0.0.1 with the project's own server; resolves to
// {url, stop()} once it listens.
function serve(site) {
  // The server ends when this process's end closes its standard input.
  const server = spawn('python3', [path.join(top, 'web', 'serve.py'), site, '0', '-q', '--stdin'],
                       {stdio: ['pipe', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    let seen = '';
    server.on('exit', code => reject(new Error(`web/serve.py ended with status ${code}`)));
    server.stdout.on('data', chunk => {
      seen += chunk;
      const found = /Serving (http:\/\/127\.0\.0\.1:\d+\/)/.exec(seen);
      if (found) resolve({url: found[1], stop: () => server.kill()});
    });
  });
}

// needClick: launch as a browser that holds sound back until the page is clicked. Without a GPU
// the canvas is drawn and read back by Skia directly rather than through an emulated GPU: the
// same pixels, for a fifth less CPU time (web_play: 45 against 55 CPU-s).
function launch(needClick) {
  const policy = needClick ? 'document-user-activation-required' : 'no-user-gesture-required';
  return puppeteer.launch({executablePath: chromium, headless: true,
                           args: ['--no-sandbox', '--disable-gpu', `--autoplay-policy=${policy}`]});
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// A check that meets the page in the middle of a navigation (the page starts itself again after
// "Play again", a word pack or a player) has not seen the new page yet; any other error is the test's.
const navigating = e => /Execution context was destroyed|Cannot find context with specified id/.test(String(e && e.message));

// Polls check() until it gives a true value, which it returns; fails after timeoutMs with what.
// Every 50 ms: what is waited for stays on the page far longer, and each look costs the browser
// (the five web games took 104 against 143 CPU-s on two cores at every 15 ms).
async function waitFor(what, check, timeoutMs = 30000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (e) {
      if (!navigating(e)) throw e;
    }
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A PNG of the content folder as the page decodes it, drawn over black as the game draws it
// onto its black window: {file, url, w, h}. Its pixels stay in the page that compares them
// (matchShare): sent at every poll as numbers, they cost the browser more than the game did.
async function pictureOverBlack(page, file) {
  const url = 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');
  const {w, h} = await page.evaluate(keepPicture, file, url);
  return {file, url, w, h};
}

// In the page: decodes url over black into window.keptPictures[name] ({w, h, data}).
async function keepPicture(name, url) {
  const img = new Image();
  img.src = url;
  await img.decode();
  const canvas = document.createElement('canvas');
  canvas.width = img.width;
  canvas.height = img.height;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, img.width, img.height);
  ctx.drawImage(img, 0, 0);
  window.keptPictures = window.keptPictures || {};
  window.keptPictures[name] = {w: img.width, h: img.height, data: ctx.getImageData(0, 0, img.width, img.height).data};
  return {w: img.width, h: img.height};
}

// The share of the picture's pixels (every step-th in both directions) that the canvas shows at
// (x, y), each channel within 2. A page that has not decoded the picture yet (a new one, or the
// same after a navigation) decodes it first.
async function matchShare(page, picture, x, y, step = 1) {
  const compare = (name, x, y, step) => {
    const picture = window.keptPictures && window.keptPictures[name];
    if (!picture) return null;
    const shown = document.getElementById('canvas').getContext('2d').getImageData(x, y, picture.w, picture.h).data;
    let same = 0;
    let all = 0;
    for (let row = 0; row < picture.h; row += step) {
      for (let col = 0; col < picture.w; col += step) {
        const i = (row * picture.w + col) * 4;
        ++all;
        if ([0, 1, 2].every(c => Math.abs(shown[i + c] - picture.data[i + c]) <= 2)) ++same;
      }
    }
    return same / all;
  };
  const share = await page.evaluate(compare, picture.file, x, y, step);
  if (share !== null) return share;
  await page.evaluate(keepPicture, picture.file, picture.url);
  return page.evaluate(compare, picture.file, x, y, step);
}

// The bars of the typing row (y 650 to 655): [{x, color}] from left to right, color one of
// "white", "red", "green", "gray" or an "r,g,b" text.
async function typingRow(page) {
  return page.evaluate(() => {
    const line = document.getElementById('canvas').getContext('2d').getImageData(0, 652, 550, 1).data;
    const name = (r, g, b) => ({'255,255,255': 'white', '255,0,0': 'red', '0,255,0': 'green', '64,64,64': 'gray'})[
        `${r},${g},${b}`] || `${r},${g},${b}`;
    const bars = [];
    for (let x = 0; x < 550; ++x) {
      const i = x * 4;
      if (line[i] + line[i + 1] + line[i + 2] === 0) continue;
      const color = name(line[i], line[i + 1], line[i + 2]);
      let end = x;
      while (end + 1 < 550 && line[(end + 1) * 4] === line[i] && line[(end + 1) * 4 + 1] === line[i + 1] &&
             line[(end + 1) * 4 + 2] === line[i + 2])
        ++end;
      bars.push({x, w: end - x + 1, color});
      x = end;
    }
    return bars;
  });
}

// The pixels of the typed letters' row (y 620 to 643) as one text, to compare.
async function typedRow(page) {
  return page.evaluate(() =>
    Array.from(document.getElementById('canvas').getContext('2d').getImageData(0, 620, 550, 24).data).join());
}

// The x of bar i of a row of n bars, as the game lays them out.
const barX = (i, n) => 279 + 32 * i - 16 * n;

// How many sounds the game has started (counted by the web build's platform file).
const soundsPlayed = page => page.evaluate(() => Module._spellpondervatSoundsPlayed());

// From the title screen (titleShown() true) through the intro to the first prisoner scene; gives
// its number of bars.
async function firstScene(page, titleShown, what) {
  await waitFor(`the title screen (${what})`, titleShown);
  await page.focus('#canvas');
  const before = await soundsPlayed(page);
  await page.keyboard.press('Enter');
  await waitFor(`the intro (${what})`, async () => (await soundsPlayed(page)) > before);
  await page.keyboard.press('x');
  return waitFor(`the first prisoner scene (${what})`, async () => {
    const bars = await typingRow(page);
    return bars.length > 0 && bars.every(b => b.color === 'white') && bars.length;
  });
}

// Zips of the content folder with words.json changed: every prisoner asks only "quiz" (a word the
// bundled content lacks, said by one of its recordings), so the game has one prisoner scene.
// Broken ones: a prisoner without thanks, a path out of the pack, no words.json, no zip at all.
const packer = `
import json, os, sys, zipfile
content, out, kind = sys.argv[1:]
words = json.load(open(os.path.join(content, "words.json")))
for p in words["prisoner"]:
    p["words"] = [{"word": "quiz", "sound": "words/cat.ogg", "repeat": "words/cat-again.ogg"}]
if kind == "no-thanks":
    del words["prisoner"][0]["thanks"]
if kind == "not-a-zip":
    open(out, "w").write("words")
    sys.exit()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, names in os.walk(content):
        for name in names:
            rel = os.path.relpath(os.path.join(folder, name), content)
            if rel != "words.json" and not rel.startswith("wordlist"):
                z.write(os.path.join(folder, name), rel)
    if kind != "no-words":
        z.writestr("words.json", json.dumps(words))
    if kind == "outside":
        z.writestr("../outside.txt", "x")
`;
// kind: "good", or one of the broken ones ("no-thanks", "outside", "no-words", "not-a-zip").
function quizPack(content, out, kind = 'good') {
  const made = spawnSync('python3', ['-c', packer, content, out, kind], {encoding: 'utf8'});
  if (made.status !== 0) throw new Error(`making the ${kind} pack: ${made.stderr}`);
  return out;
}

// Types the word of a pack with one prisoner, and waits for the boss scene (its 15 gray bars)
// after the thanks.
async function bossAfter(page, word, what) {
  const before = await soundsPlayed(page);
  for (const c of word) await page.keyboard.press(c);
  await waitFor(what, async () => {
    const bars = await typingRow(page);
    return (await soundsPlayed(page)) >= before + 2 && bars.length === 15 && bars.every(b => b.color === 'gray');
  }, 60000);
}

module.exports = {serve, launch, sleep, waitFor, pictureOverBlack, matchShare, typingRow, typedRow, barX, soundsPlayed,
                  firstScene, bossAfter, quizPack, top};
