// The interface language of the main window and the LAN live page: the list of languages, the dictionaries (the
// modules i18n/<code>.js, each imported when its language is picked), phrase lookup with {name} placeholders, the
// native side's messages matched against their patterns, and the marked static text of a page switched between
// languages. The old-TV build (legacy/make.mjs) turns this module into a classic script.
const UI_LANGS = [
  {code: 'en', name: 'English', rtl: false},
  {code: 'ar', name: 'العربية', rtl: true},
  {code: 'hi', name: 'हिन्दी', rtl: false},
  {code: 'bn', name: 'বাংলা', rtl: false},
  {code: 'ur', name: 'اردو', rtl: true},
  {code: 'id', name: 'Bahasa Indonesia', rtl: false},
  {code: 'tr', name: 'Türkçe', rtl: false},
  {code: 'vi', name: 'Tiếng Việt', rtl: false},
  {code: 'fa', name: 'فارسی', rtl: true},
  {code: 'th', name: 'ไทย', rtl: false},
  {code: 'ta', name: 'தமிழ்', rtl: false},
  {code: 'te', name: 'తెలుగు', rtl: false},
  {code: 'mr', name: 'मराठी', rtl: false},
  {code: 'uk', name: 'Українська', rtl: false},
  {code: 'nl', name: 'Nederlands', rtl: false},
  {code: 'fil', name: 'Filipino', rtl: false},
  {code: 'ms', name: 'Bahasa Melayu', rtl: false},
  {code: 'sw', name: 'Kiswahili', rtl: false},
  {code: 'ro', name: 'Română', rtl: false},
  {code: 'el', name: 'Ελληνικά', rtl: false},
  {code: 'cs', name: 'Čeština', rtl: false},
  {code: 'fr', name: 'Français', rtl: false},
  {code: 'it', name: 'Italiano', rtl: false},
  {code: 'de', name: 'Deutsch', rtl: false},
  {code: 'ru', name: 'Русский', rtl: false},
  {code: 'ja', name: '日本語', rtl: false},
  {code: 'pl', name: 'Polski', rtl: false},
  {code: 'ko', name: '한국어', rtl: false},
  {code: 'zh-Hans', name: '简体中文', rtl: false},
  {code: 'zh-Hant', name: '繁體中文', rtl: false},
  {code: 'es-MX', name: 'Español (México)', rtl: false},
  {code: 'es-ES', name: 'Español (España)', rtl: false},
  {code: 'pt-BR', name: 'Português (Brasil)', rtl: false},
];

// The native side's status and error texts, the more particular before the more general.
const MSGS = [
  'Connecting to OBS for "{name}" ...',
  'Opening capture device "{name}" ...',
  'Capturing screen "{name}" (compatibility mode)',
  'Capturing screen "{name}"',
  'Capturing "{name}" (compatibility mode: only while it\'s the window in front, and what covers it is read too)',
  'Capturing "{name}"',
  'Screen "{name}" not found (unplugged?). Pick another source.',
  'No window chosen: pick a source first.',
  'The Xbox player is closed: open it in Source (Open the Xbox player).',
  'Capturing device "{name}" ({size})',
  'Capturing OBS source "{name}" ({size}, {ms} ms per frame)',
  'Capture device "{name}" stopped sending frames ({error})',
  'Capture device "{name}" changed its picture: opening it again',
  'Capture device "{name}" stopped: {error}',
  'Capture device "{name}": {error}',
  'OBS source "{name}": {error}',
  'Downloading the free translation model: {file} ...',
  'Loading the translation model ...',
  'Free local translator ready.',
  'OCR unavailable: {error}',
  'Starting the stream from {name} …',
  'Waking {name} …',
  'Waiting for {name} to get ready …',
  'Connecting to {name} …',
  'Playing on {name} ({n} controller(s))',
  '{name}: enter your PlayStation login passcode in Source',
  '{name} is resting. Wake the PS5 in Source to play again.',
  'PS5: the stream ended ({error})',
  'PS5: {error}',
  'The Xbox refused the stream. ({error})',
  'Microsoft refused the sign-in ({error}).',
  'The sign-in was declined.',
  'The code expired. Get a new one.',
  'Sign in first.',
  'Signed out of Microsoft. Sign in again in Source.',
  'Paused while {name} shows Home (so the game keeps HDR and Atmos)',
  'Playing the video "{name}"',
  'Playing the recording "{name}"',
  'Can\'t play "{name}": {error}',
  'Downloading the game pages\' reader: {file} ...',
  'Game pages\' reader unavailable: {error}',
  'Game pages\' reader ready.',
  // the parts of a live line's meta line, which the engine joins with " · "
  'memory hit (in part)',
  'memory hit',
  'ready {ms} ms after the English',
  'saved to memory',
  'the rest translating',
  'coloured',
  '{n} lines, ${cost}',
  '{n} lines',
];

const PLACEHOLDER = /\{([^{}]+)\}/g;
const dicts = Object.create(null);
let current = 'en';
let currentRtl = false;

// Each pattern as an anchored expression whose groups are its {name} parts, in the order they stand.
const compiled = MSGS.map((pattern) => {
  const names = [];
  let source = '';
  let last = 0;
  for (const m of pattern.matchAll(PLACEHOLDER)) {
    source += pattern.slice(last, m.index).replace(/[.*+?^${}()|[\]\\\/]/g, '\\$&') + '(.+?)';
    names.push(m[1]);
    last = m.index + m[0].length;
  }
  source += pattern.slice(last).replace(/[.*+?^${}()|[\]\\\/]/g, '\\$&');
  return {pattern, names, re: new RegExp('^' + source + '$', 's')};
});

function has(obj, key) {
  return obj !== null && typeof obj === 'object' && Object.prototype.hasOwnProperty.call(obj, key);
}

// A number as the interface's sentences write it: in Persian with Persian digits and decimal separator, in the other
// languages as the pages always wrote it. `decimals` fixes the digits after the point. The one formatter of numbers
// in sentences: a number handed to a phrase goes through it; a value the user typed or copies (a port, an address,
// a colour) is handed over as text and stays as written.
const FA_DIGITS = '۰۱۲۳۴۵۶۷۸۹';
function num(value, decimals) {
  const n = typeof value === 'number' ? value : Number(value);
  if (value === null || value === undefined || value === '' || !Number.isFinite(n)) return String(value ?? '');
  const s = decimals === undefined ? String(n) : n.toFixed(decimals);
  if (current !== 'fa') return s;
  return s.replace(/[0-9]/g, (d) => FA_DIGITS[d]).replace('.', '٫');
}

// A value put into a right-to-left sentence keeps its own order when it is isolated (first strong isolate … pop
// directional isolate): otherwise the sentence's direction reorders its runs ("/http://…", a full stop moved in front
// of a game's line, "1080×1920"). That is wanted for a value with a left-to-right letter outside the isolates it
// already has, and for one of digits joined by signs other than the number's own separators. Right-to-left text,
// plain numbers, a number `num` wrote followed by its unit ("۴ ms", read number first like the sentence) and values
// already isolated as a whole are put in as they are.
const ISOLATED_RUN = /[\u2066-\u2068][^\u2066-\u2069]*\u2069/g;
const RTL_LETTER =
  /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Adlam}\u200f]/u;
const LTR_LETTER = /[\p{L}\p{Mc}\u200e]/u;
function needsIsolate(value) {
  let s = value;
  for (let prev = ''; prev !== s; ) [prev, s] = [s, s.replace(ISOLATED_RUN, '')];
  if (s.trim() === '' || /^[-\u2212]?[\u06f0-\u06f9][\u06f0-\u06f9\u066b\u066c]*(\s|$)/.test(s)) return false;
  for (const ch of s) if (LTR_LETTER.test(ch) && !RTL_LETTER.test(ch)) return true;
  return !RTL_LETTER.test(s) && /[0-9]/.test(s) && /[^0-9.,:\s]/.test(s);
}
// A value that holds right-to-left letters is isolated right to left (RLI): one that starts with a Latin word ("OBS
// جواب نمی‌دهد…", "Grand Theft Auto VI (کپی)") would otherwise be laid out left to right. Others first-strong (FSI).
function isolate(value) {
  if (!currentRtl || !needsIsolate(value)) return value;
  return (RTL_LETTER.test(value) ? '\u2067' : '\u2068') + value + '\u2069';
}

// One pass over the phrase: a value that itself holds "{name}" is put in as it stands, never expanded again.
// A phrase that a loaded dictionary lacks stays English and is named on the console for the page tests.
function lookup(phrase, vars, quiet) {
  const dict = dicts[current];
  const found = dict && has(dict, phrase) && typeof dict[phrase] === 'string';
  if (dict && !found && !quiet) console.warn('i18n: no phrase ' + JSON.stringify(phrase) + ' in ' + current);
  let text = found ? dict[phrase] : phrase;
  if (vars && typeof vars === 'object' && typeof text === 'string') {
    text = text.replace(PLACEHOLDER, (whole, name) => {
      if (!has(vars, name) || vars[name] === undefined) return whole;
      return typeof vars[name] === 'number' ? num(vars[name]) : isolate(String(vars[name]));
    });
  }
  return text;
}

export function t(phrase, vars) {
  return lookup(phrase, vars, false);
}

const COUNTS = new Set(['n', 'ms', 'm', 'cost']);
function tMsg(message) {
  if (current === 'en' || typeof message !== 'string') return message;
  // A whole phrase of the dictionary is more particular than any pattern it also fits ("PS5: {error}").
  const dict = dicts[current];
  if (dict && has(dict, message) && typeof dict[message] === 'string') return dict[message];
  for (const c of compiled) {
    const m = c.re.exec(message);
    if (!m) continue;
    const vars = {};
    // The counts, times and costs of a message are numbers of the sentence, with the decimals written; its names
    // stay as the native side wrote them; a cause ({error}) in another program's words is translated where the
    // dictionary has those words.
    c.names.forEach((name, i) => {
      const value = m[i + 1];
      const n = COUNTS.has(name) && /^(\d{1,9})(?:\.(\d{1,6}))?$/.exec(value);
      if (n) vars[name] = n[2] ? num(Number(value), n[2].length) : Number(value);
      else vars[name] = name === 'error' ? tMsg(value) : value;
    });
    return t(c.pattern, vars);
  }
  return lookup(message, null, true);
}

// A share as the language writes it: Persian digits and the Arabic percent sign in the Arabic-script languages.
function percent(value) {
  return num(value) + (COMMA_LANGS.has(current) ? '٪' : '%');
}

// A name quoted inside a sentence: guillemets in the Arabic-script languages, double quotes elsewhere; the name keeps
// its own direction.
function quote(name) {
  const s = isolate(String(name ?? ''));
  return COMMA_LANGS.has(current) ? '«' + s + '»' : '"' + s + '"';
}

// The engine's meta line of a live line: its parts (joined with " · ") each matched, and joined again as the
// interface language lists them.
function tMeta(text) {
  if (typeof text !== 'string' || text === '') return '';
  return list(text.split(' · ').map(tMsg));
}

// Parts of one line as the language lists them: the Arabic-script languages with their comma (a middle dot reads
// as their zero), the others with a middle dot.
const COMMA_LANGS = new Set(['fa', 'ar', 'ur']);
function list(parts) {
  return parts.filter((p) => p !== '' && p !== null && p !== undefined).join(COMMA_LANGS.has(current) ? '، ' : ' · ');
}

// A date with its time of day in the interface language; the languages written with the Arabic comma get it between
// the two (the browser puts a Latin one there in Persian).
function dateTime(d) {
  if (!COMMA_LANGS.has(current)) return d.toLocaleString(current);
  return d.toLocaleDateString(current) + '، ' + d.toLocaleTimeString(current);
}

function apply(root) {
  const scope = root || document;
  const all = (sel) => {
    const found = [...scope.querySelectorAll(sel)];
    if (scope.nodeType === 1 && scope.matches(sel)) found.unshift(scope);
    return found;
  };
  for (const el of all('[data-i18n]')) {
    if (el.dataset.en === undefined) el.dataset.en = el.textContent.trim();
    el.textContent = t(el.dataset.en);
  }
  for (const el of all('[data-i18n-html]')) {
    if (el.dataset.en === undefined) el.dataset.en = el.innerHTML.trim();
    el.innerHTML = t(el.dataset.en);
  }
  for (const el of all('[data-i18n-title]')) {
    if (el.dataset.enTitle === undefined) el.dataset.enTitle = (el.getAttribute('title') || '').trim();
    el.title = t(el.dataset.enTitle);
  }
}

// The read areas the program comes with, under the English names their settings keep. Such an area is shown under
// its name in the interface language while it still has that name; any other name (one the user wrote, or a
// built-in area renamed) is shown as written and never looked up.
const BUILTIN_AREAS = Object.freeze({subtitles: 'Subtitles', instructions: 'Instructions (bottom)', help: 'Help box'});
function areaName(area) {
  if (!area || typeof area !== 'object') return '';
  const name = typeof area.name === 'string' ? area.name : '';
  const id = typeof area.id === 'string' ? area.id : '';
  if (name && has(BUILTIN_AREAS, id) && BUILTIN_AREAS[id] === name) return lookup(name, null, false);
  return name || String(area.id ?? '');
}

function setLang(code) {
  const rec = UI_LANGS.find((l) => l.code === code) || UI_LANGS[0];
  current = rec.code;
  currentRtl = rec.rtl;
  document.documentElement.lang = rec.code;
  document.documentElement.dir = rec.rtl ? 'rtl' : 'ltr';
  apply(document);
}

function add(code, dict) {
  dicts[code] = dict;
}

// A page holds only the dictionaries it uses: load(code) imports i18n/<code>.js once (English, the fallback, needs
// none) and resolves when its dictionary is added or could not be had; the page then calls setLang. (In the old-TV
// build the import loads a classic dictionary script that adds itself, and gives no default export.)
const loading = Object.create(null);
function load(code) {
  const rec = UI_LANGS.find((l) => l.code === code);
  if (!rec || rec.code === 'en' || dicts[rec.code]) return Promise.resolve();
  if (!loading[rec.code]) {
    loading[rec.code] = import('./i18n/' + encodeURIComponent(rec.code) + '.js').then((m) => {
      if (m.default) add(rec.code, m.default);
    }, () => {});
  }
  return loading[rec.code];
}

export const I18N = Object.freeze({
    UI_LANGS, MSGS, BUILTIN_AREAS, add, load, t, tMsg, tMeta, list, percent, quote, num, dateTime, areaName, setLang,
    apply,
  get lang() {
    return current;
  },
});

// The page tests call both from the page.
Object.assign(window, {I18N, t});
