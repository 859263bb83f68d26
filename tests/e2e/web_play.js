// One whole game of the browser build in headless Chromium, read from the canvas, then a page
// in a browser that lets sound play (no overlay) left with Escape in the menu:
//   node web_play.js SITE CONTENT [SHOTS]
// SITE is the built site, CONTENT the folder packed into it (its words.json and pictures are
// the expected values), SHOTS a folder for screenshots of the way. WEB_PLAY_TIMES=1 prints
// when each step was reached.
'use strict';
const fs = require('fs');
const path = require('path');
const web = require('./web_page');

const [site, content, shots] = process.argv.slice(2);
if (!site || !content) {
  console.error('usage: node web_play.js SITE CONTENT [SHOTS]');
  process.exit(2);
}

const words = JSON.parse(fs.readFileSync(path.join(content, 'words.json'), 'utf8'));
const prisonerWords = new Set(words.prisoner.flatMap(p => p.words.map(w => w.word)));
const bossWord = words.boss[0].words[0].word;

const problems = [];

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function main() {
  const server = await web.serve(site);
  const browser = await web.launch(true);
  try {
    const watch = async page => {
      await page.setViewport({width: 700, height: 800});
      page.on('pageerror', e => problems.push(`page error: ${e && e.message !== undefined ? e.message : String(e)}`));
      page.on('console', m => { if (m.type() === 'error' || m.type() === 'assert') problems.push(`console ${m.type()}: ${m.text()}`); });
      // (A fetch in the background is dropped when the page starts again: no fault.)
      page.on('requestfailed', r => {
        const why = r.failure() && r.failure().errorText;
        if (why !== 'net::ERR_ABORTED') problems.push(`request failed: ${r.url()} (${why})`);
      });
      page.on('response', r => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
      return page;
    };
    const page = await watch(await browser.newPage());
    let shot = 0;
    const started = Date.now();
    const screenshot = async name => {
      if (process.env.WEB_PLAY_TIMES) console.log(`${((Date.now() - started) / 1000).toFixed(1)} s: ${name}`);
      if (shots) await page.screenshot({path: path.join(shots, `web-${String(++shot).padStart(2, '0')}-${name}.png`)});
    };
    // Every key press as it ends: its key, modifiers and whether its default was held back.
    await page.evaluateOnNewDocument(() => {
      window.keysSeen = [];
      window.addEventListener('keydown', e => setTimeout(() => window.keysSeen.push(
          {key: e.key, modified: e.ctrlKey || e.altKey || e.metaKey, prevented: e.defaultPrevented})), true);
    });
    await page.goto(server.url);

    const picture = async name => web.pictureOverBlack(page, path.join(content, name));
    const title = await picture('titlescreen.png');
    const arrows = [await picture('arrowright.png'), await picture('arrowleft.png')];
    const hideout = await picture('hideout.png');

    // Menu entries from y 400, 25 apart; the pointers 10 pixels either side of the label.
    const pointerAt = async (row, label) => {
      const w = 32 * label.length;
      const top = 400 + 25 * row;
      const y = top + Math.trunc((24 - arrows[0].h) / 2);
      const left = await web.matchShare(page, arrows[0], Math.trunc((550 - w) / 2) - arrows[0].w - 10, y);
      const right = await web.matchShare(page, arrows[1], Math.trunc((w + 550) / 2) + 10, y);
      return left > 0.99 && right > 0.99;
    };
    const titleShown = async () =>
      (await web.matchShare(page, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99 && pointerAt(0, 'Start');
    const press = key => page.keyboard.press(key);

    // --- the page and the title screen
    await web.waitFor('the title screen', titleShown);
    check(await page.$eval('#overlay', e => !e.hidden && e.textContent === 'Click to play'),
          'a browser that holds sound back shows "Click to play"');
    check(await page.$eval('h1', e => e.textContent.includes('SpellPondervat')), 'the page shows the game\'s name');
    await screenshot('title');
    await page.click('#overlay');
    check(await page.$eval('#overlay', e => e.hidden), 'the overlay goes away on the click');
    await web.waitFor('the game\'s sound let play after the click', () => page.evaluate(() =>
      Module.audioContext.state === 'running'));

    // --- Up and Down move the pointers, round the ends too; Return chooses
    const moves = [['ArrowDown', 1, 'Word List'], ['ArrowDown', 2, 'Quit'], ['ArrowDown', 0, 'Start'],
                   ['ArrowUp', 2, 'Quit'], ['ArrowUp', 1, 'Word List']];
    for (const [key, row, label] of moves) {
      await press(key);
      await web.waitFor(`the pointer at "${label}" after ${key}`, () => pointerAt(row, label));
    }
    await press('Enter');
    await web.waitFor('the word-list menu', () => pointerAt(0, '<Clear>'));
    await screenshot('word-lists');
    await press('Enter');  // "<Clear>": all words again
    await web.waitFor('the title menu again', () => pointerAt(0, 'Start'));
    const beforeStart = await web.soundsPlayed(page);
    await press('Enter');

    // --- the intro: the hideout and the first recording, skipped by a key
    await web.waitFor('the intro', async () =>
      (await web.matchShare(page, hideout, Math.trunc((550 - hideout.w) / 2), 0, 3)) > 0.99 &&
      (await web.soundsPlayed(page)) > beforeStart);
    await screenshot('intro');
    await press('x');

    // --- the first prisoner scene: a row of white bars, its word being played
    const whiteRow = async () => {
      const bars = await web.typingRow(page);
      const n = bars.length;
      return n > 0 && n <= 15 && bars.every((b, i) => b.color === 'white' && b.w === 24 && b.x === web.barX(i, n)) && n;
    };
    const n = await web.waitFor('the first prisoner scene', whiteRow);
    await screenshot('prisoner');
    const barColor = async i => (await web.typingRow(page)).find(b => b.x === web.barX(i, n))?.color;

    // Keys with Ctrl, Alt or Meta held are the browser's: the row stays empty, and the browser
    // may act on them (the page does not hold their default back).
    const typed0 = await web.typedRow(page);
    await page.evaluate(() => { window.keysSeen = []; });
    for (const [modifier, key] of [['Control', 'r'], ['Control', 'f'], ['Alt', 'd'], ['Meta', 'a']]) {
      await page.keyboard.down(modifier);
      await press(key);
      await page.keyboard.up(modifier);
    }
    // A plain letter afterwards shows: the row was looked at after those keys were taken.
    await press('z');
    await web.waitFor('the plain "z"', async () => (await web.typedRow(page)) !== typed0);
    await press('Backspace');
    await web.waitFor('Ctrl+R, Ctrl+F, Alt+D and Meta+A leaving the row unchanged (the "z" erased)',
                      async () => (await web.typedRow(page)) === typed0, 5000);
    const shortcuts = await page.evaluate(() => window.keysSeen.filter(k => k.modified && k.key.length === 1));
    check(shortcuts.length === 4 && shortcuts.every(k => !k.prevented),
          `the browser keeps its shortcuts: ${JSON.stringify(shortcuts)}`);

    // A wrong word of the right length: red bars where its letters are wrong, and "wrong.ogg".
    const wrongWord = ['z', 'q', 'x', 'j'].map(c => c.repeat(n)).find(w => !prisonerWords.has(w));
    const beforeWrong = await web.soundsPlayed(page);
    for (const c of wrongWord) await press(c);
    const colors = await web.waitFor('the bars of the wrong word', async () => {
      const bars = await web.typingRow(page);
      return bars.length === n && bars.every(b => b.color !== 'white') && bars.map(b => b.color);
    });
    check(colors.includes('red') && colors.every(c => c === 'red' || c === 'green'),
          `a wrong word shows red bars: ${colors}`);
    await web.waitFor('the wrong-answer sound', async () => (await web.soundsPlayed(page)) > beforeWrong);
    await screenshot('wrong-word');

    // The right word, letter by letter: after a wrong word each letter's bar says at once whether
    // it is right, so the word is read from the game itself (its plan comes from the clock).
    for (let i = n - 1; i >= 0; --i) {
      await press('Backspace');
      await web.waitFor(`bar ${i} erased`, async () => (await barColor(i)) === 'white');
    }
    let typed = '';
    let beforeEnd = 0;
    for (let i = 0; i < n; ++i) {
      for (const c of 'abcdefghijklmnopqrstuvwxyz') {
        beforeEnd = await web.soundsPlayed(page);
        await press(c);
        const color = await web.waitFor(`bar ${i} after "${c}"`, async () => {
          const shown = await barColor(i);
          return shown !== 'white' && shown;
        });
        if (color === 'green') {
          typed += c;
          break;
        }
        check(color === 'red', `bar ${i} is red or green, not ${color}`);
        await press('Backspace');
        await web.waitFor(`bar ${i} erased`, async () => (await barColor(i)) === 'white');
      }
      check(typed.length === i + 1, `some letter is right at position ${i}`);
    }
    check(prisonerWords.has(typed), `the word the bars accepted, "${typed}", is a word of the content`);
    await screenshot('right-word');

    // --- every further scene: the thanks, then the next scene's first sound; Escape ends a
    // prisoner scene, the boss scene has 15 gray bars.
    let scenes = 1;
    let before = beforeEnd;
    for (;;) {
      await web.waitFor('the next scene', async () => (await web.soundsPlayed(page)) >= before + 2, 60000);
      const bars = await web.typingRow(page);
      if (bars.length === 15 && bars.every(b => b.color === 'gray')) break;
      check(await whiteRow(), `a prisoner scene or the boss scene follows: ${JSON.stringify(bars)}`);
      check(++scenes <= 10, 'at most ten prisoner scenes');
      before = await web.soundsPlayed(page);
      await press('Escape');
    }
    await screenshot('boss');

    // --- the boss scene: a boss word, then the title screen again
    const beforeBoss = await web.soundsPlayed(page);
    for (const c of bossWord) await press(c);
    await web.waitFor('the boss word\'s bars', async () => {
      const bars = await web.typingRow(page);
      return bars.length === 15 && bars.every((b, i) => b.color === (i < bossWord.length ? 'white' : 'gray'));
    });
    await web.waitFor('the title screen after the boss', titleShown, 60000);
    check((await web.soundsPlayed(page)) > beforeBoss, 'the boss\'s final recording played');
    const sounds = await web.soundsPlayed(page);
    // story1, the first word, "wrong.ogg" and the thanks; a word and thanks per later prisoner;
    // the boss's two recordings.
    check(sounds >= 4 + 2 * (scenes - 1) + 2, `the game played its sounds (${sounds} for ${scenes} prisoners)`);
    await screenshot('title-again');

    // --- "Quit": a short goodbye instead of a frozen canvas
    await press('ArrowUp');
    await web.waitFor('the pointer at "Quit"', () => pointerAt(2, 'Quit'));
    await press('Enter');
    await web.waitFor('"Goodbye"', () => page.$eval('#goodbye', e => !e.hidden && e.firstChild.textContent === 'Goodbye'));
    check(await page.$eval('#canvas', e => e.hidden), 'the canvas is gone after "Quit"');
    await screenshot('goodbye');
    await web.sleep(300);  // errors of the ending arrive late

    // --- a browser that plays sound at once: no overlay; Escape in the menu ends the game too
    const open = await web.launch(false);
    try {
      const second = await watch(await open.newPage());
      // The game starts while its pictures are still being decoded, and waits for each it opens
      // before that: here none is decoded until the game has started.
      const held = await second.evaluateOnNewDocument(() => {
        const decode = window.createImageBitmap.bind(window);
        const waiting = [];
        window.picturesHeld = () => waiting.length;
        window.releasePictures = () => {
          window.createImageBitmap = decode;
          waiting.splice(0).forEach(go => go());
        };
        window.createImageBitmap = (...args) => new Promise(resolve => waiting.push(() => resolve(decode(...args))));
      });
      await second.goto(server.url);
      await web.waitFor('the game started', () => second.evaluate(() =>
        window.Module && Module.FS && Module.FS.cwd() === '/content'));
      check(await second.evaluate(() => window.picturesHeld()) > 0, 'the game starts before its pictures are decoded');
      await second.evaluate(() => window.releasePictures());
      await second.removeScriptToEvaluateOnNewDocument(held.identifier);
      await web.waitFor('the title screen where sound may play', async () =>
        (await web.matchShare(second, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99);
      check(await second.$eval('#overlay', e => e.hidden), 'no "Click to play" where the browser lets sound play');
      await second.keyboard.press('Escape');
      await web.waitFor('"Goodbye" after Escape in the menu', () => second.$eval('#goodbye', e => !e.hidden));
      await web.sleep(300);
      // "Play again" starts the game anew.
      await second.click('#again');
      await web.waitFor('the title screen after "Play again"', async () =>
        (await web.matchShare(second, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99);
      await second.keyboard.press('ArrowDown');
      await web.waitFor('the game answering keys again', async () =>
        (await web.matchShare(second, arrows[0], Math.trunc((550 - 32 * 9) / 2) - arrows[0].w - 10,
                              425 + Math.trunc((24 - arrows[0].h) / 2))) > 0.99);
    } finally {
      await open.close();
    }
    check(problems.length === 0, `no page or console errors:\n  ${problems.join('\n  ')}`);
    console.log(`played: word "${typed}", ${scenes} prisoner scenes, boss word "${bossWord}", ${sounds} sounds`);
  } finally {
    await browser.close();
    server.stop();
  }
}

main().catch(e => {
  console.error(`web_play: ${e.message}`);
  if (problems.length) console.error(`and on the way:\n  ${problems.join('\n  ')}`);
  process.exit(1);
});
