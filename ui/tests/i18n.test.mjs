// The interface language in Chromium, on the main page as the test host serves it. One page load.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {collectUnknownPhrases, launchBrowser, startHost} from '../../app/tests/page_host/harness.mjs';

let browser;
let host;
let page;
const errors = [];
const unknown = [];
before(async () => {
  browser = await launchBrowser();
  host = await startHost({ui_lang: 'fa'});
  page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  collectUnknownPhrases(page, unknown);
  await page.goto(host.url);
  await page.waitForFunction(() => document.body.dataset.mode);
  // The page holds its own language's dictionary only; the cases below switch between languages in one go, so the
  // other dictionaries they use are loaded first.
  await page.evaluate(() => Promise.all(['de', 'ar', 'ur'].map((code) => I18N.load(code))));
});
after(async () => {
  assert.deepEqual(errors, []);
  assert.deepEqual(unknown, []);
  await page?.close();
  await host?.stop();
  await browser?.close();
});

test('the stored interface language is set at start', async () => {
  assert.deepEqual(await page.evaluate(() => [I18N.lang, document.documentElement.lang, document.documentElement.dir]),
    ['fa', 'fa', 'rtl']);
});

test('lookup and placeholders', async () => {
  const r = await page.evaluate(() => {
    I18N.setLang('en');
    return [
      t('Saving… {n} frame(s) in {folder}', {n: 3, folder: 'Shots 2'}),
      t('{n} of {n}, {m}', {n: 2}),
      t('{folder}: {n}', {folder: 'A {n} folder', n: 7}),
      t('Waking {name} …', {name: '$& $1'}),
      I18N.t('Free local translator ready.'),
    ];
  });
  assert.deepEqual(r, ['Saving… 3 frame(s) in Shots 2', '2 of 2, {m}', 'A {n} folder: 7', 'Waking $& $1 …',
    'Free local translator ready.']);
});

test('switching: unknown code, right to left, marked elements back to their English', async () => {
  const r = await page.evaluate(() => {
    const box = document.createElement('div');
    box.innerHTML = '<span data-i18n> Free local translator ready. </span>' +
      '<p data-i18n-html>Loading the translation model ...</p>' +
      '<button data-i18n-title title="Loading the translation model ...">x</button>';
    document.body.appendChild(box);
    const state = () => [I18N.lang, document.documentElement.lang, document.documentElement.dir,
      box.children[0].textContent, box.children[1].innerHTML, box.children[2].title];
    const out = {};
    I18N.setLang('xx-nothing');
    out.unknown = state();
    I18N.setLang('fa');
    out.fa = state();
    I18N.setLang('de');
    out.de = state();
    I18N.setLang('en');
    out.en = state();
    box.remove();
    return out;
  });
  const en = ['Free local translator ready.', 'Loading the translation model ...', 'Loading the translation model ...'];
  assert.deepEqual(r.unknown, ['en', 'en', 'ltr', ...en]);
  assert.deepEqual(r.fa, ['fa', 'fa', 'rtl', 'مترجم محلی رایگان آماده است.', 'در حال بارگذاری مدل ترجمه…',
    'در حال بارگذاری مدل ترجمه…']);
  assert.deepEqual(r.de, ['de', 'de', 'ltr', 'Kostenloser lokaler Übersetzer bereit.', 'Das Übersetzungsmodell wird geladen ...',
    'Das Übersetzungsmodell wird geladen ...']);
  assert.deepEqual(r.en, ['en', 'en', 'ltr', ...en]);
});

test('native messages', async () => {
  const cases = [
    // [language, message, shown]
    ['de', 'Capturing device "Card A" (1920×1080)', 'Aufnahme vom Gerät "Card A" (1920×1080)'],
    ['de', 'Capture device "Cam" stopped: no signal', 'Aufnahmegerät "Cam" angehalten: no signal'],
    ['de', 'Capture device "Cam": busy', 'Aufnahmegerät "Cam": busy'],
    ['de', 'Capturing "a.b (c)*?"', 'Aufnahme von "a.b (c)*?"'],
    ['de', 'OCR unavailable: line one\nline two', 'Texterkennung nicht verfügbar: line one\nline two'],
    ['de', 'Free local translator ready.', 'Kostenloser lokaler Übersetzer bereit.'],
    ['de', 'The console ended the stream.', 'The console ended the stream.'],
    ['de', 'Capturing "{n}"', 'Aufnahme von "{n}"'],
    ['fa', 'Playing on Living room (2 controller(s))', 'در حال بازی روی \u2068Living room\u2069 (۲ دسته)'],
    // The PS5's lines with their cause: the library's words translated where the dictionary has them, else as they
    // came (isolated in a right-to-left sentence); a whole phrase of the dictionary before the pattern it also fits.
    ['fa', 'PS5: Stopped', 'PS5: متوقف شد'],
    ['fa', 'PS5: the stream ended (Remote has disconnected from Stream Connection)', 'PS5: پخش تمام شد (کنسول اتصال پخش را قطع کرد)'],
    ['fa', 'PS5: video decoder: none', 'PS5: \u2068video decoder: none\u2069'],
    ['fa', 'PS5: link your PS5 in Source first.', 'PS5: اول در زبانهٔ «منبع» PS5 خود را وصل کنید.'],
    ['de', 'PS5: Stopped', 'PS5: Stopped'],
    ['de', 'PS5: the stream ended (Host is down)', 'PS5: Der Stream wurde beendet (Host is down)'],
    ['en', 'Capture device "Cam": busy', 'Capture device "Cam": busy'],
    ['de', null, null],
    ['de', {a: 1}, {a: 1}],
    ['de', 5, 5],
  ];
  const got = await page.evaluate((cases) => cases.map(([lang, msg]) => {
    I18N.setLang(lang);
    return I18N.tMsg(msg);
  }), cases);
  await page.evaluate(() => I18N.setLang('en'));
  assert.deepEqual(got, cases.map((c) => c[2]));
});

test('values with Latin runs are isolated in right-to-left sentences, and only there', async () => {
  const cases = [
    // [language, value, isolated]
    ['fa', 'Harbor of Embers.', true],
    ['fa', '/ps5/192.0.2.7', true],
    ['fa', 'http://192.0.2.7:9295/live', true],
    ['fa', '2 Fast: Tokyo', true],
    ['fa', '1920×1080', true],
    // A value with Persian letters, right to left whatever its first letter.
    ['fa', 'Persian — فارسی', 'rli'],
    ['fa', 'OBS جواب نمی‌دهد: در OBS گزینهٔ Tools را روشن کنید.', 'rli'],
    ['fa', 'Grand Theft Auto VI (کپی)', 'rli'],
    ['fa', '192.0.2.7:9295', false],
    ['fa', '8791', false],
    ['fa', 'اتاق نشیمن', false],
    ['fa', '۴ ms', false],
    ['fa', '\u2068run1\u2069  (12 frames)', true],
    ['fa', '\u2068run1\u2069 — \u2068game.exe\u2069', false],
    ['fa', 'در حال بیدار کردن \u2068PS5\u2069 …', false],
    ['fa', '', false],
    ['ar', 'Living room', true],
    ['ur', 'Living room', true],
    ['de', 'Harbor of Embers.', false],
    ['en', '/ps5/192.0.2.7', false],
  ];
  const got = await page.evaluate((cases) => cases.map(([lang, value]) => {
    I18N.setLang(lang);
    // The phrase with a value that is never isolated shows where the value goes.
    const [before, after] = t('Waking {name} …', {name: '@'}).split('@');
    const shown = t('Waking {name} …', {name: value});
    if (!shown.startsWith(before) || !shown.endsWith(after)) return shown;
    return shown.slice(before.length, shown.length - after.length);
  }), cases);
  const numbers = await page.evaluate(() => {
    I18N.setLang('fa');
    return [t('Waking {name} …', {name: 1920}), I18N.tMsg('Capturing device "Cam Link 4K" (1920×1080)')];
  });
  await page.evaluate(() => I18N.setLang('en'));
  assert.deepEqual(got, cases.map(([, v, iso]) => (iso ? (iso === 'rli' ? '\u2067' : '\u2068') + v + '\u2069' : v)));
  assert.deepEqual(numbers, ['در حال بیدار کردن ۱۹۲۰ …', 'در حال گرفتن تصویر از دستگاه «\u2068Cam Link 4K\u2069» (\u20681920×1080\u2069)']);
});

test('a phrase no dictionary has is named for the tests; English and unmatched messages are not', async () => {
  await page.evaluate(() => {
    I18N.setLang('en');
    t('Not a phrase of the pages');
    I18N.setLang('fa');
    I18N.tMsg('The console ended the stream.');
    t('Not a phrase of the pages');
    I18N.setLang('en');
  });
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(unknown.splice(0), ['i18n: no phrase "Not a phrase of the pages" in fa']);
});
