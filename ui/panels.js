// The settings panels drawn from the settings schema (the page's copy of it and the slider rules: view_widgets.js):
// conditions, the generic item form, the timing and streaming forms, and the Translator tab (target language, ready
// translations, translation service and its fields, translation-memory figures).
// Commands it calls: memory_clear; memory_status and perf_status (through fetchFor); save_config (through save).
import {setLang} from './draw_text.js';
import {$, ask, cfg, el, fetchFor, langs, log, panelHooks, save} from './app.js';
import {I18N, t} from './i18n.js';
import {activeProfile, helpOf, listOf, PS, rangeAttrs, rangeMoved, rangeShown, schemaItems, sliderRow, syncSchema}
  from './view_widgets.js';
import {forgetLines} from './preview.js';

// A condition holds when the settings value of its key, as text (absent: the empty text), is one of its values.
function holds(conds) {
  if (!Array.isArray(conds)) return true;
  return conds.every((c) => {
    if (!c || typeof c !== 'object' || !Array.isArray(c.in)) return true;
    const v = cfg ? cfg[c.key] : undefined;
    const text = v === undefined || v === null ? '' : String(v);
    return c.in.some((x) => String(x) === text);
  });
}

// A select's current value as text: the settings value, else (absent or empty) the item's default.
function selectValue(item) {
  const v = cfg[item.key];
  if (v === undefined || v === null || v === '') return item.default === undefined || item.default === null ? '' : String(item.default);
  return String(v);
}

function selectOf(item, onPick) {
  const pick = el('select', {'data-key': item.key}, listOf(item.options).map((o) => el('option', {value: String(o.value)}, t(String(o.label ?? '')))));
  pick.value = selectValue(item);
  pick.onchange = () => {
    const chosen = typeof item.default === 'number' ? Number(pick.value) : pick.value;
    cfg[item.key] = chosen;
    onPick(chosen);
  };
  return pick;
}

// The generic item form: check boxes and pickers; any other kind is skipped.
function renderItems(formId, items) {
  syncSchema();
  const form = typeof formId === 'string' ? $(formId) : formId;
  if (!form) return;
  form.replaceChildren();
  if (!cfg) return;
  for (const item of items) {
    if (!item || typeof item.key !== 'string') continue;
    if (item.kind === 'check') {
      const box = el('input', {type: 'checkbox', 'data-key': item.key});
      const v = cfg[item.key] === undefined ? item.default : cfg[item.key];
      box.checked = v === true;
      box.onchange = () => {
        cfg[item.key] = box.checked;
        save(false);
      };
      form.append(el('div', {class: 'item'}, el('label', {class: 'check'}, box, el('b', null, t(String(item.label ?? '')))), helpOf(item)));
    } else if (item.kind === 'select') {
      const pick = selectOf(item, () => {
        if (item.key === 'ps5_resolution' || item.key === 'xbox_resolution') panelHooks.qualityPickers?.(item.key);
        save(true);
      });
      form.append(el('div', {class: 'item'}, el('label', {class: 'field'}, el('span', null, t(String(item.label ?? ''))), pick), helpOf(item)));
    }
  }
}

/* ---------- timing ---------- */

function sectionIn(tabId, id, title) {
  let box = $(id);
  if (!box) {
    box = el('section', {id}, title ? el('h3', null, title) : null);
    $(tabId).append(box);
  }
  return box;
}

function profileTiming() {
  const p = typeof activeProfile === 'function' ? activeProfile() : null;
  return p && p.timing && typeof p.timing === 'object' ? p.timing : null;
}

// The value of a timed key in use: the settings' own with the player's timing or without a positive profile value.
function timedInUse(key) {
  const timing = profileTiming();
  const pv = timing ? timing[key] : undefined;
  if (cfg.timing_custom === true || !(typeof pv === 'number' && pv > 0)) return cfg[key];
  return pv;
}

export function renderTiming() {
  syncSchema();
  const box = sectionIn('tab-source', 'timing-section');
  box.replaceChildren(el('h3', null, t('Timing')));
  if (!cfg) return;
  const items = schemaItems('timing');
  const timed = items.filter((i) => i.timed && i.kind === 'range');
  for (const item of items.filter((i) => i.kind === 'check')) {
    const b = el('input', {type: 'checkbox', 'data-key': item.key});
    b.checked = cfg[item.key] === true;
    b.onchange = () => {
      cfg[item.key] = b.checked;
      save(false);
    };
    box.append(el('div', {class: 'item'}, el('label', {class: 'check'}, b, el('span', null, t(String(item.label ?? '')))), helpOf(item)));
  }
  for (const item of items.filter((i) => i.kind === 'range')) {
    const value = item.timed ? timedInUse(item.key) : cfg[item.key];
    box.append(sliderRow(t(String(item.label ?? '')), item, value ?? item.default, (v) => {
      if (item.timed && cfg.timing_custom !== true) {
        for (const o of timed) cfg[o.key] = timedInUse(o.key) ?? o.default;
        cfg.timing_custom = true;
      }
      cfg[item.key] = v;
      save(false);
    }));
  }
  const timing = profileTiming();
  const own = timing && timed.some((i) => typeof timing[i.key] === 'number' && timing[i.key] > 0);
  if (own && cfg.timing_custom === true) {
    box.append(el('button', {type: 'button', id: 'timing-game', onclick: () => {
      cfg.timing_custom = false;
      save(false);
      renderTiming();
    }}, t("Use the game's timing")));
  }
}

/* ---------- streaming ---------- */

export function renderStreaming() {
  const items = schemaItems('streaming').filter((i) => i.key !== 'ps5_resolution' && i.key !== 'stream_fps');
  renderItems('stream-form', items);
}

/* ---------- the console panels' quality pickers ---------- */

// A console panel marks its quality picker with data-quality, the settings key it shows; a quality chosen in the
// streaming form shows there at once: 720, or 1080 for any other value.
function qualityPickers(key) {
  const v = Number(cfg[key]) === 720 ? '720' : '1080';
  for (const pick of document.querySelectorAll('select[data-quality]')) {
    if (pick.dataset.quality === key) pick.value = v;
  }
}

/* ---------- the Translator tab ---------- */

const translatorBox = (id) => sectionIn('tab-translator', id);

let langFilled = false;

function langNote() {
  const code = cfg.target_lang || 'ar';
  const l = langs.find((x) => x && x.code === code);
  const name = l ? String(l.name ?? code) : String(code);
  $('lang-note').textContent = l && l.local === true ?
    t('All translation services work with {name}, including the free offline one.', {name}) :
    t('{name} has no free offline model: choose DeepL, Azure, Google, LibreTranslate or Claude.', {name});
}

function renderLang() {
  syncSchema();
  const box = translatorBox('tr-lang');
  box.classList.add('tesmir-hidden');
  if (!langFilled) {
    langFilled = true;
    const pick = el('select', {id: 'target-lang'},
        langs.filter((l) => l && typeof l === 'object').map((l) => el('option', {value: String(l.code)}, `${l.name} — ${l.native ?? ''}`)));
    pick.onchange = () => {
      cfg.target_lang = pick.value;
      setLang(pick.value);
      forgetLines();
      langNote();
      renderEngines();
      panelHooks.renderAreas();
      panelHooks.renderProfile();
      panelHooks.renderPages();
      save(true);
    };
    box.replaceChildren(el('label', {class: 'field'}, el('span', null, t('Translate into')), pick), el('div', {id: 'lang-note', class: 'help'}));
  }
  if (!cfg) return;
  $('target-lang').value = cfg.target_lang || 'ar';
  langNote();
}

function renderShared() {
  syncSchema();
  const box = translatorBox('tr-shared');
  box.classList.add('tesmir-hidden');
  const b = el('input', {type: 'checkbox', id: 'shared-on'});
  b.checked = cfg.shared_translations !== false;
  b.onchange = async () => {
    if (!b.checked) {
      const ok = await ask(t("Turn off Quorvel's ready translations? Every line will then wait for the translator chosen below, so translations will come much slower."), t('Turn off'));
      if (!ok) {
        b.checked = true;
        return;
      }
    }
    cfg.shared_translations = b.checked;
    save(false);
  };
  box.replaceChildren(el('label', {class: 'check'}, b, el('b', null, t("Use Quorvel's ready translations first"))),
      el('div', {class: 'help'}, t('Most GTA VI lines are already translated and reviewed, and are shown instantly. Only lines not found there go to the translator chosen below. Keep this on: with it off, every line waits for the translator and translations come much slower.')));
}

function engineField(item) {
  const label = el('span', null, t(String(item.label ?? '')));
  const value = cfg[item.key] === undefined || cfg[item.key] === null ? '' : String(cfg[item.key]);
  let input;
  if (item.kind === 'select') {
    input = selectOf(item, () => save(false));
  } else if (item.kind === 'textarea') {
    input = el('textarea', {rows: 4, maxlength: item.max_len > 0 ? item.max_len : 1500, spellcheck: 'false', dir: 'auto', 'data-key': item.key});
    input.value = value;
  } else {
    input = el('input', {type: String(item.kind || 'text'), spellcheck: 'false', 'data-key': item.key});
    input.value = value;
  }
  if (item.kind !== 'select') {
    input.oninput = () => {
      cfg[item.key] = input.value.trim();
      save(false);
    };
  }
  return el('div', {class: 'item'}, el('label', {class: 'field'}, label, input), helpOf(item));
}

function renderEngines() {
  syncSchema();
  const box = translatorBox('tr-engines');
  box.classList.add('tesmir-hidden');
  box.replaceChildren();
  if (!cfg) return;
  const cards = el('div', {class: 'engines'});
  for (const e of PS.engines) {
    const radio = el('input', {type: 'radio', name: 'engine', value: e.id});
    radio.checked = cfg.engine === e.id;
    radio.onchange = () => {
      cfg.engine = e.id;
      renderEngines();
      panelHooks.renderSnapshotForm();
      save(true);
    };
    cards.append(el('label', {class: 'card engine' + (radio.checked ? ' chosen' : '')}, radio,
        el('b', null, I18N.tMsg(e.name)), e.badge ? el('span', {class: 'badge'}, t(e.badge)) : null,
        e.description ? el('div', {class: 'help'}, t(e.description)) : null));
  }
  const fields = el('div', {class: 'engine-fields'});
  for (const item of schemaItems('engine_fields')) if (item && typeof item.key === 'string' && holds(item.when)) fields.append(engineField(item));
  box.append(cards, fields, el('div', {class: 'help'}, t("Keys are saved only on this PC, in the app's settings file.")));
}

/* ---------- translation memory ---------- */

const MEM = {status: undefined, error: null, perf: null};

const ms = (v) => (typeof v === 'number' && isFinite(v) ? I18N.num(Math.round(v)) + ' ms' : '—');

function memoryLines() {
  if (MEM.error !== null) return [MEM.error];
  const s = MEM.status;
  if (!s || typeof s !== 'object') return [];
  const n = Number(s.entries) || 0;
  const hits = Number(s.hits) || 0;
  const misses = Number(s.misses) || 0;
  const failed = Number(s.failed) || 0;
  const out = [t('{n} remembered line(s)', {n})];
  if (hits + misses > 0) {
    out.push(t('This session: {hits} from memory, {misses} translated ({rate}% hits)',
        {hits, misses, rate: Math.round((100 * hits) / (hits + misses))}));
    out.push(t('Translation ready after the English appeared: memory {a} · translator {b}',
        {a: hits > 0 ? ms(s.avg_hit_ms) : '—', b: misses > 0 ? ms(s.avg_miss_ms) : '—'}));
    if (hits > 0 && misses > 0) out.push(t('Saved about {ms} ms per remembered line', {ms: Math.round(Number(s.avg_miss_ms) - Number(s.avg_hit_ms))}));
  } else if (failed === 0) {
    out.push(t('No lines seen yet this session.'));
  }
  // Lines whose translation failed are neither remembered nor translated, and have no time.
  if (failed > 0) out.push(t('{n} line(s) could not be translated', {n: failed}));
  // What the memory's files held that could not be read: left out, and said here.
  const skipped = Number(s.skipped) || 0;
  if (skipped > 0) out.push(t('{n} unreadable line(s) of the memory file were skipped', {n: skipped}));
  if (typeof s.unreadable_pack === 'string' && s.unreadable_pack) {
    out.push(t('The content pack {name} could not be read and was left out', {name: s.unreadable_pack}));
  }
  const p = MEM.perf;
  if (p && typeof p === 'object' && p.read && typeof p.read === 'object') {
    const avg = (f) => (f && typeof f === 'object' ? ms(f.avg) : '—');
    out.push(t('Last minute: reading {read} per pass · translating {tr} · translation ready {ready} after the English (slowest {max})',
        {read: avg(p.read), tr: avg(p.translate), ready: avg(p.ready), max: p.ready && typeof p.ready === 'object' ? ms(p.ready.max) : '—'}));
    out.push(t('Running for {m} min', {m: Number(p.minutes) || 0}));
  }
  return out;
}

function updateMemory() {
  const figures = $('mem-figures');
  if (!figures) return;
  figures.replaceChildren(...memoryLines().map((line) => el('div', null, line)));
}

function renderMemory() {
  syncSchema();
  const box = translatorBox('tr-memory');
  box.replaceChildren(el('h3', null, t('Translation memory')),
      el('div', {class: 'help'}, t('Remembers every translated line and reuses it instantly the next time it appears — no translator call, and no waiting for the line to settle.')),
      el('div', {id: 'mem-figures'}),
      el('button', {type: 'button', id: 'mem-clear', onclick: async () => {
        if (!(await ask(t('Forget all remembered translations?'), t('Clear memory')))) return;
        try {
          await invoke('memory_clear', {});
        } catch (e) {
          log({error: String(e)});
        }
        await fetchFor('memory_status', 'memory');
        await fetchFor('perf_status', 'perf');
      }}, t('Clear memory')));
  updateMemory();
}

/* ---------- wiring ---------- */

// Called once by main.js, the main window's entry module, in the order of the views.
export function wirePanels() {
  panelHooks.renderLangs = renderLang;
  panelHooks.renderReady = renderShared;
  panelHooks.renderServices = renderEngines;
  panelHooks.renderTiming = renderTiming;
  panelHooks.renderStreaming = renderStreaming;
  panelHooks.qualityPickers = qualityPickers;
  panelHooks.renderMemory = renderMemory;
  panelHooks.memory = (v, e) => {
    MEM.status = v;
    MEM.error = e === undefined ? null : String(e);
    updateMemory();
  };
  panelHooks.perf = (v, e) => {
    MEM.perf = e === undefined ? v : null;
    updateMemory();
  };
}

// On window for the page tests, which draw the forms and check the slider rules.
Object.assign(window, {PS, rangeAttrs, rangeMoved, rangeShown, renderEngines, renderMemory, renderStreaming,
  renderTiming, syncSchema});
