// Which console box of the Source tab shows: after each source list and at each change of the source picker, the
// Xbox web player's row while its window is the source, the Xbox panel while either Xbox player is, the PS5 panel
// while the program's own PS5 player is; the capture-card hint hides while any of them is the source. A box that
// asks its status first shows once the status came; a failed status leaves the box as it was. Also the keyboard
// focus kept across a box's redraw and the sound and quality rows, which the console panels share.
import {$, cfg, el, noop, panelHooks, save} from './app.js';
import {t} from './i18n.js';

// The players' source values from the last source list; null: that player doesn't exist here.
export const players = {web: null, native: null, ps5: null};
export const source = () => (cfg && typeof cfg.window_title === 'string' ? cfg.window_title : '');
const is = (value) => !!value && source() === value;
export const webIsSource = () => is(players.web);
export const nativeIsSource = () => is(players.native);
export const ps5IsSource = () => is(players.ps5);

// Each box by its id: whether it shows for the source in use.
const RULES = {
  'xbox-web-row': () => webIsSource(),
  'xbox-panel': () => webIsSource() || nativeIsSource(),
  'ps5-panel': () => ps5IsSource(),
};
// The boxes that follow the rules: {id, box() → element or null, ready() → false to leave the box as it was (its
// status failed), draw()}.
const boxes = [];

export function addBox(box) {
  if (!RULES[box.id]) throw new Error('no rule for the console box ' + box.id);
  boxes.push(box);
}

async function follow(b) {
  const e = b.box();
  if (!e) return;
  if (!RULES[b.id]()) {
    e.hidden = true;
    return;
  }
  const wanted = source();
  if (b.ready && !(await b.ready())) return;
  if (source() !== wanted) return;  // the source changed meanwhile: its own round decides
  e.hidden = false;
  b.draw();
}

export function followAll() {
  const hint = $('obs-card-hint');
  if (hint) hint.hidden = webIsSource() || ['ps5:', 'xbox:'].some((p) => source().startsWith(p));
  return Promise.all(boxes.map(follow));
}

// The players of a source list reply.
export function know(v) {
  const value = (x) => (typeof x === 'string' && x ? x : null);
  players.web = value(v.xbox);
  players.native = value(v.xbox_native);
  players.ps5 = value(v.ps5);
}

const sources = panelHooks.sources;
panelHooks.sources = (v, err) => {
  sources(v, err);
  if (err !== undefined || !v || typeof v !== 'object') return;
  know(v);
  followAll();
};
document.addEventListener('change', (e) => {
  if (e.target && e.target.id === 'source-list') followAll();
});

// The element of `box` that has the keyboard focus, by its id, and where its text cursor is.
function focused(box) {
  const a = document.activeElement;
  if (!a || !a.id || !box.contains(a)) return null;
  return {id: a.id, start: a.selectionStart ?? null, end: a.selectionEnd ?? null};
}
function refocus(f) {
  if (!f) return;
  const e = $(f.id);
  if (!e) return;
  e.focus();
  if (f.start !== null && typeof e.setSelectionRange === 'function') {
    try {
      e.setSelectionRange(f.start, f.end);
    } catch {
      // not a text field
    }
  }
}
// Replaces the children of `box`, keeping the focus in the element of the same id.
export function redrawBox(box, children) {
  const keep = focused(box);
  box.replaceChildren(...children);
  refocus(keep);
}

/* ---------- the settings both consoles' cards share ---------- */

// The console's sound on this PC: a box labelled `label` and the "Volume" slider (0 to 100 in steps of 5, disabled
// while the sound is off, its percentage beside it) from a status's `sound` (on unless false) and `volume` (100
// when absent, clamped); every change calls `command` {on, volume} at once. Ids `<prefix>-sound`,
// `<prefix>-volume`, `<prefix>-volume-pct`.
export function soundRows(prefix, label, status, command) {
  const on = status.sound !== false;
  const v = Number(status.volume ?? 100);
  const volume = Number.isFinite(v) ? Math.max(0, Math.min(100, v)) : 100;
  const sound = el('input', {type: 'checkbox', id: prefix + '-sound'});
  sound.checked = on;
  const vol = el('input', {type: 'range', id: prefix + '-volume', min: '0', max: '100', step: '5', value: String(volume),
    disabled: !on, title: t('Volume')});
  const pct = el('span', {id: prefix + '-volume-pct'}, volume + '%');
  const send = () => {
    vol.disabled = !sound.checked;
    invoke(command, {on: sound.checked, volume: Number(vol.value)}).catch(noop);
  };
  sound.onchange = send;
  vol.oninput = () => {
    pct.textContent = vol.value + '%';
    send();
  };
  return [el('label', {class: 'switch'}, sound, el('span', {}, label)),
    el('div', {class: 'row'}, el('span', {}, t('Volume')), ' ', vol, ' ', pct)];
}

// The stream quality row: 1080p or 720p from the setting `key` (720, or 1080 for any other value); a change stores
// the number, saves and draws the streaming form again (the stream restarts with it).
export function qualityRows(id, key) {
  const quality = el('select', {id, 'data-quality': key},
    el('option', {value: '1080'}, '1080p'), el('option', {value: '720'}, '720p'));
  quality.value = Number(cfg?.[key]) === 720 ? '720' : '1080';
  quality.onchange = () => {
    cfg[key] = Number(quality.value);
    save(false);
    panelHooks.renderStreaming();
  };
  return [el('div', {class: 'row'}, el('span', {}, t('Stream quality')), ' ', quality),
    el('p', {class: 'hint'}, t('1080p reads small text best; 720p for a slower home network.'))];
}
