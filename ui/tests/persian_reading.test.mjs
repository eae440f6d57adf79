// The Persian window and pages as a Persian reader sees them: the built-in read areas under their Persian names and
// the user's names as written, Latin runs (buttons, addresses, the game's sample line) in their own order inside the
// right-to-left text, numbers in Persian digits, layouts that keep every control inside its panel, and the pages'
// empty states. No page may warn of a phrase missing from the Persian dictionary.
import assert from 'node:assert/strict';
import {mkdirSync, writeFileSync} from 'node:fs';
import {createServer} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, test} from 'node:test';

import {json, startPageServer, text} from './page_server.mjs';
import {mainWindowSuite, openMain, until} from './main_page.mjs';
import {digitFaults, fitFaults, gapFaults, loneFaults, reachFaults} from './reading_checks.mjs';
import {message, reply, segments} from './messages.mjs';
import {collectUnknownPhrases, startHost} from '../../app/tests/page_host/harness.mjs';

// The walk's pictures: the test's output folder (QV_SCREENSHOTS), else a folder under the system's temporary one.
const SHOTS = process.env.QV_SCREENSHOTS || join(tmpdir(), 'qv-persian-walk');
mkdirSync(SHOTS, {recursive: true});

const suite = mainWindowSuite();
const {errors} = suite;

const AREAS = [
  {id: 'subtitles', name: 'Subtitles', enabled: true, x: 0.1, y: 0.8, w: 0.8, h: 0.12},
  {id: 'instructions', name: 'Instructions (bottom)', enabled: true, x: 0.2, y: 0.93, w: 0.6, h: 0.06},
  // written by the user: an English name under an id of the user's, a Persian one, a built-in area renamed
  {id: 'area_k1', name: 'Subtitles', enabled: true, x: 0.1, y: 0.1, w: 0.3, h: 0.1},
  {id: 'area_k2', name: 'گوشهٔ نقشه', enabled: true, x: 0.6, y: 0.1, w: 0.3, h: 0.1},
];
const FA = {ui_lang: 'fa', target_lang: 'fa', engine: 'libre', window_title: 'Harbor of Embers'};
// A game profile of the user's holding `areas`.
const mine = (areas) => ({...FA, profile: 'custom-1', areas,
  profiles: [{id: 'custom-1', name: 'Mine', game: 'gta6', areas, style: {}, pages: {}}]});

// The characters of `sel`'s text in the order they are drawn, left to right (one line of text).
function drawnOrder(sel) {
  const root = document.querySelector(sel);
  if (!root) return null;
  const chars = [];
  const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n; (n = walk.nextNode());) {
    for (let i = 0; i < n.data.length; i++) {
      if (/[\s\u2066-\u2069\u200e\u200f]/.test(n.data[i])) continue;
      const r = document.createRange();
      r.setStart(n, i);
      r.setEnd(n, i + 1);
      const b = r.getBoundingClientRect();
      if (b.width > 0) chars.push([b.left + b.width / 2, n.data[i]]);
    }
  }
  return chars.sort((a, b) => a[0] - b[0]).map((c) => c[1]).join('');
}

// The user's own profile, with only the test's areas.
async function useMine(page, areas) {
  await page.evaluate((ids) => {
    useProfile('custom-1');
    cfg.areas = cfg.areas.filter((a) => ids.includes(a.id));
    renderAreas();
  }, areas.map((a) => a.id));
}

async function openTab(page, tab) {
  await page.evaluate((t) => document.querySelector(`#rail button[data-tab="${t}"]`).click(), tab);
  await page.waitForTimeout(200);
}

// The LAN live page against a loopback stand-in, in Persian, with `control` as its control view.
// The page servers still open: a case that fails before it closes its own leaves it to the end of the file, so the
// file still ends.
const openServers = new Set();
after(async () => {
  for (const srv of openServers) await srv.stop();
});

async function openLive(browser, {control = null, lines = [], viewport = {width: 420, height: 800}, path = 'live'} = {}) {
  const srv = await startPageServer();
  openServers.add(srv);
  srv.live = {run: 'r1', live: true, snap: false, control, lang: {code: 'fa', rtl: true}, lines};
  srv.route = (req, res, body, u) => {
    if (u.pathname === '/' || u.pathname === '/live') u.pathname = '/live.html';
    if (u.pathname === '/live.json') return json(res, srv.live);
    if (u.pathname === '/control' && req.method === 'POST') return json(res, srv.live.control);
    if (u.pathname === '/snapshot') return text(res, 'no snapshot', 500);
    return false;
  };
  const page = await browser.newPage({viewport});
  page.on('pageerror', (e) => errors.push(String(e)));
  collectUnknownPhrases(page, errors);
  await page.goto(srv.url + path);
  await until(page, () => typeof Live === 'object' && Live.state.polls >= 1);
  return {srv, page, async close() {
    await page.close();
    openServers.delete(srv);
    await srv.stop();
  }};
}

test('built-in read areas in Persian, the user\'s names as written, in the main window and on the phone page', {timeout: 300000}, async () => {
  const m = await openMain(suite.browser, errors, {clock: false, config: mine(AREAS)});
  const page = m.page;
  await useMine(page, AREAS);
  await openTab(page, 'areas');
  await page.evaluate((f) => __qvEmit('frame', f), message('frame', {status: 'Capturing "Game"', preview_url: ''}));
  await until(page, () => PV.shownW > 0 && document.querySelector('#pv-edit .rbox'));
  const ids = AREAS.map((a) => a.id);
  const names = (await page.$$eval('#tab-areas .area-card', (cards) => cards.map((c) => [c.dataset.id, c.querySelector('.area-name').value])))
    .filter(([id]) => ids.includes(id));
  assert.deepEqual(names, [['subtitles', 'زیرنویس'], ['instructions', 'دستورها (پایین)'], ['area_k1', 'Subtitles'],
    ['area_k2', 'گوشهٔ نقشه']]);
  // The preview's tags and the Play side's summary.
  const tags = await page.$$eval('#pv-edit .rbox', (l) => l.map((e) => [e.dataset.area, e.querySelector('.tag').textContent]));
  assert.deepEqual(tags.filter(([id]) => ids.includes(id)).map(([, tag]) => tag), ['زیرنویس', 'دستورها (پایین)', 'Subtitles', 'گوشهٔ نقشه']);
  await page.evaluate(() => document.querySelector('[data-mode-tab="play"]').click());
  await page.waitForTimeout(200);
  assert.match(await page.textContent('#ps-areas'), /^زیرنویس، دستورها \(پایین\)، Subtitles، گوشهٔ نقشه(، |$)/);
  // A name typed over a built-in one is the user's from then on.
  await page.evaluate(() => document.querySelector('[data-mode-tab="setup"]').click());
  await openTab(page, 'areas');
  await page.fill('#tab-areas .area-card[data-id="subtitles"] .area-name', 'Subtitles');
  assert.equal(await page.evaluate(() => cfg.areas[0].name), 'Subtitles');
  await m.close();

  const live = await openLive(suite.browser, {control: {
    langs: [{code: 'fa', name: 'Persian', native: 'فارسی'}], lang: 'fa', overlays: true, live: true,
    areas: [{id: 'subtitles', name: 'Subtitles', on: true}, {id: 'help', name: 'Help box', on: false},
      {id: 'area_k1', name: 'Subtitles', on: true}, {id: 'area_k2', name: 'گوشهٔ نقشه', on: true}],
    pages: []}});
  await until(live.page, () => document.querySelectorAll('#panel label.row input[data-what="area"]').length === 4);
  assert.deepEqual(await live.page.$$eval('#panel label.row:has(input[data-what="area"]) span', (l) => l.map((s) => s.textContent)),
    ['زیرنویس', 'کادر راهنما', 'Subtitles', 'گوشهٔ نقشه']);
  await live.close();
});

test('Latin runs keep their own order: the phone page\'s A−/A+, the Show-on address, the Game profile\'s sample', {timeout: 300000}, async () => {
  const live = await openLive(suite.browser);
  assert.equal(await live.page.evaluate(drawnOrder, '#smaller'), 'A−');
  assert.equal(await live.page.evaluate(drawnOrder, '#bigger'), 'A+');
  await live.close();

  const m = await openMain(suite.browser, errors, {clock: false, config: {...mine(AREAS.slice(0, 1)), lan_page: true},
    init: ([lan, line]) => {
      window.__fail.lan_info = () => lan;
      window.__fail.memory_line = () => line;
    }, initArg: [reply('lan_info', {url: 'http://192.0.2.2:8791/', qr: ''}), reply('memory_line:none')]});
  const page = m.page;
  await openTab(page, 'show');
  await until(page, () => !!document.querySelector('#lan-box a'));
  assert.equal(await page.evaluate(drawnOrder, '#lan-box a'), 'http://192.0.2.2:8791/');
  await openTab(page, 'profile');
  await until(page, () => !!document.querySelector('#tab-profile .look-stage .look-box'));
  assert.equal(await page.evaluate(drawnOrder, '#tab-profile .look-stage .look-en'), 'Okay,listentomeverycarefully.');
  // A fresh install's memory has no translation of the sample: the box shows a Persian one, not the English again.
  assert.equal(await page.textContent('#tab-profile .look-stage .look-box'), 'خب، خیلی با دقت به من گوش کن.');
  await m.close();
});

test('Latin values put into Persian sentences keep their own order: window titles, devices, sizes, addresses', {timeout: 300000}, async () => {
  const m = await openMain(suite.browser, errors, {clock: false, config: mine(AREAS.slice(0, 1))});
  const page = m.page;
  // [the native status, the values that must come out in their own order]
  const cases = [
    ['Capturing "Harbor of Embers."', ['HarborofEmbers.']],
    ['Capturing "2 Fast: Tokyo"', ['2Fast:Tokyo']],
    ['Capturing device "Cam Link 4K" (1920×1080)', ['CamLink4K', '1920×1080']],
    ['Waking /ps5/192.0.2.7 …', ['/ps5/192.0.2.7']],
    ['Connecting to http://192.0.2.7:9295/live …', ['http://192.0.2.7:9295/live']],
  ];
  const misdrawn = [];
  for (const [status, values] of cases) {
    await page.evaluate((f) => __qvEmit('frame', f), message('frame', {status: status, preview_url: ''}));
    await until(page, (s) => document.getElementById('status').title === I18N.tMsg(s), status);
    const text = await page.textContent('#status-text');
    assert.match(text, /[\u0600-\u06ff]/, status);
    // One line, so that the drawn order left to right is the whole text's.
    assert.equal(await page.evaluate(() => {
      const r = document.createRange();
      r.selectNodeContents(document.getElementById('status-text'));
      return new Set([...r.getClientRects()].map((b) => Math.round(b.top))).size;
    }), 1, status);
    const drawn = await page.evaluate(drawnOrder, '#status-text');
    for (const v of values) if (!drawn.includes(v)) misdrawn.push(`${JSON.stringify(v)} drawn as ${JSON.stringify(drawn)}`);
  }
  assert.deepEqual(misdrawn, []);
  // A name made from a phrase is stored without the isolates that only show it.
  const copied = await page.evaluate(() => {
    useProfile('custom-1');
    copyProfile();
    return cfg.profiles.at(-1).name;
  });
  assert.equal(copied, 'Mine (کپی)');
  await m.close();
});

test('the Snapshot tab names the folder this build keeps snapshots in; the pages carry the program\'s name', {timeout: 300000}, async () => {
  const pics = '/tmp/qv-pictures-' + process.pid;
  const m = await openMain(suite.browser, errors, {clock: false, config: mine(AREAS.slice(0, 1)), env: {XDG_PICTURES_DIR: pics}});
  const page = m.page;
  await openTab(page, 'snapshot');
  await until(page, () => /\//.test(document.querySelector('#tab-snapshot input[data-key="snap_save"] + span')?.textContent ?? ''));
  const label = await page.textContent('#tab-snapshot input[data-key="snap_save"] + span');
  assert.equal(label, `نگه داشتن همهٔ عکس‌های فوری در \u2066${pics}/Tesmir/snapshots\u2069`);
  // The window's title names the program as the page does, its version in Persian digits.
  await until(page, () => document.getElementById('app-version').textContent !== '');
  assert.match(await page.title(), /^تسمیر [۰-۹.]+$/);
  // The TV text names the program as its Persian texts do.
  await openTab(page, 'show');
  assert.doesNotMatch(await page.textContent('#tab-show'), /Quorvel/);
  await m.close();
  for (const p of ['obs.html', 'tv.html']) {
    const srv = await startPageServer();
    const tab = await suite.browser.newPage();
    await tab.goto(srv.url + p);
    assert.equal(await tab.title(), 'Tesmir', p);
    await tab.close();
    await srv.stop();
  }
});

test('numbers inside Persian sentences in Persian digits; values typed or copied stay as written', {timeout: 300000}, async () => {
  const m = await openMain(suite.browser, errors, {clock: false, config: {...mine(AREAS.slice(0, 1)), obs_page_port: 8790},
    init: ([memory, perf]) => {
      window.__fail.memory_status = () => memory;
      window.__fail.perf_status = () => perf;
    }, initArg: [reply('memory_status', {entries: 1250, hits: 3, misses: 1, failed: 0, avg_hit_ms: 4.4, avg_miss_ms: 812}),
      reply('perf_status', {minutes: 4, read: {avg: 0}, translate: {avg: 230}, ready: {avg: 310, max: 1020}})]});
  const page = m.page;
  await openTab(page, 'translator');
  await page.evaluate(async () => {
    await fetchFor('memory_status', 'memory');
    await fetchFor('perf_status', 'perf');
  });
  await until(page, () => (document.getElementById('mem-figures')?.children.length ?? 0) >= 4);
  const lines = await page.$$eval('#mem-figures div', (l) => l.map((d) => d.textContent));
  assert.deepEqual(lines, [
    '۱۲۵۰ خط به‌یادمانده',
    'این نشست: ۳ از حافظه، ۱ ترجمه‌شده (۷۵٪ از حافظه)',
    'ترجمه آماده پس از ظاهر شدن انگلیسی: حافظه ۴ میلی‌ثانیه، مترجم ۸۱۲ میلی‌ثانیه',
    'حدود ۸۰۸ میلی‌ثانیه صرفه‌جویی برای هر خط به‌یادمانده',
    'دقیقهٔ اخیر: خواندن ۰ میلی‌ثانیه در هر دور؛ ترجمه ۲۳۰ میلی‌ثانیه؛ ترجمه آماده ۳۱۰ میلی‌ثانیه پس از انگلیسی (کندترین ۱۰۲۰ میلی‌ثانیه)',
    'در حال اجرا از ۴ دقیقه پیش',
  ]);
  assert.ok(lines.every((l) => !/[0-9]/.test(l)), JSON.stringify(lines));
  // The formatter: Persian digits and decimal separator in Persian, the usual digits elsewhere; text stays as it is.
  assert.deepEqual(await page.evaluate(() => [I18N.num(1.5), I18N.num(1.25, 1), I18N.num('8791'), I18N.num('—')]),
    ['۱٫۵', '۱٫۳', '۸۷۹۱', '—']);
  // The stream-recording page's address is a value to copy: Latin digits.
  await openTab(page, 'show');
  assert.equal(await page.inputValue('#obs-url'), 'http://127.0.0.1:8790/obs');
  await m.close();
});

// In the page: what does not fit. Every visible control of the header, rail, settings panel, Play side and live list
// lies inside its panel (the card, section or pane that holds it: across, and down unless the pane scrolls), and the
// window's panes, the Play side's cards and the header's zones do not overlap one another.
function misfits() {
  const out = [];
  const shown = (e) => {
    if (!e || !e.getClientRects().length) return false;
    const cs = getComputedStyle(e);
    return cs.visibility !== 'hidden' && cs.display !== 'none' && !e.closest('details:not([open]) > :not(summary)');
  };
  const rect = (e) => e.getBoundingClientRect();
  const name = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).join('.') : '');
  const PANES = '#header, #rail, #panel, #viewport, #toolbar, #split, #log-box, #play-side';
  const HOLDERS = '.card, .item, section, details, .zone, .row, ' + PANES;
  const scrolls = (e) => /(auto|scroll)/.test(getComputedStyle(e).overflowY);
  for (const c of document.querySelectorAll('#header button, #header input, #header select, #header .pill, #rail button, ' +
      '#panel button, #panel select, #panel input, #panel textarea, #panel a, #play-side a, #play-side button, #play-side input, ' +
      '#log-box a, #log-box button, #log-box .log-empty')) {
    if (!shown(c) || c.type === 'hidden') continue;
    const r = rect(c);
    if (r.width === 0 || r.height === 0) continue;
    // Scrolled out of its pane: not on screen, nothing to see.
    const pane = c.closest(PANES);
    if (pane && scrolls(pane)) {
      const p = rect(pane);
      if (r.bottom < p.top || r.top > p.bottom) continue;
    }
    for (let h = c.parentElement.closest(HOLDERS); h; h = h.parentElement && h.parentElement.closest(HOLDERS)) {
      if (!shown(h)) continue;
      const b = rect(h);
      const across = r.left < b.left - 1 || r.right > b.right + 1;
      const down = !scrolls(h) && (r.top < b.top - 1 || r.bottom > b.bottom + 1) && !h.matches(PANES);
      if (across || down) out.push(`${name(c)} "${(c.textContent || c.value || '').trim().slice(0, 30)}" leaves ${name(h)}`);
      break;
    }
  }
  const overlap = (list) => {
    const boxes = list.filter(shown).map((e) => [e, rect(e)]).filter(([, r]) => r.width > 0 && r.height > 0);
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const [a, ra] = boxes[i];
        const [b, rb] = boxes[j];
        if (a.contains(b) || b.contains(a)) continue;
        const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
        const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
        if (w > 1 && h > 1) out.push(`${name(a)} overlaps ${name(b)} (${Math.round(w)}×${Math.round(h)})`);
      }
    }
  };
  overlap([...document.querySelectorAll(PANES)]);
  overlap([...document.querySelectorAll('#play-side > .card')]);
  overlap([...document.querySelectorAll('#header > .zone')]);
  return out;
}

// The farthest a box may stand from its label's text: a row of the phone's switches at a phone's width.
const REACH = 340;

const STATUS = 'Capturing "Harbor of Embers" (compatibility mode: only while it\'s the window in front, and what covers it is read too)';

for (const [width, height] of [[1000, 640], [1920, 1080]]) {
  test(`the Persian window at ${width}×${height}: every control inside its panel, no box over another`, {timeout: 600000}, async () => {
    const m = await openMain(suite.browser, errors, {clock: false, viewport: {width, height}, config: {...FA, live_translations: true}});
    const page = m.page;
    await page.evaluate((f) => __qvEmit('frame', f), message('frame', {status: STATUS, preview_url: ''}));
    const found = [];
    const tabs = await page.evaluate(() => [...document.querySelectorAll('#rail button[data-tab]')]
      .filter((b) => b.getClientRects().length).map((b) => b.dataset.tab));
    for (const tab of tabs) {
      await openTab(page, tab);
      found.push(...(await page.evaluate(misfits)).map((s) => `${tab}: ${s}`));
      // A box stays near its label's text however wide the window.
      found.push(...(await page.evaluate(reachFaults, {scope: '#header, #panel, #toolbar, #log-box', most: REACH})).map((s) => `${tab}: ${s}`));
    }
    await page.evaluate(() => document.querySelector('[data-mode-tab="play"]').click());
    await page.waitForTimeout(300);
    found.push(...(await page.evaluate(misfits)).map((s) => `play: ${s}`));
    assert.deepEqual(found, []);
    // The Play side's summary keeps a margin from the window's edge.
    const margin = await page.evaluate(() => Math.min(...[...document.querySelectorAll('#play-side .card')].map((c) => c.getBoundingClientRect().left)));
    assert.ok(margin >= 8, `the summary ${margin} px from the window's edge`);
    await page.evaluate(() => document.querySelector('[data-mode-tab="setup"]').click());
    await page.waitForTimeout(300);
    // The status pill holds the longest status in at most two lines, and its tooltip is the whole text.
    const pill = await page.evaluate(() => {
      // The lines the whole text takes at the pill's width, counted on an unclamped copy.
      const e = document.getElementById('status-text');
      const copy = e.cloneNode(true);
      copy.removeAttribute('id');
      const cs = getComputedStyle(e);
      Object.assign(copy.style, {display: 'block', webkitLineClamp: 'none', position: 'absolute', visibility: 'hidden',
        width: e.clientWidth + 'px', fontSize: cs.fontSize, lineHeight: cs.lineHeight, fontFamily: cs.fontFamily,
        whiteSpace: 'normal', padding: '0', margin: '0'});
      e.parentElement.append(copy);
      const line = parseFloat(cs.lineHeight) || 1.2 * parseFloat(cs.fontSize);
      const lines = Math.round(copy.getBoundingClientRect().height / line);
      const room = Math.round(e.clientHeight / line);
      copy.remove();
      return {lines, room, tip: document.getElementById('status').title, text: e.textContent};
    });
    assert.ok(pill.lines <= 2 && pill.room >= pill.lines, `the status takes ${pill.lines} lines, the pill shows ${pill.room}`);
    assert.equal(pill.tip, pill.text);
    // The live list's empty note keeps off the pane's edges.
    const gap = await page.evaluate(() => {
      const n = document.querySelector('#log .log-empty');
      const r = document.createRange();
      r.selectNodeContents(n);
      const t = r.getBoundingClientRect();
      const b = document.getElementById('log-box').getBoundingClientRect();
      return Math.min(t.left - b.left, b.right - t.right);
    });
    assert.ok(gap >= 8, `the empty note ${gap} px from the pane's edge`);
    await m.close();
  });
}

// The contrast of two colours (rgb() texts), as WCAG 2 reckons it.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

test('Read areas: the number boxes in Persian digits, read back from either kind as numbers; the main font named as drawn', {timeout: 300000}, async () => {
  const m = await openMain(suite.browser, errors, {clock: false, config: mine(AREAS),
    init: (font) => (window.__fail.match_font = () => font), initArg: reply('match_font', 'DejaVu Sans')});
  const page = m.page;
  await useMine(page, AREAS);
  await openTab(page, 'areas');
  // A user's own area (the built-in ones are locked).
  const card = '#tab-areas .area-card[data-id="area_k1"]';
  const w = () => page.evaluate(() => cfg.areas.find((a) => a.id === 'area_k1').w);
  const box = (key) => `${card} .pct input[data-key="${key}"]`;
  await page.waitForSelector(box('w'));
  const shown = await page.$$eval(`${card} .pct input`, (l) => l.map((i) => [i.value, Number(i.dataset.key.startsWith('out_') ? 0 : 1)]));
  assert.ok(shown.length >= 4 && shown.every(([v]) => /^[۰-۹]+٫[۰-۹]$/.test(v)), JSON.stringify(shown));
  assert.equal(await page.evaluate((s) => document.querySelector(s).value, box('w')),
    await page.evaluate(() => (cfg.areas.find((a) => a.id === 'area_k1').w * 100).toFixed(1).replace(/[0-9]/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]).replace('.', '٫')));
  // Typed in Latin digits, in Persian ones with the Persian decimal point, stepped with the arrow keys: the setting
  // is the number; text that is no number puts the value back.
  const cases = [['12.5', 0.125, '۱۲٫۵'], ['۳۰٫۲۵', 0.3025, '۳۰٫۳'], ['٤٥', 0.45, '۴۵٫۰'], ['abc', 0.45, '۴۵٫۰']];
  for (const [typed, stored, shown] of cases) {
    await page.fill(box('w'), typed);
    assert.equal(await page.inputValue(box('w')), typed, 'kept as typed while typing');
    await page.press(box('w'), 'Tab');
    assert.deepEqual([await w(), await page.inputValue(box('w'))], [stored, shown], typed);
  }
  await page.focus(box('w'));
  await page.press(box('w'), 'ArrowUp');
  assert.deepEqual([await w(), await page.inputValue(box('w'))], [0.451, '۴۵٫۱']);
  // The settings' font is not installed here: the area's "Main font" entry names the family the system draws with.
  await until(page, () => /DejaVu Sans/.test(document.querySelector('#tab-areas .area-card[data-id="area_k1"] option.main-font')?.textContent ?? ''));
  assert.equal(await page.textContent(`${card} option.main-font`), 'فونت اصلی (\u2068DejaVu Sans\u2069)');
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c[0] === 'match_font').map((c) => [c[1].family, c[1].lang])),
    [['Segoe UI', 'fa']]);
  await m.close();
});

test('links in the theme\'s link colour, readable (4.5:1) in both themes', {timeout: 300000}, async () => {
  for (const theme of ['dark', 'light']) {
    const m = await openMain(suite.browser, errors, {clock: false, viewport: {width: 1000, height: 640}, config: {...FA, theme}});
    const page = m.page;
    await page.evaluate(() => document.querySelector('[data-mode-tab="play"]').click());
    await page.waitForTimeout(200);
    const seen = await page.evaluate(() => {
      const bg = (e) => {
        for (let x = e; x; x = x.parentElement) {
          const c = getComputedStyle(x).backgroundColor;
          if (c && !/rgba\(.*,\s*0\)$/.test(c) && c !== 'transparent') return c;
        }
        return getComputedStyle(document.documentElement).backgroundColor;
      };
      return [...document.querySelectorAll('#clear-log, #play-side a, button.link')].filter((e) => e.getClientRects().length)
        .map((e) => [e.id || e.textContent.trim(), getComputedStyle(e).color, bg(e)]);
    });
    assert.ok(seen.length >= 2, JSON.stringify(seen));
    const colours = new Set(seen.map(([, c]) => c));
    assert.equal(colours.size, 1, `one link colour: ${[...colours]}`);
    for (const [what, fg, back] of seen) {
      assert.ok(contrast(fg, back) >= 4.5, `${theme}: "${what}" ${fg} on ${back}: ${contrast(fg, back).toFixed(2)}:1`);
    }
    await m.close();
  }
});

// A port that was free a moment ago (the LAN server follows the settings' port).
const freePort = () => new Promise((resolve) => {
  const srv = createServer();
  srv.listen(0, '127.0.0.1', () => {
    const {port} = srv.address();
    srv.close(() => resolve(port));
  });
});

test('the phone page\'s switches stay near their labels at a phone\'s, a tablet\'s and a desktop\'s width', {timeout: 300000}, async () => {
  const control = {langs: [{code: 'fa', name: 'Persian', native: 'فارسی'}], lang: 'fa', overlays: true, live: true,
    areas: [{id: 'subtitles', name: 'Subtitles', on: true}, {id: 'help', name: 'Help box', on: false},
      {id: 'area_k2', name: 'گوشهٔ نقشه', on: true}],
    pages: []};
  const found = [];
  for (const [width, height] of [[420, 800], [1024, 768], [1600, 900]]) {
    const live = await openLive(suite.browser, {control, viewport: {width, height}});
    await until(live.page, () => !document.getElementById('gear').hidden);
    await live.page.click('#gear');
    await until(live.page, () => document.querySelectorAll('#panel label.row input').length >= 3 && !document.getElementById('panel').hidden);
    const seen = await live.page.evaluate(reachFaults, {scope: '#panel', most: REACH});
    found.push(...seen.map((s) => `${width}×${height}: ${s}`));
    await live.close();
  }
  assert.deepEqual(found, []);
});

test('pages with nothing to show: the phone page and the TV page without a pairing say what to do, laid out as their own', {timeout: 300000}, async () => {
  const live = await openLive(suite.browser);
  // The note is drawn again in the page's language once the first answer has named it.
  await until(live.page, () => document.querySelector('#list .wait')?.textContent.startsWith('در انتظار'));
  const wait = await live.page.evaluate(() => {
    const w = document.querySelector('#list .wait');
    const r = w.getBoundingClientRect();
    return {lines: [...w.children].map((c) => c.textContent), centred: getComputedStyle(w).textAlign, top: r.top, h: innerHeight};
  });
  assert.deepEqual(wait.lines, ['در انتظار ترجمه‌ها…', 'بازی را شروع کنید و در زبانهٔ «منبع» روی کامپیوتر انتخابش کنید.']);
  assert.equal(wait.centred, 'center');
  assert.ok(wait.top > 0.25 * wait.h && wait.top < 0.5 * wait.h, `the note ${wait.top} px down`);
  await live.page.screenshot({path: join(SHOTS, 'phone-empty.png')});
  await live.close();

  // The program's own LAN server, in Persian, opened by a browser without a pairing token.
  const port = await freePort();
  const host = await startHost({ui_lang: 'fa', lan_page: true, lan_port: port});
  try {
    assert.equal(await host.command('lan'), 'lan');
    const page = await suite.browser.newPage({viewport: {width: 1280, height: 720}});
    page.on('pageerror', (e) => errors.push(String(e)));
    collectUnknownPhrases(page, errors);
    let answer = null;
    for (let i = 0; i < 100 && !answer; ++i) {
      try {
        answer = await page.goto(`http://127.0.0.1:${port}/tv`);
      } catch {
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    assert.equal(answer.status(), 403);
    await until(page, () => document.querySelector('h1')?.textContent === 'این تلویزیون وصل نیست');
    const shown = await page.evaluate(() => {
      const h = document.querySelector('h1').getBoundingClientRect();
      return {dir: document.documentElement.dir, title: document.title, line: document.querySelector('p').textContent,
        bg: getComputedStyle(document.body).backgroundColor, centre: [h.left + h.width / 2, h.top + h.height / 2],
        font: getComputedStyle(document.body).fontFamily};
    });
    assert.deepEqual([shown.dir, shown.title, shown.bg], ['rtl', 'Tesmir', 'rgb(15, 11, 29)']);
    assert.equal(shown.line, 'از کامپیوتر وصلش کنید: در تسمیر زبانهٔ «نمایش روی» را باز کنید، «وصل کردن تلویزیون» را بزنید و ' +
      'کدی را که این تلویزیون نشان می‌دهد بنویسید.');
    assert.ok(Math.abs(shown.centre[0] - 640) < 40 && Math.abs(shown.centre[1] - 360) < 120, `the title at ${shown.centre}`);
    assert.match(shown.font, /Tajawal/);
    await page.screenshot({path: join(SHOTS, 'tv-unpaired.png')});
    await page.close();
  } finally {
    await host.stop();
  }
});

test('the walk: every tab and page of the Persian window photographed into the output folder', {timeout: 600000}, async () => {
  const taken = [];
  for (const [width, height] of [[1000, 640], [1920, 1080]]) {
    const m = await openMain(suite.browser, errors, {clock: false, viewport: {width, height}, config: {...FA, live_translations: true}});
    const page = m.page;
    await page.evaluate((f) => __qvEmit('frame', f), message('frame', {status: STATUS, preview_url: ''}));
    const tabs = await page.evaluate(() => [...document.querySelectorAll('#rail button[data-tab]')]
      .filter((b) => b.getClientRects().length).map((b) => b.dataset.tab));
    for (const tab of tabs) {
      await openTab(page, tab);
      const file = `main-${width}x${height}-${tab}.png`;
      await page.screenshot({path: join(SHOTS, file)});
      taken.push(file);
    }
    await page.evaluate(() => document.querySelector('[data-mode-tab="play"]').click());
    await page.waitForTimeout(300);
    await page.screenshot({path: join(SHOTS, `main-${width}x${height}-play.png`)});
    taken.push(`main-${width}x${height}-play.png`);
    await m.close();
  }
  // The phone page with lines and its switches open, at a phone's and a tablet's size.
  for (const [w, h, name] of [[390, 844, 'phone'], [820, 1180, 'tablet']]) {
    const live = await openLive(suite.browser, {viewport: {width: w, height: h}, control: {
      langs: [{code: 'fa', name: 'Persian', native: 'فارسی'}], lang: 'fa', overlays: true, live: true,
      areas: [{id: 'subtitles', name: 'Subtitles', on: true}, {id: 'area_k2', name: 'گوشهٔ نقشه', on: true}], pages: []},
    lines: [{id: 1, run: 'r1', at: 1, t: Date.UTC(2026, 2, 1, 9, 59), area: 'subtitles', en: 'Okay, listen to me very carefully.',
      tr: 'خب، خیلی با دقت به من گوش کن.'}]});
    await live.page.waitForTimeout(300);
    await live.page.screenshot({path: join(SHOTS, `${name}-lines.png`)});
    taken.push(`${name}-lines.png`);
    await live.page.evaluate(() => document.getElementById('gear').click());
    await live.page.waitForTimeout(200);
    await live.page.screenshot({path: join(SHOTS, `${name}-switches.png`)});
    taken.push(`${name}-switches.png`);
    await live.close();
  }
  writeFileSync(join(SHOTS, 'walk.txt'), taken.join('\n') + '\n');
  assert.ok(taken.length >= 20, taken.join(', '));
});

test('no raw English inside Persian sentences: the OBS line, a snapshot without a picture, a live line\'s meta, the Debug tab', {timeout: 300000}, async () => {
  const pics = '/tmp/qv-pictures-d-' + process.pid;
  const m = await openMain(suite.browser, errors, {clock: false, config: {...mine(AREAS.slice(0, 1)), obs_port: 1},
    env: {XDG_PICTURES_DIR: pics},
    init: () => {
      window.__fail.take_snapshot = () => Promise.reject('no picture yet: pick a source first');
    }});
  const page = m.page;
  // OBS not answering: the status line and the picker's entry and tooltip in Persian, the entry not cut.
  await until(page, () => /OBS/.test(document.getElementById('obs-status')?.textContent ?? '') &&
    !/^وصل نیست\.?$|هنوز/.test(document.getElementById('obs-status').textContent));
  const obs = await page.evaluate(() => {
    const o = [...document.querySelectorAll('#source-list option[disabled]')].find((x) => x.parentElement.label.includes('OBS'));
    return {status: document.getElementById('obs-status').textContent, entry: o?.textContent, tip: o?.title};
  });
  assert.equal(obs.status, 'وصل نیست: \u2067OBS جواب نمی‌دهد: در OBS گزینهٔ Tools → WebSocket Server Settings → Enable WebSocket server را روشن کنید.\u2069');
  assert.equal(obs.entry, 'OBS جواب نمی‌دهد');
  assert.doesNotMatch(obs.tip, /answering|port|refused/i);
  // 📷 with no picture.
  await openTab(page, 'snapshot');
  await page.click('#snap-take');
  await until(page, () => document.getElementById('log').textContent.includes('تصویر ترجمه نشد'));
  assert.ok((await page.textContent('#log')).includes('تصویر ترجمه نشد: هنوز تصویری نیست: اول یک منبع انتخاب کنید'));
  // A live line's meta line from the engine, its parts in Persian and separated as Persian separates.
  await page.evaluate((ev) => __qvEmit('translation', ev), message('translation', {at: Date.UTC(2026, 2, 1), en: 'Hello there.',
    en_segments: segments('Hello there.'), segments: segments('سلام.'), stats: '12 lines, $0.0031 · ready 812 ms after the English · saved to memory'}));
  await page.evaluate((ev) => __qvEmit('translation', ev), message('translation', {at: Date.UTC(2026, 2, 1, 0, 1), en: 'Again.',
    en_segments: segments('Again.'), segments: segments('دوباره.'), stats: 'memory hit · ready 82 ms after the English'}));
  await until(page, () => document.querySelectorAll('#log .entry.line .meta').length >= 2);
  assert.deepEqual(await page.$$eval('#log .entry.line .meta', (l) => l.map((e) => e.textContent)), [
    'زیرنویس، از حافظه، آماده ۸۲ میلی‌ثانیه پس از انگلیسی',
    'زیرنویس، ۱۲ خط، ۰٫۰۰۳۱ دلار، آماده ۸۱۲ میلی‌ثانیه پس از انگلیسی، در حافظه ذخیره شد',
  ]);
  assert.doesNotMatch(await page.textContent('#log'), /·/);
  // A row's time shows its date and time of day on hover, with the Persian comma between them.
  const tips = await page.$$eval('#log .entry.line .time', (l) => l.map((e) => e.title));
  assert.ok(tips.length >= 2 && tips.every((x) => /^[۰-۹/]+، [۰-۹:]+$/.test(x)), JSON.stringify(tips));
  // The Debug tab: the folders this build saves into, the install id's line in Persian.
  await page.evaluate(() => (document.getElementById('rail-debug').hidden = false));
  await openTab(page, 'debug');
  await until(page, () => (document.getElementById('frames-hint')?.textContent ?? '').includes('/Tesmir/'));
  assert.ok((await page.textContent('#frames-hint')).includes(`\u2066${pics}/Tesmir/debug-frames\u2069`));
  assert.ok((await page.textContent('#previews-hint')).includes(`\u2066${pics}/Tesmir/previews\u2069`));
  assert.doesNotMatch(await page.textContent('#tab-debug'), /Pictures\\|Install id/);
  assert.match(await page.textContent('#install-id'), /^شناسهٔ نصب/);
  assert.match(await page.textContent('#frame-interval-text'), /^[۰-۹]+٫[۰-۹] ثانیه$/);
  await m.close();
});

// In the page: the area editor's name tags that leave the picture or lie over one another.
function tagFaults() {
  const view = document.getElementById('pv-edit').getBoundingClientRect();
  const tags = [...document.querySelectorAll('#pv-edit .tag')].filter((t) => getComputedStyle(t).display !== 'none')
    .map((t) => [t.textContent, t.getBoundingClientRect()]);
  const out = [];
  for (const [text, r] of tags) {
    if (r.left < view.left - 1 || r.right > view.right + 1 || r.top < view.top - 1 || r.bottom > view.bottom + 1) out.push(`"${text}" leaves the picture`);
  }
  for (let i = 0; i < tags.length; i++) {
    for (let j = i + 1; j < tags.length; j++) {
      const [a, ra] = tags[i];
      const [b, rb] = tags[j];
      if (Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left) > 1 && Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top) > 1) {
        out.push(`"${a}" over "${b}"`);
      }
    }
  }
  return {out, shown: tags.length};
}

test('at 1000×640 every label keeps a gap from its control and its box on its first line, every control fits its text, one kind of digit', {timeout: 600000}, async () => {
  // The user's own profile, so that its copy and delete buttons show side by side.
  const m = await openMain(suite.browser, errors, {clock: false, viewport: {width: 1000, height: 640},
    config: {...mine(AREAS), live_translations: true}});
  const page = m.page;
  await useMine(page, AREAS);
  await page.evaluate((f) => __qvEmit('frame', f), message('frame', {status: STATUS, preview_url: ''}));
  const SCOPE = '#header, #panel, #toolbar, #log-box';
  const found = [];
  const tabs = await page.evaluate(() => [...document.querySelectorAll('#rail button[data-tab]')]
    .filter((b) => b.getClientRects().length).map((b) => b.dataset.tab));
  for (const tab of tabs) {
    await openTab(page, tab);
    // Every fold open, and the notes that come after a press beside their buttons (the picture reset's, the update
    // check's).
    await page.evaluate(() => {
      for (const d of document.querySelectorAll('#panel details')) d.open = true;
      document.querySelector('#ts-pic-reset button')?.click();
      document.getElementById('tesmir-check')?.click();
    });
    await page.waitForTimeout(200);
    // The Source tab once for each kind of source (the console boxes and their steps among them); the Guide once for
    // each of its sections, which open one at a time.
    const kinds = tab === 'source' ? await page.$$eval('#ts-src-tabs [data-src]', (l) => l.map((b) => b.dataset.src))
      : tab === 'guide' ? await page.$$eval('#tab-guide details.ts-sec', (l) => l.map((d) => d.id)) : [''];
    for (const kind of kinds) {
      if (tab === 'source') await page.click(`#ts-src-tabs [data-src="${kind}"]`);
      if (tab === 'guide') {
        await page.evaluate((id) => (document.getElementById(id).open = true), kind);
        await until(page, (id) => !document.getElementById(id).hidden &&
          [...document.querySelectorAll('#tab-guide details.ts-sec[open]')].every((d) => d.id === id), kind);
      }
      const where = kind ? `${tab} (${kind})` : tab;
      for (const check of [gapFaults, fitFaults, digitFaults, loneFaults]) found.push(...(await page.evaluate(check, SCOPE)).map((s) => `${where}: ${s}`));
    }
  }
  // The built-in profile's areas, whose subtitle font has the longest name of the font picker.
  await page.evaluate(() => useProfile('gta6'));
  await openTab(page, 'areas');
  await page.evaluate(() => {
    for (const d of document.querySelectorAll('#tab-areas details')) d.open = true;
  });
  for (const check of [gapFaults, fitFaults, loneFaults]) found.push(...(await page.evaluate(check, '#tab-areas')).map((s) => `areas (built-in): ${s}`));
  await useMine(page, AREAS);
  assert.deepEqual([...new Set(found)], []);
  // The area editor's name tags at this size: on the picture, none over another, the selected area's shown.
  await openTab(page, 'areas');
  await until(page, () => PV.shownW > 0 && document.querySelector('#pv-edit .rbox .tag'));
  const tags = await page.evaluate(tagFaults);
  assert.deepEqual(tags.out, []);
  assert.ok(tags.shown >= 2, `${tags.shown} tags shown`);
  // The screen entries: the size in Persian digits inside a closed bracket, a screen's name in its own order.
  const screen = await page.evaluate(() => {
    const o = [...document.querySelectorAll('#source-list option')].find((x) => x.value.startsWith('screen:'));
    return o ? o.textContent : null;
  });
  if (screen !== null) assert.match(screen, /\([۰-۹]+ × [۰-۹]+\)$/);
  // The stream-recording page's address shows its start.
  await openTab(page, 'show');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('obs-url')).direction), 'ltr');
  await m.close();
});

test('the confirm dialog and the part picker in the window\'s own colours, their buttons apart and on one line', {timeout: 300000}, async () => {
  const m = await openMain(suite.browser, errors, {clock: false, viewport: {width: 1000, height: 640}, config: mine(AREAS.slice(0, 1))});
  const page = m.page;
  await page.evaluate(() => {
    ask('این ناحیه حذف شود؟', 'حذف');
    window.__fail.window_still = () => new Promise(() => {});
    choosePart('PS Remote Play', null);
  });
  const seen = await page.evaluate(() => [...document.querySelectorAll('dialog[open]')].map((d) => {
    const all = [...d.querySelectorAll('.ask-buttons button')];
    const buttons = all.map((b) => b.getBoundingClientRect());
    const lines = (b) => {
      const r = document.createRange();
      r.selectNodeContents(b);
      return new Set([...r.getClientRects()].filter((x) => x.width > 0).map((x) => Math.round(x.top))).size;
    };
    const gaps = [];
    for (let i = 1; i < buttons.length; i++) {
      const [a, b] = [buttons[i - 1], buttons[i]];
      if (Math.abs(a.top - b.top) < 2) gaps.push(Math.round(Math.max(a.left - b.right, b.left - a.right)));
    }
    return {id: d.id, bg: getComputedStyle(d).backgroundColor, gaps, tall: all.some((b) => lines(b) > 1),
      title: d.querySelector('h3')?.textContent ?? null};
  }));
  assert.equal(seen.length, 2, JSON.stringify(seen));
  for (const d of seen) {
    assert.notEqual(d.bg, 'rgb(255, 255, 255)', d.id);
    assert.ok(d.gaps.length && d.gaps.every((g) => g >= 6), `${d.id}: ${d.gaps}`);
    assert.equal(d.tall, false, `${d.id}: a button wraps`);
  }
  assert.equal(seen.find((d) => d.id === 'part-dialog').title, 'بخش بازی در «\u2068PS Remote Play\u2069»');
  // Its note names the button by the button's own words.
  assert.ok(await page.evaluate(() => t('Drag a box around the game picture, or press Find to let the app look for what moves.')
    .includes('«' + t('Find the game picture') + '»')));
  await m.close();
});

test('texts true to a build without accounts: the support box and the map page', {timeout: 300000}, async () => {
  const m = await openMain(suite.browser, errors, {clock: false, config: mine(AREAS.slice(0, 1))});
  const page = m.page;
  await openTab(page, 'guide');
  await page.evaluate(() => {
    document.getElementById('ts-sec-support').open = true;
    document.getElementById('tesmir-support-text').value = 'زیرنویس دیده نمی‌شود';
    document.getElementById('tesmir-support-send').click();
  });
  await until(page, () => document.getElementById('tesmir-support-msg').textContent !== '' &&
    !/در حال/.test(document.getElementById('tesmir-support-msg').textContent));
  assert.equal(await page.textContent('#tesmir-support-msg'), 'این نسخه سرویس پشتیبانی تسمیر ندارد.');
  await m.close();
});

test('values read left to right keep their order: the TV code as typed, a colour\'s value, a folder whole on its line', {timeout: 300000}, async () => {
  // A folder that fits on a line of the Snapshot tab, of a length the line breaks inside of when nothing holds it
  // whole.
  const pics = '/tmp/qv-pictures-' + String(process.pid).padStart(5, '0').slice(-5);
  const m = await openMain(suite.browser, errors, {clock: false, viewport: {width: 1000, height: 640}, config: mine(AREAS.slice(0, 1)),
    env: {XDG_PICTURES_DIR: pics}});
  const page = m.page;
  await openTab(page, 'show');
  await page.click('#tv-type');
  await page.fill('#tv-found .tv-code', '123 456');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#tv-found .tv-code')).direction), 'ltr');
  await openTab(page, 'areas');
  await page.evaluate(() => {
    const fold = document.querySelector('#tab-areas .area-card .style-fold');
    fold.open = true;
    const input = fold.querySelector('input[type=color]');
    input.value = '#ffffff';
    input.dispatchEvent(new Event('input'));
    input.parentElement.querySelector('.value').dataset.check = '';
  });
  assert.equal(await page.evaluate(drawnOrder, '#tab-areas .style-fold .value[data-check]'), '#ffffff');
  // The snapshot folder: its leading "/" on the line of the rest of the path.
  await openTab(page, 'snapshot');
  await until(page, () => (document.querySelector('#tab-snapshot input[data-key="snap_save"] + span')?.textContent ?? '').includes('/Tesmir/'));
  const lines = await page.evaluate(() => {
    const span = document.querySelector('#tab-snapshot input[data-key="snap_save"] + span');
    const tops = [];
    const walk = document.createTreeWalker(span, NodeFilter.SHOW_TEXT);
    for (let n; (n = walk.nextNode());) {
      const at = n.data.indexOf('\u2066');
      if (at < 0) continue;
      for (const i of [at + 1, n.data.indexOf('\u2069') - 1]) {
        const r = document.createRange();
        r.setStart(n, i);
        r.setEnd(n, i + 1);
        tops.push(Math.round(r.getBoundingClientRect().top));
      }
    }
    return tops;
  });
  assert.equal(lines.length, 2, JSON.stringify(lines));
  assert.equal(lines[0], lines[1], 'the path breaks after its leading "/"');
  await m.close();
});

test('a build without the maker\'s services says what it does: the translation source, dubbing, the PS5 account, updates, the poll, the camera', {timeout: 300000}, async () => {
  // The account line as this build answers it (the suite's stand-in answers for a build with the service).
  const m = await openMain(suite.browser, errors, {clock: false, viewport: {width: 1000, height: 640}, config: FA,
    init: () => delete window.__fail.tesmir_account});
  const page = m.page;
  const PROMISE = /بعد از ورود|با حساب تسمیر وارد شوید|سرور تسمیر|به سرور .* وصل نشد/;
  const seen = {};
  const read = async (what, sel) => (seen[what] = (await page.innerText(sel)).trim());  // what shows
  // The translation source: the one translator by the Play side's name, no pack promised after a sign-in.
  await until(page, () => document.body.dataset.account === 'none' && !!document.getElementById('ps-engine').textContent);
  const engine = await page.textContent('#ps-engine');
  await until(page, (e) => document.getElementById('tesmir-source-msg').textContent.includes(e), engine);
  await read('online', '#tesmir-source-msg');
  await page.click('#tesmir-source button[data-off="1"]');
  await until(page, () => /آفلاین:/.test(document.getElementById('tesmir-source-msg').textContent) &&
    document.getElementById('tesmir-pack-state').textContent !== '');
  await read('offline', '#tesmir-source-msg');
  await read('pack', '#tesmir-pack-part');
  // Offline says what it does in a build without the pack: no promise of lines sent only when online.
  assert.match(seen.offline, /این نسخه بستهٔ ترجمهٔ آفلاین ندارد/);
  assert.doesNotMatch(seen.offline, /اگر اینترنت وصل باشد/);
  // The picture reset puts back the picture settings it names and leaves the translation source offline.
  await page.evaluate(() => {
    document.getElementById('saved').textContent = '';
    document.querySelector('#ts-pic-reset button').click();
  });
  await until(page, () => document.getElementById('saved').textContent === t('Saved ✓'));
  assert.deepEqual(await page.evaluate(() => invoke('get_config', {}).then((c) => [c.tesmir_offline, c.preview_fps, c.stream_fps])),
    [true, 30, 30]);
  for (const w of ['online', 'offline']) assert.ok(seen[w].includes(engine), `${w}: ${seen[w]}`);
  assert.equal(seen.pack, 'این نسخه بستهٔ ترجمهٔ آفلاین و حساب تسمیر ندارد.');
  // The dub's test voice.
  await page.evaluate(() => document.getElementById('tesmir-dub-test').click());
  await until(page, () => /✗|✓/.test(document.getElementById('tesmir-dub-state')?.textContent ?? ''));
  await read('dub', '#tesmir-dub-state');
  assert.equal(seen.dub, '✗ صدای آزمایشی نیامد: این نسخه سرویس دوبله ندارد.');
  // The PS5's first step.
  await page.evaluate(() => {
    document.getElementById('tesmir-psn-id').value = 'second.one';
    document.getElementById('tesmir-psn-find').click();
  });
  await until(page, () => /ندارد/.test(document.getElementById('tesmir-psn-msg').textContent));
  await read('ps5', '#tesmir-psn-msg');
  // Updates: no automatic ones offered, a check answered beside its button, no red bar.
  await openTab(page, 'guide');
  await until(page, () => document.getElementById('tesmir-auto').disabled);
  assert.equal(await page.evaluate(() => document.getElementById('tesmir-auto').checked), false);
  await page.evaluate(() => {
    document.getElementById('ts-sec-update').open = true;
    document.getElementById('tesmir-check').click();
  });
  await until(page, () => /ندارد/.test(document.getElementById('tesmir-check-msg').textContent));
  await read('update', '#tesmir-check-msg');
  // The new version's changes: no list, and why.
  await page.evaluate(() => (document.getElementById('ts-sec-changes').open = true));
  await until(page, () => /سرویس/.test(document.getElementById('tesmir-changes').textContent));
  await read('changes', '#tesmir-changes');
  assert.equal(seen.changes, 'فهرست تغییراتی نیست: این نسخه سرویس به‌روزرسانی ندارد.');
  assert.equal(await page.evaluate(() => document.getElementById('tesmir-update').hidden), true);
  // The poll names its own service.
  await page.evaluate(() => (document.getElementById('ts-sec-poll').open = true));
  await until(page, () => /ندارد/.test(document.getElementById('tesmir-poll').textContent));
  await read('poll', '#tesmir-poll');
  // The built-in profile's note promises no updates that only the maker's content brings.
  await openTab(page, 'profile');
  seen.builtin = (await page.$$eval('#tab-profile .help', (l) => l.map((e) => e.textContent))).find((x) => x.startsWith('پروفایل‌های داخلی'));
  assert.match(seen.builtin, /^پروفایل‌های داخلی همراه برنامه می‌آیند/);
  assert.doesNotMatch(seen.builtin, /خودکار/);
  // The virtual camera: what this build makes of it.
  await openTab(page, 'show');
  await read('camera', '#vcam-section .hint');
  assert.deepEqual({dub: seen.dub, ps5: seen.ps5, update: seen.update, poll: seen.poll}, {
    dub: '✗ صدای آزمایشی نیامد: این نسخه سرویس دوبله ندارد.',
    ps5: 'این نسخه سرویس حساب تسمیر ندارد؛ حساب PSN از این راه پیدا نمی‌شود.',
    update: 'این نسخه سرویس به‌روزرسانی ندارد.',
    poll: 'این نسخه سرویس نظرسنجی ندارد.'});
  assert.match(seen.camera, /حافظهٔ مشترک/);
  assert.doesNotMatch(seen.camera, /OBS Virtual Camera|OBS Studio نصب/);
  for (const [what, text] of Object.entries(seen)) assert.doesNotMatch(text, PROMISE, what);
  await page.screenshot({path: join(SHOTS, 'no-services-show.png')});
  await m.close();
});
