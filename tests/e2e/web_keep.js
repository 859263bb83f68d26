// What the browser keeps: a teacher's word pack opened in the page (the file chooser and
// ?pack=URL), refused with the loader's line when broken, the game with its content and pack
// playing offline after a first visit, and a newer build on the server taking its place.   node web_keep.js SITE CONTENT [SHOTS]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const web = require('./web_page');

const [site, content, shots] = process.argv.slice(2);
if (!site || !content) {
  console.error('usage: node web_keep.js SITE CONTENT [SHOTS]');
  process.exit(2);
}
const problems = [];
function check(condition, message) {
  if (!condition) throw new Error(message);
}

function makePack(dir, kind) {
  return web.quizPack(content, path.join(dir, `${kind}.zip`), kind);
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'spellpondervat-keep-'));
  // A copy of the site, which becomes a newer build at the end.
  const served = path.join(dir, 'site');
  fs.cpSync(site, served, {recursive: true});
  const server = await web.serve(served);
  const browser = await web.launch(false);
  const servedPack = path.join(served, 'test-pack.zip');
  try {
    const open = async () => {
      const opened = await browser.newPage();
      await opened.setViewport({width: 700, height: 800});
      opened.on('pageerror', e => problems.push(`page error: ${e && e.message !== undefined ? e.message : String(e)}`));
      return opened;
    };
    let page = await open();
    const title = await web.pictureOverBlack(page, path.join(content, 'titlescreen.png'));
    const titleShown = async () => (await web.matchShare(page, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99;
    const shown = async id => page.$eval(id, e => !e.hidden && e.textContent);
    const firstScene = what => web.firstScene(page, titleShown, what);
    await page.goto(server.url);
    await web.waitFor('the title screen', titleShown);
    await page.evaluate(() => navigator.serviceWorker.ready);

    // --- broken packs are refused with one line; nothing changes
    const broken = [
      ['no-thanks', /^The word pack was not opened: words\.json: prisoner 1: .*"thanks"/],
      ['outside', /^The word pack was not opened: \.\.\/outside\.txt: a path outside the pack$/],
      ['no-words', /^The word pack was not opened: no words\.json at the top of the zip$/],
      ['not-a-zip', /^The word pack was not opened: .*zip/i],
    ];
    for (const [kind, line] of broken) {
      await page.evaluate(() => { document.getElementById('problem').hidden = true; });
      await (await page.$('#packFile')).uploadFile(makePack(dir, kind));
      const said = await web.waitFor(`the line for the ${kind} pack`, () => shown('#problem'));
      check(line.test(said), `the ${kind} pack: "${said}"`);
      check(await page.evaluate(() => !localStorage.getItem('spellpondervat-pack')), `the ${kind} pack is not kept`);
    }
    if (shots) await page.screenshot({path: path.join(shots, 'web-broken-pack.png')});

    // --- a good pack from the file chooser: the page starts again with it and plays its word
    await (await page.$('#packFile')).uploadFile(makePack(dir, 'good'));
    await web.waitFor('the page again, naming the pack in play', async () =>
      (await shown('#packName').catch(() => false)) === 'Words: good.zip');
    const n = await firstScene('the pack');
    check(n === 4, `the pack's word has 4 letters, not ${n}`);
    await web.bossAfter(page, 'quiz', 'the boss scene after the one prisoner of the pack');

    // --- offline: the game, the pack kept, then the bundled content again
    await page.setOfflineMode(true);
    await page.reload();
    check((await firstScene('offline, the pack')) === 4, 'offline, the pack kept plays its word');
    await page.click('#bundled');
    await web.waitFor('the page again, with the bundled content', async () =>
      (await page.$eval('#bundled', e => e.hidden).catch(() => false)));
    const bundled = await firstScene('offline, the bundled content');
    check(!(await shown('#packName')), 'no pack is named with the bundled content');
    check(bundled >= 3, `the bundled content's word: ${bundled} bars`);
    await page.setOfflineMode(false);

    // --- ?pack=URL: of this server only
    fs.copyFileSync(makePack(dir, 'good'), servedPack);
    for (const [query, expect] of [[`?pack=${path.basename(servedPack)}`, 4],
                                   ['?pack=http://192.0.2.1/week.zip', 'a pack comes from this server only']]) {
      await page.evaluate(() => localStorage.removeItem('spellpondervat-pack'));
      await page.goto(server.url + query);
      if (typeof expect === 'number') {
        check((await firstScene(query)) === expect, `${query} plays the pack's word`);
      } else {
        const said = await web.waitFor(`the line for ${query}`, () => shown('#problem'));
        check(said.endsWith(expect), `${query}: "${said}"`);
        await firstScene(query);
        check(!(await shown('#packName')), `${query}: the bundled content plays`);
      }
    }
    // --- a newer build on the server: once the old build's page is closed and its worker ended,
    // the browser's update check installs the newer one, which takes over (its cache in place of
    // the old) and plays on the next visit. Not a reload of the open page: a new worker ready while
    // the old one still serves that page's files is held back by the browser until the old one has
    // been idle for its full idle time (half a minute here), whatever skipWaiting says.
    const cacheNames = () => page.evaluate(() => caches.keys());
    const [old] = await cacheNames();
    const watcher = await browser.newPage();  // follows the workers from outside the site
    const cdp = await watcher.createCDPSession();
    const versions = new Map();  // version id -> status, as the browser reports them
    cdp.on('ServiceWorker.workerVersionUpdated', e => e.versions.forEach(v => versions.set(v.versionId, v.status)));
    await cdp.send('ServiceWorker.enable');
    await web.waitFor('the first build\'s worker', () => versions.size > 0);
    const first = new Set(versions.keys());
    const newer = () => [...versions].find(([id, status]) => !first.has(id) && status !== 'redundant');
    for (const name of ['sw.js', 'page.js']) fs.rmSync(path.join(served, `${name}.gz`), {force: true});
    const worker = fs.readFileSync(path.join(served, 'sw.js'), 'utf8');
    fs.writeFileSync(path.join(served, 'sw.js'), worker.replace(/const version = '[^']*'/, "const version = 'newer'"));
    fs.appendFileSync(path.join(served, 'page.js'), '\nwindow.newerBuild = true;\n');
    await page.close();
    for (const id of first) await cdp.send('ServiceWorker.stopWorker', {versionId: id});
    await cdp.send('ServiceWorker.updateRegistration', {scopeURL: server.url});
    await web.waitFor('the newer build\'s worker in place of the old', () => newer() && newer()[1] === 'activated');
    page = await open();
    await page.goto(server.url);
    check(JSON.stringify(await cacheNames()) === '["spellpondervat-newer"]', `the newer build's cache in place of the old: ${await cacheNames()}`);
    check(old && old !== 'spellpondervat-newer', `the first build had a cache of its own: ${old}`);
    await web.waitFor('the newer build playing', async () =>
      (await page.evaluate(() => window.newerBuild === true).catch(() => false)) && titleShown());
    check(problems.length === 0, `no page errors:\n  ${problems.join('\n  ')}`);
    console.log('packs refused, opened, kept and played offline');
  } finally {
    await browser.close();
    server.stop();
    fs.rmSync(dir, {recursive: true, force: true});
    fs.rmSync(servedPack, {force: true});
  }
}

main().catch(e => {
  console.error(`web_keep: ${e.message}`);
  if (problems.length) console.error(`and on the way:\n  ${problems.join('\n  ')}`);
  process.exit(1);
});
