// The half-space check of the Persian texts: words written joined where Persian writes a zero-width non-joiner
// (U+200C) between their parts, so that the letter before the join keeps its end form:
// - the verb prefixes می and نمی (also after بر, در, فرو, باز, وا): می‌شود, نمی‌کند, برمی‌گردد;
// - the plural ها and its forms after a letter that joins forward: بازی‌ها, صفحه‌های, پیام‌هایی;
// - the endings ای, اید, ام, ایم, اند, است, تر, ترین after a word's final ه: تازه‌ای, شده‌اید, ساده‌تر, and اش
//   after its final ی: قبلی‌اش;
// - compounds written with a half-space: پیش‌فرض, به‌روزرسانی, جابه‌جایی, پس‌زمینه, …;
// and the ezafe's hamza on a letter other than a final ه (کامپیوترٔ for کامپیوتر).
// Words that really are written joined (میزان, تنها, نهایی, بهتر, …) are kept as exceptions.
// The walk reads the Persian dictionary and its glossary whole, and in the pages' scripts and the native sources
// every line written in Persian (a line holding a letter that only Arabic or Urdu write is left to those languages).
// Run as a program it checks the tree it sits in and exits non-zero with the faults listed.
import {readdirSync, readFileSync, statSync} from 'node:fs';
import {join, relative} from 'node:path';
import {fileURLToPath} from 'node:url';

const ZWNJ = '\u200C';
// Letters that join the letter after them (the Persian ones and their Arabic forms).
const JOINING = new Set([...'بپتثجچحخسشصضطظعغفقکگلمنهیئيكـ']);
const LETTER = '\u0621-\u063A\u0641-\u064A\u066E-\u06D3\u06D5\u06FA-\u06FC\u06FF';
const MARK = '\u064B-\u065F\u0670';
const WORD = new RegExp(`[${LETTER}${MARK}\u200C]+`, 'gu');
const ARABIC_OR_URDU = /[يكةىہےںٹڈڑھۓ]/u;

// Words whose first letters are می without being the verb prefix.
const MI_WORDS = new Set(['میز', 'میزان', 'میزبان', 'میزبانی', 'میان', 'میانه', 'میانگین', 'میانبر', 'میل', 'میلی',
  'میلیون', 'میلیونی', 'میلیارد', 'میلیمتر', 'میوه', 'میدان', 'میراث', 'میهمان', 'میکروفون', 'میکس', 'میکسر',
  'مینیمم', 'مینی', 'میمون', 'میکرو', 'مینو', 'میسر', 'میهن', 'میخ', 'میش', 'میگو', 'میترا', 'مینا', 'میامی', 'میلاد',
  'میرزا', 'میشل', 'میگل', 'میکائیل', 'میدانی', 'میگرن']);
// Words that end in ها, های or هایی of their own.
const HA_WORDS = new Set(['تنها', 'تنهایی', 'انتها', 'انتهای', 'نهایی', 'بها', 'بهای', 'سها']);
// Words that end in ه and one of the endings of their own.
const HE_WORDS = new Set(['بهتر', 'بهترین', 'مهتر', 'کهتر', 'الهام', 'ابهام', 'اتهام', 'سهام', 'جهات', 'توجهات',
  'شبهات', 'دهات', 'مشابهات', 'نهایی', 'انتهای', 'تنهایی', 'بهای', 'اشتباهات', 'اوهام', 'افهام', 'استفهام']);
// Compounds written with a half-space: the joined form and the right one.
export const COMPOUNDS = [
  ['پیشفرض', 'پیش‌فرض'], ['پیشنمایش', 'پیش‌نمایش'], ['پسزمینه', 'پس‌زمینه'], ['بهروز', 'به‌روز'],
  ['جابهجا', 'جابه‌جا'], ['بیصدا', 'بی‌صدا'], ['بینام', 'بی‌نام'], ['همینجا', 'همین‌جا'], ['همانجا', 'همان‌جا'],
  ['همینطور', 'همین‌طور'], ['همانطور', 'همان‌طور'], ['گفتوگو', 'گفت‌وگو'], ['جستوجو', 'جست‌وجو'],
  ['نیمهکاره', 'نیمه‌کاره'], ['بهجز', 'به‌جز'], ['بهعنوان', 'به‌عنوان'], ['بهصورت', 'به‌صورت'], ['بهطور', 'به‌طور'],
  ['بهزودی', 'به‌زودی'], ['بهیادمانده', 'به‌یادمانده'], ['بهکار', 'به‌کار'], ['بزرگتر', 'بزرگ‌تر'],
  ['کوچکتر', 'کوچک‌تر'], ['پایینتر', 'پایین‌تر'], ['نزدیکتر', 'نزدیک‌تر'], ['سریعتر', 'سریع‌تر'],
  ['راحتتر', 'راحت‌تر'], ['مهمتر', 'مهم‌تر'], ['طولانیتر', 'طولانی‌تر'], ['پخششده', 'پخش‌شده'],
  ['پیامکشده', 'پیامک‌شده'], ['لالهزار', 'لاله‌زار'], ['خوشآمد', 'خوش‌آمد'], ['نصبکننده', 'نصب‌کننده'],
  ['پشتیبانگیری', 'پشتیبان‌گیری'], ['تکبهتک', 'تک‌به‌تک'], ['کمکم', 'کم‌کم'], ['دستهبندی', 'دسته‌بندی'],
  ['صفحهکلید', 'صفحه‌کلید'], ['ساختهشده', 'ساخته‌شده'], ['شناختهشده', 'شناخته‌شده'], ['ذخیرهشده', 'ذخیره‌شده'],
  ['انتخابشده', 'انتخاب‌شده'], ['ترجمهشده', 'ترجمه‌شده'], ['خواندهشده', 'خوانده‌شده'], ['هاتاسپات', 'هات‌اسپات'],
  ['ریاستارت', 'ری‌استارت'], ['ثبتنام', 'ثبت‌نام'], ['کمرنگ', 'کم‌رنگ'], ['آنوقت', 'آن‌وقت'],
  ['اینطور', 'این‌طور'], ['آنطور', 'آن‌طور'], ['بیحساب', 'بی‌حساب'], ['بینتیجه', 'بی‌نتیجه'],
  ['تمامصفحه', 'تمام‌صفحه'], ['دستکم', 'دست‌کم'], ['هیچکدام', 'هیچ‌کدام'], ['گفتگو', 'گفت‌وگو'],
];

// Words the tree writes one way only: the form a text must not use and the one it uses everywhere else.
export const ONE_FORM = [['این‌جا', 'اینجا'], ['ایکس‌باکس', 'Xbox'], ['ایکس باکس', 'Xbox']];

// Words ending in ه that take the endings ای, ایی, ایم and است, which read the same as the plural's forms after
// the word without its ه (تازه‌ای beside گفت‌وگوهای): a word ending in ه and one of these is read as the plural unless
// it is listed here, or the plural would join.
const HE_STEMS = new Set(['تازه', 'ساده', 'زنده', 'شماره', 'ستاره', 'آینده', 'پرونده', 'اندازه', 'اداره', 'دوره',
  'چهره', 'نمونه', 'جمله', 'صفحه', 'ناحیه', 'نسخه', 'برنامه', 'دقیقه', 'لحظه', 'ثانیه', 'تکه', 'نقطه', 'دکمه',
  'گزینه', 'مرحله', 'وسیله', 'فاصله', 'مسئله', 'شبکه', 'رشته', 'نوشته', 'خانه', 'پنجره', 'کلمه', 'نقشه', 'پوشه',
  'فایده', 'عمده', 'آماده', 'شده', 'کرده', 'رفته', 'آمده', 'مانده', 'داده', 'گرفته', 'خوانده']);
const AMBIGUOUS = /^(.*[^\u200C])ه(ای|ایی|ایم|است)$/u;
const PLURAL = {'ای': 'های', 'ایی': 'هایی', 'ایم': 'هایم', 'است': 'هاست'};
const HA_END = /^(.*[^\u200C])(ها|های|هایی|هایم|هایت|هایش|هایمان|هایتان|هایشان|هاست)$/u;
const HE_END = /^(.*[^\u200C]ه)(اید|ام|اند|ات|اش|تر|ترین)$/u;
const MI_START = /^((?:بر|در|فرو|باز|وا)?ن?می)([^\u200C].*)$/u;

// The right form of one ZWNJ-free last part of a word, or null when it is written right.
function endFault(base) {
  if (HA_WORDS.has(base) || HE_WORDS.has(base)) return null;
  const a = AMBIGUOUS.exec(base);
  if (a) {
    const y = a[1];  // the word before the plural's ها
    if (y.length < 2) return null;
    if (y.endsWith('ه') || (JOINING.has(y.at(-1)) && !HE_STEMS.has(y + 'ه'))) return y + ZWNJ + PLURAL[a[2]];
    if (HE_STEMS.has(y + 'ه')) return y + 'ه' + ZWNJ + a[2];
    return null;
  }
  if (/^.{2,}[^\u200C]یاش$/u.test(base)) return base.slice(0, -2) + ZWNJ + 'اش';
  const he = HE_END.exec(base);
  if (he && he[1].length >= 3) return he[1] + ZWNJ + he[2];
  const ha = HA_END.exec(base);
  if (ha && ha[1].length >= 2 && JOINING.has(ha[1].at(-1))) return ha[1] + ZWNJ + ha[2];
  return null;
}

// The joined forms in one word, each as {joined, right}: the word as written and with its half-space put in.
export function wordFaults(word) {
  const out = [];
  const parts = word.split(ZWNJ);
  const first = parts[0];
  const rest = (i, s) => parts.slice(0, i).concat([s], parts.slice(i + 1)).join(ZWNJ);
  const m = MI_START.exec(first);
  if (m && m[2].length >= 2 && !MI_WORDS.has(first) && !MI_WORDS.has(first.replace(/(ها|های|ی)$/u, ''))) {
    out.push({joined: word, right: rest(0, m[1] + ZWNJ + m[2])});
  }
  const last = parts.length - 1;
  const base = parts[last].replace(new RegExp(`[${MARK}]`, 'gu'), '');
  const end = endFault(base);
  if (end) out.push({joined: word, right: rest(last, end)});
  for (const [joined, right] of COMPOUNDS) {
    if (word.includes(joined)) out.push({joined: word, right: word.replace(joined, right)});
  }
  return out;
}

// The joined forms of one text: [{joined, right}], in order.
export function textFaults(text) {
  const out = [];
  for (const m of text.matchAll(WORD)) out.push(...wordFaults(m[0].replace(/^\u200C+|\u200C+$/gu, '')));
  for (const [other, one] of ONE_FORM) if (text.includes(other)) out.push({joined: other, right: one});
  // The ezafe's hamza (U+0654) sits on a final ه only: after any other letter the word stands without it.
  for (const m of text.matchAll(/([\u0621-\u064A\u066E-\u06D3])\u0654/gu)) {
    if (m[1] !== 'ه') out.push({joined: m[0], right: m[1]});
  }
  return out;
}

// The source's escapes of the half-space (\u200c in scripts and C++) read as the character itself.
const unescape = (line) => line.replace(/\\u200[cC]|\\u\{200[cC]\}/g, ZWNJ);

// The faults of one file: [`file:line: "joined" (write "right")`]. `whole` reads every line as Persian (the
// Persian dictionary and glossary); otherwise a line is Persian unless it holds a letter that only Arabic or Urdu
// write (ي, ك, ة, ى, ہ, ے, ں, ٹ, ڈ, ڑ, ھ).
export function fileFaults(path, name, whole) {
  const out = [];
  const lines = readFileSync(path, 'utf8').split('\n');
  lines.forEach((raw, i) => {
    const line = unescape(raw);
    if (!/[\u0600-\u06FF]/u.test(line)) return;
    if (!whole && ARABIC_OR_URDU.test(line)) return;
    for (const f of textFaults(line)) out.push(`${name}:${i + 1}: "${f.joined}" is joined (write "${f.right}")`);
  });
  return out;
}

const SOURCE = /\.(js|mjs|html|css|cpp|h|hpp|json|tsv|txt)$/;
function* filesUnder(dir, skip) {
  for (const e of readdirSync(dir)) {
    const p = join(dir, e);
    if (skip(p)) continue;
    if (statSync(p).isDirectory()) yield* filesUnder(p, skip);
    else if (SOURCE.test(e)) yield p;
  }
}

// The Persian texts of the tree at `root`: the Persian dictionary and glossary, the pages under ui/ (not their
// tests, benchmarks or the other languages' dictionaries) and the native sources of app/src, base/src, core/src,
// consoles and platform.
export function treeFaults(root) {
  const out = [];
  const ui = join(root, 'ui');
  const skip = (p) => /\/(node_modules|tests|bench|glossary|i18n)$/.test(p) || /\/legacy\/tv\.html$/.test(p);
  const files = [[join(ui, 'i18n', 'fa.js'), true], [join(ui, 'i18n', 'glossary', 'fa.json'), true]];
  for (const p of filesUnder(ui, skip)) files.push([p, false]);
  for (const d of ['app/src', 'base/src', 'core/src', 'consoles', 'platform']) {
    try {
      for (const p of filesUnder(join(root, d), skip)) files.push([p, false]);
    } catch {
      // a folder this tree does not have
    }
  }
  for (const [p, whole] of files) out.push(...fileFaults(p, relative(root, p), whole));
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = fileURLToPath(new URL('../..', import.meta.url));
  const faults = treeFaults(root);
  for (const f of faults) console.log(f);
  process.exit(faults.length ? 1 : 0);
}
