// The learning record in the browser: a word left with Escape is in the report the page downloads
// (its page and its CSV), and the next day "practice" in the Word List menu asks that word; a
// second child on the device has a record of their own and "Who is playing?" comes before the
// title.   node web_record.js SITE CONTENT [SHOTS]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const web = require('./web_page');

const [site, content, shots] = process.argv.slice(2);
if (!site || !content) {
  console.error('usage: node web_record.js SITE CONTENT [SHOTS]');
  process.exit(2);
}
const problems = [];
function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'spellpondervat-record-'));
  const server = await web.serve(site);
  const browser = await web.launch(false);
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 900, height: 800});
    page.on('pageerror', e => problems.push(`page error: ${e && e.message !== undefined ? e.message : String(e)}`));
    page.on('console', m => { if (m.type() === 'error') problems.push(`console error: ${m.text()}`); });
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: dir});

    const title = await web.pictureOverBlack(page, path.join(content, 'titlescreen.png'));
    const arrow = await web.pictureOverBlack(page, path.join(content, 'arrowright.png'));
    const pointerAt = async (row, label) => (await web.matchShare(page, arrow,
        Math.trunc((550 - 32 * label.length) / 2) - arrow.w - 10, 400 + 25 * row + Math.trunc((24 - arrow.h) / 2))) > 0.99;
    const titleShown = async () => (await web.matchShare(page, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99 &&
                                   pointerAt(0, 'Start');
    const press = async key => page.keyboard.press(key);
    const bars = async () => {
      const b = await web.typingRow(page);
      return b.length > 0 && b.every(x => x.color === 'white') && b.length;
    };
    const startScene = async what => {
      await page.focus('#canvas');
      const before = await web.soundsPlayed(page);
      await press('Enter');
      await web.waitFor(`the intro (${what})`, async () => (await web.soundsPlayed(page)) > before);
      await press('x');
      return web.waitFor(`the first prisoner scene (${what})`, bars);
    };
    // Word List, then Up: round to the last entry, "practice" (8 letters, longer than every list's
    // label) when there is one, else the last list, "short".
    const lastEntry = async () => {
      await page.focus('#canvas');
      await press('ArrowDown');
      await web.waitFor('the pointer at "Word List"', () => pointerAt(1, 'Word List'));
      await press('Enter');
      await web.waitFor('the word-list menu', () => pointerAt(0, '<Clear>'));
      await press('ArrowUp');
      return web.waitFor('the pointer at the last list', async () =>
        ((await pointerAt(9, 'practice')) && 'practice') || ((await pointerAt(8, 'short')) && 'short'));
    };

    // From the last entry round to "<Clear>", chosen: all words, back on the title screen.
    const clear = async () => {
      await press('ArrowDown');
      await web.waitFor('the pointer at "<Clear>"', () => pointerAt(0, '<Clear>'));
      await press('Enter');
      await web.waitFor('the title screen', titleShown);
    };

    // --- the first child ("Player 1") leaves the first word with Escape
    await page.goto(server.url);
    await web.waitFor('the title screen', titleShown);
    check((await page.$eval('#player', e => e.textContent)) === 'Player 1', 'the first child plays as "Player 1"');
    check((await lastEntry()) === 'short', 'no "practice" before a word was missed');
    await clear();
    await startScene('the first game');
    const saves = await page.evaluate(() => window.recordSaves || 0);
    await press('Escape');
    await web.waitFor('the record stored after the scene', async () =>
      (await page.evaluate(() => window.recordSaves || 0)) > saves, 60000);

    // --- the report: its page and its CSV, with the word left
    await page.click('#report');
    const html = path.join(dir, 'spellpondervat-report.html');
    const csv = path.join(dir, 'spellpondervat-report.csv');
    await web.waitFor('the two files of the report', () => fs.existsSync(html) && fs.existsSync(csv));
    await web.sleep(300);
    const rows = fs.readFileSync(csv, 'utf8').trim().split('\r\n')
      .map(line => line.split(',').map(cell => cell.replace(/^"(.*)"$/, '$1')));
    const at = name => rows[0].indexOf(name);
    const left = rows.slice(1).filter(r => r[at('scene')] === 'prisoner');
    check(left.length === 1 && left[0][at('outcome')] === 'escape' && left[0][at('player')] === 'Player 1',
          `the CSV has the scene left: ${JSON.stringify(rows)}`);
    const word = left[0][at('word')];
    check(/^[a-z]+$/.test(word), `the word asked: "${word}"`);
    const page1 = fs.readFileSync(html, 'utf8');
    check(/<html/i.test(page1) && page1.includes('Player 1') && page1.includes(word), 'the report page names the child and the word');

    // --- the next day a reload has "practice" ask that word, and only it: the boss comes after it.
    // The page's clock is moved on (each new document's Date.now, which the game's time() reads).
    const laterBy = days => page.evaluateOnNewDocument(ms => {
      const now = Date.now;
      Date.now = () => now() + ms;
    }, days * 24 * 60 * 60 * 1000);
    await laterBy(1);
    // The game starts before the stored record is read. Here the record's database answers only
    // when the test lets it, after the title is shown and keys have come: they wait for the record.
    const held = await page.evaluateOnNewDocument(() => {
      const open = indexedDB.open.bind(indexedDB);
      window.recordHeld = true;
      let release = null;
      window.releaseRecord = () => { window.recordHeld = false; if (release) release(); };
      indexedDB.open = (name, version) => {
        const request = open(name, version);
        if (name !== '/record') return request;
        let handler = null;
        Object.defineProperty(request, 'onsuccess', {set: f => { handler = f; }, get: () => handler});
        request.addEventListener('success', event => {
          release = () => handler && handler.call(request, event);
          if (!window.recordHeld) release();
        });
        return request;
      };
    });
    await page.reload();
    await web.waitFor('the title screen after the reload', titleShown);
    check(await page.evaluate(() => window.recordHeld), 'the title is shown before the record is read');
    await page.focus('#canvas');
    for (const key of ['ArrowDown', 'Enter', 'ArrowUp']) await press(key);
    await page.evaluate(() => window.releaseRecord());
    await page.removeScriptToEvaluateOnNewDocument(held.identifier);
    await web.waitFor('"practice" as the last entry of the Word List menu', () => pointerAt(9, 'practice'));
    if (shots) await page.screenshot({path: path.join(shots, 'web-practice.png')});
    await press('Enter');
    await web.waitFor('the title screen with practice', titleShown);
    const n = await startScene('practice');
    check(n === word.length, `practice asks "${word}": ${n} bars`);
    const before = await web.soundsPlayed(page);
    for (const c of word) await press(c);
    await web.waitFor(`the boss scene after "${word}"`, async () => {
      const b = await web.typingRow(page);
      return (await web.soundsPlayed(page)) >= before + 2 && b.length === 15 && b.every(x => x.color === 'gray');
    }, 60000);

    // --- a second child: chosen in the header, a record of their own; then asked before the title
    await page.click('#player');
    await page.waitForSelector('#who:not([hidden])');
    await page.type('#newPlayer input', 'Ann');
    await page.keyboard.press('Enter');
    await web.waitFor('the page again, for Ann', async () =>
      (await page.$eval('#player', e => e.textContent).catch(() => '')) === 'Ann');
    await web.waitFor('the title screen for Ann', titleShown);
    check(await page.$eval('#who', e => e.hidden), 'the child just chosen is not asked for again');
    check((await lastEntry()) === 'short', 'Ann has no word to practice');
    await clear();
    // Typed right when due, the word comes back three days later: "Player 1" has it again then.
    await laterBy(3);
    await page.reload();
    await page.waitForSelector('#who:not([hidden])');
    const names = await page.$$eval('#players button', b => b.map(x => x.textContent));
    check(JSON.stringify(names) === '["Player 1","Ann"]', `"Who is playing?" offers both children: ${names}`);
    if (shots) await page.screenshot({path: path.join(shots, 'web-who-is-playing.png')});
    const [first] = await page.$$('#players button');
    await first.click();
    await web.waitFor('the title screen for Player 1', titleShown);
    check((await lastEntry()) === 'practice', '"Player 1" still has "practice"');
    check(problems.length === 0, `no page or console errors:\n  ${problems.join('\n  ')}`);
    console.log(`record: "${word}" left, reported, practiced; two children on one device`);
  } finally {
    await browser.close();
    server.stop();
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

main().catch(e => {
  console.error(`web_record: ${e.message}`);
  if (problems.length) console.error(`and on the way:\n  ${problems.join('\n  ')}`);
  process.exit(1);
});
