// The snapshot painter in Chromium, checked on pixels: fixture snapshots painted on a canvas and read back. Words are
// colour-coded so that their places tell their order.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchBrowser} from '../../app/tests/page_host/harness.mjs';
import {startPageServer} from './page_server.mjs';

let browser;
let server;
let page;
const errors = [];

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="fonts.css"></head>
<body><script type="module">import * as Snap from './snapshot.js'; window.Snap = Snap;</script></body></html>`;

before(async () => {
  server = await startPageServer();
  server.route = (req, res, body, u) => {
    if (u.pathname !== '/snap.html') return false;
    res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
    res.end(PAGE);
    return true;
  };
  browser = await launchBrowser();
  page = await browser.newPage({viewport: {width: 900, height: 600}});
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.url + 'snap.html');
  await page.evaluate(async () => {
    await document.fonts.load('600 30px Tajawal', 'سلام');
    // A flat picture of one colour, as a PNG data address.
    window.flat = (w, h, colour) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      g.fillStyle = colour;
      g.fillRect(0, 0, w, h);
      return c.toDataURL('image/png');
    };
    // Paints and keeps the pixels; the bounding boxes below read them.
    window.paint = async (snap, opts) => {
      const c = document.createElement('canvas');
      await Snap.draw(c, snap, opts);
      window.px = c.getContext('2d').getImageData(0, 0, c.width, c.height);
      return [c.width, c.height];
    };
    const near = (d, i, rgb, tol) =>
      Math.abs(d[i] - rgb[0]) <= tol && Math.abs(d[i + 1] - rgb[1]) <= tol && Math.abs(d[i + 2] - rgb[2]) <= tol;
    // Bounding box {x0, y0, x1, y1} of the pixels near `rgb` inside [x, y, w, h] (the whole picture by default).
    window.bbox = (rgb, tol = 30, area) => {
      const {data, width, height} = window.px;
      const [ax, ay, aw, ah] = area || [0, 0, width, height];
      let b = null;
      for (let y = ay; y < ay + ah; y++) {
        for (let x = ax; x < ax + aw; x++) {
          if (!near(data, (y * width + x) * 4, rgb, tol)) continue;
          if (!b) b = {x0: x, y0: y, x1: x, y1: y};
          b.x0 = Math.min(b.x0, x);
          b.x1 = Math.max(b.x1, x);
          b.y0 = Math.min(b.y0, y);
          b.y1 = Math.max(b.y1, y);
        }
      }
      return b;
    };
    // Row bands [top, bottom] holding pixels near `rgb`.
    window.bands = (rgb, tol = 30) => {
      const {data, width, height} = window.px;
      const out = [];
      let open = null;
      for (let y = 0; y < height; y++) {
        let hit = false;
        for (let x = 0; x < width && !hit; x++) hit = near(data, (y * width + x) * 4, rgb, tol);
        if (hit && !open) open = [y, y];
        else if (hit) open[1] = y;
        else if (open) {
          out.push(open);
          open = null;
        }
      }
      if (open) out.push(open);
      return out;
    };
    window.pixel = (x, y) => [...window.px.data.slice((y * window.px.width + x) * 4, (y * window.px.width + x) * 4 + 3)];
  });
});
after(async () => {
  assert.deepEqual(errors, []);
  await browser?.close();
  await server?.stop();
});

const GREEN = [32, 128, 64];
const snapOf = (blocks, extra = {}) => ({id: 1, w: 400, h: 200, lang: 'fa', rtl: true, ms: 900, blocks, ...extra});
const picture = (w = 400, h = 200) => page.evaluate(([w, h]) => flat(w, h, '#208040'), [w, h]);

test('boxes: icons alone paint nothing, solid fills with the background, a bad background is black, blur covers', async () => {
  const image = await picture();
  const block = (segs, bg, extra = {}) =>
    ({segs, rect: [0.25, 0.25, 0.5, 0.2], line_h: 0.1, align: 'left', fg: '#ffffff', bg, ...extra});
  const cases = [
    // [name, block, style, pixel expected at the box's corner (inside the pad), or null for "picture untouched"]
    ['icons only', block([['', 'icon:data:image/png;base64,AAAA'], [' ', 'icon:x']], '#3366cc'), 'solid', null],
    ['null segments', block(null, '#3366cc'), 'solid', null],
    ['solid', block([['Hello', null]], '#3366cc'), 'solid', [0x33, 0x66, 0xcc]],
    ['three hex digits', block([['Hello', null]], '#36c'), 'solid', [0, 0, 0]],
    ['a colour name', block([['Hello', null]], 'red'), 'solid', [0, 0, 0]],
    // Blur over a flat picture keeps its colour; 82 % of the background over it.
    ['blur', block([['Hello', null]], '#ffffff'), 'blur', [Math.round(0.82 * 255 + 0.18 * 32), Math.round(0.82 * 255 + 0.18 * 128),
      Math.round(0.82 * 255 + 0.18 * 64)]],
    ['no usable line height', block([['Hello', null]], '#3366cc', {line_h: undefined}), 'solid', null],
  ];
  for (const [name, b, style, want] of cases) {
    const size = await page.evaluate(([s, o]) => paint(s, o), [snapOf([b], {image}), {style}]);
    assert.deepEqual(size, [400, 200], name);
    // The English rectangle starts at (100, 50); the pad is max(3, 0.28 * 20) = 5.6 px, so (96, 46) is in the box.
    const corner = await page.evaluate(() => pixel(96, 46));
    const outside = await page.evaluate(() => pixel(90, 40));
    assert.deepEqual(outside, GREEN, name + ': outside the box');
    if (want === null) {
      assert.equal(await page.evaluate(() => bbox([32, 128, 64], 0) && JSON.stringify(bbox([32, 128, 64], 0))),
        JSON.stringify({x0: 0, y0: 0, x1: 399, y1: 199}), name);
      const other = await page.evaluate(() => {
        const d = window.px.data;
        for (let i = 0; i < d.length; i += 4) if (d[i] !== 32 || d[i + 1] !== 128 || d[i + 2] !== 64) return i / 4;
        return -1;
      });
      assert.equal(other, -1, name + ': the picture is untouched');
    } else {
      corner.forEach((v, i) => assert.ok(Math.abs(v - want[i]) <= 2, `${name}: ${corner} vs ${want}`));
    }
  }
});

test('Japanese without spaces wraps between letters inside the box', async () => {
  const image = await picture(400, 300);
  const text = '日本語の文章は単語の間に空白を入れません';
  assert.equal([...text].length, 20);
  const rect = [0.3, 0.2, 0.25, 0.4];
  await page.evaluate(([s]) => paint(s, {style: 'solid'}),
    [snapOf([{segs: [[text, null]], rect, line_h: 0.08, fg: '#ffffff', bg: '#000000'}], {image, lang: 'ja', rtl: false})]);
  const bands = await page.evaluate(() => bands([255, 255, 255], 60));
  assert.ok(bands.length >= 3, 'several lines: ' + JSON.stringify(bands));
  const ink = await page.evaluate(() => bbox([255, 255, 255], 60));
  // lh = 24 px, pad = 6.72 px: the box is the rectangle grown by the pad.
  const pad = 0.28 * 24;
  assert.ok(ink.x0 >= 400 * rect[0] - pad && ink.x1 <= 400 * (rect[0] + rect[2]) + pad, JSON.stringify(ink));
  // Lines may take up to 1.25 times the text area's height, centred on it.
  const spill = 0.125 * (300 * rect[3] + 2 * pad - 0.6 * pad);
  assert.ok(ink.y0 >= 300 * rect[1] - pad - spill && ink.y1 <= 300 * (rect[1] + rect[3]) + pad + spill, JSON.stringify(ink));
  // The letters stand alone: one piece each, glued to the one before.
  const pieces = await page.evaluate((t) => Snap.words({segs: [[t + ' abc', null]]}).map((p) => [p.text, p.glue]), text);
  assert.equal(pieces.length, 21);
  assert.deepEqual(pieces[0], ['日', false]);
  assert.deepEqual(pieces[1], ['本', true]);
  assert.deepEqual(pieces[20], ['abc', false]);
});

test('right to left: first word rightmost, two lines aligned right, one line at the English left edge', async () => {
  const image = await picture(600, 300);
  const RED = [255, 0, 0];
  const BLUE = [0, 0, 255];
  const YEL = [255, 255, 0];
  const segs = [['سلام', '#ff0000'], ['دوست', '#0000ff'], ['خوب', '#ffff00']];
  const run = async (rect, lang) => {
    await page.evaluate(([s]) => paint(s, {style: 'solid'}),
      [snapOf([{segs, rect, line_h: 0.1, fg: '#ffffff', bg: '#000000'}], {image, lang, w: 600, h: 300})]);
    return page.evaluate(([r, b, y]) => [bbox(r, 10), bbox(b, 10), bbox(y, 10)], [RED, BLUE, YEL]);
  };
  // One line, wide rectangle: reading order right to left, starting at the English's left edge.
  const wide = [0.2, 0.3, 0.6, 0.1];
  let [r, b, y] = await run(wide, 'fa');
  assert.ok(r.x0 > b.x1 && b.x0 > y.x1, `fa order: ${JSON.stringify([r, b, y])}`);
  assert.ok(Math.abs(y.x0 - 600 * wide[0]) <= 4, `left edge ${y.x0}`);
  // The same in a left-to-right language: left to right.
  [r, b, y] = await run(wide, 'en');
  assert.ok(r.x1 < b.x0 && b.x1 < y.x0, `en order: ${JSON.stringify([r, b, y])}`);
  assert.ok(Math.abs(r.x0 - 600 * wide[0]) <= 4, `left edge ${r.x0}`);
  // Narrow and tall: two lines aligned to the right edge of the text area.
  const narrow = [0.4, 0.2, 0.17, 0.3];
  [r, b, y] = await run(narrow, 'ar');
  const lines = await page.evaluate(() => bands([255, 0, 0], 10).length + bands([255, 255, 0], 10).length);
  assert.ok(lines >= 2);
  const lh = 30;
  const pad = 0.28 * lh;
  const areaRight = 600 * (narrow[0] + narrow[2]) + pad - 0.4 * pad;
  const firstLine = [r, b].filter((x) => x && Math.abs(x.y0 - r.y0) < 5);
  const rightmost = Math.max(...firstLine.map((x) => x.x1));
  assert.ok(Math.abs(rightmost - areaRight) <= 4, `right edge ${rightmost} vs ${areaRight}`);
  assert.ok(y.y0 > r.y1, 'the last word on the next line');
  assert.ok(Math.abs(y.x1 - areaRight) <= 4, `second line right edge ${y.x1} vs ${areaRight}`);
});

test('pictures: the redrawn picture is painted as it is, a picture that cannot load fails with "picture"', async () => {
  const image = await picture(100, 50);
  const redrawn = await page.evaluate(() => flat(100, 50, '#102030'));
  const block = {segs: [['Hello', null]], rect: [0.1, 0.1, 0.8, 0.5], line_h: 0.3, fg: '#ffffff', bg: '#3366cc'};
  await page.evaluate(([s]) => paint(s, {style: 'solid'}), [snapOf([block], {image, translated_image: redrawn})]);
  assert.deepEqual(await page.evaluate(() => pixel(50, 25)), [0x10, 0x20, 0x30]);
  await page.evaluate(([s]) => paint(s, {translated: false, style: 'solid'}), [snapOf([block], {image, translated_image: redrawn})]);
  assert.deepEqual(await page.evaluate(() => pixel(10, 10)), GREEN);
  for (const bad of ['data:image/png;base64,AAAA', '', undefined]) {
    const e = await page.evaluate(([s]) => Snap.draw(document.createElement('canvas'), s).then(() => 'ok', (e) => e.message),
      [snapOf([block], {image: bad})]);
    assert.equal(e, 'picture');
  }
  // png() is the translated painting.
  const url = await page.evaluate(([s]) => Snap.png(s, 'solid'), [snapOf([block], {image})]);
  assert.match(url, /^data:image\/png;base64,/);
});

test('viewer: switch, keys, save in the mode on show, folder, close once with onClose', async () => {
  const image = await picture(160, 90);
  const r = await page.evaluate(async ([s]) => {
    const log = [];
    const v = Snap.show(s, {
      labels: {translated: 'T', original: 'O', save: 'S', close: 'C', folder: 'F'},
      info: '2 · 0.9 s',
      actions: {save: (canvas, snap, mode) => log.push(['save', mode, canvas.width]), folder: () => log.push(['folder'])},
      onClose: () => log.push(['closed']),
    });
    const q = (c) => document.querySelector('.snap-viewer ' + c);
    const texts = [...document.querySelectorAll('.snap-viewer button')].map((b) => b.textContent);
    const info = q('.snap-info').textContent;
    q('.snap-save').click();
    await new Promise((r) => setTimeout(r, 100));
    document.dispatchEvent(new KeyboardEvent('keydown', {key: 'o'}));
    const after = v.mode;
    q('.snap-save').click();
    await new Promise((r) => setTimeout(r, 100));
    q('.snap-folder').click();
    // A second viewer replaces the first one.
    const w = Snap.show(s, {onClose: () => log.push(['second closed'])});
    const layers = document.querySelectorAll('.snap-viewer').length;
    const defaults = [...document.querySelectorAll('.snap-viewer button')].map((b) => b.textContent);
    document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));
    w.close();
    return {texts, info, after, log, layers, defaults, left: document.querySelectorAll('.snap-viewer').length};
  }, [snapOf([{segs: [['Hi', null]], rect: [0.1, 0.1, 0.5, 0.3], line_h: 0.2, fg: '#ffffff', bg: '#000000'}], {image})]);
  assert.deepEqual(r.texts, ['T', 'O', 'S', 'F', '✕']);
  assert.equal(r.info, '2 · 0.9 s');
  assert.equal(r.after, 'original');
  assert.deepEqual(r.log, [['save', 'translated', 160], ['save', 'original', 160], ['folder'], ['closed'], ['second closed']]);
  assert.equal(r.layers, 1);
  assert.deepEqual(r.defaults, ['Translated', 'Original', '✕']);
  assert.equal(r.left, 0);
});
