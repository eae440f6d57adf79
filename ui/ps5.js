// The program's own PS5 player under the Source tab's source list: linking in three steps (the PSN account, the PS5
// on the home network, its PIN), then the linked PS5 with Wake, Unlink, its sound and the stream quality, and the
// card that asks for the PlayStation login passcode while a stream wants it. The panel is drawn again from the status
// each time ("ps5" events included) and keeps the keyboard focus and what was typed. Account and console names,
// addresses and every service or error text go into the page as text, never as markup; the PIN and the passcode
// reach no log line.
import {addBox, ps5IsSource, qualityRows, redrawBox, soundRows} from './consoles.js';
import {$, ask, el, noop} from './app.js';
import {t} from './i18n.js';

const STORE = 'ps5-address';
const st = {
  status: null,
  editingAccount: false, editingAddress: false,
  hosts: [], searching: false, searched: false, linking: false,
  message: '', messageError: false,  // the PIN step's line
  browserOpen: false, browserMsg: '', browserError: false, loginUrl: '', copied: false,
  accountMsg: '', addressMsg: '',
  note: '', noteError: false,  // the linked card's note, while waking
  passcodeSent: false,  // the card goes until the status asks again
  typed: {},  // the text fields' values by id, kept across redraws
};
const text = (v) => (typeof v === 'string' ? v : '');

/* ---------- the rules of the steps ---------- */

// An account id is the standard Base64 of exactly 8 bytes.
function isAccountId(id) {
  const s = text(id).trim();
  if (!/^[A-Za-z0-9+/]+={0,2}$/.test(s) || s.length % 4 !== 0) return false;
  try {
    return atob(s).length === 8;
  } catch {
    return false;
  }
}
// Four dot-separated groups of 1 to 3 digits, each at most 255.
const isAddress = (a) => /^\d{1,3}(\.\d{1,3}){3}$/.test(text(a)) && text(a).split('.').every((g) => Number(g) <= 255);

const accountReady = () => st.status?.signed_in === true && isAccountId(st.status.account_id);
const accountDone = () => accountReady() && !st.editingAccount;

// The chosen address and name, as stored; null when none or not an address.
function chosen() {
  try {
    const v = JSON.parse(localStorage.getItem(STORE) || 'null');
    if (v && typeof v === 'object' && isAddress(v.address)) return {address: v.address, name: text(v.name)};
  } catch {
    // not ours: none chosen
  }
  return null;
}
const addressDone = () => !!chosen() && !st.editingAddress;
// The PSN sign-in's error less its "PSN: ", or the last message of the account step.
const accountError = () => {
  const e = text(st.status?.error);
  return e ? t("PSN sign-in didn't work: {e}", {e: e.replace(/^PSN: /, '')}) : st.accountMsg;
};

/* ---------- drawing ---------- */

function box() {
  let panel = $('ps5-panel');
  if (panel) return panel;
  const after = $('xbox-panel') || $('xbox-web-row') || $('source-section');
  if (!after) return null;
  panel = el('section', {id: 'ps5-panel', class: 'pl-box ps5-panel', hidden: true});
  after.after(panel);
  return panel;
}

function draw() {
  const panel = $('ps5-panel');
  if (!panel || panel.hidden) return;
  redrawBox(panel, build().filter(Boolean));
  if (accountDone() && !st.status?.console && !st.searched && !st.searching) search();
}

const button = (id, label, onclick, attrs = {}) => el('button', {type: 'button', id, onclick, ...attrs}, label);
const line = (id, message, error) => (message ? el('p', {id, class: error ? 'warn' : 'hint'}, message) : null);
// A text field whose value outlives a redraw; Enter presses `enter`.
function field(id, attrs, enter) {
  const input = el('input', {type: 'text', id, autocomplete: 'off', ...attrs});
  input.value = st.typed[id] ?? '';
  input.oninput = () => (st.typed[id] = input.value);
  if (enter) input.addEventListener('keydown', (e) => e.key === 'Enter' && enter());
  return input;
}

function step(n, title, done, open, ...body) {
  return el('div', {class: 'ps5-step' + (done ? ' done' : '') + (open ? ' open' : ''), 'data-step': String(n)},
    el('div', {class: 'ps5-step-head'}, el('span', {class: 'badge'}, done ? '✓' : String(n)), ' ',
      el('span', {class: 'ps5-step-title'}, title)),
    open ? el('div', {class: 'ps5-step-body'}, ...body) : null);
}

function passcodeCard() {
  const wanted = st.status?.pin_wanted;
  if (wanted === undefined || wanted === null || st.passcodeSent) return null;
  const input = el('input', {type: 'password', id: 'ps5-passcode', inputmode: 'numeric', autocomplete: 'off'});
  const send = () => {
    const pin = input.value;
    input.value = '';
    st.passcodeSent = true;
    invoke('ps5_login_pin', {pin}).catch(noop);
    draw();
  };
  input.addEventListener('keydown', (e) => e.key === 'Enter' && send());
  return el('div', {class: 'ps5-card ps5-passcode'},
    el('p', {}, wanted === true ? t('Wrong passcode. Try again:') : t('The PS5 asks for your PlayStation login passcode:')),
    el('div', {class: 'row'}, input, ' ', button('ps5-passcode-send', t('Send'), send)));
}

function linkedCards(c) {
  const name = text(c.name) || 'PS5';
  const host = text(c.host);
  return [
    el('div', {class: 'ps5-card done'},
      el('div', {class: 'ps5-card-title'}, el('b', {}, name), ' ', '✓ ' + t('Linked'), host ? ' · ' + host : ''),
      el('p', {id: 'ps5-note', class: st.noteError ? 'warn' : 'hint'}, st.note ||
        t('While the PS5 is the picture source, the app plays from it with Remote Play. If it is in rest mode, Wake turns it on.')),
      el('div', {class: 'row'}, button('ps5-wake', t('Wake the PS5'), () => wake(name)), ' ',
        button('ps5-unlink', t('Unlink'), () => unlink(name)))),
    el('div', {class: 'ps5-card'},
      ...soundRows('ps5', t("Play the PS5's sound on this PC"), st.status, 'ps5_set_sound'),
      ...qualityRows('ps5-quality', 'ps5_resolution')),
    el('p', {class: 'hint ps5-foot'}, t('Controllers connected to this PC play on the PS5. Use Play to play full screen.')),
  ];
}

function browserBox() {
  if (!st.browserOpen) return null;
  return el('div', {class: 'ps5-card ps5-browser'},
    el('p', {}, t("1. Open Sony's sign-in in your browser and sign in with your PSN account.")),
    el('div', {class: 'row'}, button('ps5-browser-open', t('Open in the browser'), openBrowser), ' ',
      button('ps5-browser-copy', st.copied ? t('Copied.') : t('Copy the link'), copyLink)),
    el('p', {}, t("2. The browser ends on a page of Sony's remote-play address, which may be blank. Copy that page's whole address and paste it here:")),
    el('div', {class: 'row'}, field('ps5-browser-address', {dir: 'ltr'}, fromAddress), ' ',
      button('ps5-browser-get', t('Get the account ID'), fromAddress)),
    line('ps5-browser-msg', st.browserMsg, st.browserError));
}

function accountBody() {
  const s = st.status || {};
  if (accountDone()) {
    const who = [text(s.account), text(s.account_id)].filter(Boolean).join(' · ');
    return [el('p', {}, t('Signed in: the account ID is ready')),
      el('div', {class: 'row'}, el('span', {id: 'ps5-account', dir: 'ltr'}, who), ' ', button('ps5-account-change', t('Change'), () => {
        st.editingAccount = true;
        draw();
      }))];
  }
  return [el('p', {class: 'warn'}, t('Sign in with the PSN account you play with on the PS5. Only its account ID is kept.')),
    button('ps5-sign-in', t('Sign in to PSN'), signIn),
    el('p', {class: 'hint'}, t("If Sony says it can't connect, wait a few seconds and press Sign In again; or sign in with a browser.")),
    el('a', {href: '#', id: 'ps5-browser-toggle', onclick: (e) => {
      e.preventDefault();
      st.browserOpen = !st.browserOpen;
      draw();
    }}, t('Sign in with a browser')),
    browserBox(),
    line('ps5-account-msg', accountError(), true),
    el('p', {}, t('Or type the account ID')),
    el('div', {class: 'row'}, field('ps5-account-id', {dir: 'ltr'}, useAccountId), ' ',
      button('ps5-account-use', t('Use this account ID'), useAccountId))];
}

function hostRow(h, i) {
  const name = text(h.name) || 'PS5';
  return el('div', {class: 'ps5-host row'},
    el('span', {class: 'ps5-host-name'}, name), ' ',
    el('span', {class: 'muted', dir: 'ltr'}, text(h.host)),
    el('span', {class: 'muted'}, ' · ' + (h.standby === true ? t('rest mode') : t('on'))), ' ',
    button('ps5-choose-' + i, t('Choose'), () => choose(text(h.host), text(h.name))));
}

function addressBody() {
  const c = chosen();
  if (addressDone()) {
    return [el('div', {class: 'row'}, el('b', {}, c.name || 'PS5'), ' ', el('span', {id: 'ps5-address', dir: 'ltr'}, c.address), ' ',
      button('ps5-address-change', t('Change'), () => {
        st.editingAddress = true;
        draw();
      }))];
  }
  const rows = [el('p', {class: 'hint'}, t('The PS5 must be on (or in rest mode) and on the same network as this PC.'))];
  if (st.searching) {
    rows.push(el('p', {class: 'ps5-searching'}, el('span', {class: 'spinner'}), ' ', t('Looking for PlayStation consoles…')));
  } else {
    st.hosts.forEach((h, i) => rows.push(hostRow(h, i)));
    if (!st.hosts.length) {
      rows.push(el('p', {class: 'muted'}, t('No PS5 found yet. Is it on, with Remote Play allowed (Settings › System › Remote Play)? You can also type its address below.')));
    }
    rows.push(button('ps5-search', t('Search again'), search));
  }
  rows.push(el('p', {}, t('Or type its address')),
    el('div', {class: 'row'}, field('ps5-address-input', {dir: 'ltr', placeholder: '192.168.1.20'}, useAddress), ' ',
      button('ps5-address-use', t('Use this address'), useAddress)),
    line('ps5-address-msg', st.addressMsg, true),
    el('p', {class: 'hint'}, t('On the PS5: Settings › Network › Connection Status › View Connection Status, IPv4 address.')));
  return rows;
}

function pinBody() {
  return [el('p', {}, t('On the PS5: Settings › System › Remote Play › Link Device. It shows an 8-digit PIN, for about 5 minutes.')),
    el('div', {class: 'row'}, field('ps5-pin', {dir: 'ltr', inputmode: 'numeric', maxlength: '9', placeholder: '0000 0000'}, link),
      ' ', button('ps5-link', t('Link'), link)),
    line('ps5-pin-msg', st.message, st.messageError)];
}

function build() {
  const s = st.status || {};
  const out = [passcodeCard()];
  if (s.console && typeof s.console === 'object') return [...out, ...linkedCards(s.console)];
  const one = accountDone();
  const two = one && addressDone();
  out.push(step(1, t('Sign in to PSN'), one, true, ...accountBody()),
    step(2, t('Find your PS5'), two, one, ...(one ? addressBody() : [])),
    step(3, t('Enter the PIN from the PS5'), false, two, ...(two ? pinBody() : [])));
  return out;
}

/* ---------- actions ---------- */

async function refresh() {
  try {
    const s = await invoke('ps5_status', {});
    if (s && typeof s === 'object') st.status = s;
  } catch {
    // the panel stays as it was
  }
  draw();
}

async function signIn() {
  st.accountMsg = '';
  try {
    await invoke('ps5_sign_in', {});
  } catch (e) {
    st.accountMsg = String(e);
  }
  await refresh();
}

async function useAccountId() {
  const id = text(st.typed['ps5-account-id']).trim();
  if (!isAccountId(id)) {
    st.accountMsg = t("That isn't an account ID (12 letters and digits, ending in =).");
    draw();
    return;
  }
  st.accountMsg = '';
  try {
    await invoke('ps5_set_account', {id});
    st.editingAccount = false;
    st.typed['ps5-account-id'] = '';
  } catch (e) {
    st.accountMsg = String(e);
  }
  await refresh();
}

async function openBrowser() {
  try {
    const address = await invoke('ps5_browser_sign_in', {});
    if (typeof address === 'string') st.loginUrl = address;
  } catch (e) {
    st.browserMsg = String(e);
    st.browserError = true;
    draw();
  }
}

async function copyLink() {
  try {
    const address = st.loginUrl || text(await invoke('ps5_login_url', {}));
    st.loginUrl = address;
    await navigator.clipboard.writeText(address);
  } catch {
    return;
  }
  st.copied = true;
  draw();
}

// The sign-in code of a pasted address, or '' when it has none.
function codeOf(address) {
  try {
    return new URL(address).searchParams.get('code') || '';
  } catch {
    return '';
  }
}

async function fromAddress() {
  const address = text(st.typed['ps5-browser-address']).trim();
  if (!codeOf(address)) {
    st.browserMsg = t('That address has no sign-in code: copy the whole address of the page you ended on.');
    st.browserError = true;
    draw();
    return;
  }
  st.browserMsg = t('Getting the account ID…');
  st.browserError = false;
  draw();
  try {
    await invoke('ps5_sign_in_address', {address});
  } catch (e) {
    st.browserMsg = t("PSN sign-in didn't work: {e}", {e: String(e)}) + ' ' +
      t('The code works once and only for a few minutes: sign in again and paste the new address.');
    st.browserError = true;
    draw();
    return;
  }
  st.browserOpen = false;
  st.browserMsg = '';
  st.typed['ps5-browser-address'] = '';
  st.editingAccount = false;
  await refresh();
}

// The consoles on the home network: the list emptied and drawn, then the answer (a failure: none).
async function search() {
  st.searched = true;
  st.searching = true;
  st.hosts = [];
  draw();
  try {
    const list = await invoke('ps5_find', {});
    st.hosts = Array.isArray(list) ? list.filter((h) => h && typeof h === 'object') : [];
  } catch {
    st.hosts = [];
  }
  st.searching = false;
  draw();
}

function choose(address, name) {
  localStorage.setItem(STORE, JSON.stringify({address, name}));
  st.editingAddress = false;
  st.addressMsg = '';
  draw();
}

function useAddress() {
  const address = text(st.typed['ps5-address-input']).trim();
  if (!isAddress(address)) {
    st.addressMsg = t("That isn't an address like 192.168.1.20.");
    draw();
    return;
  }
  const found = st.hosts.find((h) => text(h.host) === address);
  choose(address, found ? text(found.name) : '');
}

// The PIN as the native side reads it: white space and "-" are skipped, the digits may be ASCII, Arabic-Indic or
// Persian, anything else (a letter, a ninth digit) makes it no PIN. The 8 digits in ASCII, or null.
function readPin(typed) {
  let out = '';
  for (const ch of typed) {
    if (ch === '-' || ch === '\u0085' || (/\s/u.test(ch) && ch !== '\uFEFF')) continue;
    const c = ch.codePointAt(0);
    let d = -1;
    if (c >= 0x30 && c <= 0x39) d = c - 0x30;
    else if (c >= 0x660 && c <= 0x669) d = c - 0x660;
    else if (c >= 0x6F0 && c <= 0x6F9) d = c - 0x6F0;
    if (d < 0) return null;
    out += String(d);
  }
  return out.length === 8 ? out : null;
}

async function link() {
  if (st.linking) return;
  const c = chosen();
  if (!c) return;
  const pin = readPin(text(st.typed['ps5-pin']));
  if (pin === null) {
    st.message = t('The PIN has 8 digits.');
    st.messageError = true;
    draw();
    return;
  }
  st.linking = true;
  st.message = t('Linking…');
  st.messageError = false;
  draw();
  try {
    await invoke('ps5_link', {host: c.address, pin});
    st.message = '';
    st.typed['ps5-pin'] = '';
  } catch {
    st.message = t('The PS5 refused: check the PIN (it changes every few minutes) and that Remote Play is on.');
    st.messageError = true;
  }
  st.linking = false;
  await refresh();
}

async function wake(name) {
  st.note = t('Waking {name}…', {name});
  st.noteError = false;
  draw();
  try {
    await invoke('ps5_wake', {});
  } catch (e) {
    st.note = String(e);
    st.noteError = true;
  }
  draw();
}

async function unlink(name) {
  if (!(await ask(t('Unlink {name}? To use it again, link it with a new PIN.', {name}), t('Unlink')))) return;
  try {
    await invoke('ps5_forget', {});
  } catch (e) {
    st.note = String(e);
    st.noteError = true;
    draw();
    return;
  }
  st.note = '';
  st.noteError = false;
  st.searched = false;
  st.hosts = [];
  await refresh();
}

/* ---------- wiring ---------- */

// The panel shows once its status came; a failure leaves it as it was.
async function statusFirst() {
  try {
    const s = await invoke('ps5_status', {});
    if (!s || typeof s !== 'object') return false;
    st.status = s;
    return true;
  } catch {
    return false;
  }
}
addBox({id: 'ps5-panel', box, ready: statusFirst, draw});

listen('ps5', (s) => {
  if (!s || typeof s !== 'object') return;
  st.status = s;
  if (s.pin_wanted !== undefined && s.pin_wanted !== null) st.passcodeSent = false;  // asked again
  if (st.editingAccount && s.signed_in === true && !text(s.error)) st.editingAccount = false;
  if (ps5IsSource()) draw();
});
