// The drawing library, first part: the target language and its fonts, escaping and text segments, the steady-box
// filter, regions and alignment, and the translation box. The library's parts are modules that import what they use
// of the parts before them (this file, then draw_lines.js, draw_screens.js, draw_phones.js); the pages import the
// names they use from each part.
// ---- target language and fonts ----
let lang = 'ar';
const RTL = new Set(['ar', 'ur', 'fa']);
const SCRIPT_FONTS = {
  hi: ['Nirmala UI'],
  bn: ['Nirmala UI'],
  ta: ['Nirmala UI'],
  te: ['Nirmala UI'],
  mr: ['Nirmala UI'],
  th: ['Leelawadee UI'],
  ja: ['Yu Gothic UI', 'Meiryo UI', 'Hiragino Sans', 'Noto Sans CJK JP'],
};

export function setLang(code) {
  lang = code ? String(code) : 'ar';
}
// The target language, for the parts of the library that key their tables by it.
export const currentLang = () => lang;
export const dir = () => (RTL.has(lang) ? 'rtl' : 'ltr');
export const fallback =
    () => [...(SCRIPT_FONTS[lang] || []).map((f) => `"${f}"`), '"Segoe UI"', 'Tahoma', 'sans-serif'].join(', ');
// A family name from the settings, quoted for a CSS font list (quotes and backslashes cannot close it).
export const quoteFamily = (f) => `"${String(f).replace(/["\\]/g, '')}"`;
// The family of an area's translation box.
const boxFamily = (area, style) =>
    quoteFamily((area && area.font_family) || (style && style.font_family) || 'Tajawal');
// The files of the boxes' fonts for Arabic letters and Latin, loaded before a line needs them: the first line drawn
// in a face whose files are not loaded yet waits for them (a third of a second in the program's web view).
const READY_TEXT = 'سلام abc';
export function loadBoxFonts(areas, style) {
  if (typeof document === 'undefined' || !document.fonts || typeof document.fonts.load !== 'function') {
    return Promise.resolve();
  }
  const fonts = new Set();
  for (const a of [null, ...(Array.isArray(areas) ? areas : [])]) {
    const st = styleOf(a, style) || {};
    fonts.add(`${st.bold ? '700' : '400'} 16px ${boxFamily(a, st)}`);
  }
  return Promise.all([...fonts].map((f) => document.fonts.load(f, READY_TEXT).catch(() => [])));
}

// ---- escaping and segments ----
const ENTITY = {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'};
export function esc(s) {
  return String(s ?? '').replace(/[&<>"']/g, (c) => ENTITY[c]);
}

// Latin words, prices and addresses keep their own order inside right-to-left text: each run is one isolate.
const LATIN =
    /[A-Za-z0-9](?:[A-Za-z0-9$+\/™%&_-]|[.,](?=[A-Za-z0-9])|['’](?=\s*[A-Za-z0-9])|\s+(?=['’]?[A-Za-z0-9]))*[$+%™]?/g;
export function latinRuns(s) {
  const t = String(s ?? '').replace(/[\u2066\u2069]/g, '');
  let out = '';
  let at = 0;
  for (const m of t.matchAll(LATIN)) {
    out += esc(t.slice(at, m.index)) + '<bdi dir="ltr">' + esc(m[0]) + '</bdi>';
    at = m.index + m[0].length;
  }
  return out + esc(t.slice(at));
}
// Text as markup: Latin runs isolated when the target language is written right to left.
export const textHtml = (s) => (dir() === 'rtl' ? latinRuns(s) : esc(s));

// Game page text with icon markers ⟦n⟧: a marker whose picture is a PNG data address becomes the picture.
export function withIcons(s, icons) {
  const parts = String(s ?? '').split(/⟦(\d+)⟧/);
  let out = '';
  for (let i = 0; i < parts.length; i++) {
    if (i % 2 === 0) {
      out += textHtml(parts[i]);
      continue;
    }
    const src = icons && icons[Number(parts[i]) - 1];
    if (typeof src === 'string' && src.startsWith('data:image/png;base64,'))
      out += `<img src="${esc(src)}" style="height:1.15em;width:auto;vertical-align:-0.25em;margin:0 0.12em">`;
  }
  return out;
}

// Colours from segments are used only when they are plain CSS colours: hex, rgb()/rgba() of numbers, or a name.
const NUM = '\\s*[0-9.]+%?\\s*';
const RGB_RE = new RegExp(`^rgba?\\((${NUM},){2}${NUM}(,${NUM})?\\)$`, 'i');
export function validColor(c) {
  if (typeof c !== 'string') return false;
  const s = c.trim();
  if (/^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(s)) return true;
  if (RGB_RE.test(s)) return true;
  if (!/^[a-z]{3,30}$/i.test(s)) return false;
  return typeof CSS === 'undefined' || CSS.supports('color', s);
}
// Six hex digits, with or without "#", as [r, g, b]; anything else is black.
export function rgbOf(c) {
  const m = /^#?([0-9a-f]{6})$/i.exec(String(c ?? '').trim());
  if (!m) return [0, 0, 0];
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}
// Icons come only from picture data addresses or the app's own files.
const iconSrcOk = (s) =>
    /^data:image\//i.test(s) || (/^\/?[A-Za-z0-9_\-./]+$/.test(s) && !s.includes('..') && !s.startsWith('//'));

const DIM = '#9a9a9a';
export function segHtml(segments, keepColors = true) {
  let out = '';
  for (const seg of segments || []) {
    if (!Array.isArray(seg)) continue;
    const text = seg[0] == null ? '' : String(seg[0]);
    const tag = seg[1] == null ? null : String(seg[1]);
    if (tag === null) {
      out += text === '\n' ? '<br>' : textHtml(text);
    } else if (tag === 'dim') {
      out += `<span style="color:${DIM}">${textHtml(text)}</span>`;
    } else if (tag.startsWith('name:')) {
      const c = tag.slice(5);
      out += validColor(c) ? `<span style="color:${esc(c.trim())}">${textHtml(text)}</span>` : textHtml(text);
    } else if (tag.startsWith('icon:')) {
      let src = tag.slice(5);
      let h = 1.2;
      const bar = src.indexOf('|');
      if (bar > 0 && !src.startsWith('data:')) {
        const v = parseFloat(src.slice(0, bar));
        if (v > 0) h = Math.min(1.6, Math.max(0.4, v / 1.2));
        src = src.slice(bar + 1);
      }
      if (iconSrcOk(src))
        out += `<img src="${esc(src)}" style="height:${h.toFixed(3)}em;width:auto;` +
            `vertical-align:${(0.35 - h / 2).toFixed(3)}em;margin:0 0.15em">`;
    } else if (keepColors && validColor(tag)) {
      out += `<span style="color:${esc(tag.trim())}">${textHtml(text)}</span>`;
    } else {
      out += textHtml(text);
    }
  }
  return out;
}
// The segments' plain text, with a game pad for each icon, trimmed.
export const plainOf = (segments) =>
    (segments || [])
        .map(
            (s) =>
                (Array.isArray(s) ? (s[1] != null && String(s[1]).startsWith('icon:') ? '🎮' : String(s[0] ?? '')) :
                                    ''))
        .join('')
        .trim();

// ---- the steady-box filter ----
export const STEADY = {on: true, dx: 0.005, dy: 0.007, holdMs: 300};
const steadyBoxes = new Map();
export function steady(key, r) {
  if (!STEADY.on || r == null) return r;
  const arr = Array.isArray(r);
  const b = arr ? [r[0], r[1], r[2], r[3]] : [r.x, r.y, r.w, r.h];
  const old = steadyBoxes.get(key);
  if (old) {
    const [x, y, w, h] = b;
    const [ox, oy, ow, oh] = old;
    if (Math.abs(x - ox) < STEADY.dx && Math.abs(y - oy) < STEADY.dy && Math.abs(x + w - (ox + ow)) < STEADY.dx &&
        Math.abs(y + h - (oy + oh)) < STEADY.dy)
      return arr ? old.slice() : {x: ox, y: oy, w: ow, h: oh};
  } else if (steadyBoxes.size + 1 > 4000) {
    steadyBoxes.clear();
  }
  steadyBoxes.set(key, b);
  return r;
}

// A table of remembered values, emptied once it grows past 4000 entries.
export const capped = (m) => {
  if (m.size > 4000) m.clear();
  return m;
};

// ---- regions and alignment ----
export const clamp = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);
export const styleOf = (area, base) => (area && area.style ? area.style : base);

export function rectFor(placement, a, cw, ch, area) {
  if (placement === 'custom' && area) {
    const w = clamp((area.out_w || 0) * cw, 20, cw);
    const h = clamp((area.out_h || 0) * ch, 20, ch);
    return {x: clamp((area.out_x || 0) * cw, 0, cw - w), y: clamp((area.out_y || 0) * ch, 0, ch - h), w, h};
  }
  const band = Math.floor(0.4 * ch);
  if (placement === 'under_text' || placement === 'above_text') {
    const h = Math.min(a.h + band, ch);
    const w = clamp(a.w, 50, cw);
    const x = clamp(a.x, 0, cw - w);
    const y = placement === 'under_text' ? clamp(a.y, 0, ch - h) : clamp(a.y + a.h - h, 0, ch - h);
    return {x, y, w, h};
  }
  const side = Math.floor(0.35 * cw);
  const start = {
    below: [a.x, a.y + a.h, a.w, band],
    right: [a.x + a.w, a.y, side, band],
    left: [a.x - side, a.y, side, band],
    over: [a.x, a.y + a.h - band, a.w, band],
  }[placement] ||
      [a.x, a.y - band, a.w, band];
  const w = clamp(start[2], 50, cw);
  const h = clamp(start[3], 50, ch);
  return {x: clamp(start[0], 0, cw - w), y: clamp(start[1], 0, ch - h), w, h};
}

export function alignOf(placement, area) {
  if (placement === 'under_text') return {v: 'top', h: 'left'};
  if (placement === 'on_text') return {v: 'top', h: 'center'};
  if (placement === 'above_text') return {v: 'bottom', h: 'center'};
  if (placement === 'custom' && area) return {v: area.out_valign || 'bottom', h: area.out_halign || 'center'};
  const tp = area && typeof area.text_pos === 'string' ? area.text_pos.split('-') : [];
  if (tp.length === 2 && tp[0] && tp[1]) return {v: tp[0], h: tp[1]};
  return {
    v: placement === 'above' || placement === 'over' ? 'bottom' : 'top',
    h: placement === 'right' ? 'left' :
        placement === 'left' ? 'right' :
                               'center',
  };
}

export const atText = (p) => p === 'under_text' || p === 'above_text' || p === 'on_text';

export function anchor(container, placement, area) {
  const s = container.style;
  if (atText(placement)) {
    s.display = 'block';
    s.flexDirection = s.alignItems = s.justifyContent = '';
    return;
  }
  const al = alignOf(placement, area);
  const flex = (x, a, b, c) => (x === a ? 'flex-start' : x === c ? 'flex-end' : 'center');
  s.display = 'flex';
  s.flexDirection = 'column';
  s.alignItems = flex(al.h, 'left', 'center', 'right');
  s.justifyContent = flex(al.v, 'top', 'middle', 'bottom');
}

export const MATCH_FACTOR = 1.2;
const SIZE_OF = {instructions: 0.8};
export function matchedPx(area, lineH, frameH, factor) {
  if (!area || !area.match_size || !lineH) return 0;
  return lineH * frameH * (factor || MATCH_FACTOR) * (SIZE_OF[area.id] || 1) * (area.font_scale || 1);
}

// ---- the translation box ----
const lastText = new Map();
export const num = (v, d = 0) => (typeof v === 'number' && isFinite(v) ? v : d);

function outline(ow, color) {
  const out = [];
  for (let i = 0; i < 16; i++) {
    const t = (i / 16) * 2 * Math.PI;
    out.push(`${(Math.cos(t) * ow).toFixed(2)}px ${(Math.sin(t) * ow).toFixed(2)}px 0 ${color}`);
  }
  return out;
}

// How far the letters sit below the middle of their line, in px.
let inkCanvas = null;
export function inkOffset(el, text) {
  const cs = getComputedStyle(el);
  const size = parseFloat(cs.fontSize) || 0;
  inkCanvas = inkCanvas || document.createElement('canvas');
  const g = inkCanvas.getContext('2d');
  if (!g) return 0;
  g.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
  const m = g.measureText(String(text).replace(/\s+/g, ' '));
  if (m.fontBoundingBoxAscent === undefined || m.actualBoundingBoxAscent === undefined) return 0;
  const s = (m.fontBoundingBoxAscent - m.fontBoundingBoxDescent) / 2 -
      (m.actualBoundingBoxAscent - m.actualBoundingBoxDescent) / 2;
  return clamp(s, -0.3 * size, 0.3 * size);
}

export function renderBox(box, segments, style, k, fontScale, placement, area, fontPx, o = {}) {
  style = style || {};
  const key = area && area.id != null ? String(area.id) : '';
  const plain = plainOf(segments);
  const onText = placement === 'on_text';
  if (!plain && !(o.empty && onText)) {
    box.style.display = 'none';
    box.innerHTML = '';
    if (!o.probe) lastText.set(key, '');
    return;
  }
  let html = segHtml(segments, style.keep_colors !== false);
  if (onText) html = `<span class="qz-t" style="display:block">${html}</span>`;

  const ow = num(style.outline_width) * k;
  let shadows = ow > 0 ? outline(ow, style.outline_color || '#000') : [];
  if (ow > 0 && style.shadow) shadows.push(`0 ${2 * k}px ${6 * k}px rgba(0,0,0,0.85)`);
  const fs = Math.max(8, fontPx || num(style.font_size, 24) * (fontScale || 1) * k);
  const [r, g, b] = rgbOf(style.bg_color);
  const s = box.style;
  box.innerHTML = html;
  s.position = s.left = s.top = s.bottom = s.transform = s.width = s.minWidth = s.minHeight = '';
  s.display = onText ? 'flex' : 'block';
  if (onText) {
    s.flexDirection = 'column';
    s.alignItems = 'center';
    s.justifyContent = 'center';
  } else {
    s.flexDirection = s.alignItems = s.justifyContent = '';
  }
  s.direction = dir();
  s.unicodeBidi = 'plaintext';
  s.textAlign = alignOf(placement, area).h === 'center' ? 'center' : dir() === 'rtl' ? 'right' : 'left';
  s.fontFamily = `${boxFamily(area, style)}, ${fallback()}`;
  s.fontSize = fs + 'px';
  s.fontWeight = style.bold ? '700' : '400';
  // In whole pixels: WebKitGTK rounds a fractional line height down, Chromium keeps it, and the lines must lie alike.
  s.lineHeight = Math.round(fs * num(style.line_height, 1.3)) + 'px';
  s.color = style.text_color || '#fff';
  s.background = `rgba(${r},${g},${b},${num(style.bg_opacity, 0)})`;
  s.padding = `${num(style.padding) * k}px ${num(style.padding) * 1.8 * k}px`;
  s.borderRadius = num(style.radius) * k + 'px';
  s.border = 'none';
  s.borderImage = 'none';
  s.boxShadow = 'none';
  s.maxWidth = 'calc(100% - 8px)';
  s.margin = '4px';
  s.boxSizing = 'border-box';
  s.whiteSpace = 'pre-wrap';
  s.overflowWrap = 'anywhere';

  const bg = area ? area.background : '';
  if (bg === 'none') {
    const sh = outline(ow > 0 ? ow : 0, style.outline_color || '#000');
    shadows = ow > 0 ? sh : [];
    if (style.shadow) shadows.push(`0 ${2 * k}px ${5 * k}px rgba(0,0,0,0.9)`);
    if (ow <= 0) shadows.push(`0 0 ${2 * k}px rgba(0,0,0,0.6)`);
    s.background = 'transparent';
    s.padding = `${2 * k}px ${4 * k}px`;
    s.borderRadius = '0';
  } else if (bg === 'game') {
    s.background = 'linear-gradient(90deg, rgba(3,3,6,0.98) 0%, rgba(7,7,10,0.97) 20%, rgba(10,10,14,0.91) 35%, ' +
        'rgba(14,14,18,0.885) 50%, rgba(19,19,23,0.85) 65%, rgba(21,21,26,0.83) 80%, rgba(26,26,32,0.81) 100%)';
    s.border = `${Math.max(1, 1.5 * k)}px solid rgba(255,255,255,0.035)`;
    s.borderRadius = '0';
    s.padding = `${12 * k}px ${14 * k}px`;
    shadows = [];
  }
  s.textShadow = shadows.length ? shadows.join(', ') : 'none';

  if (o.accent) {
    s.border = `${Math.max(1.5, 2 * k)}px solid transparent`;
    s.borderImage = 'linear-gradient(90deg, #ff2d95 0%, #ff7a45 30%, #ffc94a 50%, #b45cff 72%, #2fd6ff 100%) 1';
    s.borderRadius = '0';
    s.boxShadow = `0 0 ${8 * k}px rgba(255, 45, 149, 0.35), 0 0 ${14 * k}px rgba(47, 214, 255, 0.18)`;
    if (bg === 'none') {
      s.background = 'rgba(10, 6, 20, 0.5)';
      const off = inkOffset(box, plain);
      const p = Math.max(5 * k, Math.abs(off));
      s.padding = `${p - off}px ${12 * k}px ${p + off}px`;
    }
  }

  if (o.probe) return;
  const faded = onText ? box.firstElementChild : box;
  if (plain && o.fadeMs > 0 && plain !== lastText.get(key)) {
    faded.style.transition = 'none';
    faded.style.opacity = '0';
    void faded.offsetWidth;
    faded.style.transition = `opacity ${o.fadeMs}ms ease-out`;
    faded.style.opacity = '1';
  } else if (!(o.fadeMs > 0)) {
    faded.style.transition = '';
    faded.style.opacity = '';
  }
  lastText.set(key, plain);
}
