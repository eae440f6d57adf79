// The translation source (online or offline) with its content pack.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {engineName} from './app.js';
import {tsFaDigits} from './fa_digits.js';
import {tsPercent} from './tesmir_shared.js';

const $ = (id) => document.getElementById(id);
const GREEN = '#1f9d55';
const RED = '#ec204b';
const ASK_MS = 6000;
const MB = 1048576;
const count = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
const wholeMb = (bytes) => tsFaDigits((count(bytes) / MB).toFixed(0)) + ' مگابایت';
const tenthsMb = (bytes) => tsFaDigits((count(bytes) / MB).toFixed(1)).replace('.', '٫');
const timeOfDay = (unix) => {
  try {
    return new Date(unix * 1000).toLocaleTimeString('fa-IR', {hour: '2-digit', minute: '2-digit'});
  } catch {
    return '';
  }
};

// The source box and the pack's line, buttons and bar, found by startContentPack.
let source = null;
let sourceMsg = null;
let packPart = null;
let line = null;
let now = null;
let again = null;
let err = null;
let bar = null;
let barText = null;
let fill = null;

// The last status answer; the source box draws from it.
let status = {};
// While the re-download question is on the pack line, status answers leave the line alone.
let asking = false;

export function startContentPack() {
  source = $('tesmir-source');
  sourceMsg = $('tesmir-source-msg');
  packPart = $('tesmir-pack-part');
  line = $('tesmir-pack-state');
  now = $('tesmir-pack-now');
  again = $('tesmir-pack-again');
  err = $('tesmir-pack-err');
  bar = $('tesmir-pack-bar');
  barText = $('tesmir-pack-text');
  fill = $('tesmir-pack-fill');
  if (!source || !sourceMsg || !packPart || !line || !now || !again || !err || !bar || !barText || !fill) return;

  for (const b of source.querySelectorAll('button[data-off]')) b.onclick = () => setOffline(b.dataset.off === '1');
  now.onclick = () => request(now, 8000, 'در حال بررسی… (چند ثانیه)', 'tesmir_pack_now');
  again.onclick = downloadAgain;
  drawBox();
  watch();
}

// A build without the pack service ("service" false): no pack can come, so the box and the pack line say what this
// build does instead of promising a pack after a sign-in.
const packless = () => status.service === false;
const NO_PACK = 'این نسخه بستهٔ ترجمهٔ آفلاین و حساب تسمیر ندارد.';
const serviceName = () => engineName() || 'سرور ترجمه';

function drawLine(s) {
  if (asking) return;
  if (s.service === false) {
    line.textContent = NO_PACK;
    line.style.color = '';
    err.hidden = true;
    now.hidden = true;
    again.hidden = true;
    return;
  }
  now.hidden = false;
  again.hidden = false;
  const e = typeof s.err === 'string' ? s.err : '';
  err.textContent = e ? '⚠ ' + e : '';
  err.title = e && typeof s.err_detail === 'string' ? s.err_detail : '';  // the transport's own words
  err.hidden = !e;
  const bytes = count(s.bytes);
  const version = count(s.version);
  let colour = '';
  let text;
  if (s.busy === true) {
    text = 'در حال دانلود ترجمهٔ آفلاین…';
  } else if (bytes > 0) {
    const full = version >= 2;
    if (full && !e) colour = GREEN;
    text = (full ? '✓ ترجمهٔ آفلاین روی کامپیوتر است: نسخهٔ کامل (نسخهٔ ' + tsFaDigits(version) + ')، '
      : '✓ بستهٔ آفلاین روی کامپیوتر است (نسخهٔ قدیمی؛ دکمهٔ ⟳ را بزنید)، ') + wholeMb(bytes);
    if (count(s.checked)) {
      if (!e) text += '؛ به‌روز است';
      text += ' (آخرین بررسی ' + timeOfDay(count(s.checked)) + ')';
    }
  } else {
    colour = RED;
    text = '✗ ترجمهٔ آفلاین هنوز روی این کامپیوتر نیست؛ دکمهٔ ⟳ (بررسی به‌روزرسانی) را بزنید.';
  }
  line.textContent = text;
  line.style.color = colour;
}

function drawBox() {
  const s = status;
  const off = s.on === true;
  for (const b of source.querySelectorAll('button[data-off]')) b.classList.toggle('on', (b.dataset.off === '1') === off);
  packPart.hidden = !off;
  const bytes = count(s.bytes);
  const version = count(s.version);
  if (packless()) {
    // The one translation service by the name the Play side gives it.
    const name = '\u2068' + serviceName() + '\u2069';
    sourceMsg.textContent = off
      ? 'آفلاین: جمله‌هایی که حافظهٔ ترجمهٔ همین کامپیوتر دارد فوری و بدون اینترنت می‌آیند. این نسخه بستهٔ ترجمهٔ آفلاین ندارد؛ ' +
        'جملهٔ دیگر مثل «آنلاین» از ' + name + ' پرسیده می‌شود و وقتی اینترنت نیست انگلیسی می‌ماند و در فهرست ترجمه‌ها با ⚠ می‌آید.'
      : 'آنلاین: جمله‌هایی که حافظهٔ ترجمه دارد فوری می‌آیند؛ بقیه به ' + name + ' فرستاده می‌شوند. این نسخه بستهٔ ترجمهٔ آماده ندارد.';
    return;
  }
  let text = off
    ? 'آفلاین: جمله‌های بستهٔ روی همین کامپیوتر فوری و بدون اینترنت می‌آیند؛ جمله‌ای که در بسته نیست اگر اینترنت وصل باشد از سرور تسمیر ترجمه می‌شود و فقط بدون اینترنت انگلیسی می‌ماند. دوبله از سرور است (اینترنت لازم دارد).'
    : 'آنلاین: جمله‌های بسته فوری از همین کامپیوتر می‌آیند و فقط جملهٔ تازه از سرور تسمیر پرسیده می‌شود.';
  if (s.busy === true) text += ' در حال دانلود بسته… (نوار پایین برنامه)';
  else if (bytes > 0) text += ' بستهٔ روی کامپیوتر: ' + wholeMb(bytes) + ' (جمله‌های تازه روزی یک بار بی‌صدا اضافه می‌شوند).';
  else text += ' بسته هنوز دانلود نشده؛ چند ثانیه بعد از ورود خودش می‌آید.';
  if (version >= 2) text += ' ✓ نسخهٔ کامل آفلاین (نسخهٔ ' + tsFaDigits(version) + ').';
  else if (version > 0) text += ' (نسخهٔ ' + tsFaDigits(version) + '؛ نسخهٔ کامل تا یک ساعت دیگر خودش می‌آید.)';
  sourceMsg.textContent = text;
}

function setOffline(on) {
  invoke('tesmir_set_offline', {on}).catch(() => {});
  status = {...status, on};
  drawBox();
}

// A request of the content sync: its button rests for `ms`, the pack line says what is on its way.
function request(button, ms, words, command) {
  button.disabled = true;
  setTimeout(() => (button.disabled = false), ms);
  line.textContent = words;
  line.style.color = '';
  invoke(command, {}).catch(() => {});
}

// The full re-download asks first: a second press within 6 s of the arming press confirms it.
let armedAt = null;
let askTimer = null;
let disarmTimer = null;
function disarm() {
  armedAt = null;
  asking = false;
  clearTimeout(askTimer);
  clearTimeout(disarmTimer);
  again.classList.remove('armed');
}
function downloadAgain() {
  const t = Date.now();
  if (armedAt === null || t - armedAt > ASK_MS) {
    disarm();
    armedAt = t;
    again.classList.add('armed');
    asking = true;
    line.textContent = 'مطمئنید؟ کل بسته (حدود ۱۵ مگابایت) دوباره دانلود می‌شود؛ برای تأیید دکمهٔ قرمز ⤓ را دوباره بزنید.';
    line.style.color = '';
    askTimer = setTimeout(() => (asking = false), ASK_MS);
    disarmTimer = setTimeout(disarm, ASK_MS + 100);
    return;
  }
  disarm();
  request(again, 15000, 'در حال دریافت دوبارهٔ بسته… (چند ثانیه تا شروع)', 'tesmir_pack_again');
}

// The download's bar.
let downloading = false;
let hideTimer = null;
function drawProgress(s) {
  const got = count(s.got);
  const total = count(s.total);
  const percent = tsPercent(got, total);
  let text = 'در حال دانلود بستهٔ ترجمهٔ آفلاین';
  if (count(s.lines) > 50000) text += ' (نسخهٔ کامل، ' + tsFaDigits(count(s.lines)) + ' جمله)';
  text += '… ' + tsFaDigits(percent) + '٪ (' + tenthsMb(got) + ' از ' + tenthsMb(total) + ' مگابایت)';
  barText.textContent = text;
  fill.style.width = percent + '%';
  clearTimeout(hideTimer);
  bar.hidden = false;
}
function drawDone(s) {
  const version = count(s.version);
  barText.textContent = version >= 2 ? '✓ نسخهٔ کامل آفلاین دانلود شد (نسخهٔ ' + tsFaDigits(version) + ')'
    : '✓ بستهٔ آفلاین دانلود شد';
  fill.style.width = '100%';
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => (bar.hidden = true), 8000);
}

let lastErr;
function take(s) {
  const wasBusy = status.busy === true;
  status = s;
  drawLine(s);
  const e = typeof s.err === 'string' ? s.err : '';
  // A download that starts changes the box's words as well; without the service they name the chosen translator.
  if (e !== lastErr || (s.busy === true) !== wasBusy || packless()) {
    lastErr = e;
    drawBox();
  }
  if (s.busy === true) {
    downloading = true;
    drawProgress(s);
  } else if (downloading) {
    downloading = false;
    drawDone(s);
    drawBox();
  }
}

async function watch() {
  let s = null;
  try {
    s = await invoke('tesmir_offline_status', {});
  } catch {
    // asked again next round
  }
  if (s && typeof s === 'object') take(s);
  setTimeout(watch, s && s.busy === true ? 700 : 3000);
}
