// Game pages and buttons drawn by the drawing library in Chromium, on the overlay page as the test host serves it.
// One page load; every test draws into a root of its own over the whole 1920×1080 window.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {after, before, test} from 'node:test';

import {libraryOnWindow, openOverlayPage, pauseClockSoon} from '../../app/tests/page_host/harness.mjs';
import {message} from './messages.mjs';

let overlay;
let page;
before(async () => {
  overlay = await openOverlayPage('ov-screen');
  page = overlay.page;
  await page.evaluate(async () => {
    await document.fonts.load('30px Tajawal', 'سلام abc');
    AS.setLang('ar');
    window.PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    window.mkRoot = () => {
      const r = document.createElement('div');
      r.style.cssText = 'position:fixed;left:0;top:0;width:1920px;height:1080px';
      document.body.appendChild(r);
      return r;
    };
    window.rect = (el) => {
      const r = el.getBoundingClientRect();
      return {x: r.x, y: r.y, w: r.width, h: r.height, r: r.right, b: r.bottom};
    };
    window.byText = (root, t) => [...root.querySelectorAll('div')].find((e) => e.textContent === t);
  });
});
after(async () => {
  if (overlay) assert.deepEqual(overlay.errors, []);
  await overlay?.close();
});

test('pages: tabs fit their room, entries keep the English edge, repeated items steady apart, untranslated skipped', async () => {
  const r = await page.evaluate(async () => {
    const root = mkRoot();
    const L = (dy) => ({
      id: 'pause',
      labels: [
        {rect: {x: 0.1, y: 0.05, w: 0.05, h: 0.04}, bg: '#3a6ea5', fg: '#ffffff', ar: 'إعدادات اللعبة المتقدمة جدا', en: 'SETTINGS'},
        {rect: {x: 0.2, y: 0.05, w: 0.2, h: 0.04}, bg: '#101010', ar: 'خريطة', en: 'MAP'},
      ],
      menu: [
        {rect: {x: 0.1, y: 0.3 + dy, w: 0.1, h: 0.03}, line_h: 0.025, item: true, en: 'Off', ar: 'إيقاف'},
        {rect: {x: 0.1, y: 0.5 - dy, w: 0.1, h: 0.03}, line_h: 0.025, item: true, en: 'Off', ar: 'مطفأ'},
        {rect: {x: 0.6, y: 0.4, w: 0.1, h: 0.03}, line_h: 0.025, right: true, en: 'Brightness', ar: 'السطوع'},
        {rect: {x: 0.1, y: 0.7, w: 0.1, h: 0.03}, line_h: 0.025, item: true, en: 'Untranslated'},
      ],
    });
    AS.renderScreen(root, L(0));
    const first = [...root.children].map((e) => e.style.top);
    AS.renderScreen(root, L(0.003));
    const again = [...root.children].map((e) => e.style.top);
    const tabs = [...root.children].slice(0, 2).map((e) => ({
      fs: parseFloat(e.style.fontSize), span: e.firstChild.getBoundingClientRect().width, w: rect(e).w, bg: e.style.backgroundColor,
    }));
    const right = root.children[4];
    const out = {
      first, again, tabs, count: root.children.length,
      right: {r: rect(right).r, fs: parseFloat(right.style.fontSize), x: rect(right).x},
      offFs: parseFloat(root.children[2].style.fontSize),
    };
    root.remove();
    return out;
  });
  // Two tabs, three translated entries; the untranslated one stays English underneath.
  assert.equal(r.count, 5);
  assert.deepEqual(r.again, r.first, 'a reading 0.3 % off keeps both "Off" items where they were');
  assert.ok(r.tabs[0].span <= 0.92 * r.tabs[0].w + 0.5 && r.tabs[0].fs < 0.55 * 0.04 * 1080);
  assert.equal(r.tabs[1].fs, 0.55 * 0.04 * 1080);
  assert.equal(r.tabs[0].bg, 'rgb(58, 110, 165)');
  assert.ok(Math.abs(r.right.r - 0.7 * 1920) < 1, 'right-aligned entry keeps the English right edge');
  assert.ok(Math.abs(r.offFs - 1.2 * 0.025 * 1080) < 0.01);
});

test('tabs: a font that arrives after the first measure is fitted again by the refit 400 ms later', async () => {
  // The page's clock is Playwright's from here on, stopped; the font loads in real time.
  await page.clock.install();
  await pauseClockSoon(page);
  await page.evaluate(async () => {
    // No font is loading when the tab is drawn: its own starts with its first measure.
    await document.fonts.ready;
    window.tabRoot = mkRoot();
    const tab = {rect: {x: 0.1, y: 0.05, w: 0.05, h: 0.04}, bg: '#3a6ea5', ar: 'إعدادات اللعبة المتقدمة جدا', en: 'SETTINGS'};
    AS.renderScreen(tabRoot, {id: 'late-font', labels: [tab]}, null, {text_font: 'Lalezar'});
  });
  const measure = () => page.evaluate(async () => {
    await document.fonts.ready;
    const tab = tabRoot.firstChild;
    return {span: tab.firstChild.getBoundingClientRect().width, room: 0.92 * tab.getBoundingClientRect().width,
      fs: tab.style.fontSize, loaded: document.fonts.check('20px Lalezar', 'س')};
  });
  const first = await measure();
  await page.clock.runFor(390);
  const at390 = await measure();
  await page.clock.runFor(20);
  const after = await measure();
  await page.evaluate(() => tabRoot.remove());
  assert.ok(first.loaded, 'the font came, after the first measure');
  assert.ok(Math.abs(first.span - first.room) > 1, `fitted to the fallback font first: ${JSON.stringify(first)}`);
  assert.deepEqual(at390, first);
  assert.ok(Math.abs(after.span - after.room) < 0.5, `fitted to the font after 400 ms: ${JSON.stringify(after)}`);
});

// Layouts as the engine sends them, written by its layout writer (core/tests/screens/page_fixtures_test.cpp): every key
// present, texts empty, sizes zero and optionals null where nothing was read.
const LAYOUTS = JSON.parse(readFileSync(new URL('./screen_layouts.json', import.meta.url), 'utf8'));
// Help views as the engine writes them from a reading (core/tests/helpbox/page_fixtures_test.cpp): a box whose pitch
// was not read, with two icons in a row, and one with its pitch.
const HELP = JSON.parse(readFileSync(new URL('./help_views.json', import.meta.url), 'utf8'));

test('engine-written pages: plain entries stay plain beside a free-form box, the player box, twin card parts', async () => {
  const r = await page.evaluate((LS) => {
    const root = mkRoot();
    const opts = {title_font: 'Lalezar', text_font: 'Tajawal'};
    const out = {};
    AS.renderScreen(root, LS.pause, null, opts);
    const kids = [...root.children];
    out.count = kids.length;
    const [off1, off2, bright, box, player, title] = kids.slice(2);
    out.entries = [off1, off2, bright].map((e) => ({fs: e.style.fontSize, pad: e.style.paddingLeft, lh: e.style.lineHeight, stroke: e.style.webkitTextStroke}));
    out.bright = rect(bright).r;
    out.box = {fs: parseFloat(box.style.fontSize), align: box.style.textAlign, wrap: box.style.whiteSpace, shadow: !!box.style.textShadow,
      stroke: box.style.webkitTextStroke, text: box.textContent, imgs: box.querySelectorAll('img').length, family: box.style.fontFamily};
    out.player = {r: rect(player).r, top: parseFloat(player.style.top), fs: parseFloat(player.style.fontSize), lh: player.style.lineHeight,
      stretch: player.style.fontStretch, weight: player.style.fontWeight, lines: player.innerHTML.split('<br>').length, text: player.textContent};
    out.title = {color: title.style.color, text: title.textContent};
    // A second reading 0.3 % lower keeps both "Off" items where they were.
    const moved = structuredClone(LS.pause);
    moved.menu[0].rect.y += 0.003;
    moved.menu[1].rect.y -= 0.003;
    AS.renderScreen(root, moved, null, opts);
    out.offTops = [[off1.style.top, off2.style.top], [...root.children].slice(2, 4).map((e) => e.style.top)];

    AS.renderScreen(root, LS.map, null, opts);
    const [twin, plain, ...words] = root.children;
    const rows = [...twin.children].slice(-2);
    out.twin = {
      top: parseFloat(twin.style.top), border: twin.style.borderTopStyle, imgs: twin.querySelectorAll('img').length,
      sub: twin.children[1].textContent, subIcon: parseFloat(twin.children[1].querySelector('img').style.height),
      price: [rows[0].firstChild.textContent, rows[0].lastChild.textContent, rows[0].lastChild.style.color, rows[0].style.borderTopStyle],
      ammo: [rows[1].firstChild.textContent, rows[1].lastChild.querySelectorAll('img').length, rows[1].style.borderTop],
    };
    out.plain = {border: plain.style.borderTopWidth, top: parseFloat(plain.style.top), text: plain.textContent};
    out.words = words.map((e) => rect(e).b);

    AS.renderScreen(root, LS.fail, [['مات لامار.', null]], opts);
    out.fail = [...root.children].map((e) => e.textContent);
    AS.renderButtons(root, LS.row, opts);
    const row = root.firstChild;
    out.row = [...row.children].map((item) => [...item.querySelectorAll('img')].map((i) => i.src.slice(-3)).join(' ') + ' ' + item.textContent);
    AS.renderButtons(root, LS.pause, opts);
    out.noButtons = root.children.length;
    root.remove();
    return out;
  }, LAYOUTS);
  const H = 1080;
  const W = 1920;
  // Two tabs, two "Off" items, the paragraph, the free-form box, the player box and the title; the untranslated item
  // stays English underneath.
  assert.equal(r.count, 8);
  const lh = 0.025 * H;
  for (const e of r.entries) assert.deepEqual(e, {fs: `${1.2 * lh}px`, pad: `${0.5 * lh}px`, lh: '1.35', stroke: ''});
  assert.ok(Math.abs(r.bright - 0.7 * W) < 1, 'the paragraph keeps the English right edge');
  assert.ok(Math.abs(r.box.fs - 1.3 * lh) < 0.01);
  assert.deepEqual([r.box.align, r.box.wrap, r.box.shadow, r.box.imgs], ['center', 'normal', true, 1]);
  assert.match(r.box.stroke, /rgb\(0, 0, 0\)/);
  assert.equal(r.box.text, 'Jason: لماذا؟ ');
  assert.match(r.box.family, /^"?Lalezar"?/);
  const plh = 0.02 * H;
  assert.ok(Math.abs(r.player.r - (0.8 * W - 0.8 * plh)) < 1, `${r.player.r}`);
  assert.ok(Math.abs(r.player.top - (0.05 * H - 0.25 * plh)) < 0.01);
  assert.ok(Math.abs(r.player.fs - 1.25 * plh) < 0.01);
  assert.equal(r.player.lh, `${0.025 * H}px`);
  assert.deepEqual([r.player.stretch, r.player.weight, r.player.lines], ['62.5%', '300', 2]);
  assert.equal(r.player.text, 'لوسياالإثنين 10:00');
  assert.deepEqual(r.title, {color: 'rgb(224, 192, 80)', text: 'إيقاف مؤقت'});
  assert.deepEqual(r.offTops[1], r.offTops[0]);
  assert.notEqual(r.offTops[0][0], r.offTops[0][1]);

  const gap = 0.004 * H;
  assert.ok(Math.abs(r.twin.top - (0.3 * H + gap)) < 0.01, 'under the game box');
  assert.equal(r.twin.border, '', 'no border colour given: no border');
  assert.equal(r.twin.imgs, 4, 'the picture, the line icon and two value icons');
  assert.equal(r.twin.sub, 'مفتوح');
  assert.ok(Math.abs(r.twin.subIcon - 1.3 * 0.015 * H) < 0.01, 'a line without its own height takes the text height');
  assert.deepEqual(r.twin.price, ['السعر', '$500', 'rgb(114, 204, 114)', 'none']);
  assert.deepEqual(r.twin.ammo, ['ذخيرة', 2, '1px solid rgba(255, 255, 255, 0.12)']);
  assert.equal(r.plain.border, `${0.004 * H}px`, 'a zero border height is the default one');
  assert.ok(Math.abs(r.plain.top - (0.2 * H + 0.5 * 0.02 * H)) < 0.01);
  assert.equal(r.plain.text, 'Shopمفتوح طوال اليوم');
  assert.ok(Math.abs(r.words[0] - r.words[1]) < 0.5, 'words level over icons of two sizes');
  assert.deepEqual(r.fail, ['فشلت المهمة', 'مات لامار.', 'أعد', 'اخرج']);
  assert.deepEqual(r.row, ['g== اختر', '#R1 #L1 تبويب'], 'the first button rightmost; two icons in reverse order');
  assert.equal(r.noButtons, 0);
});

test('drawn again: an unchanged page keeps its elements, a changed word changes its piece only, another page replaces it', async () => {
  const r = await page.evaluate((LS) => {
    const opts = {title_font: 'Lalezar', text_font: 'Tajawal'};
    const root = mkRoot();
    const drawn = (L) => {
      const fresh = mkRoot();
      AS.renderScreen(fresh, L, null, opts);
      const html = fresh.innerHTML;
      fresh.remove();
      return html;
    };
    AS.renderScreen(root, LS.pause, null, opts);
    const first = [...root.children];
    const same = (a, b) => a.length === b.length && a.every((e, i) => e === b[i]);
    const out = {};
    AS.renderScreen(root, structuredClone(LS.pause), null, opts);
    out.unchanged = same([...root.children], first);
    const changed = structuredClone(LS.pause);
    changed.menu[2].ar = 'السطوع العالي';
    changed.player.rect.y += 0.01;
    AS.renderScreen(root, changed, null, opts);
    out.changed = {same: same([...root.children], first), text: root.children[4].textContent, html: root.innerHTML === drawn(changed)};
    // Something else added to the root goes, as when the root is emptied.
    root.appendChild(document.createElement('p'));
    AS.renderScreen(root, LS.map, null, opts);
    out.map = {html: root.innerHTML === drawn(LS.map), p: root.querySelectorAll('p').length};
    AS.renderScreen(root, null);
    out.none = root.childNodes.length;
    root.remove();
    return out;
  }, LAYOUTS);
  assert.equal(r.unchanged, true);
  assert.deepEqual(r.changed, {same: true, text: 'السطوع العالي', html: true});
  assert.deepEqual(r.map, {html: true, p: 0});
  assert.equal(r.none, 0);
});

test('pages: cards, twin card spots, title and reason', async () => {
  const r = await page.evaluate(() => {
    const root = mkRoot();
    const twin = (y, more = {}) => ({
      twin: true, rect: {x: 0.5, y, w: 0.25, h: 0.1}, title_h: 0.02, text_h: 0.015, title_en: 'Ammu-Nation',
      title_ar: 'متجر الأسلحة', text_en: 'Buy weapons', text_ar: 'اشتر الأسلحة', pic: PNG, ...more,
    });
    const draw = (L, segs) => {
      AS.renderScreen(root, L, segs, {title_font: 'Lalezar', text_font: 'Tajawal'});
      return [...root.children];
    };
    const out = {};
    // Near the foot of the picture it cannot go under, so it goes above, held by its bottom edge.
    let [c] = draw({id: 'map', cards: [twin(0.8)]});
    out.above = {top: c.style.top, bottom: parseFloat(c.style.bottom), cardBottom: rect(c).b};
    [c] = draw({id: 'map', cards: [twin(0.2)]});
    out.under = {top: parseFloat(c.style.top)};
    // twin_right puts it left of the marker at the box's top.
    [c] = draw({id: 'map', cards: [twin(0.2, {twin_right: 0.7})]});
    out.right = {r: rect(c).r, top: parseFloat(c.style.top)};
    // A tab right under the box keeps the card away: it goes above.
    [, c] = draw({id: 'map', labels: [{rect: {x: 0.5, y: 0.32, w: 0.2, h: 0.05}, ar: 'خريطة'}], cards: [twin(0.2)]});
    out.clear = {bottom: c.style.bottom, top: c.style.top};
    // Nothing translated: no card. A fixed title alone is not a translation.
    out.none = draw({id: 'map', cards: [twin(0.2, {title_ar: '', text_ar: ''}), twin(0.2, {text_ar: '', title_fixed: true})]}).length;
    // A plain card with a translated text goes right under the game's box.
    [c] = draw({id: 'map', cards: [{rect: {x: 0.1, y: 0.1, w: 0.3, h: 0.1}, title_h: 0.02, text_h: 0.02, title_en: 'Shop', text_ar: 'نص'}]});
    out.plain = {top: parseFloat(c.style.top), name: c.firstChild.textContent};
    // Title and reason.
    const [t, reason] = draw({
      id: 'fail', title: {x: 0.4, y: 0.3, w: 0.2, h: 0.05}, title_ar: 'فشلت المهمة', title_color: '#e0c050',
      reason: {x: 0.3, y: 0.4, w: 0.4, h: 0.06}, reason_line_h: 0.03,
    }, [['مات لامار', null]]);
    out.title = {fs: parseFloat(t.style.fontSize), bottom: rect(t).b, cx: rect(t).x + rect(t).w / 2, color: t.style.color};
    out.reason = {fs: parseFloat(reason.style.fontSize), top: rect(reason).y, cx: rect(reason).x + rect(reason).w / 2};
    out.noReason = draw({id: 'fail', reason: {x: 0.3, y: 0.4, w: 0.4, h: 0.06}}, []).length;
    out.nothing = draw(null).length;
    root.remove();
    return out;
  });
  const gap = 0.004 * 1080;
  assert.equal(r.above.top, '');
  assert.ok(Math.abs(r.above.bottom - (1080 - (0.8 * 1080 - gap))) < 0.5);
  assert.ok(Math.abs(r.under.top - (0.3 * 1080 + gap)) < 0.01);
  assert.ok(Math.abs(r.right.r - 0.7 * 1920) < 0.5 && Math.abs(r.right.top - 0.2 * 1080) < 0.01);
  assert.equal(r.clear.top, '');
  assert.notEqual(r.clear.bottom, '');
  assert.equal(r.none, 0);
  assert.ok(Math.abs(r.plain.top - (0.2 * 1080 + 0.5 * 0.02 * 1080)) < 0.01);
  assert.equal(r.plain.name, 'Shop');
  assert.ok(Math.abs(r.title.fs - 1.3 * 0.05 * 1080) < 0.01);
  assert.ok(Math.abs(r.title.bottom - (0.3 * 1080 - 0.1 * 0.05 * 1080)) < 1);
  assert.ok(Math.abs(r.title.cx - 0.5 * 1920) < 1);
  assert.equal(r.title.color, 'rgb(224, 192, 80)');
  assert.ok(Math.abs(r.reason.fs - 1.35 * 0.03 * 1080) < 0.01);
  assert.ok(Math.abs(r.reason.top - (0.46 * 1080 + 0.35 * 0.03 * 1080)) < 1);
  assert.ok(Math.abs(r.reason.cx - 0.5 * 1920) < 1);
  assert.equal(r.noReason, 0);
  assert.equal(r.nothing, 0);
});

test('buttons: beside, placed over icons of different sizes, a right-to-left row, and none', async () => {
  const r = await page.evaluate(() => {
    const root = mkRoot();
    const out = {};
    AS.renderButtons(root, {
      id: 'fail', buttons: [
        {en: 'Retry', ar: 'أعد', beside: true, text_rect: {x: 0.5, y: 0.6, w: 0.05, h: 0.02}},
        {en: 'Quit', ar: 'اخرج', beside: true, outline: true, text_rect: {x: 0.5, y: 0.65, w: 0.05, h: 0.02}},
      ],
    });
    out.beside = [...root.children].map((e) => ({r: rect(e).r, cy: rect(e).y + rect(e).h / 2, outlined: e.style.textShadow.split('px 0px').length > 4}));
    // Placed: the middle icon is bigger (grown upward) and its word is long.
    AS.renderButtons(root, {
      id: 'map', buttons: [
        {en: 'Back', ar: 'رجوع', text_rect: {x: 0.82, y: 0.95, w: 0.03, h: 0.02}, icon_rect: {x: 0.8, y: 0.95, w: 0.015, h: 0.02}},
        {en: 'Waypoint', ar: 'نقطة طريق على الخريطة الكبيرة', text_rect: {x: 0.72, y: 0.95, w: 0.05, h: 0.02}, icon_rect: {x: 0.7, y: 0.94, w: 0.02, h: 0.03}},
        {en: 'Zoom', ar: 'تكبير', text_rect: {x: 0.62, y: 0.95, w: 0.04, h: 0.02}, icon_rect: {x: 0.6, y: 0.95, w: 0.015, h: 0.02}},
      ],
    });
    out.placed = [...root.children].map((e) => ({x: rect(e).x, r: rect(e).r, b: rect(e).b, t: e.textContent}));
    AS.renderButtons(root, {
      id: 'phone', buttons_row: {x: 0.6, y: 0.9, w: 0.3, h: 0.03},
      buttons: [
        {en: 'Select', ar: 'اختر', icon: PNG, text_rect: {x: 0.85, y: 0.9, w: 0.04, h: 0.02}, icon_rect: {x: 0.83, y: 0.9, w: 0.015, h: 0.025}},
        {en: 'Tabs', ar: 'تبويب', icon: PNG + '#L1', more_icons: [PNG + '#R1', 'https://example.com/x.png'], text_rect: {x: 0.7, y: 0.9, w: 0.04, h: 0.025}},
      ],
    });
    const row = root.firstChild;
    const items = [...row.children];
    out.row = {
      r: rect(row).r, b: rect(row).b, n: items.length, firstRightmost: rect(items[0]).x > rect(items[1]).x,
      icons: [...items[1].querySelectorAll('img')].map((i) => ({src: i.src.slice(-3), x: rect(i).x})),
      word: rect(items[1].lastChild).x,
    };
    AS.renderButtons(root, {id: 'x', buttons: [], labels: [{rect: {x: 0, y: 0, w: 0.1, h: 0.1}, ar: 'أ'}]});
    out.empty = root.children.length;
    root.remove();
    return out;
  });
  const capH = 0.02 * 1080;
  for (const [i, y] of [[0, 0.61], [1, 0.66]]) {
    assert.ok(Math.abs(r.beside[i].r - (0.5 * 1920 - 0.8 * capH)) < 0.5);
    assert.ok(Math.abs(r.beside[i].cy - y * 1080) < 0.5);
  }
  assert.deepEqual(r.beside.map((b) => b.outlined), [false, true]);
  // Right to left by icon x: Back, Waypoint, Zoom. Baselines level although the middle icon is bigger.
  const [back, way, zoom] = r.placed;
  assert.deepEqual(r.placed.map((p) => p.t), ['رجوع', 'نقطة طريق على الخريطة الكبيرة', 'تكبير']);
  assert.ok(Math.abs(back.b - way.b) < 0.5 && Math.abs(way.b - zoom.b) < 0.5);
  assert.ok(Math.abs(back.b - (0.95 * 1080 - 0.35 * capH)) < 0.5);
  assert.ok(Math.abs(back.r - 0.85 * 1920) < 0.5);
  assert.ok(way.r <= back.x - 0.8 * capH + 0.5, 'each word ends before the one to its right');
  assert.ok(way.x < 0.72 * 1920 && zoom.r <= way.x - 0.8 * capH + 0.5, 'the long word pushes the next one left');
  assert.ok(Math.abs(r.row.r - 0.9 * 1920) < 0.5 && Math.abs(r.row.b - (0.9 - 0.35 * 0.03) * 1080) < 0.5);
  assert.equal(r.row.n, 2);
  assert.ok(r.row.firstRightmost);
  // Two icons in reverse order before the word: on screen, left to right, the word then L1 then R1.
  assert.deepEqual(r.row.icons.map((i) => i.src), ['#R1', '#L1']);
  assert.ok(r.row.icons[1].x < r.row.icons[0].x && r.row.word < r.row.icons[1].x);
  assert.equal(r.empty, 0);
});

test('outside input: invalid colours, fonts and picture sources are dropped, every text stays text', async () => {
  const r = await page.evaluate(() => {
    const root = mkRoot();
    AS.renderScreen(root, {
      id: 'evil',
      labels: [{rect: {x: 0.1, y: 0.1, w: 0.2, h: 0.04}, bg: 'red;background:url(x)', fg: 'url(x)', ar: '<img src=x onerror=alert(1)>'}],
      menu: [{rect: {x: 0.4, y: 0.4, w: 0.2, h: 0.04}, line_h: 0.03, font: 'Evil"; } body {', outline: 'nope', name: '<b>n</b>', name_fg: 'expression(x)', ar: '<script>x</script>'}],
      cards: [{twin: true, rect: {x: 0.5, y: 0.1, w: 0.2, h: 0.1}, title_h: 0.02, title_ar: 'أ', pic: 'javascript:alert(1)', bg: '#zzz', border: 'red" x="y',
        rows: [{en: 'r', value_icons: ['http://x/y.png'], value_en: '<i>v</i>', value_fg: 'bad'}]}],
      buttons_row: {x: 0.5, y: 0.9, w: 0.3, h: 0.03},
      buttons: [{ar: '<u>b</u>', icon: '/local.png', text_rect: {x: 0.7, y: 0.9, w: 0.04, h: 0.02}}],
      title: {x: 0.4, y: 0.3, w: 0.2, h: 0.05}, title_ar: 't', title_color: 'rgb(1,2,3);x', reason: {x: 0.3, y: 0.5, w: 0.4, h: 0.03},
    }, [['<b>r</b>', 'javascript:x']], {text_font: 'Tajawal'});
    const [tab, entry, card] = root.children;
    const out = {
      imgs: root.querySelectorAll('img').length,
      bolds: root.querySelectorAll('b, i, u, script').length,
      tab: [tab.style.backgroundColor, tab.style.color, tab.textContent],
      entryFont: entry.style.fontFamily,
      stroke: entry.style.webkitTextStroke,
      entryText: entry.textContent,
      nameColour: entry.querySelector('span span').style.color,
      card: [card.style.backgroundColor, card.style.borderTopStyle],
      text: root.textContent,
    };
    root.remove();
    return out;
  });
  assert.equal(r.imgs, 0);
  assert.equal(r.bolds, 0);
  assert.deepEqual(r.tab, ['transparent', 'rgb(255, 255, 255)', '<img src=x onerror=alert(1)>']);
  assert.ok(r.entryFont.startsWith('Tajawal') || r.entryFont.startsWith('"Tajawal"'), r.entryFont);
  assert.equal(r.stroke, '');
  assert.equal(r.entryText, '<b>n</b>: <script>x</script>');
  assert.equal(r.nameColour, 'inherit');
  assert.deepEqual(r.card, ['rgba(18, 17, 32, 0.85)', '']);
  for (const t of ['<i>v</i>', '<u>b</u>', '<b>r</b>']) assert.ok(r.text.includes(t), r.text);
});

test('help box and message bubble: sizes from the picture, slots in a row on one line, outside pictures dropped', async () => {
  // The chat panel's message as the engine sends it, with an avatar from a file and a colour that is none.
  const said = message('phone:chat', {chat: {avatar: 'file:///etc/passwd', bg: 'bad'}}).chat;
  const r = await page.evaluate(([[slots, pitched], said]) => {
    const root = mkRoot();
    AS.renderHelp(root, slots);
    const help = root.lastChild;
    const span = help.querySelector('span');
    const out = {
      help: {fs: help.style.fontSize, lh: help.style.lineHeight, top: rect(help).y, colour: help.style.color},
      slots: {nowrap: span.style.whiteSpace, imgs: span.querySelectorAll('img').length, after: [...help.childNodes].slice(2).map((n) => n.textContent)},
      kept: root.children.length,
    };
    AS.renderHelp(root, {...pitched, fg: 'javascript:1'});
    out.pitched = {fs: root.lastChild.style.fontSize, lh: root.lastChild.style.lineHeight, colour: root.lastChild.style.color, n: root.children.length};
    AS.renderHelp(root, {...pitched, ar: ''});
    out.untranslated = root.children.length;
    out.slotCases = [
      ['{1} {2} كلمة', [PNG, PNG]],
      ['{1}{3}', [PNG, PNG]],
      ['<b>{1}</b>', ['http://example.com/a.png']],
    ].map(([t, p]) => AS.withEmoji(t, p).replace(/src="[^"]*"/g, 'src'));
    root.innerHTML = '';
    AS.renderChat(root, said);
    const chat = root.lastChild;
    out.chat = {r: rect(chat).r, b: rect(chat).b, w: rect(chat).w, fs: chat.style.fontSize, bg: chat.style.backgroundColor,
      imgs: chat.querySelectorAll('img').length, name: chat.firstChild.textContent};
    root.remove();
    return out;
  }, [HELP, said]);
  assert.deepEqual(r.help, {fs: '23.1px', lh: '33px', top: (0.15 * 1080) + 6, colour: 'rgb(240, 200, 80)'});
  assert.deepEqual(r.slots, {nowrap: 'nowrap', imgs: 2, after: [' للقفز']});
  assert.equal(r.kept, 1);
  assert.deepEqual(r.pitched, {fs: '37.8px', lh: '54px', colour: 'rgb(236, 236, 236)', n: 2});
  assert.equal(r.untranslated, 2);
  const img = '<img src style="height:1.2em;vertical-align:-0.25em;margin:0 0.08em">';
  assert.deepEqual(r.slotCases, [
    `<span style="white-space:nowrap">${img}${img}</span> كلمة`,
    `<span style="white-space:nowrap">${img}</span>`,
    '&lt;b&gt;<span style="white-space:nowrap"></span>&lt;/b&gt;',
  ]);
  const fs = 0.0185 * 1080;
  assert.ok(Math.abs(r.chat.r - 0.95 * 1920) < 0.5 && Math.abs(r.chat.b - (0.8 * 1080 - 0.45 * fs)) < 0.5);
  assert.equal(r.chat.fs, `${fs}px`);
  assert.equal(r.chat.bg, 'rgb(200, 201, 204)');
  assert.equal(r.chat.imgs, 2, 'the badge and the slot picture; the file avatar is dropped');
  assert.equal(r.chat.name, 'لامار', 'the sender written in the target language');
});

test('read phone: kinds and their looks, attachments, sender colours, nothing untranslated, shrinking then clipping', async () => {
  // The reading's own sender colour is kept; one the page cannot use ("red") falls back to the chat's purple.
  const read = message('phone:read');
  const items = read.read.items.map((it) => (it.k === 'me' ? {...it, color: 'red'} : it));
  const views = {
    empty: message('phone:read:empty'), read: message('phone:read', {read: {items}}), long: message('phone:read:long'),
  };
  const r = await page.evaluate((V) => {
    const root = mkRoot();
    const out = {};
    AS.renderPhone(root, V.empty);
    out.nothing = root.children.length;
    AS.renderPhoneRead(root, V.read);
    const stack = root.firstChild;
    const bubbles = [...stack.children];
    out.stack = {left: rect(stack).x < 0.6 * 1920, fs: stack.style.fontSize, origin: stack.style.transformOrigin, rot: stack.style.transform};
    out.bubbles = bubbles.map((b) => ({
      side: b.style.alignSelf, tail: b.dataset.tail || '', svg: !!b.querySelector(':scope > svg'),
      boxes: b.querySelectorAll(':scope > div[style*="rgba(150, 152, 160"]').length, text: b.textContent,
    }));
    out.from = [...stack.querySelectorAll('div[style*="font-weight: 700"][style*="0.9em"]')].map((e) => e.style.color);
    out.lock = bubbles[0].querySelectorAll('svg').length;
    out.emoji = bubbles[bubbles.length - 1].lastChild.style.fontFamily;
    out.style = document.querySelectorAll('#qz-emoji-font').length;
    root.innerHTML = '';
    AS.renderPhoneRead(root, V.long);
    const st = root.firstChild;
    // held to the phone's bottom: what does not fit goes over the top
    const clipped = st.firstChild.getBoundingClientRect().top < st.getBoundingClientRect().top - 1;
    out.shrunk = {fs: parseFloat(st.style.fontSize), clipped, overflow: st.style.overflow};
    root.remove();
    return out;
  }, views);
  assert.equal(r.nothing, 0);
  assert.equal(r.stack.left, true, 'more room on the left of a phone at 0.6..0.8');
  assert.equal(r.stack.origin, 'left bottom');
  assert.equal(r.stack.rot, 'rotate(4deg)');
  assert.deepEqual(r.bubbles.map((b) => [b.side, b.tail, b.svg, b.boxes]), [
    ['center', '', false, 0],        // note, with its padlock
    ['flex-start', 'left', true, 2], // msg with the card and the photo inside
    ['center', '', false, 0],        // note
    ['flex-start', 'left', true, 1], // a link after a note: its own bubble with the msg look
    ['flex-end', 'right', true, 0],  // me
    ['flex-end', 'right', true, 1],  // its own photo
    ['flex-start', 'left', true, 1], // a contact after a photo of its own: not embedded
    ['flex-end', '', false, 0],      // choice
  ]);
  assert.equal(r.lock, 1);
  assert.ok(r.bubbles[1].text.includes('شارع غروف') && !r.bubbles[1].text.includes('Untranslated'));
  assert.deepEqual(r.from, ['rgb(18, 171, 52)', 'rgb(91, 70, 176)']);
  assert.equal(r.emoji, '"QZ Emoji"');
  assert.equal(r.style, 1);
  const fs0 = 0.058 * 0.2 * 1920;
  assert.ok(Math.abs(r.shrunk.fs - fs0 * 0.94 ** 12) < 0.01, `${r.shrunk.fs}`);
  assert.ok(r.shrunk.clipped);
  assert.equal(r.shrunk.overflow, 'hidden');
});

test('emoji runs: the colour font when the browser draws it, the pictures when the check fails', async () => {
  const colour = await page.evaluate(() => {
    const d = document.createElement('div');
    AS.emojiText(d, 'مرحبا 👋🏽 و ☀️!');
    return [...d.childNodes].map((n) => (n.nodeType === 3 ? ['text', n.data] : [n.style.fontFamily, n.textContent]));
  });
  assert.deepEqual(colour, [['text', 'مرحبا '], ['"QZ Emoji"', '👋🏽'], ['text', ' و '], ['"QZ Emoji"', '☀️'], ['text', '!']]);
  // A browser without colour fonts: no style element, emoji runs as plain text, the item's emojis as pictures.
  const old = await overlay.browser.newPage({viewport: {width: 1920, height: 1080}});
  await old.addInitScript(() => {
    window.__AREA__ = 'no-such-area';
    const supports = CSS.supports.bind(CSS);
    CSS.supports = (...a) => (String(a[0]).startsWith('font-tech') ? false : supports(...a));
  });
  await old.goto(await overlay.host.open('ov-screen-old', 'overlay.html'));
  await old.waitForFunction(() => typeof cfg === 'object' && cfg !== null);
  await libraryOnWindow(old);
  // A message with a picture the page may show and one it may not, and a message of nothing but an emoji.
  const r = await old.evaluate((view) => {
    const root = document.createElement('div');
    root.style.cssText = 'position:fixed;left:0;top:0;width:1920px;height:1080px';
    document.body.appendChild(root);
    AS.renderPhoneRead(root, view);
    const d = document.createElement('div');
    AS.emojiText(d, 'a 👋 b');
    const bubbles = [...root.firstChild.children];
    return {
      style: document.querySelectorAll('#qz-emoji-font').length,
      text: [...d.childNodes].every((n) => n.nodeType === 3),
      pics: bubbles.map((b) => [...b.querySelectorAll('img')].map((i) => i.style.height)),
      right: root.firstChild.getBoundingClientRect().x > 0.3 * 1920,
    };
  }, message('phone:read:emojis'));
  await old.close();
  assert.deepEqual(r, {style: 0, text: true, pics: [['1.25em'], ['1.8em']], right: true});
});
