// The main window in every interface language: the window is opened with each language stored as the last one picked
// (a pick saves the language and reloads the page), then every tab of the rail is shown in turn and checked: no phrase or control runs out of its
// box, and a right-to-left language lays the window out from the right. A screenshot of each language's window is
// taken; with QV_SCREENSHOTS set they are written there as main-<code>.png.
import assert from 'node:assert/strict';
import {mkdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';

import {mainWindowSuite, openMain} from './main_page.mjs';

const suite = mainWindowSuite();
const {errors} = suite;

// In the page: the phrases whose text runs out of the box of the element that holds them, and the controls that run
// out of the width of the box they stand in (each named by its tab, tag and text); and where the mode tabs and the
// rail's tabs stand. The text's extent is measured on its text nodes, so a field or picture inside a label is not
// counted as the label's text.
function layout([tab, scope]) {
  const out = [];
  const sel = '[data-i18n],[data-i18n-html],button,label,h1,h2,h3,h4,legend,summary,th,[role=tab]';
  const range = document.createRange();
  for (const el of document.querySelector(scope).querySelectorAll(sel)) {
    if (!el.getClientRects().length) continue;
    const cs = getComputedStyle(el);
    if (cs.visibility === 'hidden' || cs.display === 'contents' || /(auto|scroll)/.test(cs.overflowX + cs.overflowY)) continue;
    const box = el.getBoundingClientRect();
    if (!box.width || !box.height) continue;
    const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let l = Infinity, r = -Infinity, t = Infinity, b = -Infinity;
    for (let n; (n = walk.nextNode());) {
      if (!n.data.trim() || n.parentElement.closest('input,select,textarea') || !n.parentElement.getClientRects().length) continue;
      range.selectNodeContents(n);
      for (const q of range.getClientRects()) {
        if (!q.width) continue;
        l = Math.min(l, q.left); r = Math.max(r, q.right); t = Math.min(t, q.top); b = Math.max(b, q.bottom);
      }
    }
    if (l === Infinity) continue;
    let over = Math.max(box.left - l, r - box.right, box.top - t, b - box.bottom);
    // A control that grows with its text must still fit across the box it stands in.
    if (el.matches('button,[role=tab]') && !/(absolute|fixed)/.test(cs.position) && el.parentElement) {
      const p = el.parentElement.getBoundingClientRect();
      over = Math.max(over, p.left - box.left, box.right - p.right);
    }
    if (over > 1.5) out.push(`${tab}: <${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}> "${el.textContent.trim().slice(0, 50)}" by ${Math.round(over)} px`);
  }
  const x = (q) => [...document.querySelectorAll(q)].filter((e) => e.getClientRects().length).map((e) => e.getBoundingClientRect().left);
  return {overflow: out, modes: x('[data-mode-tab]'), rail: x('#rail button[data-tab]')};
}

test('the main window in every interface language: nothing overflows, right to left where the language is', {timeout: 1100000}, async () => {
  const langs = [
    ['en', false], ['ar', true], ['hi', false], ['bn', false], ['ur', true], ['id', false], ['tr', false], ['vi', false],
    ['fa', true], ['th', false], ['ta', false], ['te', false], ['mr', false], ['uk', false], ['nl', false], ['fil', false],
    ['ms', false], ['sw', false], ['ro', false], ['el', false], ['cs', false], ['fr', false], ['it', false], ['de', false],
    ['ru', false], ['ja', false], ['pl', false], ['ko', false], ['zh-Hans', false], ['zh-Hant', false], ['es-MX', false],
    ['es-ES', false], ['pt-BR', false]];
  const folder = process.env.QV_SCREENSHOTS;
  if (folder) mkdirSync(folder, {recursive: true});
  const problems = [];
  // Several windows start at once here, so each page waits longer than Playwright's default for its start-up.
  const patient = {newPage: async (o) => {
    const p = await suite.browser.newPage(o);
    p.setDefaultTimeout(180000);
    return p;
  }};
  // One window (and test host) per language, a few at a time.
  const one = async ([code, rtl]) => {
    // The language the window was last switched to, as the settings file keeps it for the start-up.
    const m = await openMain(patient, errors, {config: {ui_lang: code, areas: [{id: 'a1', name: 'Subtitles'}]}, clock: false,
      viewport: {width: 1280, height: 760}});
    const page = m.page;
    const state = await page.evaluate(() => ({lang: document.documentElement.lang, dir: document.documentElement.dir,
      pick: document.getElementById('ui-lang').value, setup: document.querySelector('[data-mode-tab="setup"]').textContent.trim(),
      codes: I18N.UI_LANGS.map((l) => [l.code, l.rtl])}));
    assert.deepEqual(state.codes, langs, 'the list of interface languages');
    assert.deepEqual([state.lang, state.dir, state.pick], [code, rtl ? 'rtl' : 'ltr', code]);
    if (code !== 'en') assert.notEqual(state.setup, 'Setup', `${code}: the window is still in English`);

    const shot = await page.screenshot();
    assert.deepEqual([...shot.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47], `${code}: a PNG screenshot`);
    if (folder) writeFileSync(join(folder, `main-${code}.png`), shot);

    const tabs = await page.evaluate(() => [...document.querySelectorAll('#rail button[data-tab]')]
      .filter((b) => b.getClientRects().length).map((b) => b.dataset.tab));
    assert.ok(tabs.length >= 2, `${code}: the rail shows its tabs`);
    // The whole window with the first tab, then each tab's own panel.
    for (const [i, tab] of tabs.entries()) {
      await page.evaluate((t) => document.querySelector(`#rail button[data-tab="${t}"]`).click(), tab);
      const {overflow, modes, rail} = await page.evaluate(layout, [tab, i ? '#panel' : 'body']);
      problems.push(...overflow.map((p) => `${code} ${p}`));
      // Right to left: the first mode tab stands right of the second, and the rail is on the window's right side.
      assert.equal(modes[0] > modes[1], rtl, `${code}: mode tabs at ${modes}`);
      assert.equal(rail[0] > 640, rtl, `${code}: rail at ${rail[0]}`);
    }
    if (code === 'en') {
      // The check itself: a word too long for the rail is found, and so is a control pushed out of it.
      await page.evaluate(() => { document.querySelector('#rail button[data-tab]').textContent = 'Wwwwwwwwwwwwwwwwwwww'; });
      const caught = (await page.evaluate(layout, ['x', '#rail'])).overflow.length;
      assert.ok(caught >= 1, 'an overflowing rail tab is caught');
    }
    await m.close();
  };
  // QV_LANGS (codes with commas) checks only those languages.
  const queue = langs.filter(([c]) => !process.env.QV_LANGS || process.env.QV_LANGS.split(',').includes(c));
  await Promise.all(Array.from({length: 3}, async () => {
    while (queue.length) await one(queue.shift());
  }));
  problems.sort();
  assert.deepEqual(problems, []);
});
