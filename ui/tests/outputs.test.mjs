// The Source, Show on and Debug tabs of the main window in Chromium against the page-test host. The commands whose
// answers depend on this machine (list_sources, window_still, find_picture, sound_inputs, sound_status, find_tvs,
// lan_info, vcam_status, video_state, list_recordings, pick_video and the TV commands where a TV is needed) are
// answered in the page; every call is recorded. The page's clock is Playwright's, moved by the tests. One test plays a
// clip made by ffmpeg through the program's own video player, run by the host's capture supervisor.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {before, test} from 'node:test';

import {mainWindowSuite, openMain, until} from './main_page.mjs';
import {message, reply} from './messages.mjs';

const suite = mainWindowSuite();
const {errors} = suite;

const LONG = 'A'.repeat(10) + 'b'.repeat(20) + 'C'.repeat(15) + 'd'.repeat(15);  // 60 characters

// Answers installed before the page's scripts run: `answers` maps a command to a value, or to the text of a refusal
// when it is {refuse: text}.
function answer(answers) {
  for (const [cmd, v] of Object.entries(answers)) {
    window.__fail[cmd] = () => (v && typeof v === 'object' && 'refuse' in v ? Promise.reject(v.refuse) : JSON.parse(JSON.stringify(v)));
  }
}

// The source list as the program writes it, with two windows of this machine.
const sources = (windows = [{title: LONG, process: 'game.exe'}, {title: '<b>Bold</b> title', process: ''}]) =>
  reply('list_sources', {windows});
const SOURCES = sources();

const open = (config, answers, more = {}) =>
  openMain(suite.browser, errors, {config: {ui_lang: 'en', ...config}, init: answer, initArg: answers, ...more});

const calls = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x[0] === c).map((x) => x[1]), cmd);
const lastSaved = async (page) => (await calls(page, 'save_config')).at(-1)?.config;

// The Source tab opens on its source: the picker, the card's sound and the OBS connection under the source tabs, the
// console panels under the picker, then the product's boxes, and the long Timing form last. The picker is on the
// first screen of the tab in every source group.
test('the Source tab: the picture source first, the Timing form last, the picker on the first screen of every group', async () => {
  const m = await open({window_title: ''}, {list_sources: SOURCES});
  const {page} = m;
  await until(page, () => document.querySelectorAll('#source-list option').length > 3 && document.getElementById('xbox-panel'));
  // The parts with an id (the tab's own reset row follows them).
  const order = await page.evaluate(() => [...document.getElementById('tab-source').children].map((e) => e.id).filter(Boolean));
  const at = (id) => order.indexOf(id);
  for (const id of ['source-section', 'xbox-web-row', 'xbox-panel', 'ps5-panel', 'card-sound', 'obs-section', 'tesmir-ps5',
    'tesmir-xbox', 'ts-pic-reset', 'tesmir-source-box', 'timing-section']) assert.ok(at(id) >= 0, id);
  assert.deepEqual(order.slice(0, 3), ['ts-src-tabs', 'src-status', 'source-section']);
  assert.ok(at('xbox-panel') < at('card-sound') && at('card-sound') < at('obs-section') && at('obs-section') < at('tesmir-ps5'));
  assert.equal(order.at(-1), 'timing-section');
  for (const group of ['ps5', 'xbox', 'pc', 'card']) {
    await page.click(`#ts-src-tabs [data-src="${group}"]`);
    const place = await page.evaluate(() => {
      for (let e = document.getElementById('source-list'); e; e = e.parentElement) e.scrollTop = 0;
      const r = document.getElementById('source-list').getBoundingClientRect();
      return {top: r.top, bottom: r.bottom, height: window.innerHeight};
    });
    assert.ok(place.top > 0 && place.bottom <= place.height, `${group}: ${JSON.stringify(place)}`);
  }
  await m.close();
});

test('source list: groups, names as text, a long title shortened, a missing source first; choosing and the OBS port', {timeout: 120000}, async () => {
  const m = await open({window_title: 'Gone game'}, {list_sources: SOURCES, sound_inputs: reply('sound_inputs', {inputs: ['Mic']})});
  const {page} = m;
  await until(page, () => document.querySelectorAll('#source-list option').length > 3);
  const opts = await page.evaluate(() => [...document.querySelectorAll('#source-list option')].map((o) =>
    [o.parentElement.tagName === 'OPTGROUP' ? o.parentElement.label : '', o.value, o.textContent.replace(/[\u2068\u2069]/g, ''), o.title]));
  assert.deepEqual(opts[0], ['', 'Gone game', 'Gone game  (not available now)', 'Gone game']);
  assert.deepEqual(opts.map((o) => o[0]).slice(1), [...Array(3).fill('Remote Play in Quorvel'), 'Capture cards and cameras',
    'OBS sources', 'Screens', 'Windows', 'Windows']);
  assert.deepEqual(opts.slice(1, 4).map((o) => o.slice(1, 3)), [['ps5:', '🎮 PS5 (in Quorvel)'], ['xbox:', '🎮 Xbox (in Quorvel)'],
    ['Xbox — Tesmir', "🎮 Xbox (Microsoft's web player)"]]);
  assert.deepEqual(opts[4].slice(1, 3), ['device:USB Video', '🎥 USB Video']);
  assert.deepEqual(opts[5].slice(1, 3), ['obs:Cam', '📺 Cam  —  v4l2_input']);
  assert.equal(opts[6][2], '🖥 Screen 1 — Left (1920 × 1080)');
  // 60 characters: the first 30, "…" and the last 15; the whole title is the tooltip.
  assert.equal(opts[7][2], 'A'.repeat(10) + 'b'.repeat(20) + '…' + 'd'.repeat(15) + '  —  game.exe');
  assert.equal(opts[7][3], LONG);
  // A title that looks like markup stays text.
  assert.equal(opts[8][2], '<b>Bold</b> title');
  assert.equal(await page.evaluate(() => document.querySelector('#source-list b')), null);
  assert.equal(await page.$eval('#source-list', (s) => s.value), 'Gone game');
  assert.match(await page.textContent('#obs-status'), /Connected to OBS — 1 source\(s\)/);
  assert.match(await page.textContent('#obs-canvas'), /1920 × 1080/);

  // Choosing a window: stored, its part forgotten, saved 350 ms later.
  await page.selectOption('#source-list', LONG);
  await page.clock.runFor(400);
  await until(page, () => window.__calls.some((c) => c[0] === 'save_config'));
  let saved = await lastSaved(page);
  assert.equal(saved.window_title, LONG);
  assert.equal(saved.source_crop, null);
  assert.equal(await page.$eval('#source-part', (e) => e.classList.contains('greyed')), false);
  // With no part chosen the row holds no "Whole window" button, and no stray text in its place.
  assert.doesNotMatch(await page.textContent('#source-part'), /null/);
  assert.doesNotMatch(await page.textContent('#overlay-part'), /null/);
  // A device: the card's sound shows; the part row is greyed.
  await page.selectOption('#source-list', 'device:USB Video');
  assert.equal(await page.$eval('#card-sound', (e) => e.hidden), false);
  assert.equal(await page.$eval('#source-part', (e) => e.classList.contains('greyed')), true);
  await until(page, () => document.querySelectorAll('#card-sound-input option').length === 2);

  // The OBS port: out of range or not a number stores 4455.
  for (const [typed, want] of [['70000', 4455], ['4460', 4460], ['x', 4455]]) {
    await page.fill('#obs-port', typed);
    await page.clock.runFor(400);
    await until(page, (w) => window.__calls.filter((c) => c[0] === 'save_config').at(-1)[1].config.obs_port === w, want);
  }
  saved = await lastSaved(page);
  assert.equal(saved.window_title, 'device:USB Video');
  await m.close();
});

// A first start (the program clears the source of a new data folder): the picker and the Play card say what the
// status says, that no source is chosen, rather than show the OBS entry (greyed, as OBS is not answering) as the one.
test('a first start: the picker and the Play card show no source chosen, as the status does', {timeout: 120000}, async () => {
  const m = await open({ui_lang: 'fa', window_title: ''}, {list_sources: reply('list_sources:no_obs')});
  const {page} = m;
  await page.evaluate((f) => __qvEmit('frame', f), message('frame:idle', {status: 'No window chosen: pick a source first.'}));
  await until(page, () => document.querySelector('#source-list optgroup'));
  const shown = await page.evaluate(() => {
    const pick = document.getElementById('source-list');
    const chosen = pick.selectedOptions[0];
    setMode('play');
    return {value: pick.value, chosen: chosen.textContent, disabled: chosen.disabled, inGroup: chosen.parentElement !== pick,
      status: document.getElementById('status-text').textContent, card: document.getElementById('ps-source').textContent};
  });
  const none = 'پنجره‌ای انتخاب نشده: اول یک منبع انتخاب کنید.';
  assert.deepEqual(shown, {value: '', chosen: none, disabled: true, inGroup: false, status: none, card: '—'});
  await m.close();
});

test('card sound texts per state word, and the inputs when sound_inputs fails', {timeout: 120000}, async () => {
  const m = await open({window_title: 'device:USB Video', card_sound_input: 'Old input'},
    {list_sources: SOURCES, sound_inputs: {refuse: 'no pulse'}, sound_status: reply('sound_status', 'none')});
  const {page} = m;
  await until(page, () => document.querySelectorAll('#card-sound-input option').length > 0);
  assert.deepEqual(await page.$$eval('#card-sound-input option', (os) => os.map((o) => o.textContent.replace(/[\u2068\u2069]/g, ''))),
    ["Automatic (the card's own)", 'Old input  (not available now)']);
  const cases = [
    ['playing|USB Capture', 'Playing the sound of "USB Capture".'],
    ['none', 'No sound input found for this capture card: pick it in the list.'],
    ['missing|Line In', 'The sound input "Line In" isn\'t connected.'],
    ['error|device busy|again', "The card's sound couldn't play: device busy|again"],
    ['', 'Starting ...'],
  ];
  for (const [status, text] of cases) {
    await page.evaluate((s) => (window.__fail.sound_status = () => s), reply('sound_status', status));
    await page.clock.runFor(1600);
    await until(page, (x) => document.getElementById('card-sound-status').textContent === x, text, text);
  }
  await page.uncheck('#card-sound-on');
  assert.equal(await page.$eval('#card-sound-more', (e) => e.hidden), true);
  assert.equal(await page.textContent('#card-sound-status'), '');
  await m.close();
});

test('the source picker reads "Looking for sources ..." on every load, also after a failed one; the card sound redraws', {timeout: 120000}, async () => {
  const m = await open({window_title: 'device:USB Video'},
    {list_sources: SOURCES, sound_inputs: reply('sound_inputs'), sound_status: reply('sound_status', 'none')});
  const {page} = m;
  await until(page, () => document.querySelectorAll('#source-list option').length > 3);
  const entries = () => page.$$eval('#source-list option', (os) => os.map((o) => o.textContent));
  const lists = async () => (await calls(page, 'list_sources')).length;

  // A refresh still waiting for its answer: the old list is gone meanwhile.
  await page.evaluate(() => {
    window.__fail.list_sources = () => new Promise((resolve) => (window.__answerSources = resolve));
  });
  await page.click('#source-refresh');
  await until(page, () => typeof window.__answerSources === 'function');
  assert.deepEqual(await entries(), ['Looking for sources ...']);
  await page.evaluate((v) => window.__answerSources(v), SOURCES);
  await until(page, () => document.querySelectorAll('#source-list option').length > 3);
  assert.equal(await page.$eval('#source-list', (e) => e.value), 'device:USB Video');

  // A refresh that fails leaves the one entry, not the list from before.
  const before = await lists();
  await page.evaluate(() => (window.__fail.list_sources = () => Promise.reject('no display')));
  await page.click('#source-refresh');
  await until(page, (n) => window.__calls.filter((c) => c[0] === 'list_sources').length > n, before);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.deepEqual(await entries(), ['Looking for sources ...']);

  // The card sound's switch saves with a redraw at once, a change of input 800 ms later.
  await page.evaluate(() => {
    const draw = panelHooks.drawLayer;
    window.__draws = 0;
    panelHooks.drawLayer = () => {
      window.__draws++;
      draw();
    };
  });
  const draws = () => page.evaluate(() => window.__draws);
  await page.uncheck('#card-sound-on');
  assert.equal(await draws(), 1);
  await page.check('#card-sound-on');
  assert.equal(await draws(), 2);
  await until(page, () => document.querySelectorAll('#card-sound-input option').length === 3);
  // The page's clock is held while the 800 ms are counted, so a loaded machine's own time can't add to them.
  // (the page's time runs on meanwhile, so a pause point the page has already passed is asked again)
  for (;;) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 50));
      break;
    } catch (e) {
      if (!String(e).includes('to the past')) throw e;
    }
  }
  await page.selectOption('#card-sound-input', 'Line');
  await page.clock.runFor(700);
  assert.equal(await draws(), 2);
  await page.clock.runFor(200);
  assert.equal(await draws(), 3);
  await page.clock.resume();
  await page.clock.runFor(400);
  await until(page, () => window.__calls.filter((c) => c[0] === 'save_config').at(-1)?.[1].config.card_sound_input === 'Line');
  await m.close();
});

test('the part dialog: a box drawn, moved and cornered, a click keeps the old part, Find, Whole window and Esc', {timeout: 120000}, async () => {
  const img = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="200"><rect width="400" height="200" fill="gray"/></svg>');
  const m = await open({window_title: 'Game'}, {list_sources: sources([{title: 'Game', process: ''}]),
    window_still: reply('window_still', {w: 400, h: 200, img}), find_picture: reply('find_picture:none')});
  const {page} = m;
  await until(page, () => !!document.querySelector('#source-part button'));
  const openDialog = async () => {
    await page.click('#source-part button');
    await page.waitForSelector('#part-dialog img[src^="data:image/svg"]');
    await until(page, () => /Drag a box/.test(document.querySelector('#part-dialog .part-msg').textContent));
  };
  const drag = async (from, to) => {
    const r = await page.$eval('#part-dialog .part-pic', (e) => e.getBoundingClientRect().toJSON());
    await page.mouse.move(r.x + from[0] * r.width, r.y + from[1] * r.height);
    await page.mouse.down();
    await page.mouse.move(r.x + to[0] * r.width, r.y + to[1] * r.height, {steps: 4});
    await page.mouse.up();
  };
  const use = async () => {
    await page.click('#part-dialog button.primary');
    await page.clock.runFor(400);
  };
  const crop = async () => (await lastSaved(page))?.source_crop;
  const near = (a, b) => a.length === b.length && a.every((x, i) => Math.abs(x - b[i]) < 0.02);

  await openDialog();
  await drag([0.1, 0.2], [0.6, 0.7]);
  await use();
  await until(page, () => window.__calls.some((c) => c[0] === 'save_config' && Array.isArray(c[1].config.source_crop)));
  assert.ok(near(await crop(), [0.1, 0.2, 0.5, 0.5]), JSON.stringify(await crop()));
  assert.match(await page.textContent('#source-part'), /50% × 50% of the window/);

  // Moved inside the picture (clamped at its edge), then a corner dragged, then a click: the part stays.
  await openDialog();
  await drag([0.3, 0.4], [0.9, 0.5]);
  await drag([0.99, 0.79], [0.8, 0.9]);
  await drag([0.2, 0.2], [0.21, 0.21]);
  await use();
  await until(page, () => true);
  assert.ok(near(await crop(), [0.5, 0.3, 0.3, 0.6]), JSON.stringify(await crop()));

  // Find with nothing found, then found; Esc gives nothing.
  await openDialog();
  await page.click('text=Find the game picture');
  await until(page, () => /Nothing moved enough/.test(document.querySelector('#part-dialog .part-msg').textContent));
  await page.evaluate((r) => (window.__fail.find_picture = () => r), reply('find_picture', [0.25, 0.25, 0.5, 0.5]));
  await page.click('text=Find the game picture');
  await until(page, () => /^Found\./.test(document.querySelector('#part-dialog .part-msg').textContent));
  const before = (await calls(page, 'save_config')).length;
  await page.keyboard.press('Escape');
  await page.clock.runFor(400);
  assert.equal(await page.$('#part-dialog'), null);
  assert.equal((await calls(page, 'save_config')).length, before);
  // Whole window beside the row sets null.
  await page.click('#source-part button:nth-of-type(2)');
  await page.clock.runFor(400);
  await until(page, () => window.__calls.filter((c) => c[0] === 'save_config').at(-1)[1].config.source_crop === null);
  assert.match(await page.textContent('#source-part'), /the whole window/);
  assert.doesNotMatch(await page.textContent('#source-part'), /null/);
  await m.close();
});

test('TVs: rows as text, the pill, switches and removal, typed addresses, outcomes and a second search', {timeout: 180000}, async () => {
  const tvs = reply('list_tvs', [{id: 'a', name: '<img src=x onerror=alert(1)>Den', online: true, on: true}, {id: 'b', name: 'Kitchen', online: false, on: false}]);
  const m = await open({lan_page: true}, {list_sources: SOURCES, list_tvs: tvs, set_tv_on: null, remove_tv: null,
    lan_info: reply('lan_info', {url: 'http://10.0.0.5:8791/', qr: '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"></svg>'}),
    find_tvs: [], connect_tv: {refuse: 'wrong_code'}});
  const {page} = m;
  await page.click('#rail [data-tab="show"]');
  await until(page, () => document.querySelectorAll('#tv-list .tv-row').length === 2);
  assert.deepEqual(await page.$$eval('#tv-list .tv-name', (es) => es.map((e) => e.textContent)), ['📺 <img src=x onerror=alert(1)>Den', '📺 Kitchen']);
  assert.equal(await page.$('#tv-list img'), null);
  assert.equal(await page.textContent('#tv-pill'), '📺 1/2');
  assert.equal(await page.getAttribute('#tv-pill', 'title'), 'TVs showing the translation now: 1 of 2');
  assert.deepEqual(await page.$$eval('#tv-list input[type=checkbox]', (es) => es.map((e) => e.checked)), [true, false]);
  // The Play side's outputs follow.
  assert.deepEqual(await page.$$eval('#ps-outputs label', (es) => es.map((e) => e.textContent)),
    ['Overlays on this PC', '📺 <img src=x onerror=alert(1)>Den', '📺 Kitchen', 'OBS']);
  await page.click('#tv-list .tv-row[data-id="b"] input');
  await until(page, () => window.__calls.some((c) => c[0] === 'set_tv_on'));
  assert.deepEqual((await calls(page, 'set_tv_on'))[0], {id: 'b', on: true});
  await page.click('#tv-list .tv-row[data-id="a"] button');
  await until(page, () => window.__calls.some((c) => c[0] === 'remove_tv'));
  assert.deepEqual((await calls(page, 'remove_tv'))[0], {id: 'a'});
  // The LAN box: the address as a link, the QR code as a picture of a data address.
  await until(page, () => !!document.querySelector('#lan-box a'));
  assert.equal(await page.textContent('#lan-box a'), 'http://10.0.0.5:8791/');
  assert.match(await page.getAttribute('#lan-box img', 'src'), /^data:image\/svg\+xml/);
  assert.equal(await page.$('#lan-box svg'), null);

  // A typed address: three groups refused, four with a port accepted; the outcome texts.
  await page.click('#tv-type');
  await page.fill('.tv-address', '192.168.1');
  await page.fill('.tv-code', '123456');
  await page.click('.tv-find button');
  assert.equal(await page.textContent('.tv-msg'), "That isn't an address like 192.168.1.20.");
  assert.equal((await calls(page, 'connect_tv')).length, 0);
  const outcomes = [['wrong_code', 'Wrong code. Check the code on the TV.'], ['too_many', 'Too many tries: the TV shows a new code.'],
    ['no_answer', "The TV didn't answer. Is Quorvel still open on it?"], ['some other failure', 'some other failure']];
  await page.fill('.tv-address', '192.168.1.30:8792');
  for (const [refusal, text] of outcomes) {
    await page.evaluate((r) => (window.__fail.connect_tv = () => Promise.reject(r)), refusal);
    await page.click('.tv-find button');
    await until(page, (x) => document.querySelector('.tv-msg').textContent === x, text, text);
    assert.equal(await page.$eval('.tv-find button', (b) => b.disabled), false);
  }
  assert.deepEqual((await calls(page, 'connect_tv'))[0], {address: '192.168.1.30:8792', code: '123456'});
  await page.evaluate(() => (window.__fail.connect_tv = () => 'Living room'));
  await page.click('.tv-find button');
  await until(page, () => !document.querySelector('.tv-find'));
  await until(page, () => [...document.querySelectorAll('#log .entry')].some((e) => e.textContent.includes('Connected to Living room')));

  // A search lists waiting TVs once each; a second press starts a new search and the first one stops asking.
  await page.evaluate((r) => (window.__fail.find_tvs = () => r), reply('find_tvs', [
    {id: 'c', name: 'Bedroom', address: '10.0.0.9:8792', connected: false}, {id: 'a', name: 'Den', address: '10.0.0.8:8792', connected: true}]));
  await page.click('#tv-connect');
  await until(page, () => document.querySelectorAll('#tv-found .tv-find').length === 1);
  assert.equal(await page.textContent('#tv-found .tv-name'), '📺 Bedroom');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'tv-code');
  await page.clock.runFor(3100);
  assert.equal(await page.$$eval('#tv-found .tv-find', (r) => r.length), 1);
  await page.evaluate(() => (window.__fail.find_tvs = () => []));
  await page.click('#tv-connect');
  const at = (await calls(page, 'find_tvs')).length;
  // 40 s with rounds every 3 s: at most 14 more asks, and then the empty list's note.
  for (let i = 0; i < 15; ++i) await page.clock.runFor(3000);
  const asked = (await calls(page, 'find_tvs')).length - at;
  assert.ok(asked >= 12 && asked <= 15, String(asked));
  await until(page, () => /No TV is waiting/.test(document.getElementById('tv-found').textContent));
  await m.close();
});

test('outputs on the Play side, "lan-control" for another profile, and "tesmir-source"', {timeout: 120000}, async () => {
  const areas = [{id: 'a1', name: 'Subtitles', enabled: true}];
  const m = await open({overlays_enabled: false, profile: 'p1', areas, device_overlays: true, obs_overlays: false},
    {list_sources: SOURCES, list_tvs: []}, {mode: 'play'});
  const {page} = m;
  await until(page, () => document.querySelectorAll('#ps-outputs label').length === 2);
  assert.equal(await page.textContent('#ps-outputs-note'), 'Overlays are off for everything: turn on Overlays at the top.');
  await page.uncheck('#ps-outputs label[data-out="device_overlays"] input');
  await until(page, () => window.__calls.some((c) => c[0] === 'save_config' && c[1].config.device_overlays === false));
  const [profile, area] = await page.evaluate(() => [cfg.profile, cfg.areas[0].id]);
  const shown = {x: {areas: {[area]: true}, pages: {translation_cover: false}}};
  await m.host.emit('main', 'lan-control', message('lan-control', {overlays_enabled: true, live_translations: false, shown,
    profile: profile + '-other', areas: {[area]: false}}));
  await until(page, () => document.getElementById('overlays-on').checked);
  assert.equal(await page.textContent('#ps-outputs-note'), 'Turn each one on or off at any time, even while translating.');
  assert.equal(await page.$eval('#live-on', (e) => e.checked), false);
  const state = await page.evaluate(() => ({shown: cfg.shown, enabled: cfg.areas[0].enabled}));
  assert.deepEqual(state, {shown, enabled: true});
  await m.host.emit('main', 'lan-control', message('lan-control', {overlays_enabled: true, live_translations: false, shown, profile,
    areas: {[area]: false}}));
  await until(page, () => cfg.areas[0].enabled === false);

  const before = (await calls(page, 'list_sources')).length;
  await m.host.emit('main', 'tesmir-source', message('tesmir-source', {window_title: 'ps5:', overlays_enabled: false}));
  await until(page, (n) => window.__calls.filter((c) => c[0] === 'list_sources').length > n, before);
  await until(page, () => document.getElementById('source-list').value === 'ps5:');
  assert.equal(await page.$eval('#overlays-on', (e) => e.checked), false);
  await m.close();
});

test('debug tab: developer mode, times, seeking with buttons and arrows, playing and stopping, saving frames', {timeout: 180000}, async () => {
  const m = await open({window_title: 'Game', debug_save_frames: true}, {list_sources: SOURCES, list_recordings: [['run1', '/r/run1', 12]],
    video_state: {path: '/v/clip.mp4', dur_ms: 14230000, pos_ms: 5000, playing: true, rate: 1, w: 320, h: 240, kind: 'video', error: ''},
    video_control: null, pick_video: '/v/clip.mp4', open_frames_folder: '/f'});
  const {page} = m;
  assert.deepEqual(await page.evaluate(() => [DebugTab.clock(14230000), DebugTab.clock(5000), DebugTab.clock(-3), DebugTab.clock(65432)]),
    ['3:57:10.0', '0:05.0', '0:00.0', '1:05.4']);
  assert.equal(await page.$eval('#rail-debug', (e) => e.hidden), true);
  await page.keyboard.press('Control+Shift+Alt+KeyD');
  await until(page, () => document.body.dataset.tab === 'debug' && document.body.dataset.mode === 'setup');
  assert.equal(await page.$eval('#rail-debug', (e) => e.hidden), false);
  assert.match(await page.textContent('#dev-note'), /Developer mode is on/);
  assert.equal(await page.textContent('#recordings option'), '\u2068run1\u2069  (12 frames)');

  // Two videos: the source from before the first stays the one to go back to.
  await page.click('#video-open');
  await until(page, () => cfg.window_title === 'video:/v/clip.mp4');
  await page.click('#recording-play');
  await until(page, () => cfg.window_title === 'video:/r/run1');
  await page.clock.runFor(300);
  await until(page, () => document.getElementById('video-status').textContent === 'Video · \u2068320×240\u2069');
  assert.equal(await page.textContent('#video-time'), '0:05.0 / 3:57:10.0');

  // −5 s at 5 s goes to 0; +5 s twice goes on from the seek on its way; the arrows seek unless a field has the focus.
  const seeks = async () => (await calls(page, 'video_control')).filter((c) => c.cmd.do === 'seek').map((c) => c.cmd.ms);
  await page.click('#video-back');
  await page.click('#video-fwd');
  await page.click('#video-fwd');
  assert.deepEqual(await seeks(), [0, 5000, 10000]);
  await page.focus('#video-seek');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual((await seeks()).at(-1), 15000);
  await page.evaluate(() => {
    const f = document.createElement('input');
    f.id = 'typing';
    document.getElementById('tab-debug').append(f);
    f.focus();
  });
  await page.keyboard.press('ArrowLeft');
  assert.equal((await seeks()).length, 4);

  await page.click('#video-stop');
  await until(page, () => cfg.window_title === 'Game');

  // Saving frames off: the folder opens once, 400 ms later (the page's clock also runs on its own, so only the count
  // is checked).
  await page.evaluate(() => panelHooks.frameSaver({on: true, count: 3, folder: '/f/run2'}));
  assert.equal(await page.textContent('#rec'), '● Saving frames (3)');
  assert.equal(await page.textContent('#saver-status'), 'Saving… 3 frame(s) in /f/run2');
  await page.uncheck('#save-frames');
  await page.clock.runFor(450);
  await until(page, () => window.__calls.some((c) => c[0] === 'open_frames_folder'));
  await page.clock.runFor(2000);
  assert.equal((await calls(page, 'open_frames_folder')).length, 1);
  await page.keyboard.press('Control+Shift+Alt+KeyD');
  await until(page, () => document.body.dataset.tab === 'source');
  assert.equal(await page.$eval('#rail-debug', (e) => e.hidden), true);
  await m.close();
});

test('debug tab: the saved preview\'s area is the picture cut to the stage, its page width the page\'s inner width', {timeout: 120000}, async () => {
  const m = await open({window_title: 'Game'}, {list_sources: SOURCES, list_recordings: [], save_preview: '/p/shot.png',
    video_state: {path: '', dur_ms: 0, pos_ms: 0, playing: false, rate: 1, w: 0, h: 0, kind: '', error: ''}});
  const {page} = m;
  await page.keyboard.press('Control+Shift+Alt+KeyD');
  await until(page, () => document.body.dataset.tab === 'debug');
  // A page with a 17 px scroll bar: its inner width counts the bar, the root's client width does not. (The test
  // browser hides scroll bars, so the root's width is given the bar's share by hand.)
  await page.evaluate(() => {
    const inner = window.innerWidth;
    Object.defineProperty(document.documentElement, 'clientWidth', {configurable: true, get: () => inner - 17});
  });
  const widths = await page.evaluate(() => [window.innerWidth, document.documentElement.clientWidth]);
  assert.ok(widths[0] > widths[1], String(widths));
  await page.click('#preview-save');
  await until(page, () => window.__calls.some((c) => c[0] === 'save_preview'));
  const [area] = await calls(page, 'save_preview');
  assert.equal(area.area.page_w, widths[0]);
  const box = await page.evaluate(() => {
    const stage = document.getElementById('viewport').getBoundingClientRect();
    const pic = (document.getElementById('pv-gl').hidden ? document.getElementById('pv-pic') : document.getElementById('pv-gl'))
      .getBoundingClientRect();
    const x = Math.max(pic.left, stage.left);
    const y = Math.max(pic.top, stage.top);
    return {x: Math.round(x), y: Math.round(y), w: Math.max(0, Math.round(Math.min(pic.right, stage.right) - x)),
      h: Math.max(0, Math.round(Math.min(pic.bottom, stage.bottom) - y))};
  });
  assert.deepEqual({x: area.area.x, y: area.area.y, w: area.area.w, h: area.area.h}, box);
  await until(page, () => [...document.querySelectorAll('#log .entry')].some((e) => e.textContent.includes('Saved /p/shot.png')));
  await m.close();
});

test('debug tab with the real player: a clip made by ffmpeg plays as a "video:" source and its size shows', {timeout: 180000}, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'qv-clip-'));
  const clip = join(dir, 'clip.mp4');
  // 320×240, 60 s at 2 frames a second: long enough to be still playing on a slow machine, small to make.
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=2', '-t', '60',
    '-c:v', 'mpeg4', '-pix_fmt', 'yuv420p', clip]);
  const m = await open({window_title: 'Game'}, {list_sources: SOURCES, list_recordings: [], pick_video: clip},
    {stand: async (host) => assert.equal(await host.command('player'), 'player')});
  try {
    const {page} = m;
    await page.keyboard.press('Control+Shift+Alt+KeyD');
    await until(page, () => document.body.dataset.tab === 'debug');
    await page.click('#video-open');
    await until(page, (p) => cfg.window_title === p, 'video:' + clip);
    // The status is asked on the page's timer; the player opens the clip on its own time.
    const want = 'Video · \u2068320×240\u2069';
    const deadline = Date.now() + 90000;
    let status = '';
    while (status !== want && Date.now() < deadline) {
      await page.clock.runFor(250);
      await new Promise((r) => setTimeout(r, 100));
      status = await page.textContent('#video-status');
    }
    assert.equal(status, want);
    const state = (await page.evaluate(() => invoke('video_state', {})));
    assert.deepEqual([state.path, state.w, state.h, state.kind, state.error], [clip, 320, 240, 'video', '']);
    assert.match(await page.textContent('#video-time'), / \/ 1:00\.0$/);
    await page.click('#video-stop');
    await until(page, () => cfg.window_title === 'Game');
  } finally {
    await m.close();
    rmSync(dir, {recursive: true, force: true});
  }
});

test('show on: the overlay window picker with a missing window second, the camera status, Copy when the clipboard refuses', {timeout: 120000}, async () => {
  const m = await open({overlay_window: 'Old player', overlay_crop: [0.1, 0.1, 0.5, 0.5], virtual_camera: true, obs_page_port: 7331},
    {list_sources: SOURCES, list_windows: reply('list_windows', [{title: 'Player', process: 'player.exe'}]),
      list_screens: [{id: '\\\\.\\DISPLAY1', number: 1, name: '', w: 1280, h: 720}], vcam_status: 'OBS Virtual Camera is not installed'});
  const {page} = m;
  await page.click('#rail [data-tab="show"]');
  await until(page, () => document.querySelectorAll('#overlay-window option').length === 4);
  assert.deepEqual(await page.$$eval('#overlay-window option', (os) => os.map((o) => [o.value, o.textContent.replace(/[\u2068\u2069]/g, '')])), [
    ['', 'The source window'], ['Old player', 'Old player  (not available now)'], ['screen:\\\\.\\DISPLAY1', '🖥 Screen 1 (1280 × 720)'],
    ['Player', 'Player  —  player.exe']]);
  assert.match(await page.textContent('#overlay-part'), /50% × 50% of the window/);
  await page.selectOption('#overlay-window', 'Player');
  await page.clock.runFor(400);
  await until(page, () => window.__calls.some((c) => c[0] === 'save_config' && c[1].config.overlay_window === 'Player'));
  assert.equal((await page.evaluate(() => cfg.overlay_crop)), null);
  await page.clock.runFor(1600);
  await until(page, () => document.getElementById('vcam-status').textContent !== '');
  assert.equal(await page.textContent('#vcam-status'), 'OBS Virtual Camera is not installed');
  assert.equal(await page.inputValue('#obs-url'), 'http://127.0.0.1:7331/obs');
  await page.evaluate(() => {
    Object.defineProperty(navigator, 'clipboard', {value: {writeText: () => Promise.reject(new Error('denied'))}, configurable: true});
    window.__copied = [];
    document.execCommand = (cmd) => window.__copied.push(cmd);
  });
  await page.click('#obs-copy');
  await until(page, () => document.getElementById('obs-copy').textContent === 'Copied ✓');
  assert.deepEqual(await page.evaluate(() => window.__copied), ['copy']);
  await page.clock.runFor(1600);
  await until(page, () => document.getElementById('obs-copy').textContent === 'Copy');
  await m.close();
});
