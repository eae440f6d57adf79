// The main window's settings panels in Chromium: the forms drawn from the settings schema (the program's own, and a
// small fixture schema for cases it lacks), the slider rules, timing, the Translator tab's figures, the game profiles
// with their lock, the read-area cards, the game pages' switches, and the "config" event.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {after, before, test} from 'node:test';

import {mainWindowSuite, openMain, until} from './main_page.mjs';
import {message, reply} from './messages.mjs';

const suite = mainWindowSuite();
const {errors} = suite;

const open = (config = {ui_lang: 'en'}, more = {}) => openMain(suite.browser, errors, {config, clock: false, ...more});

test('sliders: a value off the steps is shown where it is and snaps back when moved; steps that cannot snap', {timeout: 120000}, async () => {
  const m = await open();
  const rows = await m.page.evaluate(() => {
    const input = rangeAttrs(document.createElement('input'), 0, 1000, 50);
    const out = [];
    for (const [v, min, max, step] of [[80, 0, 1000, 50], [100, 0, 1000, 50], [5000, 0, 1000, 50], ['x', 10, 1000, 50], [0.3, 0, 1, 0.1]]) {
      rangeAttrs(input, min, max, step);
      const shown = rangeShown(input, v, min, max, step);
      out.push(['shown', v, shown, input.step, Number(input.value)]);
    }
    // Moved: min + whole steps, clamped, six decimals; without a finite positive step no snapping; NaN keeps the old.
    for (const [raw, min, max, step, old] of [['80', 0, 1000, 50, 80], ['0.30000000000000004', 0, 1, 0.1, 0], ['74', 0, 1000, 0, 1],
      ['74', 0, 1000, -5, 1], ['74', 0, 1000, NaN, 1], ['74', 0, 1000, Infinity, 1], ['1e9', 0, 1000, 50, 1], ['', 'a', 'b', 50, 7]]) {
      input.step = 'any';
      input.min = String(min);
      input.max = String(max);
      input.value = raw;
      out.push(['moved', raw, rangeMoved(input, min, max, step, old), input.step]);
    }
    return out;
  });
  assert.deepEqual(rows, [
    ['shown', 80, 80, 'any', 80],
    ['shown', 100, 100, '50', 100],
    ['shown', 5000, 1000, '50', 1000],
    ['shown', 'x', 10, '50', 10],
    ['shown', 0.3, 0.3, '0.1', 0.3],
    ['moved', '80', 100, '50'],
    ['moved', '0.30000000000000004', 0.3, '0.1'],
    ['moved', '74', 74, 'any'],
    ['moved', '74', 74, 'any'],
    ['moved', '74', 74, 'any'],
    ['moved', '74', 74, 'any'],
    ['moved', '1e9', 1000, '50'],
    ['moved', '', 7, '50'],
  ]);
  await m.close();
});

// A fixture schema with the shapes the program's own lacks (a 50 ms step, a numeric select default).
const FIXTURE = {
  sections: [
    {id: 'timing', items: [
      {key: 'picture_4k', kind: 'check', label: 'Picture source'},
      {key: 'interval_ms', kind: 'range', label: 'Picture source', min: 0, max: 1000, step: 50, timed: true},
      {key: 'stable_ms', kind: 'range', label: 'Picture source', min: 0, max: 1000, step: 50, timed: true},
      {key: 'clear_after_ms', kind: 'range', label: 'Picture source', min: 0, max: 3000, step: 50, timed: true},
      {key: 'capture_fps', kind: 'range', label: 'Picture source', min: 1, max: 60, step: 1}]},
    {id: 'streaming', items: [
      {key: 'stream_read_fps', kind: 'select', label: 'Picture source', default: 30, options: [{value: 15, label: 'Play'}, {value: 30, label: 'Play'}]},
      {key: 'stream_codec', kind: 'select', label: 'Picture source', default: 'h264', options: [{value: 'h264', label: 'Play'}, {value: 'hevc', label: 'Play'}]},
      {key: 'stream_fps', kind: 'select', label: 'Picture source', default: 30, options: []},
      {key: 'stream_note', kind: 'text', label: 'Picture source'}]},
  ],
};

test('timing: the game\'s values in use, all timed values copied before the player\'s own timing, the game\'s timing again', {timeout: 120000}, async () => {
  const m = await open({ui_lang: 'en',
    profiles: [{id: 'custom-t', name: 'Timed', game: 'gta6', areas: [], style: {}, pages: {}, timing: {interval_ms: 80, stable_ms: 0, clear_after_ms: 650}}]});
  const {page} = m;
  const r = await page.evaluate((fixture) => {
    schema = fixture;
    useProfile('custom-t');
    Object.assign(cfg, {interval_ms: 300, stable_ms: 400, clear_after_ms: 500, timing_custom: false});
    renderTiming();
    const slider = (k) => document.querySelector(`#timing-section input[type=range][data-key="${k}"]`);
    const out = {shown: ['interval_ms', 'stable_ms', 'clear_after_ms'].map((k) => [Number(slider(k).value), slider(k).step]),
      order: [...document.querySelectorAll('#timing-section input')].map((i) => i.type),
      button: !!document.getElementById('timing-game')};
    const s = slider('stable_ms');
    s.value = '420';
    s.dispatchEvent(new Event('input'));
    out.after = [cfg.timing_custom, cfg.interval_ms, cfg.stable_ms, cfg.clear_after_ms, s.step];
    renderTiming();
    out.button2 = !!document.getElementById('timing-game');
    document.getElementById('timing-game').click();
    out.back = [cfg.timing_custom, Number(slider('interval_ms').value)];
    return out;
  }, FIXTURE);
  assert.deepEqual(r.shown, [[80, 'any'], [400, '50'], [650, '50']], 'the profile\'s positive values; its 0 leaves the setting');
  assert.deepEqual(r.order, ['checkbox', 'range', 'range', 'range', 'range'], 'check items first');
  assert.equal(r.button, false);
  assert.deepEqual(r.after, [true, 80, 400, 650, '50'], 'all three copied, then the moved one snapped to 50s and stored');
  assert.equal(r.button2, true);
  assert.deepEqual(r.back, [false, 80]);
  await m.close();
});

test('generic form and Translator tab: numeric selects, empty text, conditions, memory figures, no schema', {timeout: 120000}, async () => {
  const m = await open();
  const {page} = m;
  const form = await page.evaluate((fixture) => {
    schema = fixture;
    cfg.stream_codec = '';
    delete cfg.stream_read_fps;
    renderStreaming();
    const form = document.getElementById('stream-form');
    const keys = [...form.querySelectorAll('[data-key]')].map((e) => e.dataset.key);
    const codec = form.querySelector('[data-key="stream_codec"]').value;
    const fps = form.querySelector('[data-key="stream_read_fps"]');
    const shownFps = fps.value;
    fps.value = '15';
    fps.dispatchEvent(new Event('change'));
    return {keys, codec, shownFps, stored: cfg.stream_read_fps};
  }, FIXTURE);
  assert.deepEqual(form, {keys: ['stream_read_fps', 'stream_codec'], codec: 'h264', shownFps: '30', stored: 15},
    'stream_fps and kinds other than check and select left out; the default for the empty text; a number stored');

  // The program's schema: a service's fields follow its conditions, compared as text.
  const fields = await page.evaluate(() => {
    schema = null;
    syncSchema();
    schema = undefined;
    const out = {};
    for (const [engine, target] of [[undefined, 'ar'], ['deepl', 'ar'], ['claude', 'ar'], ['claude', 'fr']]) {
      if (engine === undefined) delete cfg.engine;
      else cfg.engine = engine;
      cfg.target_lang = target;
      renderEngines();
      out[`${engine}/${target}`] = [...document.querySelectorAll('#tr-engines .engine-fields [data-key]')].map((e) => e.dataset.key);
    }
    return out;
  });
  // (`schema` undefined: the forms were drawn without any schema.)
  assert.deepEqual(fields, {'undefined/ar': [], 'deepl/ar': [], 'claude/ar': [], 'claude/fr': []}, 'no schema: empty forms');
  const real = await page.evaluate(async () => {
    schema = await invoke('settings_schema', {});
    const out = {};
    for (const [engine, target] of [[undefined, 'ar'], ['deepl', 'ar'], ['claude', 'ar'], ['claude', 'fr']]) {
      if (engine === undefined) delete cfg.engine;
      else cfg.engine = engine;
      cfg.target_lang = target;
      renderEngines();
      out[`${engine}/${target}`] = [...document.querySelectorAll('#tr-engines .engine-fields [data-key]')].map((e) => e.dataset.key);
    }
    out.labels = PS.posLabels;
    schema = null;
    renderEngines();
    out.noSchema = [PS.posLabels, document.querySelectorAll('#tr-engines .engine').length];
    return out;
  });
  assert.deepEqual(real['undefined/ar'], [], 'an absent engine is the empty text: no field of deepl');
  assert.deepEqual(real['deepl/ar'], ['deepl_key']);
  assert.deepEqual(real['claude/ar'], ['claude_key', 'claude_model', 'dialect', 'llm_notes']);
  assert.deepEqual(real['claude/fr'], ['claude_key', 'claude_model', 'llm_notes']);
  assert.deepEqual(real.noSchema, [['Left %', 'Top %', 'Width %', 'Height %'], 0]);

  // Memory figures, and the last minute's timings (none yet: their reply is null).
  const perf = {
    some: reply('perf_status', {read: {avg: 41.2, max: 90}, translate: {avg: 300, max: 500}, ready: {avg: 350.4, max: 980}, minutes: 7}),
    none: reply('perf_status:none'),
  };
  const mem = [
    reply('memory_status', {entries: 1200, hits: 12, misses: 4, failed: 0, avg_hit_ms: 3.4, avg_miss_ms: 402.6, skipped: 0, reviewed: 0}),
    reply('memory_status', {entries: 3, hits: 0, misses: 2, failed: 0, avg_hit_ms: 0, avg_miss_ms: 100, skipped: 0, reviewed: 0}),
    reply('memory_status', {entries: 0, hits: 0, misses: 0, failed: 0, avg_hit_ms: 0, avg_miss_ms: 0, skipped: 0, reviewed: 0}),
    reply('memory_status', {entries: 5, hits: 2, misses: 0, failed: 26, avg_hit_ms: 40, avg_miss_ms: 0, skipped: 0, reviewed: 0}),
    reply('memory_status', {entries: 0, hits: 0, misses: 0, failed: 3, avg_hit_ms: 0, avg_miss_ms: 0, skipped: 0, reviewed: 0}),
    reply('memory_status:pack', {entries: 2, hits: 0, misses: 0, failed: 0, avg_hit_ms: 0, avg_miss_ms: 0, skipped: 4, reviewed: 0}),
    reply('memory_status', {entries: 2, hits: 0, misses: 0, failed: 0, avg_hit_ms: 0, avg_miss_ms: 0, skipped: 0, reviewed: 0}),
  ];
  const lines = await page.evaluate(([perf, mem]) => {
    renderMemory();
    const text = () => [...document.querySelectorAll('#mem-figures div')].map((d) => d.textContent);
    const out = [];
    panelHooks.memory(mem[0]);
    panelHooks.perf(perf.some);
    out.push(text());
    panelHooks.memory(mem[1]);
    panelHooks.perf(undefined, 'no figures');
    out.push(text());
    panelHooks.memory(mem[2]);
    panelHooks.perf(perf.none);
    out.push(text());
    panelHooks.memory(undefined, 'memory <b>locked</b>');
    out.push(text());
    // Lines whose service call failed count apart: not as translated, and with no time.
    panelHooks.memory(mem[3]);
    out.push(text());
    panelHooks.memory(mem[4]);
    out.push(text());
    // What the memory's files held that could not be read is counted, and an unreadable content pack named.
    panelHooks.memory(mem[5]);
    out.push(text());
    panelHooks.memory(mem[6]);
    out.push(text());
    return out;
  }, [perf, mem]);
  assert.deepEqual(lines, [
    ['1200 remembered line(s)', 'This session: 12 from memory, 4 translated (75% hits)',
      'Translation ready after the English appeared: memory 3 ms · translator 403 ms', 'Saved about 399 ms per remembered line',
      'Last minute: reading 41 ms per pass · translating 300 ms · translation ready 350 ms after the English (slowest 980 ms)',
      'Running for 7 min'],
    ['3 remembered line(s)', 'This session: 0 from memory, 2 translated (0% hits)',
      'Translation ready after the English appeared: memory — · translator 100 ms'],
    ['0 remembered line(s)', 'No lines seen yet this session.'],
    ['memory <b>locked</b>'],
    ['5 remembered line(s)', 'This session: 2 from memory, 0 translated (100% hits)',
      'Translation ready after the English appeared: memory 40 ms · translator —', '26 line(s) could not be translated'],
    ['0 remembered line(s)', '3 line(s) could not be translated'],
    ['2 remembered line(s)', 'No lines seen yet this session.', '4 unreadable line(s) of the memory file were skipped',
      'The content pack tesmir-pack-gta6.bin could not be read and was left out'],
    ['2 remembered line(s)', 'No lines seen yet this session.'],
  ]);

  // A quality picked in the streaming form shows in the console panels' quality pickers of that key only.
  const quality = await page.evaluate(async () => {
    schema = await invoke('settings_schema', {});
    cfg.xbox_resolution = 1080;
    cfg.ps5_resolution = 1080;
    renderStreaming();
    const panel = (key) => {
      const s = document.createElement('select');
      s.dataset.quality = key;
      for (const v of ['1080', '720']) s.append(new Option(v, v));
      document.getElementById('tab-source').append(s);
      return s;
    };
    const xbox = panel('xbox_resolution');
    const ps5 = panel('ps5_resolution');
    const pick = document.querySelector('#stream-form [data-key="xbox_resolution"]');
    const out = {ps5InForm: !!document.querySelector('#stream-form [data-key="ps5_resolution"]')};
    for (const v of ['720', '1', '720', '1080']) {
      pick.value = v;
      pick.dispatchEvent(new Event('change'));
      out[v] = (out[v] || []).concat([[cfg.xbox_resolution, xbox.value, ps5.value]]);
    }
    return out;
  });
  assert.deepEqual(quality, {ps5InForm: false, 720: [[720, '720', '1080'], [720, '720', '1080']], 1: [[1, '1080', '1080']],
    1080: [[1080, '1080', '1080']]});
  await m.close();
});

test('percent fields and switch rules: tables of cases', {timeout: 120000}, async () => {
  const m = await open();
  const r = await m.page.evaluate(() => {
    const pct = [];
    for (const [start, key, v] of [[{x: 0.5, w: 0.3}, 'w', 80], [{x: 0.2, w: 0.3}, 'x', 100], [{x: 0.2, w: 0.3}, 'w', 0],
      [{y: 0.1, h: 0.3}, 'h', 95.55555], [{out_x: 0.9, out_w: 0.3}, 'out_w', 50], [{x: 0.1, w: 0.1}, 'x', -5], [{x: 0.1, w: 0.1}, 'x', NaN]]) {
      const a = {x: 0, y: 0, w: 0.1, h: 0.1, out_x: 0, out_y: 0, out_w: 0.1, out_h: 0.1, ...start};
      setPercent(a, key, v);
      pct.push([key, v, a[key], a.w, a.out_w]);
    }
    // Declared switches: own setting, inherited (at most 4 steps), a loop, a vanished older switch, replacement.
    const opts = [
      {id: 'brief', on: false, replaces: 'full'}, {id: 'full', on: true}, {id: 'part', on: true, inherits: 'full'},
      {id: 'self', on: false, inherits: 'self'}, {id: 'loop_a', on: true, inherits: 'loop_b'}, {id: 'loop_b', on: false, inherits: 'loop_a'},
      {id: 'split', on: true, inherits: 'gone'},
      {id: 'c1', on: false, inherits: 'c2'}, {id: 'c2', on: true, inherits: 'c3'}, {id: 'c3', on: true, inherits: 'c4'},
      {id: 'c4', on: true, inherits: 'c5'}, {id: 'c5', on: true}];
    const sw = [];
    for (const [more, id] of [[{}, 'full'], [{full: false}, 'part'], [{}, 'self'], [{}, 'loop_a'], [{}, 'split'], [{gone: false}, 'split'],
      [{c5: false}, 'c1']]) sw.push([id, JSON.stringify(more), switchOn(opts, more, id)]);
    const rep = [];
    for (const [more, id] of [[{}, 'full'], [{brief: true}, 'full'], [{brief: true}, 'part'], [{brief: true, full: true}, 'full']]) {
      rep.push([id, JSON.stringify(more), switchReplaced(opts, more, id)]);
    }
    // Content switches made of one setting.
    const bubble = [];
    for (const [pb, pt] of [[undefined, false], [undefined, true], [undefined, undefined], [true, false], [false, true]]) {
      if (pb === undefined) delete cfg.phone_bubble;
      else cfg.phone_bubble = pb;
      if (pt === undefined) delete cfg.phone_text;
      else cfg.phone_text = pt;
      bubble.push([String(pb), String(pt), groupOn({setting: 'phone_bubble'}, [], {})]);
    }
    return {pct, sw, rep, bubble};
  });
  assert.deepEqual(r.pct, [
    ['w', 80, 0.5, 0.5, 0.1],
    ['x', 100, 0.98, 0.02, 0.1],
    ['w', 0, 0.02, 0.02, 0.1],
    ['h', 95.55555, 0.9, 0.1, 0.1],
    ['out_w', 50, 0.1, 0.1, 0.1],
    ['x', -5, 0, 0.1, 0.1],
    ['x', NaN, 0.1, 0.1, 0.1],
  ]);
  assert.deepEqual(r.sw, [
    ['full', '{}', true],
    ['part', '{"full":false}', false],
    ['self', '{}', false],
    ['loop_a', '{}', true],
    ['split', '{}', true],
    ['split', '{"gone":false}', false],
    ['c1', '{"c5":false}', true],
  ]);
  assert.deepEqual(r.rep, [['full', '{}', false], ['full', '{"brief":true}', true], ['part', '{"brief":true}', true], ['full', '{"brief":true,"full":true}', true]]);
  assert.deepEqual(r.bubble, [['undefined', 'false', false], ['undefined', 'true', true], ['undefined', 'undefined', true], ['true', 'false', true], ['false', 'true', false]]);
  await m.close();
});

// Answers the dialog of `ask` once it is open: "ok" or "cancel"; resolves with its text.
async function answer(page, button) {
  await until(page, () => document.getElementById('ask').open);
  const text = await page.evaluate(() => document.getElementById('ask-text').textContent);
  await page.locator(button === 'ok' ? '#ask-ok' : '#ask-cancel').click();
  return text;
}

test('profiles: the built-in lock, a copy to edit, renaming, deleting back to the game\'s built-in profile', {timeout: 180000}, async () => {
  const m = await open();
  const {page} = m;
  await page.evaluate(() => {
    setMode('setup');
    openTab('areas');
  });
  // The built-in profile: every control of Read areas and Game pages disabled but the kept ones.
  await until(page, () => document.querySelector('#tab-pages .card') !== null);
  const lock = await page.evaluate(() => {
    const enabled = (tab) => [...document.querySelectorAll(`#${tab} input, #${tab} select, #${tab} textarea, #${tab} button`)]
        .filter((c) => !c.disabled)
        .map((c) => c.classList.contains('keep') || c.closest('.keep') !== null || c.classList.contains('area-on') ? 'kept' : c.outerHTML.slice(0, 80));
    return {profile: cfg.profile, locked: document.body.classList.contains('locked'), areas: [...new Set(enabled('tab-areas'))],
      pages: [...new Set(enabled('tab-pages'))], note: document.querySelector('#tab-areas .lock-note').textContent,
      add: [document.getElementById('add-area').hidden, document.getElementById('add-area').disabled], handles: document.querySelectorAll('#pv-edit .handle').length};
  });
  assert.equal(lock.profile, 'gta6');
  assert.equal(lock.locked, true);
  assert.deepEqual(lock.areas, ['kept'], 'only kept controls in Read areas');
  assert.deepEqual(lock.pages.filter((x) => x !== 'kept'), [], 'only kept controls in Game pages');
  assert.match(lock.note, /is built in and can't be changed\.Make a copy$/);
  assert.deepEqual(lock.add, [true, true]);
  // Tab reaches no disabled control: walk the focus through the Read areas tab.
  const reached = await page.evaluate(() => {
    document.querySelector('#tab-areas .lock-note button').focus();
    return true;
  });
  assert.ok(reached);
  const seen = [];
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press('Tab');
    const f = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || !e.closest('#tab-areas')) return null;
      return e.disabled ? 'DISABLED' : e.classList.contains('keep') || e.closest('.keep') || e.classList.contains('area-on') ? 'kept' : e.outerHTML.slice(0, 60);
    });
    if (f === null) break;
    seen.push(f);
  }
  assert.ok(seen.length > 0);
  assert.deepEqual([...new Set(seen)], ['kept']);

  // Make a copy: the player's own, editable, same areas, its name selected for typing.
  const copy = await page.evaluate(() => {
    const before = JSON.stringify(cfg.areas);
    openTab('profile');
    document.getElementById('profile-copy').click();
    const focused = document.activeElement.id;
    openTab('areas');
    const p = activeProfile();
    return {id: p.id, name: p.name, same: JSON.stringify(p.areas) === before && JSON.stringify(cfg.areas) === before,
      locked: locked(), focus: focused, game: p.game,
      disabled: [...document.querySelectorAll('#tab-areas input, #tab-areas select')].filter((c) => c.disabled && c.dataset.off !== '1').length};
  });
  assert.match(copy.id, /^custom-[0-9a-z]+$/);
  assert.equal(copy.name, 'Grand Theft Auto VI (copy)');
  assert.deepEqual([copy.same, copy.locked, copy.focus, copy.game, copy.disabled], [true, false, 'profile-name', 'gta6', 0]);
  // Renaming saves; a later save writes the areas back into the profile.
  await page.evaluate(() => openTab('profile'));
  await page.locator('#profile-name').fill('Mine');
  const saved = await page.evaluate(async () => {
    cfg.areas[0].x = 0.123;
    window.__calls.length = 0;
    // A call is recorded when the page sends it; config.json holds it only once the program has answered. Each save's
    // answer is kept, in the order sent (a failed save fails the test).
    const answers = [];
    window.__fail.save_config = (args, real) => {
      const answer = real('save_config', args);
      answers.push(answer);
      return answer;
    };
    save();
    // Wait for the (debounced) save that carries the new name, and for the program's answers to it and to every save
    // before it.
    const renamed = (c) => c[0] === 'save_config' && c[1].config.profiles?.some((p) => p.name === 'Mine');
    const end = Date.now() + 60000;
    while (!window.__calls.some(renamed) && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
    const timeout = new Promise((r) => setTimeout(() => r('no answer'), Math.max(end - Date.now(), 0)));
    const answered = await Promise.race([Promise.all(answers).then(() => 'answered'), timeout]);
    delete window.__fail.save_config;
    return {config: window.__calls.filter(renamed).at(-1)?.[1].config, answered,
      calls: window.__calls.map((c) => c[0]), name: document.getElementById('profile-name')?.value};
  });
  assert.deepEqual([Boolean(saved.config), saved.answered], [true, 'answered'], JSON.stringify({calls: saved.calls, name: saved.name}));
  const mine = saved.config.profiles.find((p) => p.id === copy.id);
  assert.equal(mine.name, 'Mine');
  assert.equal(mine.areas[0].x, 0.123);
  const file = await m.host.loadConfig();
  assert.equal(file.profiles.find((p) => p.id === copy.id).areas[0].x, 0.123, 'config.json read back');
  // Delete: asked, then the game's built-in profile.
  const del = page.evaluate(() => deleteProfile());
  assert.equal(await answer(page, 'ok'), 'Delete the profile “Mine”? This can\'t be undone.');
  await del;
  assert.deepEqual(await page.evaluate(() => [cfg.profile, cfg.profiles.length, locked()]), ['gta6', 0, true]);
  await m.close();
});

test('README\'s first use: a profile of one\'s own, its subtitle area moved over text in the bottom 8 %', {timeout: 180000}, async () => {
  // The steps as the README gives them, with the interface's own Persian names of what is clicked.
  const readme = readFileSync(new URL('../../README.md', import.meta.url), 'utf8');
  const firstUse = readme.slice(readme.indexOf('## First use'), readme.indexOf('## Everyday use'));
  const named = (en) => (firstUse.match(new RegExp('\\*\\*' + en + '\\*\\*\\s+\\(([^)]+)\\)')) || [])[1];
  const m = await open({ui_lang: 'fa'});
  const {page} = m;
  const shown = await page.evaluate(() => ({
    setup: document.querySelector('[data-mode-tab="setup"]').textContent,
    profile: document.querySelector('#rail [data-tab="profile"]').textContent,
    areas: document.querySelector('#rail [data-tab="areas"]').textContent,
  }));
  assert.equal(named('Setup'), shown.setup);
  assert.equal(named('Game profile'), shown.profile);
  assert.equal(named('Read areas'), shown.areas);
  await page.click('[data-mode-tab="setup"]');
  await page.click('#rail [data-tab="profile"]');
  assert.equal(named('Make a copy'), await page.locator('#profile-copy').textContent());
  await page.click('#profile-copy');
  await page.click('#rail [data-tab="areas"]');
  const card = '#tab-areas .area-card[data-id="subtitles"]';
  for (const [key, value] of [['y', '91'], ['h', '8']]) {
    await page.locator(`${card} .pct input[data-key="${key}"]`).fill(value);
    await page.locator(`${card} .pct input[data-key="${key}"]`).dispatchEvent('change');
  }
  // Saved into the copy, which is in use: its subtitle area now reaches the picture's bottom edge.
  await until(page, () => window.__calls.some((c) => c[0] === 'save_config' && c[1].config.profiles?.some((p) =>
    p.id === c[1].config.profile && p.areas.some((a) => a.id === 'subtitles' && Math.abs(a.y - 0.91) < 1e-9 &&
      Math.abs(a.h - 0.08) < 1e-9))));
  // config.json holds it once the program has answered the save.
  let subs = null;
  for (const end = Date.now() + 60000; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
    const file = await m.host.loadConfig();
    const mine = (file.profiles || []).find((p) => p.id === file.profile);
    subs = mine ? mine.areas.find((a) => a.id === 'subtitles') : null;
    if (subs && Math.abs(subs.y - 0.91) < 1e-9) break;
  }
  assert.ok(subs && subs.y <= 0.92 && subs.y + subs.h >= 0.99, JSON.stringify(subs));
  await m.close();
});

// The program's "config" event lists the records' keys in another order than get_config: its echo of the page's own
// save brings nothing new and draws nothing again, so a name being typed right after a copy keeps its field.
test('profiles: the echo of the page\'s own save leaves the name field being typed in', {timeout: 120000}, async () => {
  const m = await open();
  const r = await m.page.evaluate(async () => {
    setMode('setup');
    openTab('profile');
    document.getElementById('profile-copy').click();
    const field = document.getElementById('profile-name');
    const focused = document.activeElement === field;
    await new Promise((res) => listen('config', res));  // after the page's own handler
    return [focused, field.isConnected, document.activeElement === field];
  });
  assert.deepEqual(r, [true, true, true]);
  await m.close();
});

test('read-area cards: the gta6 switches and questions, a new area, effects by look, percent fields, delete', {timeout: 180000}, async () => {
  const m = await open();
  const {page} = m;
  await page.evaluate(() => {
    setMode('setup');
    openTab('areas');
    copyProfile();
  });
  const box = await page.evaluate(() => {
    const b = document.getElementById('ts-more-box');
    return b ? b.textContent : null;
  });
  assert.equal(box, 'هدف مأموریت و راهنمای بازیپیام‌های گوشی، منوها و اعلان‌ها');
  // The second switch asks first; "Cancel" leaves it off.
  const setOff = () => page.evaluate(() => {
    for (const a of cfg.areas) if (['phone', 'notices', 'car_card'].includes(a.id)) a.enabled = false;
    cfg.profile_opts.more = {...(cfg.profile_opts.more || {}), pause_menu: false};
    renderAreas();
    return document.getElementById('more-phone').checked;
  });
  assert.equal(await setOff(), false);
  await page.locator('#more-phone').check();
  assert.equal(await answer(page, 'cancel'),
      'با روشن کردن «پیام‌های گوشی، منوها و اعلان‌ها» برنامه پیام‌های گوشی و منوهای بازی را هم می‌خواند و ممکن است زیرنویس کمی دیرتر برسد. روشن شود؟');
  await until(page, () => !document.getElementById('more-phone').checked);
  await page.locator('#more-phone').check();
  assert.equal(await page.locator('#ask-ok').textContent().then(async (t) => (await answer(page, 'ok'), t)), 'روشن کن');
  await until(page, () => cfg.profile_opts.more.game_notices === true);
  const on = await page.evaluate(() => ({areas: cfg.areas.filter((a) => ['phone', 'notices', 'car_card'].includes(a.id)).map((a) => a.enabled),
    pages: ['pause_menu', 'game_notices', 'wasted'].map((p) => cfg.profile_opts.more[p]), shown: cfg.shown[cfg.profile]}));
  assert.deepEqual(on.areas, [true, true, true]);
  assert.deepEqual(on.pages, [true, true, true]);
  assert.deepEqual(on.shown.pages, {pause_menu: true, game_notices: true, wasted: true});

  // Turning on the phone area asks with its name.
  await page.evaluate(() => {
    cfg.areas.find((a) => a.id === 'phone').enabled = false;
    renderAreas();
  });
  await page.locator('#tab-areas .area-card[data-id="phone"] .area-on').check();
  const q = await answer(page, 'cancel');
  assert.match(q, /^با روشن کردن «.+» برنامه هر بار این بخش را هم می‌خواند و ممکن است سرعت ترجمهٔ زیرنویس کم شود. روشن شود؟$/);
  await until(page, () => !document.querySelector('#tab-areas .area-card[data-id="phone"] .area-on').checked);

  // A new area, selected, with its defaults; typing 80 in its width at x 0.5 stores 0.5.
  const added = await page.evaluate(() => {
    const n = cfg.areas.length;
    document.getElementById('add-area-tab').click();
    const a = cfg.areas.at(-1);
    return {n, a, selected: selectedArea === a.id};
  });
  assert.match(added.a.id, /^area_[0-9a-z]+$/);
  assert.equal(added.a.name, `Area ${added.n + 1}`);
  assert.deepEqual([added.a.x, added.a.y, added.a.w, added.a.h, added.a.placement, added.a.out_valign, added.selected],
    [0.35, 0.4, 0.3, 0.12, 'above', 'bottom', true]);
  const card = `#tab-areas .area-card[data-id="${added.a.id}"]`;
  await page.locator(`${card} .pct input[data-key="x"]`).fill('50');
  await page.locator(`${card} .pct input[data-key="x"]`).dispatchEvent('change');
  await page.locator(`${card} .pct input[data-key="w"]`).fill('80');
  await page.locator(`${card} .pct input[data-key="w"]`).dispatchEvent('change');
  assert.deepEqual(await page.evaluate(() => [cfg.areas.at(-1).x, cfg.areas.at(-1).w]), [0.5, 0.5]);
  assert.equal(await page.locator(`${card} .pct input[data-key="w"]`).inputValue(), '50.0');
  // Placement "custom" from the picker: the region at the same place, and its fields.
  await page.locator(`${card} .area-placement`).selectOption('custom');
  const custom = await page.evaluate(() => cfg.areas.at(-1));
  assert.equal(custom.placement, 'custom');
  assert.equal(await page.locator(`${card} .pct input[data-key="out_x"]`).count(), 1);
  assert.equal(custom.out_x, 0.5);

  // Effects: an item of the black-box look is off and disabled while the look is "above"; a change goes to both maps.
  const fx = await page.evaluate((id) => {
    const cardEl = document.querySelector(`#tab-areas .area-card[data-id="${id}"]`);
    const early = cardEl.querySelector('[data-fx="cover_early"]');
    const out = {coverItem: [early.checked, early.disabled]};
    const accent = cardEl.querySelector('[data-fx="accent"]');
    accent.checked = true;
    accent.dispatchEvent(new Event('change'));
    out.maps = [{...cfg.area_fx[id]}, cfg.fx_view[id].accent, cfg.fx_view[id].cover_min];
    const fade = cardEl.querySelector('[data-fx="fade_ms"]');
    fade.value = fade.options[fade.options.length - 1].value;
    fade.dispatchEvent(new Event('change'));
    out.fade = typeof cfg.area_fx[id].fade_ms;
    return out;
  }, added.a.id);
  assert.deepEqual(fx.coverItem, [false, true]);
  assert.deepEqual(fx.maps, [{accent: true}, true, true], 'only the changed option in area_fx, the full set in fx_view');
  assert.equal(fx.fade, 'number');

  // A size picked by number: the game's size no longer matched and the card says "Text size".
  await page.locator(`${card} details summary`).click();
  const size = await page.evaluate((id) => {
    const cardEl = () => document.querySelector(`#tab-areas .area-card[data-id="${id}"]`);
    const n = cardEl().querySelector('[data-style-num="font_size"]');
    n.value = 'abc';
    n.dispatchEvent(new Event('change'));
    const kept = cfg.areas.at(-1).style;
    n.value = '500';
    n.dispatchEvent(new Event('change'));
    return {kept: kept === undefined || kept === null, size: cfg.areas.at(-1).style.font_size, match: cfg.areas.at(-1).match_size,
      label: cardEl().querySelector('.area-scale').parentElement.firstChild.textContent, open: cardEl().querySelector('details').open};
  }, added.a.id);
  assert.deepEqual(size, {kept: true, size: 96, match: false, label: 'Text size', open: true});
  // A fold closed or opened and redrawn before its toggle event is handled keeps what it shows.
  assert.deepEqual(await page.evaluate((id) => {
    const fold = () => document.querySelector(`#tab-areas .area-card[data-id="${id}"] details`);
    fold().open = false;
    renderAreas();
    const closed = fold().open;
    fold().open = true;
    renderAreas();
    return [closed, fold().open];
  }, added.a.id), [false, true]);

  // Delete: asked by name.
  const name = added.a.name;
  await page.locator(`${card} .area-delete`).click();
  assert.equal(await answer(page, 'ok'), `Delete the read area "${name}"?`);
  await until(page, (id) => !cfg.areas.some((a) => a.id === id), added.a.id);
  await m.close();
});

test('game pages: switches drawn from the page options, replaced ones off and disabled, "Dialogue only", texts as text', {timeout: 180000}, async () => {
  const options = reply('page_options', {
    pages: [{id: 'pause_home', option: 'pause_home', any_of: []}],
    options: [
      {id: 'brief', name: {en: 'Brief text only', fa: 'فقط متن کوتاه'}, about: {en: '<img src=x onerror="window.__pwned=1">about'}, on: false,
        inherits: '', replaces: 'menu_full'},
      {id: 'menu_full', name: {en: 'Full menu <b>text</b>'}, about: {en: ''}, on: true, inherits: '', replaces: ''},
      {id: 'pause_home', name: {en: 'Home'}, about: {en: ''}, on: true, inherits: '', replaces: ''},
      {id: 'self', name: {en: ''}, about: {en: ''}, on: false, inherits: 'self', replaces: ''},
    ],
    groups: [{id: 'pause_home', group: 'menus', pages: ['pause_home'], areas: [], setting: ''},
      {id: 'phone_bubble', group: 'phone', pages: [], areas: [], setting: 'phone_bubble'}],
  });
  const m = await open({ui_lang: 'en', phone_text: false}, {init: (o) => (window.__fail.page_options = () => o), initArg: options});
  const {page} = m;
  await page.evaluate(() => {
    setMode('setup');
    copyProfile();
    openTab('pages');
    delete cfg.phone_bubble;
    cfg.phone_text = false;
    renderPages();
  });
  await until(page, () => document.querySelector('#tab-pages [data-switch="brief"]'));
  const state = () => page.evaluate(() => {
    const s = (id) => {
      const b = document.querySelector(`#tab-pages [data-switch="${id}"], #tab-pages [data-group="${id}"]`);
      return b ? [b.checked, b.disabled] : null;
    };
    return {brief: s('brief'), full: s('menu_full'), self: s('self'), home: s('pause_home'), bubble: s('phone_bubble'),
      names: [...document.querySelectorAll('#tab-pages .page-switch > label.check')].map((l) => l.textContent),
      imgs: document.querySelectorAll('#tab-pages .page-switch img, #tab-pages .page-switch b').length};
  });
  const first = await state();
  assert.deepEqual(first.bubble, [false, false], 'phone_bubble absent and phone_text false: off');
  assert.deepEqual([first.brief, first.full, first.self], [[false, false], [true, false], [false, false]]);
  assert.equal(first.home[0], true, 'the content switch covers the page');
  assert.deepEqual(first.names, ['Brief text only', 'Full menu <b>text</b>', 'self']);
  assert.equal(first.imgs, 0);
  // Turning on the replacing switch: the replaced one off and disabled, its own setting kept; off again restores it.
  await page.locator('#tab-pages [data-switch="brief"]').check();
  await until(page, () => document.querySelector('#tab-pages [data-switch="menu_full"]').disabled);
  assert.deepEqual((await state()).full, [false, true]);
  assert.equal(await page.evaluate(() => cfg.profile_opts.more.menu_full), undefined);
  await page.locator('#tab-pages [data-switch="brief"]').uncheck();
  await until(page, () => !document.querySelector('#tab-pages [data-switch="menu_full"]').disabled);
  assert.deepEqual((await state()).full, [true, false]);
  // "Dialogue only": every content and declared switch off.
  await page.locator('#dialogue-only').click();
  await until(page, () => cfg.profile_opts.more.pause_home === false);
  const off = await page.evaluate(() => [cfg.profile_opts.more, cfg.phone_bubble]);
  assert.deepEqual(off, [{...off[0], brief: false, menu_full: false, pause_home: false, self: false}, false]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  // Interface language Persian: the switch's Persian name.
  await page.evaluate(() => {
    cfg.ui_lang = 'fa';
    renderPages();
  });
  await until(page, () => [...document.querySelectorAll('#tab-pages .page-switch > label.check')].some((l) => l.textContent === 'فقط متن کوتاه'));
  // No pages known: the note, and a failing page_options counts as none.
  await page.evaluate(() => {
    cfg.ui_lang = 'en';
    GP.options.clear();
    window.__fail.page_options = () => Promise.reject('no script');
    renderPages();
  });
  await until(page, () => document.getElementById('no-pages') !== null);
  assert.equal(await page.evaluate(() => document.getElementById('no-pages').textContent),
      "Grand Theft Auto VI's own pages aren't known yet, so none are translated for now. Subtitles and the read areas work as usual.");
  await m.close();
});

test('the "config" event: another game by itself, an older event, new built-in areas, the page\'s keys kept', {timeout: 180000}, async () => {
  const m = await open({ui_lang: 'en'});
  const {page} = m;
  // The settings as the program sends them (its keys redacted), with another game's built-in profile beside gta6.
  const base = message('config', {ui_lang: 'en'});
  const [gta6] = base.builtins;
  const area = (changes) => ({...base.areas[0], ...changes});
  const other = {...gta6, id: 'rdr3', name: 'Red Dead', game: 'rdr3', areas: [area({id: 'r1', name: 'R', x: 0.1, y: 0.1, w: 0.2, h: 0.2})]};
  const ev = {
    // Same profile_rev with another profile: an older event.
    older: message('config', {ui_lang: 'en', profile: 'rdr3'}),
    // A changed profile_rev with another profile: the program switched games.
    switched: message('config', {ui_lang: 'en', profile_rev: base.profile_rev + 1, profile: 'rdr3', builtins: [gta6, other],
      areas: other.areas}),
    // Back on gta6: changed built-ins bring its new areas.
    builtin: message('config', {ui_lang: 'en', profile_rev: base.profile_rev + 1,
      builtins: [{...gta6, areas: [area({id: 'subtitles', name: 'New', x: 0.2, y: 0.8, w: 0.6, h: 0.1})]}, other]}),
  };
  const r = await page.evaluate(async (ev) => {
    const out = {};
    cfg.deepl_key = 'page-key';
    __qvEmit('config', ev.older);
    out.older = [cfg.profile, cfg.deepl_key];
    __qvEmit('config', ev.switched);
    out.switched = [cfg.profile, cfg.areas.map((a) => a.id), selectedArea, cfg.deepl_key];
    useProfile('gta6');
    __qvEmit('config', ev.builtin);
    out.builtin = [cfg.areas.map((a) => a.name), cfg.deepl_key];
    await saveNow();
    out.sent = window.__calls.filter((c) => c[0] === 'save_config').at(-1)[1].config.deepl_key;
    return out;
  }, ev);
  assert.deepEqual(r.older, ['gta6', 'page-key']);
  assert.deepEqual(r.switched, ['rdr3', ['r1'], 'r1', 'page-key']);
  assert.deepEqual(r.builtin, [['New'], 'page-key']);
  assert.equal(r.sent, 'page-key', 'the page\'s own keys survive the next save');
  await m.close();
});

test('fonts: included, for the language, others, one not installed; installed names stay text', {timeout: 120000}, async () => {
  const fonts = [{name: 'Vazir', covers: ['fa', 'ar']}, {name: '<img src=x onerror="window.__pwned=1">Evil', covers: ['en']},
    {name: 'Tajawal', covers: ['ar']}];
  const m = await open({ui_lang: 'en'}, {stand: (h) => h.answer('list_fonts', fonts)});
  const r = await m.page.evaluate(() => {
    cfg.target_lang = 'fa';
    const pick = fontPicker('Gone Font', 'Main font (Tajawal)', () => {});
    return {value: pick.value, family: [pick, ...pick.querySelectorAll('option')].map((o) => o.style.fontFamily).join(''),
      groups: [...pick.children].map((c) => (c.tagName === 'OPTGROUP' ? [c.label, [...c.children].map((o) => o.textContent)] : c.textContent)),
      imgs: pick.querySelectorAll('img').length};
  });
  assert.equal(r.value, 'Gone Font');
  // The picker and its options in the interface font: a display font may draw a half-space as a box.
  assert.equal(r.family, '');
  assert.equal(r.groups[0], 'Main font (Tajawal)');
  assert.equal(r.groups[1], 'Gone Font (not installed)');
  assert.equal(r.groups[2][0], 'Included with the app');
  assert.ok(r.groups[2][1].includes("Noto Sans Arabic Medium — like GTA VI's subtitles"), JSON.stringify(r.groups[2]));
  assert.deepEqual(r.groups.slice(3), [['Fonts for فارسی', ['Vazir']],
    ['Other fonts (فارسی falls back to a default font)', ['<img src=x onerror="window.__pwned=1">Evil']]]);
  assert.equal(r.imgs, 0);
  assert.equal(await m.page.evaluate(() => window.__pwned), undefined);
  await m.close();
});

test('look previews: the remembered translation above the English line and over it on the black box; the English line when the memory fails; only while visible', {timeout: 120000}, async () => {
  const m = await open();
  const {page} = m;
  const looks = () => page.evaluate(() => [...document.querySelectorAll('#tab-profile .look-stage')].map((stage) => {
    const box = stage.querySelector('.look-box');
    const en = stage.querySelector('.look-en');
    if (!box || !en) return {children: stage.children.length};
    const b = box.getBoundingClientRect();
    const e = en.getBoundingClientRect();
    const s = stage.getBoundingClientRect();
    return {cover: stage.dataset.cover, text: box.textContent, enPx: parseFloat(en.style.fontSize), H: s.height,
      box: [b.left, b.top, b.right, b.bottom], en: [e.left, e.top, e.right, e.bottom]};
  }));
  // Drawn only while the tab shows: measured on a hidden tab, the stages stay empty.
  await page.evaluate(async (line) => {
    setMode('setup');
    openTab('areas');
    window.__fail.memory_line = () => line;
    await drawLookPreviews();
  }, reply('memory_line', 'خب، با دقت به من گوش کن.'));
  assert.deepEqual(await looks(), [{children: 0}, {children: 0}]);

  await page.evaluate(() => openTab('profile'));
  await until(page, () => document.querySelectorAll('#tab-profile .look-box').length === 2);
  const [above, cover] = await looks();
  assert.deepEqual([above.cover, cover.cover], ['0', '1']);
  for (const l of [above, cover]) {
    assert.equal(l.text, 'خب، با دقت به من گوش کن.', 'the remembered translation');
    assert.ok(Math.abs(l.enPx - Math.max(7, 0.035 * l.H)) < 0.01, `the game's line at 3.5% of the stage: ${l.enPx}`);
  }
  // Above: the translation ends where the English begins; the black box: the English line is hidden under it.
  assert.ok(above.box[3] <= above.en[1] + 1, JSON.stringify(above));
  assert.ok(above.box[2] > above.en[0] && above.box[0] < above.en[2], 'over the same part of the line');
  assert.ok(cover.box[0] <= cover.en[0] + 1 && cover.box[1] <= cover.en[1] + 1 && cover.box[2] >= cover.en[2] - 1 &&
    cover.box[3] >= cover.en[3] - 1, JSON.stringify(cover));

  // The memory failing: the target language's sample line is shown, and the English line for a language without one.
  await page.evaluate(async () => {
    window.__fail.memory_line = () => Promise.reject('memory locked');
    await drawLookPreviews();
  });
  assert.deepEqual((await looks()).map((l) => l.text), Array(2).fill('حسنًا، أصغِ إليّ جيدًا.'));
  await page.evaluate(async () => {
    cfg.target_lang = 'de';
    await drawLookPreviews();
  });
  assert.deepEqual((await looks()).map((l) => l.text), Array(2).fill('Okay, listen to me very carefully.'));
  await m.close();
});

// The README's step for a game of one's own, followed as it is written: make a copy, untick on Read areas the switches
// it names, type the subtitle area's place. Only the subtitle area is read then, at that place, and the save says so.
test('profiles: the README\'s "game of your own" leaves the subtitle area the only one read, at the place it gives', {timeout: 120000}, async () => {
  const readme = readFileSync(new URL('../../README.md', import.meta.url), 'utf8');
  const from = readme.indexOf('**Another game: a profile of your own, first.**');
  const step = readme.slice(from, readme.indexOf('\n3. ', from));
  // A user of another game meets it before the source is picked, so no other area of the built-in profile reads the game.
  assert.ok(from > 0 && from < readme.indexOf("pick the game's window"), 'the own profile before the source');
  const untick = step.slice(step.indexOf('untick'), step.indexOf(';', step.indexOf('untick')));
  const names = [...untick.matchAll(/«([^»]+)»/g)].map((x) => x[1]);
  const place = /Top % \(بالا ٪\) (\d+), Height % \(ارتفاع ٪\) (\d+)/.exec(step);
  assert.ok(place, 'the step gives the subtitle area\'s place: ' + step);
  const m = await open();
  const {page} = m;
  await page.evaluate(() => {
    setMode('setup');
    openTab('profile');
    document.getElementById('profile-copy').click();
    openTab('areas');
  });
  for (const name of names) await page.locator('#ts-more-box label', {hasText: name}).locator('input').uncheck();
  const card = page.locator('#tab-areas .area-card[data-id="subtitles"]');
  for (const [key, value] of [['y', place[1]], ['h', place[2]]]) {
    await card.locator(`.pct input[data-key="${key}"]`).fill(value);
    await card.locator(`.pct input[data-key="${key}"]`).dispatchEvent('change');
  }
  const saved = () => page.evaluate(() => {
    const last = window.__calls.filter((c) => c[0] === 'save_config').pop()?.[1].config;
    const p = last && last.profiles.find((x) => x.id === last.profile);
    return p ? {on: p.areas.filter((a) => a.enabled !== false).map((a) => a.id),
      at: p.areas.filter((a) => a.id === 'subtitles').map((a) => [a.y, a.h])[0]} : null;
  });
  await until(page, () => {
    const last = window.__calls.filter((c) => c[0] === 'save_config').pop()?.[1].config;
    return last && last.profile.startsWith('custom-') && last.areas.find((a) => a.id === 'subtitles')?.h === 0.08;
  });
  assert.deepEqual(await saved(), {on: ['subtitles'], at: [Number(place[1]) / 100, Number(place[2]) / 100]});
  await m.close();
});

// The README's translation step and its failure row send the user where the page has the choice: the Source tab's
// box by its heading, with the choices the step names; the Translator tab shows no choice of a service.
test('the README names the Source tab\'s «منبع ترجمه» for the translation source, with the choices the page gives', {timeout: 120000}, async () => {
  const readme = readFileSync(new URL('../../README.md', import.meta.url), 'utf8');
  const step = readme.slice(readme.indexOf('**Translations.**'), readme.indexOf('**Phone, TV and stream.**'));
  const row = readme.split('\n').find((l) => l.startsWith('| "network error"'));
  const where = /\*\*Source\*\* tab's (?:box )?«([^»]+)»/;
  assert.deepEqual([where.exec(step)?.[1], where.exec(row)?.[1]], ['منبع ترجمه', 'منبع ترجمه'], step + row);
  const after = step.slice(step.indexOf('«منبع ترجمه»') + '«منبع ترجمه»'.length);
  const choices = [...after.matchAll(/«([^»]+)»/g)].map((x) => x[1]);
  const m = await open({ui_lang: 'fa'});
  const {page} = m;
  const shown = await page.evaluate(() => {
    setMode('setup');
    openTab('source');
    const box = [...document.querySelectorAll('#tab-source h3')].find((h) => h.textContent === 'منبع ترجمه')?.parentElement;
    const seen = (e) => e.checkVisibility();
    const buttons = box && seen(box) ? [...box.querySelectorAll('button')].filter(seen).map((b) => b.textContent) : [];
    openTab('translator');
    const pickers = [...document.querySelectorAll('#tab-translator input[type="radio"], #tab-translator select')].filter(seen);
    return {buttons, translatorChoices: pickers.length};
  });
  assert.deepEqual(shown, {buttons: choices, translatorChoices: 0});
  await m.close();
});
