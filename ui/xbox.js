// The Xbox under the Source tab's source list: the row that opens Microsoft's web player while its window is the
// source, and the Xbox panel while either Xbox player is: the choice of player, the sign-in with a short code, the
// console chosen once, and its sound, controllers and stream quality. The panel is drawn again from the status each
// time ("xbox" events included) and keeps the keyboard focus where it was. Gamertags, console names, kinds, power
// texts, service errors, the code and its address go into the page as text, never as markup.
import {addBox, know, nativeIsSource, players, qualityRows, redrawBox, soundRows, source, webIsSource}
  from './consoles.js';
import {$, ask, el, noop, setMode} from './app.js';
import {I18N, t} from './i18n.js';
import {setFull} from './preview.js';

const st = {status: null, consoles: null, searching: false, message: '', changing: false, copied: false};

const MODELS = {
  XboxSeriesX: 'Xbox Series X', XboxSeriesS: 'Xbox Series S', XboxOne: 'Xbox One', XboxOneS: 'Xbox One S',
  XboxOneX: 'Xbox One X',
};
const text = (v) => (typeof v === 'string' ? v : '');

// "On", "Asleep" or "Off" from the console's power text, case ignored.
function powerText(power) {
  const p = text(power).toLowerCase();
  if (p === 'on') return t('On');
  if (p.includes('standby')) return t('Asleep');
  return t('Off');
}
// The device-code address as the user types it: without "https://" and a leading "www.".
const shortAddress = (uri) => text(uri).replace(/^https:\/\//i, '').replace(/^www\./i, '');

/* ---------- which panel shows ---------- */

function boxes() {
  let row = $('xbox-web-row');
  let panel = $('xbox-panel');
  const list = $('source-section');
  if (!list) return {row, panel};
  if (!row) {
    row = el('div', {id: 'xbox-web-row', class: 'pl-box', hidden: true},
      el('p', {class: 'hint'}, t("Sign in with your Microsoft account in the player's window, choose your console and play there. A controller connected to this PC plays in it.")),
      el('button', {type: 'button', id: 'xbox-web-open', onclick: openPlayer}, t('Open the Xbox player')));
    list.after(row);
  }
  if (!panel) {
    panel = el('section', {id: 'xbox-panel', class: 'pl-box xbox-panel', hidden: true});
    row.after(panel);
  }
  return {row, panel};
}

// A failure to open the web player shows in the source status line, in the interface language, until the source
// changes.
function openPlayer() {
  invoke('open_xbox', {}).catch((e) => {
    const line = $('source-status');
    if (!line) return;
    line.textContent = I18N.tMsg(String(e));
    line.classList.add('warn');
    line.dataset.xboxError = '1';
  });
}
document.addEventListener('change', (e) => {
  const line = $('source-status');
  if (!e.target || e.target.id !== 'source-list' || !line || line.dataset.xboxError !== '1') return;
  delete line.dataset.xboxError;
  line.textContent = '';
  line.classList.remove('warn');
});

// The program's own player shows the panel once its status came (a failure leaves the panel as it was); the web
// player's needs none.
async function statusFirst() {
  if (!nativeIsSource()) return true;
  try {
    const status = await invoke('xbox_status', {});
    st.status = status && typeof status === 'object' ? status : null;
    return true;
  } catch {
    return false;
  }
}
addBox({id: 'xbox-web-row', box: () => boxes().row, draw: noop});
addBox({id: 'xbox-panel', box: () => boxes().panel, ready: statusFirst, draw: () => draw()});

/* ---------- drawing ---------- */

function draw() {
  const panel = $('xbox-panel');
  if (!panel || panel.hidden) return;
  redrawBox(panel, build().filter(Boolean));
  if (listWanted() && st.consoles === null && !st.searching) search();  // once, when the list first shows
}
// Signed in with no console chosen yet, or while changing it.
function listWanted() {
  const s = st.status || {};
  return !webIsSource() && s.signed_in === true && (!(s.console && typeof s.console === 'object') || st.changing);
}

function step(n, title, done, open, ...body) {
  return el('div', {class: 'xbox-step' + (done ? ' done' : '') + (open ? ' open' : ''), 'data-step': String(n)},
    el('div', {class: 'xbox-step-head'}, el('span', {class: 'badge'}, done ? '✓' : I18N.num(n)), ' ',
      el('span', {class: 'xbox-step-title'}, title)),
    open ? el('div', {class: 'xbox-step-body'}, ...body) : null);
}
const errorLine = (message) => (message ? el('p', {class: 'xbox-error warn'}, I18N.tMsg(message)) : null);
const button = (id, label, onclick, attrs = {}) => el('button', {type: 'button', id, onclick, ...attrs}, label);

function playerToggles() {
  const toggle = (id, value, label) => value ? el('button', {
    type: 'button', id, class: 'xbox-toggle' + (source() === value ? ' on' : ''),
    'aria-pressed': source() === value ? 'true' : 'false',
    onclick: () => source() !== value && switchSource(value),
  }, label) : null;
  return el('div', {class: 'xbox-players'}, el('h3', {}, t('Xbox player')),
    el('div', {class: 'row'}, toggle('xbox-use-native', players.native, t("Quorvel's player (recommended)")), ' ',
      toggle('xbox-use-web', players.web, t("Microsoft's web player"))));
}

// As choosing it in the source list: the list's own change does the rest (the web player opens with it).
function switchSource(value) {
  const pick = $('source-list');
  if (!pick) return;
  pick.value = value;
  pick.dispatchEvent(new Event('change', {bubbles: true}));
}

function onceBox() {
  return el('div', {class: 'xbox-once'}, el('div', {class: 'xbox-once-title'}, t('On the Xbox, once')),
    el('ul', {},
      el('li', {}, t('Settings › Devices & connections › Remote features: turn on Enable remote features.')),
      el('li', {}, t('Settings › General › Power options: choose Sleep, so the player can wake the console.')),
      el('li', {}, t('Sign in on the Xbox with the same Microsoft account as in the player.'))));
}

function signInBody(s) {
  const code = s.code && typeof s.code === 'object' ? s.code : null;
  if (!code) {
    return [errorLine(text(s.error)),
      el('p', {}, t("No password in Quorvel: you type a short code on Microsoft's page, on this PC or your phone.")),
      button('xbox-get-code', s.error ? t('Get a new code') : t('Get a code'), getCode)];
  }
  return [errorLine(text(s.error)),
    el('p', {}, t('On any device, go to {uri} and type this code:', {uri: shortAddress(code.uri)})),
    el('div', {class: 'xbox-code', dir: 'ltr'}, text(code.code)),
    el('div', {class: 'row'}, button('xbox-open-link', t('Open the page'), () => invoke('xbox_open_link', {}).catch(noop)),
      ' ', button('xbox-copy-code', st.copied ? t('Copied.') : t('Copy the code'), () => copyCode(text(code.code)))),
    el('p', {class: 'xbox-waiting'}, el('span', {class: 'spinner'}), ' ', t('Waiting for you to sign in…')),
    button('xbox-cancel-code', t('Cancel'), async () => {
      await invoke('xbox_cancel_sign_in', {}).catch(noop);
      await refresh();
    })];
}

function consoleRow(c, i) {
  const model = MODELS[text(c.kind)];
  return el('div', {class: 'xbox-console row'},
    el('span', {class: 'xbox-console-name'}, text(c.name) || 'Xbox'),
    el('span', {class: 'muted'}, ' · ' + [model, powerText(c.power)].filter(Boolean).join(' · ')), ' ',
    button('xbox-choose-' + i, t('Choose'), () => choose(c)));
}

function consoleList() {
  const rows = [];
  if (st.searching) {
    rows.push(el('p', {class: 'xbox-searching'}, el('span', {class: 'spinner'}), ' ', t('Looking for your consoles…')));
  } else {
    (st.consoles || []).forEach((c, i) => rows.push(consoleRow(c, i)));
    if (!(st.consoles || []).length && !st.message) {
      rows.push(el('p', {class: 'muted'}, t('No console on this account yet. On the Xbox, turn on Settings › Devices & connections › Remote features, then search again.')));
    }
    rows.push(errorLine(st.message));
    rows.push(el('div', {class: 'row'}, button('xbox-search', t('Search again'), search), st.changing ? ' ' : null,
      st.changing ? button('xbox-change-cancel', t('Cancel'), () => {
        st.changing = false;
        draw();
      }) : null));
  }
  return rows;
}

function signedInHead(s) {
  const name = text(s.gamertag);
  return el('div', {class: 'row'}, el('span', {}, name ? t('Signed in as {name}', {name}) : t('Signed in')), ' ',
    button('xbox-sign-out', t('Sign out'), signOut));
}

function chosenCards(s) {
  const c = s.console;
  const pads = el('input', {type: 'checkbox', id: 'xbox-controllers'});
  pads.checked = s.controllers !== false;
  pads.onchange = () => invoke('xbox_set_controllers', {on: pads.checked}).catch(noop);
  const gamertag = text(s.gamertag);
  return [
    el('div', {class: 'xbox-card done'},
      el('div', {class: 'xbox-card-title'}, el('b', {}, text(c.name) || 'Xbox'), ' ', '✓ ' + t('Chosen'),
        gamertag ? ' · ' + gamertag : ''),
      el('p', {class: 'hint'}, t('While the Xbox is the picture source, the app plays from it with Remote Play. If it is asleep, it is woken.')),
      el('div', {class: 'row'}, button('xbox-change', t('Change console'), () => {
        st.changing = true;
        search();
      }), ' ', button('xbox-sign-out', t('Sign out'), signOut))),
    el('div', {class: 'xbox-card'},
      ...soundRows('xbox', t("Play the Xbox's sound on this PC"), s, 'xbox_set_sound'),
      el('label', {class: 'switch'}, pads, el('span', {}, t('Controllers connected to this PC play on the Xbox'))),
      ...qualityRows('xbox-quality', 'xbox_resolution')),
    el('p', {class: 'hint xbox-foot'}, t('Use Play to play full screen.')),
  ];
}

function build() {
  const out = [playerToggles()];
  if (webIsSource()) return out;
  const s = st.status || {};
  if (s.signed_in !== true) {
    out.push(step(1, t('Sign in to Microsoft'), false, true, ...signInBody(s)),
      step(2, t('Choose your Xbox'), false, false), onceBox());
    return out;
  }
  if (listWanted()) {
    out.push(step(1, t('Sign in to Microsoft'), true, true, signedInHead(s)),
      step(2, t('Choose your Xbox'), false, true, errorLine(text(s.error)), ...consoleList()), onceBox());
    return out;
  }
  out.push(errorLine(text(s.error)), ...chosenCards(s));
  return out;
}

/* ---------- actions ---------- */

async function refresh() {
  try {
    const s = await invoke('xbox_status', {});
    st.status = s && typeof s === 'object' ? s : null;
  } catch {
    // the panel stays as it was
  }
  draw();
}

async function getCode() {
  try {
    const s = await invoke('xbox_sign_in', {});
    if (s && typeof s === 'object') st.status = s;
  } catch (e) {
    st.status = {...(st.status || {}), code: null, error: String(e)};
  }
  st.copied = false;
  draw();
}

async function copyCode(code) {
  try {
    await navigator.clipboard.writeText(code);
  } catch {
    return;
  }
  st.copied = true;
  draw();
}

// The account's consoles: the list emptied and drawn, then the answer (a failure: none, and its message).
async function search() {
  st.searching = true;
  st.consoles = [];
  st.message = '';
  draw();
  try {
    const list = await invoke('xbox_consoles', {});
    st.consoles = Array.isArray(list) ? list.filter((c) => c && typeof c === 'object') : [];
  } catch (e) {
    st.consoles = [];
    st.message = String(e);
  }
  st.searching = false;
  draw();
}

async function choose(c) {
  st.changing = false;
  await invoke('xbox_choose', {console: {id: text(c.id), name: text(c.name), kind: text(c.kind)}}).catch(noop);
  await refresh();
}

async function signOut() {
  if (!(await ask(t('Sign out of Microsoft in Quorvel? You can sign in again with a new code.'), t('Sign out')))) return;
  st.consoles = null;
  st.searching = false;
  st.message = '';
  st.changing = false;
  st.copied = false;
  await invoke('xbox_sign_out', {}).catch(noop);
  await refresh();
}

/* ---------- wiring ---------- */

listen('xbox', (s) => {
  if (!s || typeof s !== 'object') return;
  st.status = s;
  if (s.signed_in !== true) {
    st.consoles = null;
    st.changing = false;
  }
  if (!nativeIsSource()) return;
  draw();
});

/* ---------- the product's Xbox buttons ---------- */

// "Use the Xbox inside the program": the program's own player becomes the source and the panel above is scrolled to;
// "Play": once signed in with a console chosen, the same source and full screen. The texts of this box are Persian, as the box is.
function startXboxButtons() {
  const use = $('tesmir-xbox-use');
  const play = $('tesmir-xbox-play');
  const msg = $('tesmir-xbox-msg');
  if (!use || !play || !msg) return;
  // The box is the Source tab's Xbox group, as the PS5 box is the PS5 group: the tab's button shows it whatever the
  // source in use.
  const box = $('tesmir-xbox');
  if (box) box.hidden = false;
  const say = (text) => (msg.textContent = text);

  // The program's own player as the source; false when this computer has none.
  async function useNative() {
    let native = '';
    try {
      const v = await invoke('list_sources', {});
      native = v && typeof v.xbox_native === 'string' ? v.xbox_native : '';
      if (native) know(v);
    } catch {
      native = '';
    }
    if (!native) {
      say('ریموت Xbox روی این کامپیوتر در دسترس نیست.');
      return false;
    }
    const pick = $('source-list');
    if (pick && pick.value !== native) {
      if (![...pick.options].some((o) => o.value === native)) pick.append(el('option', {value: native}, 'Xbox'));
      pick.value = native;
      pick.dispatchEvent(new Event('change', {bubbles: true}));
    }
    return true;
  }

  use.addEventListener('click', async () => {
    if (!(await useNative())) return;
    say('زیر بخش «منبع» قدم‌ها آمد: «دریافت کد» را بزنید و بعد Xbox را انتخاب کنید.');
    $('xbox-panel')?.scrollIntoView({behavior: 'smooth', block: 'center'});
  });
  // The sign-in is asked first: the source stays as it is until there is a console to play on.
  play.addEventListener('click', async () => {
    let s = null;
    try {
      s = await invoke('xbox_status', {});
    } catch {
      return;
    }
    if (!s || s.signed_in !== true || !s.console) {
      say('اول «ریموت Xbox داخل تسمیر» را بزنید، با کد وارد شوید و Xbox را انتخاب کنید.');
      return;
    }
    if (!(await useNative())) return;
    // Playing is Play's: the page stays there when full screen is left.
    setMode('play');
    setFull(true);
  });
}
startXboxButtons();
