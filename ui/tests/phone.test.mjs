// The second phone in Chromium, on the overlay page as the test host serves it. One page load; the phone's held
// tables live as long as the page, so the tests run in order and each uses a chat of its own. Time is the page's
// Date.now, moved by the tests.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {openOverlayPage} from '../../app/tests/page_host/harness.mjs';

let overlay;
let page;
before(async () => {
  overlay = await openOverlayPage('ov-phone');
  page = overlay.page;
  await page.evaluate(async () => {
    await document.fonts.load('30px "Noto Sans Arabic"', 'سلام');
    AS.setLang('ar');
    let t = Date.now();
    Date.now = () => t;
    window.tick = (ms) => (t += ms);
    window.root = document.createElement('div');
    root.style.cssText = 'position:fixed;left:0;top:0;width:1920px;height:1080px';
    document.body.appendChild(root);
    window.rect = (el) => {
      const r = el.getBoundingClientRect();
      return {x: r.x, y: r.y, w: r.width, h: r.height};
    };
    // A phone held straight at the picture's middle, its screen 0.15 × 0.5 of the picture.
    window.quadAt = (x, y = 0.25, w = 0.15, h = 0.5) => [[x, y], [x + w, y], [x + w, y + h], [x, y + h]];
  });
});
after(async () => {
  if (overlay) assert.deepEqual(overlay.errors, []);
  await overlay?.close();
});

test('the side of the game phone with more room, held until the other has a quarter more', async () => {
  const r = await page.evaluate(() => {
    const side = (x) => {
      AS.renderPhone(root, {screen: [x, 0.25, 0.1, 0.5], pieces: [{rect: [x + 0.01, 0.3, 0.05, 0.02], ar: 'مرحبا'}]});
      const body = root.querySelector('.phone-body');
      tick(100);
      return rect(body).x < x * 1920 ? 'left' : 'right';
    };
    // Equal room the first time; then the right has 1.2 and 1.3 times the left's room.
    const W = 1920;
    const gap = 0.012 * W;
    const sideB = 2 * 0.045 * 0.1 * W;
    const at = (k) => {
      // roomL = x·W − 2gap − 2side, roomR = W − (x + 0.1)·W − 2gap − 2side, roomR = k·roomL.
      const c = 2 * gap + sideB;
      return ((W - 0.1 * W - c) + k * c) / (W * (1 + k));
    };
    return [side(0.45), side(at(1.2)), side(at(1.3)), side(at(1.2)), side(at(1 / 1.3))];
  });
  assert.deepEqual(r, ['left', 'left', 'right', 'right', 'left']);
});

test('held boxes: near readings change nothing, a far one wins after five in a row; near keys', async () => {
  const r = await page.evaluate(() => {
    const hold = (b) => AS._holdBox('t|a', b, 100);
    const out = {first: hold([10, 10, 50, 20]), near: hold([13, 12, 47, 23])};
    out.far = [];
    for (let i = 0; i < 5; i++) out.far.push(hold([16, 10, 50, 20])[0]);
    out.broken = [];
    for (const x of [26, 26, 40, 26, 26, 26, 26, 26]) out.broken.push(hold([x, 10, 50, 20])[0]);
    AS._holdBox('t|p#0-40', [5, 40, 10, 10], 100);
    out.keys = [AS._nearKey('t|p', [10, 44, 10, 10], 100), AS._nearKey('t|p', [20, 40, 10, 10], 100)];
    return out;
  });
  assert.deepEqual(r.first, [10, 10, 50, 20]);
  assert.deepEqual(r.near, [10, 10, 50, 20], '3 % of the column off stays');
  assert.deepEqual(r.far, [10, 10, 10, 10, 16], '6 % off moves on the fifth reading in a row');
  assert.deepEqual(r.broken, [16, 16, 16, 16, 16, 16, 16, 26], 'an odd reading restarts the count');
  assert.equal(r.keys[0], 't|p#0-40');
  assert.match(r.keys[1], /^t\|p#\d+-40$/);
  assert.notEqual(r.keys[1], 't|p#0-40');
});

test('matrix3d maps the four corners onto their targets; a singular set gives none', async () => {
  const r = await page.evaluate(() => {
    const el = document.createElement('div');
    el.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;transform-origin:0 0';
    const corners = [[0, 0], [200, 0], [200, 100], [0, 100]];
    for (const [x, y] of corners) {
      const m = document.createElement('div');
      m.style.cssText = `position:absolute;left:${x}px;top:${y}px;width:0;height:0`;
      el.appendChild(m);
    }
    document.body.appendChild(el);
    const dst = [[310, 120], [520, 160], [500, 330], [300, 290]];
    el.style.transform = AS._matrix3d(corners, dst);
    const got = [...el.children].map((m) => [m.getBoundingClientRect().x, m.getBoundingClientRect().y]);
    el.remove();
    return {got, dst, singular: AS._matrix3d([[0, 0], [1, 1], [2, 2], [3, 3]], dst)};
  });
  r.got.forEach(([x, y], i) => assert.ok(Math.abs(x - r.dst[i][0]) < 0.5 && Math.abs(y - r.dst[i][1]) < 0.5, `${r.got}`));
  assert.equal(r.singular, null);
});

test('flat phone: a label stays a label, a scroll drops the held places, a missing phone replays for 700 ms', async () => {
  const r = await page.evaluate(() => {
    const out = {};
    const title = {rect: [0, 0, 0, 0], uv: [0.1, 0.02, 0.5, 0.05], title: true, ar: 'لامار'};
    const P = (pieces) => ({quad: quadAt(0.6), screen: [0.6, 0.25, 0.15, 0.5], pieces: [title, ...pieces]});
    const label = (as) => ({rect: [0, 0, 0, 0], uv: [0.3, 0.3, 0.4, 0.04], ar: 'رسالة جديدة', ...(as ? {label: 'New message'} : {})});
    const bubble = (y) => ({rect: [0, 0, 0, 0], uv: [0.05, y, 0.6, 0.05], box_uv: [0.04, y - 0.01, 0.62, 0.07], name: 'Lamar', ar: 'أين أنت؟'});
    const labelled = () => [...root.querySelectorAll('.phone-panel > div')].find((e) => e.textContent === 'رسالة جديدة');
    for (let i = 0; i < 9; i++) {
      AS.renderPhone(root, P([label(true), bubble(0.5)]));
      tick(100);
    }
    AS.renderPhone(root, P([label(false), bubble(0.5)]));
    out.label = labelled().style.transform;
    const top = () => parseFloat([...root.querySelectorAll('.phone-panel > div')].find((e) => e.textContent.includes('أين')).style.top);
    out.before = top();
    tick(100);
    // Everything moves up by 3 % of the screen's height: a scroll, so the bubble follows at once.
    AS.renderPhone(root, P([{...label(true), uv: [0.3, 0.27, 0.4, 0.04]}, bubble(0.47)]));
    out.after = top();
    out.qh = 360 * AS._phone.PHONE_QUAD.aspect;
    tick(500);
    AS.renderPhone(root, {pieces: []});
    out.at500 = root.querySelectorAll('.phone-body').length;
    tick(200);
    AS.renderPhone(root, null);
    out.at700 = root.querySelectorAll('.phone-body').length;
    // The body is mapped onto the corners beside the game's phone.
    tick(5000);
    AS.renderPhone(root, P([bubble(0.5)]));
    out.transform = root.querySelector('.phone-body').style.transform;
    return out;
  });
  assert.equal(r.label, 'translateX(-50%)', 'one bubble reading among nine label readings');
  assert.ok(Math.abs(r.before - r.after - 0.03 * r.qh) < 1, `${r.before} → ${r.after}`);
  assert.equal(r.at500, 1);
  assert.equal(r.at700, 0);
  assert.match(r.transform, /^matrix3d\(/);
});

test('chat text: one size for the chat, a bubble that cannot fit at 0.75 of it gets its own; overflow redraws smaller', async () => {
  const r = await page.evaluate(() => {
    const title = {rect: [0, 0, 0, 0], uv: [0.1, 0.02, 0.5, 0.05], title: true, ar: 'فرانكلين'};
    const P = (pieces) => ({quad: quadAt(0.6), screen: [0.6, 0.25, 0.15, 0.5], pieces: [title, ...pieces]});
    AS.renderPhone(root, P([
      {rect: [0, 0, 0, 0], uv: [0.05, 0.2, 0.5, 0.05], box_uv: [0.04, 0.19, 0.6, 0.08], ar: 'نعم'},
      {rect: [0, 0, 0, 0], uv: [0.05, 0.5, 0.3, 0.03], box_uv: [0.04, 0.5, 0.3, 0.04], ar: 'هذه رسالة طويلة جدا لا تتسع في فقاعتها الصغيرة أبدا مهما حاولنا'},
    ]));
    const sizes = [...root.querySelectorAll('.phone-panel > div')].filter((e) => e.style.height && e.textContent.length > 2)
        .filter((e) => !e.textContent.includes('فرانكلين')).map((e) => [e.textContent.length, parseFloat(e.style.fontSize)]);
    // Overflow, drawn flat beside the screen: a label well below the screen's foot.
    const fits = [];
    const M = AS._phone.PHONE_FIT;
    const set = M.set;
    M.set = function(k, v) {
      fits.push(v);
      return set.call(this, k, v);
    };
    const fs = Math.max(11, 0.04 * 0.1 * 1920);
    const th = 0.5 * 1080;
    const y = (1.21 * th - 1.29 * fs + 0.25 * 1080) / 1080;
    AS.renderPhone(root, {screen: [0.2, 0.25, 0.1, 0.5], list: false, pieces: [{rect: [0.21, y, 0.05, 0.02], label: 'x', ar: 'اليوم'}]});
    const far = [];
    M.set = function(k, v) {
      far.push(v);
      return set.call(this, k, v);
    };
    AS.renderPhone(root, {screen: [0.2, 0.25, 0.1, 0.5], pieces: [{rect: [0.21, 4, 0.05, 0.02], label: 'x', ar: 'أمس وغدا'}]});
    M.set = set;
    return {sizes, fs: 0.045 * 360, fits, far};
  });
  const full = 1.15 * r.fs;
  const [short, long] = r.sizes.sort((a, b) => a[0] - b[0]);
  assert.ok(Math.abs(short[1] - full) < 0.01, JSON.stringify(r.sizes));
  assert.ok(long[1] < 0.75 * full && long[1] >= 0.4 * r.fs, JSON.stringify(r.sizes));
  assert.ok(Math.abs(r.fits[0] - 0.909) < 0.01, `${r.fits}`);
  assert.ok(r.fits.every((f, i) => i === 0 || f < r.fits[i - 1]));
  assert.ok(r.fits.at(-1) <= 0.55 && (r.fits.length < 2 || r.fits.at(-2) > 0.55), `${r.fits}`);
  assert.deepEqual(r.far, [0.55], 'far past the foot: straight to 0.55, then no more');
});

test('flat phone: a card stays a card in its chat, a photo grows its owner message, a lone photo gets its own bubble', async () => {
  const r = await page.evaluate(() => {
    tick(5000);
    const title = {rect: [0, 0, 0, 0], uv: [0.1, 0.02, 0.5, 0.05], title: true, ar: 'كارل'};
    const P = (pieces, more = {}) => ({quad: quadAt(0.6), screen: [0.6, 0.25, 0.15, 0.5], pieces: [title, ...pieces], ...more});
    const msg = (y, ar = 'قابلني هنا') => ({rect: [0, 0, 0, 0], uv: [0.06, y, 0.5, 0.04], box_uv: [0.04, y - 0.01, 0.6, 0.06], ar});
    const card = {rect: [0, 0, 0, 0], uv: [0.1, 0.36, 0.3, 0.03], ar: 'Grove Street'};
    const cards = () => [...root.querySelectorAll('.phone-panel > div')].filter((e) => e.style.background.includes('rgba(0, 0, 0, 0.04'))
        .map((e) => e.textContent);
    const bubbleText = () => [...root.querySelectorAll('.phone-panel > div')].filter((e) => e.style.lineHeight === '1.4')
        .map((e) => e.textContent);
    const out = {};
    AS.renderPhone(root, P([msg(0.3), card]));
    out.first = {cards: cards(), bubbles: bubbleText()};
    tick(100);
    // The message scrolled far above: too far for a new card, but this text is known as a card in this chat.
    AS.renderPhone(root, P([msg(0.1), card]));
    out.known = {cards: cards(), bubbles: bubbleText()};
    tick(5000);
    const qh = 360 * AS._phone.PHONE_QUAD.aspect;
    AS.renderPhone(root, P([msg(0.2, 'انظر إلى هذه الصورة')], {photos: [[0.08, 0.26, 0.5, 0.2], [0.1, 0.8, 0.4, 0.1]]}));
    const owner = [...root.querySelectorAll('.phone-panel > div')].find((e) => e.textContent === 'انظر إلى هذه الصورة');
    out.owner = {top: parseFloat(owner.style.top), bottom: parseFloat(owner.style.top) + parseFloat(owner.style.height)};
    const lone = root.querySelector('.phone-panel').firstElementChild;
    out.lone = {top: parseFloat(lone.style.top), h: parseFloat(lone.style.height), bg: lone.style.backgroundColor};
    out.qh = qh;
    return out;
  });
  assert.deepEqual(r.first.cards, ['Grove Street']);
  assert.ok(!r.first.bubbles.includes('Grove Street'));
  assert.deepEqual(r.known.cards, ['Grove Street']);
  const fs = 0.045 * 360;
  assert.ok(r.owner.bottom >= 0.46 * r.qh + 0.4 * fs - 1, `${r.owner.bottom}`);
  assert.ok(r.owner.top <= 0.2 * r.qh, `${r.owner.top}`);
  assert.ok(Math.abs(r.lone.top - (0.8 * r.qh - 0.45 * fs)) < 1 && Math.abs(r.lone.h - (0.1 * r.qh + 0.9 * fs)) < 1, JSON.stringify(r.lone));
  assert.equal(r.lone.bg, 'rgb(244, 244, 246)');
});
