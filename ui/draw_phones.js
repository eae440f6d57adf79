// The drawing library, fourth part (after draw_screens.js): the help box, the message bubble, the read phone and
// the second phone.
import {anchor, capped, clamp, dir, esc, fallback, num, rectFor, rgbOf, textHtml, validColor} from './draw_text.js';
import {FIT_SEEN, drawLine, keepShown, measureBox, ridePlace} from './draw_lines.js';
import {addHtml, colorOr, emojiFont, emojiText, hasText, picOk, picture, px, setStyle, textEl,
    withEmoji} from './draw_screens.js';

// ---- the help box ----
const HELP_BG = 'linear-gradient(90deg, rgba(3,3,6,0.98) 0%, rgba(7,7,10,0.97) 20%, rgba(10,10,14,0.91) 35%, ' +
    'rgba(14,14,18,0.885) 50%, rgba(19,19,23,0.85) 65%, rgba(21,21,26,0.83) 80%, rgba(26,26,32,0.81) 100%)';
const rectOf = (r) => (Array.isArray(r) && r.length === 4 && r.every((v) => typeof v === 'number' && isFinite(v)) ?
    {x: r[0], y: r[1], w: r[2], h: r[3]} : null);
export function renderHelp(root, Hb) {
  const W = root.clientWidth;
  const H = root.clientHeight;
  const g0 = Hb && rectOf(Hb.rect);
  if (!Hb || !hasText(Hb.ar) || !W || !H || !g0) return;
  const k = H / 1080;
  const pitch = (num(Hb.pitch) > 0 ? Hb.pitch : 33 / 1080) * H;
  const el = document.createElement('div');
  Object.assign(el.style, {
    position: 'absolute', pointerEvents: 'none', left: px(g0.x * W), top: px((g0.y + g0.h) * H + 6 * k),
    width: px(g0.w * W), boxSizing: 'border-box', background: HELP_BG,
    border: `${px(Math.max(1, 1.5 * k))} solid rgba(255,255,255,0.035)`,
    padding: `${px(9 * k)} ${px(14 * k)} ${px(10 * k)}`, direction: dir(), textAlign: 'start', unicodeBidi: 'plaintext',
    fontFamily: `Tajawal, ${fallback()}`, fontSize: `${(0.7 * pitch).toFixed(1)}px`, lineHeight: `${pitch.toFixed(1)}px`,
    color: colorOr(Hb.fg, '#ececec'), whiteSpace: 'pre-wrap',
  });
  addHtml(el, withEmoji(Hb.ar, Hb.icons));
  root.appendChild(el);
}

// ---- the message bubble ----
export function renderChat(root, C) {
  const W = root.clientWidth;
  const H = root.clientHeight;
  const g = C && rectOf(C.rect);
  if (!C || !hasText(C.ar) || !W || !H || !g) return;
  const fs = Math.max(11, 0.0185 * H);
  const pad = 0.6 * fs;
  const bg = colorOr(C.bg, '#c8c9cc');
  const el = document.createElement('div');
  Object.assign(el.style, {
    position: 'absolute', right: px(W - (g.x + g.w) * W), bottom: px(H - (g.y * H - 0.45 * fs)), width: px(g.w * W),
    boxSizing: 'border-box', padding: `${px(0.55 * pad)} ${px(pad)} ${px(0.75 * pad)}`, background: bg, opacity: '0.97',
    borderRadius: `${px(0.45 * fs)} ${px(0.45 * fs)} ${px(0.45 * fs)} 0`, direction: dir(),
    fontFamily: `"Noto Sans Arabic Medium", "Noto Sans Arabic", ${fallback()}`, fontSize: px(fs), lineHeight: '1.5',
    color: colorOr(C.fg, '#1e1f24'),
  });
  if (hasText(C.name) || picOk(C.badge)) {
    const head = textEl('div', '', {display: 'flex', alignItems: 'center', gap: px(0.45 * fs), marginBottom: px(0.2 * fs)});
    if (picOk(C.avatar))
      head.appendChild(picture(C.avatar, 1.75 * fs, {width: px(1.75 * fs), borderRadius: '50%', objectFit: 'cover'}));
    if (hasText(C.name))
      head.appendChild(textEl('span', esc(C.name), {fontWeight: '700', color: colorOr(C.name_fg, '#15161a'), unicodeBidi: 'plaintext'}));
    if (picOk(C.badge)) head.appendChild(picture(C.badge, 1.3 * fs, {marginInlineStart: 'auto'}));
    el.appendChild(head);
  }
  el.appendChild(textEl('div', withEmoji(C.ar, C.emoji),
      {unicodeBidi: 'plaintext', textAlign: 'start', whiteSpace: 'pre-wrap'}));
  // The tail at the bottom left, reaching a little under the bubble so that no seam shows.
  el.appendChild(textEl('div', '', {
    position: 'absolute', left: px(-0.5 * fs), bottom: '0', width: '0', height: '0',
    borderStyle: 'solid', borderWidth: `0 0 ${px(0.7 * fs)} ${px(0.52 * fs)}`,
    borderColor: `transparent transparent ${bg} transparent`,
  }));
  root.appendChild(el);
}

// ---- the read phone ----
const WHITE = 'rgba(255,255,255,0.72)';
const BLUE = 'rgba(196,219,247,0.72)';
const READ_KINDS = new Set(['msg', 'me', 'choice', 'note', 'card', 'card_alone', 'contact', 'contact_alone', 'link',
  'photo', 'photo_in', 'photo_me']);
const READ_LOOK = {
  msg: {side: 'flex-start', tail: 'left', fill: WHITE},
  me: {side: 'flex-end', tail: 'right', fill: BLUE},
  choice: {side: 'flex-end', css: {background: 'rgba(28,44,150,0.85)', color: '#ffffff', border: '1.5px solid rgba(255,255,255,0.85)'}},
  note: {side: 'center', css: {background: 'rgba(255,255,255,0.8)', color: '#3348c8', fontSize: '0.78em', padding: '0.12em 0.6em', borderRadius: '0.45em'}},
};
// Small glyphs drawn in the page: fixed markup, no outside input.
const GLYPH = {
  photo: ['#6b6f7a', '<rect x="3" y="5" width="18" height="14" rx="2" fill="none" stroke="currentColor" stroke-width="2"/><path d="M6 16l4-5 3 4 2-2 3 3z" fill="currentColor"/>'],
  person: ['#c2477a', '<circle cx="12" cy="8" r="4" fill="currentColor"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7z" fill="currentColor"/>'],
  lock: ['#3348c8', '<rect x="5" y="11" width="14" height="10" rx="2" fill="currentColor"/><path d="M8 11V8a4 4 0 0 1 8 0v3" fill="none" stroke="currentColor" stroke-width="2"/>'],
  pin: ['#3a8fd6', '<path d="M12 2a7 7 0 0 0-7 7c0 5 7 13 7 13s7-8 7-13a7 7 0 0 0-7-7zm0 9.5a2.5 2.5 0 1 1 0-5 2.5 2.5 0 0 1 0 5z" fill="currentColor"/>'],
  news: ['#d23a3a', '<path d="M6 2h9l5 5v15H6z" fill="currentColor"/><path d="M9 12h8M9 15h8M9 18h5" stroke="#fff" stroke-width="1.5"/>'],
};
function glyph(name, size = '1.2em') {
  const [color, inner] = GLYPH[name];
  const s = textEl('span', `<svg viewBox="0 0 24 24" width="100%" height="100%">${inner}</svg>`,
      {display: 'inline-block', width: size, height: size, color, verticalAlign: '-0.2em', flex: 'none'});
  return s;
}
const iconKind = (it) => (String(it.k).startsWith('card') ? 'pin' :
    String(it.k).startsWith('contact') || /^@/.test(String(it.en ?? '')) ? 'person' : 'news');
function attachment(it) {
  const box = textEl('div', '', {
    display: 'flex', alignItems: 'center', gap: '0.45em', marginTop: '0.35em', padding: '0.3em 0.5em',
    borderRadius: '0.45em', background: 'rgba(150,152,160,0.38)', border: '1px solid rgba(0,0,0,0.12)',
    fontWeight: '700', fontSize: '0.92em',
  });
  box.appendChild(glyph(iconKind(it)));
  const words = document.createElement('span');
  emojiText(words, hasText(it.text) ? it.text : it.en);
  box.appendChild(words);
  return box;
}
function photoHolder() {
  const ph = textEl('div', '', {
    width: '100%', minWidth: '6em', minHeight: '5em', display: 'flex', alignItems: 'center', justifyContent: 'center',
    borderRadius: '0.45em', background: 'rgba(150,152,160,0.38)', border: '1px solid rgba(0,0,0,0.12)', marginTop: '0.35em',
  });
  ph.appendChild(glyph('photo', '1.8em'));
  return ph;
}
function readBubble(look) {
  const b = textEl('div', '', {
    position: 'relative', isolation: 'isolate', alignSelf: look.side, maxWidth: '92%', padding: '0.3em 0.6em',
    borderRadius: '0.7em', direction: dir(), textAlign: 'start', overflowWrap: 'anywhere', wordBreak: 'break-word',
    boxShadow: look.tail ? 'none' : '0 1px 4px rgba(0,0,0,0.25)', boxSizing: 'border-box',
  });
  Object.assign(b.style, look.css || {});
  if (look.tail) {
    b.dataset.tail = look.tail;
    b.dataset.fill = look.fill;
  }
  return b;
}
// One outline for a bubble and its tail, behind the words.
function tailShape(b, fs) {
  const w = b.offsetWidth;
  const h = b.offsetHeight;
  const r = Math.min(0.7 * fs, h / 2);
  const tw = 0.55 * fs;
  const th = Math.max(0, Math.min(1.3 * tw, h - r));
  const left = b.dataset.tail === 'left';
  const f = (v) => v.toFixed(2);
  const d = left ?
      `M${f(tw + r)} 0H${f(tw + w - r)}Q${f(tw + w)} 0 ${f(tw + w)} ${f(r)}V${f(h - r)}Q${f(tw + w)} ${f(h)} ${f(tw + w - r)} ${f(h)}` +
          `H0Q${f(tw)} ${f(h)} ${f(tw)} ${f(h - th)}V${f(r)}Q${f(tw)} 0 ${f(tw + r)} 0Z` :
      `M${f(r)} 0H${f(w - r)}Q${f(w)} 0 ${f(w)} ${f(r)}V${f(h - th)}Q${f(w)} ${f(h)} ${f(w + tw)} ${f(h)}` +
          `H${f(r)}Q0 ${f(h)} 0 ${f(h - r)}V${f(r)}Q0 0 ${f(r)} 0Z`;
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('width', f(w + tw));
  svg.setAttribute('height', f(h));
  Object.assign(svg.style, {
    position: 'absolute', top: '0', left: left ? px(-tw) : '0', zIndex: '-1', overflow: 'visible',
    filter: 'drop-shadow(0 1px 2px rgba(0,0,0,0.3))', pointerEvents: 'none',
  });
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  path.setAttribute('d', d);
  path.setAttribute('fill', b.dataset.fill);
  svg.appendChild(path);
  b.insertBefore(svg, b.firstChild);
}

export function renderPhoneRead(root, P) {
  const W = root.clientWidth;
  const H = root.clientHeight;
  const R = P && P.read;
  const s0 = P && rectOf(P.screen);
  if (!W || !H || !R || !s0) return;
  // A piece whose translation failed keeps its English as its text: it is not drawn.
  const items = (Array.isArray(R.items) ? R.items : []).filter((it) => it && READ_KINDS.has(it.k) && !it.failed &&
      (hasText(it.text) || (Array.isArray(it.emojis) && it.emojis.length) || String(it.k).startsWith('photo')));
  if (!items.length) return;
  const s = {x: s0.x * W, y: s0.y * H, w: s0.w * W, h: s0.h * H};
  const gap = 0.02 * W;
  const onLeft = s.x > W - (s.x + s.w);
  let fs = 0.058 * s.w;
  const tilt = clamp(num(R.tilt), -30, 30);
  const box = rectOf(R.box);
  const stack = textEl('div', '', {
    position: 'absolute', left: px(onLeft ? s.x - gap - s.w : s.x + s.w + gap), width: px(s.w), height: px(s.h),
    top: px(box ? Math.max(0, (box.y + box.h) * H - s.h) : s.y), display: 'flex', flexDirection: 'column',
    justifyContent: box ? 'flex-end' : 'center', gap: '0.4em', padding: '0.3em 0.7em', overflow: 'hidden',
    boxSizing: 'border-box', fontFamily: `"Noto Sans Arabic", ${fallback()}`, fontSize: px(fs), lineHeight: '1.45',
    color: '#14151a', transform: `rotate(${tilt}deg)`, transformOrigin: box ? 'left bottom' : 'center',
    pointerEvents: 'none',
  });
  root.appendChild(stack);
  let host = null;  // the message bubble that the next attachment goes into
  for (const it of items) {
    const k = it.k;
    if ((k === 'link' || k === 'card' || k === 'contact') && host) {
      host.appendChild(attachment(it));
      continue;
    }
    if (k === 'photo_in' && host) {
      host.appendChild(photoHolder());
      continue;
    }
    if (k.startsWith('photo')) {
      const b = readBubble(k === 'photo_me' ? READ_LOOK.me : READ_LOOK.msg);
      b.style.width = '72%';
      b.appendChild(photoHolder());
      stack.appendChild(b);
      host = null;
      continue;
    }
    const b = readBubble(READ_LOOK[k] || READ_LOOK.msg);
    const lone = k === 'link' || k === 'card' || k === 'contact' || k === 'card_alone' || k === 'contact_alone';
    if (hasText(it.from)) {
      const c = typeof it.color === 'string' && /^#[0-9a-f]{6}$/i.test(it.color) ? it.color : '#5b46b0';
      b.appendChild(textEl('div', esc(it.from), {fontWeight: '700', fontSize: '0.9em', color: c}));
    }
    if (lone) {
      b.style.padding = '0.35em';
      b.appendChild(attachment(it));
    } else {
      if (k === 'note' && /encrypt/i.test(String(it.en ?? ''))) {
        const lock = glyph('lock', '0.95em');
        lock.style.marginInlineEnd = '0.3em';
        b.appendChild(lock);
      }
      const words = document.createElement('span');
      emojiText(words, it.text);
      b.appendChild(words);
    }
    // The emojis after the words: a translation's words are not in the English order.
    const alone = !hasText(it.text) && !lone;
    for (const e of Array.isArray(it.emojis) ? it.emojis : []) {
      if (!e) continue;
      if (emojiFont() && hasText(e.ch))
        b.appendChild(textEl('span', '', {fontFamily: '"QZ Emoji"', fontSize: alone ? '1.6em' : '1.1em', lineHeight: '1'}))
            .textContent = e.ch;
      else if (picOk(e.img))
        b.appendChild(picture(e.img, 0, {height: alone ? '1.8em' : '1.25em', verticalAlign: '-0.3em'}));
    }
    stack.appendChild(b);
    host = k === 'msg' || k === 'me' ? b : null;
  }
  // Bubbles held to the bottom (a reading placed on its phone) spill over the top, where scrollHeight does not see
  // them: the fit is measured with the bubbles from the top.
  const align = stack.style.justifyContent;
  stack.style.justifyContent = 'flex-start';
  for (let n = 0; n < 12 && stack.scrollHeight > stack.clientHeight + 1; n++) {
    fs *= 0.94;
    stack.style.fontSize = px(fs);
  }
  stack.style.justifyContent = align;
  for (const b of stack.querySelectorAll('[data-tail]')) tailShape(b, fs);
}

// ---- the second phone ----
// Readings of the game's phone are noisy; these tables hold what was drawn until readings agree on a change.
const PHONE_TILT = {turn: 0, slant: 0, at: 0, side: null};
export const PHONE_QUAD = {q: null, aspect: 0};
const PHONE_LAST = {P: null, at: 0, shown: null};
const PHONE_TITLE = {p: null};
export const PHONE_BOX = new Map();
export const PHONE_FIT = new Map();
const PHONE_WIDE = new Map();
const PHONE_END = new Map();
const PHONE_PIECE = new Map();
const PHONE_SCROLL = {y: new Map()};
const PHONE_SIZE = new Map();
const PHONE_ROWS = new Map();
const PHONE_CARDS = new Map();
const PHONE_CARD_ICON = new Map();
const PHONE_STK = new Map();

// The stickers of this reading, or of the last 1500 ms when it has none, on the flat screen.
function stickersOf(chatId, P, now) {
  const qw = 360;
  const qh = 360 * PHONE_QUAD.aspect;
  let list = (Array.isArray(P.stickers) ? P.stickers : []).filter((k) => k && rectOf(k.uv) && picOk(k.png))
      .map((k) => {
        const u = rectOf(k.uv);
        return {r: [u.x * qw, u.y * qh, u.w * qw, u.h * qh], png: k.png};
      });
  if (list.length) capped(PHONE_STK).set(chatId, {list, at: now});
  else {
    const was = PHONE_STK.get(chatId);
    if (was && now - was.at < 1500) list = was.list;
  }
  return list;
}

// A box kept as first drawn: a near reading changes nothing, a different one wins after five readings in a row.
export function holdBox(key, b, colW) {
  const lim = 0.04 * colW;
  const near = (p, q) => !!p && !!q && p.length === q.length && p.every((v, i) => Math.abs(v - q[i]) <= lim);
  const h = PHONE_BOX.get(key);
  if (!h) {
    capped(PHONE_BOX).set(key, {b: b.slice(), cand: null, n: 0});
    return b.slice();
  }
  if (near(b, h.b)) {
    h.cand = null;
    h.n = 0;
  } else {
    if (near(b, h.cand)) h.n++;
    else {
      h.cand = b.slice();
      h.n = 1;
    }
    if (h.n >= 5) {
      h.b = h.cand;
      h.cand = null;
      h.n = 0;
    }
  }
  return h.b.slice();
}
export function nearKey(base, b, colW) {
  let best = null;
  let bd = Infinity;
  for (const [k, h] of PHONE_BOX) {
    if (!k.startsWith(base + '#')) continue;
    const d = Math.max(Math.abs(h.b[0] - b[0]), Math.abs(h.b[1] - b[1]));
    if (d <= 0.08 * colW && d < bd) {
      best = k;
      bd = d;
    }
  }
  return best || `${base}#${PHONE_BOX.size}-${Math.round(b[1])}`;
}

// The perspective transform taking four points to four others, or null for a singular set.
export function matrix3d(src, dst) {
  const A = [];
  for (let i = 0; i < 4; i++) {
    const [x, y] = src[i];
    const [u, v] = dst[i];
    A.push([x, y, 1, 0, 0, 0, -x * u, -y * u, u]);
    A.push([0, 0, 0, x, y, 1, -x * v, -y * v, v]);
  }
  for (let c = 0; c < 8; c++) {
    let p = c;
    for (let r = c + 1; r < 8; r++) if (Math.abs(A[r][c]) > Math.abs(A[p][c])) p = r;
    if (!(Math.abs(A[p][c]) >= 1e-12)) return null;
    [A[c], A[p]] = [A[p], A[c]];
    for (let r = 0; r < 8; r++) {
      if (r === c) continue;
      const f = A[r][c] / A[c][c];
      if (f) for (let k = c; k < 9; k++) A[r][k] -= f * A[c][k];
    }
  }
  const h = A.map((row, i) => row[8] / row[i]);
  const n = (v) => String(Number(v.toFixed(8)));
  return `matrix3d(${[h[0], h[3], 0, h[6], h[1], h[4], 0, h[7], 0, 0, 1, 0, h[2], h[5], 0, 1].map(n).join(', ')})`;
}

const isOwnPiece = (p) => (validColor(p.bg) && /^#?[0-9a-f]{6}$/i.test(String(p.bg).trim()) ?
    rgbOf(p.bg)[2] - rgbOf(p.bg)[0] > 14 : !!p.end);
const kindOf = (p) => (p.label ? 'label' : 'bubble');

// Held pieces of a chat: each reading joins the history of the piece at its height; the most frequent one is shown.
function heldPieces(chatId, pieces, colW, now, yOf) {
  const held = PHONE_PIECE.get(chatId) || [];
  capped(PHONE_PIECE).set(chatId, held);
  for (let i = held.length - 1; i >= 0; i--) if (now - held[i].at >= 3000) held.splice(i, 1);
  held.forEach((h) => (h.seen = false));
  const titles = pieces.filter((p) => p.title);
  for (const p of pieces) {
    if (p.title) continue;
    const y = yOf(p);
    let h = null;
    for (const c of held)
      if (!c.seen && Math.abs(c.y - y) <= 0.05 * colW && (!h || Math.abs(c.y - y) < Math.abs(h.y - y))) h = c;
    const entry = JSON.stringify([kindOf(p), p.ar ?? '', p.name ?? '']);
    if (!h) {
      held.push({y, ar: p.ar, label: kindOf(p) === 'label', name: p.name, pending: !!p.pending, hist: [entry], p, at: now,
        seen: true, shown: entry});
      continue;
    }
    h.y = y;
    h.p = p;
    h.at = now;
    h.seen = true;
    if (h.pending && !p.pending && hasText(p.ar)) {
      Object.assign(h, {ar: p.ar, label: kindOf(p) === 'label', name: p.name, pending: false, hist: [entry], shown: entry});
      continue;
    }
    if (p.pending && !h.pending && hasText(h.ar)) continue;
    h.hist.push(entry);
    if (h.hist.length > 10) h.hist.shift();
    const count = new Map();
    for (const e of h.hist) count.set(e, (count.get(e) || 0) + 1);
    let best = h.shown;
    for (const [e, n] of count) if (n > (count.get(best) || 0)) best = e;
    h.shown = best;
    const [kind, ar, name] = JSON.parse(best);
    Object.assign(h, {label: kind === 'label', ar, name: name || undefined, pending: !!p.pending});
  }
  const out = [];
  for (let i = held.length - 1; i >= 0; i--) {
    const h = held[i];
    if (now - h.at >= 3000) {
      held.splice(i, 1);
      continue;
    }
    const p = {...h.p, ar: h.ar, name: h.name, label: h.label ? h.p.label || true : undefined, pending: h.pending};
    if (h.seen) out.push(p);
    else if (now - h.at < 700 && !pieces.some((q) => !q.title && Math.abs(yOf(q) - h.y) <= 0.05 * colW)) out.push(p);
  }
  out.sort((a, b) => a.rect[1] - b.rect[1]);
  return [...titles, ...out];
}

export function renderPhone(root, P, fit = 1, again = false) {
  const shown = [...root.childNodes];
  // A start, or a start over for a smaller redraw: the new drawing so far goes, the bubble comes first.
  const begin = () => {
    for (const n of [...root.childNodes]) if (!shown.includes(n)) n.remove();
    if (P && P.chat) renderChat(root, P.chat);
  };
  begin();
  if (P && P.read) renderPhoneRead(root, P);
  else drawPhone(root, P, fit, again, false, begin);
  keepShown(root, shown);
}

// The second phone drawn beside the game's: the reading's pieces, the body and its lit screen placed and tilted,
// then the title bar, the rows or bubbles, the cards, photos and stickers; drawn again smaller while the content runs
// past the screen's foot. `again` is such a smaller redraw, `replay` the last reading drawn for a moment of none.
function drawPhone(root, P, fit, again, replay, begin) {
  const now = Date.now();
  const fresh = !again && !replay;
  const reading = phoneReading(P, now, fresh);
  if (!reading) {
    if (!replay && PHONE_LAST.P && now - PHONE_LAST.at < 700) drawPhone(root, PHONE_LAST.P, 1, false, true, begin);
    return;
  }
  const W = root.clientWidth;
  const H = root.clientHeight;
  if (!W || !H) return;
  const screen = rectOf(reading.P.screen);
  const flat = flatScreen(reading.P, reading.pieces, W, H, fresh);
  if (!flat.quad && !screen) return;
  P = flat.P;
  let pieces = flat.pieces.filter((p) => rectOf(p.rect));
  const g = phoneLayout(P, flat, screen, W, H);
  g.pitch = listPitch(g, P, pieces);
  const titleP = pieces.find((p) => p.title);
  g.chatId = P.list ? 'list' : titleP && hasText(titleP.ar) ? titleP.ar : '';
  if (g.quad && fresh) forgetScrolled(g, pieces);

  const chatKey = `${g.chatId}|${pieces.length}|${pieces.reduce((n, p) => n + String(p.ar ?? '').length, 0)}`;
  if (!again) fit = PHONE_FIT.get(chatKey) || 1;
  const base = g.quad ? 0.045 * g.colW : Math.max(11, 0.04 * g.colW);
  g.fs = Math.max(g.quad ? 0.025 * g.colW : 8, Math.min(base, P.list && g.pitch ? g.pitch / 4.3 : Infinity) * fit);
  g.pad = 0.5 * g.fs;
  g.font = `"Noto Sans Arabic Medium", "Noto Sans Arabic", ${fallback()}`;

  const {body, panel} = phoneBody(root, g, P);
  tiltPhone(body, g, P, fresh, now);
  pieces = settledPieces(g, P, pieces, again || replay, now);
  const extras = piecesInMessages(g, P, pieces);
  const drawn = drawPieces(panel, g, P, pieces, extras);
  const others = pieces.find((p) => !p.title && !p.label && hasText(p.ar) && !isOwnPiece(p) && validColor(p.bg));
  const otherBg = others ? others.bg.trim() : colorOr(P.screen_bg, '#f4f4f6');
  const stickers = g.quad && !P.list ? stickersOf(g.chatId, P, now) : [];
  drawCards(panel, g, drawn.cards, stickers);
  drawLonePhotos(panel, g, extras.lonePhotos, otherBg);
  const below = drawLoneStickers(panel, g, pieces, stickers, otherBg, drawn.below);

  // Content past the screen's foot: draw again smaller, down to 0.55 of the size.
  const over = (below + g.pad) / g.th;
  if (!replay && over > 1.02 && fit > 0.55) {
    const next = fit * Math.max(0.55, Math.min(0.95, 1 / Math.sqrt(over)));
    capped(PHONE_FIT).set(chatKey, next);
    begin();
    drawPhone(root, P, next, true, false, begin);
  }
}

// The reading's pieces, or null for none; a fresh reading keeps the chat's title from the last one that showed it
// and is remembered as the last reading.
function phoneReading(P, now, fresh) {
  let pieces = P && Array.isArray(P.pieces) ? P.pieces.filter((p) => p && typeof p === 'object') : [];
  if (!pieces.length) return null;
  if (fresh) {
    const title = pieces.find((p) => p.title);
    if (title) PHONE_TITLE.p = title;
    else if (P.list) PHONE_TITLE.p = null;
    else if (PHONE_TITLE.p) pieces = [PHONE_TITLE.p, ...pieces];
    P = {...P, pieces};
    PHONE_LAST.P = P;
    PHONE_LAST.at = now;
  }
  return {P, pieces};
}

const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]);

// The flat layout: the phone's screen straightened out, every piece at its place on it. `quad` tells whether the
// reading has such a screen (its corners Q in root px, its width qw0 there; qw x qh the flat screen's size).
function flatScreen(P, pieces, W, H, fresh) {
  // The engine's eight corner numbers x/W, y/H, top-left first and clockwise.
  const Q = Array.isArray(P.quad) && P.quad.length === 8 && P.quad.every((v) => typeof v === 'number' && isFinite(v)) ?
      [0, 2, 4, 6].map((i) => [P.quad[i] * W, P.quad[i + 1] * H]) : null;
  const quad = !!Q && pieces.every((p) => rectOf(p.uv));
  if (!quad) return {P, pieces, Q, quad, qw0: 0, qw: 0, qh: 0};
  const qw0 = (dist(Q[0], Q[1]) + dist(Q[3], Q[2])) / 2;
  const qh0 = (dist(Q[0], Q[3]) + dist(Q[1], Q[2])) / 2;
  const aspect = qw0 > 0 ? qh0 / qw0 : 1;
  if (!PHONE_QUAD.aspect || Math.abs(aspect / PHONE_QUAD.aspect - 1) > 0.03) PHONE_QUAD.aspect = aspect;
  const qw = 360;
  const qh = 360 * PHONE_QUAD.aspect;
  if (!P.flat) {
    let topTitle = false;
    pieces = pieces.filter((p) => {
      if (!p.title) return true;
      if (topTitle || p.uv[1] > 0.07) return false;
      return (topTitle = true);
    }).map((p) => {
      const uv = rectOf(p.uv);
      const b = rectOf(p.box_uv);
      return {...p, rect: [uv.x * qw / W, uv.y * qh / H, uv.w * qw / W, uv.h * qh / H],
        box: b ? [b.x * qw, b.y * qh, b.w * qw, b.h * qh] : null};
    });
    P = {...P, pieces, flat: true};
    if (fresh) PHONE_LAST.P = P;
  }
  return {P, pieces, Q, quad, qw0, qw, qh};
}

// Where the panel (the second phone's lit screen) goes: its column width colW, height th and top, the body's
// borders, the side of the game phone it sits on, and inPanel, a piece's rect in the panel's own px.
function phoneLayout(P, flat, screen, W, H) {
  const {Q, quad, qw0, qw, qh} = flat;
  const gap = 0.012 * W;
  const s = screen ? {x: screen.x * W, y: screen.y * H, w: screen.w * W, h: screen.h * H} : null;
  let colW;
  let th;
  let panelTop;
  const own = rectOf(P.screen_own);
  if (quad) {
    [colW, th, panelTop] = [qw, qh, 0];
  } else if (own) {
    [colW, th, panelTop] = [own.w * W, own.h * H, own.y * H];
  } else {
    [colW, th] = [s.w, s.h];
    const t = (Math.abs(num(P.turn)) * Math.PI) / 180;
    if (Math.abs(num(P.turn)) > 0.3) {
      const c2 = Math.cos(t) ** 2 - Math.sin(t) ** 2;
      if (c2 > 0.3) {
        const cw = (s.w * Math.cos(t) - s.h * Math.sin(t)) / c2;
        const ch = (s.h * Math.cos(t) - s.w * Math.sin(t)) / c2;
        if (cw > 0.3 * s.w && ch > 0.3 * s.h) [colW, th] = [cw, ch];
      }
    }
    panelTop = s.y + s.h / 2 - th / 2;
  }
  const side = 0.045 * colW;
  const topB = 0.09 * colW;
  const botB = 0.1 * colW;

  // Which side of the game phone: the side with more room, held until the other has a quarter more.
  const gx0 = quad ? Math.min(...Q.map((q) => q[0])) : s.x;
  const gx1 = quad ? Math.max(...Q.map((q) => q[0])) : s.x + s.w;
  const body0 = quad ? 1.1 * qw0 : 2 * side;
  const roomL = gx0 - 2 * gap - body0;
  const roomR = W - gx1 - 2 * gap - body0;
  const left = PHONE_TILT.side === 'left' ? roomL * 1.25 >= roomR :
      PHONE_TILT.side === 'right' ? roomL > roomR * 1.25 : roomL >= roomR;
  PHONE_TILT.side = left ? 'left' : 'right';
  const panelX = quad ? 0 : left ? s.x - gap - side - colW : s.x + s.w + gap + side;

  // Pieces in the panel's own px: the flat screen in quad mode, else the game screen scaled to the column.
  const scale = quad ? 1 : s.w > 0 ? colW / s.w : 1;
  const inPanel = (p) => {
    const r = p.rect;
    return quad ? [r[0] * W, r[1] * H, r[2] * W, r[3] * H] :
                  [(r[0] * W - s.x) * scale, r[1] * H - panelTop, r[2] * W * scale, r[3] * H];
  };
  return {W, H, Q, quad, qw0, qw, qh, s, gap, colW, th, panelTop, side, topB, botB, left, panelX, inPanel};
}

// The rows' pitch: the middle step between the heights of the pieces with an avatar or a name, held on the flat
// screen.
function listPitch(g, P, pieces) {
  const ys = pieces.filter((p) => p.avatar || p.name).map((p) => g.inPanel(p)[1]).sort((a, b) => a - b);
  const steps = ys.slice(1).map((y, i) => y - ys[i]).filter((d) => d > 4).sort((a, b) => a - b);
  const pitch = steps.length ? steps[Math.floor(steps.length / 2)] : 0;
  return g.quad ? holdBox(`${P.list ? 'list' : 'chat'}|pitch`, [pitch], 720)[0] : pitch;
}

// A chat scrolled since the last reading (its pieces moved by more than 1.5 % of the screen, in the middle) forgets
// the boxes, pieces and bubble size it held.
function forgetScrolled(g, pieces) {
  const {chatId} = g;
  const was = PHONE_SCROLL.y.get(chatId) || new Map();
  const ys1 = new Map();
  const shifts = [];
  for (const p of pieces) {
    if (p.title) continue;
    const k = `${p.name ?? ''}|${p.ar ?? ''}`;
    const y = g.inPanel(p)[1];
    if (was.has(k)) shifts.push(Math.abs(y - was.get(k)));
    ys1.set(k, y);
  }
  capped(PHONE_SCROLL.y).set(chatId, ys1);
  shifts.sort((a, b) => a - b);
  if (shifts.length && shifts[Math.floor(shifts.length / 2)] > 0.015 * g.qh) {
    for (const k of [...PHONE_BOX.keys()]) if (k.startsWith(chatId + '|')) PHONE_BOX.delete(k);
    PHONE_PIECE.delete(chatId);
    PHONE_SIZE.delete(chatId);
  }
}

// The body and the lit screen, added to the root.
function phoneBody(root, g, P) {
  const {colW, th, side, topB, botB} = g;
  const body = textEl('div', '', {
    position: 'absolute', left: px(g.panelX - side), top: px(g.panelTop - topB), width: px(colW + 2 * side),
    height: px(th + topB + botB), borderRadius: px(Math.max(6, 0.12 * colW)),
    background: 'linear-gradient(135deg, #3a3b3f 0%, #1d1e21 45%, #0e0f11 100%)',
    boxShadow: `0 ${px(0.04 * colW)} ${px(0.12 * colW)} rgba(0,0,0,0.55), inset 0 0 0 ${px(Math.max(1, 0.008 * colW))} rgba(255,255,255,0.10)`,
    pointerEvents: 'none', direction: 'ltr',
  });
  body.className = 'phone-body';
  const mark = (css) => body.appendChild(textEl('div', '', {position: 'absolute', ...css}));
  mark({left: px(side + 0.38 * colW), top: px(0.38 * topB), width: px(0.24 * colW), height: px(0.12 * topB + 2), borderRadius: px(4), background: '#050506'});
  mark({left: px(side + 0.66 * colW), top: px(0.32 * topB), width: px(0.3 * topB), height: px(0.3 * topB), borderRadius: '50%', background: '#0b0c10'});
  mark({left: px(side + 0.42 * colW), top: px(topB + th + 0.45 * botB), width: px(0.16 * colW), height: px(0.12 * botB + 2), borderRadius: px(4), background: '#0b0c10'});
  const panel = textEl('div', '', {
    position: 'absolute', left: px(side), top: px(topB), width: px(colW), height: px(th), overflow: 'hidden',
    background: colorOr(P.screen_bg, '#f2f3f6'), borderRadius: px(Math.max(2, 0.025 * colW)),
  });
  panel.className = 'phone-panel';
  body.appendChild(panel);
  root.appendChild(body);
  return {body, panel};
}

// The body follows the game phone: on the flat screen a perspective taking its screen to the game phone's corners
// shifted aside, else the game phone's turn and slant; a fresh reading eases the held corners and angles towards it.
function tiltPhone(body, g, P, fresh, now) {
  const {Q, side, topB, qw, qh} = g;
  if (fresh) {
    const f = PHONE_TILT.at ? 0.35 : 1;
    PHONE_TILT.turn += (num(P.turn) - PHONE_TILT.turn) * f;
    PHONE_TILT.slant += (num(P.slant) - PHONE_TILT.slant) * f;
    PHONE_TILT.at = now;
  }
  if (g.quad) {
    const ux = dist(Q[0], Q[1]) > 0 ? [(Q[1][0] - Q[0][0]) / dist(Q[0], Q[1]), (Q[1][1] - Q[0][1]) / dist(Q[0], Q[1])] : [1, 0];
    const shift = (g.qw0 * (1 + (2 * side) / qw) + g.gap) * (g.left ? -1 : 1);
    const target = Q.map((q) => [q[0] + ux[0] * shift, q[1] + ux[1] * shift]);
    if (fresh) {
      const f = PHONE_QUAD.q ? 0.4 : 1;
      PHONE_QUAD.q = (PHONE_QUAD.q || target).map((q, i) => [q[0] + (target[i][0] - q[0]) * f, q[1] + (target[i][1] - q[1]) * f]);
    }
    const held = PHONE_QUAD.q || target;
    // The body sits at the root's origin and the transform takes its screen's corners to the held corners.
    body.style.left = body.style.top = '0px';
    const src = [[side, topB], [side + qw, topB], [side + qw, topB + qh], [side, topB + qh]];
    const m = matrix3d(src, held);
    if (m) {
      body.style.transformOrigin = '0 0';
      body.style.transform = m;
    } else {
      body.style.left = px(Math.min(...held.map((q) => q[0])) - side);
      body.style.top = px(Math.min(...held.map((q) => q[1])) - topB);
    }
  } else if (Math.abs(PHONE_TILT.turn) > 0.3 || Math.abs(PHONE_TILT.slant) > 0.3) {
    const {s} = g;
    const a = (PHONE_TILT.turn * Math.PI) / 180;
    const b = ((PHONE_TILT.turn + PHONE_TILT.slant) * Math.PI) / 180;
    const f = (v) => v.toFixed(4);
    body.style.transformOrigin = `${px(s.x + s.w / 2 - (g.panelX - side))} ${px(s.y + s.h / 2 - (g.panelTop - topB))}`;
    body.style.transform = `matrix(${f(Math.cos(a))}, ${f(Math.sin(a))}, ${f(-Math.sin(b))}, ${f(Math.cos(b))}, 0, 0)`;
  }
}

// The pieces, held and sorted. A redraw or replay (`again`) shows what the last reading settled on, without counting
// it again.
function settledPieces(g, P, pieces, again, now) {
  if (again) return PHONE_LAST.shown || pieces;
  const {chatId, colW, inPanel} = g;
  if (g.quad && !P.list) pieces = heldPieces(chatId, pieces, colW, now, (p) => inPanel(p)[1]);
  else pieces = pieces.slice().sort((a, b) => (b.title ? 1 : 0) - (a.title ? 1 : 0) || a.rect[1] - b.rect[1]);
  if (P.list) pieces = listRows(chatId, pieces, colW, now, inPanel);
  PHONE_LAST.shown = pieces;
  return pieces;
}

// Cards and photos inside messages, on the flat screen only: each gets the message it belongs to (owned: message
// piece → [{kind, r, p}]); cardOf holds the pieces drawn as cards, lonePhotos the photos of no message. Also sets
// g.margin, the bubbles' distance from the screen's sides.
function piecesInMessages(g, P, pieces) {
  const {quad, fs, inPanel} = g;
  g.margin = 0.3 * g.pad;
  if (quad) {
    const xs = pieces.filter((p) => !p.title && !p.label && !isOwnPiece(p)).map((p) => (p.box ? p.box[0] : inPanel(p)[0]));
    if (xs.length) g.margin = Math.max(0.3 * g.pad, Math.min(...xs));
  }
  const chatPieces = quad && !P.list ? pieces.filter((p) => !p.title && !p.label && !p.boxed && hasText(p.ar)) : [];
  const owned = new Map();
  const cardOf = new Set();
  const ownBy = (m, x) => (owned.get(m) || owned.set(m, []).get(m)).push(x);
  const wordsBottom = (m) => inPanel(m)[1] + inPanel(m)[3];
  if (chatPieces.length) {
    const known = PHONE_CARDS.get(g.chatId) || new Set();
    capped(PHONE_CARDS).set(g.chatId, known);
    for (const p of chatPieces) {
      const t = String(p.ar).trim();
      if (!/^[\x20-\x7E]+$/.test(t) || t.split(/\s+/).length > 5) continue;
      const [, y] = inPanel(p);
      let m = null;
      for (const q of chatPieces) {
        if (q === p || cardOf.has(q) || inPanel(q)[1] >= y) continue;
        const qb = q.box ? q.box[1] + q.box[3] : wordsBottom(q);
        if (qb <= y + 0.2 * fs && (!m || qb > m.b)) m = {q, b: qb};
      }
      if (!m || (y - m.b > 3 * fs && !known.has(t))) continue;
      known.add(t);
      cardOf.add(p);
      const [cx, cy, cw, ch] = inPanel(p);
      ownBy(m.q, {kind: 'card', r: [cx - 0.9 * fs, cy - 0.55 * fs, cw + 1.8 * fs, ch + 1.1 * fs], p});
    }
  }
  const lonePhotos = quad ? photosInMessages(g, P, chatPieces, cardOf, ownBy) : [];
  return {owned, cardOf, lonePhotos};
}

// The photos of the flat screen: each joins the message whose words end just above it and that it lies within, and
// sits below those words; the others are returned, lone.
function photosInMessages(g, P, chatPieces, cardOf, ownBy) {
  const {fs, inPanel} = g;
  const wordsBottom = (m) => inPanel(m)[1] + inPanel(m)[3];
  const lonePhotos = [];
  const bubbleOf = (m) => (m.box ? m.box : [inPanel(m)[0] - 0.7 * fs, inPanel(m)[1], inPanel(m)[2] + 1.4 * fs, inPanel(m)[3]]);
  for (const uv of Array.isArray(P.photos) ? P.photos : []) {
    const u = rectOf(uv);
    if (!u) continue;
    const r = [u.x * g.qw, u.y * g.qh, u.w * g.qw, u.h * g.qh];
    let best = null;
    for (const m of chatPieces) {
      if (cardOf.has(m)) continue;
      const wb = wordsBottom(m);
      const d = Math.abs(r[1] - wb);
      const bb = bubbleOf(m);
      const [mx, my, mw] = inPanel(m);
      if (d > 3 * fs || mx >= r[0] + r[2] || r[0] >= mx + mw) continue;
      if (r[0] < bb[0] - 0.08 * g.colW || r[0] + r[2] > bb[0] + bb[2] + 0.08 * g.colW) continue;
      if (my > r[1] + r[3] / 2) continue;
      if (!best || d < best.d) best = {m, d, wb};
    }
    if (best) {
      r[1] = Math.max(r[1], best.wb + 0.3 * fs);
      ownBy(best.m, {kind: 'photo', r});
    } else {
      lonePhotos.push(r);
    }
  }
  return lonePhotos;
}

// The title bar, the list's rows and the bubbles, top to bottom; the bubbles' words then fitted. Returns the foot of
// what was drawn and the cards to draw over their messages.
function drawPieces(panel, g, P, pieces, extras) {
  const {fs, pad} = g;
  const cards = [];
  const bubbles = [];
  let below = 0;
  for (const p of pieces) {
    const [x, y] = g.inPanel(p);
    if (p.title) {
      drawTitleBar(panel, g, p);
      below = 2.6 * fs;
    } else if (P.list) {
      if (!hasText(p.ar) && !p.name && !p.avatar) continue;
      below = drawRow(panel, p, g.chatId, g.quad, g.colW, fs, pad, g.pitch, x, y, below, g.font);
    } else if (hasText(p.ar) && !extras.cardOf.has(p)) {
      below = drawBubble(panel, g, p, extras.owned.get(p) || [], cards, bubbles, below);
    }
  }
  fitBubbles(g.chatId, bubbles, fs);
  return {below, cards};
}

// The chat's title bar across the screen's top: back arrow, name, avatar.
function drawTitleBar(panel, g, p) {
  const {fs} = g;
  const bar = textEl('div', '', {
    position: 'absolute', left: '0', top: '0', width: px(g.colW), height: px(2.6 * fs), display: 'flex',
    alignItems: 'center', gap: px(0.5 * fs), padding: `0 ${px(g.pad)}`, boxSizing: 'border-box', direction: 'ltr',
    background: colorOr(p.bg, '#f4f4f7'), borderBottom: '1px solid rgba(0,0,0,0.12)', fontFamily: g.font,
    fontSize: px(fs), color: '#1e1f24',
  });
  bar.appendChild(textEl('span', '‹', {color: '#3d6fe0', fontSize: px(1.6 * fs), lineHeight: '1'}));
  bar.appendChild(textEl('span', textHtml(hasText(p.ar) ? p.ar : p.name), {flex: '1', textAlign: 'center', fontWeight: '700', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis'}));
  if (picOk(p.avatar)) bar.appendChild(picture(p.avatar, 1.9 * fs, {width: px(1.9 * fs), borderRadius: '50%', objectFit: 'cover'}));
  panel.appendChild(bar);
}

// Whether a message sits at the screen's end (the player's own): a message read on the other side three times in a
// row moves there.
function heldEnd(chatId, p) {
  const mine = isOwnPiece(p);
  const endKey = `${chatId}|${p.ar}`;
  const e = PHONE_END.get(endKey);
  if (!e) {
    capped(PHONE_END).set(endKey, {end: mine, other: 0});
    return mine;
  }
  if (e.end === mine) {
    e.other = 0;
    return mine;
  }
  if (++e.other >= 3) Object.assign(e, {end: mine, other: 0});
  return e.end;
}

// One message: a boxed notice, a centred label or a bubble (on the flat screen shaped behind its words, grown to
// hold its photos and cards, which go to `cards`). Bubbles whose words are to be fitted go to `bubbles`. Returns
// the new foot of what was drawn.
function drawBubble(panel, g, p, inside, cards, bubbles, below) {
  const {chatId, colW, fs, pad, quad} = g;
  const [x, y, w, h] = g.inPanel(p);
  // The bubble's style is gathered first and written once.
  const st = {
    position: 'absolute', fontFamily: g.font, fontSize: px(0.94 * fs), lineHeight: '1.4', whiteSpace: 'pre-wrap',
    color: colorOr(p.fg, '#2b2d34'), maxWidth: px(colW - 2 * pad), boxSizing: 'border-box', direction: dir(),
    textAlign: 'start', unicodeBidi: 'plaintext',
  };
  const el = document.createElement('div');
  const words = withEmoji(p.ar, p.emoji);
  if (hasText(p.name)) el.appendChild(textEl('b', esc(p.name) + ' ', {}));
  addHtml(el, words);
  panel.appendChild(el);
  // What the bubble's fit depends on: its look without the font size, and its words.
  const fitOf = () => {
    const {fontSize, ...look} = st;
    return {el, key: `${JSON.stringify(look)}\n${p.name ?? ''}\n${words}`};
  };
  const label = !!p.label;
  const end = heldEnd(chatId, p);
  messageLook(g, p, el, st, end, w);
  let top = Math.max(y - 0.4 * fs, below + 0.25 * fs);
  if (quad && label) top = holdBox(`${chatId}|label|${p.ar}`, [0, top, 0, 0], colW)[1];
  st.top = px(top);
  if (!quad || label || p.boxed) {
    setStyle(el, st);
    if (!label && !p.boxed) bubbles.push(fitOf());
    return Math.max(below, top + el.offsetHeight);
  }
  let b = p.box ? p.box.slice() : [x - 0.7 * fs, y - 0.4 * fs, w + 1.4 * fs, h + 0.8 * fs];
  for (const o of inside) {
    // The bubble grows to hold its photo or card; the words then sit at its top.
    const m = o.kind === 'photo' ? 0.4 * fs : 0.5 * fs;
    const x1 = Math.min(b[0], o.r[0] - m);
    const y1 = Math.min(b[1], o.r[1] - m);
    b = [x1, y1, Math.max(b[0] + b[2], o.r[0] + o.r[2] + m) - x1, Math.max(b[1] + b[3], o.r[1] + o.r[3] + m) - y1];
    if (o.kind === 'card') cards.push(o);
  }
  b[2] = Math.min(b[2], colW - 0.6 * pad);
  b[0] = end ? colW - g.margin - b[2] : g.margin;
  b[0] = clamp(b[0], 0.3 * pad, colW - 0.3 * pad - b[2]);
  b[1] = clamp(b[1], 0.3 * pad, Math.max(0.3 * pad, g.th - 0.3 * pad - b[3]));
  b = holdBox(`${chatId}|${p.ar}`, b, colW);
  Object.assign(st, {
    left: px(b[0]), top: px(b[1]), width: px(b[2]), height: px(b[3]), overflow: 'hidden', background: 'transparent',
    padding: `${px(0.35 * fs)} ${px(0.7 * fs)}`, outline: 'none', boxShadow: 'none', border: 'none',
  });
  if (p.pending) {
    st.direction = 'ltr';
    st.opacity = '0.75';
  }
  setStyle(el, st);
  bubbleShape(panel, b, end, colorOr(p.bg, '#f8f9fb'), validColor(p.edge) ? p.edge.trim() : '', fs);
  if (!p.pending && !inside.some((o) => o.kind === 'photo')) bubbles.push(fitOf());
  return Math.max(below, b[1] + b[3]);
}

// The look of a boxed notice (a dot before its words), a centred label or a plain bubble at its end of the screen
// (its width held while it changes by 15 % or less), added to the style st.
function messageLook(g, p, el, st, end, w) {
  const {chatId, colW, fs, pad} = g;
  if (p.boxed) {
    Object.assign(st, {
      left: px(pad), width: px(colW - 2 * pad), background: colorOr(p.bg, '#e9e9ee'), border: '1px solid rgba(0,0,0,0.12)',
      borderRadius: px(0.25 * fs), fontWeight: '600', padding: `${px(0.35 * fs)} ${px(0.7 * fs)}`,
    });
    el.insertBefore(textEl('span', '', {display: 'inline-block', width: px(0.6 * fs), height: px(0.6 * fs), borderRadius: '50%', background: '#9cc3ee', marginInlineEnd: px(0.4 * fs)}), el.firstChild);
  } else if (p.label) {
    Object.assign(st, {left: '50%', transform: 'translateX(-50%)', fontSize: px(0.85 * fs), fontWeight: '600', textAlign: 'center', whiteSpace: 'pre-wrap'});
  } else {
    const wideKey = `${chatId}|${p.ar}`;
    let wide = Math.round(Math.min(colW - 2 * pad, w + 1.4 * fs));
    const was = PHONE_WIDE.get(wideKey);
    if (was && Math.abs(wide - was) <= 0.15 * was) wide = was;
    else capped(PHONE_WIDE).set(wideKey, wide);
    Object.assign(st, {
      background: colorOr(p.bg, '#f8f9fb'), borderRadius: px(end ? 0.9 * fs : 0.45 * fs),
      padding: `${px(0.35 * fs)} ${px(0.7 * fs)}`, width: px(wide),
    });
    if (validColor(p.edge)) st.outline = `${px(Math.max(2, 0.12 * fs))} solid ${p.edge.trim()}`;
    st.left = px(end ? colW - pad - wide : pad);
  }
}

// The cards inside messages, each with its icon: the sticker on the card's line left of its words, remembered once
// found.
function drawCards(panel, g, cards, stickers) {
  const {chatId, fs} = g;
  for (const o of cards) {
    const t = String(o.p.ar).trim();
    const b = holdBox(`${chatId}|card|${t}`, o.r, g.colW);
    const el = textEl('div', '', {
      position: 'absolute', left: px(b[0]), top: px(b[1]), width: px(b[2]), height: px(b[3]), boxSizing: 'border-box',
      display: 'flex', alignItems: 'center', gap: px(0.4 * fs), padding: `0 ${px(0.9 * fs)}`, direction: 'ltr',
      background: 'rgba(0,0,0,0.045)', border: '1px solid rgba(0,0,0,0.08)', borderRadius: px(0.3 * fs),
      fontFamily: g.font, fontWeight: '700', fontSize: px(0.95 * fs), whiteSpace: 'nowrap', overflow: 'hidden',
      color: '#2b2d34',
    });
    const iconKey = `${chatId}|${t}`;
    const [cx, cy, , ch] = g.inPanel(o.p);
    const st = stickers.find((k) => k.r[0] + k.r[2] <= cx + 1 && k.r[1] < cy + ch && cy < k.r[1] + k.r[3]);
    if (st) capped(PHONE_CARD_ICON).set(iconKey, st.png);
    const icon = PHONE_CARD_ICON.get(iconKey);
    if (icon) el.appendChild(picture(icon, 0.72 * b[3]));
    el.appendChild(textEl('span', esc(t), {}));
    panel.appendChild(el);
  }
}

// Photos of no message: a plain box of the other person's colour behind each, under everything else.
function drawLonePhotos(panel, g, lonePhotos, otherBg) {
  const {fs, colW} = g;
  for (const r of lonePhotos) {
    const b = holdBox(nearKey(`${g.chatId}|photo`, r, colW), [r[0] - 0.45 * fs, r[1] - 0.45 * fs, r[2] + 0.9 * fs, r[3] + 0.9 * fs], colW);
    panel.insertBefore(textEl('div', '', {
      position: 'absolute', left: px(b[0]), top: px(b[1]), width: px(b[2]), height: px(b[3]), background: otherBg,
      borderRadius: px(0.45 * fs),
    }), panel.firstChild);
  }
}

// Lone emojis: each sticker beside no piece, in a small bubble of the other person's colour. Returns the new foot of
// what was drawn.
function drawLoneStickers(panel, g, pieces, stickers, otherBg, below) {
  const {fs, colW} = g;
  for (const k of stickers) {
    const hit = pieces.some((p) => {
      if (p.title) return false;
      const [, y, , h] = g.inPanel(p);
      return y < k.r[1] + k.r[3] && k.r[1] < y + h;
    });
    if (hit) continue;
    const b = holdBox(nearKey(`${g.chatId}|sticker`, k.r, colW), [k.r[0] - 0.45 * fs, k.r[1] - 0.45 * fs, k.r[2] + 0.9 * fs, k.r[3] + 0.9 * fs], colW);
    const el = textEl('div', '', {
      position: 'absolute', left: px(b[0]), top: px(b[1]), width: px(b[2]), height: px(b[3]), boxSizing: 'border-box',
      padding: px(0.45 * fs), background: otherBg, borderRadius: px(0.45 * fs),
    });
    el.appendChild(picture(k.png, k.r[3], {width: px(k.r[2])}));
    panel.appendChild(el);
    below = Math.max(below, b[1] + b[3]);
  }
  return below;
}

// A bubble's shape: one rounded box whose bottom corner runs out into a tail, behind the words.
function bubbleShape(panel, b, end, fill, edge, fs) {
  const [x, y, w, h] = b;
  const r = Math.min(0.45 * fs, w / 2, h / 2);
  const tw = 0.6 * fs;
  const th = Math.max(0, Math.min(0.8 * fs, h - r));
  const ow = edge ? Math.max(1.5, 0.1 * fs) : 0;
  const m = tw + Math.max(1.5, 0.1 * fs) + 1;
  const f = (v) => (v + m).toFixed(2);
  const d = end ?
      `M${f(r)} ${f(0)}H${f(w - r)}Q${f(w)} ${f(0)} ${f(w)} ${f(r)}V${f(h - th)}Q${f(w)} ${f(h)} ${f(w + tw)} ${f(h)}H${f(r)}Q${f(0)} ${f(h)} ${f(0)} ${f(h - r)}V${f(r)}Q${f(0)} ${f(0)} ${f(r)} ${f(0)}Z` :
      `M${f(r)} ${f(0)}H${f(w - r)}Q${f(w)} ${f(0)} ${f(w)} ${f(r)}V${f(h - r)}Q${f(w)} ${f(h)} ${f(w - r)} ${f(h)}H${f(-tw)}Q${f(0)} ${f(h)} ${f(0)} ${f(h - th)}V${f(r)}Q${f(0)} ${f(0)} ${f(r)} ${f(0)}Z`;
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('width', (w + 2 * m).toFixed(2));
  svg.setAttribute('height', (h + 2 * m).toFixed(2));
  Object.assign(svg.style, {position: 'absolute', left: px(x - m), top: px(y - m), pointerEvents: 'none'});
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  path.setAttribute('d', d);
  path.setAttribute('fill', fill);
  if (edge) {
    path.setAttribute('stroke', edge);
    path.setAttribute('stroke-width', ow.toFixed(2));
  }
  svg.appendChild(path);
  panel.insertBefore(svg, panel.firstChild);
}

// What earlier drawings learnt about a bubble's fit (FIT_SEEN), by its look and content without the font size: the
// largest size it fitted at and the smallest it did not. A chat redrawn with the same words and held boxes is thus
// sized without laying it out again.

// One text size for the chat's bubbles; a bubble that cannot fit at 0.75 of the full size gets its own. Each bubble
// comes with the key of its look and words.
function fitBubbles(chatId, bubbles, fs) {
  if (!bubbles.length) return;
  const els = bubbles.map((b) => b.el);
  const full = 1.15 * fs;
  const floor = 0.75 * full;
  const seen = bubbles.map(({key: k}) => {
    let m = FIT_SEEN.get(k);
    if (!m) capped(FIT_SEEN).set(k, (m = {ok: 0, bad: Infinity}));
    return m;
  });
  const known = (n, v) => (v <= seen[n].ok ? true : v >= seen[n].bad ? false : null);
  const fitsNow = (el, n, v) => {
    const yes = el.scrollHeight - el.clientHeight <= 1 && el.scrollWidth - el.clientWidth <= 1;
    if (yes) seen[n].ok = Math.max(seen[n].ok, v);
    else seen[n].bad = Math.min(seen[n].bad, v);
    return yes;
  };
  // Whether each of the bubbles numbered ns fits at its size in vs: the ones not known yet are all sized first and
  // measured after, so that one layout serves them all.
  const fitAt = (ns, vs) => {
    const out = ns.map((n, i) => known(n, vs[i]));
    const ask = ns.filter((n, i) => out[i] === null);
    ask.forEach((n) => (els[n].style.fontSize = px(vs[ns.indexOf(n)])));
    ns.forEach((n, i) => {
      if (out[i] === null) out[i] = fitsNow(els[n], n, vs[i]);
    });
    return out;
  };
  const all = els.map((_, n) => n);
  let size = PHONE_SIZE.get(chatId) || full;
  if (size < full) {
    const up = Math.min(full, 1.12 * size);
    if (fitAt(all, all.map(() => up)).every(Boolean)) size = up;
  }
  const own = new Map();
  const first = fitAt(all, all.map(() => size));
  // The bubbles that do not fit are searched together: nine halvings, each one layout for all of them.
  const miss = all.filter((n) => !first[n]);
  const lo = miss.map(() => 0.4 * fs);
  const hi = miss.map(() => size);
  for (let i = 0; i < 9 && miss.length; i++) {
    const mid = miss.map((_, j) => (lo[j] + hi[j]) / 2);
    fitAt(miss, mid).forEach((yes, j) => {
      if (yes) lo[j] = mid[j];
      else hi[j] = mid[j];
    });
  }
  // In the chat's order: a bubble that fits at 0.75 of the full size or more sets the chat's size, a smaller one
  // keeps its own.
  miss.forEach((n, j) => {
    if (lo[j] >= size) return;
    if (lo[j] >= floor) size = lo[j];
    else own.set(n, lo[j]);
  });
  capped(PHONE_SIZE).set(chatId, size);
  els.forEach((el, n) => (el.style.fontSize = px(own.has(n) ? own.get(n) : size)));
}

// Chat list rows: a row read badly or missed for a moment keeps its place.
function listRows(chatId, pieces, colW, now, inPanel) {
  const rowKey = (p) => `${p.name ?? ''}|${p.label ? p.ar ?? '' : ''}`;
  const recent = [...PHONE_ROWS.values()].filter((r) => now - r.at < 700);
  const overlaps = (a, b) => {
    const [, ay, , ah] = inPanel(a);
    const [, by, , bh] = inPanel(b);
    return ay < by + bh && by < ay + ah;
  };
  let out = pieces.filter((p) => p.title || p.name || !recent.some((r) => r.p.name && overlaps(p, r.p)));
  for (const [k, r] of PHONE_ROWS) {
    if (now - r.at >= 700) PHONE_ROWS.delete(k);
    else if (!out.some((p) => rowKey(p) === k) && !out.some((p) => overlaps(p, r.p))) out.push(r.p);
  }
  for (const p of out) if (!p.title && (p.name || p.label) && pieces.includes(p)) capped(PHONE_ROWS).set(rowKey(p), {p, at: now});
  return out.sort((a, b) => (b.title ? 1 : 0) - (a.title ? 1 : 0) || a.rect[1] - b.rect[1]);
}
function drawRow(panel, p, chatId, quad, colW, fs, pad, pitch, x, y, below, font) {
  if (p.label && !p.name) {
    const top = quad ? holdBox(`${chatId}|head|${p.ar}`, [0, y, 0, 0], colW)[1] : Math.max(y - 0.6 * fs, below + 0.3 * fs);
    const el = textEl('div', '', {position: 'absolute', left: px(pad), top: px(top), color: '#7a7c88', fontSize: px(0.9 * fs), fontFamily: font, direction: dir(), display: 'flex', gap: px(0.4 * fs), alignItems: 'center'});
    el.appendChild(textEl('span', textHtml(p.ar), {}));
    if (picOk(p.badge)) el.appendChild(picture(p.badge, fs));
    panel.appendChild(el);
    return Math.max(below, top + el.offsetHeight);
  }
  const rh = quad ? (pitch ? Math.max(0.9 * pitch, 2.6 * fs) : 3.4 * fs) : 0;
  let b;
  if (quad) {
    const top = y - 0.27 * rh;
    b = holdBox(`${chatId}|row|${Math.round(top / (0.08 * colW))}`, [0.03 * colW, top, 0.94 * colW, rh], colW);
  } else {
    const key = `${chatId}|row|${p.name || p.ar}`;
    b = holdBox(key, [pad, Math.max(y - 0.6 * fs, below + 0.3 * fs), colW - 2 * pad, 0], colW);
  }
  const el = textEl('div', '', {
    position: 'absolute', left: px(b[0]), top: px(b[1]), width: px(b[2]), display: 'flex', alignItems: 'center',
    gap: px(0.5 * fs), boxSizing: 'border-box', fontFamily: font, fontSize: px(fs), direction: dir(),
    background: quad ? 'rgba(255,255,255,0.55)' : colorOr(p.bg, '#f4f4f7'), borderRadius: px(quad ? 0.2 * fs : 0.12 * fs),
    boxShadow: '0 1px 2px rgba(0,0,0,0.08)', padding: quad ? `0 ${px(0.5 * fs)}` : `${px(0.3 * fs)} ${px(0.6 * fs)}`,
  });
  if (quad) el.style.height = px(b[3]);
  if (validColor(p.edge)) el.style.border = `${px(Math.max(2, 0.12 * fs))} solid ${p.edge.trim()}`;
  const av = quad ? 0.72 * b[3] : 2.9 * fs;
  el.appendChild(picOk(p.avatar) ? picture(p.avatar, av, {width: px(av), borderRadius: '50%', objectFit: 'cover'}) :
      textEl('div', '', {width: px(av), height: px(av), borderRadius: '50%', background: '#c9cad3', flex: 'none'}));
  const words = textEl('div', '', {flex: '1', minWidth: '0'});
  words.appendChild(textEl('div', textHtml(p.name), {fontWeight: '700', color: '#24252c', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis'}));
  const msg = textEl('div', '', {fontSize: px(0.92 * fs), color: '#6a6c77', minHeight: px(1.3 * fs), whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis'});
  if (hasText(p.ar)) addHtml(msg, withEmoji(p.ar, p.emoji));
  else if (picOk(p.preview)) msg.appendChild(picture(p.preview, 1.3 * fs));
  words.appendChild(msg);
  el.appendChild(words);
  if (picOk(p.badge)) el.appendChild(picture(p.badge, 1.2 * fs));
  panel.appendChild(el);
  return Math.max(below, b[1] + el.offsetHeight);
}

// The live view's pages (TV, stream recording): a positioned band of the view, and one read area's line drawn into
// `layer` from the view document `s` on a W x H stage.
export function viewBand(x, y, w, h) {
  const d = document.createElement('div');
  d.className = 'band';
  d.style.left = x + 'px';
  d.style.top = y + 'px';
  d.style.width = w + 'px';
  d.style.height = h + 'px';
  return d;
}

export function drawViewArea(layer, a, s, W, H, k, probe) {
  const shown = s.shown || {};
  const covers = s.covers || {};
  const ev = shown[a.id];
  const cover = covers[a.id] || null;
  const hasLine = ev && Array.isArray(ev.segments) && ev.segments.length > 0;
  if (a.enabled === false || !(hasLine || cover)) return;
  const px = {x: a.x * W, y: a.y * H, w: a.w * W, h: a.h * H};
  const r = rectFor(a.placement, px, W, H, a);
  const band = viewBand(r.x, r.y, r.w, r.h);
  const inner = document.createElement('div');
  band.appendChild(inner);
  layer.appendChild(band);
  anchor(band, a.placement, a);
  const opts = s.profile_opts || {};
  const fx = s.area_fx || {};
  const ride = ridePlace(a, s.areas, fx, opts, shown, covers, W, H,
    (o, e) => measureBox(probe, o, s.style, opts, e, k, H, o.w * W));
  drawLine(inner, a, {style: s.style, opts, fxAll: fx, ev: ev || {segments: []}, cover, k, sizeH: H,
    place: {W, H, ox: r.x, oy: r.y, areaW: px.w, areaH: px.h, ride}});
}
