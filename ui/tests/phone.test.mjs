// The second phone in Chromium, on the overlay page as the test host serves it. One page load; the phone's held
// tables live as long as the page, so the tests run in order and each uses a chat of its own. Time is the page's
// Date.now, moved by the tests.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {openOverlayPage} from '../../app/tests/page_host/harness.mjs';
import {element, message} from './messages.mjs';

// The engine's own phone views (messages.mjs): a chat read twice with a card and a sticker left of it, one with a lone
// sticker, and a chat list read without corners.
const VIEWS = {
  card_icon: [message('phone:card_icon:0'), message('phone:card_icon:1')],
  lone_sticker: [message('phone:lone_sticker:0'), message('phone:lone_sticker:1')],
  list_flat: message('phone:list_flat:0'),
};
// Views of a chat held straight (its corners found) and of a screen read without corners, with `changes`; and their
// pieces in the engine's forms, changed in their values only: the title, a bubble, a piece without bubble (a card, a
// label), a sender's named bubble, and a piece read without corners.
const chat = (changes) => message('phone:card_icon:1', changes);
const flat = (changes) => message('phone:list_flat:0', changes);
const title = (ar) => element('phone:card_icon:0', 'pieces', {ar}, (p) => p.title);
const bubble = (changes) => element('phone:card_icon:0', 'pieces', changes, (p) => !p.title && p.box_uv);
const plain = (changes) => element('phone:card_icon:0', 'pieces', changes, (p) => !p.title && !p.box_uv);
const named = (changes) => element('phone', 'pieces', changes, (p) => p.name && !p.avatar);
const unplaced = (changes) => element('phone:list_flat:0', 'pieces', changes, (p) => p.label);
// The engine's eight corner numbers of a phone held straight at (x, y), its screen w × h of the picture.
const quadAt = (x, y = 0.25, w = 0.15, h = 0.5) => [x, y, x + w, y, x + w, y + h, x, y + h];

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
  });
});
after(async () => {
  if (overlay) assert.deepEqual(overlay.errors, []);
  await overlay?.close();
});

test('the side of the game phone with more room, held until the other has a quarter more', async () => {
  // Equal room the first time; then the right has 1.2 and 1.3 times the left's room.
  const W = 1920;
  const gap = 0.012 * W;
  const sideB = 2 * 0.045 * 0.1 * W;
  const at = (k) => {
    // roomL = x·W − 2gap − 2side, roomR = W − (x + 0.1)·W − 2gap − 2side, roomR = k·roomL.
    const c = 2 * gap + sideB;
    return ((W - 0.1 * W - c) + k * c) / (W * (1 + k));
  };
  const views = [0.45, at(1.2), at(1.3), at(1.2), at(1 / 1.3)].map((x) => [x, flat({list: false, screen: [x, 0.25, 0.1, 0.5],
    pieces: [unplaced({rect: [x + 0.01, 0.3, 0.05, 0.02], ar: 'مرحبا', label: false})]})]);
  const r = await page.evaluate((views) => views.map(([x, view]) => {
    AS.renderPhone(root, view);
    const body = root.querySelector('.phone-body');
    tick(100);
    return rect(body).x < x * 1920 ? 'left' : 'right';
  }), views);
  assert.deepEqual(r, ['left', 'left', 'right', 'right', 'left']);
});

test('held boxes: near readings change nothing, a far one wins after five in a row; near keys', async () => {
  const r = await page.evaluate(() => {
    const hold = (b) => AS.holdBox('t|a', b, 100);
    const out = {first: hold([10, 10, 50, 20]), near: hold([13, 12, 47, 23])};
    out.far = [];
    for (let i = 0; i < 5; i++) out.far.push(hold([16, 10, 50, 20])[0]);
    out.broken = [];
    for (const x of [26, 26, 40, 26, 26, 26, 26, 26]) out.broken.push(hold([x, 10, 50, 20])[0]);
    AS.holdBox('t|p#0-40', [5, 40, 10, 10], 100);
    out.keys = [AS.nearKey('t|p', [10, 44, 10, 10], 100), AS.nearKey('t|p', [20, 40, 10, 10], 100)];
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
    el.style.transform = AS.matrix3d(corners, dst);
    const got = [...el.children].map((m) => [m.getBoundingClientRect().x, m.getBoundingClientRect().y]);
    el.remove();
    return {got, dst, singular: AS.matrix3d([[0, 0], [1, 1], [2, 2], [3, 3]], dst)};
  });
  r.got.forEach(([x, y], i) => assert.ok(Math.abs(x - r.dst[i][0]) < 0.5 && Math.abs(y - r.dst[i][1]) < 0.5, `${r.got}`));
  assert.equal(r.singular, null);
});

test('flat phone: a label stays a label, a scroll drops the held places, a missing phone replays for 700 ms', async () => {
  const P = (pieces) => chat({quad: quadAt(0.6), screen: [0.6, 0.25, 0.15, 0.5], pieces: [title('لامار'), ...pieces]});
  const label = (as, y = 0.3) => plain({uv: [0.3, y, 0.4, 0.04], ar: 'رسالة جديدة', label: as});
  const talk = (y) => named({uv: [0.05, y, 0.6, 0.05], box_uv: [0.04, y - 0.01, 0.62, 0.07], name: 'Lamar', ar: 'أين أنت؟'});
  const views = {
    labelled: P([label(true), talk(0.5)]), unlabelled: P([label(false), talk(0.5)]),
    // Everything moves up by 3 % of the screen's height: a scroll, so the bubble follows at once.
    scrolled: P([label(true, 0.27), talk(0.47)]),
    bare: message('phone:list_flat:0', {pieces: []}), alone: P([talk(0.5)]),
  };
  const r = await page.evaluate((V) => {
    const out = {};
    const labelled = () => [...root.querySelectorAll('.phone-panel > div')].find((e) => e.textContent === 'رسالة جديدة');
    for (let i = 0; i < 9; i++) {
      AS.renderPhone(root, V.labelled);
      tick(100);
    }
    AS.renderPhone(root, V.unlabelled);
    out.label = labelled().style.transform;
    const top = () => parseFloat([...root.querySelectorAll('.phone-panel > div')].find((e) => e.textContent.includes('أين')).style.top);
    out.before = top();
    tick(100);
    AS.renderPhone(root, V.scrolled);
    out.after = top();
    out.qh = 360 * AS.PHONE_QUAD.aspect;
    tick(500);
    AS.renderPhone(root, V.bare);
    out.at500 = root.querySelectorAll('.phone-body').length;
    tick(200);
    AS.renderPhone(root, null);
    out.at700 = root.querySelectorAll('.phone-body').length;
    // The body is mapped onto the corners beside the game's phone.
    tick(5000);
    AS.renderPhone(root, V.alone);
    out.transform = root.querySelector('.phone-body').style.transform;
    return out;
  }, views);
  assert.equal(r.label, 'translateX(-50%)', 'one bubble reading among nine label readings');
  assert.ok(Math.abs(r.before - r.after - 0.03 * r.qh) < 1, `${r.before} → ${r.after}`);
  assert.equal(r.at500, 1);
  assert.equal(r.at700, 0);
  assert.match(r.transform, /^matrix3d\(/);
});

test('chat text: one size for the chat, a bubble that cannot fit at 0.75 of it gets its own; overflow redraws smaller', async () => {
  const fs = Math.max(11, 0.04 * 0.1 * 1920);
  const th = 0.5 * 1080;
  const y = (1.21 * th - 1.29 * fs + 0.25 * 1080) / 1080;
  const list = (y, ar) => flat({list: false, pieces: [unplaced({rect: [0.21, y, 0.05, 0.02], ar})]});
  const views = {
    chat: chat({quad: quadAt(0.6), screen: [0.6, 0.25, 0.15, 0.5], pieces: [title('فرانكلين'),
      bubble({uv: [0.05, 0.2, 0.5, 0.05], box_uv: [0.04, 0.19, 0.6, 0.08], ar: 'نعم'}),
      bubble({uv: [0.05, 0.5, 0.3, 0.03], box_uv: [0.04, 0.5, 0.3, 0.04], ar: 'هذه رسالة طويلة جدا لا تتسع في فقاعتها الصغيرة أبدا مهما حاولنا'})]}),
    // Overflow, drawn flat beside the screen: a label well below the screen's foot, and one far past it.
    below: list(y, 'اليوم'), far: list(4, 'أمس وغدا'),
  };
  const r = await page.evaluate((V) => {
    AS.renderPhone(root, V.chat);
    const sizes = [...root.querySelectorAll('.phone-panel > div')].filter((e) => e.style.height && e.textContent.length > 2)
        .filter((e) => !e.textContent.includes('فرانكلين')).map((e) => [e.textContent.length, parseFloat(e.style.fontSize)]);
    const fits = [];
    const M = AS.PHONE_FIT;
    const set = M.set;
    M.set = function(k, v) {
      fits.push(v);
      return set.call(this, k, v);
    };
    AS.renderPhone(root, V.below);
    const far = [];
    M.set = function(k, v) {
      far.push(v);
      return set.call(this, k, v);
    };
    AS.renderPhone(root, V.far);
    M.set = set;
    return {sizes, fs: 0.045 * 360, fits, far};
  }, views);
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
  const P = (pieces, more = {}) => chat({quad: quadAt(0.6), screen: [0.6, 0.25, 0.15, 0.5], pieces: [title('كارل'), ...pieces], ...more});
  const msg = (y, ar = 'قابلني هنا') => bubble({uv: [0.06, y, 0.5, 0.04], box_uv: [0.04, y - 0.01, 0.6, 0.06], ar});
  const card = plain({uv: [0.1, 0.36, 0.3, 0.03], ar: 'Grove Street'});
  const views = {
    first: P([msg(0.3), card]), scrolled: P([msg(0.1), card]),
    photos: P([msg(0.2, 'انظر إلى هذه الصورة')], {photos: [[0.08, 0.26, 0.5, 0.2], [0.1, 0.8, 0.4, 0.1]]}),
  };
  const r = await page.evaluate((V) => {
    tick(5000);
    const cards = () => [...root.querySelectorAll('.phone-panel > div')].filter((e) => e.style.background.includes('rgba(0, 0, 0, 0.04'))
        .map((e) => e.textContent);
    const bubbleText = () => [...root.querySelectorAll('.phone-panel > div')].filter((e) => e.style.lineHeight === '1.4')
        .map((e) => e.textContent);
    const out = {};
    AS.renderPhone(root, V.first);
    out.first = {cards: cards(), bubbles: bubbleText()};
    tick(100);
    // The message scrolled far above: too far for a new card, but this text is known as a card in this chat.
    AS.renderPhone(root, V.scrolled);
    out.known = {cards: cards(), bubbles: bubbleText()};
    tick(5000);
    const qh = 360 * AS.PHONE_QUAD.aspect;
    AS.renderPhone(root, V.photos);
    const owner = [...root.querySelectorAll('.phone-panel > div')].find((e) => e.textContent === 'انظر إلى هذه الصورة');
    out.owner = {top: parseFloat(owner.style.top), bottom: parseFloat(owner.style.top) + parseFloat(owner.style.height)};
    const lone = root.querySelector('.phone-panel').firstElementChild;
    out.lone = {top: parseFloat(lone.style.top), h: parseFloat(lone.style.height), bg: lone.style.backgroundColor};
    out.qh = qh;
    return out;
  }, views);
  assert.deepEqual(r.first.cards, ['Grove Street']);
  assert.ok(!r.first.bubbles.includes('Grove Street'));
  assert.deepEqual(r.known.cards, ['Grove Street']);
  const fs = 0.045 * 360;
  assert.ok(r.owner.bottom >= 0.46 * r.qh + 0.4 * fs - 1, `${r.owner.bottom}`);
  assert.ok(r.owner.top <= 0.2 * r.qh, `${r.owner.top}`);
  assert.ok(Math.abs(r.lone.top - (0.8 * r.qh - 0.45 * fs)) < 1 && Math.abs(r.lone.h - (0.1 * r.qh + 0.9 * fs)) < 1, JSON.stringify(r.lone));
  assert.equal(r.lone.bg, 'rgb(224, 224, 224)', "the other person's colour, as the engine gives every piece its own");
});

test('flat phone: a card takes the sticker left of it as its icon and keeps it; a lone sticker gets a bubble for 1500 ms', async () => {
  const r = await page.evaluate(({card_icon: [withSticker, without], lone_sticker: [lone, after]}) => {
    tick(5000);
    const fs = 0.045 * 360;
    const cardEl = () => [...root.querySelectorAll('.phone-panel > div')].find((e) => e.textContent === 'Sandy Shores');
    const icon = () => {
      const c = cardEl();
      const img = c && c.querySelector('img');
      return img ? {h: parseFloat(img.style.height), box: parseFloat(c.style.height), first: c.firstChild === img} : null;
    };
    const out = {};
    AS.renderPhone(root, withSticker);
    out.first = icon();
    tick(2000);
    AS.renderPhone(root, without);
    out.kept = icon();
    // The other chat: a sticker beside no piece, and one on the message's line, which is not alone.
    tick(5000);
    const qh = 360 * AS.PHONE_QUAD.aspect;
    const stickers = () => [...root.querySelectorAll('.phone-panel > div')].filter((e) => e.children.length === 1 && e.firstChild.tagName === 'IMG')
        .map((e) => ({left: parseFloat(e.style.left), top: parseFloat(e.style.top), w: parseFloat(e.style.width), h: parseFloat(e.style.height),
          bg: e.style.backgroundColor, pad: e.style.padding, img: [parseFloat(e.firstChild.style.width), parseFloat(e.firstChild.style.height)]}));
    AS.renderPhone(root, lone);
    out.lone = stickers();
    tick(1000);
    AS.renderPhone(root, after);
    out.at1000 = stickers().length;
    tick(600);
    AS.renderPhone(root, after);
    out.at1600 = stickers().length;
    out.qh = qh;
    out.fs = fs;
    return out;
  }, VIEWS);
  const {fs, qh} = r;
  // The card's box is its words padded by 0.55·fs above and below; the icon is 0.72 of it, before the words.
  assert.ok(r.first && r.first.first, JSON.stringify(r.first));
  assert.ok(Math.abs(r.first.box - (0.03 * qh + 1.1 * fs)) < 0.01 && Math.abs(r.first.h - 0.72 * r.first.box) < 0.01, JSON.stringify(r.first));
  assert.deepEqual(r.kept, r.first, 'remembered once found');
  assert.equal(r.lone.length, 1, 'the sticker on the message line is not alone');
  const [k] = r.lone;
  assert.ok(Math.abs(k.left - (0.1 * 360 - 0.45 * fs)) < 0.01 && Math.abs(k.top - (0.6 * qh - 0.45 * fs)) < 0.01, JSON.stringify(k));
  assert.ok(Math.abs(k.w - (0.12 * 360 + 0.9 * fs)) < 0.01 && Math.abs(k.h - (0.07 * qh + 0.9 * fs)) < 0.01, JSON.stringify(k));
  assert.equal(k.bg, 'rgb(224, 224, 224)', "the other person's colour");
  assert.equal(k.pad, `${0.45 * fs}px`);
  assert.ok(Math.abs(k.img[0] - 0.12 * 360) < 0.01 && Math.abs(k.img[1] - 0.07 * qh) < 0.01);
  assert.equal(r.at1000, 1, 'a reading without stickers keeps those of the last 1500 ms');
  assert.equal(r.at1600, 0);
});

test('chat list beside the phone, not flat: section header, rows stacked across the column with avatar or preview', async () => {
  const r = await page.evaluate((P) => {
    tick(5000);
    AS.renderPhone(root, P);
    const body = root.querySelector('.phone-body');
    const panel = root.querySelector('.phone-panel');
    const [head, ...rows] = panel.children;
    const box = (e) => ({left: parseFloat(e.style.left), top: parseFloat(e.style.top), w: e.getBoundingClientRect().width, h: e.getBoundingClientRect().height});
    return {
      body: body.getBoundingClientRect().x, transform: body.style.transform,
      head: {text: head.textContent, colour: head.style.color, fs: parseFloat(head.style.fontSize), ...box(head)},
      rows: rows.map((e) => ({
        ...box(e), bg: e.style.backgroundColor, text: e.textContent,
        imgs: [...e.querySelectorAll('img')].map((i) => [parseFloat(i.style.width) || null, parseFloat(i.style.height)]),
      })),
    };
  }, VIEWS.list_flat);
  const W = 1920;
  const colW = 0.1 * W;
  // Rows 0.06 of the picture apart: fs = min(max(11, 0.04·colW), pitch / 4.3) = 11.
  const fs = 11;
  const pad = 0.5 * fs;
  assert.ok(Math.abs(r.body - (0.3 * W + 0.012 * W)) < 0.5, `more room on the right: ${r.body}`);
  assert.equal(r.transform, '');
  assert.deepEqual([r.head.text, r.head.colour, r.head.fs], ['اليوم', 'rgb(122, 124, 136)', 0.9 * fs]);
  assert.equal(r.rows.length, 3);
  for (const row of r.rows) {
    assert.ok(Math.abs(row.left - pad) < 0.01 && Math.abs(row.w - (colW - 2 * pad)) < 0.01, JSON.stringify(row));
    assert.equal(row.bg, 'rgb(244, 244, 247)');
  }
  assert.ok(r.head.top + r.head.h <= r.rows[0].top + 0.5);
  r.rows.forEach((row, i) => i && assert.ok(row.top >= r.rows[i - 1].top + r.rows[i - 1].h + 0.3 * fs - 0.5, 'stacked, never overlapping'));
  assert.equal(r.rows[0].text, 'لاماروصلت', 'the sender written in the target language');
  assert.deepEqual(r.rows[0].imgs, [[2.9 * fs, 2.9 * fs]]);
  assert.equal(r.rows[1].text, 'فرانكلين');
  assert.deepEqual(r.rows[1].imgs, [[2.9 * fs, 2.9 * fs], [null, 1.3 * fs]], 'the avatar, then the preview picture of a row without text');
  assert.deepEqual(r.rows[2].imgs, [[2.9 * fs, 2.9 * fs], [null, 1.2 * fs]], 'the avatar, then the badge at the end');
});

test('a phone drawn again from a steady reading keeps its elements; only what changed is written', async () => {
  const r = await page.evaluate(([P]) => {
    tick(5000);
    const other = document.createElement('div');
    AS.renderPhone(root, P);
    root.appendChild(other);  // as the overlay adds its help box after the phone
    const els = () => [...root.querySelectorAll('*')];
    const first = els();
    const panel = root.querySelector('.phone-panel').innerHTML;
    const was = root.querySelector('.phone-body').style.transform;
    tick(100);
    const moved = structuredClone(P);
    moved.quad = moved.quad.map((v, i) => (i % 2 ? v : v + 0.01));
    AS.renderPhone(root, moved);
    const again = els();
    return {
      kept: again.length === first.length - 1 && again.every((e, i) => e === first[i]),
      other: other.isConnected,
      panel: root.querySelector('.phone-panel').innerHTML === panel,
      moved: /^matrix3d/.test(was) && root.querySelector('.phone-body').style.transform !== was,
    };
  }, VIEWS.card_icon);
  assert.deepEqual(r, {kept: true, other: false, panel: true, moved: true});
});
