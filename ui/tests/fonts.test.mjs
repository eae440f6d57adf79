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
