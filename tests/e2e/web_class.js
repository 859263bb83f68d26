// The page served by the class server: "Who is playing?" with the class's names, a child's three
// pictures (wrong ones refused), the pack the teacher assigned played, and each scene's row on the
// server once, also when a confirmation was lost or the browser was offline for a while.
//   node web_class.js SITE CONTENT SERVER [SHOTS]   (SERVER: the spellpondervat-server program)
'use strict';
const fs = require('fs');
const path = require('path');
const web = require('./web_page');
const {ClassServer} = require('./classserver');

const [site, content, program, shots] = process.argv.slice(2);
if (!site || !content || !program) {
  console.error('usage: node web_class.js SITE CONTENT SERVER [SHOTS]');
  process.exit(2);
}
if (!fs.existsSync(program)) {
  console.error(`web_class: ${program} is missing: build the native programs first (tools/build)`);
  process.exit(1);
}
const problems = [];
function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function main() {
  const server = new ClassServer(program, site);
  server.command('pupil', 'add', 'Ann');
  server.command('pupil', 'add', 'Ben', '--pictures', 'cat,moon,tree');
  server.command('pack', 'add', web.quizPack(content, path.join(server.dir, 'week.zip')));
  server.command('assign', 'week');
  const url = await server.start();
  const browser = await web.launch(false);
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 900, height: 800});
    page.on('pageerror', e => problems.push(`page error: ${e && e.message !== undefined ? e.message : String(e)}`));
    // The refused pictures, the lost answer and the offline sends are said by the browser too.
    page.on('console', m => {
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push(`console error: ${m.text()}`);
    });
    const packAnswers = [];
    page.on('response', r => { if (r.url().endsWith('/api/pack')) packAnswers.push(r.status()); });
    const title = await web.pictureOverBlack(page, path.join(content, 'titlescreen.png'));
    const titleShown = async () => (await web.matchShare(page, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99;
    const heading = () => page.$eval('#who', e => !e.hidden && e.firstChild.textContent);
    const buttons = () => page.$$eval('#players button', b => b.map(x => x.textContent));
    const click = async text => {
      const found = await page.$$('#players button');
      for (const b of found) if ((await b.evaluate(x => x.textContent)) === text || (await b.evaluate(x => x.dataset.picture)) === text) return b.click();
      throw new Error(`no button "${text}" in ${await buttons()}`);
    };
    const firstScene = what => web.firstScene(page, titleShown, what);
    const bens = () => server.rows().filter(r => r.pupil === 'Ben');
    const waiting = () => page.evaluate(() => classroom.waiting());

    // --- the class's names; Ben's pictures, wrong then right
    await page.goto(url);
    await web.waitFor('"Who is playing?"', async () => (await heading()) === 'Who is playing?');
    check(JSON.stringify(await buttons()) === '["Ann","Ben"]', `the class's names: ${await buttons()}`);
    check(await page.$eval('#openPack', e => getComputedStyle(e).display === 'none'), 'no pack is opened by hand in a class');
    if (shots) await page.screenshot({path: path.join(shots, 'web-class-names.png')});
    await click('Ben');
    await web.waitFor('Ben\'s pictures', async () => (await heading()) === 'Ben: your three pictures');
    for (const p of ['cat', 'tree', 'moon']) await click(p);
    await web.waitFor('wrong pictures refused', async () => (await heading()) === 'Not those pictures. Try again, Ben.');
    check(await page.evaluate(() => !localStorage.getItem('spellpondervat-class-keys')), 'no key for wrong pictures');
    if (shots) await page.screenshot({path: path.join(shots, 'web-class-pictures.png')});
    for (const p of ['cat', 'moon', 'tree']) await click(p);

    // --- the assigned pack plays; the prisoner's row reaches the server, and when its
    // confirmation is lost on the way back, it is sent again and still stored once
    await web.waitFor('the pack named', async () => (await page.$eval('#packName', e => e.textContent)) === 'Words: week');
    // The header names the child once the game starts, which may come a moment after the pack's name.
    await web.waitFor('Ben is playing', async () => (await page.$eval('#player', e => e.textContent)) === 'Ben');
    check((await firstScene('Ben\'s pack')) === 4, 'the pack\'s word "quiz" has 4 bars');
    const cdp = await page.createCDPSession();
    let lost = 0;
    cdp.on('Fetch.requestPaused', async event => {
      if (lost++ === 0) await cdp.send('Fetch.failRequest', {requestId: event.requestId, errorReason: 'ConnectionReset'});
      else await cdp.send('Fetch.continueRequest', {requestId: event.requestId});
    });
    await cdp.send('Fetch.enable', {patterns: [{urlPattern: '*/api/scenes', requestStage: 'Response'}]});
    await web.bossAfter(page, 'quiz', 'the boss scene');
    await web.waitFor('the prisoner\'s row on the server', () => bens().length === 1);
    await web.waitFor('the row sent again and confirmed', async () => lost >= 2 && (await waiting()) === 0, 60000);
    const first = bens();
    check(first.length === 1 && first[0].kind === 'prisoner' && first[0].word === 'quiz' && first[0].outcome !== 'escape',
          `the server has the prisoner's row once: ${JSON.stringify(first)}`);
    await cdp.send('Fetch.disable');

    // --- offline: the boss's row waits in the browser, and goes once the browser is online again
    await page.evaluate(() => navigator.serviceWorker.ready);
    await web.waitFor('the page kept by its service worker', () => page.evaluate(() => !!navigator.serviceWorker.controller));
    await page.setOfflineMode(true);
    await page.keyboard.press('Escape');
    await web.waitFor('the boss\'s row kept', async () => (await waiting()) === 1, 60000);
    check(bens().length === 1, 'nothing reached the server offline');
    await page.setOfflineMode(false);
    await web.waitFor('the boss\'s row sent', async () => (await waiting()) === 0, 60000);
    const rows = bens();
    check(rows.length === 2 && rows[1].kind === 'boss' && rows[1].outcome === 'escape' && rows[1].game === rows[0].game &&
          rows.map(r => r.scene).join() === '1,2', `the server has both rows once: ${JSON.stringify(rows)}`);

    // --- the next start: Ben's key is kept on this device (no pictures), the pack is not fetched
    // again (the server answers 304), and Ann, without pictures, gets a key of her own
    await page.reload();
    await web.waitFor('"Who is playing?" again', async () => (await heading()) === 'Who is playing?');
    await click('Ben');
    await firstScene('Ben again');
    check(JSON.stringify(packAnswers) === '[200,304]', `the pack fetched once, then "not modified": ${packAnswers}`);
    await page.reload();
    await web.waitFor('"Who is playing?" for Ann', async () => (await heading()) === 'Who is playing?');
    await click('Ann');
    check((await firstScene('Ann')) === 4, 'Ann plays the class\'s pack');
    await page.keyboard.press('Escape');
    await web.waitFor('Ann\'s row on the server', () => server.rows().some(r => r.pupil === 'Ann' && r.outcome === 'escape'));
    check(bens().length === 2 && server.rows().length === 3, `no row twice: ${JSON.stringify(server.rows())}`);
    check(problems.length === 0, `no page or console errors:\n  ${problems.join('\n  ')}`);
    console.log('class: names and pictures, the pack assigned, rows sent once (lost answer, offline)');
  } finally {
    await browser.close();
    await server.stop();
    server.remove();
  }
}

main().catch(e => {
  console.error(`web_class: ${e.message}`);
  if (problems.length) console.error(`and on the way:\n  ${problems.join('\n  ')}`);
  process.exit(1);
});
