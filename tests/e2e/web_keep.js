// What the browser keeps: a teacher's word pack opened in the page (the file chooser and
// ?pack=URL), refused with the loader's line when broken, the game with its content and pack
// playing offline after a first visit, and a newer build on the server taking its place.   node web_keep.js SITE CONTENT [SHOTS]
'use strict';
const {spawnSync} = require('child_process');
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
function makePack(dir, kind) {
  const out = path.join(dir, `${kind}.zip`);
  const made = spawnSync('python3', ['-c', packer, content, out, kind], {encoding: 'utf8'});
  if (made.status !== 0) throw new Error(`making the ${kind} pack: ${made.stderr}`);
  return out;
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
    const page = await browser.newPage();
    await page.setViewport({width: 700, height: 800});
    page.on('pageerror', e => problems.push(`page error: ${e && e.message !== undefined ? e.message : String(e)}`));
    const title = await web.pictureOverBlack(page, path.join(content, 'titlescreen.png'));
    const titleShown = async () => (await web.matchShare(page, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99;
    const shown = async id => page.$eval(id, e => !e.hidden && e.textContent);
    // From the title screen to the first prisoner scene; gives its number of bars.
    const firstScene = async what => {
      await web.waitFor(`the title screen (${what})`, titleShown);
      await page.focus('#canvas');
      const before = await web.soundsPlayed(page);
      await page.keyboard.press('Enter');
      await web.waitFor(`the intro (${what})`, async () => (await web.soundsPlayed(page)) > before);
      await page.keyboard.press('x');
      return web.waitFor(`the first prisoner scene (${what})`, async () => {
        const bars = await web.typingRow(page);
        return bars.length > 0 && bars.every(b => b.color === 'white') && bars.length;
      });
    };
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
    const before = await web.soundsPlayed(page);
    for (const c of 'quiz') await page.keyboard.press(c);
    await web.waitFor('the boss scene after the one prisoner of the pack', async () => {
      const bars = await web.typingRow(page);
      return (await web.soundsPlayed(page)) >= before + 2 && bars.length === 15 && bars.every(b => b.color === 'gray');
    }, 60000);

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
    // --- a newer build on the server: the next load fetches it, and the one after plays it
    const cacheNames = () => page.evaluate(() => caches.keys());
    const [old] = await cacheNames();
    for (const name of ['sw.js', 'page.js']) fs.rmSync(path.join(served, `${name}.gz`), {force: true});
    const worker = fs.readFileSync(path.join(served, 'sw.js'), 'utf8');
    fs.writeFileSync(path.join(served, 'sw.js'), worker.replace(/const version = '[^']*'/, "const version = 'newer'"));
    fs.appendFileSync(path.join(served, 'page.js'), '\nwindow.newerBuild = true;\n');
    await page.reload();
    await web.waitFor('the newer build\'s cache in place of the old', async () =>
      JSON.stringify(await cacheNames().catch(() => [])) === '["spellpondervat-newer"]');
    check(old && old !== 'spellpondervat-newer', `the first build had a cache of its own: ${old}`);
    await page.reload();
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
