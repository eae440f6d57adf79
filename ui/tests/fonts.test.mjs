// The fonts of fonts.css in Chromium, from the files the test host serves: every family loads, the Persian letters in
// "Tajawal" are Noto Sans Arabic's, and "Noto Sans Arabic Medium" draws 500 whatever weight is asked.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchBrowser, libraryOnWindow, startHost} from '../../app/tests/page_host/harness.mjs';
import {message} from './messages.mjs';

// A read area as the program's settings give it.
const AREA = message('config').areas[0];

let browser;
let host;
let page;
before(async () => {
  browser = await launchBrowser();
  host = await startHost({});
  page = await browser.newPage();
  await page.goto(await host.open('ov-fonts', 'overlay.html'));
  await libraryOnWindow(page);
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
      config: message('config', {target_lang: 'fa', style: {font_family: 'Cairo', bold: true},
        areas: [{...AREA, id: 'subtitles', enabled: true, placement: 'above', x: 0.1, y: 0.75, w: 0.8, h: 0.2,
          font_family: 'Lalezar', style: null},
        {...AREA, id: 'instructions', enabled: true, placement: 'above', x: 0.05, y: 0.3, w: 0.4, h: 0.1,
          font_family: '', style: {...AREA.style, font_family: 'Changa'}}]}),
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

// A Persian line drawn by the library keeps every word on one baseline, as the same words drawn in one `fillText` call:
// words with a mark above (tanwin) or ending in yeh sit no higher or lower than the rest. Each drawing is cut into its
// words at the spaces; a word's height is read at its row with the most ink (the stroke its letters join on, or a final
// yeh's tail), the same row in both drawings, so each word's shift from the one-call drawing is the same within a pixel.
test('the words of a Persian line sit on one baseline', async () => {
  const TEXT = 'حتماً برای من خیلی مهم است';
  const WORDS = TEXT.split(' ').length;
  for (const family of ['Noto Sans Arabic Medium', 'Tajawal']) {
    const rect = await page.evaluate(async ([text, fam]) => {
      await document.fonts.load(`48px "${fam}"`, text);
      AS.setLang('fa');
      document.getElementById('baseline-test')?.remove();
      const ground = document.createElement('div');
      ground.id = 'baseline-test';
      ground.style.cssText = 'position:fixed;left:0;top:0;width:1000px;height:140px;background:#000;z-index:99999';
      const box = document.createElement('div');
      ground.appendChild(box);
      document.body.appendChild(ground);
      AS.renderBox(box, [[text, null]], {font_size: 48, outline_width: 0, shadow: false, text_color: '#fff'}, 1, 1,
          'above', {id: 'baseline', font_family: fam, background: 'none'}, 48);
      box.style.textShadow = 'none';
      const r = box.getBoundingClientRect();
      return {x: Math.floor(r.left), y: Math.floor(r.top), w: Math.ceil(r.width), h: Math.ceil(r.height)};
    }, [TEXT, family]);
    const shot = await page.screenshot({clip: {x: rect.x, y: rect.y, width: rect.w, height: rect.h}});
    const got = await page.evaluate(async ([png, text, fam]) => {
      const img = new Image();
      img.src = `data:image/png;base64,${png}`;
      await img.decode();
      const drawn = document.createElement('canvas');
      drawn.width = img.width;
      drawn.height = img.height;
      drawn.getContext('2d').drawImage(img, 0, 0);
      const ref = document.createElement('canvas');
      ref.width = img.width;
      ref.height = img.height;
      const g = ref.getContext('2d');
      g.fillStyle = '#000';
      g.fillRect(0, 0, ref.width, ref.height);
      g.font = `400 48px "${fam}"`;
      g.direction = 'rtl';
      g.textAlign = 'right';
      g.fillStyle = '#fff';
      g.fillText(text, ref.width - 10, Math.round(ref.height * 0.7));
      // Per word (right to left), the row with the most ink.
      const baselines = (canvas) => {
        const {width: w, height: h} = canvas;
        const d = canvas.getContext('2d').getImageData(0, 0, w, h).data;
        const ink = (x, y) => d[(y * w + x) * 4] > 128;
        const cols = [];
        for (let x = 0; x < w; x++) {
          let n = 0;
          for (let y = 0; y < h; y++) n += ink(x, y);
          cols.push(n);
        }
        const spans = [];
        for (let x = w - 1, gap = 99; x >= 0; x--) {
          if (!cols[x]) {
            gap++;
            continue;
          }
          if (gap >= 7 || !spans.length) spans.push([x, x]);
          else spans[spans.length - 1][0] = x;
          gap = 0;
        }
        return spans.map(([a, b]) => {
          let best = 0;
          let row = -1;
          for (let y = 0; y < h; y++) {
            let n = 0;
            for (let x = a; x <= b; x++) n += ink(x, y);
            if (n > best) [best, row] = [n, y];
          }
          return row;
        });
      };
      return {drawn: baselines(drawn), ref: baselines(ref)};
    }, [shot.toString('base64'), TEXT, family]);
    assert.equal(got.drawn.length, WORDS, `${family}: the library's line cut into its words: ${got.drawn}`);
    assert.equal(got.ref.length, WORDS, `${family}: the one-call line cut into its words: ${got.ref}`);
    const shifts = got.drawn.map((row, i) => row - got.ref[i]);
    assert.ok(Math.max(...shifts) - Math.min(...shifts) <= 1,
        `${family}: the words' rows ${got.drawn} against one call's ${got.ref}`);
  }
  await page.evaluate(() => document.getElementById('baseline-test')?.remove());
});
