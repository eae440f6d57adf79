// The main window in Persian, the interface language every start sets: each tab of Setup and the Play side are shown
// in turn and every text the user can see is listed when it is written in Latin letters alone, unless it is a name
// (of a product, a service, a game, a key or a unit) that stays as it is in Persian.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {test} from 'node:test';
import vm from 'node:vm';

import {mainWindowSuite, openMain} from './main_page.mjs';
import {message} from './messages.mjs';

const suite = mainWindowSuite();
const {errors} = suite;

// Whole texts, or words of a text, that are names and stay in Latin letters.
const NAMES = [
  'OBS', 'GTA VI', 'GTA', 'DeepL', 'Google', 'Azure', 'LibreTranslate', 'Claude', 'OpenAI', 'Gemini', 'Nano Banana',
  'Tesmir', 'Quorvel', 'Xbox', 'PS5', 'PlayStation', 'Wi-Fi', 'URL', 'API', 'ms', 'px', 'fps', 'FPS', 'MB', 'GB',
  'EN', 'A−', 'A+', 'H.264', 'H.265 (HEVC)', '1080p', '720p', 'Jason & Lucia', 'HDR', 'LAN', 'QR', 'TV', 'PNG', 'JPEG',
  'Ctrl', 'Alt', 'Shift', 'Tajawal', 'Vazirmatn', 'Lalezar', 'Changa', 'Cairo', 'Noto Sans Arabic', 'Noto Sans Arabic Medium',
  'Harbor of Embers', 'Subtitles', 'Grand Theft Auto VI',
  // OBS's own menus and sources, which OBS shows in English.
  'Browser Source', 'Tools → WebSocket Server Settings → Enable WebSocket server',
];

// In the page: the visible texts of `scope` that hold a Latin letter and no letter of the Arabic script, with what
// is left of them once the names are taken out. Fields keep what the user typed; a select shows its chosen option; the
// list of lines holds the game's English, and the look previews draw a game picture with its English line.
function latinTexts([scope, names]) {
  const arabic = /[\u0600-\u06FF\u0750-\u077F\uFB50-\uFDFF\uFE70-\uFEFF]/;
  const esc = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const nameRe = new RegExp(names.slice().sort((a, b) => b.length - a.length).map(esc).join('|'), 'g');
  // Names, a version ("v0.2.16"), a colour ("#ffffff"), what stands in quotes (a window's or screen's name) and a
  // value isolated left to right (a folder) are no words.
  const left = (s) => s.replace(/«[^»]*»|"[^"]*"|“[^”]*”|\u2066[^\u2069]*\u2069/g, ' ').replace(nameRe, ' ').replace(/\bv\d[\d.]*|#[0-9a-f]{3,8}\b/gi, ' ').replace(/[^A-Za-z]+/g, ' ').trim();
  const out = new Set();
  const visible = (el) => el && el.getClientRects().length && getComputedStyle(el).visibility !== 'hidden';
  const root = document.querySelector(scope);
  const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const seen = (text, where) => {
    const t = text.replace(/\s+/g, ' ').trim();
    if (!t || arabic.test(t) || !/[A-Za-z]/.test(t) || !left(t)) return;
    out.add(`${where}: "${t.slice(0, 90)}"`);
  };
  for (let n; (n = walk.nextNode());) {
    const p = n.parentElement;
    if (!p || p.closest('input,textarea,select,script,style,#log,.look-stage') || !visible(p)) continue;
    seen(n.data, p.tagName.toLowerCase() + (p.id ? '#' + p.id : ''));
  }
  for (const s of root.querySelectorAll('select')) {
    if (visible(s) && s.selectedOptions[0]) seen(s.selectedOptions[0].textContent, 'select' + (s.id ? '#' + s.id : ''));
  }
  for (const b of root.querySelectorAll('button[title],label[title]')) if (visible(b)) seen(b.title, 'title of ' + b.tagName.toLowerCase());
  return [...out];
}

test('the Persian window: no text left in English on any tab of Setup or on the Play side', {timeout: 300000}, async () => {
  const m = await openMain(suite.browser, errors, {clock: false, config: {ui_lang: 'fa', target_lang: 'fa', engine: 'libre',
    areas: [{id: 'subtitles', name: 'Subtitles'}], window_title: 'Harbor of Embers'}});
  const page = m.page;
  const found = [];
  const tabs = await page.evaluate(() => [...document.querySelectorAll('#rail button[data-tab]')]
    .filter((b) => b.getClientRects().length).map((b) => b.dataset.tab));
  assert.ok(tabs.length >= 5, `the rail's tabs: ${tabs}`);
  for (const tab of tabs) {
    await page.evaluate((t) => document.querySelector(`#rail button[data-tab="${t}"]`).click(), tab);
    await page.waitForTimeout(300);
    found.push(...(await page.evaluate(latinTexts, ['body', NAMES])).map((s) => `${tab} ${s}`));
  }
  await page.evaluate(() => document.querySelector('[data-mode-tab="play"]').click());
  await page.waitForTimeout(300);
  found.push(...(await page.evaluate(latinTexts, ['body', NAMES])).map((s) => `play ${s}`));
  // The capture's status, as the native side writes it, in the header's pill and on the Play side.
  const statuses = [
    'No window chosen: pick a source first.',
    'Capturing "Harbor of Embers"',
    'Capturing "Harbor of Embers" (compatibility mode: only while it\'s the window in front, and what covers it is read too)',
    'Capturing screen "\\\\.\\DISPLAY1"',
    'Capturing screen "\\\\.\\DISPLAY1" (compatibility mode)',
    'Screen "\\\\.\\DISPLAY2" not found (unplugged?). Pick another source.',
    'The Xbox player is closed: open it in Source (Open the Xbox player).',
  ];
  for (const status of statuses) {
    await page.evaluate((f) => __qvEmit('frame', f), message('frame:idle', {status}));
    found.push(...(await page.evaluate(latinTexts, ['#header', NAMES])).map((s) => `status ${s}`));
    found.push(...(await page.evaluate(latinTexts, ['#ps-status', NAMES])).map((s) => `play status ${s}`));
  }
  await m.close();
  assert.deepEqual([...new Set(found)].sort(), []);
});

// The game's page switches reach the phone page under the names the game's script gives them: in Persian the names
// the main window gives the same switches, not the English ("Brief") nor another wording.
test('the game script\'s Persian switch names are the main window\'s', async () => {
  const dict = (await import('../i18n/fa.js')).default;
  const options = [];
  const script = readFileSync(new URL('../../core/src/pagescript/builtin/gta6.js', import.meta.url), 'utf8');
  vm.runInNewContext(script, {pages: {option: (o) => options.push(o), image() {}, add() {}}});
  assert.ok(options.length >= 10, `${options.length} switches`);
  const differ = options.filter((o) => Object.hasOwn(dict, o.name.en) && o.name.fa !== dict[o.name.en])
    .map((o) => `${o.id}: ${JSON.stringify(o.name.fa)}, the window: ${JSON.stringify(dict[o.name.en])}`);
  assert.deepEqual(differ, []);
});
