// The main window's translation source and content pack, support answers and history, poll, subtitle look, map pane
// and section reset in Chromium through the page host. The commands' answers are put in the page where a test needs
// a given reply; the timers run on Playwright's clock.
import assert from 'node:assert/strict';
import {mkdtempSync, rmSync} from 'node:fs';
import https from 'node:https';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser, pauseClockSoon, testCa} from '../../app/tests/page_host/harness.mjs';
import {closeAll, openMain, sleep, until} from './main_page.mjs';

let browser, dir;
const errors = [];
before(async () => {
  browser = await launchBrowser();
  dir = mkdtempSync(join(tmpdir(), 'qv-content-'));
});
after(async () => {
  await closeAll();
  await browser?.close();
  if (dir) rmSync(dir, {recursive: true, force: true});
  assert.deepEqual(errors, []);
});

// Answers put in the page: `window.__answers[cmd]` is a value, a function of the arguments or {error} for a refusal.
// `arg.answers` are put in before the page's scripts run, and `arg.storage` into its local storage.
function fakes(arg) {
  window.__answers = {};
  const answer = (cmd) => (args) => {
    let a = window.__answers[cmd];
    if (typeof a === 'function') a = a(args);
    if (a && a.error) throw a.error;
    return a === undefined ? null : a;
  };
  window.__fake = (...cmds) => {
    for (const c of cmds) window.__fail[c] = answer(c);
  };
  for (const [c, v] of Object.entries(arg?.answers || {})) {
    window.__answers[c] = v;
    window.__fake(c);
  }
  for (const [k, v] of Object.entries(arg?.storage || {})) localStorage.setItem(k, v);
}

async function open(options = {}) {
  const m = await openMain(browser, errors, {...options, init: fakes, initArg: {answers: options.answers, storage: options.storage}});
  await pauseClockSoon(m.page, 200);
  await m.page.clock.runFor(300);
  return m;
}
// `value` may be [function of (arguments, data), data]: the function is rebuilt in the page from its source.
const answer = (page, cmd, value) => page.evaluate(([c, v, fn]) => {
  // eslint-disable-next-line no-eval
  window.__answers[c] = fn ? ((f, data) => (args) => f(args, data))(eval(fn), v) : v;
  window.__fake(c);
}, typeof value?.[0] === 'function' ? [cmd, value[1], String(value[0])] : [cmd, value, null]);
const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const shown = (page, sel) => page.$eval(sel, (e) => !e.hidden && e.getClientRects().length > 0);
const callsOf = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x[0] === c).map((x) => x[1]), cmd);
const colour = (page, sel) => page.$eval(sel, (e) => e.style.color);
const click = (page, sel) => page.$eval(sel, (e) => e.click());
const MB = 1048576;
const GREEN = 'rgb(31, 157, 85)';
const RED = 'rgb(236, 32, 75)';

test('pack line and source box per state, the re-download question, the download bar', async () => {
  const {page} = await open({answers: {tesmir_offline_status: {on: true, bytes: 0, version: 0, busy: false, err: '', checked: 0}}});
  await until(page, () => !document.getElementById('tesmir-pack-part').hidden);

  // checked = 1700000000 is 22:13 UTC.
  const CHECKED = ' (آخرین بررسی ۲۲:۱۳)';
  const FULL = '✓ ترجمهٔ آفلاین روی کامپیوتر است: نسخهٔ کامل (نسخهٔ ۳)، ۱۲ مگابایت';
  const OLD = '✓ بستهٔ آفلاین روی کامپیوتر است (نسخهٔ قدیمی؛ دکمهٔ ⟳ را بزنید)، ۶ مگابایت';
  const NONE = '✗ ترجمهٔ آفلاین هنوز روی این کامپیوتر نیست؛ دکمهٔ ⟳ (بررسی به‌روزرسانی) را بزنید.';
  const OFFLINE = 'آفلاین: جمله‌های بستهٔ روی همین کامپیوتر فوری و بدون اینترنت می‌آیند؛ جمله‌ای که در بسته نیست اگر اینترنت وصل باشد از سرور تسمیر ترجمه می‌شود و فقط بدون اینترنت انگلیسی می‌ماند. دوبله از سرور است (اینترنت لازم دارد).';
  const ONLINE = 'آنلاین: جمله‌های بسته فوری از همین کامپیوتر می‌آیند و فقط جملهٔ تازه از سرور تسمیر پرسیده می‌شود.';
  const cases = [
    // [name, status, pack line, its colour, error line or null, source box message]
    ['busy', {on: true, busy: true, bytes: 5 * MB, version: 3, got: 0, total: 0}, 'در حال دانلود ترجمهٔ آفلاین…', '', null,
      OFFLINE + ' در حال دانلود بسته… (نوار پایین برنامه) ✓ نسخهٔ کامل آفلاین (نسخهٔ ۳).'],
    ['full version, checked', {on: true, bytes: 12.4 * MB, version: 3, checked: 1700000000}, FULL + '؛ به‌روز است' + CHECKED,
      GREEN, null, OFFLINE + ' بستهٔ روی کامپیوتر: ۱۲ مگابایت (جمله‌های تازه روزی یک بار بی‌صدا اضافه می‌شوند). ✓ نسخهٔ کامل آفلاین (نسخهٔ ۳).'],
    ['full version with an error: no colour, not up to date', {on: true, bytes: 12 * MB, version: 3, checked: 1700000000,
      err: 'HTTP 500'}, FULL + CHECKED, '', '⚠ HTTP 500', null],
    ['older version, never checked', {on: true, bytes: 6 * MB, version: 1}, OLD, '', null,
      OFFLINE + ' بستهٔ روی کامپیوتر: ۶ مگابایت (جمله‌های تازه روزی یک بار بی‌صدا اضافه می‌شوند). (نسخهٔ ۱؛ نسخهٔ کامل تا یک ساعت دیگر خودش می‌آید.)'],
    ['none', {on: true, bytes: 0, version: 0}, NONE, RED, null, OFFLINE + ' بسته هنوز دانلود نشده؛ چند ثانیه بعد از ورود خودش می‌آید.'],
    ['online: the pack part hides', {on: false, bytes: 0, version: 0, err: 'x'}, NONE, RED, '⚠ x',
      ONLINE + ' بسته هنوز دانلود نشده؛ چند ثانیه بعد از ورود خودش می‌آید.'],
  ];
  for (const [name, s, line, lineColour, errLine, msg] of cases) {
    // The box is drawn again when the error changes: an answer with another error comes first.
    await answer(page, 'tesmir_offline_status', {on: !s.on, err: '~'});
    await page.clock.runFor(3000);
    await until(page, () => document.getElementById('tesmir-pack-err').textContent === '⚠ ~');
    await answer(page, 'tesmir_offline_status', {busy: false, got: 0, total: 0, lines: 0, checked: 0, ...s, err: s.err ?? ''});
    await page.clock.runFor(3000);
    await until(page, (l) => document.getElementById('tesmir-pack-state').textContent === l, line, name);
    assert.equal(await colour(page, '#tesmir-pack-state'), lineColour, name);
    assert.equal(await page.$eval('#tesmir-pack-err', (e) => !e.hidden), errLine !== null, name);
    if (errLine) assert.equal(await text(page, '#tesmir-pack-err'), errLine, name);
    if (msg) assert.equal(await text(page, '#tesmir-source-msg'), msg, name);
    assert.equal(await shown(page, '#tesmir-pack-part'), s.on, name);
    assert.deepEqual(await page.$$eval('#tesmir-source button', (bs) => bs.map((b) => b.classList.contains('on'))),
      s.on ? [false, true] : [true, false], name);
  }

  // The source buttons.
  await click(page, '#tesmir-source button[data-off="1"]');
  assert.deepEqual(await callsOf(page, 'tesmir_set_offline'), [{on: true}]);
  assert.equal(await shown(page, '#tesmir-pack-part'), true);
  assert.ok((await text(page, '#tesmir-source-msg')).startsWith('آفلاین:'));

  // Two presses 7 s apart only ask twice; two within 6 s start the download.
  const QUESTION = 'مطمئنید؟ کل بسته (حدود ۱۵ مگابایت) دوباره دانلود می‌شود؛ برای تأیید دکمهٔ قرمز ⤓ را دوباره بزنید.';
  await answer(page, 'tesmir_offline_status', {on: true, bytes: 6 * MB, version: 1, busy: false, err: ''});
  await click(page, '#tesmir-pack-again');
  assert.equal(await text(page, '#tesmir-pack-state'), QUESTION);
  assert.equal(await page.$eval('#tesmir-pack-again', (b) => b.classList.contains('armed')), true);
  await page.clock.runFor(3000);  // a status answer meanwhile leaves the question on the line
  assert.equal(await text(page, '#tesmir-pack-state'), QUESTION);
  await page.clock.runFor(3200);
  assert.equal(await page.$eval('#tesmir-pack-again', (b) => b.classList.contains('armed')), false);
  await page.clock.runFor(800);
  await click(page, '#tesmir-pack-again');
  assert.equal(await text(page, '#tesmir-pack-state'), QUESTION);
  assert.deepEqual(await callsOf(page, 'tesmir_pack_again'), []);
  await page.clock.runFor(5000);
  await click(page, '#tesmir-pack-again');
  assert.deepEqual(await callsOf(page, 'tesmir_pack_again'), [{}]);
  assert.equal(await text(page, '#tesmir-pack-state'), 'در حال دریافت دوبارهٔ بسته… (چند ثانیه تا شروع)');
  assert.equal(await page.$eval('#tesmir-pack-again', (b) => b.disabled && !b.classList.contains('armed')), true);
  await page.clock.runFor(15000);
  assert.equal(await page.$eval('#tesmir-pack-again', (b) => b.disabled), false);

  // The download: its percent, the lines of a full pack, then the end and the bar's hiding 8 s later.
  await answer(page, 'tesmir_offline_status', {on: true, bytes: 6 * MB, version: 1, busy: true, got: 3 * MB, total: 12 * MB,
    lines: 80000, err: ''});
  await page.clock.runFor(3000);
  await until(page, () => !document.getElementById('tesmir-pack-bar').hidden);
  assert.equal(await text(page, '#tesmir-pack-text'),
    'در حال دانلود بستهٔ ترجمهٔ آفلاین (نسخهٔ کامل، ۸۰۰۰۰ جمله)… ۲۵٪ (۳٫۰ از ۱۲٫۰ مگابایت)');
  assert.equal(await page.$eval('#tesmir-pack-fill', (e) => e.style.width), '25%');
  const watched = (await callsOf(page, 'tesmir_offline_status')).length;
  await answer(page, 'tesmir_offline_status', {on: true, bytes: 6 * MB, version: 1, busy: true, got: 13 * MB, total: 12 * MB,
    lines: 100, err: ''});
  await page.clock.runFor(700);  // every 700 ms while the download runs
  await until(page, () => document.getElementById('tesmir-pack-fill').style.width === '100%');
  assert.equal(await text(page, '#tesmir-pack-text'), 'در حال دانلود بستهٔ ترجمهٔ آفلاین… ۱۰۰٪ (۱۳٫۰ از ۱۲٫۰ مگابایت)');
  assert.ok((await callsOf(page, 'tesmir_offline_status')).length > watched);
  await answer(page, 'tesmir_offline_status', {on: true, bytes: 12 * MB, version: 2, busy: false, got: 0, total: 0, err: ''});
  await page.clock.runFor(700);
  await until(page, () => document.getElementById('tesmir-pack-text').textContent.startsWith('✓'));
  assert.equal(await text(page, '#tesmir-pack-text'), '✓ نسخهٔ کامل آفلاین دانلود شد (نسخهٔ ۲)');
  assert.ok((await text(page, '#tesmir-source-msg')).endsWith('✓ نسخهٔ کامل آفلاین (نسخهٔ ۲).'));
  // The ending answer came within the last 700 ms: the bar hides between 7.3 s and 8 s from here.
  await page.clock.runFor(7200);
  assert.equal(await shown(page, '#tesmir-pack-bar'), true);
  await page.clock.runFor(900);
  assert.equal(await shown(page, '#tesmir-pack-bar'), false);

  // The check button.
  await click(page, '#tesmir-pack-now');
  assert.deepEqual(await callsOf(page, 'tesmir_pack_now'), [{}]);
  assert.equal(await page.$eval('#tesmir-pack-now', (b) => b.disabled), true);
  await page.clock.runFor(8000);
  assert.equal(await page.$eval('#tesmir-pack-now', (b) => b.disabled), false);
  await closeAll();
});

const REPLIES = {replies: [{id: 7, question: 'q7 <b>bold</b>', text: 'a7 <img src=x onerror=alert(1)>'},
  {id: 6, question: 'q6', text: 'a6'}]};

test('support answers: badges, bar, kept after 5 s of the guide tab, hidden 4 s later; history; sending', async () => {
  const kept = Array.from({length: 49}, (_, i) => ({id: 100 + i, question: 'old' + i, text: 'ans' + i}));
  kept[3] = {id: 6, question: 'q6', text: 'a6'};  // already kept, and fresh again
  const {page} = await open({storage: {'tesmir-replies': JSON.stringify(kept)}, answers: {tesmir_support_replies: REPLIES}});
  const badges = () => page.$$eval('#tesmir-guide-badge, #tesmir-gtab-badge, #tesmir-support-badge',
    (bs) => bs.map((b) => (b.hidden ? null : b.textContent)));
  assert.deepEqual(await badges(), [null, null, null]);
  await page.clock.runFor(8000);
  await until(page, () => !document.getElementById('tesmir-guide-badge').hidden);
  assert.deepEqual(await badges(), ['۲', '۲', '۲']);
  assert.equal(await shown(page, '#tesmir-reply-bar'), true);

  // The answers are text, fresh ones first, at most 20 in all.
  const items = await page.$$eval('#tesmir-support-replies .ts-reply', (rs) => rs.map((r) => [r.className, r.textContent]));
  assert.equal(items.length, 20);
  assert.deepEqual(items.slice(0, 3), [['ts-reply new', 'پیام شما: q7 <b>bold</b>پشتیبانی: a7 <img src=x onerror=alert(1)>'],
    ['ts-reply new', 'پیام شما: q6پشتیبانی: a6'], ['ts-reply', 'پیام شما: old0پشتیبانی: ans0']]);
  assert.equal(await page.$$eval('#tesmir-support-replies img, #tesmir-support-replies b', (x) => x.length), 0);

  // The bar closes; the same answers again leave it closed; a new id opens it again.
  await click(page, '#tesmir-reply-close');
  await page.clock.runFor(10 * 60 * 1000);
  assert.equal(await shown(page, '#tesmir-reply-bar'), false);
  await answer(page, 'tesmir_support_replies', {replies: [{id: 8, question: 'q8', text: 'a8'}, ...REPLIES.replies]});
  await page.clock.runFor(10 * 60 * 1000);
  await until(page, () => !document.getElementById('tesmir-reply-bar').hidden);
  assert.deepEqual(await badges(), ['۳', '۳', '۳']);

  // The answer bar's open button: setup mode, the guide tab, the support section open.
  await page.evaluate(() => setMode('play'));
  await click(page, '#tesmir-reply-open');
  assert.equal(await page.evaluate(() => [document.body.dataset.mode, document.body.dataset.tab,
    document.getElementById('ts-sec-support').open].join()), 'setup,guide,true');

  // Marking seen: two presses of the guide button restart the 5 s.
  await click(page, '#tesmir-guide-btn');
  await page.clock.runFor(3000);
  await click(page, '#tesmir-guide-btn');
  await page.clock.runFor(4000);
  assert.deepEqual(await callsOf(page, 'tesmir_reply_seen'), []);
  await page.clock.runFor(1000);
  await until(page, () => window.__calls.filter((c) => c[0] === 'tesmir_reply_seen').length === 3);
  assert.deepEqual(await callsOf(page, 'tesmir_reply_seen'), [{id: 8}, {id: 7}, {id: 6}]);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tesmir-replies')));
  assert.equal(stored.length, 50);
  assert.deepEqual(stored.slice(0, 4).map((r) => r.id), [8, 7, 6, 100]);
  assert.equal(stored.filter((r) => r.id === 6).length, 1);
  assert.deepEqual(await badges(), ['۳', '۳', '۳']);
  await page.clock.runFor(3900);
  assert.deepEqual(await badges(), ['۳', '۳', '۳']);
  await answer(page, 'tesmir_support_replies', {replies: []});
  await page.clock.runFor(200);
  assert.deepEqual(await badges(), [null, null, null]);
  assert.equal(await shown(page, '#tesmir-reply-bar'), false);
  assert.equal(await page.$eval('#tesmir-support-replies .ts-reply', (r) => r.className + '|' + r.textContent),
    'ts-reply|پیام شما: q8پشتیبانی: a8');

  // History: Persian times on Tehran's clock (1700000000 is 01:43 on 24 Aban 1402 there), unknown times left out.
  await answer(page, 'tesmir_support_history', {replies: [
    {asked: 1700000000, question: '<i>why</i>', at: 1700003600, text: 'because'},
    {asked: 0, question: 'q', at: null, text: 't'}]});
  await click(page, '#tesmir-support-history-btn');
  await until(page, () => !document.getElementById('tesmir-support-history').hidden);
  assert.equal(await text(page, '#tesmir-support-history-msg'), '۲ جواب');
  assert.deepEqual(await page.$$eval('#tesmir-support-history .ts-reply', (rs) => rs.map((r) => r.textContent)), [
    'پیام شما (۲۴ آبان ۱۴۰۲، ۱:۴۳): <i>why</i>پشتیبانی (۲۴ آبان ۱۴۰۲، ۲:۴۳): because', 'پیام شما: qپشتیبانی: t']);
  await click(page, '#tesmir-support-history-btn');
  assert.equal(await shown(page, '#tesmir-support-history'), false);
  for (const [reply, msg] of [[{replies: []}, 'هنوز جوابی از پشتیبانی نگرفته‌اید.'], [{error: 'not signed in'}, 'not signed in']]) {
    await answer(page, 'tesmir_support_history', reply);
    await click(page, '#tesmir-support-history-btn');
    await until(page, (m) => document.getElementById('tesmir-support-history-msg').textContent === m, msg);
    assert.equal(await shown(page, '#tesmir-support-history'), false);
    await click(page, '#tesmir-support-history-btn');
  }

  // Sending: success empties the text; a failure keeps it and shows the error.
  await answer(page, 'tesmir_support_send', {error: 'HTTP 502'});
  await page.fill('#tesmir-support-text', '  the overlay is late  ');
  await click(page, '#tesmir-support-send');
  await until(page, () => document.getElementById('tesmir-support-msg').textContent === 'HTTP 502');
  assert.equal(await page.inputValue('#tesmir-support-text'), '  the overlay is late  ');
  await answer(page, 'tesmir_support_send', null);
  await click(page, '#tesmir-support-send');
  await until(page, () => document.getElementById('tesmir-support-msg').textContent === 'پیام شما رسید ✓ جواب همین‌جا می‌آید.');
  assert.equal(await page.inputValue('#tesmir-support-text'), '');
  assert.equal(await page.$eval('#tesmir-support-send', (b) => b.disabled), false);
  assert.deepEqual(await callsOf(page, 'tesmir_support_send'), [{message: 'the overlay is late'}, {message: 'the overlay is late'}]);
  await closeAll();
});

test('the support box\'s error line stands clear of the Send button, however long it is', async () => {
  const {page} = await open({answers: {tesmir_support_replies: {replies: []}}});
  await page.evaluate(() => {
    document.querySelector('#rail [data-tab="guide"]')?.click();
    document.querySelector('.ts-gtab[data-gtab="app"]')?.click();
    document.getElementById('ts-sec-support').open = true;
  });
  await until(page, () => document.getElementById('tesmir-support-send').getClientRects().length > 0);
  // The message's box as a whole (every line of it, and what it wraps around) and the button's may not overlap: a
  // text that flows around the button has the button inside its box.
  const boxes = () => page.evaluate(() => {
    const b = document.getElementById('tesmir-support-send').getBoundingClientRect();
    const m = document.getElementById('tesmir-support-msg').getBoundingClientRect();
    const apart = m.right <= b.left + 0.5 || m.left >= b.right - 0.5 || m.bottom <= b.top + 0.5 || m.top >= b.bottom - 0.5;
    return {apart, height: m.height};
  });
  for (const error of ['به سرور تسمیر وصل نشد؛ اینترنت را بررسی کنید.',
    'این نسخه سرویس پشتیبانی تسمیر ندارد. '.repeat(6)]) {
    await answer(page, 'tesmir_support_send', {error});
    await page.fill('#tesmir-support-text', 'the overlay is late');
    await click(page, '#tesmir-support-send');
    await until(page, (e) => document.getElementById('tesmir-support-msg').textContent === e, error);
    const got = await boxes();
    assert.ok(got.height > 0, error);
    assert.equal(got.apart, true, error);
  }
  await closeAll();
});

test('a stored answer list that does not parse counts as none', async () => {
  const {page} = await open({storage: {'tesmir-replies': '{not json'}, answers: {tesmir_support_replies: REPLIES}});
  await page.clock.runFor(8000);
  await until(page, () => document.querySelectorAll('#tesmir-support-replies .ts-reply').length === 2);
  await click(page, '#tesmir-guide-btn');
  await page.clock.runFor(5000);
  await until(page, () => (localStorage.getItem('tesmir-replies') || '').startsWith('['));
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('tesmir-replies')).map((r) => r.id)), [7, 6]);
  await closeAll();
});

test('guide tabs: sections per tab, one open at a time, the version copied', async () => {
  const {page} = await open();
  await page.evaluate(() => openTab('guide'));
  const visible = () => page.$$eval('#tab-guide details.ts-sec', (ss) => ss.filter((s) => !s.hidden).map((s) => s.id));
  assert.deepEqual(await visible(), ['ts-sec-account', 'ts-sec-support', 'ts-sec-poll', 'ts-sec-update', 'ts-sec-changes']);
  await click(page, '.ts-gtab[data-gtab="help"]');
  assert.deepEqual(await visible(), ['ts-sec-start', 'ts-sec-dub']);
  assert.equal(await page.$eval('.ts-in-app', (e) => e.hidden), true);
  assert.equal(await text(page, '#tesmir-about-ver'), (await text(page, '#app-version')).replace(/^v/, ''));
  // A section opened while hidden brings its tab along and closes the others.
  await page.evaluate(() => (document.getElementById('ts-sec-start').open = true));
  await page.evaluate(() => (document.getElementById('ts-sec-support').open = true));
  await until(page, () => document.querySelector('.ts-gtab.on')?.dataset.gtab === 'app');
  assert.equal(await page.$eval('#ts-sec-start', (e) => e.open), false);
  await closeAll();
});

test('the app tab: account, update and changes sections hold their controls, the changes from update_status', async () => {
  const {page} = await open({answers: {update_status: null}});
  await page.evaluate(() => openTab('guide'));
  // the account line, the check button with its message and the automatic-update box live in their sections
  assert.deepEqual(await page.evaluate(() => ['tesmir-account', 'tesmir-check', 'tesmir-check-msg', 'tesmir-auto', 'tesmir-changes']
    .map((id) => document.getElementById(id)?.closest('details.ts-sec')?.id)),
  ['ts-sec-account', 'ts-sec-update', 'ts-sec-update', 'ts-sec-update', 'ts-sec-changes']);
  assert.equal(await page.$eval('#tab-source', (t) => t.querySelector('#tesmir-account, #tesmir-check, #tesmir-auto')), null);

  // Never empty: before the section opens, and once update_status has answered, it says there is no list of changes.
  assert.equal(await text(page, '#tesmir-changes'), 'فهرست تغییراتی نیست: نسخهٔ تازه\u200cای پیدا نشده است.');
  await page.evaluate(() => (document.getElementById('ts-sec-changes').open = true));
  await until(page, () => window.__calls.some((c) => c[0] === 'update_status'));
  await page.clock.runFor(100);
  assert.match(await text(page, '#tesmir-changes'), /^فهرست تغییراتی نیست: (نسخهٔ تازه\u200cای پیدا نشده است|این نسخه سرویس به\u200cروزرسانی ندارد)\.$/);
  assert.equal((await callsOf(page, 'update_status')).length >= 1, true);

  // a found update: its version and its notes, as text
  await answer(page, 'update_status', {version: '0.3.0', notes: 'Faster <b>reading</b>\nNew map', page: 'https://x.test/', app_bundle: false});
  await page.evaluate(() => (document.getElementById('ts-sec-update').open = true));
  await page.evaluate(() => (document.getElementById('ts-sec-changes').open = true));
  await until(page, () => document.querySelector('#tesmir-changes b')?.textContent === 'نسخهٔ 0.3.0');
  assert.equal(await page.$eval('#ts-sec-update', (d) => d.open), false, 'one section open at a time');
  assert.equal(await text(page, '#tesmir-changes p'), 'Faster <b>reading</b>\nNew map');
  assert.equal(await page.$$eval('#tesmir-changes p b', (b) => b.length), 0);
  assert.equal(await page.$eval('#tesmir-changes p', (p) => getComputedStyle(p).whiteSpace), 'pre-line');

  // a failed ask draws the line without an update
  await answer(page, 'update_status', {error: 'no service'});
  await page.evaluate(() => (document.getElementById('ts-sec-account').open = true));
  await page.evaluate(() => (document.getElementById('ts-sec-changes').open = true));
  await until(page, () => !document.querySelector('#tesmir-changes b'));
  assert.equal(await text(page, '#tesmir-changes'), 'فهرست تغییراتی نیست: نسخهٔ تازه\u200cای پیدا نشده است.');
  await closeAll();
});

test('poll: asking, two-press vote, results with the own vote, markup as text, failures', async () => {
  const {page} = await open();
  const ASKED = {q: 'Best <script>x</script> game?', mine: null, total: 0, counts: {},
    options: [{id: 'a', name: 'A & <b>B</b>'}, {id: 'b', name: 'C'}]};
  await answer(page, 'tesmir_poll', [(args, asked) => (args.vote === null ? asked
    : {...asked, mine: args.vote, total: 3, counts: {a: 1, b: 2}}), ASKED]);
  await page.evaluate(() => openTab('guide'));
  await page.evaluate(() => (document.getElementById('ts-sec-poll').open = true));
  await until(page, () => document.querySelectorAll('.ts-vote').length === 2);
  assert.deepEqual(await callsOf(page, 'tesmir_poll'), [{vote: null}]);
  assert.equal(await page.$eval('#tesmir-poll b', (b) => b.textContent), 'Best <script>x</script> game?');
  assert.equal(await page.$$eval('#tesmir-poll script', (s) => s.length), 0);
  assert.deepEqual(await page.$$eval('.ts-vote', (bs) => bs.map((b) => [b.className, b.dataset.id, b.textContent])),
    [['btn wide ts-vote', 'a', 'A & <b>B</b>'], ['btn wide ts-vote', 'b', 'C']]);

  // One press arms; pressing another moves the arming; the arming ends after 6 s.
  const SUFFIX = ' — دوباره بزنید تا رأی ثبت شود';
  const labels = () => page.$$eval('.ts-vote', (bs) => bs.map((b) => b.textContent));
  await click(page, '.ts-vote[data-id="a"]');
  assert.deepEqual(await labels(), ['A & <b>B</b>' + SUFFIX, 'C']);
  await click(page, '.ts-vote[data-id="b"]');
  assert.deepEqual(await labels(), ['A & <b>B</b>', 'C' + SUFFIX]);
  await page.clock.runFor(6000);
  assert.deepEqual(await labels(), ['A & <b>B</b>', 'C']);
  await click(page, '.ts-vote[data-id="b"]');
  assert.deepEqual(await callsOf(page, 'tesmir_poll'), [{vote: null}]);
  await page.clock.runFor(5000);
  await click(page, '.ts-vote[data-id="b"]');
  await until(page, () => !document.querySelector('.ts-vote'));
  assert.deepEqual(await callsOf(page, 'tesmir_poll'), [{vote: null}, {vote: 'b'}]);
  assert.deepEqual(await page.$$eval('.ts-poll-row', (rs) => rs.map((r) => [r.firstChild.textContent,
    r.querySelector('.ts-poll-fill').style.width, r.querySelector('.ts-poll-fill').style.background])), [
    ['A & <b>B</b>، ۳۳٪', '33%', 'rgb(138, 127, 160)'], ['C (رأی شما)، ۶۷٪', '67%', 'rgb(232, 38, 79)']]);
  assert.deepEqual(await page.$$eval('.ts-poll-row b', (bs) => bs.map((b) => b.textContent)), ['۶۷٪']);
  assert.ok((await text(page, '#tesmir-poll')).includes('رأی شما ثبت شد ✓ ممنون! نتیجه تا الان (۳ رأی):'));

  // A total of 0 counts as 1; a failing ask shows its text.
  await answer(page, 'tesmir_poll', {...ASKED, mine: 'a', total: 0, counts: {a: 0, b: 0}});
  await page.evaluate(() => {
    const s = document.getElementById('ts-sec-poll');
    s.open = false;
  });
  await page.evaluate(() => (document.getElementById('ts-sec-poll').open = true));
  await until(page, () => document.getElementById('tesmir-poll').textContent.includes('(۰ رأی)'));
  assert.deepEqual(await page.$$eval('.ts-poll-fill', (fs) => fs.map((f) => f.style.width)), ['0%', '0%']);
  await answer(page, 'tesmir_poll', {error: 'no <poll>'});
  await page.evaluate(() => (document.getElementById('ts-sec-poll').open = false));
  await page.evaluate(() => (document.getElementById('ts-sec-poll').open = true));
  await until(page, () => document.getElementById('tesmir-poll').textContent === 'no <poll>');

  // A failing vote goes into the poll's message line.
  await answer(page, 'tesmir_poll', [(args, asked) => (args.vote === null ? asked : {error: 'already voted'}), ASKED]);
  await page.evaluate(() => (document.getElementById('ts-sec-poll').open = false));
  await page.evaluate(() => (document.getElementById('ts-sec-poll').open = true));
  await until(page, () => document.querySelectorAll('.ts-vote').length === 2);
  await click(page, '.ts-vote[data-id="a"]');
  await click(page, '.ts-vote[data-id="a"]');
  await until(page, () => document.querySelector('.ts-poll-msg')?.textContent === 'already voted');
  await closeAll();
});

test('subtitle look: defaults for missing values, a change writes all six, reset stores null', async () => {
  const {page, host} = await open({config: {ui_lang: 'en', tesmir_look: {size: 'xl', font: '', color: '#abcdef', shift: 5}}});
  const values = () => page.$$eval('#ts-look select', (ss) => ss.map((s) => s.value));
  await page.clock.runFor(500);
  // A missing or empty value shows its default; a colour the list lacks is kept.
  assert.deepEqual(await values(), ['xl', 'noto', '#abcdef', 'game', '', '5']);
  await page.evaluate(() => openTab('show'));
  await page.selectOption('#ts-look-shift', '-10');
  await page.clock.runFor(400);
  await until(page, () => window.__calls.some((c) => c[0] === 'save_config'));
  const saved = (await callsOf(page, 'save_config')).at(-1).config.tesmir_look;
  assert.deepEqual(saved, {size: 'xl', font: 'noto', color: '#abcdef', place: 'game', bg: '', shift: -10});
  await until(page, () => document.getElementById('saved').textContent !== '…');
  assert.deepEqual((await host.loadConfig()).tesmir_look, saved);

  await click(page, '#ts-look-reset');
  assert.deepEqual(await values(), ['m', 'noto', '#ffffff', 'game', '', '0']);
  await page.clock.runFor(400);
  await until(page, () => window.__calls.filter((c) => c[0] === 'save_config').length === 2);
  assert.equal((await callsOf(page, 'save_config')).at(-1).config.tesmir_look, null);
  await closeAll();
});

test('map pane: the map page with the map scheme for this system, Escape steps back, a window of its own', async () => {
  const {page} = await open();
  await click(page, '#tesmir-map-btn');
  assert.equal(await page.evaluate(() => document.body.dataset.tab), 'map');
  assert.equal(await shown(page, '#ts-map-pane'), true);
  assert.equal(await page.$eval('#ts-map-frame', (f) => f.getAttribute('src')), 'map/index.html?base=tsmap%3A%2F%2Flocalhost%2F');
  await until(page, () => typeof document.getElementById('ts-map-frame').contentWindow.tsBack === 'function');
  await page.evaluate(() => {
    window.__backs = 0;
    document.getElementById('ts-map-frame').contentWindow.tsBack = () => ++window.__backs;
  });
  await page.evaluate(() => document.body.focus());
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.__backs), 1);
  await click(page, '#ts-map-apart');
  assert.equal((await callsOf(page, 'tesmir_map_open')).length, 1);
  // Another tab hides the pane; Escape there leaves the map alone.
  await page.evaluate(() => openTab('source'));
  assert.equal(await shown(page, '#ts-map-pane'), false);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.__backs), 1);
  await closeAll();
});

test('section reset: armed for 5 s, the reset reloads on the same tab with its note, a failure says why', async () => {
  const {page, host} = await open({config: {ui_lang: 'en', tesmir_look: {size: 'xl'}}});
  const button = '#tab-show .ts-reset button';
  const LABEL = 'بازگشت این بخش به تنظیمات پیش‌فرض';
  const ARMED = 'مطمئنید؟ برای برگرداندن دوباره بزنید';
  assert.deepEqual(await page.$$eval('.ts-reset', (bs) => bs.map((b) => [b.parentElement.id, b.querySelector('.help').textContent])), [
    ['tab-source', 'فقط این بخش برمی‌گردد: تصویر، استریم و سرعت خواندن.'],
    ['tab-show', 'فقط این بخش برمی‌گردد: جا، اندازه و ظاهر زیرنویس فارسی.'],
    ['tab-profile', 'فقط این بخش برمی‌گردد: پروفایل بازی، ناحیه‌های خواندن و صفحه‌های بازی (همه روشن).'],
    ['tab-areas', 'فقط این بخش برمی‌گردد: پروفایل بازی، ناحیه‌های خواندن و صفحه‌های بازی (همه روشن).'],
    ['tab-pages', 'فقط این بخش برمی‌گردد: پروفایل بازی، ناحیه‌های خواندن و صفحه‌های بازی (همه روشن).']]);
  // Redrawn panels keep the box at their bottom.
  await page.evaluate(() => renderAreas());
  assert.equal(await page.$eval('#tab-areas', (t) => t.lastElementChild.classList.contains('ts-reset')), true);

  await page.evaluate(() => openTab('show'));
  await click(page, button);
  assert.equal(await text(page, button), ARMED);
  await page.clock.runFor(5100);
  assert.equal(await text(page, button), LABEL);
  await click(page, button);
  await page.clock.runFor(5050);
  await click(page, button);  // more than 5 s after arming: arms again
  assert.equal(await text(page, button), ARMED);
  assert.deepEqual(await callsOf(page, 'tesmir_reset'), []);

  await answer(page, 'tesmir_reset', {error: 'unknown part'});
  await click(page, button);
  await until(page, () => document.querySelector('#tab-show .ts-reset .help').textContent === 'برنگشت: unknown part');
  assert.equal(await page.$eval(button, (b) => b.disabled), false);
  assert.deepEqual(await callsOf(page, 'tesmir_reset'), [{section: 'show'}]);

  // The real command: the page reloads and opens the same tab with its note.
  await page.evaluate(() => delete window.__fail.tesmir_reset);
  await click(page, button);
  await page.clock.resume();
  await Promise.all([page.waitForEvent('load'), click(page, button)]);
  await until(page, () => document.body.dataset.tab === 'show');
  assert.equal(await text(page, '#tab-show .ts-reset .help'), '✓ این بخش به تنظیمات پیش‌فرض برگشت.');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('ts-reset-done')), null);
  assert.equal((await host.loadConfig()).tesmir_look ?? null, null);
  await closeAll();
});

test('end to end: the content sync downloads the pack from the service stand-in, the bar rises to 100, the version shows', async () => {
  // The qv part: a version-3 pack of about 2.4 MB, sent in 16 pieces 500 ms apart; the main pack is not modified.
  const lines = Array.from({length: 20000}, (_, i) => [`Line number ${i} of the game`, 'جملهٔ شمارهٔ ' + i + ' بازی'.repeat(4)]);
  const body = Buffer.from(JSON.stringify({v: 'qv-all-v3', lines}));
  const ca = testCa(dir);
  const asked = [];
  const server = https.createServer({key: ca.key, cert: ca.cert}, async (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    asked.push(url.pathname + ' ' + (url.searchParams.get('part') || 'main'));
    if (url.pathname !== '/pack' || url.searchParams.get('part') !== 'qv') {
      res.writeHead(304);
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Type': 'application/json', 'Content-Length': body.length, ETag: '"v3"',
      'X-Pack-Lines': String(lines.length)});
    const piece = Math.ceil(body.length / 16);
    for (let at = 0; at < body.length; at += piece) {
      res.write(body.subarray(at, at + piece));
      await sleep(500);
    }
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  try {
    const origin = `https://127.0.0.1:${server.address().port}`;
    const {page, host} = await openMain(browser, errors, {
      config: {ui_lang: 'en', target_lang: 'fa', tesmir_offline: true, libre_key: 'tsk_' + 'ab'.repeat(24)},
      env: {QUORVEL_TEST_SERVICE_ORIGIN: origin, QUORVEL_TEST_MAKER_CA: ca.ca}});
    await page.evaluate(() => {
      const fill = document.getElementById('tesmir-pack-fill');
      window.__fills = [];
      new MutationObserver(() => window.__fills.push(fill.style.width)).observe(fill, {attributes: true});
    });
    assert.equal(await host.command('sync'), 'sync');
    // The thread's first pass waits 20 s.
    for (let i = 0; i < 480 && !(await page.evaluate(() => document.getElementById('tesmir-pack-text').textContent.startsWith('✓'))); ++i) {
      await sleep(250);
    }
    // The sync reads the stored pack's version just after the download ends: the answer that ends it may not have it.
    assert.ok(['✓ نسخهٔ کامل آفلاین دانلود شد (نسخهٔ ۳)', '✓ بستهٔ آفلاین دانلود شد'].includes(await text(page, '#tesmir-pack-text')));
    const fills = (await page.evaluate(() => window.__fills)).map((w) => parseFloat(w));
    assert.equal(fills.at(-1), 100);
    assert.ok(fills.filter((f) => f > 0 && f < 100).length >= 2, JSON.stringify(fills));
    assert.deepEqual(fills, [...fills].sort((a, b) => a - b), 'the percent only rises');
    assert.ok(asked.includes('/pack qv'));
    await until(page, () => document.getElementById('tesmir-pack-state').textContent.includes('نسخهٔ کامل (نسخهٔ ۳)'));
    assert.match(await text(page, '#tesmir-pack-state'), /^✓ ترجمهٔ آفلاین روی کامپیوتر است: نسخهٔ کامل \(نسخهٔ ۳\)، ۲ مگابایت؛ به‌روز است \(آخرین بررسی /);
    assert.equal(await colour(page, '#tesmir-pack-state'), GREEN);
  } finally {
    await closeAll();
    server.closeAllConnections();
    server.close();
  }
});
