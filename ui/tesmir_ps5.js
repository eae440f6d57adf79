// The Source tab's PS5 box: console play through the client program, the program's own stream or Sony's window; the
// codes typed here are never logged. Started once by main.js; does nothing when its elements are missing from the
// page. All words are Persian; texts from the site go into the page as text, never as markup.
import {el, setMode} from './app.js';
import {tsFaDigits} from './fa_digits.js';
import {setFull} from './preview.js';

// Set by the PS5 box: puts its quality selects to a resolution and a frame rate.
export let tsPs5Quality = () => {};

const $ = (id) => document.getElementById(id);
const FPS_WARN = '⚠️ این بازی (GTA VI) فقط ۳۰ فریم است و ۳۰ فریم کافی است؛ ۶۰ فریم تصویر را بهتر نمی‌کند و فقط فشار بیشتری به شبکه و کامپیوتر می‌آورد.';
const START_WAIT = 'در حال وصل شدن به PS5… (اگر در حالت استراحت باشد، اول بیدار می‌شود؛ تا حدود یک دقیقه صبر کنید)';
const STARTED = {
  app: 'بازی داخل همین برنامه تمام‌صفحه باز شد و زیرنویس فارسی روی همان می‌آید. بیرون آمدن از تمام‌صفحه: Esc.',
  sep: 'بازی در پنجرهٔ جدا تمام‌صفحه باز شد و زیرنویس فارسی روی همان می‌آید. برگشتن به تسمیر: Alt+Tab. بستن بازی: Ctrl+Q.',
  small: 'بازی در یک پنجرهٔ جدای کوچک باز شد و زیرنویس فارسی روی همان می‌آید. با کشیدن گوشهٔ پنجره بزرگ یا کوچکش کنید. بستن بازی: Ctrl+Q.',
};
const say = (id, text) => {
  const e = $(id);
  if (e) e.textContent = text || '';
};
const show = (id, on) => {
  const e = $(id);
  if (e) e.hidden = !on;
};

// The box, found by startPs5Box; the page's own facts: the console chosen from the search and whether the account
// was found.
let box = null;
let chosenHost = '';
let accountFound = false;

export function startPs5Box() {
  box = $('tesmir-ps5');
  if (!box) return;
  box.hidden = false;
  hookPairingSteps();
  hookStarts();
  listenForPlay();
  hookRovendAndForget();
  hookQualityAndApps();
  // The picture reset's selects follow the PS5 box's.
  tsPs5Quality = setQuality;
  draw();
}

function markSteps() {
  const done = [accountFound, !!chosenHost, false];
  const ids = ['tesmir-step-account', 'tesmir-step-ps5', 'tesmir-step-pin'];
  const now = done.indexOf(false);
  ids.forEach((id, i) => {
    const e = $(id);
    if (!e) return;
    e.classList.toggle('ts-done', done[i]);
    e.classList.toggle('ts-now', i === now);
  });
}

function fpsWarning() {
  const quality = box.querySelector('.tesmir-quality');
  const fps = $('tesmir-ps5-fps');
  if (!quality || !fps) return;
  let warn = $('tesmir-fps-warn');
  if (!warn) {
    warn = el('p', {id: 'tesmir-fps-warn', class: 'muted small', style: 'color:#ec204b'});
    quality.after(warn);
  }
  warn.textContent = String(fps.value) === '60' ? FPS_WARN : '';
}

function setQuality(resolution, fps) {
  const res = $('tesmir-ps5-res');
  const rate = $('tesmir-ps5-fps');
  if (res) res.value = String(resolution);
  if (rate) rate.value = String(fps);
  fpsWarning();
}

function drawStatus(s) {
  if (!s || typeof s !== 'object') return;
  const paired = !!s.paired;
  show('tesmir-ps5-paired', paired);
  show('tesmir-ps5-steps', !paired);
  say('tesmir-ps5-name', s.nickname || 'PS5');
  say('tesmir-ps5-who', [s.online_id ? 'با حساب ' + s.online_id : '', s.host || ''].filter(Boolean).join('، '));
  const id = $('tesmir-psn-id');
  if (id && !id.value && s.online_id) id.value = s.online_id;
  if (s.account && !paired) say('tesmir-psn-msg', 'حساب ' + s.online_id + ' پیدا شد ✓');
  if (s.error) say('tesmir-ps5-msg', s.error);
  accountFound = !!s.account;
  markSteps();
  setQuality(s.resolution || 1080, s.fps || 30);
  const sony = s.app === 'sony';
  for (const b of box.querySelectorAll('#tesmir-ps5-apps [data-app]')) b.classList.toggle('on', (b.dataset.app === 'sony') === sony);
  show('tesmir-sony', sony);
  const quality = box.querySelector('.tesmir-quality');
  if (quality) quality.hidden = sony;
  show('tesmir-rovend-need', !sony && s.rovend === false);
  if (sony || s.rovend === false) {
    show('tesmir-ps5-paired', false);
    show('tesmir-ps5-steps', false);
  }
}
const draw = () => invoke('tesmir_ps5_status', {}).then(drawStatus, () => {});

// The three pairing steps' buttons.
function hookPairingSteps() {
  const find = $('tesmir-psn-find');
  if (find) find.onclick = () => findAccount(find);
  const search = $('tesmir-ps5-search');
  if (search) search.onclick = searchNetwork;
  const pair = $('tesmir-ps5-pair');
  if (pair) pair.onclick = () => pairWithPin(pair);
}

// Step 1: the PSN account through the maker's site.
async function findAccount(find) {
  const onlineId = ($('tesmir-psn-id')?.value || '').trim();
  if (onlineId.length < 3) return say('tesmir-psn-msg', 'آیدی PSN را بنویسید.');
  find.disabled = true;
  say('tesmir-psn-msg', 'در حال جستجو در PSN… (گاهی تا یک دقیقه طول می‌کشد؛ صبر کنید)');
  try {
    const name = await invoke('tesmir_ps5_account', {onlineId});
    say('tesmir-psn-msg', 'حساب ' + name + ' پیدا شد ✓');
    accountFound = true;
  } catch (e) {
    say('tesmir-psn-msg', String(e));
    accountFound = false;
  }
  find.disabled = false;
  markSteps();
}

// Step 2: the PS5 on the home network.
function choose(c, button) {
  chosenHost = c.host;
  for (const b of $('tesmir-ps5-list').querySelectorAll('button')) b.classList.toggle('active', b === button);
  say('tesmir-ps5-msg', (c.name || 'PS5') + ' انتخاب شد؛ حالا عدد Pair Device را بنویسید.');
  markSteps();
}
async function searchNetwork() {
  const list = $('tesmir-ps5-list');
  if (!list) return;
  list.replaceChildren(document.createTextNode('در حال جستجو در شبکه…'));
  let found = [];
  try {
    const r = await invoke('tesmir_ps5_find', {});
    if (Array.isArray(r)) found = r;
  } catch {
    found = [];
  }
  list.replaceChildren();
  if (!found.length) {
    list.textContent = 'PS5 پیدا نشد: روشن یا در حالت استراحت باشد، کامپیوتر و PS5 روی یک مودم باشند، و VPN خاموش باشد.';
    return;
  }
  for (const c of found) {
    const label = (c.name || 'PS5') + ' (' + (c.status === 'on' ? 'روشن' : 'استراحت') + ')، ' + c.host;
    const b = el('button', {type: 'button', class: 'btn', onclick: () => choose(c, b)}, label);
    list.append(b);
  }
  if (found.length === 1) choose(found[0], list.querySelector('button'));
}

// Step 3: the PIN the PS5 shows.
async function pairWithPin(pair) {
  if (!chosenHost) return say('tesmir-ps5-msg', 'اول «پیدا کردن PS5» را بزنید و PS5 را انتخاب کنید.');
  pair.disabled = true;
  say('tesmir-ps5-msg', 'در حال وصل کردن… (تا یک دقیقه)');
  try {
    const nickname = await invoke('tesmir_ps5_pair', {host: chosenHost, pin: $('tesmir-ps5-pin')?.value || ''});
    say('tesmir-ps5-msg', nickname + ' وصل شد ✓');
    draw();
  } catch (e) {
    say('tesmir-ps5-msg', String(e));
  }
  pair.disabled = false;
}

// The three starts: the client full screen ("sep"), this program's own stream ("app"), the client windowed.
function hookStarts() {
  const starts = {sep: $('tesmir-ps5-start-sep'), app: $('tesmir-ps5-start'), small: $('tesmir-ps5-start-small')};
  for (const [mode, b] of Object.entries(starts)) if (b) b.onclick = () => start(starts, mode);
}
async function start(starts, mode) {
  for (const b of Object.values(starts)) if (b) b.disabled = true;
  say('tesmir-ps5-start-msg', START_WAIT);
  try {
    if (mode === 'app') await invoke('tesmir_ps5_start', {full: true});
    else await invoke('tesmir_rovend_start', {full: mode === 'sep'});
    say('tesmir-ps5-start-msg', STARTED[mode]);
  } catch (e) {
    say('tesmir-ps5-start-msg', String(e));
  }
  for (const b of Object.values(starts)) if (b) b.disabled = false;
}

// The client program's download and the play mode a start switches to.
function listenForPlay() {
  listen('tesmir-rovend', (p) => {
    const pct = tsFaDigits(Math.round(Number(p) || 0));
    say('tesmir-ps5-start-msg', 'دریافت برنامهٔ پنجرهٔ جدا (فقط بار اول، حدود ۱۰۰ مگابایت): ' + pct + '٪');
    say('tesmir-rovend-msg', 'در حال دریافت… ' + pct + '٪');
  });
  listen('tesmir-play', (full) => {
    setMode('play');
    if (full === true) setFull(true);
  });
}

// Getting the client program, and forgetting the paired console.
function hookRovendAndForget() {
  const get = $('tesmir-rovend-get');
  if (get) get.onclick = async () => {
    get.disabled = true;
    say('tesmir-rovend-msg', 'در حال دریافت…');
    try {
      await invoke('tesmir_rovend_get', {});
      say('tesmir-rovend-msg', 'آماده شد ✓');
    } catch (e) {
      say('tesmir-rovend-msg', String(e));
    }
    get.disabled = false;
    draw();
  };
  const forget = $('tesmir-ps5-forget');
  if (forget) forget.onclick = async () => {
    await invoke('tesmir_ps5_forget', {}).catch(() => {});
    chosenHost = '';
    $('tesmir-ps5-list')?.replaceChildren();
    say('tesmir-ps5-msg', '');
    say('tesmir-ps5-start-msg', '');
    draw();
  };
}

// The quality selects, the choice of app and Sony's window.
function hookQualityAndApps() {
  const quality = () => {
    fpsWarning();
    invoke('tesmir_ps5_quality', {resolution: Number($('tesmir-ps5-res').value), fps: Number($('tesmir-ps5-fps').value)})
      .catch(() => {});
  };
  if ($('tesmir-ps5-res') && $('tesmir-ps5-fps')) {
    $('tesmir-ps5-res').onchange = quality;
    $('tesmir-ps5-fps').onchange = quality;
  }

  for (const b of box.querySelectorAll('#tesmir-ps5-apps [data-app]')) {
    b.onclick = () => invoke('tesmir_ps5_app', {app: b.dataset.app}).catch(() => {}).then(draw);
  }
  const sonyUse = $('tesmir-sony-use');
  if (sonyUse) sonyUse.addEventListener('click', async () => {
    try {
      await invoke('tesmir_use_sony', {});
      say('tesmir-sony-msg', 'تسمیر حالا از پنجرهٔ PS Remote Play می‌خواند ✓ اگر آن پنجره باز نیست، بازش کنید و به PS5 وصل شوید.');
    } catch (e) {
      say('tesmir-sony-msg', String(e));
    }
  });
}
