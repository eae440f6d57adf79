// Snapshots in the main window, in Chromium against the test host: the Snapshot tab, the camera button, the
// shortcut and the LAN page's snapshots. take_snapshot, set_snap_hotkey, save_snapshot_render, open_snapshots_folder
// and back_to_game are answered in the page (recorded like every call).
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {collectUnknownPhrases, launchBrowser, startHost} from '../../app/tests/page_host/harness.mjs';
import {scrollersOutside} from './main_page.mjs';
import {message, reply} from './messages.mjs';
import {until} from './page_server.mjs';

// Calls are recorded; `__answer[cmd]` answers a command in the page (a value, or a function of the arguments that
// may throw to refuse).
function recorder(account) {
  window.__calls = [];
  window.__answer = {};
  // Signed in to the maker's account, so that its sign-in screen leaves the page to the test.
  window.__answer.tesmir_account = account;
  const define = Object.defineProperty;
  Object.defineProperty = function (obj, name, desc) {
    if (obj === window && name === 'invoke' && desc && typeof desc.value === 'function') {
      const real = desc.value;
      desc = {...desc, value: (cmd, args) => {
        window.__calls.push([cmd, args === undefined ? {} : JSON.parse(JSON.stringify(args))]);
        if (cmd in window.__answer) {
          const a = window.__answer[cmd];
          return new Promise((res, rej) => {
            try {
              res(typeof a === 'function' ? a(args) : a);
            } catch (e) {
              rej(String(e && e.message ? e.message : e));
            }
          });
        }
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

// `account`: the account record the page gets (by default signed in, in a build with the maker's service).
async function openPage(config = {}, account = null) {
  await host?.stop();
  host = await startHost({ui_lang: 'en', areas: [{id: 'a1', name: 'Subtitles'}], ...config});
  const page = await browser.newPage({viewport: {width: 1280, height: 760}});
  page.on('pageerror', (e) => errors.push(String(e)));
  collectUnknownPhrases(page, errors);
  await page.addInitScript(recorder, reply('tesmir_account'));
  if (account) await page.addInitScript((a) => (window.__answer.tesmir_account = a), account);
  await page.addInitScript(() => localStorage.setItem('mode', 'setup'));
  await page.goto(host.url);
  await until(page, () => document.getElementById('snap-take') !== null);
  await page.click('#rail [data-tab="snapshot"]');
  await page.evaluate(() => {
    // A snapshot of a small grey picture with `n` blocks.
    window.snapOf = (n, extra = {}) => {
      const c = document.createElement('canvas');
      c.width = 80;
      c.height = 45;
      c.getContext('2d').fillRect(0, 0, 80, 45);
      const block = {segs: [['سلام', null]], rect: [0.1, 0.1, 0.6, 0.3], line_h: 0.2, fg: '#ffffff', bg: '#000000'};
      return {id: 'S1', w: 80, h: 45, image: c.toDataURL('image/png'), service: 'local', lang: 'fa', rtl: true, ms: 1234,
        blocks: Array.from({length: n}, () => block), ...extra};
    };
    window.__answer.back_to_game = null;
    window.__answer.save_snapshot_render = (a) => 'C:/pics/' + a.id + '_' + a.lang + '.png';
    window.__answer.open_snapshots_folder = 'C:/pics';
  });
  return page;
}
const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c[0] === n).map((c) => c[1]), name);
const status = (page) => page.evaluate(() => document.getElementById('snap-status').textContent);

test('statuses of a snapshot: blocks, a redrawn picture, nothing found, a failure; one at a time', async () => {
  const page = await openPage({snap_save: false});
  const cases = [
    // [snapshot made in the page, status]
    ['snapOf(2)', '2 text block(s) translated by Local (offline) in 1.2 s'],
    ['snapOf(0, {translated_image: snapOf(0).image, service: "gemini-image", ms: 15050})', 'Translated by Gemini (Nano Banana) in 15.1 s'],
    ['snapOf(1, {service: "azure-image"})', '1 text block(s) translated by Azure image translation in 1.2 s'],
    ['snapOf(1, {service: "mystery"})', '1 text block(s) translated by mystery in 1.2 s'],
    ['snapOf(0)', 'No text found on the picture.'],
  ];
  for (const [made, want] of cases) {
    // The answer is held until the test has seen the busy state.
    await page.evaluate((m) => {
      window.__answer.take_snapshot = () => new Promise((r) => (window.__release = () => r(eval(m))));
    }, made);
    await page.click('#pv-snap');
    await until(page, () => typeof window.__release === 'function');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('snap-take').disabled,
      document.getElementById('pv-snap').classList.contains('pulse'), document.getElementById('snap-status').textContent]),
    [true, true, 'Translating the whole picture…']);
    await page.evaluate(() => document.getElementById('pv-snap').click());  // ignored: one at a time
    await page.evaluate(() => {
      window.__release();
      window.__release = undefined;
    });
    await until(page, () => document.querySelector('.snap-viewer') !== null);
    assert.equal(await status(page), want);
    assert.equal(await page.evaluate(() => document.querySelector('.snap-viewer .snap-info').textContent), want);
    assert.equal(await page.evaluate(() => document.getElementById('snap-take').disabled), false);
    await page.keyboard.press('Escape');
  }
  assert.equal((await calls(page, 'take_snapshot')).length, cases.length);
  assert.equal((await calls(page, 'back_to_game')).length, 0, 'not opened by the shortcut');
  await page.evaluate(() => (window.__answer.take_snapshot = () => {
    throw new Error('no picture yet');
  }));
  await page.click('#snap-take');
  await until(page, () => document.getElementById('snap-status').classList.contains('error'));
  assert.equal(await status(page), 'Could not translate the picture: no picture yet');
  assert.ok(await page.evaluate(() => document.getElementById('log').textContent.includes('Could not translate the picture: no picture yet')));
  assert.equal(await page.evaluate(() => document.querySelector('.snap-viewer')), null);
  assert.equal(await page.evaluate(() => document.querySelector('#snap-last img') !== null), true, 'the last snapshot stays');
  // In Persian the time is written in Persian digits, with the Persian decimal separator.
  const fa = await openPage({ui_lang: 'fa', snap_save: false});
  await fa.evaluate(() => (window.__answer.take_snapshot = () => snapOf(1, {ms: 400})));
  await fa.click('#snap-take');
  await until(fa, () => document.querySelector('.snap-viewer') !== null);
  assert.equal(await status(fa), '۱ بخش متن با محلی (آفلاین) در ۰٫۴ ثانیه ترجمه شد');
});

test('shortcut twice opens then closes and goes back to the game; a LAN snapshot does not open; saving', async () => {
  const page = await openPage();
  await page.evaluate(() => (window.__answer.take_snapshot = () => snapOf(2)));
  await host.emit('main', 'snap-hotkey', true);
  await until(page, () => document.querySelector('.snap-viewer') !== null);
  // snap_save is on by default: the painting is stored under the snapshot's language.
  await until(page, () => window.__calls.some((c) => c[0] === 'save_snapshot_render'));
  let saved = await calls(page, 'save_snapshot_render');
  assert.deepEqual(saved.map((a) => [a.id, a.lang, a.data.startsWith('data:image/png;base64,')]), [['S1', 'fa', true]]);
  await host.emit('main', 'snap-hotkey', true);
  await until(page, () => document.querySelector('.snap-viewer') === null);
  await until(page, () => window.__calls.some((c) => c[0] === 'back_to_game'));
  // A refused snapshot from the shortcut drops the mark: closing a later viewer does not go back to the game.
  await page.evaluate(() => (window.__answer.take_snapshot = () => {
    throw new Error('busy');
  }));
  await host.emit('main', 'snap-hotkey', true);
  await until(page, () => document.getElementById('snap-status').classList.contains('error'));
  await page.evaluate(() => (window.__answer.take_snapshot = () => snapOf(1)));
  await page.click('#snap-take');
  await until(page, () => document.querySelector('.snap-viewer') !== null);
  // "Save" on "Original" stores under "original"; the folder button opens the folder.
  await page.click('.snap-viewer .snap-original');
  await page.click('.snap-viewer .snap-save');
  await page.click('.snap-viewer .snap-folder');
  await until(page, () => document.getElementById('log').textContent.includes('Opened C:/pics'));
  await page.click('.snap-viewer .snap-close');
  saved = await calls(page, 'save_snapshot_render');
  assert.deepEqual(saved.at(-1).lang, 'original');
  await until(page, () => document.getElementById('log').textContent.includes('Saved C:/pics/S1_original.png'));
  assert.equal((await calls(page, 'back_to_game')).length, 1);
  // A LAN snapshot: status and last snapshot, no viewer; a redrawn picture is not stored again.
  await host.emit('main', 'snapshot', message('snapshot', {id: 'L1', w: 10, h: 10, image: 'data:image/png;base64,xx',
    translated_image: 'data:image/png;base64,yy', service: 'gemini-image', lang: 'fa', ms: 3000, blocks: []}));
  await until(page, () => document.getElementById('snap-status').textContent.startsWith('Translated by'));
  assert.equal(await page.evaluate(() => document.querySelector('.snap-viewer')), null);
  assert.equal(await page.evaluate(() => document.querySelector('#snap-last img').getAttribute('src')), 'data:image/png;base64,yy');
  assert.equal((await calls(page, 'save_snapshot_render')).length, saved.length);
});

test('shortcut recording: modifier order, physical codes, removal, waiting, leaving, refusals', async () => {
  const page = await openPage();
  const keys = (page) => page.evaluate(() => document.getElementById('snap-keys').value);
  assert.equal(await keys(page), 'None');
  assert.equal(await page.evaluate(() => document.getElementById('snap-keys-remove').hidden), true);
  await page.evaluate(() => (window.__answer.set_snap_hotkey = (a) => {
    if (a.keys === 'KeyQ') throw new Error('taken by another program');
    return null;
  }));
  const cases = [
    // [keys pressed (Playwright names), shortcut stored ('' removed, null unchanged), field shows]
    ['Shift+Control+KeyS', 'Control+Shift+KeyS', 'Ctrl + Shift + S'],
    ['Meta+Alt+Digit5', 'Alt+Super+Digit5', 'Alt + Win + 5'],
    ['Control+F8', 'Control+F8', 'Ctrl + F8'],
    ['Backspace', '', 'None'],
    ['Alt+Numpad1', 'Alt+Numpad1', 'Alt + Numpad1'],
    ['Delete', '', 'None'],
  ];
  let stored = '';
  for (const [press, want, shown] of cases) {
    await page.click('#snap-keys');
    assert.equal(await keys(page), 'Press the keys ...');
    await page.keyboard.press(press);
    await until(page, (w) => window.__calls.filter((c) => c[0] === 'set_snap_hotkey').at(-1)?.[1].keys === w, want);
    await until(page, (s) => document.getElementById('snap-keys').value === s, shown);
    stored = want;
    assert.equal(await page.evaluate(() => cfg.snap_hotkey), stored);
    const note = await page.evaluate(() => document.getElementById('snap-keys-note').textContent);
    assert.equal(note, want ? `Press ${shown} in the game to translate the picture; press it again (or Esc) to go back.` : '');
  }
  const before = (await calls(page, 'set_snap_hotkey')).length;
  // Modifiers alone wait; Esc leaves without a change.
  await page.click('#snap-keys');
  await page.keyboard.down('Control');
  await page.keyboard.down('Shift');
  await page.keyboard.up('Shift');
  await page.keyboard.up('Control');
  assert.equal(await keys(page), 'Press the keys ...');
  await page.keyboard.press('Escape');
  assert.equal(await keys(page), 'None');
  assert.equal((await calls(page, 'set_snap_hotkey')).length, before);
  // A refusal keeps the shortcut and says why.
  await page.click('#snap-keys');
  await page.keyboard.press('KeyQ');
  await until(page, () => document.getElementById('snap-keys-note').textContent.startsWith('These keys'));
  assert.equal(await page.evaluate(() => document.getElementById('snap-keys-note').textContent),
    "These keys can't be used: taken by another program");
  assert.equal(await page.evaluate(() => cfg.snap_hotkey), '');
});

test('a local snapshot whose blocks are none of the reviewed lines says what it read and where such lines come from', async () => {
  const unreviewed = message('snapshot:unreviewed');
  const cases = [
    // [interface language, the snapshot, status]
    ['fa', unreviewed, '۴ بخش متن خوانده شد؛ هیچ‌کدام خط بازبینی‌شدهٔ حافظهٔ ترجمه نیست. «محلی» فقط خط‌هایی را ترجمه می‌کند که در فایل حافظه با «reviewed» نشان خورده‌اند (README، بند حافظهٔ ترجمه).'],
    ['en', unreviewed, '4 text block(s) read; none is a reviewed line of the translation memory. Local translates only lines marked "reviewed" in the memory file (README, the translation memory paragraph).'],
    ['en', message('snapshot:unreviewed', {service: 'tesmir', blocks_read: 2}), '2 text block(s) read; tesmir sent no translation for them.'],
    ['en', message('snapshot:unreviewed', {blocks_read: 0}), 'No text found on the picture.'],
  ];
  for (const [lang, snap, want] of cases) {
    const page = await openPage({ui_lang: lang, snap_save: false}, reply('tesmir_account:out'));
    await page.evaluate((s) => (window.__answer.take_snapshot = s), snap);
    await page.click('#snap-take');
    await until(page, () => document.querySelector('.snap-viewer') !== null);
    assert.equal(await status(page), want);
    await page.close();
  }
});

test('a build without the maker\'s service preselects and recommends the local pack; one with it, its own', async () => {
  const radios = (page) => page.evaluate(() => ({
    checked: document.querySelector('input[name="snap-service"]:checked').value,
    labels: [...document.querySelectorAll('input[name="snap-service"]')].map((r) => r.nextElementSibling.textContent),
    note: document.getElementById('snap-service-note').textContent,
  }));
  let page = await openPage({}, reply('tesmir_account:out'));
  await until(page, () => document.querySelector('input[name="snap-service"]:checked')?.value === 'local');
  let r = await radios(page);
  assert.equal(r.checked, 'local');
  assert.ok(r.labels[1].endsWith('(پیشنهادی)') && !r.labels[0].includes('(پیشنهادی)'), r.labels.join(' | '));
  // Without the maker's service there is no translation pack: the local choice says what it reads.
  assert.equal(r.labels[1], 'محلی: فقط خط‌های بازبینی‌شدهٔ حافظهٔ ترجمه (پیشنهادی)');
  assert.match(r.note, /^بدون اینترنت و رایگان: .*«reviewed».*این نسخه بستهٔ ترجمه ندارد\.$/);
  // The online service, picked all the same, says that this build has none.
  await page.click('input[name="snap-service"][value="tesmir"]');
  r = await radios(page);
  assert.equal(r.checked, 'tesmir');
  assert.match(r.note, /این نسخهٔ تسمیر سرویس آنلاین عکس ندارد/);
  await page.close();

  page = await openPage();
  r = await radios(page);
  assert.equal(r.checked, 'tesmir');
  assert.ok(r.labels[0].endsWith('(پیشنهادی)') && !r.labels[1].includes('(پیشنهادی)'), r.labels.join(' | '));
  // With the maker's service the local choice is its translation pack on this computer.
  assert.equal(r.labels[1], 'محلی: فقط بستهٔ ترجمهٔ روی همین کامپیوتر');
  await page.close();
});

test('the form: service choice with its note, look, switches saved; the camera click does not reach the preview', async () => {
  const page = await openPage({snap_service: 'other', snap_style: 'x'});
  const form = () => page.evaluate(() => ({
    service: document.querySelector('input[name="snap-service"]:checked').value,
    note: document.getElementById('snap-service-note').textContent,
    style: document.getElementById('snap-style').value,
    save: document.querySelector('input[data-key="snap_save"]').checked,
    lan: document.querySelector('input[data-key="snap_lan"]').checked,
  }));
  let f = await form();
  assert.deepEqual([f.service, f.style, f.save, f.lan], ['tesmir', 'blur', true, true]);
  assert.match(f.note, /تسمیر/);
  await page.click('input[name="snap-service"][value="local"]');
  await page.selectOption('#snap-style', 'solid');
  await page.click('input[data-key="snap_save"]');
  f = await form();
  assert.deepEqual([f.service, f.style, f.save], ['local', 'solid', false]);
  assert.match(f.note, /بدون اینترنت/);
  await until(page, () => window.__calls.filter((c) => c[0] === 'save_config').length >= 1);
  await until(page, () => {
    const c = window.__calls.filter((x) => x[0] === 'save_config').at(-1)[1].config;
    return c.snap_service === 'local' && c.snap_style === 'solid' && c.snap_save === false;
  });
  // A double click on the camera is not the preview's (no full screen).
  await page.evaluate(() => (window.__answer.take_snapshot = () => new Promise(() => {})));
  await page.evaluate(() => (window.__dbl = 0, document.getElementById('pv-buttons').parentElement.addEventListener('dblclick', () => ++window.__dbl)));
  await page.dblclick('#pv-snap');
  assert.equal(await page.evaluate(() => window.__dbl), 0);
  assert.equal((await calls(page, 'take_snapshot')).length, 1, 'the second click waits for the first snapshot');
});

test('nothing of the page behind the viewer scrolls, so none of its scroll bars shows through; closed, the page scrolls again', async () => {
  const page = await openPage({snap_save: false});
  // A window low enough that the panel and the live list have more than their room.
  await page.setViewportSize({width: 1000, height: 420});
  for (let i = 0; i < 30; ++i) await host.emit('main', 'status-msg', `status ${i}`);
  await until(page, () => document.getElementById('log').children.length >= 30);
  const behind = await scrollersOutside(page, '.snap-viewer');
  assert.ok(behind.includes('panel') && behind.includes('log-box'), behind.join(', '));
  await page.evaluate(() => (window.__answer.take_snapshot = () => snapOf(1)));
  await page.click('#snap-take');
  await until(page, () => document.querySelector('.snap-viewer') !== null);
  assert.deepEqual(await scrollersOutside(page, '.snap-viewer'), []);
  await page.keyboard.press('Escape');
  await until(page, () => document.querySelector('.snap-viewer') === null);
  assert.deepEqual(await scrollersOutside(page, '.snap-viewer'), behind);
});
