// The dubbing player of the main window: speaks the translated dialogue aloud with the voices of the maker's service.
// Lines that name a speaker are queued as they appear, each voice is asked for at once, the voices play in order, and
// the player speeds up (pitch kept) while it is behind the subtitles. The rules are plain functions; the
// player below holds the queue and the one voice playing. All words are Persian.
import {tsFaDigits} from './fa_digits.js';
import {store, stored} from './storage.js';

const LANGUAGES = new Set(['SPANISH', 'ITALIAN', 'FRENCH', 'GERMAN', 'PORTUGUESE', 'RUSSIAN', 'CHINESE', 'MANDARIN',
  'CANTONESE', 'JAPANESE', 'KOREAN', 'ARABIC', 'HAITIAN', 'CREOLE', 'ENGLISH', 'VIETNAMESE', 'HINDI', 'PERSIAN', 'FARSI',
  'TURKISH', 'HEBREW', 'GREEK', 'POLISH', 'UKRAINIAN', 'YIDDISH']);
const CROWD = new Set(['LOCAL', 'LOCALS', 'TOURIST', 'TOURISTS']);
const NOT_DUBBED = new Set(['help', 'instructions', '__screen_reason', 'phone', 'notices', 'mission_card', 'car_card']);
const REASONS = {
  service: 'این نسخه سرویس دوبله ندارد',
  net: 'به سرور تسمیر وصل نشد (اینترنت؟)',
  login: 'اول با حساب تسمیر وارد شوید',
  'no-speaker': 'نام گوینده شناخته نشد',
  locals: '',
  'no-persian': 'ترجمهٔ فارسی جمله نبود',
  fetch: 'صدا ساخته شد ولی دانلود نشد',
  disk: 'روی دیسک نوشته نشد',
};

// The form two lines are compared in.
function normal(s) {
  return String(s ?? '')
    .replace(/[\u2018\u2019]/g, "'")
    .replace(/[\u201C\u201D]/g, '"')
    .replace(/[\u2013\u2014]/g, '-')
    .replace(/\u00A0/g, ' ')
    .replace(/[\s\u001C-\u001F]+/g, ' ')
    .trim()
    .replace(/\.+$/, '')
    .toLowerCase();
}

function levenshtein(a, b) {
  let prev = Array.from({length: b.length + 1}, (_, j) => j);
  for (let i = 1; i <= a.length; ++i) {
    const cur = [i];
    for (let j = 1; j <= b.length; ++j) {
      cur[j] = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    prev = cur;
  }
  return prev[b.length];
}

// Equal normal forms, or forms within a sixth of the longer one of each other.
function same(a, b) {
  const x = normal(a);
  const y = normal(b);
  if (x === y) return true;
  if (!x || !y) return false;
  const limit = Math.max(x.length, y.length) / 6;
  return Math.abs(x.length - y.length) <= limit && levenshtein(x, y) <= limit;
}

// The words of the part before the first ":" within the first 48 characters, upper-cased; none without a ":".
function headWords(line, separator = ':') {
  const first = String(line ?? '').slice(0, 48);
  const colon = first.indexOf(separator);
  if (colon < 0) return null;
  return first.slice(0, colon).toUpperCase().split(/[^A-Z]+/).filter(Boolean);
}

function languageTag(line) {
  const words = headWords(line);
  if (!words) return false;
  const kept = words.filter((w) => w.length > 2 && w !== 'SPEAKING');
  return kept.length > 0 && kept.every((w) => LANGUAGES.has(w));
}

// A name and a colon before the words: a Latin letter after 1 to 46 characters (so within the first 48), followed
// by ":" and a white-space character; a language tag is no name.
function namesSpeaker(line) {
  if (!/^.{1,46}[A-Za-z]:\s/s.test(String(line ?? ''))) return false;
  return !languageTag(line);
}

function crowd(line) {
  const words = headWords(line, ': ');
  return !!words && words.some((w) => CROWD.has(w));
}

const hasPersian = (s) => /[\u0600-\u06FF]/.test(String(s ?? ''));

// The speed a voice should play at: 1 + 0.15 per waiting line (up to 4), more when the spoken line is far behind
// its subtitle, never above 1.7. `spokenAt` is when the line now spoken appeared (0 before any line).
function speed({queued, newestAt, spokenAt, now}) {
  const n = queued + (spokenAt && newestAt > spokenAt + 300 ? 1 : 0);
  let s = 1 + 0.15 * Math.min(n, 4);
  const behind = spokenAt ? now - spokenAt : 0;
  if (behind > 8000) s = Math.max(s, 1.7);
  else if (behind > 5000) s = Math.max(s, 1.5);
  else if (behind > 3000) s = Math.max(s, 1.3);
  return Math.min(s, 1.7);
}

// The speaker-name test: {named, plain, noNames}; after 15 counted lines the verdict is taken and the counts
// restart. Returns whether a verdict was taken.
function tally(test, line) {
  if (namesSpeaker(line)) test.named++;
  else if (String(line ?? '').trim().split(/\s+/).filter(Boolean).length >= 3) test.plain++;
  if (test.named + test.plain < 15) return false;
  test.noNames = test.named * 10 < test.plain;
  test.named = 0;
  test.plain = 0;
  return true;
}

// A segment as [text, tag] or {text, tag}.
const segText = (s) => (Array.isArray(s) ? s[0] : s && typeof s === 'object' ? s.text : s);
const segTag = (s) => (Array.isArray(s) ? s[1] : s && typeof s === 'object' ? s.tag : null);
const isBreak = (s) => segText(s) === '\n' && (segTag(s) === null || segTag(s) === undefined || segTag(s) === '');
function linesOf(segs) {
  const out = [[]];
  for (const s of segs) {
    if (isBreak(s)) out.push([]);
    else out[out.length - 1].push(s);
  }
  return out.map((l) => l.filter((s) => !String(segTag(s) ?? '').startsWith('icon:'))
    .map((s) => String(segText(s) ?? '')).join('').trim());
}

// The (English, translation) pairs a "translation" event is heard as; none for an event that is not dubbed.
function pairs(ev) {
  if (!ev || typeof ev !== 'object' || (ev.error !== undefined && ev.error !== null)) return [];
  if (NOT_DUBBED.has(ev.area)) return [];
  const en = typeof ev.en === 'string' ? ev.en : '';
  const segs = Array.isArray(ev.segments) ? ev.segments : [];
  if (!en.trim() || !segs.length) return [];
  const enLines = Array.isArray(ev.en_segments) && ev.en_segments.length ? linesOf(ev.en_segments) : [en.trim()];
  const faLines = linesOf(segs);
  if (enLines.length > 1 && enLines.length === faLines.length) return enLines.map((e, i) => [e, faLines[i]]);
  const whole = segs.filter((s) => !String(segTag(s) ?? '').startsWith('icon:')).map((s) => String(segText(s) ?? ''))
    .join('').trim();
  return [[en.trim(), whole]];
}

// The text for a reason word; `fallback` when there is none.
function reason(why, fallback) {
  if (typeof why === 'string' && why) return Object.hasOwn(REASONS, why) ? REASONS[why] : why;
  return fallback;
}


/* ---------- the player ---------- */

const $ = (id) => document.getElementById(id);
const GREEN = '#1f9d55';
const RED = '#ec204b';
const MEMORY_MS = 30000;
// The page's own: Persian digits (fa_digits.js) and this PC's store, unusable storage giving the defaults (app.js).
const digits = tsFaDigits;
const read = stored;
const write = store;

// The player's controls, found by startDub.
let onBox = null;
let vol = null;
let volN = null;
let testBtn = null;
let stateLine = null;

const queue = [];  // {en, fa, at, state, url, asked}
let heard = [];  // [English, time] of the last 30 s
let playing = null;  // {audio, at, rate, over}
let newest = {at: 0, en: ''};
let spokenAt = 0;
const counts = {played: 0, skipped: 0, fast: 0};
let lastError = '';
const test = {named: 0, plain: 0, noNames: false};

// Started by main.js, after the maker's-service sections.
export function startDub() {
  onBox = $('tesmir-dub-on');
  vol = $('tesmir-dub-vol');
  volN = $('tesmir-dub-vol-n');
  testBtn = $('tesmir-dub-test');
  stateLine = $('tesmir-dub-state');
  if (!onBox || !vol || !volN || !testBtn || !stateLine) return;

  listen('translation', (ev) => {
    if (!isOn()) return;
    for (const [en, fa] of pairs(ev)) hear(en, fa);
  });
  setInterval(catchUp, 250);
  hookSwitchAndVolume();
  testBtn.onclick = playTestVoice;
  drawState();
}

const isOn = () => onBox.checked;
const volume = () => {
  const v = Number(read('tesmir-dub-vol'));
  return read('tesmir-dub-vol') !== null && Number.isFinite(v) ? Math.min(100, Math.max(0, v)) : 100;
};
const wanted = () => speed({queued: queue.length, newestAt: newest.at, spokenAt, now: Date.now()});

function drawState() {
  stateLine.style.color = '';
  if (!isOn()) {
    stateLine.textContent = 'دوبله خاموش است.';
    return;
  }
  if (test.noNames) {
    stateLine.style.color = RED;
    stateLine.textContent = 'دوبله صدا ندارد، چون زیرنویس بازی نام گوینده ندارد: در بازی Settings › Subtitles › «Speaker Names» را روشن کنید.';
    return;
  }
  let t = 'پخش‌شده: ' + digits(counts.played);
  if (queue.length) t += '، در صف: ' + digits(queue.length);
  if (counts.skipped) t += '، بی‌صدا مانده: ' + digits(counts.skipped);
  if (lastError) t += '، آخرین خطا: ' + lastError;
  stateLine.textContent = t;
}

function stop() {
  queue.length = 0;
  if (!playing) return;
  playing.over = true;
  playing.audio.pause();
  playing = null;
}

function play(line) {
  const audio = new Audio(line.url);
  const p = {audio, at: line.at, rate: 1, over: false};
  playing = p;
  spokenAt = line.at;
  p.rate = wanted();
  if (p.rate > 1) counts.fast++;
  audio.preservesPitch = true;
  audio.volume = volume() / 100;
  audio.playbackRate = p.rate;
  const next = (failed) => {
    if (p.over) return;
    p.over = true;
    if (failed) lastError = 'پخش نشد';
    if (playing === p) playing = null;
    pump();
  };
  audio.addEventListener('ended', () => next(false));
  audio.addEventListener('error', () => next(true));
  audio.play().then(() => {
    if (p.over) return;
    counts.played++;
    drawState();
  }, () => next(true));
}

function pump() {
  while (!playing && queue.length) {
    const first = queue[0];
    const now = Date.now();
    if (queue.length > 2 || now - first.at > 15000 || first.state === 'failed' ||
        (first.state === 'asking' && now - first.asked > 75000)) {
      queue.shift();
      counts.skipped++;
      continue;
    }
    if (first.state === 'asking') break;
    queue.shift();
    play(first);
  }
  drawState();
}

async function askVoice(line) {
  let r = null;
  try {
    r = await invoke('tesmir_dub_voice', {en: line.en, tr: line.fa});
  } catch {
    r = null;
  }
  if (r && typeof r === 'object' && typeof r.url === 'string' && r.url) {
    line.state = 'ready';
    line.url = r.url;
    if (typeof r.k === 'string' && r.k) invoke('tesmir_dub_ahead', {k: r.k}).catch(() => {});
  } else {
    line.state = 'failed';
    const why = r && typeof r === 'object' ? r.why : undefined;
    if (why !== 'locals') lastError = reason(why, 'خطا');
  }
  pump();
}

function hear(en, fa) {
  if (!en || !hasPersian(fa)) return;
  const now = Date.now();
  if (!same(en, newest.en)) newest = {at: now, en};
  heard = heard.filter(([, at]) => now - at <= MEMORY_MS);
  if (heard.some(([e]) => same(e, en))) return;
  heard.push([en, now]);
  if (tally(test, en)) drawState();
  if (!namesSpeaker(en) || crowd(en)) return;
  const line = {en, fa, at: now, state: 'asking', url: '', asked: now};
  queue.push(line);
  drawState();
  askVoice(line);
}

// The voice playing catches up, never slows down within a line.
function catchUp() {
  if (!playing) return;
  const w = wanted();
  if (w > playing.rate + 0.01) {
    playing.rate = w;
    playing.audio.playbackRate = w;
  }
}

// The on switch and the volume, kept on this PC.
function hookSwitchAndVolume() {
  onBox.checked = read('tesmir-dub-on') === '1';
  onBox.onchange = () => {
    write('tesmir-dub-on', onBox.checked ? '1' : '0');
    if (!onBox.checked) stop();
    drawState();
  };
  const showVolume = () => (volN.textContent = digits(vol.value) + '٪');
  vol.value = String(volume());
  showVolume();
  vol.oninput = () => {
    write('tesmir-dub-vol', vol.value);
    showVolume();
    if (playing) playing.audio.volume = volume() / 100;
  };
}

async function playTestVoice() {
  testBtn.disabled = true;
  stateLine.style.color = '';
  stateLine.textContent = 'در حال گرفتن صدای آزمایشی…';
  let r = null;
  try {
    r = await invoke('tesmir_dub_voice', {en: '00000 Cal: Oh yeah, yeah.', tr: ''});
  } catch {
    r = null;
  }
  setTimeout(() => (testBtn.disabled = false), 3000);
  if (r && typeof r === 'object' && typeof r.url === 'string' && r.url) {
    const audio = new Audio(r.url);
    audio.volume = volume() / 100;
    audio.addEventListener('ended', drawState);
    audio.play().catch(() => {});
    stateLine.style.color = GREEN;
    stateLine.textContent = '✓ صدای آزمایشی پخش شد. اگر نشنیدید، بلندی صدای ویندوز و «بلندی صدا» را بررسی کنید.';
    return;
  }
  stateLine.style.color = RED;
  stateLine.textContent = '✗ صدای آزمایشی نیامد: ' +
    reason(r && typeof r === 'object' ? r.why : undefined, 'به سرور تسمیر وصل نشد') + '.';
}
// On window for the page tests, which check the dub's rules.
window.TsDub = Object.freeze({normal, same, namesSpeaker, languageTag, crowd, hasPersian, speed, tally, pairs, reason});
