// The fonts of fonts.css in Chromium, from the files the test host serves: every family loads, the Persian letters in
// "Tajawal" are Noto Sans Arabic's, and "Noto Sans Arabic Medium" draws 500 whatever weight is asked.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchBrowser, startHost} from '../../app/tests/page_host/harness.mjs';

let browser;
let host;
let page;
before(async () => {
  browser = await launchBrowser();
  host = await startHost({});
  page = await browser.newPage();
  await page.goto(await host.open('ov-fonts', 'overlay.html'));
});
after(async () => {
  await page?.close();
  await host?.stop();
  await browser?.close();
});

test('families load, Persian letters in Tajawal, the medium face', async () => {
  const r = await page.evaluate(async () => {
    const families = [...new Set([...document.styleSheets].flatMap((s) => [...s.cssRules])
      .filter((rule) => rule instanceof CSSFontFaceRule).map((rule) => rule.style.getPropertyValue('font-family').replace(/"/g, '')))];
    const loaded = {};
    for (const f of families) loaded[f] = (await document.fonts.load(`40px "${f}"`, 'سلام abc')).length > 0;
    await document.fonts.load('500 40px "Noto Sans Arabic"', 'سلام');
    const draw = (font, text) => {
      const c = document.createElement('canvas');
      c.width = 400;
      c.height = 80;
      const g = c.getContext('2d');
      g.font = font;
      g.fillText(text, 10, 60);
      return Array.from(g.getImageData(0, 0, 400, 80).data).join();
    };
    const persian = 'ک گ ی چ ژ';
    return {
      families,
      loaded,
      tajawal: draw('40px "Tajawal"', persian) === draw('40px "Noto Sans Arabic"', persian),
      fallback: draw('40px "Tajawal"', persian) === draw('40px sans-serif', persian),
      mediumRegular: draw('40px "Noto Sans Arabic Medium"', 'سلام') === draw('500 40px "Noto Sans Arabic"', 'سلام'),
    };
  });
  for (const f of ['Lalezar', 'Changa', 'Cairo', 'Tajawal', 'Noto Sans Arabic', 'Noto Sans Arabic Medium']) {
    assert.ok(r.families.includes(f), f);
    assert.equal(r.loaded[f], true, f);
  }
  assert.equal(r.tajawal, true);
  assert.equal(r.fallback, false);
  assert.equal(r.mediumRegular, true);
});

// Bold asked of the one-weight family: neither the thickened 500 face nor the bold instance.
test('"Noto Sans Arabic Medium" asked bold draws as 500', async () => {
  const same = await page.evaluate(async () => {
    await document.fonts.load('bold 40px "Noto Sans Arabic Medium"', 'سلام');
    await document.fonts.load('500 40px "Noto Sans Arabic"', 'سلام');
    const draw = (font) => {
      const c = document.createElement('canvas');
      c.width = 400;
      c.height = 80;
      const g = c.getContext('2d');
      g.font = font;
      g.fillText('سلام', 10, 60);
      return Array.from(g.getImageData(0, 0, 400, 80).data).join();
    };
    return draw('bold 40px "Noto Sans Arabic Medium"') === draw('500 40px "Noto Sans Arabic"');
  });
  assert.equal(same, true);
});

// An area window makes its line box's faces ready when it starts, before any line: the first Persian line drawn in a
// face whose files are still to be fetched waits for them. Only the configured families are loaded.
test('an area window loads its box fonts before the first line', async () => {
  const cases = [
    {name: 'settings as they come', config: null, loaded: ['Tajawal'], unloaded: ['Changa', 'Lalezar']},
    {
      name: 'the style, an area family and an area style',
      config: {target_lang: 'fa', style: {font_family: 'Cairo', bold: true},
        areas: [{id: 'subtitles', enabled: true, placement: 'above', x: 0.1, y: 0.75, w: 0.8, h: 0.2,
          font_family: 'Lalezar'},
        {id: 'instructions', enabled: true, placement: 'above', x: 0.05, y: 0.3, w: 0.4, h: 0.1,
          style: {font_family: 'Changa'}}]},
      loaded: ['Cairo', 'Lalezar', 'Changa'],
      unloaded: ['Noto Sans Arabic'],
    },
  ];
  for (const c of cases) {
    const p = await browser.newPage();
    try {
      const errors = [];
      p.on('pageerror', (e) => errors.push(String(e)));
      await p.addInitScript(() => {
        window.__AREA__ = 'subtitles';
      });
      const label = `ov-ready-${cases.indexOf(c)}`;
      await p.goto(await host.open(label, 'overlay.html'));
      await p.waitForFunction(() => typeof cfg === 'object' && cfg !== null);
      if (c.config) {
        await host.emit(label, 'config', c.config);
        await p.waitForFunction(() => document.documentElement.lang === 'fa');
      }
      // Each family's faces: its Arabic one (the range holding U+0627) and its Latin one (holding U+0061).
      await p.evaluate(() => {
        const holds = (range, cp) => range.split(',').some((r) => {
          const [a, b] = r.trim().replace(/^U\+/i, '').split('-').map((h) => parseInt(h, 16));
          return cp >= a && cp <= (b === undefined ? a : b);
        });
        window.facesNow = () => {
          const out = {};
          for (const f of document.fonts) {
            const fam = f.family.replace(/"/g, '');
            out[fam] = out[fam] || {};
            if (holds(f.unicodeRange, 0x627)) out[fam].arabic = f.status;
            if (holds(f.unicodeRange, 0x61)) out[fam].latin = f.status;
          }
          return out;
        };
      });
      await p.waitForFunction((families) => families.every((f) => {
        const s = window.facesNow()[f];
        return s && s.arabic === 'loaded' && s.latin === 'loaded';
      }), c.loaded, {timeout: 20000}).catch(() => {});
      const got = await p.evaluate(() => window.facesNow());
      for (const f of c.loaded) assert.deepEqual(got[f], {arabic: 'loaded', latin: 'loaded'}, `${c.name}: ${f}`);
      for (const f of c.unloaded) assert.deepEqual(got[f], {arabic: 'unloaded', latin: 'unloaded'}, `${c.name}: ${f}`);
      assert.equal(await p.evaluate(() => document.getElementById('box').textContent), '', c.name);
      assert.deepEqual(errors, [], c.name);
    } finally {
      await p.close();
    }
  }
});
