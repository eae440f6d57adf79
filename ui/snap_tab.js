// Snapshots in the main window: the Snapshot tab with its form, the camera button over the preview, the snapshot
// shortcut that works from inside the game, and the snapshots that the LAN page makes. Painting and the viewer are
// snapshot.js's.
import {png as snapshotPng, show as showSnapshot} from './snapshot.js';
import {cfg, el, log, noop, panelHooks, save, schema, withPath} from './app.js';
import {I18N, t} from './i18n.js';

// Page state: the last snapshot, one snapshot on its way at a time, the viewer on show and whether the shortcut
// opened it.
const st = {last: null, busy: false, viewer: null, fromKey: false, status: '', error: false, note: ''};
const IMAGE_SERVICES = {'azure-image': 'Azure image translation', 'gemini-image': 'Gemini (Nano Banana)'};
const SERVICES = [
  ['tesmir', 'آنلاین تسمیر',
    'متن‌های عکس روی همین کامپیوتر خوانده می‌شوند و با خود عکس (برای فهم بهتر صفحه) به سرور تسمیر می‌روند؛ چند ثانیه بعد ترجمه برمی‌گردد. عکس و متن روی سرور نگه داشته نمی‌شوند. هر عضو روزی تا ۱۰۰ عکس.'],
  ['local', 'محلی: فقط بستهٔ ترجمهٔ روی همین کامپیوتر',
    'بدون اینترنت و رایگان: هر متن عکس از بستهٔ ترجمهٔ روی همین کامپیوتر آورده می‌شود؛ متنی که در بسته نیست انگلیسی می‌ماند.'],
];
const MODIFIERS = ['Control', 'Alt', 'Shift', 'Super'];

const style = () => (cfg && cfg.snap_style === 'solid' ? 'solid' : 'blur');
// A build without the maker's account service (its account record says "service" false) has no online snapshot
// service either, which needs the account: there the local pack is preselected and recommended.
let makerService = true;
const RECOMMENDED = ' (پیشنهادی)';
// Without the maker's service there is no translation pack: the local choice reads the memory's reviewed lines.
const LOCAL_NO_PACK = ['محلی: فقط خط‌های بازبینی‌شدهٔ حافظهٔ ترجمه',
  'بدون اینترنت و رایگان: متن عکس فقط وقتی ترجمه می‌شود که همان خط در فایل حافظهٔ ترجمه با «reviewed» (بازبینی‌شده) آمده باشد؛ متن دیگر انگلیسی می‌ماند. این نسخه بستهٔ ترجمه ندارد.'];
const NO_ONLINE = 'این نسخهٔ تسمیر سرویس آنلاین عکس ندارد؛ «محلی» کار می‌کند.';
const service = () => {
  const s = cfg ? cfg.snap_service : '';
  return s === 'local' || (!s && !makerService) ? 'local' : 'tesmir';
};

function serviceName(id) {
  if (IMAGE_SERVICES[id]) return IMAGE_SERVICES[id];
  const engines = schema && Array.isArray(schema.engines) ? schema.engines : [];
  const e = engines.find((x) => x && x.id === id);
  return e && e.name ? t(String(e.name)) : String(id ?? '');
}
function statusOf(snap) {
  const s = I18N.num((Number(snap.ms) || 0) / 1000, 1);  // «۰٫۴» in Persian
  const n = Array.isArray(snap.blocks) ? snap.blocks.length : 0;
  if (snap.translated_image) return t('Translated by {service} in {s} s', {service: serviceName(snap.service), s});
  if (n) return t('{n} text block(s) translated by {service} in {s} s', {n, service: serviceName(snap.service), s});
  // Blocks read, none of them translated: the local service knows only the memory's reviewed lines.
  const read = Number(snap.blocks_read) || 0;
  if (read && snap.service === 'local') {
    return t('{n} text block(s) read; none is a reviewed line of the translation memory. Local translates only lines marked "reviewed" in the memory file (README, the translation memory paragraph).', {n: read});
  }
  if (read) return t('{n} text block(s) read; {service} sent no translation for them.', {n: read, service: serviceName(snap.service)});
  return t('No text found on the picture.');
}

/* ---------- the shortcut's text ---------- */
// "Control+Shift+KeyS" -> "Ctrl + Shift + S"; none -> "None".
function keysShown(keys) {
  if (!keys) return t('None');
  return String(keys).split('+').map((k) => (k === 'Control' ? 'Ctrl' : k === 'Super' ? 'Win' : k.replace(/^(Key|Digit)/, '')))
      .join(' + ');
}
// What a key press in the shortcut field means: {leave}, {remove}, {wait} or {keys}.
function pressOf(e) {
  const mods = [];
  if (e.ctrlKey) mods.push('Control');
  if (e.altKey) mods.push('Alt');
  if (e.shiftKey) mods.push('Shift');
  if (e.metaKey) mods.push('Super');
  if (e.key === 'Escape') return {leave: true};
  if ((e.key === 'Backspace' || e.key === 'Delete') && !mods.length) return {remove: true};
  if (['Control', 'Alt', 'Shift', 'Meta', 'OS', 'Super', 'AltGraph'].includes(e.key) ||
      /^(Control|Alt|Shift|Meta|OS)(Left|Right)$/.test(e.code)) {
    return {wait: true};
  }
  return {keys: [...MODIFIERS.filter((m) => mods.includes(m)), e.code].join('+')};
}

/* ---------- taking and receiving ---------- */
function setStatus(text, error) {
  st.status = text;
  st.error = !!error;
  const line = document.getElementById('snap-status');
  if (line) {
    line.textContent = text;
    line.classList.toggle('error', st.error);
  }
}
function setBusy(on) {
  st.busy = on;
  const cam = document.getElementById('pv-snap');
  if (cam) cam.classList.toggle('pulse', on);
  const b = document.getElementById('snap-take');
  if (b) b.disabled = on;
}

async function take() {
  if (st.busy) return;
  setBusy(true);
  setStatus(t('Translating the whole picture…'));
  try {
    const snap = await invoke('take_snapshot', {});
    arrive(snap);
    open(snap);
  } catch (e) {
    const text = t('Could not translate the picture: {e}', {e: I18N.tMsg(String(e))});
    setStatus(text, true);
    log({error: text});
  } finally {
    setBusy(false);
    if (!st.viewer) st.fromKey = false;
  }
}

function arrive(snap) {
  if (!snap || typeof snap !== 'object') return;
  st.last = snap;
  setStatus(statusOf(snap));
  drawLast();
  const blocks = Array.isArray(snap.blocks) ? snap.blocks : [];
  if (cfg && cfg.snap_save !== false && blocks.length && !snap.translated_image) {
    snapshotPng(snap, style())
        .then((data) => invoke('save_snapshot_render', {id: String(snap.id), lang: String(snap.lang), data}))
        .catch((e) => log({error: String(e && e.message ? e.message : e)}));
  }
}

const openFolder = () => invoke('open_snapshots_folder', {})
    .then((dir) => log({info: t('Opened {dir}', {dir: String(dir)})}), (e) => log({error: String(e)}));

function open(snap) {
  st.viewer = showSnapshot(snap, {
    labels: {translated: t('Translated'), original: t('Original'), save: t('Save'), close: t('Close'),
      folder: t('Open snapshots folder')},
    style: style(),
    info: st.status,
    actions: {
      save: (canvas, s, mode) => invoke('save_snapshot_render',
          {id: String(s.id), lang: mode === 'original' ? 'original' : String(s.lang), data: canvas.toDataURL('image/png')})
          .then((file) => log({info: t('Saved {file}', {file: String(file)})}), (e) => log({error: String(e)})),
      folder: openFolder,
    },
    onClose: () => {
      st.viewer = null;
      if (st.fromKey) {
        st.fromKey = false;
        invoke('back_to_game', {}).catch(() => {});
      }
    },
  });
}

function onHotkey(flag) {
  if (flag !== false && st.viewer) {
    st.viewer.close();
    return;
  }
  if (st.busy) return;
  st.fromKey = true;
  take();
}

/* ---------- the tab ---------- */
function drawLast() {
  const box = document.getElementById('snap-last');
  if (!box) return;
  box.replaceChildren();
  const s = st.last;
  if (!s) return;
  const img = el('img', {alt: '', src: s.translated_image || s.image});
  box.append(el('button', {type: 'button', class: 'snap-last', onclick: () => open(s)}, img,
      el('span', null, t('Last snapshot — click to open'))));
}

function hotkeyField() {
  const input = el('input', {type: 'text', id: 'snap-keys', readonly: true});
  const remove = el('a', {href: '#', id: 'snap-keys-remove'}, t('Remove'));
  const note = el('div', {class: 'help', id: 'snap-keys-note'}, st.note);
  const show = () => {
    input.value = keysShown(cfg.snap_hotkey);
    remove.hidden = !cfg.snap_hotkey;
    note.textContent = st.note;
  };
  const set = async (keys) => {
    try {
      await invoke('set_snap_hotkey', {keys});
      cfg.snap_hotkey = keys;
      st.note = keys ? t('Press {keys} in the game to translate the picture; press it again (or Esc) to go back.',
        {keys: keysShown(keys)}) : '';
    } catch (e) {
      st.note = t("These keys can't be used: {e}", {e: String(e)});
    }
    show();
  };
  input.addEventListener('focus', () => (input.value = t('Press the keys ...')));
  input.addEventListener('blur', show);
  input.addEventListener('keydown', (e) => {
    e.preventDefault();
    e.stopPropagation();
    const p = pressOf(e);
    if (p.wait) return;
    if (p.leave) {
      input.blur();
      return;
    }
    input.blur();
    set(p.remove ? '' : p.keys);
  });
  remove.addEventListener('click', (e) => {
    e.preventDefault();
    set('');
  });
  show();
  return el('div', {class: 'item'}, el('label', {class: 'field'}, el('span', null, t('Keyboard shortcut')), input, remove),
      note, el('div', {class: 'help'}, t('Click the box, then press the keys. Works in the game too: the translated picture comes up at once.')));
}

function check(key, label) {
  const b = el('input', {type: 'checkbox', 'data-key': key});
  b.checked = cfg[key] !== false;
  b.onchange = () => {
    cfg[key] = b.checked;
    save(false);
  };
  return el('label', {class: 'check'}, b, el('span', null, label));
}

// The "keep every snapshot" label names the folder this build keeps them in, as the program reports it, in place
// of the phrase's own; the folder keeps its left-to-right order in right-to-left text.
const KEEP_IN = 'Pictures\\Tesmir\\snapshots';
let folder = null;
let folderAsked = false;
function keepLabel() {
  const phrase = t('Keep every snapshot in Pictures\\Tesmir\\snapshots');
  return withPath(phrase, KEEP_IN, folder);
}
function askFolder() {
  if (folderAsked) return;
  folderAsked = true;
  invoke('snapshots_folder', {}).then((f) => {
    if (typeof f !== 'string' || !f) return;
    folder = f;
    const label = document.querySelector('#tab-snapshot input[data-key="snap_save"] + span');
    if (label) label.replaceChildren(...keepLabel());
  }).catch(() => {});
}

let accountAsked = false;
function askAccount() {
  if (accountAsked) return;
  accountAsked = true;
  invoke('tesmir_account', {}).then((a) => {
    if (!a || a.service !== false) return;
    makerService = false;
    if (document.getElementById('snap-form')) renderForm();
  }).catch(() => {});
}

function renderForm() {
  askFolder();
  askAccount();
  const tab = document.getElementById('tab-snapshot');
  if (!tab) return;
  tab.replaceChildren();
  if (!cfg) return;
  const take_ = el('button', {type: 'button', id: 'snap-take', onclick: take, disabled: st.busy}, t('Translate the whole picture'));
  const status = el('div', {id: 'snap-status', class: st.error ? 'error' : ''}, st.status);
  tab.append(el('section', {id: 'snap-now'}, take_, status, el('div', {id: 'snap-last'})));
  drawLast();

  const form = el('section', {id: 'snap-form'}, el('h3', null, t('Snapshot service')));
  const choices = el('div', {class: 'item'}, el('div', {class: 'field'}, el('span', null, t('Service'))));
  for (const [value, ...texts] of SERVICES) {
    const [label, note] = value === 'local' && !makerService ? LOCAL_NO_PACK : texts;
    const r = el('input', {type: 'radio', name: 'snap-service', value});
    r.checked = service() === value;
    r.onchange = () => {
      cfg.snap_service = value;
      save(false);
      renderForm();
    };
    const recommended = value === (makerService ? 'tesmir' : 'local');
    choices.append(el('label', {class: 'check'}, r, el('span', null, recommended ? label + RECOMMENDED : label)));
    const shown = value === 'tesmir' && !makerService ? NO_ONLINE : note;
    if (service() === value) choices.append(el('div', {class: 'help', id: 'snap-service-note'}, shown));
  }
  form.append(choices);
  const look = el('select', {id: 'snap-style'}, el('option', {value: 'blur'}, t('The picture, blurred')),
      el('option', {value: 'solid'}, t('A solid color')));
  look.value = style();
  look.onchange = () => {
    cfg.snap_style = look.value;
    save(false);
  };
  form.append(el('div', {class: 'item'}, el('label', {class: 'field'}, el('span', null, t('Behind the translation')), look)));
  form.append(el('div', {class: 'item'}, check('snap_save', keepLabel())));
  form.append(el('div', {class: 'item'}, check('snap_lan', t('Allow snapshots from the home-network page')),
      el('div', {class: 'help'}, t('Phones and tablets showing the live translations get a snapshot button too.'))));
  form.append(hotkeyField());
  form.append(el('div', {class: 'item'}, el('button', {type: 'button', id: 'snap-folder', onclick: openFolder}, t('Open snapshots folder'))));
  form.append(el('div', {class: 'help'}, t("Text a game page marks as private (other players' names) is never read or sent: it's covered in the picture.")));
  tab.append(form);
}

// The camera button over the preview: its clicks never reach the preview (no full screen by double-click).
function addCamera() {
  const bar = document.getElementById('pv-buttons');
  if (!bar || document.getElementById('pv-snap')) return;
  const cam = el('button', {type: 'button', id: 'pv-snap', title: t('Translate the whole picture')}, '📷');
  for (const kind of ['click', 'dblclick', 'mousedown', 'pointerdown']) {
    cam.addEventListener(kind, (e) => {
      e.stopPropagation();
      if (kind === 'click') take();
    });
  }
  bar.prepend(cam);
  const css = document.createElement('style');
  css.textContent = '#pv-snap.pulse { animation: snap-pulse 0.9s ease-in-out infinite; }' +
    '@keyframes snap-pulse { 50% { opacity: 0.45; transform: scale(0.92); } }' +
    '#snap-status.error { color: #ff8a8a; } #snap-last img { max-width: 100%; display: block; }';
  document.head.append(css);
}

const previous = panelHooks.renderSnapshotForm;
panelHooks.renderSnapshotForm = () => {
  if (previous && previous !== noop) previous();
  addCamera();
  renderForm();
};
listen('snap-hotkey', onHotkey);
listen('snapshot', arrive);
