// The update bar: a new version found, its download and its install.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {TESMIR_DOWNLOAD_PAGE} from './build.js';
import {tsFaDigits} from './fa_digits.js';
import {TS_CHECKING, TS_INSTALLING, tsMegabytes, tsPercent} from './tesmir_shared.js';

const $ = (id) => document.getElementById(id);
const page = TESMIR_DOWNLOAD_PAGE;

// The bar's elements and the check buttons, found by startUpdateBar.
let bar = null;
let barText = null;
let install = null;
let again = null;
let checkMsg = null;
let checks = [];

let pending = null;
let closed = false;
// A build without the update service ("service" false in the status): no automatic updates to offer, and a check
// answers beside its button, not on the red bar.
let noService = false;
let barTimer = null;
const stopBarTimer = () => {
  clearTimeout(barTimer);
  barTimer = null;
};
const setCheckMsg = (t) => {
  if (checkMsg) checkMsg.textContent = t;
};

export function startUpdateBar() {
  bar = $('tesmir-update');
  barText = $('tesmir-update-text');
  install = $('tesmir-update-install');
  again = $('tesmir-update-again');
  const close = $('tesmir-update-close');
  if (!bar || !barText || !install || !again || !close) return;
  checkMsg = $('tesmir-check-msg');
  checks = ['tesmir-check', 'tesmir-check-top'].map($).filter(Boolean);
  const auto = $('tesmir-auto');

  close.onclick = () => {
    closed = true;
    stopBarTimer();
    bar.hidden = true;
  };
  install.onclick = installUpdate;
  again.onclick = downloadAgain;
  for (const b of checks) b.onclick = () => checkByHand();

  invoke('tesmir_update_status', {}).then((s) => {
    noService = !!s && s.service === false;
    if (auto) {
      auto.checked = !(s && s.auto === false) && !noService;
      auto.disabled = noService;
    }
    showUpdate(s);
  }, () => {});
  if (auto) auto.onchange = () => invoke('tesmir_set_auto', {on: auto.checked}).catch(() => {});
  listen('tesmir-update', (p) => showUpdate(p));
  setTimeout(progressRound, 2000);
}

function showUpdate(rec, byHand = false) {
  if (!rec || typeof rec !== 'object' || !rec.version) return;
  const version = String(rec.version);
  const ready = rec.ready === true;
  pending = {version, ready};
  if (byHand) closed = false;
  if (closed) return;
  barText.textContent = ready ? 'نسخهٔ تازهٔ تسمیر (' + version + ') دانلود شده و آمادهٔ نصب است.'
    : 'نسخهٔ تازهٔ تسمیر (' + version + ') آمد.';
  install.textContent = ready ? 'نصب' : 'دانلود و نصب';
  install.hidden = false;
  install.disabled = false;
  again.hidden = !ready;
  bar.hidden = false;
}

// A text on the bar; unless it stays, the bar goes back to the pending update 6 s later.
function sayOnBar(t, stay = false) {
  stopBarTimer();
  barText.textContent = t;
  install.hidden = true;
  again.hidden = true;
  bar.hidden = false;
  setCheckMsg(t);
  if (stay) return;
  barTimer = setTimeout(() => {
    barTimer = null;
    if (pending && !closed) showUpdate(pending);
    else bar.hidden = true;
  }, 6000);
}

async function checkByHand() {
  closed = false;
  for (const b of checks) b.disabled = true;
  if (noService) setCheckMsg(TS_CHECKING);
  else sayOnBar(TS_CHECKING, true);
  try {
    const r = await invoke('tesmir_update_check', {});
    if (r && r.latest) {
      sayOnBar('تسمیر به‌روز است (نسخهٔ ' + String(r.version ?? '') + ') ✓');
    } else {
      stopBarTimer();
      showUpdate(r, true);
      setCheckMsg('نسخهٔ ' + String(r?.version ?? '') + ' آماده است؛ «نصب» را در نوار قرمز بالا بزنید.');
    }
  } catch (e) {
    if (noService) setCheckMsg(String(e));
    else sayOnBar(String(e));
  }
  for (const b of checks) b.disabled = false;
}

async function installUpdate() {
  install.disabled = true;
  barText.textContent = TS_INSTALLING;
  try {
    await invoke('tesmir_update_install', {});
  } catch (e) {
    barText.textContent = 'نصب نشد: ' + String(e) + ' — «دانلود دوباره» را بزنید، یا فایل نصب را از ' + page + ' بگیرید.';
    install.disabled = false;
    again.hidden = false;
  }
}

async function downloadAgain() {
  again.disabled = true;
  try {
    await invoke('tesmir_update_forget', {});
  } catch {
    // the check below says what there is
  }
  again.disabled = false;
  checkByHand();
}

// The download's progress: every 2 s, every 600 ms while a download runs.
let sawDownload = false;
function progressText(p) {
  const got = Number(p.got) || 0;
  const total = Number(p.total) || 0;
  return 'در حال دانلود نسخهٔ تازهٔ تسمیر' + (p.version ? ' (' + String(p.version) + ')' : '') + '… ' +
    (total > 0 ? tsFaDigits(tsPercent(got, total)) + '٪ (' + tsMegabytes(got) + ' از ' + tsMegabytes(total) + ' مگابایت)'
      : tsMegabytes(got) + ' مگابایت') + '؛ بعد از دانلود «نصب» می‌آید.';
}
async function progressRound() {
  let p = null;
  try {
    p = await invoke('tesmir_update_progress', {});
  } catch {
    // asked again next round
  }
  const busy = !!p && p.busy === true;
  if (busy) {
    sawDownload = true;
    const t = progressText(p);
    if (!closed) {
      barText.textContent = t;
      install.hidden = true;
      again.hidden = true;
      bar.hidden = false;
    }
    setCheckMsg(t);
  } else if (p && sawDownload) {
    sawDownload = false;
    try {
      const s = await invoke('tesmir_update_status', {});
      if (s && s.version) showUpdate(s);
      if (s && s.ready === true) setCheckMsg('نسخهٔ ' + String(s.version) + ' دانلود شد؛ «نصب» را در نوار قرمز بالا بزنید.');
    } catch {
      // ignored
    }
  }
  setTimeout(progressRound, busy ? 600 : 2000);
}
