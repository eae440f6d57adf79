// The map page in Chromium with 5,500 places: redrawing the pins with 1,500 of them in view, beside a bare loop of
// 1,500 drawImage calls from the same atlas onto the same canvas (the floor); and one search over all places per key
// of a typed query. Prints medians and 95th percentiles. Run: NODE_PATH=node_modules node ui/bench/map.bench.mjs
import {launchBrowser} from '../../app/tests/page_host/harness.mjs';
import {PAGE, mapData, routeMap} from '../tests/map_fixture.mjs';

const markers = [];
const words = ['Ocean', 'Tower', 'Gas', 'Bank', 'Package', 'Spray', 'پمپ', 'بانک', 'نشانه', 'کافه'];
for (let i = 0; i < 5500; i++) {
  markers.push([100 + i, 25.6 + (i % 100) * 0.004, -80.37 + Math.floor(i / 100) * 0.006, i % 3 ? 't1' : 't4',
                words[i % 10] + ' ' + words[(i * 7) % 10] + ' ' + i]);
}
const browser = await launchBrowser();
const context = await browser.newContext({viewport: {width: 1280, height: 800}});
const page = await context.newPage();
await routeMap(page, {files: {'f/gta6/data.json': mapData({markers})}});
await page.addInitScript(() => localStorage.setItem('tsmap.game', '"gta6"'));
await page.goto(PAGE);
await page.waitForFunction(() => window.tsMap?.S.map);
const result = await page.evaluate(() => {
  const {S, drawPins, search} = window.tsMap;
  S.on = new Set(['t1', 't4']);
  S.map.setZoom(12.5, {animate: false});
  const stats = (a) => {
    a.sort((x, y) => x - y);
    return {median: a[a.length >> 1], p95: a[Math.floor(a.length * 0.95)]};
  };
  drawPins();
  const shown = S.drawn.length;
  const pins = [], floor = [];
  const ctx = S.pins.getContext('2d');
  for (let round = 0; round < 300; round++) {
    let t = performance.now();
    drawPins();
    pins.push(performance.now() - t);
    t = performance.now();
    ctx.clearRect(0, 0, S.pins.width, S.pins.height);
    for (let i = 0; i < 1500; i++) ctx.drawImage(S.atlas, 0, 0, 32, 32, (i * 37) % 1280, (i * 53) % 800, 30, 30);
    floor.push(performance.now() - t);
  }
  const keys = [];
  search('xx');  // the places' search texts are made on the first search
  for (let round = 0; round < 20; round++) {
    for (const q of ['pa', 'pac', 'pack', 'packa', 'package', 'پم', 'پمپ', 'بان', 'بانک', '55', 'qq', 'qqz', 'نیس', 'نیست']) {
      const t = performance.now();
      search(q);
      keys.push(performance.now() - t);
    }
  }
  return {shown, pins: stats(pins), floor: stats(floor), search: stats(keys)};
});
const f = (s) => `median ${s.median.toFixed(2)} ms, p95 ${s.p95.toFixed(2)} ms`;
console.log(`pins drawn: ${result.shown} of ${markers.length}`);
console.log(`redraw of the pins:        ${f(result.pins)}`);
console.log(`1,500 bare drawImage:      ${f(result.floor)}`);
console.log(`ratio (medians):           ${(result.pins.median / result.floor.median).toFixed(2)}`);
console.log(`search over 5,500 places:  ${f(result.search)} a key`);
await browser.close();
