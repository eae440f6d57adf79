// The map page in Chromium at http://tsmap.localhost/ (and as the pane, with "base"), every scheme path answered
// from a map made at test time: boxes and failures, categories, pins, marks with the account, search, download,
// trophies, the back step and the page's font.
import assert from 'node:assert/strict';
import {mkdtempSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser} from '../../app/tests/page_host/harness.mjs';
import {ORIGIN, PAGE, PANE, mapData, routeMap} from './map_fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

// A fresh page (its own local storage) with the routes; `store` is put into local storage before the page runs.
async function open(svc = {}, {url = PAGE, store = {}, clock = false, viewport = {width: 1000, height: 700}} = {}) {
  const context = await browser.newContext({viewport});
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await routeMap(page, svc);
  if (clock) await page.clock.install();
  await page.addInitScript((s) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, store);
  await page.goto(url);
  page.close2 = () => context.close();
  return page;
}
const openMapOf = (id) => ({'tsmap.game': JSON.stringify(id)});
const waitOpen = (page, id = 'gta6') => page.waitForFunction((m) => window.tsMap?.S.mapId === m && !!window.tsMap.S.map, id);
const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const shown = (page, sel) => page.$eval(sel, (e) => !e.hidden && getComputedStyle(e).display !== 'none');

test('"base": the two scheme roots are taken, any other value is ignored; no base, no download button', async () => {
  for (const [base, taken] of [[ORIGIN, ORIGIN], ['tsmap://localhost/', 'tsmap://localhost/'],
                               ['http://evil.example/', ''], ['http://tsmap.localhost', ''], ['', '']]) {
    const page = await open({}, {url: PAGE + '?base=' + encodeURIComponent(base), store: openMapOf('gta6')});
    await page.waitForFunction(() => window.tsMap);
    assert.equal(await page.evaluate(() => window.tsMap.base), taken, base);
    if (taken === ORIGIN || taken === '') {
      await waitOpen(page);
      assert.equal(await shown(page, '#btn-dl'), taken !== '', base);
    }
    assert.ok(!page.seen.some((u) => u.startsWith('http://evil.example')), 'no request leaves for another base');
    await page.close2();
  }
});

test('boxes, the last map reopened, and failures by status back to the boxes of the game', async () => {
  const page = await open();
  await page.waitForSelector('.game');
  assert.equal(await text(page, '#games-title'), 'نقشهٔ بازی‌ها');
  assert.equal((await page.$$('.game')).length, 7);
  await page.click('.game:has-text("GTA VI")');
  await waitOpen(page);
  assert.equal(await page.evaluate(() => localStorage.getItem('tsmap.game')), '"gta6"');
  await page.reload();
  await waitOpen(page);  // the last map opens by itself
  await page.close2();

  const cases = [[404, 'این نقشه هنوز در حال آماده شدن است'], [403, 'ورود شما به حساب تسمیر معتبر نیست'],
                 [503, 'نقشه الان در دسترس نیست'], [429, 'نقشه الان در دسترس نیست'],
                 [500, 'به سرور تسمیر وصل نشد'], ['abort', 'به سرور تسمیر وصل نشد']];
  for (const [status, words] of cases) {
    for (const file of status === 404 ? ['data.json', 'atlas.png'] : ['data.json']) {
      const files = {[`f/erlands/${file}`]: status};
      const p = await open({files});
      await p.click('.game:has-text("Elden Ring")');
      assert.equal(await text(p, '#games-title'), 'نقشهٔ Elden Ring');
      await p.click('.game:has-text("The Lands Between")');
      await p.waitForSelector('#err:not([hidden])');
      assert.ok((await text(p, '#err')).includes(words), `${status} ${file}`);
      assert.equal(await text(p, '#err .err-close'), 'بستن');
      assert.equal(await text(p, '#games-title'), 'نقشهٔ Elden Ring');  // back to its game's maps
      assert.equal(await p.evaluate(() => window.tsMap.S.mapId), null);
      await p.click('#err');
      assert.equal(await shown(p, '#err'), false);
      // Asked again the next time.
      const before = p.seen.filter((u) => u.endsWith('/f/erlands/data.json')).length;
      delete files[`f/erlands/${file}`];
      await p.click('.game:has-text("The Lands Between")');
      await waitOpen(p, 'erlands');
      assert.equal(p.seen.filter((u) => u.endsWith('/f/erlands/data.json')).length, before + 1);
      await p.close2();
    }
  }
  // A build without the account service (the pane's "account=none") says so where the service refuses for want of an
  // account, and only then.
  for (const [status, words] of [[403, 'نقشه‌ها با حساب تسمیر باز می‌شوند و این نسخه سرویس حساب ندارد.'],
    [404, 'این نقشه هنوز در حال آماده شدن است']]) {
    const p = await open({files: {'f/erlands/data.json': status}}, {url: PANE + '&account=none'});
    await p.click('.game:has-text("Elden Ring")');
    await p.click('.game:has-text("The Lands Between")');
    await p.waitForSelector('#err:not([hidden])');
    const said = await text(p, '#err');
    assert.ok(said.includes(words), `${status}: ${said}`);
    assert.ok(!said.includes('معتبر نیست'), said);
    await p.close2();
  }
  // A failing desc.json still opens the map.
  const p = await open({files: {'f/gta6/desc.json': 500}}, {store: openMapOf('gta6')});
  await waitOpen(p);
  assert.equal(await shown(p, '#err'), false);
  await p.close2();
});

test('stored values that do not parse count as absent', async () => {
  const page = await open({}, {store: {'tsmap.game': '{broken', 'tsmap.on2.gta6': 'x'}});
  await page.waitForSelector('.game');
  assert.deepEqual(page.errors, []);
  const p2 = await open({}, {store: {...openMapOf('gta6'), 'tsmap.on2.gta6': '[1,', 'tsmap.done.gta6': 'nope',
                                     'tsmap.view.gta6': '{"a":1}', 'tsmap.hidedone.gta6': '??'}});
  await waitOpen(p2);
  assert.deepEqual(await p2.evaluate(() => [...window.tsMap.S.on].sort()), ['t1', 't3', 't5']);
  assert.deepEqual(p2.errors, []);
  await page.close2();
  await p2.close2();
});
