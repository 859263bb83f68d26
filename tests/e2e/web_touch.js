// The browser build on the screens of a school: the game fits windows from a phone to a projector
// and the game's keys never scroll the page; then a whole game on an emulated tablet by taps on the
// keys on the screen alone.   node web_touch.js SITE CONTENT [SHOTS]
'use strict';
const fs = require('fs');
const path = require('path');
const web = require('./web_page');

const [site, content, shots] = process.argv.slice(2);
if (!site || !content) {
  console.error('usage: node web_touch.js SITE CONTENT [SHOTS]');
  process.exit(2);
}
const words = JSON.parse(fs.readFileSync(path.join(content, 'words.json'), 'utf8'));
const prisonerWords = [...new Set(words.prisoner.flatMap(p => p.words.map(w => w.word)))];
const bossWord = words.boss[0].words[0].word;
const problems = [];

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function open(browser, url, viewport) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.on('pageerror', e => problems.push(`page error: ${e && e.message !== undefined ? e.message : String(e)}`));
  page.on('console', m => { if (m.type() === 'error') problems.push(`console error: ${m.text()}`); });
  await page.evaluateOnNewDocument(() => {
    window.keysSeen = 0;
    window.addEventListener('keydown', () => ++window.keysSeen, true);
  });
  await page.goto(url);
  return page;
}

const shot = async (page, name) => { if (shots) await page.screenshot({path: path.join(shots, `web-${name}.png`)}); };

// The stage (the game's area) in the window's coordinates, and how far the page has scrolled.
const geometry = page => page.evaluate(() => {
  const r = document.getElementById('stage').getBoundingClientRect();
  const k = document.getElementById('keys');
  const kr = k.getBoundingClientRect();
  return {x: r.left, y: r.top, w: r.width, h: r.height, vw: innerWidth, vh: innerHeight,
          keys: k.hidden ? null : {x: kr.left, y: kr.top, w: kr.width, h: kr.height},
          header: document.querySelector('header').offsetHeight,
          scrolled: scrollX + scrollY + document.documentElement.scrollTop + document.body.scrollTop,
          tall: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth};
});
const inside = (r, g) => r.x >= 0 && r.y >= 0 && r.x + r.w <= g.vw + 0.5 && r.y + r.h <= g.vh + 0.5;

async function main() {
  const server = await web.serve(site);
  const browser = await web.launch(true);
  try {
    // --- windows: [name, viewport, keys shown]
    const windows = [
      ['laptop-1366x632', {width: 1366, height: 632}, false],
      ['phone-390x844', {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2}, true],
      ['small-400x500', {width: 400, height: 500}, false],
      ['projector-1920x1080', {width: 1920, height: 1080}, false],
    ];
    const title = await (async () => {
      const page = await browser.newPage();
      try { return await web.pictureOverBlack(page, path.join(content, 'titlescreen.png')); } finally { await page.close(); }
    })();
    for (const [name, viewport, keysShown] of windows) {
      const page = await open(browser, server.url, viewport);
      await web.waitFor(`the title screen in the ${name} window`, async () =>
        (await web.matchShare(page, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99);
      if (await page.$eval('#overlay', e => !e.hidden)) await page.click('#overlay');
      const g = await geometry(page);
      check(inside(g, g), `${name}: the whole game is in the window: ${JSON.stringify(g)}`);
      check(Math.abs(g.w / g.h - 550 / 700) < 0.01, `${name}: the game keeps its shape: ${g.w} by ${g.h}`);
      // The largest that fits: one side (less the page's heading and the keys) is used up.
      const roomW = g.keys && g.keys.y < g.y + g.h - 1 && g.keys.x >= g.x + g.w ? g.vw - g.keys.w - 8 : g.vw;
      const roomH = g.vh - g.header - (g.keys && g.keys.y >= g.y + g.h - 1 ? g.keys.h + 8 : 0);
      check(g.w >= roomW - 2 || g.h >= roomH - 2, `${name}: the game is as large as fits: ${JSON.stringify(g)}`);
      check(!!g.keys === keysShown, `${name}: keys on the screen ${keysShown ? 'shown' : 'not shown'}`);
      if (g.keys) check(inside(g.keys, g), `${name}: the keys are in the window: ${JSON.stringify(g.keys)}`);
      check(!g.tall, `${name}: nothing lies outside the window`);
      const controls = await page.$$eval('header button:not([hidden]), header label', all => all.map(e => {
        const r = e.getBoundingClientRect();
        return r.right <= innerWidth + 0.5 && r.bottom <= document.querySelector('header').getBoundingClientRect().bottom + 0.5;
      }));
      check(controls.every(Boolean), `${name}: the page's buttons are all in view`);
      await shot(page, name);
      // Arrow keys, Page Down, space and End move the menu's pointer, never the page.
      await page.focus('#canvas');
      for (const key of ['ArrowDown', 'PageDown', 'ArrowUp', 'End', 'Space', 'ArrowDown', 'ArrowUp']) {
        await page.keyboard.press(key);
        check((await geometry(page)).scrolled === 0, `${name}: ${key} scrolls the page`);
      }
      await page.close();
    }

    // --- a whole game by taps on an emulated tablet
    const page = await open(browser, server.url, {width: 820, height: 1180, isMobile: true, hasTouch: true});
    const tap = async key => page.tap(`#keys button[data-key="${key}"]`);
    const arrows = await web.pictureOverBlack(page, path.join(content, 'arrowright.png'));
    const pointerAt = async row => (await web.matchShare(page, arrows,
        Math.trunc((550 - 32 * ['Start', 'Word List', 'Quit'][row].length) / 2) - arrows.w - 10,
        400 + 25 * row + Math.trunc((24 - arrows.h) / 2))) > 0.99;
    await web.waitFor('the title screen on the tablet', async () =>
      (await web.matchShare(page, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99 && pointerAt(0));
    check(await page.$eval('#keys', e => !e.hidden), 'a device with touch shows the keys on the screen');
    await page.tap('#overlay');
    check(await page.$eval('#overlay', e => e.hidden), 'a tap takes "Click to play" away');
    await tap('Down');
    await web.waitFor('the pointer at "Word List" after a tap on Down', () => pointerAt(1));
    await tap('Up');
    await web.waitFor('the pointer at "Start" after a tap on Up', () => pointerAt(0));
    await shot(page, 'tablet-820x1180');
    const beforeStart = await web.soundsPlayed(page);
    await tap('Return');
    await web.waitFor('the intro', async () => (await web.soundsPlayed(page)) > beforeStart);
    await tap('x');
    const n = await web.waitFor('the first prisoner scene', async () => {
      const bars = await web.typingRow(page);
      return bars.length > 0 && bars.every(b => b.color === 'white') && bars.length;
    });
    // A wrong word first: after it each letter's bar says at once whether it is right, so the word
    // is found letter by letter among the words of its length (the plan comes from the clock).
    const barColor = async i => (await web.typingRow(page)).find(b => b.x === web.barX(i, n))?.color;
    const wrong = ['z', 'q', 'x', 'j'].map(c => c.repeat(n)).find(w => !prisonerWords.includes(w));
    for (const c of wrong) await tap(c);
    await web.waitFor('the bars of the wrong word', async () => (await barColor(n - 1)) !== 'white');
    for (let i = n - 1; i >= 0; --i) {
      await tap('erase');
      await web.waitFor(`bar ${i} erased`, async () => (await barColor(i)) === 'white');
    }
    let solved = '';
    let before = 0;
    for (let i = 0; i < n; ++i) {
      const letters = [...new Set(prisonerWords.filter(w => w.length === n && w.startsWith(solved)).map(w => w[i]))];
      for (const c of letters) {
        before = await web.soundsPlayed(page);
        await tap(c);
        const color = await web.waitFor(`bar ${i} after "${c}"`, async () => {
          const shown = await barColor(i);
          return shown !== 'white' && shown;
        });
        if (color === 'green') {
          solved += c;
          break;
        }
        await tap('erase');
        await web.waitFor(`bar ${i} erased`, async () => (await barColor(i)) === 'white');
      }
      check(solved.length === i + 1, `some letter is right at position ${i}`);
    }
    await shot(page, 'tablet-solved');
    // Escape (tapped) ends each further prisoner scene; the boss word ends the boss scene.
    for (let scenes = 1; ; ++scenes) {
      await web.waitFor('the next scene', async () => (await web.soundsPlayed(page)) >= before + 2, 60000);
      const bars = await web.typingRow(page);
      if (bars.length === 15 && bars.every(b => b.color === 'gray')) break;
      check(scenes < 10 && bars.length > 0 && bars.every(b => b.color === 'white'),
            `a prisoner scene or the boss scene follows: ${JSON.stringify(bars)}`);
      before = await web.soundsPlayed(page);
      await tap('Escape');
    }
    for (const c of bossWord) await tap(c);
    await web.waitFor('the title screen after the boss', async () =>
      (await web.matchShare(page, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99 && pointerAt(0), 60000);
    check((await page.evaluate(() => window.keysSeen)) === 0, 'the game was played without a key event');
    check(problems.length === 0, `no page or console errors:\n  ${problems.join('\n  ')}`);
    console.log(`played by taps: word "${solved}", boss word "${bossWord}"`);
  } finally {
    await browser.close();
    server.stop();
  }
}

main().catch(e => {
  console.error(`web_touch: ${e.message}`);
  if (problems.length) console.error(`and on the way:\n  ${problems.join('\n  ')}`);
  process.exit(1);
});
