// The main window page in Chromium against the real commands of the test host (commands that the program doesn't
// have yet answer from the host's stand-ins). Every call is recorded in the page; a test may make a command fail in
// the page. Timers run on Playwright's clock.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {collectUnknownPhrases, launchBrowser, startHost, pauseClockSoon} from '../../app/tests/page_host/harness.mjs';
import {until} from './main_page.mjs';
import {message, reply, segments} from './messages.mjs';

// Wraps the bridge's invoke as it is defined: calls are recorded, a failure that a test put in `__fail` answers first.
// `__recordHooks` makes every panel hook that the frame calls a record too (its name, with "!" when it got an error).
function recorder(account) {
  window.__calls = [];
  window.__fail = {};
  // Signed in to the maker's account, so that its sign-in screen leaves the page to the test.
  window.__fail.tesmir_account = () => account;
  window.__recordHooks = () => {
    for (const name of Object.keys(panelHooks)) {
      panelHooks[name] = (v, e) => window.__calls.push(['hook:' + name + (e === undefined ? '' : '!'), v === undefined ? null : v]);
    }
  };
  const define = Object.defineProperty;
  Object.defineProperty = function (obj, name, desc) {
    if (obj === window && name === 'invoke' && desc && typeof desc.value === 'function') {
      const real = desc.value;
      desc = {...desc, value: (cmd, args) => {
        window.__calls.push([cmd, args === undefined ? {} : JSON.parse(JSON.stringify(args))]);
        const f = window.__fail[cmd];
        if (f) return new Promise((res) => res(f(args, real)));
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
  viewport = {width: 1280, height: 760}, stand} = {}) {
  await host?.stop();
  host = await startHost(config);
  if (stand) await stand(host);
  const page = await browser.newPage({viewport});
  page.on('pageerror', (e) => errors.push(String(e)));
  collectUnknownPhrases(page, errors);
  if (clock) await page.clock.install();
  // Paused before the page starts: its rounds then start at a time the test knows, however slow the machine is.
  if (clock === 'paused') await pauseClockSoon(page);
  await page.addInitScript(recorder, reply('tesmir_account'));
  if (init) await page.addInitScript(init);
  if (mode) await page.addInitScript((m) => localStorage.setItem('mode', m), mode);
  await page.goto(host.url);
  return page;
}
const calls = (page) => page.evaluate(() => window.__calls.map((c) => c[0]));

// Holds get_config until the test calls __release(), so that a test can put in its panel hooks first.
const holdSettings = () => {
  window.__fail.get_config = (a, real) => new Promise((res) => (window.__release = () => res(real('get_config', a))));
};
test('start-up order, first start in Setup at Source, stored "play", failing settings', async () => {
  // No source: the default one (Sony's window) would turn the Source tab to the "pc" group 1.5 s after load, which a
  // loaded machine can pass before the structure below is read, and hide the PS5 box.
  const page = await openPage({clock: false, init: holdSettings,
    config: {ui_lang: 'en', areas: [{id: 'a1', name: 'Subtitles'}], window_title: ''}});
  await until(page, () => typeof window.__release === 'function');
  await page.evaluate(() => {
    window.__recordHooks();
    window.__release();
  }, null);
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'hook:cardSound' || c[0] === 'hook:cardSound!'));
  const all = await page.evaluate(() => window.__calls);
  const names = all.map((c) => c[0].replace(/!$/, ''));
  const draws = ['renderReady', 'renderServices', 'renderBuiltinLock', 'renderProfile', 'renderPages', 'renderAreas',
    'renderTiming', 'renderStreaming', 'renderPreviewForm', 'renderMemory', 'renderDebugForm', 'renderSnapshotForm'];
  // Steps 1 to 11 in order (the panels' hooks between them), then step 12's calls without waiting, then step 13.
  const upTo11 = ['get_config', 'settings_schema', 'list_langs', 'hook:renderLangs', 'hook:renderOutputs', 'list_fonts',
    ...draws.map((d) => 'hook:' + d),
    'frame_saver_status', 'hook:frameSaver', 'get_screen', 'hook:screen', 'hook:fillObs', 'lan_info', 'list_tvs', 'app_version'];
  assert.deepEqual(names.filter((n) => upTo11.includes(n)).slice(0, upTo11.length), upTo11);
  const at = (n) => names.indexOf(n);
  assert.ok(at('hook:fillObs') < at('app_version'));
  for (const n of ['dev_build', 'has_offline', 'update_status']) assert.ok(at(n) > at('app_version') && at(n) < at('list_sources'), n);
  const step13 = ['list_sources', 'hook:sources', 'list_windows', 'hook:windows', 'vcam_status', 'hook:vcam', 'sound_status', 'hook:cardSound'];
  assert.deepEqual(names.filter((n) => step13.includes(n)), step13);
  // The stand-ins' replies reach the panels in their forms.
  assert.deepEqual(all.find((c) => c[0] === 'hook:frameSaver')[1], {on: false, count: 0, folder: null});
  // Every element of the page's structure is there; the product layer's stay hidden until their scripts show them.
  const structure = await page.evaluate(() => {
    const ids = ['tesmir-update', 'tesmir-reply-bar', 'tesmir-pack-bar', 'tesmir-forced', 'tesmir-gate', 'app-version', 'status',
      'status-text', 'tv-pill', 'rec', 'saved', 'overlays-on', 'live-on', 'preview-on', 'tesmir-site', 'ui-lang', 'theme', 'update-bar',
      'update-text', 'update-now', 'update-later', 'add-area', 'show-sample', 'sample-text', 'drag-hint', 'split', 'log-paused',
      'clear-log', 'log', 'play-side', 'ps-source', 'ps-status', 'ps-lang', 'ps-engine', 'ps-areas', 'ps-profile', 'ps-outputs',
      'ps-outputs-note', 'tesmir-map-btn', 'rail-debug', 'tab-source', 'tab-show', 'tab-snapshot', 'tab-guide', 'tab-translator',
      'tab-profile', 'tab-areas', 'tab-pages', 'tab-debug', 'ts-map-pane', 'ts-src-tabs', 'tesmir-ps5', 'tesmir-xbox', 'ts-pic-reset',
      'stream-form', 'tesmir-source-box', 'tesmir-dub-box', 'ts-look'];
    // The bars and screens that wait for their moment (the source and dubbing boxes and the guide and map buttons show
    // from the start).
    const pl = ['tesmir-update', 'tesmir-reply-bar', 'tesmir-pack-bar', 'tesmir-forced', 'tesmir-gate', 'tesmir-site', 'ts-map-pane',
      'ts-src-tabs', 'tesmir-ps5', 'tesmir-xbox', 'ts-pic-reset', 'ts-look', 'ui-lang'];
    const seen = (id) => {
      const e = document.getElementById(id);
      return e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
    };
    return {missing: ids.filter((id) => !document.getElementById(id)), shownPl: pl.filter(seen),
      rail: [...document.querySelectorAll('#rail button')].map((b) => b.dataset.tab ?? b.id)};
  });
  assert.deepEqual(structure.missing, []);
  // Of the product layer only the Source tab's source tabs, PS5 box and picture reset show: they need no state.
  assert.deepEqual(structure.shownPl, ['ts-src-tabs', 'tesmir-ps5', 'ts-pic-reset']);
  assert.deepEqual(structure.rail, ['source', 'show', 'snapshot', 'guide', 'tesmir-map-btn', 'translator', 'profile', 'areas', 'pages', 'debug']);
  const r = await page.evaluate(() => ({
    mode: document.body.dataset.mode, tab: document.body.dataset.tab, fonts,
    shown: [...document.querySelectorAll('#panel > .tab')].filter((p) => !p.hidden).map((p) => p.id),
    version: document.getElementById('app-version').textContent, title: document.title,
    visible: getComputedStyle(document.getElementById('main')).visibility,
    logo: [document.querySelector('#header img.logo').naturalWidth, document.querySelector('link[rel=icon]').href],
  }));
  assert.equal(r.mode, 'setup');
  assert.equal(r.tab, 'source');
  assert.deepEqual(r.shown, ['tab-source']);
  assert.deepEqual(r.fonts, [{name: 'Tajawal', covers: ['ar', 'fa']}]);
  assert.match(r.version, /^v\d/);
  assert.equal(r.title, 'Tesmir ' + r.version.slice(1));
  assert.equal(r.visible, 'visible');
  assert.equal(r.logo[0], 128, 'the logo is served');
  assert.match(r.logo[1], /\/logo\.png$/);
  await page.close();

  // The host's list_fonts failing: logged, and the start goes on.
  const play = await openPage({mode: 'play', clock: false, stand: (h) => h.refuse('list_fonts', 'no fontconfig')});
  await play.waitForFunction(() => document.body.dataset.mode && window.__calls.some((c) => c[0] === 'list_sources'));
  assert.equal(await play.evaluate(() => document.body.dataset.mode), 'play');
  assert.match(await play.evaluate(() => document.getElementById('log').textContent), /⚠ Could not list fonts: no fontconfig/);
  await play.close();

  const broken = await openPage({clock: false, init: () => (window.__fail.get_config = () => Promise.reject('no settings'))});
  await broken.waitForFunction(() => window.__calls.length >= 1);
  await broken.waitForTimeout(300);
  // The frame stops there (the maker's-service modules ask their own commands whatever the settings do).
  assert.deepEqual((await calls(broken)).filter((c) => !c.startsWith('tesmir_')), ['get_config']);
  assert.equal(await broken.evaluate(() => getComputedStyle(document.getElementById('main')).visibility), 'hidden');
  await broken.close();
});

test('settings that could not be read: the main window says they were reset and where the old file was kept', async () => {
  // Two wrong-typed values: only they are reset and named; every other setting is kept (the interface language among
  // them, so the page is in Persian), and the file is set aside as it was.
  const partly = await openPage({clock: false, config: {ui_lang: 'fa', interval_ms: 'often', lan_port: 'notanumber'}});
  await until(partly, () => !!document.querySelector('#log .settings-notice'));
  const named = await partly.evaluate(() => {
    const r = document.querySelector('#log .settings-notice');
    const reset = r.querySelector('bdi.settings-reset[data-key="lan_port"]');
    const kept = r.querySelector('bdi.settings-kept-as');
    return {text: r.textContent, reset: reset?.textContent, resetDir: reset?.dir, path: kept?.textContent, dir: kept?.dir,
      first: document.getElementById('log').firstElementChild === r};
  });
  // The setting by the name the window gives it, not its key, right after the words that say they were reset; the
  // settings left alone after the list, and a full stop before each next sentence.
  assert.ok(named.text.startsWith('⚠ این تنظیم‌ها خوانده نشدند و به حالت پیش‌فرض برگشتند: «فاصلهٔ خواندن ناحیه‌ها»، «درگاه صفحهٔ ترجمه‌های زنده». بقیهٔ تنظیمات دست نخوردند. فایل قبلی اینجا نگه داشته شد: '), named.text);
  assert.equal(named.reset, '«درگاه صفحهٔ ترجمه‌های زنده»');
  assert.equal(named.resetDir, '');
  assert.match(named.path, /com\.tesmir\.pc\/config\.broken-\d+\.json$/);
  assert.equal(named.dir, 'ltr');
  assert.ok(named.first);
  await partly.close();

  // A file that is not a settings object is set aside whole and the program starts from the defaults. The page is
  // shown in Persian (the reset itself put the interface language back to its default).
  const page = await openPage({clock: false, config: 'not a settings object',
    init: () => (window.__fail.get_config = (a, real) => real('get_config', a).then((c) => ({...c, ui_lang: 'fa'})))});
  await until(page, () => !!document.querySelector('#log .settings-notice'));
  const row = await page.evaluate(() => {
    const r = document.querySelector('#log .settings-notice');
    return {text: r.textContent, path: r.querySelector('bdi')?.textContent, dir: r.querySelector('bdi')?.dir,
      first: document.getElementById('log').firstElementChild === r};
  });
  assert.ok(row.text.startsWith('⚠ فایل تنظیمات خوانده نشد، برای همین همهٔ تنظیمات به حالت پیش‌فرض برگشت.'), row.text);
  assert.match(row.path, /com\.tesmir\.pc\/config\.broken-\d+\.json$/);
  assert.equal(row.dir, 'ltr');
  assert.ok(row.first);
  await page.close();

  // Settings that were read: no notice.
  const fine = await openPage({clock: false});
  await until(fine, () => window.__calls.some((c) => c[0] === 'settings_notice'));
  await fine.waitForTimeout(200);
  assert.equal(await fine.evaluate(() => document.querySelectorAll('#log .settings-notice').length), 0);
  await fine.close();
});

test('no compositing manager: the main window says so in its language while the overlays on this PC are on', async () => {
  const page = await openPage({clock: false, config: {ui_lang: 'fa', areas: [{id: 'a1', name: 'Subtitles'}]}});
  await until(page, () => !!document.getElementById('overlays-on').onchange);
  const seen = await page.evaluate((frames) => {
    const note = document.getElementById('compositor-note');
    const frame = (composited) => __qvEmit('frame', frames[composited ? 1 : 0]);
    const look = () => {
      const r = note.getBoundingClientRect();
      return {shown: !note.hidden && r.height > 0, text: note.textContent, inside: r.left >= 0 && r.right <= innerWidth};
    };
    const out = {};
    frame(false);
    out.without = look();
    frame(true);
    out.with = look().shown;
    const overlays = document.getElementById('overlays-on');
    overlays.click();  // the overlays off
    frame(false);
    out.off = look().shown;
    overlays.click();
    frame(false);
    out.onAgain = look().shown;
    return out;
  }, [message('frame', {status: 'Capturing "Game"', preview_url: '', composited: false}),
    message('frame', {status: 'Capturing "Game"', preview_url: ''})]);
  assert.deepEqual(seen.without, {shown: true, inside: true,
    text: 'هیچ کامپوزیتوری (مدیر ترکیب پنجره‌ها) در حال اجرا نیست: نمایش روی بازی فقط به‌صورت کادرهای توپر و بدون شفافیت دیده می‌شود.'});
  assert.equal(seen.with, false);
  assert.equal(seen.off, false);
  assert.equal(seen.onAgain, true);
  await page.close();
});

test('a capture status sent before the interface language is set is first shown in that language', async () => {
  const page = await openPage({clock: false, init: holdSettings, config: {ui_lang: 'fa', areas: [{id: 'a1', name: 'Subtitles'}]}});
  await until(page, () => typeof window.__release === 'function');
  const seen = await page.evaluate(async (frame) => {
    // Every text the header's status pill and the Source card show, from now on.
    const texts = [];
    const watch = (id) => new MutationObserver(() => texts.push([id, document.getElementById(id).textContent]))
      .observe(document.getElementById(id), {childList: true, characterData: true, subtree: true});
    watch('status-text');
    watch('ps-status');
    // The program's status comes while the settings are on their way.
    __qvEmit('frame', frame);
    window.__release();
    for (let i = 0; i < 400 && !document.body.dataset.mode; ++i) await new Promise((r) => setTimeout(r, 25));
    return {texts, want: I18N.tMsg(frame.status), lang: I18N.lang};
  }, message('frame', {status: 'Capturing "Harbor of Embers"', preview_url: ''}));
  assert.equal(seen.lang, 'fa');
  assert.ok(seen.want.startsWith('در حال گرفتن تصویر'), seen.want);
  assert.deepEqual(seen.texts.filter(([, text]) => /Capturing/.test(text)), [], 'no English status shown');
  const last = (id) => seen.texts.filter(([at]) => at === id).pop()?.[1];
  assert.deepEqual([last('status-text'), last('ps-status')], [seen.want, seen.want]);
  await page.close();
});

test('start-up waits for the scripts after the frame: a late preview.js leaves no error and the start completes', async () => {
  // Scripts load in order, but the frame's first command answers may come back while a later script is still on its way.
  await host?.stop();
  host = await startHost({ui_lang: 'en', areas: [{id: 'a1', name: 'Subtitles'}]});
  const late = await browser.newPage({viewport: {width: 1280, height: 760}});
  const seen = [];
  late.on('pageerror', (e) => seen.push(String(e)));
  await late.addInitScript(recorder, reply('tesmir_account'));
  await late.route('**/preview.js', async (route) => {
    await new Promise((r) => setTimeout(r, 1500));
    await route.continue();
  });
  await late.goto(host.url);
  // A broken start never gets to its last step: the first page error ends the wait.
  const started = () => late.evaluate(() => window.__calls.some((c) => c[0] === 'sound_status') && !!document.body.dataset.mode);
  for (let i = 0; i < 2400 && !seen.length && !(await started()); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(seen, []);
  assert.ok(await started());
  await late.close();
});

test('timers: their periods and the tabs they wait for; opening a tab refreshes its lists', async () => {
  const page = await openPage({clock: 'paused'});
  // The clock moves only in the test's steps: the rounds start while it stands, and the first card-sound round comes
  // 1.5 s of the page's time later, so every count below falls on the same ticks on any machine.
  for (let i = 0; !(await page.evaluate(() => window.__calls.some((c) => c[0] === 'sound_status') && !!document.body.dataset.mode)); ++i) {
    if (i > 600) throw new Error('the page never started its rounds');
    await page.clock.runFor(100);
    await new Promise((r) => setTimeout(r, 50));
  }
  // Counts of each command over `ms` of the page's clock, run in steps that wait for the replies (a call still waiting
  // is not repeated).
  const over = async (ms, action = () => {}) => {
    await page.evaluate((a) => {
      window.__calls.length = 0;
      new Function(a)();
    }, `(${action})()`);
    for (let t = 0; t < ms; t += 100) {
      await page.clock.runFor(100);
      await until(page, () => waiting.size === 0);
    }
    await new Promise((r) => setTimeout(r, 100));
    const counts = {};
    // The frame's own rounds: the maker's-service modules keep rounds of their own (the update download's progress).
    for (const [c] of await page.evaluate(() => window.__calls)) if (!c.startsWith('tesmir_')) counts[c] = (counts[c] ?? 0) + 1;
    return counts;
  };
  // Setup with Source: the TV list every 3 s, the card sound every 1.5 s.
  assert.deepEqual(await over(6000), {list_tvs: 2, sound_status: 4});
  assert.deepEqual(await over(0, () => openTab('show')), {lan_info: 1, list_tvs: 1}, 'opening Show on refreshes at once');
  assert.deepEqual(await over(3000), {list_tvs: 1, lan_info: 1, vcam_status: 2});
  assert.deepEqual(await over(4000, () => openTab('translator')), {list_tvs: 1, memory_status: 2, perf_status: 2});
  await page.evaluate(() => window.__recordHooks());
  const debug = await over(1000, () => openTab('debug'));
  assert.equal(debug.list_recordings, 1);
  assert.equal(debug['hook:fpsBadge'], 2);
  assert.ok(debug.video_state >= 5 && (debug['hook:video'] ?? 0) + (debug['hook:video!'] ?? 0) === debug.video_state, JSON.stringify(debug));
  // Play: the tab rounds that need Setup stop; the TV list goes on.
  const play = await over(3000, () => setMode('play'));
  assert.equal(play.video_state, undefined);
  assert.equal(play.list_tvs, 1);
  assert.equal((await over(0, () => {
    setMode('setup');
    openTab('profile');
  }))['hook:drawLooks'], 1);
  await page.close();
});

test('saving: one save after a burst, failure and the next save, immediate saves, the config file', async () => {
  const page = await openPage();
  await until(page, () => document.body.dataset.mode);
  await pauseClockSoon(page);
  const saves = () => page.evaluate(() => window.__calls.filter((c) => c[0] === 'save_config').map((c) => c[1].config));
  // A slider dragged for two seconds: a change every 50 ms.
  for (let i = 0; i < 40; ++i) {
    await page.evaluate((v) => {
      cfg.card_sound_volume = v;
      save();
    }, 60 + i);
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
  assert.equal(s[0].card_sound_volume, 99);
  assert.equal((await host.loadConfig()).card_sound_volume, 99, 'config.json read back by the settings reader');

  // A failing save, then the next one sends the change again.
  await page.evaluate(() => {
    window.__fail.save_config = () => Promise.reject('disk full');
    cfg.theme = 'light';
    save();
  });
  await page.clock.runFor(400);
  await until(page, () => document.getElementById('saved').textContent === 'Save failed');
  assert.match(await page.evaluate(() => document.getElementById('log').textContent), /⚠ disk full/);
  await page.evaluate(() => {
    delete window.__fail.save_config;
    save();
  });
  await page.clock.runFor(400);
  await until(page, () => document.getElementById('saved').textContent === 'Saved ✓');
  const after = await saves();
  assert.equal(after.at(-1).theme, 'light');
  assert.equal((await host.loadConfig()).theme, 'light', 'config.json read back by the settings reader');
  await page.close();
});

test('live list, theme, question, update bar, splitter, language change, right-to-left layout', async () => {
  const early = message('translation', {area: 'a1', en: 'Too early', at: 5});
  const page = await openPage({
    clock: false,
    config: {ui_lang: 'fa', theme: 'dark', live_translations: true, areas: [{id: 'a1', name: '<b>Subs</b>'}]},
    stand: async (h) => {
      // Nothing listens on port 1: the program's install_update fails in its download.
      await h.update({version: '9.9.9', notes: '', page: '', url: 'http://127.0.0.1:1/tesmir-pc', mirror: '', sig: 'x', app_bundle: false});
    },
    init: holdSettings,
  });
  // A translation before the settings are in changes nothing.
  await until(page, () => typeof window.__release === 'function');
  await page.evaluate((ev) => {
    __qvEmit('translation', ev);
    window.__release();
  }, early);
  await until(page, () => document.body.dataset.mode && !document.getElementById('update-bar').hidden);
  // The native side's own events (messages.mjs): a line, a styled line, failures, the capture's status.
  const line = (area, at, text, changes = {}) =>
    message('translation', {area, at, en: 'Hello', en_segments: segments('Hello'), segments: segments(text), stats: 'deepl', ...changes});
  const ev = {
    native: message('translation'), styled: message('translation:styled', {area: 'a1'}),
    lines: Array.from({length: 105}, (_, i) => line('a1', 1000 + i, 'n' + i)), again: line('a1', 1100, 'again'),
    reason: line('__screen_reason', 2000, 'page'),
    markup: line('a1', 2001, 'markup', {en: '<i>x</i>', en_segments: segments('<i>x</i>')}),
    paused: line('a1', 3000, 'while paused'), boom: message('translation:error', {area: 'a1', error: 'boom', at: 3001}),
    unreachable: message('translation:error', {area: 'a1', at: 3002}),
    offline: message('translation:offline', {area: 'a1', at: 3003}),
    status: message('frame', {status: 'Capturing "<i>Game</i>"', preview_url: ''}),
    long: message('frame', {status: 'Capturing "' + 'A very long game window title '.repeat(12) + '"', preview_url: ''}),
  };
  const r = await page.evaluate(async (ev) => {
    const out = {};
    cfg.areas = [{id: 'a1', name: '<b>Subs</b>'}];
    const list = document.getElementById('log');
    out.beforeText = list.textContent;
    // The line as the program sends it: its English and its translation, read from the row.
    __qvEmit('translation', ev.native);
    const row = list.firstElementChild;
    out.native = [row.querySelector('.head [dir=ltr]').textContent, row.querySelector('.text').textContent];
    // Speaker names, an icon, a colour, a dimmed run and a break, drawn as the overlays draw them.
    __qvEmit('translation', ev.styled);
    const styled = list.firstElementChild;
    const look = (e) => [...e.querySelectorAll('span[style], img, br')].map((x) => x.tagName === 'SPAN' ? x.textContent + '|' + x.style.color : x.tagName);
    out.styled = [styled.querySelector('.head [dir=ltr]').textContent, styled.querySelector('.text').textContent,
      look(styled.querySelector('.head [dir=ltr]')), look(styled.querySelector('.text'))];
    for (const e of ev.lines) __qvEmit('translation', e);
    out.count = list.children.length;
    out.newest = list.firstElementChild.querySelector('.text').textContent;
    __qvEmit('translation', ev.again);
    out.afterReplace = [list.children.length, list.children[4].querySelector('.text').textContent, list.firstElementChild.querySelector('.text').textContent];
    __qvEmit('translation', ev.reason);
    out.reason = list.firstElementChild.querySelector('.meta').textContent;
    __qvEmit('translation', ev.markup);
    out.area = [list.firstElementChild.querySelector('.meta').textContent, list.firstElementChild.querySelectorAll('b,i').length,
      list.firstElementChild.querySelector('.head [dir=ltr]').textContent];
    const live = document.getElementById('live-on');
    live.click();
    out.paused = !document.getElementById('log-paused').hidden;
    __qvEmit('translation', ev.paused);
    __qvEmit('translation', ev.boom);
    __qvEmit('status-msg', 'Free local translator ready.');
    out.pausedAdds = [list.textContent.includes('while paused') ? 1 : 2, list.children[0].textContent.includes('مترجم محلی'), list.children[1].textContent.startsWith('⚠ boom')];
    // An unreachable service is told in the interface language, without the network library's own words.
    __qvEmit('translation', ev.unreachable);
    out.unreachable = list.children[0].firstChild.textContent;
    // Offline mode's miss, in the interface language, naming nothing the build lacks.
    __qvEmit('translation', ev.offline);
    out.offline = list.children[0].firstChild.textContent;
    live.click();

    const theme = document.getElementById('theme');
    out.tip = theme.title;
    theme.click();
    out.theme = [document.documentElement.dataset.theme, cfg.theme, theme.title];
    theme.click();

    const q = ask('Delete it?', 'Delete');
    out.focus = document.activeElement.id;
    document.getElementById('ask-cancel').click();
    out.cancel = await q;
    const q2 = ask('Delete it?', 'Delete');
    document.getElementById('ask').dispatchEvent(new Event('cancel', {cancelable: true}));
    out.esc = await q2;
    const q3 = ask('Delete it?', 'Delete');
    document.getElementById('ask-ok').click();
    out.ok = await q3;

    // Play cards: the service's name (a product name as it is), the profile's name, the enabled areas; the status line.
    const text = (id) => document.getElementById(id).textContent;
    Object.assign(cfg, {engine: 'local', profiles: [{id: 'p1', name: 'GTA VI'}], profile: 'p1',
      areas: [{id: 'a1', name: 'Subs'}, {id: 'a2', name: 'Chat', enabled: false}, {id: 'a3', name: 'Help'}]});
    updateGlance();
    out.cards = [text('ps-engine'), text('ps-profile'), text('ps-areas')];
    cfg.engine = 'deepl';
    cfg.areas = [];
    updateGlance();
    out.cards.push(text('ps-engine'), text('ps-areas'));
    // Without an entry of the source list the card shows the source setting itself (the window's title), else "—".
    const sources = document.getElementById('source-list');
    const kept = sources ? [...sources.children] : [];
    sources?.replaceChildren();
    const title = cfg.window_title;
    cfg.window_title = 'Harbor of Embers';
    updateGlance();
    out.sourceCard = [text('ps-source')];
    cfg.window_title = '';
    updateGlance();
    out.sourceCard.push(text('ps-source'));
    cfg.window_title = title;
    sources?.replaceChildren(...kept);
    updateGlance();
    // A source the list lacks (the list is older than the window, which the capture has found since): its name alone.
    if (sources) {
      cfg.window_title = 'Harbor of Embers';
      document.getElementById('source-refresh').click();
      const listed = () => document.getElementById('source-list');
      for (let i = 0; i < 400 && listed().value !== 'Harbor of Embers'; ++i) await new Promise((res) => setTimeout(res, 25));
      updateGlance();
      out.sourceCard.push(listed().selectedOptions[0]?.textContent.includes('(الان در دسترس نیست)'), text('ps-source'));
      cfg.window_title = title;
      document.getElementById('source-refresh').click();
    }
    __qvEmit('frame', ev.status);
    out.status = [text('ps-status'), document.getElementById('ps-status').className, text('status-text'),
      document.querySelectorAll('#ps-status i, #status i').length];
    // A long window title stays inside the pill's place in the header: cut after two lines, whole in the tooltip.
    const long = ev.long.status;
    __qvEmit('frame', ev.long);
    const pill = document.getElementById('status').getBoundingClientRect();
    const zone = document.querySelector('#header .middle').getBoundingClientRect();
    const statusText = document.getElementById('status-text');
    out.longStatus = [pill.left >= zone.left - 0.5 && pill.right <= zone.right + 0.5, pill.right <= innerWidth,
      statusText.scrollWidth > statusText.clientWidth || statusText.scrollHeight > statusText.clientHeight,
      document.getElementById('status').title === I18N.tMsg(long),
      document.getElementById('status').getBoundingClientRect().height < 50];

    out.update = document.getElementById('update-text').textContent;
    const clickUpdate = async () => {
      document.getElementById('update-now').click();
      for (let i = 0; i < 400 && document.getElementById('update-now').disabled; ++i) await new Promise((res) => setTimeout(res, 25));
      return [document.getElementById('update-text').textContent, document.getElementById('update-now').disabled,
        document.querySelectorAll('#update-bar img').length];
    };
    out.updateDownload = await clickUpdate();
    // A failure text is shown as text.
    window.__fail.install_update = () => Promise.reject('<img src=x onerror=alert(1)>');
    out.updateFail = await clickUpdate();
    delete window.__fail.install_update;
    return out;
  }, ev);
  assert.equal(r.beforeText, 'وقتی بازی متنی نشان دهد، ترجمه‌اش اینجا می‌آید.');
  assert.deepEqual(r.native, ['Get in the car.', 'سوار ماشین شو.']);
  assert.deepEqual(r.styled, ['Lamar: Press  to jump.Franklin: Fine.', 'لامار: برای پریدن  را بزن.فرانکلین: باشه.',
    ['Lamar:|rgb(240, 200, 80)', 'IMG', 'BR', 'Franklin:|rgb(102, 204, 255)', ' Fine.|rgb(154, 154, 154)'],
    ['لامار:|rgb(240, 200, 80)', 'IMG', ' را بزن.|rgb(255, 96, 96)', 'BR', 'فرانکلین:|rgb(102, 204, 255)', ' باشه.|rgb(154, 154, 154)']]);
  assert.equal(r.count, 100);
  assert.equal(r.newest, 'n104');
  assert.deepEqual(r.afterReplace, [100, 'again', 'n104']);
  assert.equal(r.reason, 'متن صفحهٔ بازی، deepl');
  assert.deepEqual(r.area, ['<b>Subs</b>، deepl', 0, '<i>x</i>']);
  assert.equal(r.paused, true);
  assert.deepEqual(r.pausedAdds, [2, true, true]);
  assert.equal(r.unreachable, '⚠ به سرور ترجمه وصل نشد؛ اینترنت را بررسی کنید.');
  assert.equal(r.offline, '⚠ این خط در حافظهٔ ترجمه نیست و بدون اینترنت ترجمه نمی‌شود.');
  assert.equal(r.tip, 'جابه‌جایی بین روشن و تیره — ☀ روشن');
  assert.deepEqual(r.theme, ['light', 'light', 'جابه‌جایی بین روشن و تیره — 🌙 تیره']);
  assert.equal(r.focus, 'ask-cancel');
  assert.deepEqual([r.cancel, r.esc, r.ok], [false, false, true]);
  assert.deepEqual(r.cards, ['محلی (آفلاین)', 'GTA VI', 'Subs، Help', 'DeepL', '—']);
  assert.deepEqual(r.sourceCard, ['Harbor of Embers', '—', true, 'Harbor of Embers']);
  assert.deepEqual(r.status, ['در حال گرفتن تصویر «\u2068<i>Game</i>\u2069»', 'card-line live', 'در حال گرفتن تصویر «\u2068<i>Game</i>\u2069»', 0]);
  assert.deepEqual(r.longStatus, [true, true, true, true, true]);
  assert.equal(r.update, 'نسخهٔ 9.9.9 آماده است.');
  assert.match(r.updateDownload[0], /^به‌روزرسانی انجام نشد: \u2068download: .+\u2069$/);
  assert.deepEqual(r.updateDownload.slice(1), [false, 0]);
  assert.deepEqual(r.updateFail, ['به‌روزرسانی انجام نشد: \u2068<img src=x onerror=alert(1)>\u2069', false, 0]);

  // An application bundle: "Download", no download text meanwhile, then the download page's note; "Later" hides the bar.
  const bundle = await page.evaluate(async () => {
    window.__fail.install_update = () => null;
    showUpdate({version: '10.0.0', notes: '', page: '', app_bundle: true});
    const now = document.getElementById('update-now');
    const text = () => document.getElementById('update-text').textContent;
    const out = {label: now.textContent === t('Download')};
    now.click();
    out.during = [text() === t('Version {version} is available.', {version: '10.0.0'}), now.disabled];
    for (let i = 0; i < 200 && now.disabled; ++i) await new Promise((res) => setTimeout(res, 25));
    out.after = [text() === t('The download page is open: install the new version from its .dmg.'), now.disabled];
    document.getElementById('update-later').click();
    out.hidden = document.getElementById('update-bar').hidden;
    return out;
  });
  assert.deepEqual(bundle, {label: true, during: [true, true], after: [true, false], hidden: true});

  // Right to left: the logo and the brand at the right edge, the rail on the right; English puts them on the left.
  const place = () => page.evaluate(() => {
    const b = document.querySelector('#header .brand').getBoundingClientRect();
    const l = document.querySelector('#header .logo').getBoundingClientRect();
    const rail = document.getElementById('rail').getBoundingClientRect();
    return {logoRight: innerWidth - l.right, logoLeft: l.left, brandRight: innerWidth - b.right, brandLeft: b.left,
      railRight: innerWidth - rail.right, railLeft: rail.left, logoW: l.width};
  });
  const rtl = await place();
  assert.ok(rtl.logoRight < 40 && rtl.brandRight < rtl.logoRight + rtl.logoW + 20 && rtl.brandRight > rtl.logoRight &&
    rtl.railRight === 0, JSON.stringify(rtl));
  await page.evaluate(() => I18N.setLang('en'));
  const ltr = await place();
  assert.ok(ltr.logoLeft < 40 && ltr.brandLeft < ltr.logoLeft + ltr.logoW + 20 && ltr.brandLeft > ltr.logoLeft &&
    ltr.railLeft === 0, JSON.stringify(ltr));

  // Splitter: floor 80 px, stage less 160 px, a double-click gives 150 px and forgets the stored height.
  const drag = async (dy) => {
    const split = await page.locator('#split').boundingBox();
    await page.mouse.move(split.x + 20, split.y + 3);
    await page.mouse.down();
    await page.mouse.move(split.x + 20, split.y + 3 + dy, {steps: 4});
    await page.mouse.up();
    return page.evaluate(() => [document.getElementById('log-box').getBoundingClientRect().height, localStorage.getItem('logHeight'),
      document.getElementById('stage').getBoundingClientRect().height]);
  };
  const [low, storedLow] = await drag(400);
  assert.deepEqual([low, storedLow], [80, '80']);
  const [high, , stage] = await drag(-2000);
  assert.equal(high, stage - 160);
  await page.locator('#split').dblclick();
  assert.deepEqual(await page.evaluate(() => [document.getElementById('log-box').getBoundingClientRect().height,
    localStorage.getItem('logHeight')]), [150, null]);

  // A new interface language saves at once and reloads.
  // (The reloaded page is the window's second connection, which the test host refuses: the recorded call and the file
  // tell the rest here; the smoke run in the WebKit shell sees the page come back. The native side keeps its own
  // interface language over the window's.)
  const loaded = page.waitForEvent('load');
  loaded.catch(() => {}); // awaited below; a failure before then must not leave it unhandled
  await page.evaluate(() => {
    window.__calls.length = 0;
    cfg.theme = 'light';
    save();
    const pick = document.getElementById('ui-lang');
    pick.value = 'de';
    pick.dispatchEvent(new Event('change'));
  });
  // The page's timers may call other commands meanwhile; only the saves count here.
  const sent = await page.evaluate(() => new Promise((res) => {
    const saves = () => window.__calls.filter((c) => c[0] === 'save_config');
    const poll = () => (saves().length ? res(saves().map((c) => [c[0], c[1].config.ui_lang])) : setTimeout(poll, 5));
    poll();
  }));
  await loaded;
  assert.deepEqual(sent, [['save_config', 'de']]);
  const file = await host.loadConfig();
  assert.equal(file.theme, 'light');
  assert.equal(file.ui_lang, 'fa');
  await page.close();
});
