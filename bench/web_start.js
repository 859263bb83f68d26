// Start-up of the browser build: milliseconds from the start of the page load to the first
// title-screen frame in headless Chromium, and the bytes that came over the network before it
// (headers and all), one line "MS BYTES" per load, each in a fresh browser profile (nothing
// cached).   node web_start.js SITE CONTENT RUNS [SLOWDOWN]
// A first load in a newly started browser also waits for the browser's own start (its renderer,
// GPU and network processes, tens of milliseconds more): that load is made first and not counted,
// as the native game is timed with the X server already running.
// SLOWDOWN (say 4) runs the page on a CPU throttled that many times, as on a slow school laptop.
// The title frame is drawn in one go before the game first waits for a key, so the first poll
// that sees the menu's pointer sees the whole frame; the page polls every few milliseconds.
'use strict';
const path = require('path');
const web = require(path.join(__dirname, '..', 'tests', 'e2e', 'web_page'));

const [site, content, runs, slowdown] = process.argv.slice(2);

async function main() {
  const server = await web.serve(site);
  const browser = await web.launch(false);
  try {
    for (let run = -1; run < Number(runs || 10); ++run) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      if (slowdown) await page.emulateCPUThrottling(Number(slowdown));
      await page.evaluateOnNewDocument(() => {
        const poll = () => {
          const canvas = document.getElementById('canvas');
          // The left pointer beside "Start": x 161 to 184, y 402 to 421.
          const shown = canvas && canvas.getContext('2d').getImageData(161, 402, 24, 20).data;
          if (shown && shown.some((v, i) => i % 4 !== 3 && v > 0)) {
            window.firstTitleFrame = performance.now();
            window.bytesBeforeTitle = performance.getEntriesByType('navigation').concat(
                performance.getEntriesByType('resource')).filter(e => e.responseEnd <= window.firstTitleFrame)
                .reduce((sum, e) => sum + e.transferSize, 0);
          } else {
            setTimeout(poll, 1);
          }
        };
        poll();
      });
      await page.goto(server.url);
      const ms = await web.waitFor('the first title frame', () => page.evaluate(() => window.firstTitleFrame));
      // What was seen is the title screen itself.
      const title = await web.pictureOverBlack(page, path.join(content, 'titlescreen.png'));
      if ((await web.matchShare(page, title, Math.trunc((550 - title.w) / 2), 0, 3)) < 0.99)
        throw new Error('the first frame with a pointer is not the title screen');
      if (run >= 0) console.log(ms.toFixed(1), await page.evaluate(() => window.bytesBeforeTitle));
      await context.close();
    }
  } finally {
    await browser.close();
    server.stop();
  }
}

main().catch(e => {
  console.error(`web_start: ${e.message}`);
  process.exit(1);
});
