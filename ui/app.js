// The main window's script: start-up, the modes and tabs, the page's copy of the settings and its saving, the live
// translations list, the theme, the update bar and the page's own questions. The tabs' panels draw themselves from
// the hooks below.
import {segHtml, setLang} from './draw_text.js';
import {I18N, t} from './i18n.js';
import {store, stored} from './storage.js';

export let cfg = null;
export let schema = null;
export let langs = [];
export let fonts = [];
export let selectedArea = null;
export let devBuild = false;
let hasOffline = false;
// Whether the interface language is set, and the handlers of events that came before it (see inLanguage).
let languageSet = false;
const languageWaiters = [];

export const $ = (id) => document.getElementById(id);

// The read area chosen in the editor (its card and its frame on the preview); the views change it through this.
export function selectArea(id) {
  selectedArea = id;
}

// Builds an element. Only function values become event handlers; every other value is an attribute or a property,
// and text children are text, never markup.
// `phrase` with its placeholder folder `at` replaced by the real `path`: the parts to append, the path isolated left
// to right in a box of its own, so that a line break falls before it and never after its leading "/" (a path longer
// than the line still breaks inside). The phrase alone when it has no `at` or there is no path.
export function withPath(phrase, at, path) {
  const i = path ? phrase.indexOf(at) : -1;
  if (i < 0) return [phrase];
  return [phrase.slice(0, i), el('span', {class: 'path'}, '\u2066' + path + '\u2069'), phrase.slice(i + at.length)];
}

export function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === null || v === false || v === undefined) continue;
    if (k.startsWith('on')) {
      if (typeof v === 'function') e.addEventListener(k.slice(2).toLowerCase(), v);
    } else if (k === 'class') {
      e.className = String(v);
    } else if (k === 'value') {
      e.value = v;
    } else {
      e.setAttribute(k, v === true ? '' : String(v));
    }
  }
  for (const c of children.flat()) {
    if (c === null || c === false || c === undefined) continue;
    e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return e;
}

// Hooks of the panels: each tab's code replaces the ones it draws; the frame calls them where the panels must follow.
// Replies of the frame's own calls reach their hook as (value) on success and (undefined, error text) on failure.
export const noop = () => {};
export const panelHooks = {
  profileBack: noop, drawLayer: noop, refitPicture: noop, drawLooks: noop, fpsBadge: noop, renderLangs: noop, renderOutputs: noop,
  frameSaver: noop, screen: noop, fillObs: noop, lanInfo: noop, tvs: noop, sources: noop, windows: noop, vcam: noop,
  cardSound: noop, memory: noop, perf: noop, video: noop, recordings: noop,
};
// Start-up step 8: the panels drawn, in this order.
const PANEL_DRAWS = ['renderReady', 'renderServices', 'renderBuiltinLock', 'renderProfile', 'renderPages', 'renderAreas',
  'renderTiming', 'renderStreaming', 'renderPreviewForm', 'renderMemory', 'renderDebugForm', 'renderSnapshotForm'];
for (const name of PANEL_DRAWS) panelHooks[name] = noop;

// Calls a command for a panel and hands the reply to its hook; a call of the same command still waiting is not
// repeated (a slow reply never piles up timer rounds).
const waiting = new Set();
export function fetchFor(cmd, hook) {
  if (waiting.has(cmd)) return Promise.resolve();
  waiting.add(cmd);
  return invoke(cmd, {}).then((v) => panelHooks[hook](v), (e) => panelHooks[hook](undefined, String(e)))
    .finally(() => waiting.delete(cmd));
}

/* ---------- saving ---------- */

let saveTimer = null;

function setSaved(text) {
  $('saved').textContent = text;
}

export async function saveNow() {
  clearTimeout(saveTimer);
  saveTimer = null;
  try {
    await invoke('save_config', {config: cfg});
    setSaved(t('Saved ✓'));
  } catch (e) {
    setSaved(t('Save failed'));
    log({error: String(e)});
  }
}

export function save(redraw = true) {
  panelHooks.profileBack();
  if (redraw) panelHooks.drawLayer();
  updateGlance();
  clearTimeout(saveTimer);
  setSaved('…');
  saveTimer = setTimeout(saveNow, 350);
}

/* ---------- live translations list ---------- */

const LOG_MAX = 100;
const logKeys = new Map();

function two(n) {
  return String(n).padStart(2, '0');
}
function timeOf(at) {
  const d = typeof at === 'number' && isFinite(at) ? new Date(at) : new Date();
  const clock = d.toLocaleTimeString(I18N.lang, {hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23'});
  return {d, clock: clock || `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`};
}
function areaName(id) {
  if (id === '__screen_reason') return t('Game page text');
  const a = (cfg && Array.isArray(cfg.areas) ? cfg.areas : []).find((x) => x && x.id === id);
  return a ? I18N.areaName(a) : String(id ?? '');
}
// A line's [text, tag] segments as the overlays draw them (draw_text.js): breaks, speaker names, colours, dimmed runs
// and icons; the markup is the drawing library's, every text in it escaped.
function segmentsEl(tag, attrs, segs) {
  const e = el(tag, attrs);
  e.innerHTML = segHtml(Array.isArray(segs) ? segs : []);
  return e;
}

function logEmpty() {
  const list = $('log');
  if (!list.children.length) list.append(el('div', {class: 'log-empty'}, t('Translations appear here as the game shows text.')));
}

export function log(entry) {
  if (!entry || typeof entry !== 'object') return;
  const list = $('log');
  list.querySelector('.log-empty')?.remove();
  const {d, clock} = timeOf(entry.at);
  const time = el('span', {class: 'time', title: I18N.dateTime(d)}, clock);
  let row;
  if (entry.error !== undefined && entry.error !== null) {
    row = el('div', {class: 'entry error'}, '⚠ ' + String(entry.error), ' ', time,
      entry.area !== undefined ? el('span', {class: 'area'}, ' ' + areaName(entry.area)) : null);
  } else if (entry.info !== undefined) {
    row = el('div', {class: 'entry info'}, time, ' ', String(entry.info));
  } else {
    const english = Array.isArray(entry.en_segments) && entry.en_segments.length ?
      segmentsEl('span', {dir: 'ltr'}, entry.en_segments) : el('span', {dir: 'ltr'}, String(entry.en ?? ''));
    const stats = typeof entry.stats === 'string' ? entry.stats : '';
    row = el('div', {class: 'entry line'},
      el('div', {class: 'head'}, time, ' ', english),
      segmentsEl('div', {class: 'text', dir: 'auto'}, entry.segments),
      el('div', {class: 'meta'}, I18N.list([areaName(entry.area), I18N.tMeta(stats)])));
    if (typeof entry.at === 'number') {
      const key = `${entry.area}|${entry.at}`;
      const old = logKeys.get(key);
      row.dataset.key = key;
      logKeys.set(key, row);
      if (old && old.parentNode === list) {
        old.replaceWith(row);
        return;
      }
    }
  }
  list.prepend(row);
  while (list.children.length > LOG_MAX) {
    const last = list.lastElementChild;
    if (last.dataset.key && logKeys.get(last.dataset.key) === last) logKeys.delete(last.dataset.key);
    last.remove();
  }
}

function clearLog() {
  $('log').replaceChildren();
  logKeys.clear();
  logEmpty();
}

/* ---------- modes, tabs, area editing ---------- */

function updateEditing() {
  const on = document.body.dataset.mode === 'setup' && document.body.dataset.tab === 'areas';
  if (document.body.classList.contains('editing-areas') === on) return;
  document.body.classList.toggle('editing-areas', on);
  // While the areas are edited, the picture's buttons stand in the toolbar, clear of every box's handles.
  const buttons = $('pv-buttons');
  if (on) $('add-area').after(buttons);
  else $('viewport').append(buttons);
  panelHooks.drawLayer();
  requestAnimationFrame(() => panelHooks.refitPicture());
}

export function setMode(mode) {
  const m = mode === 'play' ? 'play' : 'setup';
  document.body.dataset.mode = m;
  for (const b of document.querySelectorAll('[data-mode-tab]')) {
    const on = b.dataset.modeTab === m;
    b.classList.toggle('active', on);
    b.setAttribute('aria-selected', on ? 'true' : 'false');
  }
  store('mode', m);
  if (m === 'play') updateGlance();
  updateEditing();
}

export function openTab(name) {
  for (const b of document.querySelectorAll('#rail [data-tab]')) b.classList.toggle('active', b.dataset.tab === name);
  for (const p of document.querySelectorAll('#panel > .tab')) p.hidden = p.id !== 'tab-' + name;
  document.body.dataset.tab = name;
  updateEditing();
  if (!cfg) return;
  if (name === 'show') {
    fetchFor('lan_info', 'lanInfo');
    fetchFor('list_tvs', 'tvs');
  } else if (name === 'debug') {
    fetchFor('list_recordings', 'recordings');
    fetchFor('video_state', 'video');
  } else if (name === 'profile') {
    panelHooks.drawLooks();
  }
}

/* ---------- timers ---------- */

const inSetup = (tab) => document.body.dataset.mode === 'setup' && document.body.dataset.tab === tab;
const tabOpen = (tab) => document.body.dataset.tab === tab;

// The page's rounds, started once the settings are in.
function startTimers() {
  setInterval(() => {
    fetchFor('list_tvs', 'tvs');
    if (inSetup('show')) fetchFor('lan_info', 'lanInfo');
  }, 3000);
  setInterval(() => {
    if (tabOpen('source')) fetchFor('sound_status', 'cardSound');
    if (tabOpen('show')) fetchFor('vcam_status', 'vcam');
  }, 1500);
  setInterval(() => {
    if (!inSetup('translator')) return;
    fetchFor('memory_status', 'memory');
    fetchFor('perf_status', 'perf');
  }, 2000);
  setInterval(() => {
    if (inSetup('debug')) fetchFor('video_state', 'video');
  }, 200);
  setInterval(() => panelHooks.fpsBadge(), 500);
}

/* ---------- Play cards ---------- */

// The chosen translation service's name, as the Play side and the Source tab's translation box give it: a phrase
// unless it is a product name, which stays as it is (a quiet lookup). '' before the settings are read.
export function engineName() {
  if (!cfg) return '';
  const engines = schema && Array.isArray(schema.engines) ? schema.engines : [];
  const engine = engines.find((e) => e && e.id === cfg.engine);
  return engine && typeof engine.name === 'string' ? I18N.tMsg(engine.name) : String(cfg.engine ?? '');
}

export function updateGlance() {
  if (!cfg) return;
  // The source by its entry in the source list; one the list lacks by its own name (whether it is there now is the
  // status line's to say: the list can be older than the capture).
  const src = cfg.window_title ? document.querySelector('#source-list option:checked:not([data-missing])') : null;
  $('ps-source').textContent = src ? src.textContent : cfg.window_title ? String(cfg.window_title) : '—';
  const code = cfg.target_lang;
  const lang = langs.find((l) => l && l.code === code);
  // The target language by its own name; the English interface adds the English name before it.
  const own = lang ? String(lang.native ?? lang.native_name ?? code) : '';
  $('ps-lang').textContent = lang ? (I18N.lang === 'en' || !own ? `${lang.name} — ${own}` : own) : String(code ?? '—');
  $('ps-engine').textContent = engineName();
  const areas = (Array.isArray(cfg.areas) ? cfg.areas : []).filter((a) => a && a.enabled !== false).map((a) => I18N.areaName(a));
  $('ps-areas').textContent = areas.length ? areas.join(document.documentElement.dir === 'rtl' ? '، ' : ', ') : '—';
  const profiles = [cfg.profiles, cfg.builtins].flatMap((l) => (Array.isArray(l) ? l : []));
  const profile = profiles.find((p) => p && p.id === cfg.profile);
  $('ps-profile').textContent = profile && profile.name ? String(profile.name) : String(cfg.profile ?? '');
}

/* ---------- theme ---------- */

function applyTheme() {
  const light = cfg && cfg.theme === 'light';
  document.documentElement.dataset.theme = light ? 'light' : 'dark';
  $('theme').textContent = light ? '🌙' : '☀';
  $('theme').title = t('Switch between light and dark') + ' — ' + (light ? t('🌙 Dark') : t('☀ Light'));
}

/* ---------- questions ---------- */

export function ask(text, okLabel) {
  const d = $('ask');
  $('ask-text').textContent = String(text);
  $('ask-ok').textContent = String(okLabel);
  return new Promise((resolve) => {
    const done = (v) => {
      d.removeEventListener('cancel', onCancel);
      $('ask-ok').onclick = null;
      $('ask-cancel').onclick = null;
      if (d.open) d.close();
      resolve(v);
    };
    const onCancel = (e) => {
      e.preventDefault();
      done(false);
    };
    d.addEventListener('cancel', onCancel);
    $('ask-ok').onclick = () => done(true);
    $('ask-cancel').onclick = () => done(false);
    d.showModal();
    $('ask-cancel').focus();
  });
}

/* ---------- update bar ---------- */

function showUpdate(rec) {
  if (!rec || typeof rec !== 'object') return;
  const bundle = rec.app_bundle === true;
  $('update-text').textContent = t('Version {version} is available.', {version: String(rec.version ?? '')});
  const now = $('update-now');
  now.textContent = bundle ? t('Download') : t('Update now');
  now.disabled = false;
  now.onclick = async () => {
    now.disabled = true;
    if (!bundle) $('update-text').textContent = t('Downloading the update…');
    try {
      await invoke('install_update', {});
      if (bundle) {
        $('update-text').textContent = t('The download page is open: install the new version from its .dmg.');
        now.disabled = false;
      }
    } catch (e) {
      $('update-text').textContent = t('Update failed: {e}', {e: String(e)});
      now.disabled = false;
    }
  };
  $('update-later').onclick = () => ($('update-bar').hidden = true);
  $('update-bar').hidden = false;
}

/* ---------- splitter ---------- */

const LOG_DEFAULT = 170;

function setLogHeight(px) {
  $('log-box').style.height = px + 'px';
}

function wireSplitter() {
  const saved = Number(stored('logHeight'));
  setLogHeight(saved > 0 ? saved : LOG_DEFAULT);
  const split = $('split');
  split.addEventListener('pointerdown', (e) => {
    const startY = e.clientY;
    const startH = $('log-box').getBoundingClientRect().height;
    split.setPointerCapture(e.pointerId);
    const move = (m) => {
      const room = $('stage').getBoundingClientRect().height - 160;
      setLogHeight(Math.max(80, Math.min(startH + (startY - m.clientY), room)));
    };
    const up = () => {
      split.removeEventListener('pointermove', move);
      split.removeEventListener('pointerup', up);
      store('logHeight', String(Math.round($('log-box').getBoundingClientRect().height)));
    };
    split.addEventListener('pointermove', move);
    split.addEventListener('pointerup', up);
  });
  split.addEventListener('dblclick', () => {
    setLogHeight(150);
    store('logHeight', null);
  });
}

/* ---------- events ---------- */

// A line's error as the list shows it: a service that could not be reached is told in the interface language, never
// in the network library's own words (they follow "network error" in the error's causes); any other error is the
// program's own text, translated where it is one of its messages.
function lineError(error) {
  const text = String(error);
  if (/\bnetwork error\b/.test(text)) return t('Could not reach the translation service; check the internet connection.');
  // Offline mode's miss: the memory lacks the line and, without the network, the translator gave none.
  if (text === 'offline: not in the pack on this PC') return t('This line is not in the translation memory and is not translated without the internet.');
  return I18N.tMsg(text);
}

function wireEvents() {
  listen('translation', (ev) => {
    if (!cfg || !ev || typeof ev !== 'object') return;
    if (ev.error !== undefined && ev.error !== null) {
      log({error: lineError(ev.error), area: ev.area, at: ev.at});
      return;
    }
    if (Array.isArray(ev.segments) && ev.segments.length && cfg.live_translations !== false) log(ev);
    panelHooks.drawLayer();
  });
  listen('status-msg', (m) => log({info: I18N.tMsg(typeof m === 'string' ? m : String(m))}));
  listen('frame', inLanguage(showFrame));
}

// An event handler whose texts are drawn in the interface language: an event that comes before the language is set
// waits for it (the newest one of its kind), so that the first text shown is already in that language.
export function inLanguage(handler) {
  let held = null;
  return (payload) => {
    if (languageSet) return handler(payload);
    if (held === null) languageWaiters.push(() => handler(held.payload));
    held = {payload};
  };
}
function languageReady() {
  languageSet = true;
  for (const draw of languageWaiters.splice(0)) draw();
}

function showFrame(f) {
  if (!f || typeof f !== 'object') return;
  if (typeof f.status === 'string') {
    const status = I18N.tMsg(f.status);
    $('status-text').textContent = status || '…';
    $('status').title = status;
  }
  $('status').classList.toggle('live', f.live === true);
  $('ps-status').textContent = typeof f.status === 'string' ? I18N.tMsg(f.status) : '';
  $('ps-status').classList.toggle('live', f.live === true);
  // Without a compositing manager the overlays on this PC show only what they draw, and that as solid boxes.
  $('compositor-note').hidden = f.composited !== false || !cfg || cfg.overlays_enabled === false ||
    cfg.device_overlays === false;
}

/* ---------- start-up ---------- */

// Settings reset at start because their file could not be read: said first in the log, with the old file's place.
// The name the window gives a setting: its label in the settings' forms without the unit in brackets, or the
// page's own name for one the forms do not show; '' for a key named nowhere.
const SETTING_NAMES = {lan_port: 'Port of the live translations page'};
function settingName(key) {
  let label = '';
  const walk = (v) => {
    if (label || !v || typeof v !== 'object') return;
    if (v.key === key && typeof v.label === 'string') label = v.label;
    else for (const c of Array.isArray(v) ? v : Object.values(v)) walk(c);
  };
  walk(schema && schema.sections);
  if (label) return t(label).replace(/\s*\([^()]*\)$/, '');
  return Object.hasOwn(SETTING_NAMES, key) ? t(SETTING_NAMES[key]) : '';
}

async function showSettingsNotice() {
  let n;
  try {
    n = await invoke('settings_notice', {});
  } catch {
    return;
  }
  if (!n || typeof n !== 'object' || typeof n.text !== 'string') return;
  const row = el('div', {class: 'entry error settings-notice'}, '⚠ ' + I18N.tMsg(n.text));
  // A file read in part: the settings put back, by the names the window gives them, that every other one was kept,
  // then what became of the file.
  // A key the window names nowhere stays as it is, left to right; so does the path.
  if (Array.isArray(n.reset) && n.reset.length) {
    const rtl = document.documentElement.dir === 'rtl';
    n.reset.map(String).forEach((key, i) => {
      const name = settingName(key);
      row.append(i ? (rtl ? '، ' : ', ') : ' ', name ? el('bdi', {class: 'settings-reset', 'data-key': key}, rtl ? `«${name}»` : `“${name}”`)
        : el('bdi', {dir: 'ltr', class: 'settings-reset', 'data-key': key}, key));
    });
    row.append('.');
    if (typeof n.rest === 'string') row.append(' ', I18N.tMsg(n.rest));
  }
  if (typeof n.then === 'string') row.append(' ', I18N.tMsg(n.then));
  if (typeof n.kept_as === 'string') row.append(' ', el('bdi', {dir: 'ltr', class: 'settings-kept-as'}, n.kept_as));
  const list = $('log');
  list.querySelector('.log-empty')?.remove();
  list.prepend(row);
}

async function start() {
  // The start script gave the document the settings' interface language: its dictionary comes while the settings do.
  void I18N.load(document.documentElement.lang);
  try {
    cfg = await invoke('get_config', {});
  } catch (e) {
    console.error('get_config: ' + e);
    languageReady();
    return;
  }
  try {
    schema = await invoke('settings_schema', {});
  } catch (e) {
    log({error: String(e)});
  }
  const uiLang = typeof cfg.ui_lang === 'string' ? cfg.ui_lang : 'en';
  await I18N.load(uiLang);
  I18N.setLang(uiLang);
  languageReady();
  delete document.documentElement.dataset.starting;
  setLang(cfg.target_lang);
  clearLog();
  showSettingsNotice();

  try {
    langs = await invoke('list_langs', {});
  } catch (e) {
    langs = [];
    log({error: t('Languages: {e}', {e: String(e)})});
  }
  panelHooks.renderLangs();
  const pick = $('ui-lang');
  pick.replaceChildren(...I18N.UI_LANGS.map((l) => el('option', {value: l.code}, l.name)));
  pick.value = I18N.lang;
  pick.onchange = async () => {
    cfg.ui_lang = pick.value;
    clearTimeout(saveTimer);
    try {
      await invoke('save_config', {config: cfg});
    } catch {
      // the page reloads either way
    }
    location.reload();
  };

  selectedArea = Array.isArray(cfg.areas) && cfg.areas.length ? cfg.areas[0].id : null;
  applyTheme();
  $('theme').onclick = () => {
    cfg.theme = cfg.theme === 'light' ? 'dark' : 'light';
    applyTheme();
    save(false);
  };

  const overlays = $('overlays-on');
  const live = $('live-on');
  overlays.checked = cfg.overlays_enabled !== false;
  live.checked = cfg.live_translations !== false;
  $('log-paused').hidden = live.checked;
  overlays.onchange = () => {
    cfg.overlays_enabled = overlays.checked;
    panelHooks.renderOutputs();
    save(true);
  };
  live.onchange = () => {
    cfg.live_translations = live.checked;
    $('log-paused').hidden = live.checked;
    save(false);
  };
  panelHooks.renderOutputs();

  try {
    fonts = await invoke('list_fonts', {});
  } catch (e) {
    log({error: t('Could not list fonts: {e}', {e: String(e)})});
  }
  for (const name of PANEL_DRAWS) panelHooks[name]();
  // Errors of these two are ignored.
  try {
    panelHooks.frameSaver(await invoke('frame_saver_status', {}));
  } catch {
    // ignored
  }
  try {
    panelHooks.screen(await invoke('get_screen', {}));
  } catch {
    // ignored
  }
  document.fonts.ready.then(() => panelHooks.drawLayer());
  panelHooks.fillObs();
  fetchFor('lan_info', 'lanInfo');
  fetchFor('list_tvs', 'tvs');

  invoke('app_version', {}).then((v) => {
    // In Persian the version is written in Persian digits, without the Latin "v".
    const fa = I18N.lang === 'fa';
    const shown = fa ? String(v).replace(/[0-9]/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]) : String(v);
    $('app-version').textContent = fa ? shown : 'v' + shown;
    // The window's title as the program gives it (app::main_window_title).
    document.title = (fa ? 'تسمیر ' : 'Tesmir ') + shown;
  }, () => {});
  invoke('dev_build', {}).then((v) => {
    devBuild = v === true;
    $('rail-debug').hidden = !(devBuild || stored('devMode') === '1');
  }, () => {});
  invoke('has_offline', {}).then((v) => (hasOffline = v === true), () => {});
  invoke('update_status', {}).then(showUpdate, () => {});

  for (const b of document.querySelectorAll('[data-mode-tab]')) b.onclick = () => setMode(b.dataset.modeTab);
  for (const b of document.querySelectorAll('#rail [data-tab]')) b.onclick = () => openTab(b.dataset.tab);
  for (const a of document.querySelectorAll('#play-side [data-open]')) {
    a.onclick = (e) => {
      e.preventDefault();
      setMode('setup');
      openTab(a.dataset.open);
    };
  }
  $('clear-log').onclick = (e) => {
    e.preventDefault();
    clearLog();
  };
  wireSplitter();
  openTab('source');
  setMode(stored('mode') === 'play' ? 'play' : 'setup');
  startTimers();
  await fetchFor('list_sources', 'sources');
  await fetchFor('list_windows', 'windows');
  await fetchFor('vcam_status', 'vcam');
  await fetchFor('sound_status', 'cardSound');
  updateGlance();
}

wireEvents();
// The page's modules run before DOMContentLoaded, this one first; the start's first answers can arrive while the
// others still load, so it waits for the whole page's scripts.
document.addEventListener('DOMContentLoaded', () => start(), {once: true});

// On window for the page tests, which read the page's copy of the settings and call the frame's functions.
Object.defineProperties(window, {
  cfg: {get: () => cfg},
  schema: {get: () => schema, set: (v) => (schema = v)},  // the tests give the forms a schema of their own
  fonts: {get: () => fonts},
  selectedArea: {get: () => selectedArea},
});
Object.assign(window, {$, ask, fetchFor, log, openTab, panelHooks, save, saveNow, setMode, showUpdate, store, stored,
  updateGlance, waiting});
