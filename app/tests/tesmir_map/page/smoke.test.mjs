// The map page once in Chromium over the real map answers (built-in page files, the map cache, the download job):
// http://tsmap.localhost/ is routed to the loopback adapter, and the test plays the maker's service. A map opens, a
// place is ticked (the tick reaches the service with the account key percent-encoded), and a small map downloads.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {existsSync, mkdtempSync, readdirSync, rmSync} from 'node:fs';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {createInterface} from 'node:readline';
import {after, before, test} from 'node:test';

import {launchBrowser} from '../../page_host/harness.mjs';
import {ATLAS, DESC, PANE, mapData, tile} from '../../../../ui/tests/map_fixture.mjs';

let browser, service, adapter, adapterPort, dataDir;
const asked = [];
before(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'qv-map-smoke-'));
  // The maker's service: map data for gta6 (a small view: zooms 12 to 13 only), descriptions, atlas, tiles, ticks.
  service = createServer((req, res) => {
    asked.push(req.url);
    const u = new URL(req.url, 'http://x');
    const send = (status, type, body) => {
      res.writeHead(status, {'Content-Type': type});
      res.end(body);
    };
    if (u.pathname === '/map/f/gta6/data.json')
      return send(200, 'application/json', JSON.stringify(mapData({view: {min: 12, max: 14, native: 13, lat: 25.8, lng: -80.2, zoom: 13}})));
    if (u.pathname === '/map/f/gta6/desc.json') return send(200, 'application/json', JSON.stringify(DESC));
    if (u.pathname === '/map/f/gta6/atlas.png') return send(200, 'image/png', ATLAS);
    const t = u.pathname.match(/^\/map\/t\/gta6\/(\d+)\/(\d+)\/(\d+)$/);
    if (t) return send(200, 'image/jpeg', tile(+t[1], +t[2], +t[3]));
    if (u.pathname === '/map/done') return send(200, 'application/json', '{"m":[],"t":[]}');
    send(404, 'text/plain', '');
  });
  await new Promise((r) => service.listen(0, '127.0.0.1', r));
  adapter = spawn(process.env.QV_MAP_ADAPTER,
                  [dataDir, `http://127.0.0.1:${service.address().port}`, 'secret.key'], {stdio: ['pipe', 'pipe', 'inherit']});
  const line = await new Promise((r) => createInterface({input: adapter.stdout}).once('line', r));
  adapterPort = Number(line.split(' ')[1]);
  browser = await launchBrowser();
});
after(async () => {
  adapter?.stdin.end();
  await browser?.close();
  service?.close();
  rmSync(dataDir, {recursive: true, force: true});
});

test('a map opens, a place is ticked and a small map downloads through the real map answers', async () => {
  const context = await browser.newContext({viewport: {width: 1000, height: 700}});
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.route('**/*', async (route) => {
    const u = new URL(route.request().url());
    if (u.origin !== 'http://tsmap.localhost') return route.abort();
    const r = await fetch(`http://127.0.0.1:${adapterPort}${u.pathname}${u.search}`);
    route.fulfill({status: r.status, contentType: r.headers.get('content-type') || '', body: Buffer.from(await r.arrayBuffer())});
  });
  await page.goto(PANE);
  await page.click('.game:has-text("GTA VI")');
  await page.waitForFunction(() => window.tsMap?.S.mapId === 'gta6' && window.tsMap.S.map);
  // The page's files came from the built-in assets: its face is there.
  assert.ok(await page.evaluate(async () => (await document.fonts.load('16px BYekan', 'نقشه')).length > 0));

  const p = await page.evaluate(() => {
    const m = window.tsMap.S.byId.get('1');
    return window.tsMap.S.map.latLngToContainerPoint([m.lat, m.lng]);
  });
  await page.mouse.click(p.x, p.y);
  await page.click('#card .actions button:has-text("پیدا کردم")');
  for (let i = 0; i < 100 && !asked.some((u) => u.includes('kind=m')); i++) await page.waitForTimeout(100);
  assert.ok(asked.includes('/map/done?key=secret%2Ekey&game=gta6&kind=m&on=1&id=1'), asked.join('\n'));

  await page.click('#btn-dl');
  await page.click('#dl button:has-text("دانلود همهٔ نقشه")');
  await page.waitForFunction(() => document.querySelector('#dl .state')?.textContent.includes('کامل'), null, {timeout: 120000});
  const count = await page.evaluate(() => window.tsMap.tileList().count);
  const cached = [];
  const walk = (d) => {
    for (const e of readdirSync(d, {withFileTypes: true})) e.isDirectory() ? walk(join(d, e.name)) : cached.push(e.name);
  };
  walk(join(dataDir, 'map-cache', 't', 'gta6'));
  assert.equal(cached.filter((n) => n.endsWith('.tsm')).length, count);
  assert.ok(existsSync(join(dataDir, 'map-cache', 'dl-gta6.json')));
  assert.deepEqual(errors, []);
  await context.close();
});
