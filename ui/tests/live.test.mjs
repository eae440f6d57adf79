// The LAN live page in Chromium against a loopback stand-in of the LAN page server (live.json, control, snapshot and
// the asset set). The 700 ms poll runs on Playwright's clock; each test gets a fresh page and a fresh server.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchBrowser} from '../../app/tests/page_host/harness.mjs';
import {until} from './main_page.mjs';
import {element, message, segments} from './messages.mjs';
import {json, startPageServer, text} from './page_server.mjs';

let browser;
const errors = [];
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  assert.deepEqual(errors, []);
  await browser?.close();
});

// The control document as the program's LAN page server writes it (messages.mjs).
const control = (changes = {}) => message('lan-control-view', {
  langs: [{code: 'fa', name: 'Persian', native: 'فارسی'}, {code: 'de', name: 'German', native: 'Deutsch'}],
  lang: 'fa', overlays: true, live: true,
  areas: [{id: 'a1', name: 'Subtitles', on: true}],
  pages: [{id: 'p1', name: {en: 'Map', fa: 'نقشه'}, on: false}], ...changes,
});
const CONTROL = control();

// A stand-in server whose live answer is `live` (lines after `after` only) and whose actions a test sets.
async function open({live = {}, viewport = {width: 420, height: 800}, storage} = {}) {
  const srv = await startPageServer();
  srv.live = message('live-document:reading', {run: 1, live: true, snap: false, lines: [], ...live});
  srv.down = false;
  srv.control = (body) => ({status: 200, body: srv.live.control});
  srv.snapshot = () => ({status: 500, body: 'no snapshot'});
  srv.route = (req, res, body, u) => {
    if (u.pathname === '/' || u.pathname === '/live') u.pathname = '/live.html';
    if (u.pathname === '/live.json') {
      if (srv.down) return text(res, 'gone', 503);
      const after = Number(u.searchParams.get('after'));
      const lines = srv.live.lines.filter((l) => l.id > after);
      return json(res, {...srv.live, lines});
    }
    if (u.pathname === '/control' && req.method === 'POST') {
      const a = srv.control(JSON.parse(body));
      return a.status === 200 ? json(res, a.body) : text(res, a.body, a.status);
    }
    if (u.pathname === '/snapshot' && req.method === 'POST') {
      const a = srv.snapshot();
      return a.status === 200 ? json(res, a.body) : text(res, a.body, a.status);
    }
    return false;
  };
  const page = await browser.newPage({viewport});
  page.on('pageerror', (e) => errors.push(String(e)));
  // The clock stands still: only the test moves it.
  // The installed clock runs until the pause, a second or more on a loaded machine: an hour before it, so that the
  // pause never lies in the past.
  await page.clock.install({time: new Date('2026-03-01T09:00:00Z')});
  await page.clock.pauseAt(new Date('2026-03-01T10:00:01Z'));
  if (storage) await page.addInitScript((s) => Object.entries(s).forEach(([k, v]) => localStorage.setItem(k, v)), storage);
  await page.goto(srv.url + 'live');
  await until(page, () => typeof Live === 'object' && Live.state.polls >= 1);
  return {srv, page, async close() {
    await page.close();
    await srv.stop();
  }};
}
// One more poll, answered and taken.
async function poll(page) {
  const n = await page.evaluate(() => Live.state.polls);
  await page.clock.runFor(700);
  await until(page, (n) => Live.state.polls > n, n);
}
const blocks = (page) => page.evaluate(() => [...document.querySelectorAll('#list .line')].map((b) => ({
  time: b.querySelector('.time').textContent, en: b.querySelector('.en').textContent,
  count: b.querySelector('.count')?.textContent ?? null, tr: b.querySelector('.tr').textContent,
  html: b.querySelector('.tr').innerHTML})));
// A line of the live document as the program records it: its English and translation as segments, the translation's
// text trimmed.
const line = (id, text, extra = {}) => {
  const en = extra.en ?? 'en ' + text;
  return element('live-document', 'lines', {id, at: 1700000000000 + id * 1000, area: 'a1', en,
    en_segs: en ? segments(en) : [], text: text.trim(), segs: segments(text), ...extra});
};

test('lines: repeats count with the newest time, recoloured lines replace, a restart shows small ids again', async () => {
  const {srv, page, close} = await open();
  try {
    assert.equal(await page.evaluate(() => document.querySelector('.wait') !== null), true);
    srv.live.lines = [line(1, 'سلام'), line(2, 'سلام'), line(3, ' سلام ')];
    await poll(page);
    let b = await blocks(page);
    assert.equal(b.length, 1);
    // The counter and the time are written in the page's language (Persian digits, as the main window's list writes
    // its times); the time is the newest line's.
    assert.equal(b[0].count, '×' + (3).toLocaleString('fa'));
    assert.equal(b[0].time, await page.evaluate((at) => new Date(at).toLocaleTimeString('fa',
      {hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23'}), 1700000003000));
    assert.match(b[0].time, /^[۰-۹]{2}:[۰-۹]{2}:[۰-۹]{2}$/);
    assert.equal(await page.evaluate(() => document.querySelector('.wait')), null);
    // The same line (area and time) sent again with the game's colours replaces its block.
    srv.live.lines.push(line(4, 'خداحافظ'), line(5, 'دیگر'),
      line(6, 'خداحافظ', {at: line(4, '').at, segs: segments(['خدا', 'name:#FF0000'], 'حافظ')}));
    await poll(page);
    b = await blocks(page);
    assert.deepEqual(b.map((x) => x.tr), ['سلام', 'خداحافظ', 'دیگر']);
    assert.match(b[1].html, /color: rgb\(255, 0, 0\)/);
    assert.deepEqual(srv.requests.filter((r) => r.path === '/live.json').map((r) => r.query.after), ['0', '0', '3']);
    // A restart: the ids begin again, the blocks stay.
    srv.live.run = 2;
    srv.live.lines = [line(1, 'نو')];
    await poll(page);
    await poll(page);
    b = await blocks(page);
    assert.deepEqual(b.map((x) => x.tr), ['سلام', 'خداحافظ', 'دیگر', 'نو']);
    assert.deepEqual(srv.requests.filter((r) => r.path === '/live.json').slice(-2).map((r) => r.query.after), ['6', '0']);
  } finally {
    await close();
  }
});

test('segments: markup stays text, breaks, dim, names, icons and their heights', async () => {
  const {srv, page, close} = await open();
  try {
    const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    srv.live.lines = [
      line(1, '<img src=x onerror=alert(1)>', {en: '<b>x</b>'}),
      line(2, 'ABCD', {en: '', segs: segments('A', '\n', ['B', 'dim'], ['C', 'name:#00ff00'], ['D', 'name:red'])}),
      line(3, '', {en: '', segs: segments(['', 'icon:' + png], ['', 'icon:data:image/jpeg;base64,AAAA'],
        ['', 'icon:2.4|' + png], ['', 'icon:0.1|' + png], ['', 'icon:0|' + png], ['', 'icon:1.2|data:image/png;base64,bad!'])}),
    ];
    await poll(page);
    const r = await page.evaluate(() => {
      const tr = [...document.querySelectorAll('#list .tr')];
      return {
        first: [tr[0].textContent, tr[0].children.length, document.querySelector('#list .en').textContent],
        second: tr[1].innerHTML,
        icons: [...tr[2].childNodes].map((n) => (n.nodeName === 'IMG' ? [n.style.height, n.style.verticalAlign] : n.textContent)),
      };
    });
    assert.deepEqual(r.first, ['<img src=x onerror=alert(1)>', 0, '<b>x</b>']);
    assert.equal(r.second, 'A<br><span style="opacity: 0.6;">B</span><span style="color: rgb(0, 255, 0);">C</span>D');
    assert.deepEqual(r.icons, [['1.2em', '-0.25em'], '🎮', ['1.6em', '-0.45em'], ['0.4em', '0.15em'], ['1.2em', '-0.25em'], '🎮']);
  } finally {
    await close();
  }
});

test('at most 200 blocks; the list sticks to the bottom', async () => {
  const {srv, page, close} = await open();
  try {
    srv.live.lines = Array.from({length: 230}, (_, i) => line(i + 1, 'سطر ' + (i + 1)));
    await poll(page);
    const b = await blocks(page);
    assert.equal(b.length, 200);
    assert.equal(b[0].tr, 'سطر 31');
    assert.equal(b[199].tr, 'سطر 230');
    assert.ok(await page.evaluate(() => {
      const s = document.scrollingElement;
      return s.scrollHeight - s.scrollTop - s.clientHeight < 2;
    }));
  } finally {
    await close();
  }
});

test('opened on a long history of long lines it shows the newest line at the bottom', async () => {
  const {srv, page, close} = await open();
  try {
    const long = 'این یک خط بلند ترجمه است که روی صفحهٔ کوچک تلفن چند بار می‌شکند و بلندتر از اندازهٔ حدسی است. ';
    srv.live.lines = Array.from({length: 150}, (_, i) => line(i + 1, long.repeat(3) + (i + 1)));
    await poll(page);
    await page.clock.runFor(300);
    const seen = await page.evaluate(() => {
      const last = document.querySelector('#list .line:last-child').getBoundingClientRect();
      const s = document.scrollingElement;
      return {lastBottom: last.bottom, view: innerHeight, rest: s.scrollHeight - s.scrollTop - s.clientHeight};
    });
    assert.ok(seen.rest < 2, `scrolled to the bottom: ${JSON.stringify(seen)}`);
    assert.ok(seen.lastBottom <= seen.view + 1 && seen.lastBottom > seen.view - 40, JSON.stringify(seen));
  } finally {
    await close();
  }
});

test('a fresh visit follows the newest line as the page settles and as lines come, until the user scrolls up', async () => {
  const {srv, page, close} = await open();
  try {
    const long = 'این یک خط بلند ترجمه است که روی صفحهٔ کوچک تلفن چند بار می‌شکند و بلندتر از اندازهٔ حدسی است. ';
    srv.live.lines = Array.from({length: 150}, (_, i) => line(i + 1, long.repeat(2) + (i + 1)));
    await poll(page);
    await page.clock.runFor(300);
    const rest = () => page.evaluate(() => {
      const s = document.scrollingElement;
      return s.scrollHeight - s.scrollTop - s.clientHeight;
    });
    const lastShown = () => page.evaluate(() => {
      const r = document.querySelector('#list .line:last-child').getBoundingClientRect();
      return r.top < innerHeight && r.bottom <= innerHeight + 1;
    });
    // The page settles later than its first frames: the web font comes in and every block grows.
    await page.evaluate(() => document.documentElement.style.setProperty('--size', '34px'));
    await until(page, () => {
      const s = document.scrollingElement;
      return s.scrollHeight - s.scrollTop - s.clientHeight < 2;
    });
    assert.ok(await lastShown(), 'the newest line is on screen once the page has settled');
    // New lines are followed.
    srv.live.lines.push(line(151, 'خط تازه'), line(152, 'خط تازهٔ دیگر'));
    await poll(page);
    await page.clock.runFor(100);
    assert.ok(await rest() < 2, 'a new line is followed');
    assert.equal((await blocks(page)).at(-1).tr, 'خط تازهٔ دیگر');
    // The user scrolls up to read: new lines leave the view where the user put it.
    await page.mouse.move(200, 400);
    await page.mouse.wheel(0, -2000);
    await until(page, () => {
      const s = document.scrollingElement;
      return s.scrollHeight - s.scrollTop - s.clientHeight > 1500;
    });
    await page.clock.runFor(1500);
    // What the user reads: the block at the top of the view and where it stands. (The scroll offset itself can still
    // change: a block drawn for the first time takes its real height in place of the guessed one, and the browser
    // moves the offset to keep the view where it was.)
    const reading = await page.evaluate(() => {
      const l = [...document.querySelectorAll('#list .line')].find((e) => e.getBoundingClientRect().bottom > 0);
      return {text: l.textContent, top: Math.round(l.getBoundingClientRect().top)};
    });
    srv.live.lines.push(line(153, 'خط سوم'));
    await poll(page);
    await page.clock.runFor(100);
    const now = await page.evaluate((text) => {
      const l = [...document.querySelectorAll('#list .line')].find((e) => e.textContent === text);
      return l && Math.round(l.getBoundingClientRect().top);
    }, reading.text);
    assert.equal(now, reading.top, 'the view stays where the user read');
    assert.ok(await rest() > 1500);
    // Back at the bottom, the list follows again.
    await page.mouse.wheel(0, 100000);
    await until(page, () => {
      const s = document.scrollingElement;
      return s.scrollHeight - s.scrollTop - s.clientHeight < 2;
    });
    await page.clock.runFor(1500);
    srv.live.lines.push(line(154, 'خط چهارم'));
    await poll(page);
    await page.clock.runFor(100);
    assert.ok(await rest() < 2, 'followed again');
    assert.ok(await lastShown());
  } finally {
    await close();
  }
});

test('a long English line leaves the time and the count whole on one line', async () => {
  const {srv, page, close} = await open({viewport: {width: 320, height: 600}});
  try {
    const en = 'Notwithstanding-the-extraordinarily-complicated-circumstances '.repeat(4);
    srv.live.lines = [line(1, 'سلام', {en}), line(2, 'سلام', {en})];
    await poll(page);
    // The rows a text is drawn on: its characters' boxes at different heights.
    const head = await page.evaluate(() => {
      const rows = (el) => {
        const tops = new Set();
        const r = document.createRange();
        for (let i = 0; i < el.firstChild.length; ++i) {
          r.setStart(el.firstChild, i);
          r.setEnd(el.firstChild, i + 1);
          tops.add(Math.round(r.getBoundingClientRect().top));
        }
        return {rows: tops.size, text: el.textContent};
      };
      const b = document.querySelector('#list .line');
      return {time: rows(b.querySelector('.time')), count: rows(b.querySelector('.count')),
        en: rows(b.querySelector('.en'))};
    });
    assert.match(head.time.text, /^[۰-۹]{2}:[۰-۹]{2}:[۰-۹]{2}$/);
    assert.ok(head.en.rows > 3, `the English wraps: ${JSON.stringify(head)}`);
    for (const part of [head.time, head.count]) assert.equal(part.rows, 1, `on one row: ${JSON.stringify(head)}`);
  } finally {
    await close();
  }
});

test('right-to-left lines: the English and the translation each keep their own direction', async () => {
  const {srv, page, close} = await open();
  try {
    srv.live.lines = [line(1, 'GTA را باز کن.', {en: 'Open GTA now.'})];
    await poll(page);
    // Where a character of a block's text is drawn, by its index in the text.
    const xs = await page.evaluate(() => {
      const at = (el, i) => {
        const r = document.createRange();
        r.setStart(el.firstChild, i);
        r.setEnd(el.firstChild, i + 1);
        return r.getBoundingClientRect().x;
      };
      const en = document.querySelector('#list .line .en');
      const tr = document.querySelector('#list .line .tr');
      return {enFirst: at(en, 0), enStop: at(en, en.textContent.length - 1),
        trFirst: at(tr, 0), trStop: at(tr, tr.textContent.length - 1)};
    });
    assert.ok(xs.enStop > xs.enFirst, `the English full stop at its right end: ${JSON.stringify(xs)}`);
    assert.ok(xs.trStop < xs.trFirst, `the translation's full stop at its left end: ${JSON.stringify(xs)}`);
  } finally {
    await close();
  }
});

test('size and English: stops at 14 and 64 px, stored; EN toggles and is stored', async () => {
  const {page, close} = await open({storage: {size: 'x', en: '0'}});
  try {
    const state = () => page.evaluate(() => [getComputedStyle(document.documentElement).getPropertyValue('--size').trim(),
      localStorage.getItem('size'), document.body.classList.contains('no-en'), localStorage.getItem('en')]);
    assert.deepEqual(await state(), ['26px', 'x', true, '0']);
    for (let i = 0; i < 6; ++i) await page.click('#smaller');
    assert.deepEqual((await state()).slice(0, 2), ['14px', '14']);
    for (let i = 0; i < 20; ++i) await page.click('#bigger');
    assert.deepEqual((await state()).slice(0, 2), ['64px', '64']);
    await page.click('#en');
    assert.deepEqual((await state()).slice(2), [false, '1']);
  } finally {
    await close();
  }
});

test('Persian on demand; switches drawn as text; a refused change is undone with the server text; control null hides', async () => {
  const evil = '<img src=x onerror=alert(2)>';
  const {srv, page, close} = await open({live: {control: control({areas: [...CONTROL.areas, {id: 'a2', name: evil, on: false}],
    langs: [...CONTROL.langs, {code: 'x', name: evil, native: evil}]})}});
  try {
    await until(page, () => document.documentElement.dir === 'rtl');
    assert.ok(srv.requests.some((r) => r.path === '/i18n/fa.js'));
    const fa = await page.evaluate(() => [document.title, document.getElementById('en').title,
      document.getElementById('gear').hidden, document.documentElement.lang]);
    assert.equal(fa[0], 'تسمیر — ترجمه‌های زنده');
    assert.notEqual(fa[1], 'Show the English');
    assert.equal(fa[2], false);
    assert.equal(fa[3], 'fa');
    await page.click('#gear');
    const panel = await page.evaluate(() => ({
      imgs: document.querySelectorAll('#panel img').length,
      rows: [...document.querySelectorAll('#panel label.row span')].map((s) => s.textContent),
      opts: [...document.querySelectorAll('#panel option')].map((o) => o.textContent),
    }));
    assert.equal(panel.imgs, 0);
    assert.ok(panel.rows.includes(evil));
    assert.ok(panel.rows.includes('نقشه'), 'a page named in the language in use');
    assert.ok(panel.opts.includes(evil));
    // Refused: the box flips back, the error line shows the server's words.
    srv.control = () => ({status: 403, body: 'changes are off'});
    await page.click('#panel input[data-what="overlays"]');
    await until(page, () => !document.querySelector('#panel .err').hidden);
    const refused = await page.evaluate(() => [document.querySelector('#panel input[data-what="overlays"]').checked,
      document.querySelector('#panel .err').textContent]);
    assert.equal(refused[0], true);
    assert.match(refused[1], /changes are off/);
    srv.control = () => ({status: 500, body: 'bad language'});
    await page.selectOption('#panel select', 'de');
    await until(page, () => document.querySelector('#panel select').value === 'fa');
    assert.deepEqual(JSON.parse(srv.requests.filter((r) => r.path === '/control').at(-1).body), {what: 'lang', id: 'de', on: true});
    // Accepted: the answer is drawn.
    srv.control = (b) => ({status: 200, body: control({areas: [{id: 'a1', name: 'Subtitles', on: b.on}]})});
    await page.click('#panel input[data-what="area"][data-id="a1"]');
    await until(page, () => document.querySelectorAll('#panel input[data-what="area"]').length === 1);
    assert.equal(await page.evaluate(() => document.querySelector('#panel input[data-what="area"]').checked), false);
    srv.live.control = null;
    await poll(page);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('gear').hidden, document.getElementById('panel').hidden]),
      [true, true]);
  } finally {
    await close();
  }
});

test('paused banner, snapshot button and viewer, the red dot while the server is gone', async () => {
  const {srv, page, close} = await open({live: {live: false, snap: true}});
  try {
    assert.deepEqual(await page.evaluate(() => [document.getElementById('paused').hidden, document.getElementById('snap').hidden,
      document.getElementById('dot').className]), [false, false, 'ok']);
    const image = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 64;
      c.height = 36;
      return c.toDataURL('image/png');
    });
    srv.snapshot = () => ({status: 200, body: message('snapshot', {id: '7', lang: 'fa', ms: 2345, image, w: 64, h: 36,
      blocks: [element('snapshot', 'blocks', {segs: segments('a'), rect: [0.1, 0.1, 0.5, 0.3], line_h: 0.2, fg: '#ffffff', bg: '#000000'}),
        element('snapshot', 'blocks', {segs: []})]})});
    await page.click('#snap');
    await until(page, () => document.querySelector('.snap-viewer .snap-info') !== null);
    // The bar says what its figures are: the blocks translated and the time it took.
    assert.equal(await page.evaluate(() => document.querySelector('.snap-viewer .snap-info').textContent), '۲ بخش متن در ۲٫۳ ثانیه ترجمه شد');
    assert.equal(await page.evaluate(() => document.getElementById('snap').textContent), '📷');
    await page.keyboard.press('Escape');
    // A refusal shows the server's words in the page's own notice, no browser box.
    srv.snapshot = () => ({status: 403, body: 'snapshots are off'});
    let boxes = 0;
    page.on('dialog', (d) => {
      boxes++;
      d.dismiss();
    });
    await page.click('#snap');
    await until(page, () => !document.getElementById('notice').hidden);
    assert.match(await page.textContent('#notice'), /snapshots are off/);
    assert.equal(boxes, 0);
    // The server gone: the dot turns red and the page keeps asking.
    srv.down = true;
    await poll(page);
    await poll(page);
    assert.equal(await page.evaluate(() => document.getElementById('dot').className), '');
    srv.down = false;
    srv.live.live = true;
    await poll(page);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('dot').className, document.getElementById('paused').hidden]),
      ['ok', true]);
  } finally {
    await close();
  }
});
