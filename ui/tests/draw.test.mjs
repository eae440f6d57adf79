// The drawing library in Chromium, on the overlay page as the test host serves it (with the embedded fonts): text and
// boxes, then where a line goes. One page load; each test draws into containers of its own.
import assert from 'node:assert/strict';
import {readFileSync, writeFileSync} from 'node:fs';
import {after, before, test} from 'node:test';

import {openOverlayPage} from '../../app/tests/page_host/harness.mjs';

let overlay;
let page;
before(async () => {
  overlay = await openOverlayPage('ov-lib');
  page = overlay.page;
  await page.evaluate(async () => {
    await document.fonts.load('30px Tajawal', 'سلام abc');
    // A container over the whole window with one box in it, as the overlay page has.
    window.mk = () => {
      const c = document.createElement('div');
      c.style.cssText = 'position:fixed;inset:0';
      const b = document.createElement('div');
      c.appendChild(b);
      document.body.appendChild(c);
      return b;
    };
    window.rect = (el) => {
      const r = el.getBoundingClientRect();
      return {x: r.x, y: r.y, w: r.width, h: r.height};
    };
  });
  assert.deepEqual(overlay.errors, []);
});
after(async () => {
  await overlay?.close();
});

test('escaping and segments: markup stays text, Latin runs keep their order, breaks, dim lines and icons', async () => {
  const r = await page.evaluate(() => {
    AS.setLang('ar');
    const b = mk();
    AS.renderBox(b, [['<b>x</b> & "y" \'z\'', null]], {font_size: 30}, 1, 1, 'above', {id: 'a'}, 0, {});
    const icon = (tag) => {
      const d = document.createElement('div');
      d.innerHTML = AS.segHtml([['', tag]]);
      const img = d.querySelector('img');
      return img && {src: img.getAttribute('src'), h: img.style.height, va: img.style.verticalAlign};
    };
    const bdis = (text) => {
      const d = document.createElement('div');
      d.innerHTML = AS.segHtml([[text, null]]);
      return [...d.querySelectorAll('bdi')].map((e) => [e.textContent, e.getAttribute('dir')]);
    };
    const png = 'data:image/png;base64,iVBORw0KGgo=';
    return {
      esc: AS.esc(`&<>"'`),
      shown: b.textContent,
      elements: b.querySelectorAll('b').length,
      price: bdis('السعر GTA$500,000 فقط'),
      spray: bdis('اذهب إلى Pay \'n\' Spray الآن'),
      isolates: bdis('\u2066GTA+\u2069 هنا'),
      br: AS.segHtml([['أ', null], ['\n', null], ['ب', 'dim']]),
      dimBreak: AS.segHtml([['\n', 'dim']]),
      tall: icon('icon:1.8|' + png),
      unsplit: icon('icon:data:image/png;base64,ab|cd'),
      own: icon('icon:icons/pad-a.png'),
      // Game page text with icon markers: a PNG data address becomes its picture, any other marker is dropped.
      markers: (() => {
        const d = document.createElement('div');
        d.innerHTML = AS.withIcons('اضغط ⟦1⟧ أو ⟦2⟧ أو ⟦3⟧ في GTA+', [png, 'data:image/svg+xml,<svg/>']);
        return {imgs: d.querySelectorAll('img').length, text: d.textContent, bdi: d.querySelectorAll('bdi').length};
      })(),
    };
  });
  assert.equal(r.esc, '&amp;&lt;&gt;&quot;&#39;');
  assert.equal(r.shown, '<b>x</b> & "y" \'z\'');
  assert.equal(r.elements, 0);
  assert.deepEqual(r.price, [['GTA$500,000', 'ltr']]);
  assert.deepEqual(r.spray, [["Pay 'n' Spray", 'ltr']]);
  assert.deepEqual(r.isolates, [['GTA+', 'ltr']]);
  assert.equal(r.br, 'أ<br><span style="color:#9a9a9a">ب</span>');
  assert.equal(r.dimBreak, '<span style="color:#9a9a9a">\n</span>');
  assert.deepEqual(r.tall, {src: 'data:image/png;base64,iVBORw0KGgo=', h: '1.5em', va: '-0.4em'});
  assert.deepEqual(r.unsplit, {src: 'data:image/png;base64,ab|cd', h: '1.2em', va: '-0.25em'});
  assert.deepEqual(r.own, {src: 'icons/pad-a.png', h: '1.2em', va: '-0.25em'});
  assert.deepEqual(r.markers, {imgs: 1, text: 'اضغط  أو  أو  في GTA+', bdi: 1});
});

test('colours and icon sources from segments are used only when valid; attribute values are escaped', async () => {
  const r = await page.evaluate(() => {
    const colour = (tag) => {
      const d = document.createElement('div');
      d.innerHTML = AS.segHtml([['x', tag]]);
      const s = d.querySelector('span');
      return {colour: s ? s.style.color : null, attrs: d.querySelectorAll('[onmouseover],[onerror]').length};
    };
    const icon = (tag) => {
      const d = document.createElement('div');
      d.innerHTML = AS.segHtml([['', tag]]);
      return d.querySelectorAll('img').length;
    };
    return {
      colours: [
        '#ff0000',
        'FF0000',
        '#f00',
        'rgb(1, 2, 3)',
        'rgba(1,2,3,0.5)',
        'gold',
        'notacolour',
        'red" onmouseover="alert(1)',
        'red;background:url(x)',
        'name:#00ff00',
        'name:x" onmouseover="y',
      ].map((t) => [t, colour(t)]),
      noColours: AS.segHtml([['ب', '#123456']], false),
      icons: [
        'icon:data:image/png;base64,AA',
        'icon:1.2|/icons/a.png',
        'icon:javascript:alert(1)',
        'icon:https://example.com/a.png',
        'icon://example.com/a.png',
        'icon:../../secret.png',
        'icon:1|x" onerror="alert(1)',
      ].map((t) => [t, icon(t)]),
    };
  });
  const want = {
    '#ff0000': 'rgb(255, 0, 0)',
    FF0000: null,
    '#f00': 'rgb(255, 0, 0)',
    'rgb(1, 2, 3)': 'rgb(1, 2, 3)',
    'rgba(1,2,3,0.5)': 'rgba(1, 2, 3, 0.5)',
    gold: 'gold',
    notacolour: null,
    'red" onmouseover="alert(1)': null,
    'red;background:url(x)': null,
    'name:#00ff00': 'rgb(0, 255, 0)',
    'name:x" onmouseover="y': null,
  };
  for (const [tag, got] of r.colours) {
    assert.equal(got.colour, want[tag], tag);
    assert.equal(got.attrs, 0, tag);
  }
  assert.equal(r.noColours, 'ب');
  assert.deepEqual(Object.fromEntries(r.icons), {
    'icon:data:image/png;base64,AA': 1,
    'icon:1.2|/icons/a.png': 1,
    'icon:javascript:alert(1)': 0,
    'icon:https://example.com/a.png': 0,
    'icon://example.com/a.png': 0,
    'icon:../../secret.png': 0,
    'icon:1|x" onerror="alert(1)': 0,
  });
});

test(
    'steady keeps a box read a little off, takes a real move as the new reference, and empties past 4000 keys',
    async () => {
      const r = await page.evaluate(() => {
        const out = {};
        out.first = AS.steady('s|a', [0.1, 0.5, 0.3, 0.05]);
        out.near = AS.steady('s|a', [0.104, 0.5, 0.3, 0.05]);
        out.far = AS.steady('s|a', [0.106, 0.5, 0.3, 0.05]);
        out.nearNew = AS.steady('s|a', {x: 0.109, y: 0.5, w: 0.3, h: 0.05});
        out.down = AS.steady('s|a', [0.106, 0.5069, 0.3, 0.05]);
        out.nul = AS.steady('s|a', null);
        // Fill the table to 4000 keys: the first key is still known; one key more empties it.
        AS.steady('s|fill0', [0.2, 0.2, 0.1, 0.1]);
        let i = 1;
        while (AS.steady('s|fill0', [0.201, 0.2, 0.1, 0.1])[0] === 0.2 && i < 5000)
          AS.steady('s|fill' + i++, [0, 0, 0, 0]);
        out.keysBeforeEmpty = i;
        out.afterEmpty = AS.steady('s|fill0', [0.203, 0.2, 0.1, 0.1]);
        return out;
      });
      assert.deepEqual(r.near, [0.1, 0.5, 0.3, 0.05]);
      assert.deepEqual(r.far, [0.106, 0.5, 0.3, 0.05]);
      assert.deepEqual(r.nearNew, {x: 0.106, y: 0.5, w: 0.3, h: 0.05});
      assert.deepEqual(r.down, [0.106, 0.5, 0.3, 0.05]);
      assert.equal(r.nul, null);
      assert.ok(r.keysBeforeEmpty > 3000 && r.keysBeforeEmpty <= 4000, String(r.keysBeforeEmpty));
      assert.deepEqual(r.afterEmpty, [0.201, 0.2, 0.1, 0.1], 'the 0.201 box went in after the table was emptied');
    });

test('rectFor matches the overlay window rectangles of the shared table; alignOf and matchedPx', async () => {
  const table = JSON.parse(readFileSync(new URL('./overlay_rects.json', import.meta.url))).cases;
  const r = await page.evaluate((cases) => {
    const px = (f, s) => Math.trunc(f * s);
    return {
      left: AS.rectFor('left', {x: 100, y: 500, w: 300, h: 40}, 1920, 1080),
      custom: AS.rectFor('custom', {}, 1920, 1080, {out_x: 0.9, out_y: -0.1, out_w: 0.2, out_h: 0.001}),
      table: cases.map(({area: a, W, H}) => {
        const q = AS.rectFor(a.placement, {x: px(a.x, W), y: px(a.y, H), w: px(a.w, W), h: px(a.h, H)}, W, H, a);
        return [q.x, q.y, q.w, q.h];
      }),
      align: [
        ['under_text', {}],
        ['on_text', {}],
        ['above_text', {text_pos: 'top-left'}],
        ['custom', {out_valign: 'top', out_halign: 'right'}],
        ['custom', {}],
        ['above', {text_pos: 'middle-left'}],
        ['above', {text_pos: 'middle'}],
        ['above', {}],
        ['over', {}],
        ['below', {}],
        ['right', {}],
        ['left', {}],
      ].map(([p, a]) => AS.alignOf(p, a)),
      matched: [
        AS.matchedPx({id: 'subtitles', match_size: false}, 0.03, 1080),
        AS.matchedPx(null, 0.03, 1080),
        AS.matchedPx({id: 'subtitles', match_size: true}, 0, 1080),
        AS.matchedPx({id: 'subtitles', match_size: true}, 0.03, 1080),
        AS.matchedPx({id: 'instructions', match_size: true, font_scale: 1.5}, 0.03, 1080, 0.92),
      ],
    };
  }, table);
  assert.deepEqual(r.left, {x: 0, y: 500, w: 672, h: 432});
  assert.deepEqual(r.custom, {x: 1536, y: 0, w: 384, h: 20});
  table.forEach((c, i) => assert.deepEqual(r.table[i], c.rect, JSON.stringify(c)));
  const al = (v, h) => ({v, h});
  assert.deepEqual(r.align, [
    al('top', 'left'),
    al('top', 'center'),
    al('bottom', 'center'),
    al('top', 'right'),
    al('bottom', 'center'),
    al('middle', 'left'),
    al('bottom', 'center'),
    al('bottom', 'center'),
    al('bottom', 'center'),
    al('top', 'center'),
    al('top', 'left'),
    al('top', 'right'),
  ]);
  const [off, none, noLine, sub, instr] = r.matched;
  assert.deepEqual([off, none, noLine], [0, 0, 0]);
  assert.ok(Math.abs(sub - 0.03 * 1080 * 1.2) < 1e-9);
  assert.ok(Math.abs(instr - 0.03 * 1080 * 0.92 * 0.8 * 1.5) < 1e-9);
});

test(
    'renderBox: size floor, outline and shadow, backgrounds "none" and "game", accent, fades, the empty cover box',
    async () => {
      const r = await page.evaluate(() => {
        AS.setLang('fa');
        const seg = [['سلام دنیا', null]];
        const style = {
          font_size: 30,
          bold: true,
          text_color: '#ffeeaa',
          bg_color: '#102030',
          bg_opacity: 0.5,
          outline_color: '#000000',
          outline_width: 2,
          shadow: true,
          padding: 6,
          radius: 4,
          line_height: 1.3,
        };
        const b = mk();
        const s = () => ({...getComputedStyle(b)});
        const out = {};
        AS.renderBox(b, seg, {...style, font_size: 4}, 0.5, 1, 'above', {id: 'r1', match_size: false}, 0, {});
        out.tiny = getComputedStyle(b).fontSize;
        AS.renderBox(b, seg, style, 1, 1, 'above', {id: 'r1'}, 0, {});
        const plain = s();
        out.plain = {
          shadows: b.style.textShadow.split('px, ').length,
          last: b.style.textShadow.endsWith('rgba(0, 0, 0, 0.85) 0px 2px 6px'),
          bg: plain.backgroundColor,
          dir: plain.direction,
          align: plain.textAlign,
          weight: plain.fontWeight,
          padding: plain.padding,
          size: plain.fontSize,
        };
        AS.renderBox(
            b, seg, {...style, outline_width: 0, shadow: false}, 1, 1, 'above', {id: 'r1', background: 'none'}, 0, {});
        out.none = {
          bg: getComputedStyle(b).backgroundColor,
          shadow: b.style.textShadow,
          padding: getComputedStyle(b).padding
        };
        AS.renderBox(b, seg, style, 2, 1, 'above', {id: 'r1', background: 'game'}, 0, {});
        out.game = {
          bg: b.style.backgroundImage.startsWith('linear-gradient'),
          border: getComputedStyle(b).borderTopWidth,
          shadow: b.style.textShadow,
          padding: getComputedStyle(b).padding
        };
        AS.renderBox(b, seg, style, 1, 1, 'above', {id: 'r1', background: 'none'}, 0, {accent: true});
        out.accent = {
          image: b.style.borderImage.includes('#ff2d95') || b.style.borderImageSource.includes('255, 45, 149'),
          bg: getComputedStyle(b).backgroundColor,
          glow: b.style.boxShadow.split('rgba').length - 1
        };
        // Fades: a new text fades in; the same text drawn again does not start again.
        AS.renderBox(b, [['الف', null]], style, 1, 1, 'above', {id: 'r2'}, 0, {fadeMs: 250});
        out.fadeNew = b.style.transition;
        b.style.transition = 'none';
        AS.renderBox(b, [['الف', null]], style, 1, 1, 'above', {id: 'r2'}, 0, {fadeMs: 250});
        out.fadeSame = b.style.transition;
        AS.renderBox(b, [['ب', null]], style, 1, 1, 'above', {id: 'r2'}, 0, {fadeMs: 250});
        out.fadeOther = b.style.transition;
        // Nothing to draw hides the box, unless it is the black box put over the English before its translation.
        AS.renderBox(b, [[' ', null]], style, 1, 1, 'on_text', {id: 'r3'}, 0, {});
        out.blank = b.style.display;
        AS.renderBox(b, [], style, 1, 1, 'on_text', {id: 'r3'}, 0, {empty: true});
        out.empty = {display: getComputedStyle(b).display, text: b.textContent, h: b.getBoundingClientRect().height};
        AS.setLang('');
        out.defaultDir = (AS.renderBox(b, seg, style, 1, 1, 'above_text', {id: 'r4'}, 0, {}), b.style.direction);
        AS.setLang('en');
        AS.renderBox(b, seg, style, 1, 1, 'right', {id: 'r4'}, 0, {});
        out.ltr = [b.style.direction, getComputedStyle(b).textAlign];
        AS.setLang('ar');
        return out;
      });
      assert.equal(r.tiny, '8px');
      assert.deepEqual(r.plain, {
        shadows: 17,
        last: true,
        bg: 'rgba(16, 32, 48, 0.5)',
        dir: 'rtl',
        align: 'center',
        weight: '700',
        padding: '6px 10.8px',
        size: '30px',
      });
      assert.equal(r.none.bg, 'rgba(0, 0, 0, 0)');
      assert.equal(r.none.shadow, 'rgba(0, 0, 0, 0.6) 0px 0px 2px');
      assert.equal(r.none.padding, '2px 4px');
      assert.deepEqual(r.game, {bg: true, border: '3px', shadow: 'none', padding: '24px 28px'});
      assert.equal(r.accent.image, true);
      assert.equal(r.accent.bg, 'rgba(10, 6, 20, 0.5)');
      assert.equal(r.accent.glow, 2);
      assert.match(r.fadeNew, /opacity 0?\.25s ease-out|opacity 250ms ease-out/);
      assert.equal(r.fadeSame, 'none');
      assert.match(r.fadeOther, /opacity 0?\.25s ease-out|opacity 250ms ease-out/);
      assert.equal(r.blank, 'none');
      assert.equal(r.empty.display, 'flex');
      assert.equal(r.empty.text, '');
      assert.ok(r.empty.h > 0);
      assert.equal(r.defaultDir, 'rtl');
      assert.deepEqual(r.ltr, ['ltr', 'left']);
    });

test(
    'placement at the text: the cover look, a cover before its translation, a new line, balancing, memory',
    async () => {
      const r = await page.evaluate(() => {
        const W = 1920;
        const H = 1080;
        const P = {W, H, ox: 0, oy: 0, areaW: 0.8 * W, areaH: 0.1 * H, noBoxes: false, ride: null, whole: true};
        const coverOn = {more: {translation_cover: true}};
        const style =
            {font_size: 30, bg_color: '#224466', bg_opacity: 0.6, line_height: 1.3, padding: 4, text_color: '#fff'};
        const area = {
          id: 'subtitles',
          placement: 'above',
          x: 0.1,
          y: 0.8,
          w: 0.8,
          h: 0.15,
          background: 'none',
          match_size: true
        };
        const fx = {subtitles: {ride: false}};
        const out = {};
        out.look = AS.look(area, style, coverOn, [0.3, 0.85, 0.4, 0.03]);
        out.underKept = AS.look({...area, placement: 'under_text'}, style, coverOn, [0.3, 0.85, 0.4, 0.03]).placement;
        out.lookOff = AS.look(area, style, {}, [0.3, 0.85, 0.4, 0.03]).placement;

        // A cover before its translation: an empty black box over the English at once.
        const b = mk();
        const tb = [0.4, 0.85, 0.2, 0.03];
        const cover = {text_box: tb, line_h: 0.03, at: 1000};
        AS.drawLine(b, area, {style, opts: coverOn, fxAll: fx, ev: {segments: []}, cover, k: 1, sizeH: H, place: P});
        out.early = {
          ...rect(b),
          bg: getComputedStyle(b).backgroundColor,
          text: b.textContent,
          line: getComputedStyle(b).lineHeight,
          fs: parseFloat(getComputedStyle(b).fontSize)
        };
        AS.drawLine(b, area, {
          style,
          opts: coverOn,
          fxAll: fx,
          ev: {segments: [['ترجمه', null]], text_box: tb, line_h: 0.03, at: 1060},
          cover,
          k: 1,
          sizeH: H,
          place: P
        });
        out.translated = {...rect(b), bg: getComputedStyle(b).backgroundColor, text: b.textContent};
        // The next line, not translated yet: the box that was up, grown over the new English.
        const tb2 = [0.45, 0.9, 0.3, 0.03];
        AS.drawLine(b, area, {
          style,
          opts: coverOn,
          fxAll: fx,
          ev: {segments: []},
          cover: {text_box: tb2, line_h: 0.03, at: 5000},
          k: 1,
          sizeH: H,
          place: P
        });
        out.next = rect(b);
        out.english2 = {x: tb2[0] * W, y: tb2[1] * H, w: tb2[2] * W, h: tb2[3] * H};

        // Two English lines and a short translation: no more than two lines, never narrower than the black box.
        const b2 = mk();
        const two = [0.35, 0.8, 0.3, 0.06];
        AS.drawLine(b2, {...area, id: 'bal'}, {
          style,
          opts: coverOn,
          fxAll: {},
          ev: {
            segments: [['این یک ترجمهٔ کوتاه است که باید در دو خط بیاید و نه بیشتر', null]],
            text_box: two,
            line_h: 0.03,
            at: 1
          },
          cover: null,
          k: 1,
          sizeH: H,
          place: P
        });
        const inner = b2.firstElementChild;
        out.balanced = {
          box: rect(b2),
          inner: rect(inner),
          line: parseFloat(getComputedStyle(inner).lineHeight),
          wrap: inner.style.textWrap
        };

        // The same translation for the same block keeps its exact placement, though the computed one moved a little.
        AS.STEADY.on = false;
        const b3 = mk();
        const a3 = {...area, id: 'mem', placement: 'above_text'};
        const ev = (x) => ({segments: [['همان', null]], text_box: [x, 0.5, 0.2, 0.03], line_h: 0.03});
        AS.drawLine(b3, a3, {style, opts: {}, fxAll: {}, ev: ev(0.3), cover: null, k: 1, sizeH: H, place: P});
        const first = b3.style.left;
        AS.drawLine(b3, a3, {style, opts: {}, fxAll: {}, ev: ev(0.3004), cover: null, k: 1, sizeH: H, place: P});
        out.memory = [first, b3.style.left];
        AS.drawLine(b3, a3, {style, opts: {}, fxAll: {}, ev: ev(0.35), cover: null, k: 1, sizeH: H, place: P});
        out.moved = b3.style.left;
        AS.STEADY.on = true;
        out.fade = AS.fxOf({x: {fade_ms: 5000}}, 'x').fade_ms;
        out.fxDefaults =
            ['subtitles', 'instructions', 'help'].map((id) => AS.fxOf({help: {ride: null, accent: true}}, id));
        return out;
      });
      assert.equal(r.look.placement, 'on_text');
      assert.deepEqual(
          [r.look.style.bg_color, r.look.style.bg_opacity, r.look.style.line_height], ['#000000', 1, 1.18]);
      assert.equal(r.look.area.background, '');
      assert.equal(r.underKept, 'under_text');
      assert.equal(r.lookOff, 'above');

      assert.equal(r.early.bg, 'rgb(0, 0, 0)');
      assert.equal(r.early.text, '');
      assert.ok(Math.abs(parseFloat(r.early.line) / r.early.fs - 1.18) < 0.01, r.early.line);
      // The black box reaches past the English: 0.8 line heights at the sides.
      assert.ok(r.early.x <= 0.4 * 1920 - 0.8 * 0.03 * 1080 + 1 && r.early.w >= 0.2 * 1920 + 1.6 * 0.03 * 1080 - 1);
      assert.equal(r.translated.bg, 'rgb(0, 0, 0)');
      assert.equal(r.translated.text, 'ترجمه');
      assert.ok(r.translated.w >= r.early.w - 0.5 && r.translated.h >= r.early.h - 0.5, JSON.stringify(r));
      const inside = (a, b) =>
          b.x >= a.x - 0.5 && b.y >= a.y - 0.5 && b.x + b.w <= a.x + a.w + 0.5 && b.y + b.h <= a.y + a.h + 0.5;
      assert.ok(inside(r.next, r.translated), 'the previous box stays covered');
      assert.ok(inside(r.next, r.english2), 'the new English is covered');

      const bal = r.balanced;
      assert.equal(bal.wrap, 'balance');
      assert.ok(bal.inner.h <= 2 * bal.line + 1, JSON.stringify(bal));
      assert.ok(bal.box.w >= 0.3 * 1920 + 1.6 * 0.03 * 1080 - 1, JSON.stringify(bal));

      assert.equal(r.memory[0], r.memory[1]);
      assert.notEqual(r.moved, r.memory[0]);
      assert.equal(r.fade, 2000);
      const [sub, ins, help] = r.fxDefaults;
      assert.deepEqual([sub.stack_up, sub.ride, sub.reviewed_only], [true, true, false]);
      assert.deepEqual([ins.stack_up, ins.ride, ins.reviewed_only], [false, true, true]);
      assert.deepEqual(
          [help.ride, help.accent, help.cover_min, help.cover_early, help.fade_ms], [false, true, true, true, 0]);
    });

test(
    'riding: the lead above the other area, 0.35 line heights apart and above the English; reading noise; slots',
    async () => {
      const r = await page.evaluate(() => {
        const W = 1920;
        const H = 1080;
        const style = {font_size: 30, bg_color: '#000000', bg_opacity: 0.7, line_height: 1.3, padding: 4};
        const sub = {id: 'subtitles', enabled: true, placement: 'above', x: 0.1, y: 0.75, w: 0.8, h: 0.2};
        const ins = {id: 'instructions', enabled: true, placement: 'above', x: 0.05, y: 0.05, w: 0.4, h: 0.1};
        const areas = [ins, sub];
        const lineH = 30 / H;
        const evSub =
            {area: 'subtitles', segments: [['زیرنویس بازی', null]], text_box: [0.3, 0.85, 0.4, lineH], line_h: lineH};
        const evIns = {
          area: 'instructions',
          segments: [['دستور کار در دو خط', null]],
          text_box: [0.1, 0.1, 0.2, 0.03],
          line_h: 0.03
        };
        const shown = {subtitles: evSub, instructions: evIns};
        const probe = document.createElement('div');
        document.body.appendChild(probe);
        const measure = (a, ev) => AS.measureBox(probe, a, style, {}, ev, 1, H, a.w * W);
        const boxes = {};
        for (const [a, ev] of [[sub, evSub], [ins, evIns]]) {
          const ride = AS.ridePlace(a, areas, {}, {}, shown, {}, W, H, measure);
          const b = mk();
          const P = {W, H, ox: 0, oy: 0, areaW: a.w * W, areaH: a.h * H, noBoxes: false, ride, whole: true};
          AS.drawLine(b, a, {style, opts: {}, fxAll: {}, ev, cover: null, k: 1, sizeH: H, place: P});
          boxes[a.id] = rect(b);
        }
        const noise = AS.ridePlace(
            sub, areas, {}, {}, {...shown, subtitles: {...evSub, text_box: [0.3, 0.85 - 3 / H, 0.4, lineH]}}, {}, W, H,
            measure);
        const again = AS.ridePlace(sub, areas, {}, {}, shown, {}, W, H, measure);
        const realMove = AS.ridePlace(
            sub, areas, {}, {}, {...shown, subtitles: {...evSub, text_box: [0.3, 0.8, 0.4, lineH]}}, {}, W, H, measure);
        const coverOff = AS.ridePlace(sub, areas, {}, {more: {translation_cover: true}}, shown, {}, W, H, measure);
        const followOff = AS.ridePlace(sub, areas, {}, {more: {translation_follow: false}}, shown, {}, W, H, measure);

        // Slot-kept lines: a gone slot keeps its height; the column's bottom never drops within a run.
        const sb = mk();
        const slotArea = {id: 'slots', placement: 'above', x: 0.1, y: 0.7, w: 0.8, h: 0.2};
        const P = (bottom) => (
            {W, H, ox: 0, oy: 0, areaW: 0, areaH: 0, noBoxes: false, ride: {bottom, cx: 960, maxW: 1000}, whole: true});
        const two =
            {segments: [['خط بالا', null], ['\n', null], ['خط پایین', null]], slots: [1, 0], slot_run: 1, line_h: 0.03};
        AS.drawLine(sb, slotArea, {style, opts: {}, fxAll: {}, ev: two, cover: null, k: 1, sizeH: H, place: P(900)});
        const s1 = {kids: [...sb.children].map((c) => rect(c)), box: rect(sb)};
        AS.drawLine(sb, slotArea, {
          style,
          opts: {},
          fxAll: {},
          ev: {segments: [['خط بالا', null]], slots: [1], slot_run: 1, line_h: 0.03},
          cover: null,
          k: 1,
          sizeH: H,
          place: P(950)
        });
        const s2 = {
          kids: [...sb.children].map((c) => ({...rect(c), hidden: c.style.visibility === 'hidden'})),
          box: rect(sb)
        };
        AS.drawLine(
            sb, slotArea,
            {style, opts: {}, fxAll: {}, ev: {...two, slot_run: 2}, cover: null, k: 1, sizeH: H, place: P(950)});
        sb.style.transition = 'none';  // the slide to the new place, skipped
        const s3 = {box: rect(sb)};
        return {boxes, noise, again, realMove, coverOff, followOff, s1, s2, s3, lh: lineH * H};
      });
      const {subtitles: lead, instructions: other} = r.boxes;
      const gap = 0.35 * r.lh;
      assert.ok(Math.abs(other.y - (lead.y + lead.h) - gap) < 1, JSON.stringify(r.boxes));
      assert.ok(Math.abs(0.85 * 1080 - (other.y + other.h) - gap) < 1, JSON.stringify(r.boxes));
      assert.ok(Math.abs(lead.x + lead.w / 2 - 960) < 1 && Math.abs(other.x + other.w / 2 - 960) < 1);
      assert.equal(r.noise.bottom, r.again.bottom);
      assert.ok(r.realMove.bottom < r.again.bottom - 50);
      assert.equal(r.coverOff, null);
      assert.equal(r.followOff, null);

      const [top1, bottom1] = r.s1.kids;
      assert.ok(Math.abs(r.s1.box.y + r.s1.box.h - 900) < 1);
      assert.equal(r.s2.kids.length, 2);
      assert.equal(r.s2.kids[1].hidden, true);
      assert.ok(Math.abs(r.s2.kids[1].h - bottom1.h) < 0.5, 'the gone slot keeps its height');
      assert.ok(Math.abs(r.s2.kids[0].y - top1.y) < 0.5, 'the line above does not move');
      assert.ok(Math.abs(r.s2.box.y + r.s2.box.h - 900) < 1, 'the bottom does not drop');
      assert.ok(
          Math.abs(r.s3.box.y + r.s3.box.h - 950) < 1, 'a new run starts afresh ' + JSON.stringify([r.s1, r.s2, r.s3]));
    });

test(
    'the fixture lines drawn in Chromium lie where engine_boxes.json says (WebKitGTK is held to the same)',
    async () => {
      const golden = new URL('./engine_boxes.json', import.meta.url);
      await page.setViewportSize({width: 640, height: 480});
      const src = readFileSync(new URL('./engine_fixtures.js', import.meta.url), 'utf8');
      const got = await page.evaluate(`${src}\n;drawEngineFixtures()`);
      await page.setViewportSize({width: 1920, height: 1080});
      if (process.env.QV_UPDATE_GOLDEN) {
        writeFileSync(golden, '[\n' + got.map((g) => ' ' + JSON.stringify(g)).join(',\n') + '\n]\n');
      }
      const want = JSON.parse(readFileSync(golden, 'utf8'));
      assert.deepEqual(got.map((g) => g.name), want.map((w) => w.name));
      got.forEach(
          (g, i) => g.box.forEach((v, j) => assert.ok(Math.abs(v - want[i].box[j]) <= 2, `${g.name}: ${g.box}`)));
    });
