// The half-spaces of the Persian texts: every Persian text of the dictionary, the pages and the native sources is
// written with its zero-width non-joiners (persian_spelling.mjs), and the check itself on the joined forms a reader
// found, the right forms and the words that really are written joined.
import assert from 'node:assert/strict';
import {mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {fileFaults, textFaults, treeFaults} from './persian_spelling.mjs';
import {readDictionary} from './i18n_source.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const Z = '\u200C';

test('the tree: no Persian text of the dictionaries, the pages or the native sources is written joined', () => {
  const faults = treeFaults(root);
  assert.equal(faults.length, 0, `${faults.length} joined forms:\n${faults.join('\n')}`);
});

test('the joined forms are found, with the half-space they need', () => {
  const cases = [
    // as a reader found them
    ['میآیند', `می${Z}آیند`], ['میشود', `می${Z}شود`], ['پیشفرض', `پیش${Z}فرض`], ['بهروزرسانی', `به${Z}روزرسانی`],
    ['جابهجایی', `جابه${Z}جایی`], ['پسزمینه', `پس${Z}زمینه`], ['ناحیههای', `ناحیه${Z}های`], ['صفحههای', `صفحه${Z}های`],
    ['بازیها', `بازی${Z}ها`], ['وارد شدهاید با: …', `شده${Z}اید`], ['برمیگردد', `برمی${Z}گردد`],
    ['نقشهٔ بازیها', `بازی${Z}ها`],
    // the prefix's negative, the plural's forms, the endings after ه and ی, the comparative
    ['نمیکند', `نمی${Z}کند`], ['پیامهایی', `پیام${Z}هایی`], ['بازیهایش', `بازی${Z}هایش`], ['تازهای', `تازه${Z}ای`],
    ['جملهای', `جمله${Z}ای`], ['کردهام', `کرده${Z}ام`], ['سادهتر', `ساده${Z}تر`], ['قبلیاش', `قبلی${Z}اش`],
    ['اینها', `این${Z}ها`], ['نیمهکاره', `نیمه${Z}کاره`],
    // a word whose first part is right and its ending joined
    [`پیش${Z}نمایشها`, `پیش${Z}نمایش${Z}ها`],
    // the last ones a reader found: compounds, the possessive after ه, and words the tree writes one way only
    ['تمامصفحه', `تمام${Z}صفحه`], ['دستکم', `دست${Z}کم`], ['سازندهاش', `سازنده${Z}اش`], ['هیچکدام', `هیچ${Z}کدام`],
    ['گفتگو و زیرنویس', `گفت${Z}وگو`], [`تا این${Z}جا`, 'اینجا'], [`ورود ایکس${Z}باکس`, 'Xbox'],
    // the ezafe's hamza on a letter that takes none
    ['کامپیوترٔ قوی', 'ر'],
  ];
  for (const [text, right] of cases) {
    const found = textFaults(text);
    assert.ok(found.length, `"${text}" is found joined`);
    assert.ok(found.some((f) => f.right.includes(right)), `"${text}": ${JSON.stringify(found)} holds "${right}"`);
  }
});

test('right forms, words written joined of their own, other languages and names are left alone', () => {
  const right = [
    `می${Z}شود`, `نمی${Z}آیند`, `ترجمه${Z}های زنده`, `ناحیه${Z}های خواندن`, `پیش${Z}فرض`, `به${Z}روزرسانی`,
    `صفحه${Z}های بازی`, `بازی${Z}ها`, `وارد شده${Z}اید`,
    // written joined: a letter that does not join comes before the ending, or the word is one word
    'دستورها', 'کلیدهای', 'گفت' + Z + 'وگوهای', 'چیزهایی', 'منوها', 'کارها', 'تنها', 'نهایی', 'انتهای', 'بهتر', 'بهترین',
    'میزان', 'میانگین', 'میلیون', `میلی${Z}ثانیه`, 'میان', 'پیام', 'پیشنهاد', 'پیشرفته', 'بیشتر', 'همین', 'جهان',
    'الهام', 'فهرست', 'پهنای', 'اشتباهات', 'میامی', 'جاهای', 'راهنمای',
  ];
  for (const t of right) assert.deepEqual(textFaults(t), [], t);
});

test('a file\'s fault names the file, the line and the joined form; Arabic and Urdu lines and escapes are read right', () => {
  const dir = mkdtempSync(join(tmpdir(), 'qv-halfspace-'));
  try {
    const f = join(dir, 'texts.h');
    writeFileSync(f, [
      '// نقشه',
      'constexpr auto kA = "تصویر گرفته میشود؛ صبر کنید.";',
      'constexpr auto kB = "پیام\\u200cهای گوشی";',          // the escape is the half-space
      'constexpr auto kC = "سببها وتفاصيلها";',              // Arabic
      'constexpr auto kD = "نقشے کی فہرستها";',              // Urdu
      'constexpr auto kE = "ناحیههای خواندن";',
    ].join('\n'));
    assert.deepEqual(fileFaults(f, 'app/texts.h', false), [
      `app/texts.h:2: "میشود" is joined (write "می${Z}شود")`,
      `app/texts.h:6: "ناحیههای" is joined (write "ناحیه${Z}های")`,
    ]);
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
});

// The middle dot reads as the Persian zero (۰) beside Persian words: the Persian texts separate with «،», «؛», « | »
// or a new line. The stream-recording and TV pages start in Persian, the language they fall back to.
test('Persian texts separate without the middle dot; the pages that fall back to a language fall back to Persian', () => {
  const {dict} = readDictionary(join(root, 'ui', 'i18n', 'fa.js'));
  const dotted = Object.values(dict).filter((v) => / · |·\s*\{|\}\s*·/.test(v));
  assert.deepEqual(dotted, []);
  // The pages' own Persian strings too: a line of a page script that writes Persian and a middle dot in one string.
  const scripts = readdirSync(join(root, 'ui')).filter((f) => /\.(js|html)$/.test(f));
  const inScripts = scripts.flatMap((f) => readFileSync(join(root, 'ui', f), 'utf8').split('\n')
    .map((line, i) => [`ui/${f}:${i + 1}`, line])
    .filter(([, line]) => /'[^'\n]*[\u0621-\u064a\u067e-\u06cc][^'\n]*'/.test(line) && /'[^'\n]*·[^'\n]*'/.test(line))
    .map(([where]) => where));
  assert.deepEqual(inScripts, []);
  for (const page of ['obs.html', 'tv.html']) {
    const src = readFileSync(join(root, 'ui', page), 'utf8');
    assert.match(src, /<html lang="fa"/, page);
    assert.doesNotMatch(src, /\|\|\s*'ar'/, page);
  }
});
