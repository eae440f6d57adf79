// The main window's stage in Chromium: the preview loop against a loopback server speaking the frame poll (JPEG and
// YUY2 answers, 204, other statuses, broken connections, a new address), YUY2 drawn on WebGL2 (software renderer)
// and read back against the program's own conversion, the fps badge, the Preview switch, fitting and full screen,
// the translation layers, and the read-area editor's dragging.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchBrowser, libraryOnWindow} from '../../app/tests/page_host/harness.mjs';
import {closeAll, frameServer, openMain, scrollersOutside, sendJpeg, sendYuy2, sleep, until} from './main_page.mjs';
import {message, segments} from './messages.mjs';

let browser;
const errors = [];
const servers = [];
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await closeAll();
  for (const s of servers) await s.close();
  await browser?.close();
  assert.deepEqual(errors, []);
});

// A small JPEG made by the page itself.
async function jpegOf(page, w = 64, h = 36, color = '#c03030') {
  const b64 = await page.evaluate(async ([w, h, color]) => {
    const c = new OffscreenCanvas(w, h);
    const g = c.getContext('2d');
    g.fillStyle = color;
    g.fillRect(0, 0, w, h);
    const blob = await c.convertToBlob({type: 'image/jpeg'});
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let s = '';
    for (const x of bytes) s += String.fromCharCode(x);
    return btoa(s);
  }, [w, h, color]);
  return Buffer.from(b64, 'base64');
}

// A YUY2 picture of gradients and colour bars, w × h (w even).
function yuy2Picture(w, h) {
  const out = Buffer.alloc(w * h * 2);
  for (let y = 0; y < h; ++y) {
    for (let p = 0; p < w / 2; ++p) {
      const i = (y * w + p * 2) * 2;
      const bar = Math.floor((p * 8) / (w / 2));
      out[i] = (p * 8 + y * 3) & 255;
      out[i + 1] = (bar * 36 + y * 2) & 255;
      out[i + 2] = (p * 8 + 4 + y * 3) & 255;
      out[i + 3] = (255 - bar * 32 - y) & 255;
    }
  }
  return out;
}

// The capture's status as the program sends it: a picture coming in, or none (its size then 0 × 0).
const emitFrame = (page, f) => page.evaluate((f) => __qvEmit('frame', f),
  message(f.live === false ? 'frame:idle' : 'frame', {status: 'Capturing "Game"', preview_url: '', ...f}));
const line = (area, text, at = 1) => message('translation', {area, en: 'Hi', en_segments: segments('Hi'), segments: segments(text),
  text_box: [0.4, 0.75, 0.2, 0.03], line_h: 0.03, stats: '', at});
const shown = (page) => page.evaluate(() => ({pic: !document.getElementById('pv-pic').hidden, gl: !document.getElementById('pv-gl').hidden,
  src: document.getElementById('pv-pic').getAttribute('src') || '', canvas: [document.getElementById('pv-gl').width, document.getElementById('pv-gl').height]}));

// Stops the page's clock a second from its now. The page's clock runs on while the test reads it, and a loaded
// machine can spend that second before the pause is asked: then it is asked again from the clock's new now.
async function pauseSoon(page) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    } catch (e) {
      if (attempt >= 5 || !String(e.message).includes('Cannot fast-forward to the past')) throw e;
    }
  }
}

test('the frame poll: sequence numbers, 204 at once, other answers after 1 s, failures after 0.5 s, a new address, live false', {timeout: 180000}, async () => {
  const m = await openMain(browser, errors);
  const {page} = m;
  const jpeg = await jpegOf(page);
  let mode = 'jpeg';
  let seq = 0;
  const a = await frameServer((req, res) => {
    if (mode === 'jpeg') return sendJpeg(res, jpeg, ++seq * 10);
    if (mode === '204') return res.writeHead(204).end();
    if (mode === '500') return res.writeHead(500).end();
    if (mode === 'drop') return res.socket.destroy();
    setTimeout(() => res.writeHead(204).end(), 150);
  });
  servers.push(a);
  await pauseSoon(page);
  const tip = await page.evaluate(() => document.getElementById('pv-none-line').innerHTML);
  assert.equal(tip, 'Pick the window to capture in <b>Source</b>.');

  await emitFrame(page, {preview_url: a.url});
  await until(page, () => !document.getElementById('pv-pic').hidden);
  while (a.requests.length < 4) await sleep(10);
  mode = 'hold';
  await sleep(400);
  assert.deepEqual(a.requests.slice(0, 4), ['0', '10', '20', '30'], 'each ask carries the last sequence number');
  assert.ok((await shown(page)).src.startsWith('blob:'));
  assert.equal(await page.evaluate(() => document.getElementById('pv-none').hidden), true);
  assert.deepEqual(await page.evaluate(() => ['status-text', 'src-status', 'ps-status'].map((id) => document.getElementById(id).textContent)),
    Array(3).fill('Capturing "Game"'), 'the pill, the Source tab\'s line and the Play card\'s line');

  // 204: asked again at once, with the clock standing still.
  mode = '204';
  const n204 = a.requests.length;
  // The page's clock stands still, so every further ask came at once; a loaded machine may take a while for them.
  for (const end = Date.now() + 15000; a.requests.length <= n204 + 3 && Date.now() < end;) await sleep(20);
  assert.ok(a.requests.length > n204 + 3, `${a.requests.length - n204} asks`);
  // Another status: one more ask after 1 s of the page's clock.
  const waitsFor = async (m, ms) => {
    mode = m;
    await sleep(300);
    const n = a.requests.length;
    await sleep(200);
    assert.equal(a.requests.length, n, `${m}: waits`);
    await page.clock.runFor(ms - 20);
    await sleep(200);
    assert.equal(a.requests.length, n, `${m}: still waits at ${ms - 20} ms`);
    mode = 'hold';
    await page.clock.runFor(40);
    for (const end = Date.now() + 20000; a.requests.length === n && Date.now() < end;) await sleep(20);
    assert.equal(a.requests.length, n + 1, `${m}: asks again after ${ms} ms`);
  };
  await waitsFor('500', 1000);
  await sleep(300);
  await waitsFor('drop', 500);
  assert.equal(a.maxOpen, 1, 'never two asks at once');

  // A new address: a new loop, and the old one ends at its next step.
  const b = await frameServer((req, res) => setTimeout(() => sendJpeg(res, jpeg, 5), 30));
  servers.push(b);
  await emitFrame(page, {preview_url: b.url});
  while (b.requests.length < 3) await sleep(10);
  await sleep(300);
  const fromA = a.requests.length;
  await sleep(400);
  assert.equal(a.requests.length, fromA, 'the old loop ended');
  assert.equal(b.maxOpen, 1);

  // Not live: the picture and the canvas emptied, the notice with the status; no more asks.
  await emitFrame(page, {live: false, status: 'Capture device "Cam" stopped: gone'});
  await sleep(300);
  const fromB = b.requests.length;
  await sleep(300);
  assert.equal(b.requests.length, fromB);
  const gone = await page.evaluate(() => ({...PV, notice: !document.getElementById('pv-none').hidden,
    line: document.getElementById('pv-none-line').textContent, pill: document.getElementById('status-text').textContent,
    src: document.getElementById('src-status').textContent,
    warn: document.getElementById('status').classList.contains('warn')}));
  assert.deepEqual([gone.frameW, gone.frameH, gone.shownW, gone.shownH, gone.notice], [0, 0, 0, 0, true]);
  assert.equal(gone.line, 'Capture device "Cam" stopped: gone');
  assert.deepEqual([gone.pill, gone.src, gone.warn], ['Capture device "Cam" stopped: gone', 'Capture device "Cam" stopped: gone', true]);
  assert.deepEqual(await shown(page), {pic: false, gl: false, src: '', canvas: [0, 0]});
  await emitFrame(page, {live: false, status: ''});
  assert.equal(await page.evaluate(() => document.getElementById('pv-none-line').textContent), 'Pick the window to capture in Source.');
  await m.close();
});

test('JPEG → YUY2 → JPEG swaps the canvas and the picture; malformed YUY2 answers are skipped and the loop goes on', {timeout: 180000}, async () => {
  const m = await openMain(browser, errors, {clock: false});
  const {page} = m;
  const jpeg = await jpegOf(page);
  const good = yuy2Picture(64, 36);
  const queue = [];
  let waiting = null;
  const s = await frameServer((req, res) => {
    if (queue.length) return queue.shift()(res);
    waiting = res;
  });
  servers.push(s);
  const next = async (answer) => {
    const n = s.requests.length;
    while (!waiting) await sleep(5);
    const res = waiting;
    waiting = null;
    answer(res);
    while (s.requests.length === n) await sleep(5);
  };
  await emitFrame(page, {preview_url: s.url});
  await next((res) => sendJpeg(res, jpeg, 1));
  await until(page, () => !document.getElementById('pv-pic').hidden);
  assert.deepEqual(await shown(page), {...(await shown(page)), pic: true, gl: false});
  await next((res) => sendYuy2(res, good, 64, 36, 2));
  await until(page, () => !document.getElementById('pv-gl').hidden);
  const yuy = await shown(page);
  assert.deepEqual([yuy.pic, yuy.gl, yuy.canvas], [false, true, [64, 36]]);
  // Each of these is skipped: the canvas keeps its frame and the next ask comes.
  const bad = [[63, 36, Buffer.alloc(63 * 36 * 2)], [64, 36, Buffer.alloc(64 * 36 * 2 - 1)], [64, 36, Buffer.alloc(64 * 36 * 2 + 2)],
    [0, 36, Buffer.alloc(0)], [16386, 1, Buffer.alloc(16386 * 2)], [64, 'x', good]];
  for (const [w, h, body] of bad) {
    await next((res) => sendYuy2(res, body, w, h, 3));
    assert.deepEqual((await shown(page)).canvas, [64, 36], `${w}×${h}`);
  }
  await next((res) => sendJpeg(res, jpeg, 4));
  await until(page, () => !document.getElementById('pv-pic').hidden);
  const back = await shown(page);
  assert.deepEqual([back.pic, back.gl], [true, false]);
  assert.deepEqual(s.requests.slice(0, 4), ['0', '1', '2', '3']);
  await emitFrame(page, {live: false});
  while (!waiting) await sleep(5);
  waiting.writeHead(204).end();
  await m.close();
});

// Watches the page's off-screen pictures and picture addresses, to see which still hold a decoded picture.
function watchPictures() {
  window.__pictures = [];
  const made = window.Image;
  window.Image = function (...args) {
    const img = new made(...args);
    window.__pictures.push(img);
    return img;
  };
  window.__addresses = new Set();
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (blob) => {
    const url = create(blob);
    window.__addresses.add(url);
    return url;
  };
  URL.revokeObjectURL = (url) => {
    window.__addresses.delete(url);
    revoke(url);
  };
}

test('a stream of JPEG pictures keeps only the shown one: its decoder alone holds it, earlier ones are let go at once', {timeout: 180000}, async () => {
  const m = await openMain(browser, errors, {clock: false, init: watchPictures});
  const {page} = m;
  const jpegs = [await jpegOf(page, 64, 36, '#c03030'), await jpegOf(page, 64, 36, '#30c030')];
  let seq = 0;
  const s = await frameServer((req, res) => {
    if (seq < 12) return setTimeout(() => sendJpeg(res, jpegs[seq % 2], ++seq), 10);
  });
  servers.push(s);
  await emitFrame(page, {preview_url: s.url});
  while (s.requests.length < 13) await sleep(10);
  await sleep(300);
  const held = () => page.evaluate(() => ({made: window.__pictures.length,
    holding: window.__pictures.filter((p) => p.hasAttribute('src')).map((p) => p.src),
    addresses: [...window.__addresses], shown: document.getElementById('pv-pic').src}));
  const streaming = await held();
  assert.ok(streaming.made >= 12, `${streaming.made} pictures decoded`);
  assert.deepEqual(streaming.holding, [streaming.shown], 'only the shown picture\'s decoder holds a picture');
  assert.deepEqual(streaming.addresses, [streaming.shown], 'only the shown picture\'s address lives');
  // No picture any more: nothing is held.
  await emitFrame(page, {live: false});
  const gone = await held();
  assert.deepEqual([gone.holding, gone.addresses, gone.shown], [[], [], '']);
  await m.close();
});

test('YUY2 colour on the GPU equals the program\'s conversion within ±2 for BT.601/709 × limited/full', {timeout: 180000}, async () => {
  const m = await openMain(browser, errors, {clock: false});
  const {page, host} = m;
  const w = 64;
  const h = 36;
  const pic = yuy2Picture(w, h);
  for (const [matrix, range] of [['601', 'limited'], ['601', 'full'], ['709', 'limited'], ['709', 'full']]) {
    const ref = Buffer.from((await host.command(`yuy2 ${w} ${h} ${matrix} ${range} ${pic.toString('base64')}`)).slice(5), 'base64');
    assert.equal(ref.length, w * h * 4);
    const got = Buffer.from(await page.evaluate(([b64, w, h, bt709, full]) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      if (drawYuy2(bytes, w, h, bt709, full) !== true) return '';
      const {gl} = PV.gl;
      const px = new Uint8Array(w * h * 4);
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
      // Rows come bottom first.
      const out = new Uint8Array(w * h * 4);
      for (let y = 0; y < h; ++y) out.set(px.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
      let s = '';
      for (const x of out) s += String.fromCharCode(x);
      return btoa(s);
    }, [pic.toString('base64'), w, h, matrix === '709', range === 'full']), 'base64');
    assert.equal(got.length, w * h * 4, 'drawn');
    let worst = 0;
    let at = -1;
    for (let i = 0; i < got.length; ++i) {
      if (i % 4 === 3) continue;
      const d = Math.abs(got[i] - ref[i]);
      if (d > worst) [worst, at] = [d, i];
    }
    assert.ok(worst <= 2, `${matrix}/${range}: off by ${worst} at pixel ${Math.floor(at / 4)} channel ${at % 4}`);
  }
  await m.close();
});

test('Preview off stops every ask and on resumes with the next "frame"; the fps badge counts and takes its corner', {timeout: 180000}, async () => {
  const m = await openMain(browser, errors, {clock: false});
  const {page} = m;
  const jpeg = await jpegOf(page);
  const s = await frameServer((req, res) => setTimeout(() => sendJpeg(res, jpeg, s.requests.length), 40));
  servers.push(s);
  await page.evaluate(() => {
    cfg.fps_badge = true;
    cfg.fps_corner = 'bottom-left';
  });
  await emitFrame(page, {preview_url: s.url});
  await until(page, () => {
    fpsBadge();
    return !document.getElementById('pv-fps').hidden;
  });
  const badge = await page.evaluate(() => {
    fpsBadge();
    return [document.getElementById('pv-fps').textContent, document.getElementById('pv-fps').dataset.corner, PV.times.length];
  });
  assert.match(badge[0], /^\d+ fps$/);
  assert.equal(badge[0], badge[2] + ' fps');
  assert.equal(badge[1], 'bottom-left');
  for (const [corner, want] of [['top-left', 'top-left'], ['bottom-right', 'bottom-right'], ['middle', 'top-right'], [null, 'top-right']]) {
    assert.equal(await page.evaluate((c) => {
      cfg.fps_corner = c;
      fpsBadge();
      return document.getElementById('pv-fps').dataset.corner;
    }, corner), want);
  }
  assert.equal(await page.evaluate(() => {
    cfg.fps_badge = false;
    fpsBadge();
    return document.getElementById('pv-fps').hidden;
  }), true);

  await page.locator('#preview-on').uncheck();
  await sleep(200);
  const n = s.requests.length;
  await sleep(500);
  assert.equal(s.requests.length, n, 'no asks while off');
  const off = await page.evaluate(() => ({stored: localStorage.getItem('preview'), notice: !document.getElementById('pv-off').hidden,
    box: getComputedStyle(document.getElementById('pv-box')).visibility, full: getComputedStyle(document.getElementById('pv-buttons')).display}));
  assert.deepEqual(off, {stored: 'off', notice: true, box: 'hidden', full: 'none'});
  await emitFrame(page, {preview_url: s.url});
  await sleep(300);
  assert.equal(s.requests.length, n, 'a "frame" while off starts nothing');
  await page.locator('#pv-turn-on').click();
  await sleep(300);
  assert.equal(s.requests.length, n, 'on waits for the next "frame"');
  await emitFrame(page, {preview_url: s.url});
  while (s.requests.length < n + 2) await sleep(10);
  assert.equal(s.requests.at(n), '0', 'a new loop');
  assert.equal(s.maxOpen, 1);
  await emitFrame(page, {live: false});
  await m.close();
});

test('fitting: full screen fills a 16:10 screen and keeps bars on 21:9; the ways in and out of full screen', {timeout: 180000}, async () => {
  const fit = async (viewport) => {
    const m = await openMain(browser, errors, {viewport, mode: 'play', init: () => {
      window.__fail.tesmir_fill_screen = () => Promise.reject('no window');
      Element.prototype.requestFullscreen = () => Promise.resolve();
    }});
    await emitFrame(m.page, {});
    await m.page.keyboard.press('F11');
    await until(m.page, () => PV.fullReal === false && PV.full && PV.shownW > 0 &&
        window.__calls.some((c) => c[0] === 'tesmir_fill_screen'));
    const r = await m.page.evaluate(() => [PV.shownW, PV.shownH]);
    await m.close();
    return r;
  };
  assert.deepEqual(await fit({width: 2560, height: 1600}), [2844, 1600], '0.9 ≥ 0.88: fills, a little lost at the sides');
  assert.deepEqual(await fit({width: 2560, height: 1080}), [1920, 1080], '0.75 < 0.88: bars');

  const m = await openMain(browser, errors, {init: () => {
    window.__fills = [];
    Element.prototype.requestFullscreen = () => {
      window.__fills.push('shell');
      return Promise.resolve();
    };
  }});
  const {page} = m;
  await pauseSoon(page);
  await emitFrame(page, {});
  const state = () => page.evaluate(() => ({full: PV.full, cls: document.documentElement.classList.contains('fullscreen'),
    mode: document.body.dataset.mode, tip: !document.getElementById('pv-tip').hidden, real: PV.fullReal}));
  const vp = await page.locator('#viewport').boundingBox();
  // Not full screen: a 16 px margin.
  const s = Math.min((vp.width - 16) / 1920, (vp.height - 16) / 1080);
  assert.deepEqual(await page.evaluate(() => [PV.shownW, PV.shownH]), [Math.floor(1920 * s), Math.floor(1080 * s)]);
  // A double-click in Setup does nothing; in Play it enters, but not on a button.
  await page.mouse.dblclick(vp.x + vp.width / 2, vp.y + vp.height / 2);
  assert.equal((await state()).full, false);
  await page.evaluate(() => setMode('play'));
  await page.evaluate(() => {
    const b = document.getElementById('pv-full');
    b.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));
  });
  assert.equal((await state()).full, false, 'a double-click on a button');
  // The fill command answers: the window really is full screen.
  await page.evaluate(() => (window.__fail.tesmir_fill_screen = () => null));
  const play = await page.locator('#viewport').boundingBox();
  await page.mouse.dblclick(play.x + play.width / 2, play.y + play.height / 2);
  await until(page, () => PV.fullReal === true);
  assert.deepEqual(await state(), {full: true, cls: true, mode: 'play', tip: true, real: true});
  await page.mouse.dblclick(play.x + 10, play.y + 10);
  assert.equal((await state()).full, true, 'a double-click never leaves');
  // The pointer: hidden after 2.5 s still, shown with the next move.
  await page.clock.runFor(2400);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('pointer-hidden')), false);
  await page.clock.runFor(200);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('pointer-hidden')), true);
  await page.mouse.move(300, 300);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('pointer-hidden')), false);
  // The tip goes after 15 s.
  await page.clock.runFor(15000);
  assert.equal((await state()).tip, false);
  await page.keyboard.press('Escape');
  await until(page, () => !PV.full);
  assert.deepEqual(await state(), {full: false, cls: false, mode: 'play', tip: false, real: false});
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c[0] === 'tesmir_fill_screen').map((c) => c[1].on)), [true, false]);
  // F11 from Setup enters (and switches to Play); a repeated key does nothing; F11 leaves.
  await page.evaluate(() => setMode('setup'));
  await page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', {key: 'F11', repeat: true, bubbles: true})));
  assert.equal((await state()).full, false, 'key repeat');
  await page.keyboard.press('F11');
  await until(page, () => PV.full);
  assert.equal((await state()).mode, 'play');
  await page.keyboard.press('F11');
  await until(page, () => !PV.full);
  // The fill command failing: the shell's full screen instead.
  await page.evaluate(() => (window.__fail.tesmir_fill_screen = () => Promise.reject('no monitor')));
  await page.locator('#pv-full').click();
  await until(page, () => PV.full && window.__fills.length === 1);
  assert.equal((await state()).real, false);
  await m.close();
});

// Settings with a profile of the player's (the program starts on its built-in profile; `own` switches to the
// player's one, as its picker does).
const AREA = {id: 'a1', name: 'Subtitles', enabled: true, x: 0.3, y: 0.7, w: 0.4, h: 0.1, placement: 'above', font_scale: 1};
const editConfig = (areas = [AREA], extra = {}) => ({ui_lang: 'en',
  profiles: [{id: 'custom-1', name: 'Mine', game: 'gta6', areas, style: {}, pages: {}}], ...extra});

async function editorPage(config, own = true) {
  const m = await openMain(browser, errors, {config, viewport: {width: 1600, height: 900}});
  await pauseSoon(m.page);
  // The settings reader gives a profile of this game the game's other areas too: only the test's own are kept.
  if (own) await m.page.evaluate((ids) => {
    useProfile('custom-1');
    cfg.areas = cfg.areas.filter((a) => ids.includes(a.id));
    renderAreas();
  }, config.profiles[0].areas.map((a) => a.id));
  await m.page.evaluate(() => openTab('areas'));
  await emitFrame(m.page, {});
  await until(m.page, () => PV.shownW > 0 && document.querySelector('#pv-edit .rbox'));
  await libraryOnWindow(m.page);
  return m;
}

async function drag(page, selector, dx, dy) {
  const box = await page.locator(selector).first().boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, {steps: 3});
  await page.mouse.up();
}

test('editor: a small click keeps the preset, a drag makes it custom at the same place, handles and edges, one save', {timeout: 180000}, async () => {
  const m = await editorPage(editConfig());
  const {page} = m;
  const area = () => page.evaluate(() => ({...cfg.areas[0]}));
  await drag(page, '#pv-edit .band[data-area="a1"]', 2, 1);
  assert.equal((await area()).placement, 'above', 'under 4 px: a click');
  const [W, H] = await page.evaluate(() => [PV.shownW, PV.shownH]);
  const want = await page.evaluate(() => {
    const a = cfg.areas[0];
    const r = AS.rectFor(a.placement, {x: a.x * 1920, y: a.y * 1080, w: a.w * 1920, h: a.h * 1080}, 1920, 1080, a);
    const al = AS.alignOf(a.placement, a);
    const r4 = (v) => Math.round(v * 10000) / 10000;
    return {out_x: r4(r.x / 1920), out_y: r4(r.y / 1080), out_w: r4(r.w / 1920), out_h: r4(r.h / 1080), out_valign: al.v, out_halign: al.h};
  });
  await page.evaluate(() => (window.__calls.length = 0));
  await drag(page, '#pv-edit .band[data-area="a1"]', 40, 0);
  await page.clock.runFor(500);
  const a = await area();
  assert.equal(a.placement, 'custom');
  const r4 = (v) => Math.round(v * 10000) / 10000;
  assert.ok(Math.abs(a.out_x - r4(want.out_x + 40 / W)) < 2e-4, `${a.out_x} vs ${want.out_x} + ${40 / W}`);
  assert.deepEqual([a.out_y, a.out_w, a.out_h, a.out_valign, a.out_halign], [want.out_y, want.out_w, want.out_h, want.out_valign, want.out_halign]);
  await until(page, () => window.__calls.some((c) => c[0] === 'save_config'));
  assert.equal(await page.evaluate(() => window.__calls.filter((c) => c[0] === 'save_config').length), 1, 'one save after the drag');
  assert.equal(await page.evaluate(() => window.__calls.filter((c) => c[0] === 'save_config')[0][1].config.areas[0].placement), 'custom');

  // Handle "w" far to the right: the width stops at 0.02 and the right edge stays.
  await drag(page, '#pv-edit .rbox[data-area="a1"] .h-w', 2000, 0);
  let b = await area();
  assert.equal(b.w, 0.02);
  assert.ok(Math.abs(b.x + b.w - 0.7) < 1e-4, JSON.stringify(b));
  // Handle "e" far to the left: 0.02 again; a move past the edges stops at them.
  await drag(page, '#pv-edit .rbox[data-area="a1"]', -3000, 3000);
  b = await area();
  assert.deepEqual([b.x, b.y], [0, r4(1 - b.h)]);
  await drag(page, '#pv-edit .rbox[data-area="a1"] .h-se', 5000, 5000);
  b = await area();
  assert.deepEqual([b.w, b.h], [1, r4(1 - b.y)]);
  // The read area's number fields follow the drag.
  assert.equal(await page.locator('#tab-areas .area-card[data-id="a1"] .pct input[data-key="w"]').inputValue(), '100.0');
  await m.close();

  // A built-in profile: no handles, and a drag moves nothing.
  const locked = await editorPage(editConfig(), false);
  assert.equal(await locked.page.evaluate(() => cfg.profile), 'gta6', 'the built-in profile');
  assert.equal(await locked.page.locator('#pv-edit .handle').count(), 0);
  const before = await locked.page.evaluate(() => JSON.stringify(cfg.areas));
  await drag(locked.page, '#pv-edit .rbox', 100, 50);
  await drag(locked.page, '#pv-edit .band', 100, 50);
  await locked.page.evaluate(() => startDrag({clientX: 0, clientY: 0}, cfg.areas[0].id, 'area', 'move'));
  assert.equal(await locked.page.evaluate(() => JSON.stringify(cfg.areas)), before);
  await locked.close();
});

test('editor: each handle is grabbed where it is drawn, over another area\'s box; the picture\'s buttons stand clear of every handle', {timeout: 180000}, async () => {
  const other = {...AREA, id: 'a2', name: 'Other', x: 0.6, y: 0.75, w: 0.3, h: 0.2};
  // The third area in the picture's bottom-right corner, where a subtitle area's corner can be and where the picture's
  // buttons stand outside the editor.
  const corner = {...AREA, id: 'a3', name: 'Corner', x: 0.85, y: 0.8, w: 0.15, h: 0.2};
  const m = await editorPage(editConfig([AREA, other, corner]));
  const {page} = m;
  const areas = () => page.evaluate(() => Object.fromEntries(cfg.areas.map((a) => [a.id, [a.x, a.y, a.w, a.h]])));
  const before = await areas();
  for (const id of ['a1', 'a3']) {
    const hit = await page.evaluate((id) => {
      const h = document.querySelector(`#pv-edit .rbox[data-area="${id}"] .h-se`);
      const r = h.getBoundingClientRect();
      const at = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      return at === h ? 'its handle' : `${at?.tagName}#${at?.id}.${at?.className} of ${at?.closest('[data-area]')?.dataset.area}`;
    }, id);
    assert.equal(hit, 'its handle', `what is under ${id}'s bottom-right handle`);
  }
  // Neither ⛶ nor 📷 covers any part of a handle: they are drawn, and clicked, apart from the boxes.
  const covered = await page.evaluate(() => {
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const buttons = [...document.querySelectorAll('#pv-buttons button')].map((b) => [b.id, b.getBoundingClientRect()]);
    const over = [];
    for (const h of document.querySelectorAll('#pv-edit .handle')) {
      for (const [id, b] of buttons) if (meet(h.getBoundingClientRect(), b)) over.push(`${id} over ${h.parentElement.dataset.area}'s ${h.dataset.handle}`);
    }
    return {buttons: buttons.map(([id, b]) => id + (b.width > 0 ? '' : ' (not shown)')), over};
  });
  assert.deepEqual(covered, {buttons: ['pv-snap', 'pv-full'], over: []});
  // The first area's handle, under the second area's box, resizes the first area (the one not selected yet).
  await drag(page, '#pv-edit .rbox[data-area="a1"] .h-se', -30, -12);
  const after = await areas();
  assert.deepEqual(after.a2, before.a2, 'the box over the handle stays');
  assert.deepEqual(after.a1.slice(0, 2), before.a1.slice(0, 2));
  assert.ok(after.a1[2] < before.a1[2] && after.a1[3] < before.a1[3], JSON.stringify(after.a1));

  await m.close();
});

test('editor: an area turned off keeps only its grey read-area box, tagged off; full screen from Read areas goes back there, nothing behind it scrolling', {timeout: 180000}, async () => {
  const other = (id, x) => ({...AREA, id, name: 'Other ' + id, x, y: 0.1, w: 0.2, h: 0.3});
  const m = await editorPage(editConfig([AREA, other('a2', 0.1), other('a3', 0.5)]));
  const {page} = m;
  // Per area: its translation region (band), and its read-area box's border colour and tag.
  const drawn = () => page.evaluate(() => Object.fromEntries(cfg.areas.map((a) => {
    const box = document.querySelector(`#pv-edit .rbox[data-area="${a.id}"]`);
    return [a.id, {band: !!document.querySelector(`#pv-edit .band[data-area="${a.id}"]`),
      border: box ? getComputedStyle(box).borderTopColor : null, tag: box?.querySelector('.tag')?.textContent ?? null,
      handles: box ? box.querySelectorAll(':scope > .handle').length : 0}];
  })));
  const yellow = 'rgb(245, 212, 66)';
  const grey = 'rgb(140, 140, 140)';
  const on = (name) => ({band: true, border: yellow, tag: name, handles: 8});
  assert.deepEqual(await drawn(), {a1: on(AREA.name), a2: on('Other a2'), a3: on('Other a3')});
  // Two areas turned off in their cards: their translation regions go, their read-area boxes turn grey and say off
  // (so they can still be found, moved and turned on again); turned on again, an area is back as it was.
  const onBox = (id) => page.locator(`#tab-areas .area-card[data-id="${id}"] .area-on`);
  for (const id of ['a2', 'a3']) await onBox(id).uncheck();
  await until(page, () => !document.querySelector('#pv-edit .band[data-area="a3"]'));
  const off = (name) => ({band: false, border: grey, tag: name + ' (off)', handles: 8});
  assert.deepEqual(await drawn(), {a1: on(AREA.name), a2: off('Other a2'), a3: off('Other a3')});
  await onBox('a2').check();
  await until(page, () => document.querySelector('#pv-edit .band[data-area="a2"]'));
  assert.deepEqual(await drawn(), {a1: on(AREA.name), a2: on('Other a2'), a3: off('Other a3')});

  // The live list longer than its room, so that it scrolls.
  for (let i = 0; i < 40; ++i) await page.evaluate((e) => __qvEmit('translation', e), line('a1', 'ترجمهٔ ' + i, i + 1));
  await page.locator('#pv-full').click();
  await until(page, () => PV.full && document.body.dataset.mode === 'play');
  assert.ok((await page.evaluate(() => document.getElementById('log').children.length)) >= 40);
  assert.deepEqual(await scrollersOutside(page, '#viewport'), [], 'no scroll bar behind the full-screen picture');
  await page.keyboard.press('Escape');
  await until(page, () => !PV.full);
  assert.deepEqual(await page.evaluate(() => [document.body.dataset.mode, document.body.dataset.tab,
    document.body.classList.contains('editing-areas'), document.getElementById('pv-full').isConnected]), ['setup', 'areas', true, true]);
  assert.notDeepEqual(await scrollersOutside(page, '#viewport'), [], 'the page scrolls again');
  await m.close();
});

test('layers: overlays off draw no translation, phone, help or buttons; a game page hides the subtitles; unlisted areas', {timeout: 180000}, async () => {
  const unlisted = {id: 'help_box', name: 'Help', enabled: true, unlisted: true, x: 0.05, y: 0.05, w: 0.3, h: 0.2, placement: 'below'};
  const m = await editorPage(editConfig([AREA], {overlays_enabled: false}));
  const {page} = m;
  const ev = {
    line: line('a1', 'ترجمه'), help: line('help_box', 'کمک'), phone: message('phone:list_flat:0'), helpView: message('help:0'),
    buttons: message('buttons'),
  };
  await page.evaluate(([unlisted, ev]) => {
    cfg.areas.push(unlisted);
    window.__drawn = [];
    window.__real = {};
    for (const name of ['renderScreen', 'renderPhone', 'renderHelp', 'renderButtons']) {
      window.__real[name] = pageLayers[name];
      pageLayers[name] = (root, v) => window.__drawn.push([name, root.dataset.layer, v ? 'view' : null]);
    }
    __qvEmit('translation', ev.line);
    __qvEmit('translation', ev.help);
    __qvEmit('phone', ev.phone);
    __qvEmit('help', ev.helpView);
    __qvEmit('buttons', ev.buttons);
  }, [unlisted, ev]);
  const look = () => page.evaluate(() => {
    window.__drawn = [];
    drawLayer();
    return {drawn: window.__drawn, bands: [...document.querySelectorAll('#pv-edit .band')].map((b) => b.textContent),
      boxes: document.querySelectorAll('#pv-edit .rbox').length, handles: document.querySelectorAll('#pv-edit .rbox .handle').length};
  });
  const off = await look();
  assert.deepEqual(off.drawn, [['renderScreen', 'screen', null]]);
  assert.equal(off.bands.length, 1, 'the unlisted area is not drawn with the overlays off');
  assert.ok(!off.bands[0].includes('ترجمه'));
  assert.deepEqual([off.boxes, off.handles], [1, 8], 'the read-area box stays editable');

  await page.evaluate(() => (cfg.overlays_enabled = true));
  const on = await look();
  assert.deepEqual(on.drawn.map((d) => d[0]), ['renderScreen', 'renderPhone', 'renderHelp', 'renderButtons']);
  assert.equal(on.bands.length, 2, JSON.stringify(on));
  assert.ok(on.bands[0].includes('ترجمه') && on.bands[1].includes('کمک'), JSON.stringify(on.bands));
  // The line is placed where the drawing library places it when called directly on the same state.
  const same = await page.evaluate(() => {
    const band = document.querySelector('#pv-edit .band[data-area="a1"]');
    const mine = band.querySelector('.pv-line').getBoundingClientRect();
    const a = cfg.areas[0];
    const W = PV.shownW;
    const H = PV.shownH;
    const r = AS.rectFor(a.placement, {x: a.x * W, y: a.y * H, w: a.w * W, h: a.h * H}, W, H, a);
    const holder = document.createElement('div');
    holder.style.cssText = `position:absolute;left:${r.x}px;top:${r.y}px;width:${r.w}px;height:${r.h}px`;
    document.getElementById('pv-edit').append(holder);
    AS.anchor(holder, a.placement, a);
    const box = document.createElement('div');
    holder.append(box);
    const ev = PV.lines.a1;
    const shown = {a1: ev, help_box: PV.lines.help_box};
    const probe = document.createElement('div');
    const ride = AS.ridePlace(a, cfg.areas, pvEffects(), cfg.profile_opts || {}, shown, {}, W, H,
        (o, e) => AS.measureBox(probe, o, cfg.style, cfg.profile_opts || {}, e, H / 1080, H, o.w * W));
    const place = {W, H, ox: r.x, oy: r.y, areaW: a.w * W, areaH: a.h * H, ride};
    AS.drawLine(
        box, a,
        {style: cfg.style, opts: cfg.profile_opts || {}, fxAll: pvEffects(), ev, cover: null, k: H / 1080, sizeH: H, place});
    const theirs = box.getBoundingClientRect();
    holder.remove();
    return [mine.x, mine.y, mine.width, mine.height].map((v, i) => Math.abs(v - [theirs.x, theirs.y, theirs.width, theirs.height][i]));
  });
  assert.ok(same.every((d) => d < 0.5), JSON.stringify(same));

  // A game page: only the read-area boxes of the listed areas, no line; the help box waits for the page to go.
  await page.evaluate((v) => __qvEmit('screen', v), message('screen:pause', {labels: []}));
  const page1 = await look();
  assert.deepEqual(page1.drawn.map((d) => d.slice(0, 2)), [['renderScreen', 'screen'], ['renderPhone', 'phone'], ['renderButtons', 'buttons']]);
  assert.deepEqual([page1.bands.length, page1.boxes], [0, 1]);
  // An unlisted area switched off, or without text, is not drawn.
  await page.evaluate(() => {
    __qvEmit('screen', null);
    cfg.areas[1].enabled = false;
  });
  assert.equal((await look()).bands.length, 1);
  await page.evaluate((v) => {
    cfg.areas[1].enabled = true;
    __qvEmit('translation', v);
  }, message('translation:cleared', {area: 'help_box', at: 2}));
  assert.equal((await look()).bands.length, 1);

  // With the drawing library itself: the game page's layer stays from draw to draw, so a page that did not change is
  // left as it was drawn; no page, nothing left in it.
  const kept = await page.evaluate((pause) => {
    Object.assign(pageLayers, window.__real);
    __qvEmit('screen', pause);
    const layer = () => document.querySelector('#pv-page [data-layer="screen"]');
    const first = [layer(), layer().firstChild];
    drawLayer();
    drawLayer();
    const again = [layer(), layer().firstChild];
    const layers = document.querySelectorAll('#pv-page [data-layer="screen"]').length;
    __qvEmit('screen', null);
    return {drawn: first[1] !== null, same: first[0] === again[0] && first[1] === again[1], layers, left: layer().childNodes.length};
  }, message('screen:pause'));
  assert.deepEqual(kept, {drawn: true, same: true, layers: 1, left: 0});
  await m.close();
});

// The program's own frame poll (the stream-recording page server of the test host) feeding the page: pictures are
// stored in the host's preview slots as the preview and the console-stream producers store them.
test('the program\'s frame poll: 204 asks again, JPEG and YUY2 pictures with their numbers and colours, odd YUY2 skipped, live false ends the loop', {timeout: 180000}, async () => {
  const m = await openMain(browser, errors, {clock: false});
  const {page, host} = m;
  const port = (await host.command('obs')).split(' ')[1];
  const url = `http://127.0.0.1:${port}/preview`;
  const afters = [];
  page.on('request', (r) => {
    if (r.url().startsWith(url)) afters.push(new URL(r.url()).searchParams.get('after'));
  });
  // Each drawn YUY2 frame is read back in the same task as its drawing (the canvas keeps no buffer afterwards).
  await page.evaluate(() => {
    window.__yuy2 = [];
    const draw = drawYuy2;
    window.drawYuy2 = (bytes, w, h, bt709, full) => {
      const r = draw(bytes, w, h, bt709, full);
      if (r === true) {
        const {gl} = PV.gl;
        const px = new Uint8Array(w * h * 4);
        gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
        const out = new Uint8Array(w * h * 4);
        for (let y = 0; y < h; ++y) out.set(px.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
        let s = '';
        for (const x of out) s += String.fromCharCode(x);
        window.__yuy2.push({w, h, bt709, full, rgba: btoa(s)});
      }
      return r;
    };
  });
  const store = async (line) => {
    const answer = await host.command(line);
    assert.match(answer, /^stored \d+$/);
    return answer.split(' ')[1];
  };
  const asksAfter = async (seq) => {
    for (const end = Date.now() + 20000; !afters.includes(seq) && Date.now() < end;) await sleep(20);
    assert.ok(afters.includes(seq), `an ask after ${seq}: ${afters}`);
  };

  // No picture yet: the poll holds a second, answers 204 and the page asks again at once.
  await emitFrame(page, {preview_url: url});
  for (const end = Date.now() + 20000; afters.length < 3 && Date.now() < end;) await sleep(20);
  assert.deepEqual(afters.slice(0, 3), ['0', '0', '0']);
  assert.equal(await page.evaluate(() => document.getElementById('pv-pic').hidden && document.getElementById('pv-gl').hidden), true);

  const jpeg = await jpegOf(page);
  const first = await store(`jpeg ${jpeg.toString('base64')}`);
  await until(page, () => !document.getElementById('pv-pic').hidden);
  await asksAfter(first);
  assert.ok((await shown(page)).src.startsWith('blob:'));

  const w = 64;
  const h = 36;
  const pic = yuy2Picture(w, h);
  const seqs = [];
  for (const [matrix, range] of [['601', 'limited'], ['601', 'full'], ['709', 'limited'], ['709', 'full']]) {
    const before = await page.evaluate(() => window.__yuy2.length);
    const seq = await store(`raw ${w} ${h} ${matrix} ${range} ${pic.toString('base64')}`);
    seqs.push(seq);
    await until(page, (n) => window.__yuy2.length > n, before);
    await asksAfter(seq);
    const drawn = await page.evaluate(() => window.__yuy2.at(-1));
    assert.deepEqual([drawn.w, drawn.h, drawn.bt709, drawn.full], [w, h, matrix === '709', range === 'full'], 'the headers');
    const ref = Buffer.from((await host.command(`yuy2 ${w} ${h} ${matrix} ${range} ${pic.toString('base64')}`)).slice(5), 'base64');
    const got = Buffer.from(drawn.rgba, 'base64');
    let worst = 0;
    for (let i = 0; i < got.length; ++i) if (i % 4 !== 3) worst = Math.max(worst, Math.abs(got[i] - ref[i]));
    assert.ok(worst <= 2, `${matrix}/${range}: off by ${worst}`);
  }
  const yuy = await shown(page);
  assert.deepEqual([yuy.pic, yuy.gl, yuy.canvas], [false, true, [w, h]]);

  // A stored picture whose bytes don't fit its size is skipped; the loop goes on.
  const drawnBefore = await page.evaluate(() => window.__yuy2.length);
  const odd = await store(`raw ${w} ${h} 709 limited ${pic.subarray(0, w * h * 2 - 4).toString('base64')}`);
  await asksAfter(odd);
  assert.equal(await page.evaluate(() => window.__yuy2.length), drawnBefore);
  assert.deepEqual((await shown(page)).canvas, [w, h]);

  const last = await store(`jpeg ${jpeg.toString('base64')}`);
  await until(page, () => !document.getElementById('pv-pic').hidden);
  await asksAfter(last);
  const back = await shown(page);
  assert.deepEqual([back.pic, back.gl], [true, false]);
  // Every ask carried the number of the picture before it.
  assert.deepEqual([...new Set(afters)], ['0', first, ...seqs, odd, last]);

  // Not live: the ask on its way ends with the poll's 204 and no other follows.
  await emitFrame(page, {live: false});
  await sleep(1500);
  const n = afters.length;
  await sleep(1500);
  assert.equal(afters.length, n, 'no asks once not live');
  await m.close();
});
