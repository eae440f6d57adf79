// What the main window's three views (panels.js, profiles.js, preview.js) share, below all three: the page's copy of
// the settings schema, the slider rules and the slider row, the game profile in use and the lock of built-in
// profiles, and the rounding of the read areas' fractions.
import {cfg, el, schema} from './app.js';
import {t} from './i18n.js';

// What the page keeps of the schema (filled once at start by useSchema; read by every form).
export const PS = {
  engines: [],
  sections: {},
  placements: [],
  textPos: [],
  posLabels: ['Left %', 'Top %', 'Width %', 'Height %'],
  fonts: [],
  readers: null,
  contentGroups: [],
  contentSwitches: {},
  styleItems: [],
};

export const listOf = (v) => (Array.isArray(v) ? v.filter((x) => x !== null && x !== undefined) : []);
const pairs = (v) => listOf(v).filter((o) => typeof o === 'object').map((o) => ({value: o.value, label: String(o.label ?? '')}));

function useSchema(s) {
  const sc = s && typeof s === 'object' && !Array.isArray(s) ? s : {};
  PS.engines = listOf(sc.engines).filter((e) => typeof e === 'object')
      .map((e) => ({id: String(e.id ?? ''), name: String(e.name ?? ''), badge: String(e.badge ?? ''), description: String(e.about ?? '')}));
  PS.sections = {};
  for (const sec of listOf(sc.sections)) {
    if (typeof sec === 'object' && typeof sec.id === 'string') PS.sections[sec.id] = listOf(sec.items).filter((i) => typeof i === 'object');
  }
  PS.placements = pairs(sc.placements);
  PS.textPos = pairs(sc.text_pos);
  const labels = listOf(sc.pos_labels);
  PS.posLabels = labels.length === 4 ? labels.map(String) : ['Left %', 'Top %', 'Width %', 'Height %'];
  PS.fonts = listOf(sc.fonts).filter((f) => typeof f === 'object').map((f) => ({name: String(f.name ?? ''), note: String(f.note ?? '')}));
  const r = sc.readers;
  PS.readers = r && typeof r === 'object' ? {label: String(r.label ?? ''), options: pairs(r.options),
    paddle: listOf(r.paddle_by_default).map(String)} : null;
  PS.contentGroups = listOf(sc.content_groups).filter((g) => typeof g === 'object').map((g) => ({id: String(g.id), title: String(g.title ?? '')}));
  PS.contentSwitches = {};
  const cs = sc.content_switches;
  if (cs && typeof cs === 'object') {
    for (const [id, w] of Object.entries(cs)) {
      if (w && typeof w === 'object') PS.contentSwitches[id] = {name: String(w.name ?? ''), about: String(w.about ?? '')};
    }
  }
  PS.styleItems = schemaItems('style').map((i) => ({key: i.key, label: i.label, kind: i.kind, min: i.min, max: i.max, step: i.step}));
}

// The schema is taken in once, when the first form after start needs it.
export function syncSchema() {
  if (PS.from !== schema) {
    PS.from = schema;
    useSchema(schema);
  }
}

export function schemaItems(id) {
  syncSchema();
  return PS.sections[id] || [];
}

export const helpOf = (item) => (item.help ? el('div', {class: 'help'}, t(String(item.help))) : null);

/* ---------- sliders ---------- */

const num6 = (v) => Math.round(v * 1e6) / 1e6;
export const goodStep = (step) => typeof step === 'number' && isFinite(step) && step > 0;

// Shows v on the slider: clamped (min when not a number); a value off the steps gets step "any" so that the knob
// sits where the value really is.
export function rangeShown(input, v, min, max, step) {
  let x = typeof v === 'number' && isFinite(v) ? v : Number(min);
  x = Math.min(Math.max(x, Number(min)), Number(max));
  let onStep = true;
  if (goodStep(step)) {
    const q = (x - min) / step;
    onStep = Math.abs(q - Math.round(q)) < 1e-6;
  }
  input.step = goodStep(step) && onStep ? String(step) : 'any';
  input.value = String(x);
  return x;
}

export function rangeAttrs(input, min, max, step) {
  input.type = 'range';
  input.min = String(min);
  input.max = String(max);
  input.step = goodStep(step) ? String(step) : 'any';
  return input;
}

// The value after a move: snapped to the steps (only with a finite, positive step), clamped and rounded to six
// decimals. A result that is not a finite number keeps `old`.
export function rangeMoved(input, min, max, step, old) {
  const raw = Number(input.value);
  let v = raw;
  if (goodStep(step)) v = Number(min) + Math.round((raw - min) / step) * step;
  v = num6(Math.min(Math.max(v, Number(min)), Number(max)));
  if (!isFinite(v)) v = old;
  input.step = goodStep(step) ? String(step) : 'any';
  input.value = String(v);
  return v;
}

// A slider for one numeric setting with its value shown beside it; `onMove(v)` stores it.
export function sliderRow(label, item, value, onMove, digits) {
  const input = rangeAttrs(el('input', {'data-key': item.key}), item.min, item.max, item.step);
  const shown = el('span', {class: 'value'});
  const show = (v) => (shown.textContent = digits ? Number(v).toFixed(digits) : String(v));
  show(rangeShown(input, value, item.min, item.max, item.step));
  input.oninput = () => {
    const v = rangeMoved(input, item.min, item.max, item.step, value);
    value = v;
    show(v);
    onMove(v);
  };
  return el('div', {class: 'item'}, el('label', {class: 'field'}, el('span', null, label), input, shown), helpOf(item));
}

/* ---------- the profile in use ---------- */

export const listIn = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);

export function activeProfile() {
  if (!cfg) return null;
  const own = listIn(cfg.profiles).find((p) => p.id === cfg.profile);
  if (own) return own;
  const builtins = listIn(cfg.builtins);
  return builtins.find((p) => p.id === cfg.profile) || builtins[0] || null;
}

export function isBuiltin(p) {
  return !!p && listIn(cfg.builtins).some((b) => b.id === p.id) && !listIn(cfg.profiles).some((x) => x.id === p.id);
}

export function locked() {
  return isBuiltin(activeProfile());
}

// The rounding of a read area's fractions: the editor's drags and the percent fields alike.
export const round4 = (v) => Math.round(v * 10000) / 10000;
