// The Source tab's PS5 box, source tabs and picture reset in Chromium. The box's commands are the program's own where
// the host can give the state (status, quality, app choice); the states it can't give (a console found, a missing
// client, starts) are answered in the page. Playwright's clock drives the 1.5 s rule of the source tabs.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {test} from 'node:test';

import {pauseClockSoon} from '../../app/tests/page_host/harness.mjs';
import {mainWindowSuite, openMain, until} from './main_page.mjs';
import {reply} from './messages.mjs';

const KEYS = join(dirname(fileURLToPath(import.meta.url)), '../../lib/tests/protocol/fixtures/synthetic_keys.txt');
const suite = mainWindowSuite();
const {errors} = suite;

// The box's status as the program writes it: nothing paired, at 30 frames a second.
const status = (changes = {}) => reply('tesmir_ps5_status', {fps: 30, ...changes});
const STATUS = status();

// Runs in the page before its scripts: the stored tab, and answers put in the page (`window.__answers[cmd]`: a value,
// a function of the arguments, or {refuse: text} for a refusal) for the commands named.
function setUp([answers, tab]) {
  if (tab) localStorage.setItem('tsSrcTab', tab);
  window.__answers = answers || {};
  for (const cmd of Object.keys(window.__answers)) {
    window.__fail[cmd] = (args) => {
      let a = window.__answers[cmd];
      if (typeof a === 'function') a = a(args);
      if (a && a.refuse) throw a.refuse;
      return a === undefined ? null : a;
    };
  }
}

async function open({config = {}, answers = {}, tab = null} = {}) {
  // No source unless the case names one: the settings' default source (Sony's window) would turn the Source tab to
  // the "pc" group 1.5 s after load and hide the PS5 box from a case still using it.
  return openMain(suite.browser, errors, {config: {ui_lang: 'en', window_title: '', ...config}, init: setUp, initArg: [answers, tab]});
}
// Answers a command in the page from now on.
const answer = (page, cmd, value) => page.evaluate(([c, v]) => {
  window.__answers[c] = v;
  window.__fail[c] = (args) => {
    const a = window.__answers[c];
    if (a && a.refuse) throw a.refuse;
    return a === undefined ? null : a;
  };
}, [cmd, value]);

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const visible = (page, sel) => page.$eval(sel, (e) => !e.hidden && e.getClientRects().length > 0);
const callsOf = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x[0] === c).map((x) => x[1]), cmd);
const group = (page) => page.$eval('#tab-source', (e) => e.dataset.tssrcOn);

test('the box from the real status, the quality and its warning, the app choice', async () => {
  const {page, host} = await open({config: {window_title: 'ps5:', stream_fps: 30}});
  await until(page, () => window.__calls.some((c) => c[0] === 'tesmir_ps5_status') && !document.getElementById('tesmir-ps5-steps').hidden);
  assert.equal(await visible(page, '#tesmir-ps5-steps'), true);
  assert.equal(await visible(page, '#tesmir-ps5-paired'), false);
  assert.equal(await visible(page, '#tesmir-rovend-need'), false);
  assert.equal(await page.$eval('#tesmir-step-account', (e) => e.className), 'ts-now');
  assert.equal(await page.$eval('#tesmir-ps5-res', (e) => e.value), '1080');

  // 60 frames: the warning right after the quality box, and the real command stores both numbers.
  await page.selectOption('#tesmir-ps5-fps', '60');
  assert.match(await text(page, '#tesmir-fps-warn'), /^⚠️ این بازی \(GTA VI\) فقط ۳۰ فریم است/);
  assert.equal(await page.$eval('#tesmir-fps-warn', (e) => [e.previousElementSibling.classList.contains('tesmir-quality'),
    e.className, getComputedStyle(e).color].join()), 'true,muted small,rgb(236, 32, 75)');
  await until(page, () => window.__calls.some((c) => c[0] === 'tesmir_ps5_quality'));
  assert.deepEqual(await callsOf(page, 'tesmir_ps5_quality'), [{resolution: 1080, fps: 60}]);
  for (let i = 0; i < 200 && (await host.loadConfig()).stream_fps !== 60; ++i) await new Promise((r) => setTimeout(r, 50));
  assert.equal((await host.loadConfig()).stream_fps, 60);
  await page.selectOption('#tesmir-ps5-fps', '30');
  assert.equal(await text(page, '#tesmir-fps-warn'), '');
  assert.equal(await page.$$eval('#tesmir-fps-warn', (l) => l.length), 1);

  // Sony's app: stored by the real command, the box drawn again with its part and without the client's.
  await page.click('#tesmir-ps5-apps [data-app="sony"]');
  await until(page, () => !document.getElementById('tesmir-sony').hidden);
  assert.equal(await visible(page, '#tesmir-ps5-steps'), false);
  assert.equal(await page.$eval('.tesmir-quality', (e) => e.hidden), true);
  assert.deepEqual(await page.$$eval('#tesmir-ps5-apps [data-app]', (l) => l.map((b) => b.classList.contains('on'))), [false, true]);
  assert.equal(JSON.parse(readFileSync(join(host.appdata, 'com.tesmir.pc', 'tesmir-prefs.json'), 'utf8')).ps5_app, 'sony');
  await page.click('#tesmir-sony-use');
  await until(page, () => document.getElementById('tesmir-sony-msg').textContent);
  assert.match(await text(page, '#tesmir-sony-msg'), /^تسمیر حالا از پنجرهٔ PS Remote Play می‌خواند ✓/);
  assert.equal((await host.loadConfig()).window_title, 'PS Remote Play');
  assert.equal(await page.evaluate(() => localStorage.getItem('tsSrcTab')), 'ps5');
});

test('status edge cases: the client missing, a paired console, names as text', async () => {
  const {page} = await open({answers: {tesmir_ps5_status: status({rovend: false})}});
  await until(page, () => !document.getElementById('tesmir-rovend-need').hidden);
  assert.equal(await visible(page, '#tesmir-ps5-steps'), false);
  assert.equal(await visible(page, '#tesmir-ps5-paired'), false);
  // Of the box's parts only the client's line shows.
  const parts = ['tesmir-sony', 'tesmir-rovend-need', 'tesmir-ps5-paired', 'tesmir-ps5-steps'];
  assert.deepEqual(await page.evaluate((ids) => ids.filter((id) => !document.getElementById(id).hidden), parts), ['tesmir-rovend-need']);

  await answer(page, 'tesmir_ps5_status', status({paired: true, nickname: '<b>Den</b>', online_id: 'second.one',
    host: '10.0.0.7', account: true, resolution: 720, fps: 60, error: '<i>x</i>'}));
  // A change of app draws the box again.
  await answer(page, 'tesmir_ps5_app', null);
  await page.click('#tesmir-ps5-apps [data-app="tesmir"]');
  await until(page, () => !document.getElementById('tesmir-ps5-paired').hidden);
  assert.equal(await text(page, '#tesmir-ps5-name'), '<b>Den</b>');
  assert.equal(await page.$eval('#tesmir-ps5-name', (e) => e.childElementCount), 0);
  assert.equal(await text(page, '#tesmir-ps5-who'), 'با حساب second.one، 10.0.0.7');
  assert.equal(await text(page, '#tesmir-ps5-msg'), '<i>x</i>');
  assert.equal(await page.$eval('#tesmir-ps5-res', (e) => e.value), '720');
  assert.equal(await page.$eval('#tesmir-ps5-fps', (e) => e.value), '60');
  assert.match(await text(page, '#tesmir-fps-warn'), /^⚠️/);
  assert.equal(await page.$eval('#tesmir-psn-id', (e) => e.value), 'second.one');
});

test('linking: the account, one console found is chosen, the PIN, and the marks of the steps', async () => {
  const {page} = await open({answers: {tesmir_ps5_status: STATUS}});
  await until(page, () => window.__calls.some((c) => c[0] === 'tesmir_ps5_status'));
  const marks = () => page.$$eval('#tesmir-ps5-steps li', (l) => l.map((e) => e.className));

  await page.fill('#tesmir-psn-id', ' ab ');
  await page.click('#tesmir-psn-find');
  assert.equal(await text(page, '#tesmir-psn-msg'), 'آیدی PSN را بنویسید.');
  assert.deepEqual(await callsOf(page, 'tesmir_ps5_account'), []);

  await answer(page, 'tesmir_ps5_account', {refuse: 'شمارهٔ حساب درست نبود.'});
  await page.fill('#tesmir-psn-id', '  second.one ');
  await page.click('#tesmir-psn-find');
  await until(page, () => document.getElementById('tesmir-psn-msg').textContent === 'شمارهٔ حساب درست نبود.');
  assert.deepEqual(await marks(), ['ts-now', '', '']);
  await answer(page, 'tesmir_ps5_account', '<b>second.one</b>');
  await page.click('#tesmir-psn-find');
  await until(page, () => document.getElementById('tesmir-psn-msg').textContent.endsWith('✓'));
  assert.equal(await text(page, '#tesmir-psn-msg'), 'حساب <b>second.one</b> پیدا شد ✓');
  assert.deepEqual((await callsOf(page, 'tesmir_ps5_account')).at(-1), {onlineId: 'second.one'});
  assert.deepEqual(await marks(), ['ts-done', 'ts-now', '']);

  // Pairing before a console is chosen.
  await page.click('#tesmir-ps5-pair');
  assert.equal(await text(page, '#tesmir-ps5-msg'), 'اول «پیدا کردن PS5» را بزنید و PS5 را انتخاب کنید.');

  // None found, then two (nothing chosen), then exactly one: chosen at once.
  const lists = [[], [{host: '10.0.0.8', id: '', name: 'A', status: 'on'}, {host: '10.0.0.9', id: '', name: '', status: 'standby'}],
    [{host: '10.0.0.7', id: '', name: '<b>Den</b>', status: 'standby'}]];
  await answer(page, 'tesmir_ps5_find', lists[0]);
  await page.click('#tesmir-ps5-search');
  await until(page, () => document.getElementById('tesmir-ps5-list').textContent.startsWith('PS5 پیدا نشد'));
  await answer(page, 'tesmir_ps5_find', lists[1]);
  await page.click('#tesmir-ps5-search');
  await until(page, () => document.querySelectorAll('#tesmir-ps5-list button').length === 2);
  assert.deepEqual(await page.$$eval('#tesmir-ps5-list button', (l) => l.map((b) => [b.textContent, b.className])),
    [['A (روشن)، 10.0.0.8', 'btn'], ['PS5 (استراحت)، 10.0.0.9', 'btn']]);
  assert.deepEqual(await marks(), ['ts-done', 'ts-now', '']);
  await answer(page, 'tesmir_ps5_find', lists[2]);
  await page.click('#tesmir-ps5-search');
  await until(page, () => document.querySelector('#tesmir-ps5-list button.active'));
  assert.equal(await text(page, '#tesmir-ps5-msg'), '<b>Den</b> انتخاب شد؛ حالا عدد Pair Device را بنویسید.');
  assert.deepEqual(await marks(), ['ts-done', 'ts-done', 'ts-now']);

  await answer(page, 'tesmir_ps5_pair', {refuse: 'کد Pair Device هشت رقم است.'});
  await page.fill('#tesmir-ps5-pin', '1234 567');
  await page.click('#tesmir-ps5-pair');
  await until(page, () => document.getElementById('tesmir-ps5-msg').textContent === 'کد Pair Device هشت رقم است.');
  await answer(page, 'tesmir_ps5_pair', 'Den');
  await page.fill('#tesmir-ps5-pin', '1234 5678');
  await page.click('#tesmir-ps5-pair');
  await until(page, () => document.getElementById('tesmir-ps5-msg').textContent === 'Den وصل شد ✓');
  assert.deepEqual((await callsOf(page, 'tesmir_ps5_pair')).at(-1), {host: '10.0.0.7', pin: '1234 5678'});
  // The box is drawn again after the link.
  assert.ok((await callsOf(page, 'tesmir_ps5_status')).length >= 2);
});

test('the three starts, the download percentages in Persian digits, and "tesmir-play"', async () => {
  const {page, host} = await open({answers: {tesmir_ps5_status: status({paired: true, account: true, host: '10.0.0.7'}),
    tesmir_ps5_start: '10.0.0.7', tesmir_rovend_start: '10.0.0.7'}});
  await until(page, () => !document.getElementById('tesmir-ps5-paired').hidden);
  const cases = [
    ['#tesmir-ps5-start-sep', 'tesmir_rovend_start', {full: true}, /^بازی در پنجرهٔ جدا تمام‌صفحه باز شد/],
    ['#tesmir-ps5-start', 'tesmir_ps5_start', {full: true}, /^بازی داخل همین برنامه تمام‌صفحه باز شد/],
    ['#tesmir-ps5-start-small', 'tesmir_rovend_start', {full: false}, /^بازی در یک پنجرهٔ جدای کوچک باز شد/],
  ];
  for (const [button, cmd, args, done] of cases) {
    const before = (await callsOf(page, cmd)).length;
    await page.click(button);
    await until(page, (re) => new RegExp(re).test(document.getElementById('tesmir-ps5-start-msg').textContent), done.source);
    assert.deepEqual((await callsOf(page, cmd)).slice(before), [args], button);
  }
  await answer(page, 'tesmir_rovend_start', {refuse: 'سطر یک\nسطر دو'});
  await page.click('#tesmir-ps5-start-sep');
  await until(page, () => document.getElementById('tesmir-ps5-start-msg').textContent === 'سطر یک\nسطر دو');
  assert.equal(await page.$eval('#tesmir-ps5-start-msg', (e) => getComputedStyle(e).whiteSpace), 'pre-line');
  assert.equal(await page.$eval('#tesmir-ps5-start', (b) => b.disabled), false);

  await host.emit('*', 'tesmir-rovend', 42);
  await until(page, () => document.getElementById('tesmir-rovend-msg').textContent === 'در حال دریافت… ۴۲٪');
  assert.equal(await text(page, '#tesmir-ps5-start-msg'), 'دریافت برنامهٔ پنجرهٔ جدا (فقط بار اول، حدود ۱۰۰ مگابایت): ۴۲٪');

  assert.equal(await page.evaluate(() => document.body.dataset.mode), 'setup');
  await host.emit('main', 'tesmir-play', true);
  await until(page, () => document.body.dataset.mode === 'play' && document.documentElement.classList.contains('fullscreen'));
});

test('source tabs: the stored tab, else the source in use after 1.5 s', async () => {
  const cases = [
    // [source, stored tab, shown at load, shown after 1.5 s]
    ['device:Cam Link', null, 'ps5', 'card'],
    ['obs:Game', null, 'ps5', 'card'],
    ['', null, 'ps5', 'ps5'],
    ['ps5:', null, 'ps5', 'ps5'],
    ['video:/a.mp4', null, 'ps5', 'ps5'],
    ['xbox:', null, 'ps5', 'xbox'],
    ['Notepad', null, 'ps5', 'pc'],
    ['device:Cam Link', 'xbox', 'xbox', 'xbox'],
  ];
  for (const [source, tab, first, later] of cases) {
    const m = await open({config: {window_title: source}, tab});
    const {page} = m;
    await pauseClockSoon(page, 200);
    // The group at load, while the page's clock is still short of the 1.5 s (a loaded machine may take longer to
    // load the page than that, and then only the later group can be seen).
    if (await page.evaluate(() => performance.now() < 1400)) assert.equal(await group(page), first, source);
    assert.equal(await page.$eval('#ts-src-tabs', (e) => e.hidden), false);
    await page.clock.runFor(1600);
    assert.equal(await group(page), later, `${source} after 1.5 s`);
    assert.deepEqual(await page.$$eval('#ts-src-tabs [data-src].active', (l) => l.map((b) => b.dataset.src)), [later]);
    if (later === 'card') assert.equal(await visible(page, '#tesmir-ps5'), false);
    if (later === 'ps5') assert.equal(await visible(page, '#tesmir-ps5'), true);
    await m.close();
  }
});

test('a pressed tab is stored and shown; the picture reset puts the recommended values back', async () => {
  const {page, host} = await open({config: {window_title: 'Notepad', stream_codec: 'h265', xbox_resolution: 2,
    stream_fps: 60, stream_threaded: true, preview_fps: 10}});
  await page.click('#ts-src-tabs [data-src="card"]');
  assert.equal(await group(page), 'card');
  assert.equal(await page.evaluate(() => localStorage.getItem('tsSrcTab')), 'card');
  // The Xbox tab shows its box with a source that is no Xbox player, as the PS5 tab shows the PS5 box.
  await page.click('#ts-src-tabs [data-src="xbox"]');
  assert.equal(await group(page), 'xbox');
  assert.equal(await visible(page, '#tesmir-xbox'), true);
  assert.equal(await visible(page, '#tesmir-xbox-use'), true);
  assert.equal(await visible(page, '#tesmir-ps5'), false);
  await page.click('#ts-src-tabs [data-src="ps5"]');
  await until(page, () => typeof cfg === 'object' && cfg);
  await page.click('#ts-pic-reset button');
  // A window source: no console stream to connect again; «1080p» keeps its place before the Persian figures.
  assert.equal(await text(page, '#ts-pic-reset-msg'), '✓ برگشت: \u20661080p\u2069، ۳۰ فریم، کارت گرافیک.');
  assert.deepEqual(await page.evaluate(() => [cfg.ps5_resolution, cfg.stream_fps, cfg.stream_bitrate_kbps, cfg.stream_codec,
    cfg.stream_decoder, cfg.stream_read_fps, cfg.stream_threaded, cfg.stream_fast_recovery, cfg.stream_stats,
    cfg.xbox_resolution, cfg.preview_fps]), [1080, 30, 0, 'h264', 'hardware', 0, false, false, false, 1, 30]);
  assert.deepEqual([await page.$eval('#tesmir-ps5-res', (e) => e.value), await page.$eval('#tesmir-ps5-fps', (e) => e.value)],
    ['1080', '30']);
  await until(page, () => window.__calls.some((c) => c[0] === 'save_config'));
  let stored;
  for (const end = Date.now() + 60000; Date.now() < end;) {
    stored = await host.loadConfig();
    if (stored.stream_codec === 'h264') break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.deepEqual([stored.stream_codec, stored.xbox_resolution, stored.stream_fps, stored.preview_fps], ['h264', 1, 30, 30]);
});

test('end to end: the box pairs the fake console with its PIN and shows the linked card', async () => {
  // No source, as in `open`: the default one would turn the Source tab away from the box 1.5 s after load.
  const {page, host} = await openMain(suite.browser, errors, {config: {ui_lang: 'en', window_title: ''},
    env: {ROVEND_KEYS_FILE: KEYS},
    init: setUp, initArg: [{}, null]});
  const address = `127.110.${process.pid % 250}.1`;
  assert.equal(await host.command(`regist-console ${address} 12345678 Living room`), 'console');
  await until(page, () => !document.getElementById('tesmir-ps5-steps').hidden);
  // The account as the PSN sign-in stores it (the maker's lookup has its own tests); the search is answered in the
  // page, since the LAN search can't reach a loopback console.
  await page.evaluate(() => invoke('ps5_set_account', {id: 'AQIDBAUGBwg='}));
  await answer(page, 'tesmir_ps5_find', [{host: address, id: '', name: 'PS5-C1', status: 'standby'}]);
  await page.click('#tesmir-ps5-search');
  await until(page, () => document.querySelector('#tesmir-ps5-list button.active'));
  await page.fill('#tesmir-ps5-pin', '1234-5678');
  await page.click('#tesmir-ps5-pair');
  await until(page, () => !document.getElementById('tesmir-ps5-paired').hidden, undefined, 'the linked card');
  assert.equal(await text(page, '#tesmir-ps5-msg'), 'Living room وصل شد ✓');
  assert.equal(await text(page, '#tesmir-ps5-name'), 'Living room');
  assert.equal(await text(page, '#tesmir-ps5-who'), address);  // no account: the address alone, no separator first
  assert.equal(await visible(page, '#tesmir-ps5-steps'), false);
  const ps5 = JSON.parse(readFileSync(join(host.appdata, 'com.tesmir.pc', 'ps5.json'), 'utf8'));
  assert.equal(ps5.console.host, address);
});
