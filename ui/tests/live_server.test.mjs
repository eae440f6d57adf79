// The pages other devices open, against the program's own servers started in the page-test host as the set-up hook
// starts them: the LAN live page (lines recorded into the live lines as the engine's workers record them, the real
// switches record and control route, the real snapshot route; the 700 ms poll on Playwright's clock), the TV page
// through the TV routes with a paired key, and the stream-recording page through its server, both drawing an area's
// shown line set in the program's shared state.
import assert from 'node:assert/strict';
import {writeFileSync} from 'node:fs';
import {createServer} from 'node:net';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser, startHost} from '../../app/tests/page_host/harness.mjs';
import {message, segments} from './messages.mjs';
import {until} from './page_server.mjs';

let browser;
let host;
let base;
const errors = [];
const TV_KEY = 'k3y-of-the-tv';

// A port that was free a moment ago (the server follows the settings' port, so it can't be told to take port 0).
const freePort = () => new Promise((resolve) => {
  const s = createServer();
  s.listen(0, '127.0.0.1', () => {
    const {port} = s.address();
    s.close(() => resolve(port));
  });
});

before(async () => {
  browser = await launchBrowser();
  const port = await freePort();
  host = await startHost({ui_lang: 'en', lan_page: true, lan_port: port, lan_control: true, snap_lan: true,
    live_translations: true, overlays_enabled: true, areas: [{id: 'a1', name: 'Subtitles', enabled: true}]});
  // One paired TV, read by the server at its start.
  writeFileSync(join(host.appdata, 'com.tesmir.pc', 'tvs.json'), JSON.stringify([{id: 'tv1', name: 'Living room', token: TV_KEY}]));
  assert.equal(await host.command('lan'), 'lan');
  base = `http://127.0.0.1:${port}/`;
  for (const end = Date.now() + 60000; Date.now() < end;) {
    try {
      if ((await fetch(base + 'live.json?after=0')).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the LAN page server did not come up');
});
after(async () => {
  assert.deepEqual(errors, []);
  await host?.stop();
  await browser?.close();
});

const line = (at, en, segs) => host.command(`line a1 ${at} ${JSON.stringify({en, segs})}`);
async function poll(page) {
  const n = await page.evaluate(() => Live.state.polls);
  await page.clock.runFor(700);
  await until(page, (n) => Live.state.polls > n, n);
}
const blocks = (page) => page.evaluate(() => [...document.querySelectorAll('#list .line')].map((b) => ({
  tr: b.querySelector('.tr').textContent, count: b.querySelector('.count')?.textContent ?? null,
  html: b.querySelector('.tr').innerHTML})));

test('lines, switches and snapshots through the program\'s server', async () => {
  const page = await browser.newPage({viewport: {width: 420, height: 800}});
  page.on('pageerror', (e) => errors.push(String(e)));
  // The installed clock runs until the pause, a second or more on a loaded machine: an hour before it, so that the
  // pause never lies in the past.
  await page.clock.install({time: new Date('2026-03-01T09:00:00Z')});
  await page.clock.pauseAt(new Date('2026-03-01T10:00:01Z'));
  await page.goto(base);
  await until(page, () => typeof Live === 'object' && Live.state.polls >= 1);
  await until(page, () => document.documentElement.dir === 'rtl');

  // Two identical translations count; the same line again with the game's colours replaces its block.
  await line(1700000001000, 'Hello', [['سلام', null]]);
  await line(1700000002000, 'Hello', [['سلام', null]]);
  await line(1700000003000, 'Go <b>now</b>', [['برو <b>حالا</b>', null]]);
  await poll(page);
  let b = await blocks(page);
  assert.deepEqual(b.map((x) => [x.tr, x.count]), [['سلام', '×' + (2).toLocaleString('fa')], ['برو <b>حالا</b>', null]]);
  await line(1700000003000, 'Go now', [['برو', 'name:#00ff00'], [' حالا', null]]);
  await poll(page);
  b = await blocks(page);
  assert.equal(b.length, 2);
  assert.equal(b[1].tr, 'برو حالا');
  assert.match(b[1].html, /color: rgb\(0, 255, 0\)/);

  // The switches record of the program: the area by its name, a change saved in the settings.
  assert.equal(await page.evaluate(() => document.getElementById('gear').hidden), false);
  await page.click('#gear');
  const rows = await page.evaluate(() => [...document.querySelectorAll('#panel label.row span')].map((s) => s.textContent));
  assert.ok(rows.includes('زیرنویس'), JSON.stringify(rows));  // the built-in area under its Persian name
  await page.click('#panel input[data-what="overlays"]');
  let saved = true;
  for (let i = 0; i < 100 && saved !== false; ++i) {
    saved = (await host.loadConfig()).overlays_enabled;
    if (saved !== false) await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(saved, false);
  await until(page, () => !Live.state.changing && document.querySelector('#panel input[data-what="overlays"]').checked === false);

  // A snapshot with no picture captured: the server's words in the page's notice, the button back.
  assert.equal(await page.evaluate(() => document.getElementById('snap').hidden), false);
  await page.click('#snap');
  await until(page, () => !document.getElementById('notice').hidden);
  assert.match(await page.textContent('#notice'), /^.+: .+/);
  await until(page, () => document.getElementById('snap').textContent === '📷');
  await page.close();
});

test('the TV page through the program\'s TV routes: a paired key draws the shown line and clears it, an unknown key gets no page', async () => {
  const open = async (key) => {
    const page = await browser.newPage({viewport: {width: 960, height: 540}});
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(base + 'tv?t=' + encodeURIComponent(key));
    await until(page, () => typeof TvPage === 'object' && TvPage.state.answers >= 1);
    return page;
  };
  // The overlays back on (the test before switched them off from the LAN page).
  const on = await fetch(base + 'control', {method: 'POST', headers: {Origin: new URL(base).origin},
    body: JSON.stringify({what: 'overlays', id: '', on: true})});
  assert.equal(on.status, 200, await on.text());
  const tv = await open(TV_KEY);
  assert.equal((await fetch(base + 'tv?t=not-a-paired-key')).status, 403);
  await host.command(`shown subtitles ${JSON.stringify(message('translation', {segments: segments('سلام دنیا')}))}`);
  await until(tv, () => document.getElementById('areas').textContent.includes('سلام دنیا'));
  assert.notEqual(await tv.evaluate(() => TvPage.state.version), '');
  await host.command('shown subtitles null');
  await until(tv, () => !document.getElementById('areas').textContent.includes('سلام دنیا'));
  await tv.close();
});

test('the stream-recording page through the program\'s page server: the shown line drawn, then cleared', async () => {
  const answer = await host.command('obs');
  assert.match(answer, /^obs \d+$/);
  const page = await browser.newPage({viewport: {width: 960, height: 540}});
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${answer.slice(4)}/`);
  await until(page, () => typeof ObsPage === 'object' && ObsPage.state.polls >= 1);
  await host.command(`shown subtitles ${JSON.stringify(message('translation', {segments: segments('خط زنده')}))}`);
  await until(page, () => document.getElementById('areas').textContent.includes('خط زنده'));
  await host.command('shown subtitles null');
  await until(page, () => !document.getElementById('areas').textContent.includes('خط زنده'));
  await page.close();
});
