// The main window page in Chromium against the real commands of the test host. Commands that the host does not have
// yet answer from stand-ins in the page; every call is recorded. Timers run on Playwright's clock.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser, startHost} from '../../app/tests/page_host/harness.mjs';

// Wraps the bridge's invoke as it is defined: calls are recorded, stand-ins answer first.
function recorder() {
  window.__calls = [];
  window.__stand = {
    update_status: () => null,
    frame_saver_status: () => ({on: false, count: 0, folder: ''}),
    list_fonts: () => ['Tajawal'],
  };
  const define = Object.defineProperty;
  Object.defineProperty = function (obj, name, desc) {
    if (obj === window && name === 'invoke' && desc && typeof desc.value === 'function') {
      const real = desc.value;
      desc = {...desc, value: (cmd, args) => {
        window.__calls.push([cmd, args === undefined ? {} : JSON.parse(JSON.stringify(args))]);
        const s = window.__stand[cmd];
        if (s) return new Promise((res) => res(s(args)));
        return real(cmd, args);
      }};
    }
    return define.call(this, obj, name, desc);
  };
}

let browser;
let host;
const errors = [];
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  assert.deepEqual(errors, []);
  await host?.stop();
  await browser?.close();
});

// The main window takes one page: each page gets a host of its own (the last one stays in `host`).
async function openPage({init, mode, clock = true, config = {ui_lang: 'en', areas: [{id: 'a1', name: 'Subtitles'}]},
  viewport = {width: 1280, height: 760}} = {}) {
  await host?.stop();
  host = await startHost(config);
  const page = await browser.newPage({viewport});
  page.on('pageerror', (e) => errors.push(String(e)));
  if (clock) await page.clock.install();
  await page.addInitScript(recorder);
  if (init) await page.addInitScript(init);
  if (mode) await page.addInitScript((m) => localStorage.setItem('mode', m), mode);
  await page.goto(host.url);
  return page;
}
// Polls from node, so that the page's paused clock stays where the test put it.
async function until(page, fn, arg) {
  for (let i = 0; i < 300; ++i) {
    if (await page.evaluate(fn, arg)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('page never reached: ' + fn);
}
const calls = (page) => page.evaluate(() => window.__calls.map((c) => c[0]));

test('start-up order, first start in Setup at Source, stored "play", failing settings', async () => {
  const page = await openPage({clock: false});
  await page.waitForFunction(() => document.body.dataset.mode && window.__calls.length >= 10);
  const names = await calls(page);
  assert.deepEqual(names.slice(0, 7), ['get_config', 'settings_schema', 'list_langs', 'list_fonts', 'frame_saver_status', 'get_screen', 'app_version']);
  assert.deepEqual(new Set(names.slice(7, 10)), new Set(['dev_build', 'has_offline', 'update_status']));
  const r = await page.evaluate(() => ({
    mode: document.body.dataset.mode, tab: document.body.dataset.tab,
    shown: [...document.querySelectorAll('#panel > .tab')].filter((p) => !p.hidden).map((p) => p.id),
    version: document.getElementById('app-version').textContent, title: document.title,
    visible: getComputedStyle(document.getElementById('main')).visibility,
  }));
  assert.equal(r.mode, 'setup');
  assert.equal(r.tab, 'source');
  assert.deepEqual(r.shown, ['tab-source']);
  assert.match(r.version, /^v\d/);
  assert.equal(r.title, 'Tesmir ' + r.version.slice(1));
  assert.equal(r.visible, 'visible');
  await page.close();

  const play = await openPage({mode: 'play', clock: false});
  await play.waitForFunction(() => document.body.dataset.mode);
  assert.equal(await play.evaluate(() => document.body.dataset.mode), 'play');
  await play.close();

  const broken = await openPage({clock: false, init: () => (window.__stand.get_config = () => Promise.reject('no settings'))});
  await broken.waitForFunction(() => window.__calls.length >= 1);
  await broken.waitForTimeout(300);
  assert.deepEqual(await calls(broken), ['get_config']);
  assert.equal(await broken.evaluate(() => getComputedStyle(document.getElementById('main')).visibility), 'hidden');
  await broken.close();
});

test('saving: one save after a burst, failure and the next save, immediate saves, the config file', async () => {
  const page = await openPage();
  await until(page, () => document.body.dataset.mode);
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  const saves = () => page.evaluate(() => window.__calls.filter((c) => c[0] === 'save_config').map((c) => c[1].config));
  // A slider dragged for two seconds: a change every 50 ms.
  for (let i = 0; i < 40; ++i) {
    await page.evaluate((v) => {
      cfg.font_scale = v;
      save();
    }, (100 + i) / 100);
    await page.clock.runFor(50);
  }
  assert.equal(await page.evaluate(() => document.getElementById('saved').textContent), '…');
  assert.equal((await saves()).length, 0);
  await page.clock.runFor(299);
  assert.equal((await saves()).length, 0);
  await page.clock.runFor(2);
  await until(page, () => document.getElementById('saved').textContent === 'Saved ✓');
  const s = await saves();
  assert.equal(s.length, 1);
  assert.equal(s[0].font_scale, 1.39);

  // A failing save, then the next one sends the change again.
  await page.evaluate(() => {
    window.__stand.save_config = () => Promise.reject('disk full');
    cfg.theme = 'light';
    save();
  });
  await page.clock.runFor(400);
  await until(page, () => document.getElementById('saved').textContent === 'Save failed');
  assert.match(await page.evaluate(() => document.getElementById('log').textContent), /⚠ disk full/);
  await page.evaluate(() => {
    delete window.__stand.save_config;
    save();
  });
  await page.clock.runFor(400);
  await until(page, () => document.getElementById('saved').textContent === 'Saved ✓');
  const after = await saves();
  assert.equal(after.at(-1).theme, 'light');
  const file = JSON.parse(readFileSync(join(host.appdata, 'com.tesmir.pc', 'config.json'), 'utf8'));
  assert.equal(file.theme, 'light');
  await page.close();
});
