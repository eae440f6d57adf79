// The map page's views in Chromium: categories, pins on the canvas, marks merged with the account, search, the
// download panel, tile retries, trophies, the back step, a hidden pane, and the page drawn right to left in its font.
import assert from 'node:assert/strict';
import {mkdtempSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser} from '../../app/tests/page_host/harness.mjs';
import {PAGE, PANE, mapData, routeMap} from './map_fixture.mjs';
import {answer as served} from './messages.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

async function open(svc = {}, {url = PAGE, store = {}, clock = false, map = 'gta6'} = {}) {
  const context = await browser.newContext({viewport: {width: 1000, height: 700}});
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await routeMap(page, svc);
  if (clock) {
    // The page's timers run on a paused clock from the start; the test moves it.
    // The installed clock runs until the pause, a second or more on a loaded machine: an hour before it, so that the
    // pause never lies in the past.
    await page.clock.install({time: new Date('2026-03-01T09:00:00Z')});
    await page.clock.pauseAt(new Date('2026-03-01T10:00:01Z'));
  }
  await page.addInitScript((s) => {
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, {'tsmap.game': JSON.stringify(map), ...store});
  await page.goto(url);
  await page.waitForFunction((m) => window.tsMap?.S.mapId === m && !!window.tsMap.S.map, map);
  page.done = () => context.close();
  return page;
}
const S = (page, fn, arg) => page.evaluate(fn, arg);
const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const hidden = (page, sel) => page.$eval(sel, (e) => e.hidden);
const drawnIds = (page) => S(page, () => (window.tsMap.drawPins(), window.tsMap.S.drawn.map((d) => d.m.id).sort((a, b) => a - b)));
// Where a place is on the screen.
const pointOf = (page, id) => S(page, (i) => {
  const m = window.tsMap.S.byId.get(String(i));
  const p = window.tsMap.S.map.latLngToContainerPoint([m.lat, m.lng]);
  return {x: p.x, y: p.y};
}, id);
// Waits (up to 20 s) until the check holds; requests reach the routes a little after the page sends them.
async function until(check) {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 100));
  return check();
}
const doneRequests = (page, kind) => page.seen.filter((u) => u.includes('/done?') && u.includes('kind=' + kind));

test('categories: defaults, defaultOn, the stored choice, heading boxes and counts', async () => {
  let page = await open();
  assert.deepEqual(await S(page, () => [...window.tsMap.S.on].sort()), ['t1', 't3', 't5']);
  await page.click('#btn-cats');
  const heads = await page.$$eval('#cats .sec input, #cats .grp input', (l) => l.map((b) => [b.parentElement.textContent, b.checked, b.indeterminate]));
  assert.deepEqual(heads, [['مکانها', false, true], ['دیدنیها', false, true], ['خدمات', false, true],
                           ['جمعکردنیها', false, true]]);
  // A group's box switches its categories; the section follows.
  await page.click('#cats .grp:has-text("دیدنیها") input');
  assert.deepEqual(await page.$eval('#cats .sec input', (b) => [b.checked, b.indeterminate]), [true, false]);
  assert.deepEqual(JSON.parse(await S(page, () => localStorage.getItem('tsmap.on2.gta6'))).sort(), ['t1', 't2', 't3', 't5']);
  // Counts: "{found}/{count}" once some are found; an empty category is not listed.
  await S(page, () => (window.tsMap.S.done.add(1), 0));
  await page.click('#btn-cats');
  const rows = await page.$$eval('#cats .cat', (l) => Object.fromEntries(l.map((r) => [r.dataset.type, r.querySelector('.n').textContent])));
  assert.deepEqual(rows, {t1: '1/2', t2: '1', t3: '2', t4: '3', t5: '2'});
  await page.done();

  // Stored choice on a later opening; defaultOn (ids that exist) when given.
  page = await open({}, {store: {'tsmap.on2.gta6': '["t4"]'}});
  assert.deepEqual(await S(page, () => [...window.tsMap.S.on]), ['t4']);
  await page.done();
  page = await open({files: {'f/gta6/data.json': mapData({defaultOn: ['t2', 'nope']})}});
  assert.deepEqual(await S(page, () => [...window.tsMap.S.on]), ['t2']);
  await page.done();
});

test('pins: drawn near the view only, at most 1,500, found ones faint, hide-found, and the nearest click', async () => {
  let page = await open({}, {store: {'tsmap.done.gta6': '[1]'}});
  assert.deepEqual(await drawnIds(page), [1, 2, 4, 5, 8, 9]);
  assert.deepEqual(await S(page, () => window.tsMap.S.drawn.map((d) => [d.m.id, d.alpha]).filter((d) => d[1] !== 1)), [[1, 0.35]]);
  const p1 = await pointOf(page, 1);
  await page.mouse.click(p1.x + 12, p1.y - 12);  // 17 px away
  await page.waitForSelector('#card:not([hidden])');
  assert.equal(await text(page, '#card h2'), 'Ocean Tower');
  assert.equal(await text(page, '#card .actions button'), 'پیدا شده ✓');
  assert.equal(await S(page, () => window.pwned), undefined);  // the description's markup is text
  assert.equal(await page.$eval('#card .desc b', (b) => b.textContent), 'برج');
  await page.mouse.click(p1.x + 20, p1.y - 20);  // 28 px away: nothing in reach
  assert.equal(await hidden(page, '#card'), true);
  await page.click('#btn-cats');
  await page.click('#cats label:has-text("پیداشده‌ها را نشان نده") input');
  assert.deepEqual(await drawnIds(page), [2, 4, 5, 8, 9]);
  await page.done();

  // 5,500 places over a wide area: at most 1,500 drawn, all within the view widened by 20 %.
  const markers = [];
  for (let i = 0; i < 5500; i++) markers.push([100 + i, 25.6 + (i % 100) * 0.004, -80.37 + Math.floor(i / 100) * 0.006, 't1', 'P' + i]);
  page = await open({files: {'f/gta6/data.json': mapData({markers})}});
  await S(page, () => window.tsMap.S.map.setZoom(12.5, {animate: false}));
  const r = await S(page, () => {
    window.tsMap.drawPins();
    const size = window.tsMap.S.map.getSize();
    const d = window.tsMap.S.drawn;
    return {n: d.length, out: d.filter((p) => p.x < -0.2 * size.x || p.y < -0.2 * size.y || p.x > 1.2 * size.x || p.y > 1.2 * size.y).length};
  });
  assert.equal(r.n, 1500);
  assert.equal(r.out, 0);
  await page.done();
});

test('marks: a tick and the account answer end with their union; 80 ids a request; late and failed merges', async () => {
  let release;
  const answer = new Promise((r) => (release = r));
  let page = await open({account: async (q) => (q.get('kind') ? {} : (await answer, {m: ['7', '9'], t: []}))});
  const p1 = await pointOf(page, 1);
  await page.mouse.click(p1.x, p1.y);
  await page.click('#card .actions button:has-text("پیدا کردم")');
  release();
  await page.waitForFunction(() => window.tsMap.S.done.size === 3);
  assert.deepEqual(JSON.parse(await S(page, () => localStorage.getItem('tsmap.done.gta6'))).sort(), [1, 7, 9]);
  assert.ok(await until(() => doneRequests(page, 'm').some((u) => u.includes('on=1') && u.endsWith('&id=1'))));
  await page.done();

  for (const [n, requests] of [[80, 1], [81, 2]]) {
    const ids = Array.from({length: n}, (_, i) => 1000 + i);
    page = await open({account: () => ({m: [], t: []})}, {store: {'tsmap.done.gta6': JSON.stringify(ids)}});
    await until(() => doneRequests(page, 'm').length >= requests);
    await page.waitForTimeout(300);
    const sent = doneRequests(page, 'm');
    assert.equal(sent.length, requests, `${n} ids`);
    assert.equal(sent.map((u) => new URL(u).searchParams.getAll('id').length).reduce((a, b) => a + b), n);
    await page.done();
  }

  // The account of gta6 answers after another map opened: dropped.
  let late;
  const lateAnswer = new Promise((r) => (late = r));
  page = await open({account: async (q) => (q.get('game') === 'gta6' && !q.get('kind') ? (await lateAnswer, {m: [5], t: []}) : {m: [], t: []})},
                    {store: {'tsmap.done.gta6': '[2]'}});
  await S(page, () => window.tsBack());
  await page.click('.game:has-text("Red Dead")');
  await page.waitForFunction(() => window.tsMap.S.mapId === 'rdr2' && window.tsMap.S.map);
  late();
  await page.waitForTimeout(300);
  assert.equal(await S(page, () => localStorage.getItem('tsmap.done.gta6')), '[2]');
  assert.equal(doneRequests(page, 'm').filter((u) => u.includes('game=gta6')).length, 0);
  await page.done();

  // An account that fails leaves the local marks.
  page = await open({account: () => 500}, {store: {'tsmap.done.gta6': '[1,2]'}});
  await page.waitForTimeout(300);
  assert.deepEqual(await S(page, () => [...window.tsMap.S.done]), [1, 2]);
  assert.equal(doneRequests(page, 'm').length, 0);
  await page.done();
});

test('search: folding, one letter, 60 results, nothing found, and a chosen result', async () => {
  const markers = mapData().markers.concat(Array.from({length: 80}, (_, i) => [200 + i, 25.8, -80.2, 't4', 'Spot ' + i]));
  const page = await open({files: {'f/gta6/data.json': mapData({markers})}}, {clock: true});
  const norm = await S(page, () => [
    'يى', 'ك', 'ۀة', 'أإآ', 'بَبِبّ\u0670ب', 'a\u200c\u200d b', 'x_-\'\u2019.y', '  A  B  ', 'Pay \'N\' Spray'].map(window.tsMap.norm));
  assert.deepEqual(norm, ['یی', 'ک', 'هه', 'ااا', 'بببب', 'a b', 'x y', 'a b', 'pay n spray']);
  const searchFor = async (q, ms = 200) => {
    await page.fill('#q', q);
    await page.clock.runFor(ms);
  };
  await searchFor('O');
  assert.equal(await hidden(page, '#results'), true);
  await searchFor('spot', 199);
  assert.equal(await hidden(page, '#results'), true);  // not before 200 ms
  await page.clock.runFor(1);
  assert.equal(await page.$$eval('#results button', (l) => l.length), 60);
  await searchFor('zzzz');
  assert.equal(await text(page, '#results'), 'چیزی پیدا نشد.');
  await searchFor('كافه ي');  // Arabic letters find the place (written with them too) and a Persian query finds it
  assert.equal(await page.$$eval('#results b', (l) => l.map((b) => b.textContent).join()), 'كافه يلدا');
  await searchFor('کافه یلدا');
  assert.equal(await page.$$eval('#results b', (l) => l.length), 1);
  await searchFor('second');  // names from the service are text
  assert.equal(await page.$eval('#results b', (b) => b.textContent), 'Second <b>Bank</b>');
  await searchFor('package');  // category off: switched on when chosen
  await page.click('#results button');
  assert.equal(await hidden(page, '#results'), true);
  for (let i = 0; i < 50 && (await hidden(page, '#card')); i++) await page.clock.runFor(100);
  assert.equal(await text(page, '#card h2'), 'Package A');
  assert.ok(await S(page, () => window.tsMap.S.on.has('t4')));
  assert.ok(await S(page, () => window.tsMap.S.map.getZoom() >= 15));
  await page.done();
});

test('download panel: tile list, megabytes, Persian digits, the double press to delete', async () => {
  const bounds = [[25.70, -80.30], [25.90, -80.10]];
  // The map server's own answers: a job running with 30 of 120 tiles, cut off, then the whole map there.
  let state = served('dl/state:running');
  const page = await open({dl: (name) => (name === 'dl/state' ? state : served(name))},
                          {url: PANE, clock: true, store: {}, map: 'gta6'});
  await S(page, (b) => (window.tsMap.S.data.view.bounds = b, window.tsMap.S.area = L.latLngBounds(b)), bounds);
  // An independent computation of the tiles over the area at zooms 3 to 14.
  const want = [];
  let count = 0;
  const col = (lng, z) => Math.floor((lng + 180) / 360 * 2 ** z);
  const row = (lat, z) => {
    const r = lat * Math.PI / 180;
    return Math.floor((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2 * 2 ** z);
  };
  for (let z = 3; z <= 14; z++) {
    const c = (n) => Math.min(2 ** z - 1, Math.max(0, n));
    const r = [z, c(col(-80.30, z)), c(col(-80.10, z)), c(row(25.90, z)), c(row(25.70, z))];
    want.push(r);
    count += (r[2] - r[1] + 1) * (r[4] - r[3] + 1);
  }
  assert.deepEqual(await S(page, () => window.tsMap.tileList()), {ranges: want, count});
  assert.deepEqual(await S(page, () => [0, 146, 147, 300, 1000].map(window.tsMap.megabytes)), [1, 1, 1, 2, 7]);

  await page.click('#btn-dl');
  await page.waitForFunction(() => document.querySelector('#dl .state'));
  assert.equal(await text(page, '#dl .state'), 'در حال دانلود: ۲۵٪ (۳۰ از ۱۲۰ تکه). می‌توانید از نقشه بیرون بروید؛ دانلود ادامه دارد.');
  state = served('dl/state:cut-off');
  await page.clock.runFor(1000);
  await page.waitForFunction(() => document.querySelector('#dl .state').textContent.startsWith('دانلود قطع شد'));
  // The server does not measure the free space ("free" -1): the panel says nothing of it.
  assert.equal(await text(page, '#dl .state'),
    'دانلود قطع شد (اینترنت یا سرور). دوباره «ادامهٔ دانلود» را بزنید. این نقشه ۱۲۰ تکه است، حدود ۱ مگابایت (۳۰ تکه از قبل روی دستگاه است).');
  // Continue: the manager is started with the map, the count, the megabytes and the tile list.
  await page.click('#dl button:has-text("ادامهٔ دانلود")');
  await until(() => page.seen.some((u) => u.includes('/dl/start?')));
  const start = page.seen.find((u) => u.includes('/dl/start?'));
  const q = new URL(start).searchParams;
  assert.deepEqual([q.get('g'), Number(q.get('n')), Number(q.get('mb')), JSON.parse(q.get('z'))], ['gta6', count, Math.max(1, Math.round(count * 7 / 1024)), want]);
  // Deleting needs two presses within 4 s.
  await page.click('#dl .drop');
  assert.equal(await text(page, '#dl .drop'), 'مطمئنید؟ دوباره بزنید تا حذف شود');
  await page.clock.runFor(4000);  // the panel is drawn anew each second; the press has run out
  await page.waitForFunction(() => document.querySelector('#dl .drop')?.textContent === 'حذف نقشهٔ دانلودشده');
  await page.click('#dl .drop');
  await page.click('#dl .drop');
  await until(() => page.seen.some((u) => u.includes('/dl/drop?g=gta6')));
  assert.equal(page.seen.filter((u) => u.includes('/dl/drop?g=gta6')).length, 1);
  state = served('dl/state:done');
  await page.clock.runFor(1000);
  await page.waitForFunction(() => document.querySelector('#dl .state').textContent.includes('کامل'));
  assert.equal(await text(page, '#dl .state'), 'این نقشه کامل روی دستگاه شما است (حدود ۱ مگابایت).');
  await page.done();
});

test('a failed tile is asked again after 1, 2, 4 and 8 s with "?r={n}", then left', async () => {
  const page = await open({tile: (z) => (z === 13 ? 500 : undefined)}, {clock: true});
  await page.waitForFunction(() => true);
  // What the page and its requests do between two moves of its clock takes real time, a while on a loaded machine:
  // each is waited for until it holds, for up to 30 s.
  const settled = async (cond) => {
    for (const end = Date.now() + 30000; !(await cond()) && Date.now() < end;) await page.waitForTimeout(50);
  };
  await settled(() => page.seen.some((u) => /\/t\/gta6\/13\/\d+\/\d+$/.test(u)));
  const first = page.seen.find((u) => /\/t\/gta6\/13\/\d+\/\d+$/.test(u));
  assert.ok(first);
  const tries = () => page.seen.filter((u) => u.startsWith(first + '?r=')).map((u) => u.slice(first.length));
  // The next try is timed from the failure's answer, so each step first waits for the page to have taken it.
  const failuresTaken = () => page.evaluate((path) => {
    const tile = [...document.querySelectorAll('img')].find((i) => new URL(i.src, location.href).pathname === path);
    return Number(tile?.dataset.tries || 0);
  }, new URL(first, 'http://x').pathname);
  for (const [n, wait] of [[1, 1000], [2, 2000], [3, 4000], [4, 8000]]) {
    await settled(async () => (await failuresTaken()) >= n);
    assert.equal(await failuresTaken(), n);
    await page.clock.runFor(wait - 1);
    assert.equal(tries().length, n - 1);
    await page.clock.runFor(1);
    await settled(() => tries().length >= n);
    assert.deepEqual(tries(), Array.from({length: n}, (_, k) => '?r=' + (k + 1)));
  }
  await page.clock.runFor(30000);
  await page.waitForTimeout(300);
  assert.equal(tries().length, 4);
  await page.done();
});

test('trophies: hidden ones veiled until tapped; "روی نقشه" shows only their places', async () => {
  const page = await open();
  await page.click('#btn-troph');
  const names = await page.$$eval('#troph .troph .name', (l) => l.map((n) => n.textContent));
  assert.deepEqual(names, ['Tourist', 'تروفی مخفی', 'Platinum']);
  await page.click('#troph .troph:nth-of-type(2) .how');
  assert.equal(await page.$eval('#troph .troph:nth-of-type(2) .name', (n) => n.textContent), 'Secret <i>One</i>');
  assert.equal(await page.$eval('#troph .troph:nth-of-type(2) .how', (n) => n.className), 'how');
  // Its own places (m) alone, its categories shown, the map fitted to them.
  await page.click('#troph .troph:nth-of-type(2) .on-map');
  assert.equal(await hidden(page, '#troph'), true);
  assert.deepEqual(await S(page, () => [...window.tsMap.S.on]), ['t4']);
  await page.waitForTimeout(100);
  assert.deepEqual(await drawnIds(page), [6, 10]);
  assert.ok(await S(page, () => {
    const b = window.tsMap.S.map.getBounds();
    return b.contains([25.83, -80.17]) && b.contains([25.84, -80.20]);
  }));
  // The trophy ticked: stored under the game, sent to the account.
  await page.click('#btn-troph');
  await page.click('#troph .troph:nth-of-type(1) label:has-text("گرفتم") input');
  assert.equal(await S(page, () => localStorage.getItem('tsmap.troph.gta6')), '["Tourist"]');
  assert.ok(await until(() => doneRequests(page, 't').some((u) => u.endsWith('kind=t&on=1&id=Tourist'))));
  await page.done();
});

test('tsBack closes in order: panels, card, map, the game\'s maps, all games, then false', async () => {
  const page = await open({}, {map: 'erlands'});
  const p1 = await pointOf(page, 1);
  await page.mouse.click(p1.x, p1.y);
  await page.click('#btn-cats');
  await page.click('#btn-troph');
  const steps = [];
  for (let i = 0; i < 7; i++) {
    const r = await S(page, () => window.tsBack());
    steps.push([r, ...(await S(page, () => ['troph', 'cats', 'card', 'mapview', 'games'].filter((id) => !document.getElementById(id).hidden)))]);
    steps[i].push(await text(page, '#games-title'));
  }
  const t = 'نقشهٔ Elden Ring';
  assert.deepEqual(steps.map((s) => s.slice(0, -1)), [
    [true, 'cats', 'card', 'mapview'], [true, 'card', 'mapview'], [true, 'mapview'], [true, 'games'], [true, 'games'],
    [false, 'games'], [false, 'games']]);
  assert.equal(steps[3].at(-1), t);
  assert.equal(steps[4].at(-1), 'نقشهٔ بازی‌ها');
  await page.done();
});

test('a hidden pane never refits the map; shown again it does', async () => {
  const page = await open({}, {url: PANE});
  await S(page, () => window.tsMap.S.map.setView([25.75, -80.25], 14, {animate: false}));
  // A fit with the pane's tiny size would lower the smallest zoom.
  const state = () => S(page, () => ({fits: window.tsMap.S.fits, z: window.tsMap.S.map.getZoom(), min: window.tsMap.S.map.getMinZoom()}));
  const before = await state();
  await S(page, () => (document.getElementById('mapview').style.display = 'block', document.getElementById('map').style.width = '30px'));
  await page.setViewportSize({width: 700, height: 500});
  await page.waitForTimeout(300);
  assert.deepEqual(await state(), before);
  await S(page, () => (document.getElementById('map').style.width = ''));
  await page.waitForFunction((n) => window.tsMap.S.fits > n, before.fits);
  await page.done();
});

test('the page is drawn right to left in its Persian font', async () => {
  const page = await open();
  await page.click('#btn-cats');
  await page.evaluate(() => document.fonts.ready);
  const r = await S(page, async () => {
    await document.fonts.load('16px BYekan', 'نقشه');
    const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'BYekan').map((f) => f.status);
    const c = document.createElement('canvas').getContext('2d');
    c.font = '40px BYekan';
    const a = c.measureText('نقشهٔ بازی‌ها').width;
    c.font = '40px serif';
    const b = c.measureText('نقشهٔ بازی‌ها').width;
    return {faces, dir: getComputedStyle(document.body).direction, family: getComputedStyle(document.body).fontFamily, differs: a !== b};
  });
  assert.deepEqual(r.faces, ['loaded']);
  assert.equal(r.dir, 'rtl');
  assert.ok(r.family.includes('BYekan'));
  assert.ok(r.differs, 'the text is drawn in the face, not a fallback');
  const file = join(mkdtempSync(join(tmpdir(), 'qv-map-')), 'map.png');
  writeFileSync(file, await page.screenshot());
  console.log('# screenshot: ' + file);
  await page.done();
});
