// The drawing library, third part (after draw_lines.js): the game's pages and buttons, and emojis and pictures in
// chat text.
import {currentLang, dir, esc, fallback, num, plainOf, quoteFamily, segHtml, steady, textHtml,
    validColor, withIcons} from './draw_text.js';
import {fontChanges, keepShown, seenSize} from './draw_lines.js';

// ---- game pages and buttons ----
// Everything here comes from the engine's reading of a game page: colours are used only when valid, pictures only as
// picture data addresses, family names only as plain names, and every text goes in escaped.
export const colorOr = (c, d) => (validColor(c) ? String(c).trim() : d);
export const picOk = (s) => typeof s === 'string' && /^data:image\//i.test(s);
const plainFamily = (f) => (typeof f === 'string' && f.trim() && !/["'\\;]/.test(f) ? f.trim() : '');
const fontList = (f) => (plainFamily(f) ? `${quoteFamily(plainFamily(f))}, ${fallback()}` : fallback());
export const hasText = (s) => typeof s === 'string' && s.trim() !== '';
const shadowOf = (fs) => `0 ${(0.05 * fs).toFixed(1)}px ${(0.08 * fs).toFixed(1)}px rgba(0,0,0,0.8)`;
function outlineOf(fs) {
  const d = Math.max(1, 0.06 * fs);
  const dirs = [[1, 0], [-1, 0], [0, 1], [0, -1], [1, 1], [1, -1], [-1, 1], [-1, -1]];
  return dirs.map(([x, y]) => `${(x * d).toFixed(1)}px ${(y * d).toFixed(1)}px 0 #000`).join(', ');
}
const isRect = (r) => r && typeof r === 'object' && [r.x, r.y, r.w, r.h].every((v) => typeof v === 'number' && isFinite(v));
export const px = (v) => `${v}px`;

// Inline styles are written as one declaration list: one parse instead of one per property.
const CSS_NAME = new Map();
const cssName = (k) => CSS_NAME.get(k) ||
    CSS_NAME.set(k, k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()).replace(/^webkit-/, '-webkit-')).get(k);
export function setStyle(e, set) {
  let t = '';
  for (const k in set) if (set[k] !== '' && set[k] != null) t += `${cssName(k)}:${set[k]};`;
  e.style.cssText = t;
  return e;
}
function pagePiece(root, set) {
  const e = setStyle(document.createElement('div'), {
    position: 'absolute', whiteSpace: 'nowrap', direction: dir(), lineHeight: '1.15', boxSizing: 'border-box', ...set,
  });
  root.appendChild(e);
  return e;
}
export function picture(src, size, set = {}) {
  const img = document.createElement('img');
  img.src = src;
  Object.assign(img.style, {height: px(size), width: 'auto', flex: 'none'}, set);
  return img;
}
// Markup into an element: plain text without the parser when it holds no tag or entity.
const UNESC = {'&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'"};
export function addHtml(e, html) {
  if (!html) return e;
  if (html.includes('<') || /&(?!amp;|lt;|gt;|quot;|#39;)/.test(html)) e.insertAdjacentHTML('beforeend', html);
  else e.appendChild(document.createTextNode(html.replace(/&(?:amp|lt|gt|quot|#39);/g, (m) => UNESC[m])));
  return e;
}
export function textEl(tag, html, set) {
  return addHtml(setStyle(document.createElement(tag), set), html);
}

// Steady keys: page id, kind, English (or "#" and the index) and the occurrence of those three in this drawing.
function pageKeys(id) {
  const seen = new Map();
  return (kind, en, i) => {
    const base = [id, kind, hasText(en) ? en : `#${i}`].join('|');
    const n = (seen.get(base) || 0) + 1;
    seen.set(base, n);
    return `${base}|${n}`;
  };
}
const held = (key, r) => (isRect(r) ? steady(key, {x: r.x, y: r.y, w: r.w, h: r.h}) : null);

function drawTab(root, t, r, W, H, opts) {
  const h = r.h * H;
  const el = pagePiece(root, {
    left: px(r.x * W), top: px(r.y * H), width: px(r.w * W), height: px(h), display: 'flex', alignItems: 'center',
    justifyContent: 'center', background: colorOr(t.bg, 'transparent'), color: colorOr(t.fg, '#ffffff'),
    fontFamily: fontList(opts.text_font), fontWeight: '500', fontSize: px(0.55 * h), lineHeight: '1', overflow: 'hidden',
  });
  const span = textEl('span', textHtml(t.ar), {});
  el.appendChild(span);
  return {el, span, room: 0.92 * r.w * W, size: 0.55 * h};
}
// Tabs wider than their room shrink to fit. A script's fallback font loads on first use and first measures too
// narrow, so the fit runs again once fonts are ready and after 400 ms, while the tabs are still shown. Sizes are all
// set before any is measured. The first fit is a measure and a write, for the page's one measuring pass.
function fitTabs(tabs) {
  if (!tabs.length) return null;
  const shrink = (widths) => tabs.forEach((t, i) => {
    t.el.style.fontSize = px(widths[i] > t.room ? (t.size * t.room) / widths[i] : t.size);
  });
  const width = (t) => t.span.getBoundingClientRect().width;
  // Later fits measure afresh, on the tabs shown by then, and only when fonts came meanwhile.
  const at = fontChanges();
  const refit = () => {
    if (!tabs[0].el.isConnected || (fontChanges() === at && document.fonts.status !== 'loading')) return;
    tabs.forEach((t) => (t.el.style.fontSize = px(t.size)));
    shrink(tabs.map(width));
  };
  if (document.fonts && document.fonts.status === 'loading') document.fonts.ready.then(refit);
  setTimeout(refit, 400);
  return {
    measure: () => tabs.map((t) => seenSize(t.el, 'tab', () => width(t))),
    place: shrink,
    shown: (now) => tabs.forEach((t) => {
      t.el = now(t.el);
      t.span = t.el.firstChild;
    }),
  };
}

// A page script's free-form box: an entry with any of these given. The engine writes every key, so an empty text,
// a zero and false are the ones not given.
const freeForm = (m) => hasText(m.align) || hasText(m.font) || num(m.size) > 0 || num(m.weight) > 0 || m.shadow === true ||
    hasText(m.outline) || hasText(m.wrap);
function drawEntry(root, m, r, W, H, opts) {
  const lh = num(m.line_h) * H;
  const rtl = dir() === 'rtl';
  if (freeForm(m)) {
    const fs = lh * (num(m.size) > 0 ? m.size : 1.2);
    const family = m.font === 'title' ? opts.title_font || opts.text_font : plainFamily(m.font) || opts.text_font;
    const wraps = hasText(m.wrap) ? m.wrap === 'yes' : !m.item;
    const align = ['left', 'right', 'center'].includes(m.align) ? m.align : m.right ? 'right' : 'left';
    const bg = colorOr(m.bg, 'transparent');
    const visible = bg !== 'transparent' && !/^rgba\(.*,\s*0(\.0*)?\s*\)$/i.test(bg) && !/^#[0-9a-f]{3}0$|^#[0-9a-f]{6}00$/i.test(bg);
    const weight = /^(?:[1-9]00|bold|normal)$/.test(String(m.weight ?? '')) ? String(m.weight) : '500';
    const el = pagePiece(root, {
      left: px(r.x * W), top: px(r.y * H), width: px(r.w * W), minHeight: px(r.h * H),
      padding: visible ? `0 ${px(0.4 * lh)}` : '0', display: 'flex', alignItems: 'center',
      justifyContent: align === 'center' ? 'center' : (align === 'right') === rtl ? 'flex-start' : 'flex-end',
      textAlign: align, background: bg, color: colorOr(m.fg, '#ffffff'), fontFamily: fontList(family),
      fontWeight: weight, fontSize: px(fs), lineHeight: '1.35', whiteSpace: wraps ? 'normal' : 'nowrap',
    });
    if (m.shadow) el.style.textShadow = shadowOf(fs);
    if (validColor(m.outline)) {
      el.style.webkitTextStroke = `${px(0.06 * fs)} ${String(m.outline).trim()}`;
      el.style.paintOrder = 'stroke fill';
    }
    const span = document.createElement('span');
    if (hasText(m.name)) {
      span.appendChild(textEl('span', textHtml(m.name) + ':', {color: colorOr(m.name_fg, 'inherit')}));
      span.appendChild(document.createTextNode(' '));
    }
    addHtml(span, withIcons(m.ar, m.icons));
    el.appendChild(span);
    return;
  }
  const right = !!m.right;
  const maxW = m.item ? 'none' :
      num(m.lines) > 1 ? px(r.w * W) :
      px(right ? Math.max(r.w * W, (r.x + r.w - 0.39) * W) : Math.max(r.w * W, (0.845 - r.x) * W));
  const el = pagePiece(root, {
    top: px(r.y * H), minWidth: px(r.w * W), minHeight: px(r.h * H), maxWidth: maxW, padding: `0 ${px(0.5 * lh)}`,
    display: 'flex', alignItems: 'center', justifyContent: right === rtl ? 'flex-start' : 'flex-end',
    textAlign: right ? 'right' : 'left', whiteSpace: m.item ? 'nowrap' : 'normal',
    background: colorOr(m.bg, 'transparent'), color: colorOr(m.fg, '#ffffff'), fontFamily: fontList(opts.text_font),
    fontWeight: '500', fontSize: px(1.2 * lh), lineHeight: '1.35',
  });
  if (right) el.style.right = px(W - (r.x + r.w) * W);
  else el.style.left = px(r.x * W);
  el.appendChild(textEl('span', withIcons(m.ar, m.icons), {}));
}

function drawCard(root, c, r, W, H, opts) {
  const xh = num(c.text_h || c.title_h) * H;
  const th = num(c.title_h) * H;
  const pad = 0.7 * xh;
  const el = pagePiece(root, {
    left: px(r.x * W), top: px((r.y + r.h) * H + 0.5 * xh), width: px(r.w * W),
    padding: `${px(0.8 * pad)} ${px(pad)} ${px(pad)}`, background: colorOr(c.bg, 'rgba(14, 16, 30, 0.8)'),
    borderTop: `${px(Math.max(2, (num(c.border_h) || 0.004) * H))} solid ${colorOr(c.border, '#fd87b0')}`,
    color: '#ffffff', textAlign: 'start', fontFamily: fontList(opts.text_font), whiteSpace: 'normal',
  });
  const head = textEl('div', '', {display: 'flex', alignItems: 'center', gap: px(0.5 * th)});
  if (picOk(c.pic)) head.appendChild(picture(c.pic, 1.9 * th, {width: px(1.9 * th), objectFit: 'cover'}));
  head.appendChild(textEl('span', textHtml(hasText(c.title_ar) ? c.title_ar : c.title_en), {fontWeight: '700', fontSize: px(1.25 * th)}));
  el.appendChild(head);
  if (hasText(c.text_ar)) el.appendChild(textEl('div', textHtml(c.text_ar), {fontSize: px(1.2 * xh), lineHeight: '1.45'}));
}

const twinShown = (c) => (hasText(c.title_ar) && !c.title_fixed) || hasText(c.text_ar) || hasText(c.head_ar) ||
    (hasText(c.title_ar) && !hasText(c.text_en) && !hasText(c.head_en));

function drawTwin(root, c, r, W, H, opts, clear) {
  const gap = Math.max(2, 0.004 * H);
  const pad = 0.0185 * H;
  const th = num(c.title_h) * H;
  const xh = num(c.text_h || c.title_h) * H;
  const hh = num(c.head_h || c.text_h || c.title_h) * H;
  const rh = num(c.rows_h || c.head_h || c.text_h || c.title_h) * H;
  const titleFont = fontList(opts.title_font || opts.text_font);
  const el = pagePiece(root, {
    left: px(r.x * W), top: px((r.y + r.h) * H + gap), width: px(r.w * W), minHeight: px(r.h * H),
    padding: `${px(0.6 * pad)} ${px(pad)} ${px(0.7 * pad)}`, background: colorOr(c.bg, 'rgba(18, 17, 32, 0.85)'),
    color: '#ffffff', lineHeight: '1.35', whiteSpace: 'normal', fontFamily: fontList(opts.text_font),
    visibility: 'hidden',
  });
  if (validColor(c.border)) el.style.borderTop = `${px(Math.max(2, (num(c.border_h) || 0.003) * H))} solid ${c.border.trim()}`;
  if (hasText(c.head_en))
    el.appendChild(textEl('div', textHtml(hasText(c.head_ar) ? c.head_ar : c.head_en), {
      margin: `${px(-0.6 * pad)} ${px(-pad)} ${px(0.3 * pad)}`, padding: `${px(0.2 * hh)} ${px(pad)}`,
      background: colorOr(c.head_bg, 'transparent'), fontFamily: titleFont, fontWeight: '700', fontSize: px(1.3 * hh),
    }));
  const head = textEl('div', '', {display: 'flex', alignItems: 'center', gap: px(0.4 * th)});
  if (picOk(c.pic)) head.appendChild(picture(c.pic, 1.75 * th, {width: px(1.75 * th), objectFit: 'cover'}));
  const title = hasText(c.title_ar) ? c.title_ar : c.title_en;
  if (hasText(title)) head.appendChild(textEl('span', textHtml(title), {fontFamily: titleFont, fontWeight: '700', fontSize: px(1.3 * th)}));
  if (head.childNodes.length) el.appendChild(head);
  for (const s of Array.isArray(c.sub) ? c.sub : []) {
    if (!s) continue;
    const sh = num(s.h || c.text_h || c.title_h) * H;
    const line = textEl('div', '', {display: 'flex', alignItems: 'center', gap: px(0.3 * sh)});
    if (picOk(s.icon)) line.appendChild(picture(s.icon, 1.3 * sh));
    line.appendChild(textEl('span', textHtml(hasText(s.ar) ? s.ar : s.en), s.caps ?
        {fontSize: px(1.15 * sh), fontWeight: '700'} : {fontSize: px(1.25 * sh), fontWeight: '500'}));
    el.appendChild(line);
  }
  if (hasText(c.text_en))
    el.appendChild(textEl('div', textHtml(hasText(c.text_ar) ? c.text_ar : c.text_en), {fontSize: px(1.25 * xh), lineHeight: '1.45'}));
  (Array.isArray(c.rows) ? c.rows : []).filter(Boolean).forEach((row, i) => {
    const line = textEl('div', '', {
      display: 'flex', justifyContent: 'space-between', alignItems: 'center', gap: px(0.5 * rh), padding: `${px(0.3 * rh)} 0`,
      borderTop: i > 0 ? '1px solid rgba(255, 255, 255, 0.12)' : 'none',
    });
    line.appendChild(textEl('span', textHtml(hasText(row.ar) ? row.ar : row.en), {fontFamily: titleFont, fontWeight: '700', fontSize: px(1.25 * rh)}));
    const value = textEl('span', '', {direction: 'ltr', display: 'flex', alignItems: 'center', gap: px(0.2 * rh)});
    const icons = (Array.isArray(row.value_icons) ? row.value_icons : []).filter(picOk);
    if (icons.length) icons.forEach((s) => value.appendChild(picture(s, 1.3 * rh)));
    else {
      addHtml(value, textHtml(hasText(row.value_ar) ? row.value_ar : row.value_en));
      value.style.color = colorOr(row.value_fg, '#ffffff');
    }
    line.appendChild(value);
    el.appendChild(line);
  });

  // Where it goes: the first free spot, keeping clear of the buttons' words, the tabs and the left column's entries.
  return {
    measure: () => seenSize(el, 'twin', () => [el.offsetWidth, el.offsetHeight]),
    place: ([cw, ch]) => placeTwin(el, c, r, W, H, clear, cw, ch),
  };
}
function placeTwin(el, c, r, W, H, clear, cw, ch) {
  const gap = Math.max(2, 0.004 * H);
  const bx = r.x * W;
  const under = {x: bx, y: (r.y + r.h) * H + gap};
  const above = {x: bx, y: r.y * H - gap - ch, above: true};
  const inside = (s) => s.x >= 0 && s.y >= 0 && s.x + cw <= W + 0.5 && s.y + ch <= H + 0.5;
  const free = (s) => inside(s) &&
      !clear.some((z) => s.x < z.x + z.w && z.x < s.x + cw && s.y < z.y + z.h && z.y < s.y + ch);
  const spots = [];
  if (num(c.twin_right) > 0) {
    const s = {x: c.twin_right * W - cw, y: r.y * H};
    if (s.x >= 0 && s.y + ch <= H + 0.5) spots.push(s);
  }
  spots.push(under, above, {x: bx - gap - cw, y: r.y * H});
  let spot = spots.find(free);
  if (!spot) spot = !inside(under) && inside(above) ? above : under;
  el.style.left = px(spot.x);
  if (spot.above) {
    // Held by its bottom edge: a picture or font arriving later grows it upward.
    el.style.top = '';
    el.style.bottom = px(H - (spot.y + ch));
  } else {
    el.style.top = px(spot.y);
  }
  el.style.visibility = '';
}

function drawButtons(root, L, bs, W, H) {
  const shown = bs.filter((b) => hasText(b.b.ar));
  if (bs.length && bs.every((b) => b.b.beside && b.text)) {
    for (const {b, text: tr} of shown) {
      const capH = tr.h * H;
      const fs = 1.15 * capH;
      addHtml(pagePiece(root, {
        right: px(W - (tr.x * W - 0.8 * capH)), top: px((tr.y + tr.h / 2) * H), transform: 'translateY(-50%)',
        fontSize: px(fs), fontWeight: '700', lineHeight: '1', color: colorOr(b.fg, '#ffffff'),
        textShadow: b.outline ? outlineOf(fs) : shadowOf(fs),
      }), textHtml(b.ar));
    }
    return null;
  }
  if (bs.length && bs.every((b) => b.icon && b.text)) {
    const refH = Math.min(...bs.map((b) => b.icon.h));
    const room = new Map();
    // The words are built first and measured together; their places then follow right to left.
    const words = shown.slice().sort((p, q) => q.icon.x - p.icon.x).map(({b, text: tr, icon: ir}) => {
      const capH = tr.h * H;
      const fs = 1.15 * capH;
      const el = pagePiece(root, {
        right: '0px', bottom: px(H - (ir.y * H - 0.35 * capH + (ir.h - refH) * H)), fontSize: px(fs), fontWeight: '700',
        lineHeight: '1', color: colorOr(b.fg, '#ffffff'), textShadow: shadowOf(fs),
      });
      addHtml(el, textHtml(b.ar));
      return {el, tr, ir, capH};
    });
    return {
      measure: () => words.map((w) => seenSize(w.el, 'word', () => w.el.getBoundingClientRect().width)),
      place: (widths) => words.forEach(({el, tr, ir, capH}, i) => {
        const row = Math.round(ir.y * 40);
        const edge = Math.min((tr.x + tr.w) * W, (room.has(row) ? room.get(row) : Infinity) - 0.8 * capH);
        el.style.right = px(W - edge);
        room.set(row, edge - widths[i]);
      }),
    };
  }
  const row = L.buttons_row;
  if (!isRect(row)) return null;
  const texts = bs.filter((b) => b.text);
  const capH = texts.length ? Math.min(...texts.map((b) => b.text.h * H)) : row.h * H;
  let gap = 2;
  for (const {text: tr, icon: ir} of texts) {
    if (!ir) continue;
    const g = ir.x + ir.w <= tr.x ? tr.x - (ir.x + ir.w) : ir.x - (tr.x + tr.w);
    gap = Math.max(gap, g * W);
  }
  // The row reads right to left in the layout's order: the first button is the rightmost.
  const el = pagePiece(root, {
    right: px(W - (row.x + row.w) * W), bottom: px(H - (row.y * H - 0.35 * row.h * H)), display: 'flex',
    direction: 'rtl', alignItems: 'center', gap: px(0.9 * row.h * H), fontSize: px(1.45 * capH), fontWeight: '500',
    color: '#ffffff', fontFamily: fallback(), textShadow: shadowOf(1.45 * capH),
  });
  for (const {b, icon: ir} of shown) {
    const item = textEl('span', '', {display: 'inline-flex', alignItems: 'center', gap: px(gap), direction: 'rtl'});
    const icons = [b.icon, ...(Array.isArray(b.more_icons) ? b.more_icons : [])].filter(picOk).reverse();
    for (const s of icons) item.appendChild(picture(s, (ir ? ir.h : row.h) * H));
    item.appendChild(textEl('span', textHtml(b.ar), {direction: dir()}));
    el.appendChild(item);
  }
  return null;
}

// A page drawn again from the same reading, once steadied, in the same root and fonts, keeps what it shows.
const LAST_PAGE = new WeakMap();
export function renderScreen(root, L, reasonSegs, opts) {
  const shown = [...root.childNodes];
  if (!L || typeof L !== 'object') {
    shown.forEach((n) => n.remove());
    LAST_PAGE.delete(root);
    return;
  }
  opts = opts || {};
  const pos = root.style.position;
  if (pos === 'static' || (!pos && getComputedStyle(root).position === 'static')) root.style.position = 'relative';
  const W = root.clientWidth;
  const H = root.clientHeight;
  const id = String(L.id ?? '');
  const key = pageKeys(id);
  const list = (v) => (Array.isArray(v) ? v.filter((p) => p && typeof p === 'object') : []);
  const pieces = {
    labels: list(L.labels).map((p, i) => ({p, r: held(key('labels', p.en, i), p.rect)})),
    menu: list(L.menu).map((p, i) => ({p, r: held(key('menu', p.en, i), p.rect)})),
    cards: list(L.cards).map((p, i) => ({p, r: held(key('cards', p.title_en, i), p.rect)})),
    bs: list(L.buttons).map((b, i) => ({
      b, text: held(key('button-text', b.en, i), b.text_rect), icon: held(key('button-icon', b.en, i), b.icon_rect),
    })),
    title: held(`${id}|title`, L.title),
  };
  // The reading with its steadied rectangles in place of the read ones.
  const steadied = new Set([L.title, ...pieces.labels.map((x) => x.p.rect), ...pieces.menu.map((x) => x.p.rect),
    ...pieces.cards.map((x) => x.p.rect), ...pieces.bs.flatMap((x) => [x.b.text_rect, x.b.icon_rect])]);
  let sig = null;
  try {
    sig = JSON.stringify([W, H, currentLang(), fontChanges(), opts, reasonSegs ?? null, L,
      pieces.labels.map((x) => x.r), pieces.menu.map((x) => x.r), pieces.cards.map((x) => x.r),
      pieces.bs.map((x) => [x.text, x.icon]), pieces.title],
    (k, v) => (v && typeof v === 'object' && steadied.has(v) ? undefined : v));
  } catch (e) {
    sig = null;  // a reading that cannot be written out is drawn anew
  }
  const last = LAST_PAGE.get(root);
  if (sig !== null && last && last.sig === sig && last.nodes.length === shown.length &&
      last.nodes.every((n, i) => n === shown[i]))
    return;
  const tabs = drawScreen(root, L, reasonSegs, opts, W, H, pieces);
  const now = keepShown(root, shown);
  if (tabs) tabs.shown(now);
  LAST_PAGE.set(root, {sig, nodes: [...root.childNodes]});
}
// Draws after what root shows; returns the tabs' fitter, if any.
function drawScreen(root, L, reasonSegs, opts, W, H, {labels, menu, cards, bs, title}) {
  // Pieces placed from their own size are measured together after everything is built: one layout for the page.
  const later = [];
  const tabs = [];
  for (const {p, r} of labels) if (r && hasText(p.ar)) tabs.push(drawTab(root, p, r, W, H, opts));
  for (const {p, r} of menu) if (r && hasText(p.ar)) drawEntry(root, p, r, W, H, opts);

  const gap = Math.max(2, 0.004 * H);
  const clear = [];
  const said = bs.filter((b) => b.text && hasText(b.b.ar));
  if (said.length) {
    const top = Math.min(...said.map((b) => b.text.y)) * H - gap;
    const x0 = Math.min(...said.map((b) => b.text.x - 1.4 * b.text.w - 0.03)) * W;
    clear.push({x: x0, y: top, w: W - x0, h: Math.max(...said.map((b) => b.text.y + b.text.h)) * H + gap - top});
  }
  for (const {r} of labels) if (r) clear.push({x: r.x * W, y: r.y * H, w: r.w * W, h: r.h * H});
  for (const {r} of menu) if (r && r.x < 0.3) clear.push({x: r.x * W, y: r.y * H, w: 0.285 * W, h: r.h * H});
  for (const {p, r} of cards) {
    if (!r) continue;
    if (p.twin) {
      if (twinShown(p)) later.push(drawTwin(root, p, r, W, H, opts, clear));
    } else if (hasText(p.title_ar) || hasText(p.text_ar)) {
      drawCard(root, p, r, W, H, opts);
    }
  }

  const pl = L.player;
  const lines = pl && Array.isArray(pl.ar) ? pl.ar.filter((s) => s != null) : [];
  if (isRect(pl && pl.rect) && lines.length) {
    const lh = num(pl.line_h) * H;
    addHtml(pagePiece(root, {
      right: px(W - (pl.rect.x * W - 0.8 * lh)), top: px(pl.rect.y * H - 0.25 * lh), textAlign: 'right',
      fontFamily: `"Noto Sans Arabic", ${fallback()}`, fontStretch: '62.5%', fontWeight: '300', fontSize: px(1.25 * lh),
      lineHeight: px(num(pl.pitch) * H), color: '#ffffff',
      textShadow: `${px(0.1 * lh)} ${px(0.1 * lh)} ${px(0.08 * lh)} rgba(0,0,0,0.95)`,
    }), lines.map(esc).join('<br>'));
  }

  if (title && hasText(L.title_ar)) {
    const th = title.h * H;
    const fs = 1.3 * th;
    addHtml(pagePiece(root, {
      left: px((title.x + title.w / 2) * W), bottom: px(H - (title.y * H - 0.1 * th)), transform: 'translateX(-50%)',
      fontFamily: fontList(opts.title_font || opts.text_font), fontWeight: '700', fontSize: px(fs),
      color: colorOr(L.title_color, '#ffffff'), textShadow: shadowOf(fs),
    }), textHtml(L.title_ar));
  }

  const reason = L.reason;
  if (isRect(reason) && plainOf(reasonSegs)) {
    const rh = num(L.reason_line_h || reason.h) * H;
    const fs = 1.35 * rh;
    addHtml(pagePiece(root, {
      left: px((reason.x + reason.w / 2) * W), top: px((reason.y + reason.h) * H + 0.35 * rh),
      transform: 'translateX(-50%)', width: 'max-content',
      maxWidth: px(Math.min(Math.max(1.1 * reason.w, 0.25) * W, 0.9 * W)), whiteSpace: 'normal', textAlign: 'center',
      lineHeight: '1.4', fontFamily: fontList(opts.text_font), fontWeight: '500', fontSize: px(fs), color: '#ffffff',
      textShadow: shadowOf(fs),
    }), segHtml(reasonSegs));
  }

  const tabsFit = fitTabs(tabs);
  later.push(drawButtons(root, L, bs, W, H), tabsFit);
  const todo = later.filter(Boolean);
  const sizes = todo.map((t) => t.measure());
  todo.forEach((t, i) => t.place(sizes[i]));
  return tabsFit;
}

export function renderButtons(root, L, opts) {
  if (L && Array.isArray(L.buttons) && L.buttons.length) renderScreen(root, L, null, opts);
  else root.innerHTML = '';
}

// ---- emojis and pictures in chat text ----
// Picture slots "{n}": a run of slots in a row stays on one line as one span.
export function withEmoji(text, pics) {
  return esc(text).replace(/(?:\{(\d+)\}\s*)+/g, (run) => {
    let imgs = '';
    for (const m of run.matchAll(/\{(\d+)\}/g)) {
      const src = Array.isArray(pics) ? pics[Number(m[1]) - 1] : null;
      if (picOk(src)) imgs += `<img src="${esc(src)}" style="height:1.2em;vertical-align:-0.25em;margin:0 0.08em">`;
    }
    return `<span style="white-space:nowrap">${imgs}</span>` + (/\s$/.test(run) ? ' ' : '');
  });
}

// The colour emoji font, in parts by character range; whether the browser draws it is decided once per page.
const EMOJI_PARTS = 12;
let emojiOk = null;
export function emojiFont() {
  if (emojiOk !== null) return emojiOk;
  try {
    emojiOk = typeof CSS !== 'undefined' && CSS.supports('font-tech(color-COLRv1)');
  } catch (e) {
    emojiOk = false;
  }
  if (emojiOk && !document.getElementById('qz-emoji-font')) {
    const st = document.createElement('style');
    st.id = 'qz-emoji-font';
    st.textContent = Array.from({length: EMOJI_PARTS}, (_, i) =>
        `@font-face{font-family:"QZ Emoji";src:url("fonts/NotoColorEmoji-COLRv1-${i}.ttf") format("truetype");` +
        'font-display:block}').join('\n');
    document.head.appendChild(st);
  }
  return emojiOk;
}
const EMOJI_RUN = /(?:[\u{1F300}-\u{1F3FF}\u{1F400}-\u{1F6FF}\u{1F900}-\u{1F9FF}\u{2600}-\u{27BF}]\uFE0F?)+/gu;
export function emojiText(parent, text) {
  const t = String(text ?? '');
  const font = emojiFont();
  let at = 0;
  for (const m of t.matchAll(EMOJI_RUN)) {
    if (m.index > at) parent.appendChild(document.createTextNode(t.slice(at, m.index)));
    if (font) parent.appendChild(textEl('span', '', {fontFamily: '"QZ Emoji"', fontSize: '1.1em', lineHeight: '1'}))
        .textContent = m[0];
    else parent.appendChild(document.createTextNode(m[0]));
    at = m.index + m[0].length;
  }
  if (at < t.length) parent.appendChild(document.createTextNode(t.slice(at)));
}
