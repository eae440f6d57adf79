// The overlay page in Chromium with scripted events from the test host: an area window before and after "geom",
// lines taken down at once or after the hold, the page window's hold, redraws on covers, and the language.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchBrowser, startHost, pauseClockSoon} from '../../app/tests/page_host/harness.mjs';
import {message, segments} from './messages.mjs';

const style = {
  font_size: 30,
  bg_color: '#000000',
  bg_opacity: 0.7,
  line_height: 1.3,
  padding: 4,
  text_color: '#fff'
};
// The settings as the program sends them ("config"), with two areas of the default area's form.
const base = message('config').areas[0];
const area = {...base, font_scale: 1, match_size: false, style: {...base.style, ...style}};
const areas = [
  {...area, id: 'subtitles', enabled: true, placement: 'above', x: 0.1, y: 0.75, w: 0.8, h: 0.2},
  {...area, id: 'instructions', enabled: true, placement: 'above', x: 0.05, y: 0.3, w: 0.4, h: 0.1},
];
const cfgFor = (lang) => message('config', {target_lang: lang, areas, style, profile_opts: {more: {}}, area_fx: {}});
const line = (area, text, changes = {}) => message('translation', {area, segments: segments(text), ...changes});
const cleared = (area) => message('translation:cleared', {area});

let browser;
let host;
const pages = {};
before(async () => {
  browser = await launchBrowser();
  host = await startHost({});
  for (const [label, area] of [
           ['ov-subtitles', 'subtitles'], ['ov-instructions', 'instructions'], ['ov-screen', '__screen'],
           ['ov-phone', '__phone'], ['ov-buttons', '__buttons']]) {
    const page = await browser.newPage({viewport: {width: 1920, height: 1080}});
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(String(e)));
    await page.clock.install();
    await page.addInitScript((id) => {
      window.__AREA__ = id;
    }, area);
    await page.goto(await host.open(label, 'overlay.html'));
    await page.waitForFunction(() => typeof cfg === 'object' && cfg !== null);
    // The page's timers run on a paused clock that the tests move.
    await pauseClockSoon(page);
    // Counts of what arrived and of the draws, to know when an event has been handled.
    await page.evaluate(() => {
      window.got = {translation: 0, cover: 0, config: 0, screen: 0, geom: 0, phone: 0, help: 0, buttons: 0};
      for (const name of Object.keys(window.got)) listen(name, () => window.got[name]++);
      window.draws = 0;
      const drawLine = pageDrawing.drawLine;
      pageDrawing.drawLine = (...a) => (window.draws++, drawLine(...a));
      window.layouts = [];
      pageDrawing.renderScreen = (wrap, layout) => (window.draws++, window.layouts.push(layout));
      // What the phone and buttons windows hand to the drawing of phones, help boxes and buttons.
      window.drawn = [];
      pageDrawing.renderPhone = (wrap, phone) => window.drawn.push(['phone', wrap.id, phone]);
      pageDrawing.renderHelp = (el, help) => window.drawn.push(['help', el.parentElement.id, help]);
      pageDrawing.renderButtons = (wrap, buttons, opts) => window.drawn.push(['buttons', wrap.id, buttons, opts]);
    });
    pages[area] = page;
  }
  await host.emit('*', 'config', cfgFor('fa'));
  for (const p of Object.values(pages)) await p.waitForFunction(() => document.documentElement.lang === 'fa');
});
after(async () => {
  for (const p of Object.values(pages)) await p.close();
  await host?.stop();
  await browser?.close();
});

// Sends an event and waits until the page's listeners have run.
async function send(page, label, name, payload) {
  const n = await page.evaluate((e) => window.got[e], name);
  await host.emit(label, name, payload);
  await page.waitForFunction(([e, m]) => window.got[e] > m, [name, n]);
}
const boxOf = (page) => page.evaluate(() => {
  const b = document.getElementById('box');
  return {text: b.textContent, display: getComputedStyle(b).display, position: b.style.position, fs: b.style.fontSize};
});

test('an area window before and after "geom": no boxes, then the ride; errors change nothing', async () => {
  const p = pages.instructions;
  await send(p, 'ov-instructions', 'translation', line('instructions', 'دستور اول', {text_box: [0.1, 0.35, 0.2, 0.03], line_h: 0.03}));
  // k = 1 / dpr and W = 0: the style's size, the box in the area's own region.
  assert.deepEqual(await boxOf(p), {text: 'دستور اول', display: 'block', position: '', fs: '30px'});
  await send(p, 'ov-instructions', 'translation', message('translation:error', {area: 'instructions', error: 'the translator failed'}));
  assert.equal((await boxOf(p)).text, 'دستور اول');
  // A window over the whole picture (instructions ride): the box goes to the riding spot, sized for the picture.
  await send(p, 'ov-instructions', 'geom', message('geom', {placement: 'above', client_h: 2160, client_w: 3840, win_x: 0, win_y: 0}));
  const b = await boxOf(p);
  assert.deepEqual([b.position, b.fs], ['absolute', '60px']);
  assert.deepEqual(p.errors, []);
});

test('an empty line clears the subtitles at once, another area after 300 ms unless a line comes first', async () => {
  const sub = pages.subtitles;
  await send(sub, 'ov-subtitles', 'translation', line('subtitles', 'زیرنویس'));
  assert.equal((await boxOf(sub)).display, 'block');
  await send(sub, 'ov-subtitles', 'translation', cleared('subtitles'));
  assert.equal((await boxOf(sub)).display, 'none');

  const ins = pages.instructions;
  await send(ins, 'ov-instructions', 'translation', cleared('instructions'));
  await ins.clock.runFor(250);
  assert.equal((await boxOf(ins)).text, 'دستور اول');
  await send(ins, 'ov-instructions', 'translation', line('instructions', 'دستور دوم'));
  await ins.clock.runFor(400);
  assert.deepEqual([(await boxOf(ins)).text, (await boxOf(ins)).display], ['دستور دوم', 'block']);
  await send(ins, 'ov-instructions', 'translation', cleared('instructions'));
  await ins.clock.runFor(299);
  assert.equal((await boxOf(ins)).display, 'block');
  await ins.clock.runFor(2);
  assert.equal((await boxOf(ins)).display, 'none');
});

test('the page window holds a page gone for less than 300 ms and replaces it without a gap', async () => {
  const p = pages.__screen;
  const passed = message('screen:pause', {id: 'passed'});
  await send(p, 'ov-screen', 'screen', message('screen:fail', {id: 'failed'}));
  await send(p, 'ov-screen', 'screen', null);
  await p.clock.runFor(200);
  await send(p, 'ov-screen', 'screen', passed);
  await p.clock.runFor(400);
  assert.deepEqual(await p.evaluate(() => layout), passed);
  await send(p, 'ov-screen', 'screen', null);
  await p.clock.runFor(299);
  assert.deepEqual(await p.evaluate(() => layout), passed);
  await p.clock.runFor(2);
  assert.equal(await p.evaluate(() => layout), null);
  const shown = await p.evaluate(() => window.layouts.map((l) => l && l.id));
  assert.deepEqual(shown.slice(shown.indexOf('failed')), ['failed', 'passed', null]);
});

test('a cover for another area redraws every window but the page window; "config" sets the language', async () => {
  const before = {};
  for (const [id, p] of Object.entries(pages)) before[id] = await p.evaluate(() => window.draws);
  const cover = message('cover', {area: 'elsewhere', cover: {text_box: [0.1, 0.1, 0.2, 0.03], line_h: 0.03, at: 1}});
  for (const [id, p] of Object.entries(pages)) {
    await send(p, 'ov-' + id.replace(/^__/, ''), 'cover', cover);
  }
  assert.equal(await pages.subtitles.evaluate(() => window.draws), before.subtitles + 1);
  assert.equal(await pages.instructions.evaluate(() => window.draws), before.instructions + 1);
  assert.equal(await pages.__screen.evaluate(() => window.draws), before.__screen);
  assert.deepEqual(await pages.subtitles.evaluate(() => Object.keys(seenAll)), ['elsewhere']);

  const p = pages.instructions;
  await send(p, 'ov-instructions', 'config', cfgFor(''));
  assert.equal(await p.evaluate(() => document.documentElement.lang), 'ar');
  await send(p, 'ov-instructions', 'translation', line('instructions', 'Press A'));
  assert.equal(await p.evaluate(() => document.getElementById('box').style.direction), 'rtl');
  await send(p, 'ov-instructions', 'config', cfgFor('en'));
  assert.equal(await p.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await p.evaluate(() => document.getElementById('box').style.direction), 'ltr');
  for (const page of Object.values(pages)) assert.deepEqual(page.errors, []);
});

test('the phone window draws the phone and the help box over it; the buttons window draws the buttons', async () => {
  const phone = pages.__phone;
  await phone.evaluate(() => (window.drawn = []));
  const view = message('phone:list_flat:0');
  const help = message('help:1');
  await send(phone, 'ov-phone', 'phone', view);
  await send(phone, 'ov-phone', 'help', help);
  await send(phone, 'ov-phone', 'help', null);
  assert.deepEqual(await phone.evaluate(() => window.drawn), [
    ['phone', 'wrap', view], ['phone', 'wrap', view], ['help', 'wrap', help], ['phone', 'wrap', view]
  ]);
  assert.equal(await phone.evaluate(() => document.querySelectorAll('#wrap > div:not(#box)').length), 0, 'no help element kept');
  const buttons = pages.__buttons;
  await buttons.evaluate(() => (window.drawn = []));
  const row = message('buttons');
  await send(buttons, 'ov-buttons', 'buttons', row);
  assert.deepEqual(await buttons.evaluate(() => window.drawn), [['buttons', 'wrap', row, cfgFor('en').profile_opts]]);
  for (const page of [phone, buttons]) assert.deepEqual(page.errors, []);
});
