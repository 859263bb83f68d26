// The browser's parts of the class run (class_done.py): a child playing in headless Chromium, and
// the teacher's pages signed in and photographed.
//   node class_done.js pack CONTENT OUT.zip                      the browser child's pack
//   node class_done.js child URL CONTENT NAME [PICTURE,PICTURE,PICTURE]
//   node class_done.js teacher URL CODE PASSWORD OUTDIR TAG
'use strict';
const path = require('path');
const web = require('./web_page');

async function child(url, content, name, pictures) {
  const browser = await web.launch(false);
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 900, height: 800});
    const errors = [];
    page.on('pageerror', e => errors.push(String(e && e.message)));
    const title = await web.pictureOverBlack(page, path.join(content, 'titlescreen.png'));
    const titleShown = async () => (await web.matchShare(page, title, Math.trunc((550 - title.w) / 2), 0, 3)) > 0.99;
    const click = async text => {
      await web.waitFor(`the button "${text}"`, () => page.$$eval('#players button', (b, text) =>
        b.some(x => x.textContent === text || x.dataset.picture === text), text));
      const found = await page.$$('#players button');
      for (const b of found)
        if (await b.evaluate((x, text) => x.textContent === text || x.dataset.picture === text, text)) return b.click();
    };
    await page.goto(url);
    await click(name);
    for (const p of pictures) await click(p);
    const bars = await web.firstScene(page, titleShown, name);
    if (bars !== 4) throw new Error(`the pack's word "quiz" has 4 bars, not ${bars}`);
    await web.bossAfter(page, 'quiz', 'the boss scene');
    await page.keyboard.press('Escape');
    await web.waitFor('the title screen after the game', titleShown, 60000);
    await web.waitFor('the rows confirmed', () => page.evaluate(() => (window.classSends || 0) > 0 && classroom.waiting() === 0), 60000);
    if (errors.length) throw new Error(errors.join('; '));
    console.log(`browser child ${name}: played "quiz" and the boss, rows confirmed by the server`);
  } finally {
    await browser.close();
  }
}

async function teacher(url, code, password, out, tag) {
  const browser = await web.launch(false);
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1100, height: 800});
    const shot = async name => {
      const file = path.join(out, `teacher-${tag}-${name}.png`);
      await page.screenshot({path: file, fullPage: true});
      console.log(`screenshot ${file}`);
    };
    const submit = async () => Promise.all([page.waitForNavigation(), page.click('form button')]);
    // The first start: the code the server printed, and the new password twice.
    await page.goto(url + 'teacher/signin');
    await shot('first-signin');
    await page.type('input[name=code]', code);
    await page.type('input[name=password]', password);
    await page.type('input[name=again]', password);
    await submit();
    await page.click('form.inline button');  // sign out, then sign in as on any later day
    await page.waitForNavigation();
    await page.goto(url + 'teacher/signin');
    await shot('signin');
    await page.type('input[name=password]', password);
    await submit();
    for (const [name, where] of [['results', 'results'], ['pupils', 'pupils'], ['packs', 'packs'], ['assign', 'assign']]) {
      await page.goto(url + 'teacher/' + where);
      await shot(name);
    }
  } finally {
    await browser.close();
  }
}

const [what, ...args] = process.argv.slice(2);
const run = what === 'pack' ? async () => web.quizPack(args[0], args[1])
  : what === 'child' ? () => child(args[0], args[1], args[2], args[3] ? args[3].split(',') : [])
  : what === 'teacher' ? () => teacher(...args) : null;
if (!run) {
  console.error('usage: node class_done.js pack|child|teacher ...');
  process.exit(2);
}
run().catch(e => {
  console.error(`class_done.js ${what}: ${e.message}`);
  process.exit(1);
});
