// The game profile group of tabs: the profile in use and its copies, the lock of built-in profiles, the look previews,
// the read-area cards (style, effects, fonts, text readers), the game pages' switches, and how the page follows the
// app's own changes of profiles (the "config" event).
// Commands it calls: memory_line, page_options; save_config (through save). Events it hears: config, pages.
import {matchedPx, renderBox, styleOf} from './draw_text.js';
import {COVER, coverLook, coverMatch, FOLLOW, followLook, fxOf, look, placeAtText} from './draw_lines.js';
import {$, ask, cfg, el, fonts, langs, panelHooks, save, selectArea, selectedArea, updateGlance} from './app.js';
import {I18N, t} from './i18n.js';
import {activeProfile, goodStep, isBuiltin, listIn, locked, PS, rangeAttrs, rangeMoved, rangeShown, round4, schemaItems,
    sliderRow, syncSchema} from './view_widgets.js';
import {drawLayer, forgetLines, PV, pvEffects, toCustom} from './preview.js';

const GP = {
  // The page options of each game, asked once per game (dropped when the layout versions change).
  options: new Map(),
  // The "Text style" folds kept open while the page lives, by area id.
  openStyles: new Set(),
  pagesRun: 0,
};

const copyOf = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
const gameOf = (p) => (p && typeof p.game === 'string' && p.game ? p.game : 'gta6');

function syncProfile() {
  if (!cfg) return;
  const p = listIn(cfg.profiles).find((x) => x.id === cfg.profile);
  if (!p) return;
  p.areas = copyOf(cfg.areas ?? []);
  p.style = copyOf(cfg.style ?? {});
  p.pages = copyOf(cfg.profile_opts ?? {});
}

// The page's areas, style and page options from profile `p` (the other way round of syncProfile).
function takeProfile(p) {
  cfg.areas = copyOf(p.areas ?? []);
  cfg.style = copyOf(p.style ?? {});
  cfg.profile_opts = copyOf(p.pages ?? {});
}

function selectFirstArea() {
  const first = listIn(cfg.areas)[0];
  selectArea(first ? first.id : null);
}

function renderAll() {
  renderProfile();
  renderAreas();
  renderPages();
  panelHooks.renderTiming();
  drawLayer();
  updateGlance();
}

function useProfile(id) {
  syncProfile();
  const p = [...listIn(cfg.profiles), ...listIn(cfg.builtins)].find((x) => x.id === id);
  if (!p) return;
  takeProfile(p);
  cfg.profile = p.id;
  selectFirstArea();
  forgetLines();
  renderAll();
  save(true);
}

function copyProfile() {
  syncProfile();
  const p = activeProfile();
  if (!p) return;
  // The name is stored: without the isolates a right-to-left interface puts round a Latin name for showing it.
  const copyName = t('{name} (copy)', {name: String(p.name ?? '')}).replace(/[\u2066-\u2069]/g, '');
  const copy = {id: 'custom-' + Date.now().toString(36), name: copyName, game: gameOf(p),
    areas: copyOf(p.id === cfg.profile ? cfg.areas ?? [] : p.areas ?? []), style: copyOf(p.id === cfg.profile ? cfg.style ?? {} : p.style ?? {}),
    pages: copyOf(p.id === cfg.profile ? cfg.profile_opts ?? {} : p.pages ?? {}), timing: copyOf(p.timing ?? {})};
  if (!Array.isArray(cfg.profiles)) cfg.profiles = [];
  cfg.profiles.push(copy);
  useProfile(copy.id);
  const name = $('profile-name');
  if (name) {
    name.focus();
    name.select();
  }
}

async function deleteProfile() {
  const p = activeProfile();
  if (!p || isBuiltin(p)) return;
  if (!(await ask(t('Delete the profile “{name}”? This can\'t be undone.', {name: String(p.name ?? '')}), t('Delete')))) return;
  cfg.profiles = listIn(cfg.profiles).filter((x) => x.id !== p.id);
  const game = gameOf(p);
  const builtins = listIn(cfg.builtins);
  const next = builtins.find((b) => gameOf(b) === game) || builtins.find((b) => gameOf(b) === 'gta6') || builtins[0];
  cfg.profile = next ? next.id : '';
  if (next) useProfile(next.id);
  else renderAll();
}

function setShown(kind, id, on) {
  if (!cfg.shown || typeof cfg.shown !== 'object') cfg.shown = {};
  const key = cfg.profile || '';
  const rec = cfg.shown[key] && typeof cfg.shown[key] === 'object' ? cfg.shown[key] : (cfg.shown[key] = {});
  if (!rec[kind] || typeof rec[kind] !== 'object') rec[kind] = {};
  rec[kind][id] = on;
}

/* ---------- the lock ---------- */

function lockNote(box) {
  box.replaceChildren();
  if (!locked()) return;
  const p = activeProfile();
  box.append(el('span', {class: 'lock'}, '🔒 '), el('span', null, t('“{name}” is built in and can\'t be changed.', {name: String(p.name ?? '')})),
      el('button', {type: 'button', class: 'keep', onclick: copyProfile}, t('Make a copy')));
}

// With a built-in profile, every control of the Read areas and Game pages tabs is disabled except those kept.
function lockControls() {
  const on = locked();
  document.body.classList.toggle('locked', on);
  for (const tab of ['tab-areas', 'tab-pages']) {
    for (const c of $(tab).querySelectorAll('input, select, textarea, button')) {
      const keep = c.classList.contains('keep') || c.closest('.keep') !== null;
      const matched = c.dataset.matched === '1';
      c.disabled = matched || (on && !keep) || c.dataset.off === '1';
    }
  }
  // A fold shows disabled fields only: out of the keyboard's way too.
  for (const tab of ['tab-areas', 'tab-pages']) {
    for (const f of $(tab).querySelectorAll('summary')) {
      if (on) f.tabIndex = -1;
      else f.removeAttribute('tabindex');
    }
  }
  const add = $('add-area');
  add.hidden = on;
  add.disabled = on;
  $('drag-hint').hidden = on;
}

function applyLock() {
  for (const n of document.querySelectorAll('.lock-note')) lockNote(n);
  lockControls();
}

/* ---------- Game profile tab ---------- */

function gameName(id) {
  const b = listIn(cfg.builtins).find((x) => gameOf(x) === id);
  return b && b.name ? String(b.name) : id;
}

function renderProfile() {
  const tab = $('tab-profile');
  if (!cfg) return;
  syncSchema();
  const p = activeProfile();
  const pick = el('select', {id: 'profile-pick'},
      el('optgroup', {label: t('Built-in')}, listIn(cfg.builtins).map((b) => el('option', {value: b.id}, String(b.name ?? b.id)))),
      listIn(cfg.profiles).length ? el('optgroup', {label: t('Your profiles')}, listIn(cfg.profiles).map((b) => el('option', {value: b.id}, String(b.name ?? b.id)))) : null);
  pick.value = p ? p.id : '';
  pick.onchange = () => useProfile(pick.value);
  const card = el('div', {class: 'card profile-card'});
  if (p && isBuiltin(p)) {
    card.append(el('b', null, String(p.name ?? '')), ' ', el('span', {class: 'badge'}, t('Built-in')));
  } else if (p) {
    const name = el('input', {type: 'text', id: 'profile-name', title: t('Rename')});
    name.value = String(p.name ?? '');
    name.oninput = () => {
      p.name = name.value;
      save(false);
    };
    name.onblur = () => renderProfile();
    card.append(name, ' ', el('span', {class: 'badge'}, t('Yours')));
  }
  const n = listIn(cfg.areas).length;
  // append writes a null as the text "null": the delete button is left out of a built-in profile's card instead.
  card.append(...[el('div', {class: 'help'}, t('For {game} · {n} read area(s)', {game: gameName(gameOf(p)), n})),
      el('button', {type: 'button', id: 'profile-copy', onclick: copyProfile}, t('Make a copy')),
      p && !isBuiltin(p) ? el('button', {type: 'button', id: 'profile-delete', onclick: deleteProfile}, t('Delete')) : null,
      el('div', {class: 'help'}, p && isBuiltin(p) ? t('Built-in profiles come with the program and change only with a new version of it. A copy keeps your changes and stays yours.') :
        t('Your changes to read areas, text style and game pages are saved in this profile.'))].filter(Boolean));
  const opts = cfg.profile_opts || {};
  const cover = coverLook(opts);
  const follow = el('input', {type: 'checkbox', id: 'look-follow'});
  follow.checked = followLook(opts);
  follow.disabled = cover;
  const radio = (isCover) => {
    const r = el('input', {type: 'radio', name: 'look', value: isCover ? 'cover' : 'above'});
    r.checked = cover === isCover;
    r.onchange = () => {
      setMore(COVER, isCover);
      follow.disabled = isCover;
      drawLayer();
      renderAreas();
      save(true);
    };
    return r;
  };
  follow.onchange = () => {
    setMore(FOLLOW, follow.checked);
    drawLayer();
    save(true);
  };
  tab.replaceChildren(
      el('label', {class: 'field'}, el('span', null, t('Profile in use')), pick), card,
      el('h3', null, t('How translations look')),
      el('label', {class: 'check'}, radio(false), el('span', null, t("Above the game's text"))),
      el('div', {class: 'look-stage', 'data-cover': '0'}),
      el('label', {class: 'check sub'}, follow, el('span', null, t("Follow the game's lines up and down"))),
      el('label', {class: 'check'}, radio(true), el('span', null, t("Over the game's text, on a black box that hides it"))),
      el('div', {class: 'look-stage', 'data-cover': '1'}));
  if (document.body.dataset.tab === 'profile') drawLookPreviews();
}

function setMore(id, on) {
  if (!cfg.profile_opts || typeof cfg.profile_opts !== 'object') cfg.profile_opts = {};
  if (!cfg.profile_opts.more || typeof cfg.profile_opts.more !== 'object') cfg.profile_opts.more = {};
  cfg.profile_opts.more[id] = on;
  setShown('pages', id, on);
}

const LOOK_LINE = 'Okay, listen to me very carefully.';
// The sample's translation in the target languages the program ships a subtitle look for, for a memory that has none
// yet (a fresh install): the box shows how a translation looks, not the English again.
const LOOK_SAMPLES = {fa: 'خب، خیلی با دقت به من گوش کن.', ar: 'حسنًا، أصغِ إليّ جيدًا.'};

async function drawLookPreviews() {
  if (!cfg) return;
  let translated = null;
  try {
    translated = await invoke('memory_line', {line: LOOK_LINE});
  } catch {
    translated = null;
  }
  const sample = LOOK_SAMPLES[cfg.target_lang] ?? LOOK_LINE;
  const text = typeof translated === 'string' && translated ? translated : sample;
  const areas = listIn(cfg.areas);
  const area = areas.find((a) => a.id === 'subtitles') || areas[0];
  if (!area) return;
  for (const stage of document.querySelectorAll('#tab-profile .look-stage')) {
    const W = stage.clientWidth;
    const H = stage.clientHeight;
    stage.replaceChildren();
    if (!W || !H) continue;
    const isCover = stage.dataset.cover === '1';
    const px = Math.max(7, 0.035 * H);
    // The game's English line keeps its own order (its full stop at its end) in a right-to-left window.
    const en = el('div', {class: 'look-en', dir: 'ltr'}, LOOK_LINE);
    Object.assign(en.style, {position: 'absolute', fontSize: px + 'px', whiteSpace: 'nowrap', color: '#ddd', left: '50%',
      transform: 'translateX(-50%)', bottom: 0.08 * H + 'px'});
    stage.append(en);
    const r = en.getBoundingClientRect();
    const s = stage.getBoundingClientRect();
    const tb = [(r.left - s.left) / W, (r.top - s.top) / H, r.width / W, r.height / H];
    const style = styleOf(area, cfg.style);
    const L = look({...area, placement: 'above_text'}, style, {more: {[COVER]: isCover}}, tb);
    const fontPx = matchedPx({...area, match_size: true}, tb[3], H, isCover ? coverMatch(area) : 0);
    const box = el('div', {class: 'look-box'});
    stage.append(box);
    renderBox(box, [[text, null]], L.style, H / 360, area.font_scale || 1, L.placement, L.area, fontPx);
    // Without a remembered translation the box shows the English line, written left to right whatever the target.
    if (text === LOOK_LINE) box.style.direction = 'ltr';
    const fx = fxOf(pvEffects(), area.id);
    placeAtText(box, L.placement,
        {textBox: tb, gameBox: null, lineH: tb[3], W, H, ox: 0, oy: 0, areaW: W, areaH: H, cover: {min: fx.cover_min}});
  }
}

/* ---------- fonts ---------- */

function fontOptions(chosen, firstLabel) {
  const code = (cfg && cfg.target_lang) || 'ar';
  const l = langs.find((x) => x && x.code === code);
  const language = l ? String(l.native ?? l.name ?? code) : code === 'ar' ? 'العربية' : code;
  const included = PS.fonts.map((f) => f.name);
  const installed = listIn(fonts).filter((f) => typeof f.name === 'string' && !included.includes(f.name));
  const writes = installed.filter((f) => Array.isArray(f.covers) && f.covers.includes(code));
  const other = installed.filter((f) => !writes.includes(f));
  // Option texts in the interface font: a display font may lack the half-space (Lalezar draws it as a box) or run
  // wider than the box; the chosen font shows in the area's own preview.
  const opt = (value, label) => el('option', {value}, label);
  const out = [];
  if (firstLabel !== undefined) out.push(opt('', firstLabel));
  const known = included.includes(chosen) || installed.some((f) => f.name === chosen);
  if (chosen && !known) out.push(opt(chosen, t('{font} (not installed)', {font: chosen})));
  out.push(el('optgroup', {label: t('Included with the app')}, PS.fonts.map((f) => opt(f.name, f.name + ' — ' + t(f.note)))));
  if (writes.length) out.push(el('optgroup', {label: t('Fonts for {language}', {language})}, writes.map((f) => opt(f.name, f.name))));
  if (other.length) {
    out.push(el('optgroup', {label: t('Other fonts ({language} falls back to a default font)', {language})}, other.map((f) => opt(f.name, f.name))));
  }
  return out;
}

// The settings' font as the text is drawn with it: a family neither included with the app nor installed (the default
// "Segoe UI" on Linux) is named as the family the font system falls to for the target language, asked once per name
// and language; the areas' "Main font" entries are renamed when the answer comes.
const drawnAs = new Map();
function drawnFont(family) {
  if (PS.fonts.some((f) => f.name === family) || listIn(fonts).some((f) => f.name === family)) return family;
  const lang = (cfg && cfg.target_lang) || 'ar';
  const key = family + '\n' + lang;
  if (!drawnAs.has(key)) {
    drawnAs.set(key, family);
    invoke('match_font', {family, lang}).then((found) => {
      if (typeof found !== 'string' || !found.trim()) return;
      drawnAs.set(key, found);
      for (const o of document.querySelectorAll('option.main-font')) {
        if (o.dataset.family === family) o.textContent = t('Main font ({font})', {font: found});
      }
    }).catch(() => {});
  }
  return drawnAs.get(key);
}

function fontPicker(chosen, firstLabel, onPick) {
  const pick = el('select', {class: 'font-pick'}, fontOptions(chosen, firstLabel));
  pick.value = chosen || '';
  pick.onchange = () => onPick(pick.value);
  return pick;
}

/* ---------- text readers ---------- */

function readerOf(key) {
  const r = cfg.readers && typeof cfg.readers === 'object' ? cfg.readers[key] : undefined;
  if (typeof r === 'string' && r) return r;
  return PS.readers && PS.readers.paddle.includes(key) ? 'paddle' : 'system';
}

function readerField(keys) {
  if (!PS.readers || !keys.length) return null;
  const pick = el('select', {class: 'reader keep'}, PS.readers.options.map((o) => el('option', {value: String(o.value)}, t(o.label))));
  pick.value = readerOf(keys[0]);
  pick.onchange = () => {
    if (!cfg.readers || typeof cfg.readers !== 'object') cfg.readers = {};
    for (const k of keys) cfg.readers[k] = pick.value;
    save(false);
  };
  return el('label', {class: 'field keep'}, el('span', null, t(PS.readers.label)), pick);
}

/* ---------- Read areas tab ---------- */

const CONFIRM_AREAS = ['phone', 'mission_card', 'car_card', 'notices'];
const MORE_A = ['instructions', 'mission_card', 'help'];
const MORE_B_AREAS = ['phone', 'notices', 'car_card'];
const MORE_B_PAGES = ['pause_menu', 'game_notices', 'wasted'];
const ASK_ON = 'روشن کن';

function setAreaOn(a, on) {
  a.enabled = on;
  setShown('areas', a.id, on);
}

function moreBox() {
  const p = activeProfile();
  if (gameOf(p) !== 'gta6' || !p) return null;
  const areas = listIn(cfg.areas);
  const any = (ids) => areas.some((a) => ids.includes(a.id) && a.enabled !== false);
  const more = (cfg.profile_opts && cfg.profile_opts.more) || {};
  const a = el('input', {type: 'checkbox', class: 'keep', id: 'more-guide'});
  a.checked = any(MORE_A);
  a.onchange = () => {
    for (const x of areas) if (MORE_A.includes(x.id)) setAreaOn(x, a.checked);
    save(true);
  };
  const b = el('input', {type: 'checkbox', class: 'keep', id: 'more-phone'});
  b.checked = any(MORE_B_AREAS) || more.pause_menu === true;
  b.onchange = async () => {
    if (b.checked) {
      const ok = await ask('با روشن کردن «پیام‌های گوشی، منوها و اعلان‌ها» برنامه پیام‌های گوشی و منوهای بازی را هم می‌خواند و ممکن است زیرنویس کمی دیرتر برسد. روشن شود؟', ASK_ON);
      if (!ok) {
        b.checked = false;
        return;
      }
    }
    for (const x of areas) if (MORE_B_AREAS.includes(x.id)) setAreaOn(x, b.checked);
    for (const id of MORE_B_PAGES) setMore(id, b.checked);
    save(true);
    renderAreas();
    renderPages();
  };
  return el('div', {id: 'ts-more-box', class: 'card keep'},
      el('label', {class: 'check keep'}, a, el('span', null, 'هدف مأموریت و راهنمای بازی')),
      el('label', {class: 'check keep'}, b, el('span', null, 'پیام‌های گوشی، منوها و اعلان‌ها')));
}

// A number box in the interface's digits. Where those are not the Latin ones (Persian) it is a text field that shows
// its value as the interface writes numbers and reads back Latin, Persian or Arabic-Indic digits with any of the
// decimal points; what the user types stays as typed until the box is left, and the arrow keys step it as a number
// box does. Elsewhere it is the browser's number box. `box.number()` is the value read (NaN when it is no number)
// and `box.show(n)` writes one.
const LOCAL_DIGITS = '۰۱۲۳۴۵۶۷۸۹٠١٢٣٤٥٦٧٨٩';
function readNumber(text) {
  const s = String(text ?? '').trim().replace(/[۰-۹٠-٩]/g, (d) => String(LOCAL_DIGITS.indexOf(d) % 10))
      .replace(/[٫,]/g, '.').replace(/^[−–]/, '-');
  return s !== '' && /^-?(\d+\.?\d*|\.\d+)$/.test(s) ? Number(s) : NaN;
}
function numberBox(attrs, decimals) {
  const local = I18N.num(0) !== '0';
  const box = el('input', local ? {...attrs, type: 'text', inputmode: 'decimal', dir: 'ltr', autocomplete: 'off', spellcheck: 'false'}
    : {...attrs, type: 'number'});
  const write = (n) => (decimals === undefined ? String(n) : Number(n).toFixed(decimals));
  box.show = (n) => (box.value = local ? I18N.num(Number(write(n)), decimals) : write(n));
  box.number = () => (local ? readNumber(box.value) : box.value.trim() === '' ? NaN : Number(box.value));
  if (local) {
    box.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
      const cur = box.number();
      if (!isFinite(cur)) return;
      e.preventDefault();
      const step = Number(attrs.step) || 1;
      const places = (String(attrs.step ?? '1').split('.')[1] || '').length;
      let n = Number((cur + (e.key === 'ArrowUp' ? step : -step)).toFixed(places));
      if (attrs.min !== undefined) n = Math.max(n, Number(attrs.min));
      if (attrs.max !== undefined) n = Math.min(n, Number(attrs.max));
      box.show(n);
      box.dispatchEvent(new Event('change'));
    });
  }
  return box;
}

function percentField(label, a, key) {
  const input = numberBox({step: '0.1', min: '0', max: '100', 'data-key': key}, 1);
  input.show(Number(a[key]) * 100 || 0);
  input.onchange = () => {
    setPercent(a, key, input.number());
    areaFields(a);
    save(true);
  };
  return el('label', {class: 'pct'}, el('span', null, t(label)), input);
}

// Stores a percent field: value/100 clamped (x and y at most 0.98 so that the 0.02 floor of width and height
// always fits), width and height at least 0.02, rounded to four decimals; a width past the right edge becomes 1 − x.
function setPercent(a, key, pct) {
  if (!isFinite(pct)) return;
  const isSize = /(^|_)[wh]$/.test(key);
  let v = Math.min(Math.max(pct / 100, isSize ? 0.02 : 0), isSize ? 1 : 0.98);
  v = round4(v);
  a[key] = v;
  const pre = key.startsWith('out_') ? 'out_' : '';
  for (const [pos, size] of [['x', 'w'], ['y', 'h']]) {
    const p = Number(a[pre + pos]) || 0;
    const s = Number(a[pre + size]) || 0;
    if (p + s > 1) a[pre + size] = round4(1 - p);
  }
}

function areaFields(a) {
  for (const input of document.querySelectorAll(`#tab-areas .area-card[data-id="${CSS.escape(String(a.id))}"] .pct input`)) {
    const pct = Number(a[input.dataset.key]) * 100 || 0;
    if (typeof input.show === 'function') input.show(pct);
    else input.value = pct.toFixed(1);
  }
}

function fxField(a, item) {
  const cover = coverLook(cfg.profile_opts);
  const fx = fxOf(pvEffects(), a.id);
  const off = (item.look === 'cover' && !cover) || (item.look === 'above' && cover);
  const store = (v) => {
    for (const k of ['area_fx', 'fx_view']) {
      if (!cfg[k] || typeof cfg[k] !== 'object') cfg[k] = {};
      if (!cfg[k][a.id] || typeof cfg[k][a.id] !== 'object') cfg[k][a.id] = k === 'fx_view' ? {...fx} : {};
      cfg[k][a.id][item.key] = v;
    }
    save(true);
  };
  if (item.kind === 'select') {
    const pick = el('select', {'data-fx': item.key}, listIn(item.options).map((o) => el('option', {value: String(o.value)}, t(String(o.label ?? '')))));
    pick.value = String(fx[item.key] ?? item.default ?? '');
    pick.onchange = () => store(typeof item.default === 'number' || typeof fx[item.key] === 'number' ? Number(pick.value) : pick.value);
    return el('label', {class: 'field'}, el('span', null, t(String(item.label ?? ''))), pick);
  }
  const box = el('input', {type: 'checkbox', 'data-fx': item.key});
  box.checked = !off && fx[item.key] === true;
  if (off) box.dataset.off = '1';
  box.onchange = () => store(box.checked);
  return el('div', {class: 'item'}, el('label', {class: 'check'}, box, el('span', null, t(String(item.label ?? '')))),
      off && item.off_note ? el('div', {class: 'help'}, t(String(item.off_note))) : null);
}

function renderStyleForm(a, holder) {
  const own = !!(a.style && typeof a.style === 'object');
  const style = own ? a.style : cfg.style || {};
  const form = el('div', {class: 'style-form'});
  const change = (key, v, redrawCard) => {
    if (!a.style || typeof a.style !== 'object') a.style = copyOf(cfg.style || {});
    a.style[key] = v;
    drawLayer();
    save(true);
    if (redrawCard) renderAreas();
  };
  for (const item of PS.styleItems) {
    if (item.kind === 'font' || typeof item.key !== 'string') continue;
    const label = t(String(item.label ?? ''));
    const value = style[item.key];
    if (item.kind === 'check') {
      const b = el('input', {type: 'checkbox', 'data-style': item.key});
      b.checked = value === true;
      b.onchange = () => change(item.key, b.checked);
      form.append(el('label', {class: 'check'}, b, el('span', null, label)));
    } else if (item.kind === 'size') {
      if (item.key === 'font_size') {
        const m = el('input', {type: 'checkbox', 'data-area': 'match_size'});
        m.checked = a.match_size !== false;
        m.onchange = () => {
          a.match_size = m.checked;
          save(true);
          renderAreas();
        };
        form.append(el('label', {class: 'check'}, m, el('span', null, t("Match the game's text size"))));
      }
      const slider = rangeAttrs(el('input', {'data-style': item.key}), item.min, item.max, item.step);
      const field = numberBox({min: String(item.min), max: String(item.max), step: String(item.step ?? 1), 'data-style-num': item.key});
      let cur = rangeShown(slider, Number(value), item.min, item.max, item.step);
      field.show(cur);
      const pickSize = (v) => {
        cur = v;
        slider.value = String(v);
        field.show(v);
        if (item.key === 'font_size') a.match_size = false;
        change(item.key, v, item.key === 'font_size');
      };
      slider.oninput = () => pickSize(rangeMoved(slider, item.min, item.max, item.step, cur));
      field.onchange = () => {
        const n = field.number();
        if (!isFinite(n)) {
          field.show(cur);
          return;
        }
        pickSize(Math.min(Math.max(n, Number(item.min)), Number(item.max)));
      };
      // The unit stays on its number's line when the row wraps.
      form.append(el('label', {class: 'field'}, el('span', null, label), slider,
        el('span', {class: 'num-unit'}, field, el('span', {class: 'unit'}, t('px')))));
    } else if (item.kind === 'color') {
      const c = el('input', {type: 'color', 'data-style': item.key});
      c.value = typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value) ? value : '#000000';
      const shown = el('span', {class: 'value', dir: 'ltr'}, c.value);  // '#ffffff', not 'ffffff#'
      c.oninput = () => {
        shown.textContent = c.value;
        change(item.key, c.value);
      };
      form.append(el('label', {class: 'field'}, el('span', null, label), c, shown));
    } else {
      const digits = goodStep(item.step) && item.step < 1 ? 2 : 0;
      form.append(sliderRow(label, item, typeof value === 'number' ? value : Number(item.min), (v) => change(item.key, v), digits));
    }
  }
  if (own) {
    form.append(el('button', {type: 'button', class: 'style-reset', onclick: () => {
      delete a.style;
      drawLayer();
      save(true);
      renderAreas();
    }}, t('Reset to defaults')));
  }
  holder.append(form);
}

// Where an area's translation goes: its own region with its alignment when placed by hand, else where the text sits.
function appendPlaceFields(card, a) {
  if (a.placement === 'custom') {
    const v = el('select', {class: 'out-valign'}, el('option', {value: 'top'}, t('Text at the top')),
        el('option', {value: 'middle'}, t('Text in the middle')), el('option', {value: 'bottom'}, t('Text at the bottom')));
    v.value = a.out_valign || 'bottom';
    v.onchange = () => {
      a.out_valign = v.value;
      save(true);
    };
    const h = el('select', {class: 'out-halign'}, el('option', {value: 'right'}, t('Right')), el('option', {value: 'center'}, t('Centre')),
        el('option', {value: 'left'}, t('Left')));
    h.value = a.out_halign || 'center';
    h.onchange = () => {
      a.out_halign = h.value;
      save(true);
    };
    card.append(el('b', null, t('Translation region')),
        el('div', {class: 'pcts'}, ['out_x', 'out_y', 'out_w', 'out_h'].map((k, i) => percentField(PS.posLabels[i], a, k))), v, h);
  } else {
    const tp = el('select', {class: 'text-pos'}, PS.textPos.map((p) => el('option', {value: String(p.value)}, t(p.label))));
    tp.value = typeof a.text_pos === 'string' ? a.text_pos : '';
    tp.onchange = () => {
      a.text_pos = tp.value;
      save(true);
    };
    card.append(el('label', {class: 'field'}, el('span', null, t('Text sits')), tp));
  }
}

function areaCard(a) {
  const card = el('div', {class: 'card area-card' + (a.id === selectedArea ? ' selected' : ''), 'data-id': a.id});
  card.addEventListener('pointerdown', () => {
    if (selectedArea === a.id) return;
    selectArea(a.id);
    for (const c of document.querySelectorAll('#tab-areas .area-card')) c.classList.toggle('selected', c.dataset.id === a.id);
    drawLayer();
  }, true);
  const on = el('input', {type: 'checkbox', class: 'keep area-on', title: t('Read this area')});
  on.checked = a.enabled !== false;
  on.onchange = async () => {
    if (on.checked && CONFIRM_AREAS.includes(a.id) && gameOf(activeProfile()) === 'gta6') {
      const ok = await ask('با روشن کردن «' + I18N.areaName(a) + '» برنامه هر بار این بخش را هم می‌خواند و ممکن است سرعت ترجمهٔ زیرنویس کم شود. روشن شود؟', ASK_ON);
      if (!ok) {
        on.checked = false;
        return;
      }
    }
    setAreaOn(a, on.checked);
    renderPages();
    save(true);
  };
  const name = el('input', {type: 'text', class: 'area-name'});
  // A built-in area's own name in the interface language; what the user types is kept as written.
  name.value = I18N.areaName(a);
  name.oninput = () => {
    a.name = name.value;
    save(true);
  };
  const del = el('button', {type: 'button', class: 'area-delete', title: t('Delete'), onclick: async () => {
    if (!(await ask(t('Delete the read area "{name}"?', {name: I18N.areaName(a)}), t('Delete')))) return;
    cfg.areas = listIn(cfg.areas).filter((x) => x !== a);
    delete PV.lines[a.id];
    delete PV.seen[a.id];
    if (selectedArea === a.id) selectFirstArea();
    renderAreas();
    save(true);
  }}, '✕');
  card.append(el('div', {class: 'row'}, on, name, del));

  const placement = el('select', {class: 'area-placement'}, PS.placements.map((p) => el('option', {value: String(p.value)}, t('Translation: {where}', {where: t(p.label)}))));
  placement.value = String(a.placement ?? 'above');
  placement.onchange = () => {
    if (placement.value === 'custom') toCustom(a);
    else a.placement = placement.value;
    renderAreas();
    save(true);
  };
  card.append(placement);
  const styleFont = (cfg.style && cfg.style.font_family) || 'Tajawal';
  const areaFont = fontPicker(a.font_family || '', t('Main font ({font})', {font: drawnFont(styleFont)}), (v) => {
    a.font_family = v;
    save(true);
  });
  const mainFont = areaFont.querySelector('option[value=""]');
  if (mainFont) Object.assign(mainFont, {className: 'main-font'}).dataset.family = styleFont;
  card.append(el('label', {class: 'field'}, el('span', null, t('Font')), areaFont));
  const bg = el('select', {class: 'area-bg'}, el('option', {value: ''}, t("Its text style's box")),
      el('option', {value: 'none'}, t('None — outlined text, like game subtitles')), el('option', {value: 'game'}, t('Game-style dark box')));
  bg.value = typeof a.background === 'string' ? a.background : '';
  bg.onchange = () => {
    a.background = bg.value;
    save(true);
  };
  card.append(el('label', {class: 'field'}, el('span', null, t('Background')), bg));
  const reader = readerField(['area:' + a.id]);
  if (reader) card.append(reader);
  const centred = el('input', {type: 'checkbox', class: 'area-centred'});
  centred.checked = a.centered_only === true;
  centred.onchange = () => {
    a.centered_only = centred.checked;
    save(true);
  };
  card.append(el('label', {class: 'check'}, centred, el('span', null, t('Only text centred in the picture (subtitles)'))));
  const fxItems = schemaItems('fx');
  if (fxItems.length) card.append(el('div', {class: 'fx'}, el('b', null, t('Showing the translation')), fxItems.map((i) => fxField(a, i))));
  const scale = {key: 'font_scale', min: 0.5, max: 2, step: 0.05};
  const pct = el('span', {class: 'value'});
  const scaleInput = rangeAttrs(el('input', {class: 'area-scale'}), scale.min, scale.max, scale.step);
  let sv = rangeShown(scaleInput, typeof a.font_scale === 'number' ? a.font_scale : 1, scale.min, scale.max, scale.step);
  pct.textContent = I18N.percent(Math.round(sv * 100));
  scaleInput.oninput = () => {
    sv = rangeMoved(scaleInput, scale.min, scale.max, scale.step, sv);
    a.font_scale = sv;
    pct.textContent = I18N.percent(Math.round(sv * 100));
    save(true);
  };
  card.append(el('label', {class: 'field'}, el('span', null, a.match_size !== false ? t('Fine-tune') : t('Text size')), scaleInput, pct));
  const fold = el('details', {class: 'style-fold'}, el('summary', null, t('Text style')));
  fold.open = GP.openStyles.has(a.id);
  fold.ontoggle = () => (fold.open ? GP.openStyles.add(a.id) : GP.openStyles.delete(a.id));
  renderStyleForm(a, fold);
  card.append(fold);
  card.append(el('b', null, t('Read area')), el('div', {class: 'pcts'}, ['x', 'y', 'w', 'h'].map((k, i) => percentField(PS.posLabels[i], a, k))));
  appendPlaceFields(card, a);
  return card;
}

function addArea() {
  if (!cfg || locked()) return;
  if (!Array.isArray(cfg.areas)) cfg.areas = [];
  const a = {id: 'area_' + Date.now().toString(36), name: t('Area {n}', {n: cfg.areas.length + 1}), enabled: true,
    x: 0.35, y: 0.4, w: 0.3, h: 0.12, placement: 'above', font_scale: 1, font_family: '',
    out_x: 0.35, out_y: 0.25, out_w: 0.3, out_h: 0.15, out_valign: 'bottom', out_halign: 'center'};
  cfg.areas.push(a);
  selectArea(a.id);
  renderAreas();
  save(true);
}

function renderAreas() {
  const tab = $('tab-areas');
  if (!cfg) return;
  syncSchema();
  const listed = listIn(cfg.areas).filter((a) => !a.unlisted);
  // The style folds as they are shown: a fold's toggle event is queued, so a redraw can come before it is handled.
  for (const f of tab.querySelectorAll('.area-card[data-id] > details.style-fold')) {
    const id = f.parentElement.dataset.id;
    if (f.open) GP.openStyles.add(id);
    else GP.openStyles.delete(id);
  }
  tab.replaceChildren(el('div', {class: 'lock-note'}), moreBox() || '',
      el('h3', null, t('Read areas')),
      el('div', {class: 'help'}, t('Each area is read separately. Position and size are a percentage of the window, so they stay right if the window is resized.')),
      ...listed.map(areaCard),
      el('button', {type: 'button', id: 'add-area-tab', onclick: addArea}, t('＋ Add read area')));
  applyLock();
  const add2 = $('add-area-tab');
  add2.hidden = add2.disabled = locked();
  drawLayer();
}

/* ---------- Game pages tab ---------- */

function textByLang(v) {
  if (typeof v === 'string') return v;
  if (!v || typeof v !== 'object') return '';
  const lang = (cfg && typeof cfg.ui_lang === 'string' && cfg.ui_lang) || 'en';
  if (typeof v[lang] === 'string' && v[lang]) return v[lang];
  if (typeof v.en === 'string' && v.en) return v.en;
  const first = Object.values(v).find((x) => typeof x === 'string');
  return first || '';
}

async function pageOptions(game) {
  if (GP.options.has(game)) return GP.options.get(game);
  let v;
  try {
    v = await invoke('page_options', {game});
  } catch {
    v = null;
  }
  const rec = v && typeof v === 'object' ? v : {};
  const out = {pages: listIn(rec.pages), options: listIn(rec.options), groups: listIn(rec.groups)};
  GP.options.set(game, out);
  return out;
}

// Whether a declared switch is on: its own setting, else what it inherits (at most 4 steps), else its default.
function switchOn(options, more, id) {
  let n = id;
  for (let i = 0; i < 4; ++i) {
    if (Object.prototype.hasOwnProperty.call(more, n)) return more[n] === true;
    const o = options.find((x) => x.id === n);
    if (!o) return true;
    if (!o.inherits || o.inherits === n) return o.on !== false;
    if (!options.some((x) => x.id === o.inherits)) return Object.prototype.hasOwnProperty.call(more, o.inherits) ? more[o.inherits] === true : o.on !== false;
    n = o.inherits;
  }
  // Four steps followed: the default of the switch reached, as the engine decides it.
  const last = options.find((x) => x.id === n);
  return last ? last.on !== false : true;
}

function switchReplaced(options, more, id) {
  let n = id;
  for (let i = 0; i < 4; ++i) {
    if (options.some((o) => o.replaces === n && o.id !== n && switchOn(options, more, o.id))) return true;
    const o = options.find((x) => x.id === n);
    if (!o || !o.inherits || o.inherits === n) return false;
    n = o.inherits;
  }
  return false;
}

function groupOn(g, options, more) {
  if (g.setting) {
    if (g.setting === 'phone_bubble') return cfg.phone_bubble === undefined || cfg.phone_bubble === null ? cfg.phone_text !== false : cfg.phone_bubble === true;
    return cfg[g.setting] !== false;
  }
  const areas = listIn(cfg.areas);
  if (Array.isArray(g.areas) && g.areas.length) return areas.some((a) => g.areas.includes(a.id) && a.enabled !== false);
  return (g.pages || []).some((p) => switchOn(options, more, p));
}

function setGroup(g, on) {
  if (g.setting) cfg[g.setting] = on;
  else if (Array.isArray(g.areas) && g.areas.length) {
    for (const a of listIn(cfg.areas)) if (g.areas.includes(a.id)) setAreaOn(a, on);
  } else {
    for (const p of g.pages || []) setMore(p, on);
  }
}

function groupReaderKeys(g) {
  if (g.setting === 'phone_text') return ['chat'];
  if (g.setting === 'phone_bubble') return ['bubble'];
  if (g.setting) return [];
  return [...(g.areas || []).map((a) => 'area:' + a), ...(g.pages || []).map((p) => 'page:' + p)];
}

async function renderPages() {
  const tab = $('tab-pages');
  if (!cfg) return;
  syncSchema();
  const run = ++GP.pagesRun;
  const game = gameOf(activeProfile());
  const head = [el('div', {class: 'lock-note'}), el('h3', null, t('Game pages')),
    el('div', {class: 'help'}, t("The game's own pages that get a hand-made translation, in the game's look."))];
  const po = await pageOptions(game);
  if (run !== GP.pagesRun || gameOf(activeProfile()) !== game) return;
  const body = [];
  if (!po.pages.length) {
    body.push(el('div', {class: 'help', id: 'no-pages'}, t("{game}'s own pages aren't known yet, so none are translated for now. Subtitles and the read areas work as usual.", {game: gameName(game)})));
  }
  const more = (cfg.profile_opts && cfg.profile_opts.more) || {};
  const options = po.options.map((o) => ({...o, id: String(o.id), inherits: o.inherits ? String(o.inherits) : '', replaces: o.replaces ? String(o.replaces) : ''}));
  const groups = po.groups.filter((g) => PS.contentSwitches[g.id] && PS.contentGroups.some((h) => h.id === g.group));
  const covered = new Set(groups.flatMap((g) => g.pages || []));
  const redrawIfReplaces = (pages) => {
    if (options.some((o) => pages.includes(o.id) && o.replaces)) renderPages();
  };
  const what = el('div', {class: 'card', id: 'whats-translated'},
      el('b', null, t("What's translated")),
      el('label', {class: 'check'}, el('input', {type: 'checkbox', checked: true, disabled: true, 'data-matched': '1'}), el('span', null, t('Dialogue and subtitles'))),
      el('div', {class: 'help'}, t('Always translated.')));
  for (const h of PS.contentGroups) {
    const mine = groups.filter((g) => g.group === h.id);
    if (!mine.length) continue;
    what.append(el('h4', null, t(h.title)));
    for (const g of mine) {
      const words = PS.contentSwitches[g.id];
      const b = el('input', {type: 'checkbox', class: 'keep', 'data-group': g.id});
      const pagesOnly = !g.setting && !(g.areas || []).length && (g.pages || []).length > 0;
      const allReplaced = pagesOnly && g.pages.every((p) => switchReplaced(options, more, p));
      b.checked = !allReplaced && groupOn(g, options, more);
      if (allReplaced) b.dataset.off = '1';
      b.onchange = () => {
        setGroup(g, b.checked);
        drawLayer();
        save(true);
        renderAreas();
        redrawIfReplaces(g.pages || []);
      };
      what.append(el('div', {class: 'item'}, el('label', {class: 'check keep'}, b, el('span', null, t(words.name))),
          words.about ? el('div', {class: 'help'}, t(words.about)) : null, readerField(groupReaderKeys(g))));
    }
  }
  what.append(el('button', {type: 'button', class: 'keep', id: 'dialogue-only', onclick: () => {
    for (const g of groups) setGroup(g, false);
    for (const o of options) setMore(o.id, false);
    save(true);
    renderAreas();
    renderPages();
  }}, t('Dialogue only')), el('div', {class: 'help'}, t('Turns off everything here except the dialogue and subtitles.')));
  body.push(what);
  for (const o of options) {
    if (covered.has(o.id)) continue;
    const b = el('input', {type: 'checkbox', class: 'keep', 'data-switch': o.id});
    const replaced = switchReplaced(options, more, o.id);
    b.checked = !replaced && switchOn(options, more, o.id);
    if (replaced) b.dataset.off = '1';
    b.onchange = () => {
      setMore(o.id, b.checked);
      save(true);
      if (o.replaces) renderPages();
    };
    // Names and about texts come from page scripts: text, never markup.
    body.push(el('div', {class: 'card page-switch'}, el('label', {class: 'check keep'}, b, el('span', null, textByLang(o.name) || o.id)),
        el('div', {class: 'help'}, textByLang(o.about)), readerField(['page:' + o.id])));
  }
  const popts = cfg.profile_opts || {};
  body.push(el('div', {class: 'card fonts'},
      el('label', {class: 'field'}, el('span', null, t('Title font')), fontPicker(popts.title_font || '', undefined, (v) => {
        if (!cfg.profile_opts || typeof cfg.profile_opts !== 'object') cfg.profile_opts = {};
        cfg.profile_opts.title_font = v;
        save(true);
      })),
      el('label', {class: 'field'}, el('span', null, t('Reason and button font')), fontPicker(popts.text_font || '', undefined, (v) => {
        if (!cfg.profile_opts || typeof cfg.profile_opts !== 'object') cfg.profile_opts = {};
        cfg.profile_opts.text_font = v;
        save(true);
      }))));
  tab.replaceChildren(...head, ...body);
  applyLock();
}

/* ---------- the "config" event ---------- */

// Compared by value: the event's records list their keys in another order than get_config's, so a text compare took the
// echo of the page's own save for new built-ins and drew the profile card again under the player's typing.
const sorted = (v) => (Array.isArray(v) ? v.map(sorted)
  : v && typeof v === 'object' ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])])) : v);
const same = (a, b) => JSON.stringify(sorted(a ?? null)) === JSON.stringify(sorted(b ?? null));

function onConfig(c) {
  if (!cfg || !c || typeof c !== 'object') return;
  const layoutChanged = !same(c.layout_versions, cfg.layout_versions);
  if (layoutChanged) GP.options.clear();
  const builtinsChanged = !same(c.builtins, cfg.builtins);
  const revChanged = !same(c.profile_rev, cfg.profile_rev);
  for (const k of ['builtins', 'server_games', 'games_version', 'layout_versions', 'game_profiles', 'profile_rev', 'fx_defaults', 'fx_view']) {
    if (c[k] !== undefined) cfg[k] = c[k];
  }
  if (revChanged && c.profile !== cfg.profile) {
    syncProfile();
    cfg.profile = c.profile;
    cfg.areas = copyOf(c.areas ?? []);
    cfg.style = copyOf(c.style ?? {});
    cfg.profile_opts = copyOf(c.profile_opts ?? {});
    selectFirstArea();
    forgetLines();
    renderAll();
    return;
  }
  if (!builtinsChanged) {
    if (layoutChanged) renderPages();
    return;
  }
  panelHooks.renderTiming();
  const p = activeProfile();
  if (p && isBuiltin(p)) {
    takeProfile(p);
    if (!listIn(cfg.areas).some((a) => a.id === selectedArea)) selectFirstArea();
    renderAll();
  } else {
    renderProfile();
  }
}

/* ---------- wiring ---------- */

// Called once by main.js, the main window's entry module, in the order of the views.
export function wireProfiles() {
  panelHooks.profileBack = syncProfile;
  panelHooks.renderProfile = renderProfile;
  panelHooks.renderAreas = renderAreas;
  panelHooks.renderPages = renderPages;
  panelHooks.renderBuiltinLock = applyLock;
  panelHooks.drawLooks = drawLookPreviews;
  panelHooks.areaFields = areaFields;
  $('add-area').addEventListener('click', addArea);
  listen('config', onConfig);
  listen('pages', () => {
    GP.options.clear();
    if (cfg) renderPages();
  });
}

// On window for the page tests, which use, copy, lock and remove profiles and draw their cards and switches.
Object.assign(window, {GP, activeProfile, copyProfile, deleteProfile, drawLookPreviews, fontPicker, groupOn, locked,
  renderAreas, renderPages, setPercent, switchOn, switchReplaced, useProfile});
