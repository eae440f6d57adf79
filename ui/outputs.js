// Where the picture comes from and where the translations go: the Source tab (the source picker, the game's part of a
// window, the capture card's sound, the OBS connection), the Show on tab (overlays and the window they are drawn
// over, the virtual camera, TVs, the LAN live page, the OBS page), the outputs on the Play side, the header's TV pill
// and the changes the program makes by itself ("lan-control", "tesmir-source"). Every name from outside (windows,
// processes, devices, TVs, OBS sources) goes into the page as text.
import {setLang} from './draw_text.js';
import {$, cfg, el, fetchFor, log, openTab, panelHooks, save, saveNow, setMode, updateGlance} from './app.js';
import {I18N, t} from './i18n.js';

const st = {
  screens: [], xbox: null, xboxNative: null, ps5: null, obs: null, windows: [], tvs: [], tvsError: '',
  search: 0, listed: new Set(), inputsFilled: false, lastOutputs: '', lastTvs: '',
};
const isolate = (s) => '\u2068' + String(s) + '\u2069';

// A long name shortened in the middle: its first n − 16 characters, "…" and its last 15.
function shorten(name, n = 46) {
  const chars = [...String(name ?? '')];
  if (chars.length <= n) return chars.join('');
  return chars.slice(0, n - 16).join('').trimEnd() + '…' + chars.slice(-15).join('').trimStart();
}
function screenLabel(s) {
  let label = t('Screen {n}', {n: s.number});
  if (s.name) label += ' — ' + isolate(s.name);
  return `${label} (${I18N.num(s.w)} × ${I18N.num(s.h)})`;
}
function option(value, label, title) {
  return el('option', {value, title: title ?? label}, label);
}
function named(value, name, n = 46, prefix = '', suffix = '') {
  return el('option', {value, title: String(name)}, prefix + isolate(shorten(name, n)) + suffix);
}
const source = () => (cfg && typeof cfg.window_title === 'string' ? cfg.window_title : '');
function isWindowSource(v) {
  return !!v && !['device:', 'obs:', 'ps5:', 'xbox:'].some((p) => v.startsWith(p));
}
const isDevice = () => source().startsWith('device:');
const isPlayer = () => ['ps5:', 'xbox:'].some((p) => source().startsWith(p)) || (st.xbox && source() === st.xbox);

function section(tab, id, title, hint) {
  let box = $(id);
  if (!box) {
    box = el('section', {id, class: 'out-section'}, el('h3', {}, title), hint ? el('div', {class: 'hint'}, hint) : null);
    $(tab).append(box);
  }
  return box;
}
function line(id, cls) {
  return el('div', {id, class: cls || 'status-line'});
}
function setLine(id, text, kind) {
  const e = $(id);
  if (!e) return;
  e.textContent = text;
  e.classList.toggle('ok', kind === 'ok');
  e.classList.toggle('warn', kind === 'warn');
}
// A phrase of our own dictionaries written as markup (bold words only); never a text from outside.
function htmlPhrase(translated) {
  const span = el('span');
  span.innerHTML = translated;
  return span;
}

/* ---------- the source list ---------- */

function windowOption(w) {
  const title = String(w.title ?? '');
  const label = w.process ? isolate(shorten(title)) + '  —  ' + isolate(shorten(w.process, 24)) : isolate(shorten(title));
  return el('option', {value: title, title}, label);
}

function renderSources(v, err) {
  const pick = $('source-list');
  if (!pick) return;
  if (err !== undefined || !v || typeof v !== 'object') return;  // the picker keeps "Looking for sources ..."
  st.screens = Array.isArray(v.screens) ? v.screens : [];
  st.xbox = typeof v.xbox === 'string' ? v.xbox : null;
  st.xboxNative = typeof v.xbox_native === 'string' ? v.xbox_native : null;
  st.ps5 = typeof v.ps5 === 'string' ? v.ps5 : null;
  st.obs = v.obs && typeof v.obs === 'object' ? v.obs : null;
  const groups = [];
  const values = new Set();
  const add = (o) => {
    values.add(o.value);
    return o;
  };
  if (st.ps5 || st.xboxNative || st.xbox) {
    groups.push(el('optgroup', {label: t('Remote Play in Quorvel')},
      st.ps5 ? add(option(st.ps5, '🎮 ' + t('PS5 (in Quorvel)'))) : null,
      st.xboxNative ? add(option(st.xboxNative, '🎮 ' + t('Xbox (in Quorvel)'))) : null,
      st.xbox ? add(option(st.xbox, '🎮 ' + t("Xbox (Microsoft's web player)"))) : null));
  }
  const devices = Array.isArray(v.devices) ? v.devices : [];
  if (devices.length) {
    groups.push(el('optgroup', {label: t('Capture cards and cameras')},
      devices.map((d) => add(named('device:' + d, d, 46, '🎥 ')))));
  }
  const obsOk = st.obs && st.obs.ok === true;
  const obsGroup = el('optgroup', {label: obsOk ? t('OBS sources') : t('OBS sources (not connected)')});
  if (obsOk) {
    for (const s of Array.isArray(st.obs.sources) ? st.obs.sources : []) {
      obsGroup.append(add(named('obs:' + s.name, s.name, 36, '📺 ', '  —  ' + String(s.kind ?? ''))));
    }
  } else {
    // The socket's own words (port, library text) are the tooltip in English only; other languages see the phrase.
    const why = I18N.tMsg(String(st.obs?.error ?? ''));
    // The entry holds the sentence's head (up to its colon), never a cut through its menu path.
    const head = why.split(/[:：]/)[0].trim() || why;
    obsGroup.append(el('option', {disabled: true, value: '', title: I18N.lang === 'en' ? String(st.obs?.detail ?? '') : why},
      shorten(head, 56)));
  }
  groups.push(obsGroup);
  if (st.screens.length) {
    groups.push(el('optgroup', {label: t('Screens')},
      st.screens.map((s) => add(option('screen:' + s.id, '🖥 ' + screenLabel(s))))));
  }
  const windows = Array.isArray(v.windows) ? v.windows : [];
  if (windows.length) groups.push(el('optgroup', {label: t('Windows')}, windows.map((w) => add(windowOption(w)))));
  const src = source();
  if (src.startsWith('video:')) {
    const path = src.slice(6);
    groups.push(el('optgroup', {label: t('Debug')},
      add(el('option', {value: src, title: path}, '🎞 ' + isolate(path.split(/[\\/]/).pop())))));
  }
  // The source in use that the list lacks (marked, so the Play card names the source and leaves its state to the status).
  // No source yet (a first start): the picker says so, as the status does, rather than show another entry as chosen.
  const first = !src ? el('option', {value: '', disabled: true}, t('No window chosen: pick a source first.')) :
    !values.has(src) ?
      el('option', {value: src, title: src, 'data-missing': '1'}, t('{title}  (not available now)', {title: isolate(shorten(src))})) :
      null;
  pick.replaceChildren(...[first, ...groups].filter(Boolean));
  pick.value = src;
  if (obsOk) {
    const n = (st.obs.sources || []).length;
    setLine('obs-status', t('Connected to OBS — {n} source(s). Pick one marked 📺 above.', {n}), 'ok');
  } else {
    setLine('obs-status', t('Not connected: {error}', {error: I18N.tMsg(String(st.obs?.error ?? ''))}), 'warn');
  }
  renderCanvas();
  renderParts();
  renderCardSound();
  updateGlance();
}

function loadWindows() {
  const pick = $('source-list');
  // Every load starts from the one entry, so neither a refresh nor a failed one leaves an old list up.
  if (pick) pick.replaceChildren(option('', t('Looking for sources ...')));
  return fetchFor('list_sources', 'sources');
}

function chooseSource(value) {
  cfg.window_title = value;
  cfg.source_crop = null;
  panelHooks.forgetLatest?.();
  save(true);
  renderParts();
  st.inputsFilled = false;
  renderCardSound(true);
  renderOutputs();
  if (st.xbox && value === st.xbox) {
    invoke('open_xbox', {}).catch((e) => setLine('source-status', String(e), 'warn'));
  }
}

/* ---------- the game's part of a window ---------- */

const partText = (p) => (Array.isArray(p) && p.length === 4 ?
  t('{w}% × {h}% of the window', {w: Math.round(p[2] * 100), h: Math.round(p[3] * 100)}) : t('the whole window'));

function partRow(id, key, enabled, title) {
  const box = $(id);
  if (!box) return;
  const part = cfg[key];
  const choose = el('button', {type: 'button', disabled: !enabled, onclick: async () => {
    const r = await choosePart(title(), part);
    if (r === undefined) return;
    cfg[key] = r;
    save(true);
    renderParts();
  }}, t("Choose the game's part"));
  const whole = Array.isArray(part) ? el('button', {type: 'button', disabled: !enabled, onclick: () => {
    cfg[key] = null;
    save(true);
    renderParts();
  }}, t('Whole window')) : null;
  box.classList.toggle('greyed', !enabled);
  // replaceChildren writes a null as the text "null": the whole-window button is left out instead.
  // In the Arabic-script languages a colon leads to the part, where the others have a middle dot (read there as a
  // zero).
  const colon = ['fa', 'ar', 'ur'].includes(I18N.lang);
  box.replaceChildren(...[el('span', {}, t('Part of the window') + (colon ? ':' : '')), ' ',
    el('span', {class: 'part-text'}, (colon ? '' : '· ') + partText(part)),
    ' ', choose, ...(whole ? [' ', whole] : [])]);
}

function renderParts() {
  if (!cfg) return;
  const win = isWindowSource(source());
  partRow('source-part', 'source_crop', win, source);
  const hint = $('source-part-hint');
  if (hint) hint.hidden = !win;
  const ov = typeof cfg.overlay_window === 'string' ? cfg.overlay_window : '';
  partRow('overlay-part', 'overlay_crop', !!ov, () => ov);
  setLine('show-status', !ov && !win ?
    t("The source isn't a window, so there's nothing on this PC to draw over. Pick the window you watch the game in.") : '');
}

// The dialog over a window's picture: resolves to a part, null for the whole window, or undefined when cancelled.
function choosePart(title, current) {
  const screen = String(title).startsWith('screen:') ? st.screens.find((s) => 'screen:' + s.id === title) : null;
  const shown = String(title).startsWith('screen:') ? (screen ? screenLabel(screen) : t('Screen')) : String(title);
  let part = Array.isArray(current) && current.length === 4 ? [...current] : null;
  const msg = el('div', {class: 'part-msg'}, t('Getting a picture of the window ...'));
  const img = el('img', {alt: '', draggable: 'false'});
  const box = el('div', {class: 'part-box', hidden: true});
  const pic = el('div', {class: 'part-pic'}, img, box);
  const find = el('button', {type: 'button'}, t('Find the game picture'));
  const whole = el('button', {type: 'button'}, t('Whole window'));
  const cancel = el('button', {type: 'button'}, t('Cancel'));
  const use = el('button', {type: 'button', class: 'primary'}, t('Use this part'));
  const dlg = el('dialog', {id: 'part-dialog'},
    el('h3', {}, t("The game's part of "), I18N.quote(shown)), msg, pic,
    el('div', {class: 'ask-buttons'}, find, whole, cancel, use));
  document.body.append(dlg);
  const draw = () => {
    box.hidden = !part;
    if (!part) return;
    Object.assign(box.style, {left: part[0] * 100 + '%', top: part[1] * 100 + '%', width: part[2] * 100 + '%',
      height: part[3] * 100 + '%'});
  };
  draw();
  invoke('window_still', {title: String(title)}).then((v) => {
    img.src = v && typeof v.img === 'string' && v.img.startsWith('data:image/') ? v.img : '';
    msg.textContent = t('Drag a box around the game picture, or press Find to let the app look for what moves.');
  }, (e) => (msg.textContent = String(e)));
  const clamp = (x) => Math.max(0, Math.min(1, x));
  pic.addEventListener('pointerdown', (e) => {
    const r = pic.getBoundingClientRect();
    if (!r.width || !r.height) return;
    const at = (ev) => [clamp((ev.clientX - r.left) / r.width), clamp((ev.clientY - r.top) / r.height)];
    const [x0, y0] = at(e);
    const before = part ? [...part] : null;
    const near = 8 / Math.min(r.width, r.height);
    let mode = 'new';
    let fixed = [x0, y0];
    if (part) {
      const [px, py, pw, ph] = part;
      const corners = [[px, py], [px + pw, py], [px, py + ph], [px + pw, py + ph]];
      const i = corners.findIndex(([cx, cy]) => Math.abs(cx - x0) <= near && Math.abs(cy - y0) <= near);
      if (i >= 0) {
        mode = 'corner';
        fixed = corners[3 - i];
      } else if (x0 >= px && x0 <= px + pw && y0 >= py && y0 <= py + ph) {
        mode = 'move';
      }
    }
    pic.setPointerCapture?.(e.pointerId);
    const move = (ev) => {
      const [x, y] = at(ev);
      if (mode === 'move') {
        const [, , pw, ph] = before;
        part = [clamp(Math.min(1 - pw, before[0] + x - x0)), clamp(Math.min(1 - ph, before[1] + y - y0)), pw, ph];
      } else {
        part = [Math.min(fixed[0], x), Math.min(fixed[1], y), Math.abs(x - fixed[0]), Math.abs(y - fixed[1])];
      }
      draw();
    };
    const up = () => {
      pic.removeEventListener('pointermove', move);
      pic.removeEventListener('pointerup', up);
      if (part && (part[2] < 0.05 || part[3] < 0.05)) part = before;
      draw();
    };
    pic.addEventListener('pointermove', move);
    pic.addEventListener('pointerup', up);
  });
  return new Promise((resolve) => {
    const done = (v) => {
      if (dlg.open) dlg.close();
      dlg.remove();
      resolve(v);
    };
    dlg.addEventListener('cancel', (e) => {
      e.preventDefault();
      done(undefined);
    });
    find.onclick = async () => {
      find.disabled = true;
      msg.textContent = t('Looking for the moving picture ... (keep the game playing)');
      try {
        const found = await invoke('find_picture', {title: String(title)});
        if (Array.isArray(found) && found.length === 4) {
          part = found.map(Number);
          draw();
          msg.textContent = t('Found. Adjust the box if needed, then press Use this part.');
        } else {
          msg.textContent = t('Nothing moved enough to tell. Play the game for a moment (not paused) and try again, or drag a box yourself.');
        }
      } catch (e) {
        msg.textContent = String(e);
      }
      find.disabled = false;
    };
    whole.onclick = () => done(null);
    cancel.onclick = () => done(undefined);
    use.onclick = () => done(part);
    dlg.showModal();
  });
}

/* ---------- capture card sound ---------- */

function renderCardSound(refresh) {
  const box = $('card-sound');
  if (!box || !cfg) return;
  box.hidden = !isDevice();
  if (box.hidden) return;
  const on = cfg.card_sound !== false;
  $('card-sound-on').checked = on;
  $('card-sound-more').hidden = !on;
  const vol = $('card-sound-volume');
  vol.value = String(typeof cfg.card_sound_volume === 'number' ? cfg.card_sound_volume : 100);
  const pick = $('card-sound-input');
  if (on && (refresh || !pick.options.length)) fillInputs();
  if (!on) setLine('card-sound-status', '');
}

async function fillInputs() {
  const pick = $('card-sound-input');
  let inputs = [];
  try {
    const r = await invoke('sound_inputs', {});
    inputs = r && Array.isArray(r.inputs) ? r.inputs.map(String) : [];
  } catch {
    inputs = [];
  }
  const stored = typeof cfg.card_sound_input === 'string' ? cfg.card_sound_input : '';
  const opts = [option('', t("Automatic (the card's own)")), ...inputs.map((n) => named(n, n))];
  if (stored && !inputs.includes(stored)) {
    opts.push(el('option', {value: stored, title: stored}, t('{title}  (not available now)', {title: isolate(stored)})));
  }
  pick.replaceChildren(...opts);
  pick.value = stored;
}

function cardSoundStatus(v, err) {
  if (!cfg || !isDevice() || cfg.card_sound === false) return setLine('card-sound-status', '');
  if (err !== undefined) return;
  const s = String(v ?? '');
  const bar = s.indexOf('|');
  const word = bar < 0 ? s : s.slice(0, bar);
  const detail = bar < 0 ? '' : s.slice(bar + 1);
  const texts = {
    playing: () => t('Playing the sound of "{name}".', {name: detail}),
    none: () => t('No sound input found for this capture card: pick it in the list.'),
    missing: () => t('The sound input "{name}" isn\'t connected.', {name: detail}),
    error: () => t("The card's sound couldn't play: {e}", {e: detail}),
  };
  setLine('card-sound-status', texts[word] ? texts[word]() : t('Starting ...'), word === 'error' ? 'warn' : word === 'playing' ? 'ok' : '');
}

/* ---------- OBS connection and canvas ---------- */

function renderCanvas() {
  const box = $('obs-canvas');
  if (!box) return;
  const c = st.obs && st.obs.ok === true && st.obs.canvas && typeof st.obs.canvas === 'object' ? st.obs.canvas : null;
  if (!c) {
    box.replaceChildren(t('Connect to OBS in the Source tab to see your canvas size here.'));
    return;
  }
  box.replaceChildren(t('Your OBS canvas (width × height):'), ' ', el('b', {}, `${Number(c.w)} × ${Number(c.h)}`), ' ',
    el('div', {class: 'hint'}, t('Set in OBS: Settings → Video → Base (Canvas) Resolution')));
}

async function connectObs() {
  setLine('obs-status', t('Connecting ...'));
  await saveNow();
  loadWindows();
}

/* ---------- virtual camera ---------- */

function vcamStatus(v, err) {
  if (!cfg || cfg.virtual_camera !== true) return setLine('vcam-status', '');
  if (err !== undefined) return setLine('vcam-status', err, 'warn');
  setLine('vcam-status', v ? I18N.tMsg(String(v)) : t('Starting ...'));
}

/* ---------- TVs ---------- */

function updateTvs(v, err) {
  const list = $('tv-list');
  if (err !== undefined) {
    st.tvsError = err;
    if (list) list.replaceChildren(el('div', {class: 'warn'}, err));
    return;
  }
  st.tvs = Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : [];
  st.tvsError = '';
  // The rows are replaced only when what they show changed, so a row being used is not disturbed.
  const key = JSON.stringify(st.tvs.map((x) => [x.id, x.name, x.online, x.on]));
  if (list && key !== st.lastTvs) {
    st.lastTvs = key;
    list.replaceChildren(...(st.tvs.length ? [el('div', {class: 'sub'}, t('Connected TVs'))] : []),
      ...st.tvs.map(tvRow));
  }
  renderPill();
  renderOutputs();
}

function tvRow(tv) {
  const sw = el('input', {type: 'checkbox', title: t('Show the translations on this TV')});
  sw.checked = tv.on !== false;
  sw.onchange = () => setTvOn(tv.id, sw.checked);
  const remove = el('button', {type: 'button'}, t('Remove'));
  remove.onclick = async () => {
    remove.disabled = true;
    try {
      await invoke('remove_tv', {id: String(tv.id)});
    } catch (e) {
      log({error: String(e)});
    }
    fetchFor('list_tvs', 'tvs');
  };
  return el('div', {class: 'tv-row', 'data-id': String(tv.id)}, el('span', {class: 'tv-name'}, '📺 ' + String(tv.name ?? '')), ' ',
    tv.online ? el('span', {class: 'ok'}, t('Online')) :
      el('span', {class: 'off', title: t("The TV app isn't open, or the TV can't reach this PC")}, t('Offline')),
    ' ', el('label', {class: 'switch'}, sw), ' ', remove);
}

async function setTvOn(id, on) {
  try {
    await invoke('set_tv_on', {id: String(id), on});
  } catch (e) {
    log({error: String(e)});
  }
  fetchFor('list_tvs', 'tvs');
}

function renderPill() {
  const pill = $('tv-pill');
  if (!pill) return;
  const m = st.tvs.length;
  pill.hidden = m === 0;
  const n = st.tvs.filter((x) => x.online).length;
  pill.textContent = `📺 ${n}/${m}`;
  pill.title = t('TVs showing the translation now: {n} of {m}', {n, m});
  pill.classList.toggle('ok', n > 0);
}

// Turns the LAN page on when it is off, then waits for its address: whether sharing is ready.
async function sharingReady() {
  if (cfg.lan_page !== true) {
    cfg.lan_page = true;
    $('lan-on') && ($('lan-on').checked = true);
    await saveNow();
  }
  for (let i = 0; i < 25; ++i) {
    try {
      const info = await invoke('lan_info', {});
      if (info && info.url) {
        updateLan(info);
        return true;
      }
    } catch {
      // asked again
    }
    await new Promise((r) => setTimeout(r, 300));
  }
  return false;
}

const ADDRESS = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}(:\d{1,5})?$/;

function connectRow(tv, typed) {
  const address = typed ? el('input', {type: 'text', class: 'tv-address', placeholder: '192.168.1.30', title: t("The TV's address")}) : null;
  // Read as typed, left to right ('123 456', not '456 123').
  const code = el('input', {type: 'text', class: 'tv-code', dir: 'ltr', inputmode: 'numeric', maxlength: '7', placeholder: '000 000',
    title: t('The code shown on the TV')});
  const go = el('button', {type: 'button'}, t('Connect'));
  const msg = el('div', {class: 'tv-msg'});
  const row = el('div', {class: 'tv-find'}, tv ? el('span', {class: 'tv-name'}, '📺 ' + String(tv.name ?? '')) : null,
    address, ' ', code, ' ', go, msg);
  const connect = async () => {
    const where = typed ? address.value.trim() : String(tv.address ?? '');
    if (typed && !ADDRESS.test(where)) {
      msg.textContent = t("That isn't an address like 192.168.1.20.");
      return;
    }
    go.disabled = true;
    msg.textContent = t('Connecting…');
    if (!(await sharingReady())) {
      msg.textContent = t("Sharing on the home network couldn't start.");
      go.disabled = false;
      return;
    }
    try {
      const name = await invoke('connect_tv', {address: where, code: code.value});
      row.remove();
      if (tv) st.listed.delete(tv.id);
      fetchFor('list_tvs', 'tvs');
      log({info: t('Connected to {name}', {name: String(name)})});
    } catch (e) {
      const k = String(e);
      msg.textContent = k === 'wrong_code' ? t('Wrong code. Check the code on the TV.') :
        k === 'too_many' ? t('Too many tries: the TV shows a new code.') :
          k === 'no_answer' ? t("The TV didn't answer. Is Quorvel still open on it?") : k;
      go.disabled = false;
    }
  };
  go.onclick = connect;
  code.addEventListener('keydown', (e) => e.key === 'Enter' && connect());
  return row;
}

async function findTvs() {
  const gen = ++st.search;
  const box = $('tv-found');
  const button = $('tv-connect');
  button.disabled = true;
  st.listed.clear();
  box.replaceChildren(el('div', {class: 'tv-looking'}, t('Looking for TVs…')));
  await sharingReady();
  const end = Date.now() + 40000;
  let first = true;
  while (gen === st.search) {
    try {
      const found = await invoke('find_tvs', {});
      if (gen !== st.search) return;
      for (const tv of Array.isArray(found) ? found : []) {
        if (!tv || tv.connected || st.listed.has(tv.id) || st.tvs.some((x) => x.id === tv.id)) continue;
        st.listed.add(tv.id);
        box.querySelector('.tv-looking')?.remove();
        const row = connectRow(tv, false);
        box.append(row);
        if (!box.contains(document.activeElement)) row.querySelector('.tv-code').focus();
      }
    } catch (e) {
      if (gen !== st.search) return;
    }
    if (first) {
      first = false;
      button.disabled = false;
    }
    if (Date.now() + 3000 > end) break;
    await new Promise((r) => setTimeout(r, 3000));
  }
  if (gen !== st.search) return;
  box.querySelector('.tv-looking')?.remove();
  if (!box.querySelector('.tv-find')) {
    box.append(el('div', {class: 'tv-none'}, t('No TV is waiting. Open Quorvel on the TV, on the same network as this PC.')));
  }
}

function typeAddress() {
  const box = $('tv-found');
  const have = box.querySelector('.tv-address');
  if (have) return have.focus();
  box.querySelector('.tv-none')?.remove();
  const row = connectRow(null, true);
  box.prepend(row);
  row.querySelector('.tv-address').focus();
}

/* ---------- the LAN live page ---------- */

function updateLan(v, err) {
  const box = $('lan-box');
  if (!box || !cfg) return;
  if (err !== undefined) return box.replaceChildren(el('div', {class: 'warn'}, err));
  if (cfg.lan_page !== true) {
    return box.replaceChildren(t('Off. Turn it on to read the live translations on another device on your home network.'));
  }
  if (!v || !v.url) {
    return box.replaceChildren(v && v.error ?
      t("The page couldn't start ({error}). Another program may be using this port.", {error: String(v.error)}) :
      t('Starting… If Windows asks, allow the app on private networks.'));
  }
  // An address keeps its own left-to-right order inside right-to-left text.
  const link = el('a', {href: '#', dir: 'ltr', title: t('Open in your browser')}, String(v.url));
  link.onclick = (e) => {
    e.preventDefault();
    invoke('open_lan_page', {}).catch((x) => log({error: String(x)}));
  };
  // The QR code is shown as a picture of its own, never inserted as markup.
  const qr = typeof v.qr === 'string' && v.qr.trim().startsWith('<svg') ?
    el('img', {class: 'lan-qr', width: '132', height: '132', alt: '',
      src: 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(v.qr)}) : null;
  box.replaceChildren(...[el('div', {}, t('Open this address on a phone, tablet or computer on the same Wi-Fi:')), link, qr].filter(Boolean));
}

/* ---------- outputs ---------- */

function setOutput(key, on) {
  cfg[key] = on;
  renderOutputs();
  panelHooks.drawLayer();
  saveNow();
}

function renderOutputs() {
  if (!cfg) return;
  const dev = $('out-device');
  if (dev) dev.checked = cfg.device_overlays !== false;
  const obs = $('out-obs');
  if (obs) obs.checked = cfg.obs_overlays !== false;
  const note = $('ps-outputs-note');
  if (note) {
    note.textContent = cfg.overlays_enabled === false ? t('Overlays are off for everything: turn on Overlays at the top.') :
      t('Turn each one on or off at any time, even while translating.');
    note.classList.toggle('warn', cfg.overlays_enabled === false);
  }
  const list = $('ps-outputs');
  if (!list) return;
  const rows = [['device_overlays', t('Overlays on this PC'), cfg.device_overlays !== false],
    ...st.tvs.map((x) => ['tv:' + x.id, '📺 ' + String(x.name ?? ''), x.on !== false, x.online]),
    ['obs_overlays', t('OBS'), cfg.obs_overlays !== false]];
  const key = JSON.stringify(rows);
  if (key === st.lastOutputs) return;
  st.lastOutputs = key;
  list.replaceChildren(...rows.map(([id, label, on, online]) => {
    const box = el('input', {type: 'checkbox'});
    box.checked = on;
    box.onchange = () => (id.startsWith('tv:') ? setTvOn(id.slice(3), box.checked) : setOutput(id, box.checked));
    return el('label', {class: 'switch out', 'data-out': id}, box, el('span', {}, label),
      online === undefined ? null : el('span', {class: online ? 'dot on' : 'dot'}));
  }));
}

/* ---------- the overlay window ---------- */

// The overlay picker from a list_windows reply (none: asked here) and list_screens; a failing list is left out.
async function loadOverlayWindows(given, failed) {
  const pick = $('overlay-window');
  if (!pick || !cfg) return;
  let windows = given;
  let screens = [];
  if (given === undefined && failed === undefined) {
    try {
      windows = await invoke('list_windows', {});
    } catch {
      windows = [];
    }
  }
  try {
    screens = await invoke('list_screens', {});
  } catch {
    screens = [];
  }
  const ov = typeof cfg.overlay_window === 'string' ? cfg.overlay_window : '';
  const opts = [option('', t('The source window'))];
  const values = new Set(['']);
  if (Array.isArray(screens) && screens.length) {
    opts.push(el('optgroup', {label: t('Screens')}, screens.map((s) => {
      values.add('screen:' + s.id);
      return option('screen:' + s.id, '🖥 ' + screenLabel(s));
    })));
  }
  for (const w of Array.isArray(windows) ? windows : []) {
    values.add(String(w.title));
    opts.push(windowOption(w));
  }
  if (ov && !values.has(ov)) {
    opts.splice(1, 0, el('option', {value: ov, title: ov}, t('{title}  (not available now)', {title: isolate(shorten(ov))})));
  }
  pick.replaceChildren(...opts);
  pick.value = ov;
}

/* ---------- events ---------- */

function onLanControl(p) {
  if (!cfg || !p || typeof p !== 'object') return;
  if (typeof p.overlays_enabled === 'boolean') cfg.overlays_enabled = p.overlays_enabled;
  if (typeof p.live_translations === 'boolean') cfg.live_translations = p.live_translations;
  if (typeof p.target_lang === 'string' && p.target_lang !== cfg.target_lang) {
    cfg.target_lang = p.target_lang;
    setLang(cfg.target_lang);
    panelHooks.forgetLatest?.();
    panelHooks.renderLangs();
    panelHooks.renderServices();
    panelHooks.renderProfile();
  }
  if (p.shown !== undefined) cfg.shown = p.shown;
  if (p.profile === cfg.profile && p.areas && typeof p.areas === 'object') {
    for (const a of Array.isArray(cfg.areas) ? cfg.areas : []) {
      if (a && typeof p.areas[a.id] === 'boolean') a.enabled = p.areas[a.id];
    }
    if (p.more !== undefined) {
      cfg.profile_opts = cfg.profile_opts && typeof cfg.profile_opts === 'object' ? cfg.profile_opts : {};
      cfg.profile_opts.more = p.more;
    }
    panelHooks.profileBack();
  }
  $('overlays-on').checked = cfg.overlays_enabled !== false;
  $('live-on').checked = cfg.live_translations !== false;
  $('log-paused').hidden = cfg.live_translations !== false;
  renderOutputs();
  panelHooks.renderAreas();
  panelHooks.renderPages();
  panelHooks.drawLayer();
  updateGlance();
}

async function onSource(p) {
  if (!cfg || !p || typeof p !== 'object') return;
  Object.assign(cfg, p);
  $('overlays-on').checked = cfg.overlays_enabled !== false;
  panelHooks.qualityPickers?.();
  renderOutputs();
  updateGlance();
  await loadWindows();
  updateGlance();
}

/* ---------- the tabs' forms ---------- */

function check(id, checked, label, onchange) {
  const box = el('input', {type: 'checkbox', id});
  box.checked = checked;
  box.onchange = () => onchange(box.checked);
  return el('label', {class: 'switch'}, box, el('span', {}, label));
}

// The source comes first in its tab: the picker, the card's sound and the OBS connection stand right under the
// source tabs and the status line, above the product's boxes and the long Timing form (drawn earlier, at the end).
function sourceSection(id, title, after) {
  const fresh = !$(id);
  const box = section('tab-source', id, title);
  if (fresh) {
    const anchor = $(after);
    if (anchor) anchor.after(box);
    else $('tab-source').prepend(box);
  }
  return box;
}

function renderSourceTab() {
  const pickBox = sourceSection('source-section', t('Picture source'), 'src-status');
  if (!$('source-list')) {
    const pick = el('select', {id: 'source-list'}, option('', t('Looking for sources ...')));
    pick.onchange = () => chooseSource(pick.value);
    const refresh = el('button', {type: 'button', id: 'source-refresh', title: t('Refresh')}, '⟳');
    refresh.onclick = async () => {
      await saveNow();
      loadWindows();
    };
    pickBox.append(el('div', {class: 'row'}, pick, ' ', refresh), line('source-status'),
      el('div', {id: 'source-part', class: 'part-row'}),
      el('div', {id: 'source-part-hint', class: 'hint'},
        t('For an app that shows the game with its own panels and buttons around it (a streaming or upscaling app): read only the game.')));
  }
  const sound = sourceSection('card-sound', t('Capture card sound'), 'source-section');
  if (!$('card-sound-on')) {
    const on = el('input', {type: 'checkbox', id: 'card-sound-on'});
    on.onchange = () => {
      cfg.card_sound = on.checked;
      save(true);
      renderCardSound(true);
    };
    const input = el('select', {id: 'card-sound-input'});
    let later = null;
    input.onchange = () => {
      cfg.card_sound_input = input.value;
      clearTimeout(later);
      later = setTimeout(() => save(true), 800);
    };
    const vol = el('input', {type: 'range', id: 'card-sound-volume', min: '0', max: '100', step: '5', title: t('Volume')});
    vol.oninput = () => {
      cfg.card_sound_volume = Number(vol.value);
      save(false);
    };
    sound.append(el('label', {class: 'switch'}, on, el('span', {}, t("Play the card's sound on this PC"))),
      el('div', {id: 'card-sound-more'}, input, ' ', vol), line('card-sound-status'));
  }
  const obs = sourceSection('obs-section', t('OBS'), 'card-sound');
  if (!$('obs-port')) {
    const port = el('input', {type: 'text', id: 'obs-port', inputmode: 'numeric', value: String(cfg.obs_port ?? 4455)});
    port.oninput = () => {
      const n = Number(port.value);
      cfg.obs_port = Number.isInteger(n) && n >= 1 && n <= 65535 ? n : 4455;
      save(false);
    };
    const pw = el('input', {type: 'password', id: 'obs-password', value: String(cfg.obs_password ?? ''), autocomplete: 'off'});
    pw.oninput = () => {
      cfg.obs_password = pw.value;
      save(false);
    };
    pw.addEventListener('keydown', (e) => e.key === 'Enter' && connectObs());
    obs.append(el('div', {class: 'hint'}, htmlPhrase(t('To read OBS sources, turn on <b>Tools → WebSocket Server Settings → Enable WebSocket server</b> in OBS, then enter its port and password below and press <b>Connect</b>.'))),
      el('label', {}, t('Port'), ' ', port), ' ', el('label', {}, t('Password'), ' ', pw), ' ',
      el('button', {type: 'button', id: 'obs-connect', onclick: connectObs}, t('Connect')),
      line('obs-status'),
      el('div', {id: 'obs-card-hint', class: 'hint'}, htmlPhrase(t('Capture card already used by OBS? OBS keeps it to itself — pick the card\'s <b>OBS source</b> instead.'))));
    setLine('obs-status', t('Not connected yet.'));
  }
  $('obs-card-hint').hidden = !!isPlayer();
}

function renderShowTab() {
  const tab = 'tab-show';
  const ov = section(tab, 'overlay-section', t('Overlays on this PC'),
    t("The translations are drawn over the game's window. Pick another window when you read the picture from a capture card, OBS or another app's camera, but watch the game in this window."));
  if (!$('out-device')) {
    const box = el('input', {type: 'checkbox', id: 'out-device'});
    box.onchange = () => setOutput('device_overlays', box.checked);
    const pick = el('select', {id: 'overlay-window'}, option('', t('The source window')));
    pick.onchange = () => {
      cfg.overlay_window = pick.value;
      cfg.overlay_crop = null;
      save(true);
      renderParts();
    };
    ov.append(el('label', {class: 'switch'}, box, el('span', {}, t('Show the overlays on this PC'))),
      el('div', {class: 'row'}, pick, ' ', el('button', {type: 'button', title: t('Refresh'), onclick: () => loadOverlayWindows()}, '⟳')),
      el('div', {id: 'overlay-part', class: 'part-row'}), line('show-status'));
  }
  const cam = section(tab, 'vcam-section', t('Virtual camera'),
    t("Sends the game with its translations to other apps as a camera picture. This Linux build writes the picture into shared memory (in the OBS virtual camera's layout) and adds no camera to the system: an app sees it only through a program that reads that memory."));
  if (!$('vcam-on')) {
    cam.append(check('vcam-on', cfg.virtual_camera === true, t('Send as a camera'), (on) => {
      cfg.virtual_camera = on;
      save(false);
      vcamStatus('');
      setTimeout(() => fetchFor('vcam_status', 'vcam'), 600);
    }), line('vcam-status'));
  }
  const tvs = section(tab, 'tv-section', t('Show on a TV'),
    t('The translations over the game on a Google TV, Android TV, LG or Samsung TV, with the Quorvel app. Open the app on the TV, then connect it here with the code it shows.'));
  if (!$('tv-list')) {
    tvs.append(el('div', {id: 'tv-list'}),
      el('div', {class: 'row'}, el('button', {type: 'button', id: 'tv-connect', onclick: findTvs}, t('Connect a TV')), ' ',
        el('button', {type: 'button', id: 'tv-type', onclick: typeAddress}, t("Type the TV's address"))),
      el('div', {id: 'tv-found'}));
  }
  const lan = section(tab, 'lan-section', t('Live translations on other devices'));
  if (!$('lan-on')) {
    lan.append(check('lan-on', cfg.lan_page === true, t('Share on my home network'), (on) => {
      cfg.lan_page = on;
      save(false);
      updateLan(null);
      setTimeout(() => fetchFor('lan_info', 'lanInfo'), 900);
    }), el('div', {id: 'lan-box'}), check('lan-control', cfg.lan_control !== false, t('Allow changes from that page'), (on) => {
      cfg.lan_control = on;
      save(false);
    }), el('div', {class: 'hint'}, t('Lets the page switch the overlays and the live translations, and show or hide read areas and game pages.')));
  }
  const obs = section(tab, 'obs-page-section', t('OBS'));
  if (!$('out-obs')) {
    const box = el('input', {type: 'checkbox', id: 'out-obs'});
    box.onchange = () => setOutput('obs_overlays', box.checked);
    const url = el('input', {type: 'text', id: 'obs-url', readonly: true, dir: 'ltr'});
    const copy = el('button', {type: 'button', id: 'obs-copy'}, t('Copy'));
    copy.onclick = async () => {
      try {
        await navigator.clipboard.writeText(url.value);
      } catch {
        url.select();
        document.execCommand('copy');
      }
      copy.textContent = t('Copied ✓');
      setTimeout(() => (copy.textContent = t('Copy')), 1500);
    };
    obs.append(el('label', {class: 'switch'}, box, el('span', {}, t('Show the translations in OBS'))),
      el('div', {class: 'hint'}, htmlPhrase(t('Show the translation in OBS: add a <b>Browser Source</b> above your capture card source with this URL, width and height the same as your canvas (e.g. 1920 × 1080):'))),
      el('div', {class: 'row'}, url, ' ', copy), el('div', {id: 'obs-canvas'}));
  }
  $('obs-url').value = 'http://127.0.0.1:' + Number(cfg.obs_page_port ?? 0) + '/obs';
  renderCanvas();
}

function renderForms() {
  if (!cfg) return;
  renderSourceTab();
  renderShowTab();
  renderParts();
  renderCardSound();
  renderOutputs();
}

panelHooks.renderOutputs = renderOutputs;
panelHooks.sources = renderSources;
panelHooks.windows = (v, err) => {
  loadOverlayWindows(err === undefined ? v : [], err);
};
panelHooks.tvs = updateTvs;
panelHooks.lanInfo = updateLan;
panelHooks.vcam = vcamStatus;
panelHooks.cardSound = cardSoundStatus;
panelHooks.fillObs = renderForms;
panelHooks.loadWindows = loadWindows;
listen('lan-control', onLanControl);
listen('tesmir-source', onSource);
$('tv-pill')?.addEventListener('click', () => {
  setMode('setup');
  openTab('show');
});

// On window for the page tests, which open the part picker over a window of their own.
Object.assign(window, {choosePart});
