// The drawing library, second part (after draw_text.js): where a read area's line goes and how it is drawn, and
// redrawing what is already shown.
import {MATCH_FACTOR, atText, capped, clamp, matchedPx, plainOf, rectFor, renderBox, segHtml,
    steady, styleOf} from './draw_text.js';

// ---- where a line goes ----
export const COVER = 'translation_cover';
export const FOLLOW = 'translation_follow';
export const COVER_MATCH = 0.92;
const COVER_LINE = 1.18;
const BOX_PAD = {left: 0.65, right: 1.2, bottom: 0.65, gap: 0.3};
const COVER_PAD = {side: 0.8, top: 0.5, bottom: 0.5};
const SAME_LINE_MS = 100;
const RIDE_GAP = 0.35;
const RIDE_HOLD = 0.5;
const LINE_DEFAULT = 0.025;

export const coverLook = (opts) => !!(opts && opts.more && opts.more[COVER] === true);
export const followLook = (opts) => !(opts && opts.more && opts.more[FOLLOW] === false);
export const coverMatch = (a) => (a && a.id === 'subtitles' ? MATCH_FACTOR : COVER_MATCH);
const sameLine = (a, b) => a != null && b != null && Math.abs(a - b) < SAME_LINE_MS;

export function look(area, style, opts, tb) {
  if (!coverLook(opts) || !tb || area.placement === 'under_text') return {placement: area.placement, style, area};
  return {
    placement: 'on_text',
    style: {...(style || {}), bg_color: '#000000', bg_opacity: 1, line_height: COVER_LINE},
    area: {...area, background: ''},
  };
}

export function fxOf(all, id) {
  const fx = {cover_min: true, cover_early: true, fade_ms: 0};
  const own = all && all[id];
  if (own && typeof own === 'object')
    for (const [k, v] of Object.entries(own))
      if (v !== null && v !== undefined) fx[k] = v;
  fx.fade_ms = clamp(Number(fx.fade_ms) || 0, 0, 2000);
  if (typeof fx.stack_up !== 'boolean') fx.stack_up = id === 'subtitles';
  if (typeof fx.ride !== 'boolean') fx.ride = id === 'subtitles' || id === 'instructions';
  if (typeof fx.accent !== 'boolean') fx.accent = false;
  if (typeof fx.reviewed_only !== 'boolean') fx.reviewed_only = id === 'instructions';
  if (typeof fx.cover_min !== 'boolean') fx.cover_min = true;
  if (typeof fx.cover_early !== 'boolean') fx.cover_early = true;
  return fx;
}

const box4 = (b) => (Array.isArray(b) ? b : b ? [b.x, b.y, b.w, b.h] : null);
function unite(a, b) {
  const x = Math.min(a[0], b[0]);
  const y = Math.min(a[1], b[1]);
  return [x, y, Math.max(a[0] + a[2], b[0] + b[2]) - x, Math.max(a[1] + a[3], b[1] + b[3]) - y];
}

// The black box of one area over time: the same line's box never shrinks, and a line not yet translated keeps the
// box that was up, grown over the new English.
const covered = new Map();
function coverFor(cov, r) {
  if (!cov || cov.key == null) return r;
  const was = covered.get(cov.key);
  let own = r;
  let held = null;
  if (was && sameLine(was.id, cov.id)) {
    own = unite(r, was.own);
    held = cov.early ? was.held : null;
  } else if (was && cov.early) {
    held = was.held ? unite(was.own, was.held) : was.own;
  }
  covered.set(cov.key, {id: cov.id || 0, own, held});
  return held ? unite(own, held) : own;
}

function around(t, g, l, W, H) {
  const m = (l || t[3]) * H;
  let r = [
    t[0] * W - COVER_PAD.side * m, t[1] * H - COVER_PAD.top * m, t[2] * W + 2 * COVER_PAD.side * m,
    t[3] * H + (COVER_PAD.top + COVER_PAD.bottom) * m
  ];
  if (g) r = unite(r, [g[0] * W, g[1] * H, g[2] * W, g[3] * H]);
  return r;
}

function setPlace(box, p) {
  const s = box.style;
  s.position = 'absolute';
  s.bottom = '';
  s.left = p.left;
  s.top = p.top;
  s.transform = p.transform || '';
  s.width = p.width || '';
  s.minWidth = p.minWidth || '';
  s.minHeight = p.minHeight || '';
  s.maxWidth = p.maxWidth || 'none';
  s.margin = '0';
}

function placeOnText(box, tb, lineH, W, H, ox, oy, gb, cov) {
  const lh = (lineH || tb[3]) * H;
  let r = [tb[0] * W - BOX_PAD.left * lh, tb[1] * H, tb[2] * W + 2 * BOX_PAD.left * lh, tb[3] * H];
  let minH = 0;
  if (cov && cov.min) {
    r = around(tb, gb, lineH, W, H);
    const also = cov.also;
    const atb = also && box4(also.text_box);
    if (atb) r = unite(r, around(atb, box4(also.game_box), also.line_h, W, H));
    r = coverFor(cov, r);
    minH = r[3];
  }
  const maxW = Math.max(0.6 * W, r[2]);
  setPlace(box, {
    left: r[0] + r[2] / 2 - ox + 'px',
    top: r[1] + r[3] - oy + 'px',
    transform: 'translate(-50%, -100%)',
    width: 'max-content',
    minWidth: r[2] + 'px',
    minHeight: minH ? minH + 'px' : '',
    maxWidth: maxW + 'px',
  });
  // No more lines than the English, never narrower than the box that hides it; two speakers' lines stay as they are.
  const rows = Math.round(tb[3] / (lineH || tb[3]));
  const inner = box.firstElementChild;
  if (rows >= 2 && inner && !inner.querySelector('br')) {
    inner.style.width = 'max-content';
    inner.style.maxWidth = 'none';
    const one = inner.getBoundingClientRect().width;
    const line = parseFloat(getComputedStyle(inner).lineHeight) || lh;
    inner.style.textWrap = 'balance';
    inner.style.width = '';
    inner.style.maxWidth = '';
    if (one > 0 && lh > 0) {
      const cs = getComputedStyle(box);
      const innerW = r[2] - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0);
      for (let w = Math.max(Math.ceil(one / rows), 4 * lh, innerW);; w += lh / 2) {
        const ww = Math.min(w, maxW);
        inner.style.width = ww + 'px';
        if (inner.getBoundingClientRect().height <= rows * line + 1 || ww >= maxW) break;
      }
    }
  }
  return r;
}

export function placeUnderText(box, tb, lineH, W, H, ox, oy) {
  const lh = (lineH || tb[3]) * H;
  const left = tb[0] * W - BOX_PAD.left * lh;
  const right = (tb[0] + tb[2]) * W + BOX_PAD.right * lh;
  const bottom = (tb[1] + tb[3]) * H + BOX_PAD.bottom * lh;
  setPlace(box, {
    left: left - ox + 'px',
    top: bottom + BOX_PAD.gap * lh - oy + 'px',
    width: 'max-content',
    maxWidth: Math.max(right - left, 60) + 'px',
  });
}

// Places a box drawn at its English text ("on_text", "under_text", else above the text). `at` says where:
//   textBox, gameBox  the reading's text and game boxes (fractions of the frame; either may be absent)
//   lineH             the reading's line height (fraction of the frame; 0 or absent: the text box's own)
//   W, H              the frame's size in pixels; ox, oy the box's offset parent's origin in the frame
//   areaW, areaH      the area's size in pixels
//   cover             the cover options of "on_text" (min, also, key, id, early), or null
// Returns the rectangle an "on_text" box covers, in frame pixels; else null.
export function placeAtText(box, placement, at) {
  const {lineH, W, H, ox, oy, areaW, areaH} = at;
  const tb = box4(at.textBox);
  const gb = box4(at.gameBox);
  const cov = at.cover;
  if (placement === 'on_text' && tb) return placeOnText(box, tb, lineH, W, H, ox, oy, gb, cov);
  if (placement === 'under_text') {
    if (gb) {
      const lh = (lineH || (tb && tb[3]) || 0.03) * H;
      setPlace(box, {
        left: gb[0] * W - ox + 'px',
        top: (gb[1] + gb[3]) * H + BOX_PAD.gap * lh - oy + 'px',
        width: Math.max(gb[2] * W, 60) + 'px',
      });
    } else if (tb) {
      placeUnderText(box, tb, lineH, W, H, ox, oy);
    } else {
      setPlace(box, {left: '0px', top: areaH + 'px'});
    }
    return null;
  }
  if (tb) {
    const lh = (lineH || tb[3]) * H;
    setPlace(box, {
      left: (tb[0] + tb[2] / 2) * W - ox + 'px',
      top: tb[1] * H - BOX_PAD.gap * lh - oy + 'px',
      transform: 'translate(-50%, -100%)',
      width: 'max-content',
      maxWidth: Math.max(areaW, 60) + 'px',
    });
    return null;
  }
  setPlace(box, {
    left: '50%',
    top: '',
    transform: 'translateX(-50%)',
    width: 'max-content',
    maxWidth: Math.max(areaW, 60) + 'px',
  });
  box.style.top = '';
  box.style.bottom = areaH + 'px';
  return null;
}

// Riding translations move up with stacking English lines as one block above it.
const rideAt = new Map();
export function ridePlace(a, areas, fxAll, opts, shown, seen, W, H, measure) {
  if (coverLook(opts) || !followLook(opts) || !fxOf(fxAll, a.id).ride) return null;
  const on = (areas || []).filter((x) => x && x.enabled !== false);
  const lead = on.find((x) => {
    const f = fxOf(fxAll, x.id);
    return f.ride && f.stack_up;
  }) ||
      a;
  const cov = seen && seen[lead.id];
  const sh = shown && shown[lead.id];
  let src = null;
  if (cov && box4(cov.text_box))
    src = cov;
  else if (sh && sh.segments && sh.segments.length && box4(sh.text_box))
    src = sh;
  const lh = ((src && src.line_h) || LINE_DEFAULT) * H;
  let top = (lead.y + lead.h) * H - 2.2 * lh;
  if (src) {
    top = box4(src.text_box)[1] * H;
    const held = rideAt.get(lead.id);
    if (held !== undefined && Math.abs(held - top) < RIDE_HOLD * lh) top = held;
    rideAt.set(lead.id, top);
  }
  let bottom = top - RIDE_GAP * lh;
  if (a.id === lead.id) {
    for (const o of on) {
      if (o.id === lead.id || !fxOf(fxAll, o.id).ride) continue;
      const ev = shown && shown[o.id];
      if (ev && ev.segments && ev.segments.length) bottom -= measure(o, ev) + RIDE_GAP * lh;
    }
  }
  return {bottom, cx: (lead.x + lead.w / 2) * W, maxW: Math.max(lead.w * W, 60)};
}

function placeRide(box, spot, fadeMs, ox, oy) {
  setPlace(box, {
    left: spot.cx - ox + 'px',
    top: spot.bottom - oy + 'px',
    transform: 'translate(-50%, -100%)',
    width: 'max-content',
    maxWidth: spot.maxW + 'px',
  });
  box.style.textAlign = 'center';
  box.style.transition = (fadeMs > 0 ? `opacity ${fadeMs}ms ease-out, ` : '') + 'top 90ms ease-out';
}

export function measureBox(probe, a, baseStyle, opts, ev, k, sizeH, maxW) {
  const L = look(a, styleOf(a, baseStyle), opts, null);
  renderBox(
      probe, ev.segments, L.style, k, a.font_scale || 1, L.placement, L.area, matchedPx(a, ev.line_h, sizeH),
      {probe: true});
  const s = probe.style;
  s.position = 'absolute';
  s.visibility = 'hidden';
  s.left = s.top = '0px';
  s.width = 'max-content';
  s.maxWidth = maxW + 'px';
  const h = probe.getBoundingClientRect().height;
  s.display = 'none';
  return h;
}

// Slot-kept lines: one box per part of the translation, newest on top; a gone slot keeps its height.
const kept = new Map();
function slotParts(ev) {
  const slots = ev.slots;
  if (!Array.isArray(slots) || !slots.length) return null;
  if (slots.length === 1) return [ev.segments];
  const parts = [[]];
  for (const s of ev.segments) {
    if (Array.isArray(s) && s[0] === '\n' && s[1] == null)
      parts.push([]);
    else
      parts[parts.length - 1].push(s);
  }
  return parts.length === slots.length ? parts : null;
}

function drawSlots(box, a, ev, parts, spot, fadeMs, lh, ox, oy) {
  let st = kept.get(a.id);
  if (!st || st.run !== ev.slot_run) {
    st = {run: ev.slot_run, bottom: spot.bottom, h: {}, text: {}};
    kept.set(a.id, st);
  }
  st.bottom = Math.min(st.bottom, spot.bottom);
  const s = box.style;
  const lookKeys = ['background', 'padding', 'borderRadius', 'border', 'borderImage', 'boxShadow'];
  const saved = {};
  for (const key of lookKeys) {
    saved[key] = s[key];
    s[key] = key === 'padding' || key === 'borderRadius' ? '0' : 'none';
  }
  s.background = 'transparent';
  const bySlot = new Map();
  ev.slots.forEach((slot, i) => bySlot.set(Number(slot), parts[i]));
  const top = Math.max(...ev.slots.map(Number), 0);
  box.innerHTML = '';
  const live = [];
  const fades = [];
  for (let slot = top; slot >= 0; slot--) {
    const el = document.createElement('div');
    el.style.margin = slot === top ? '0 auto' : `${0.2 * lh}px auto 0`;
    const part = bySlot.get(slot);
    if (part) {
      el.innerHTML = segHtml(part, true);
      for (const key of lookKeys) el.style[key] = saved[key];
      el.style.width = 'fit-content';
      el.style.maxWidth = '100%';
      const text = plainOf(part);
      if (fadeMs > 0 && text !== st.text[slot]) {
        el.style.opacity = '0';
        fades.push(el);
      }
      st.text[slot] = text;
      live.push([slot, el]);
    } else {
      el.style.visibility = 'hidden';
      el.style.height = (st.h[slot] !== undefined ? st.h[slot] : 1.6 * lh) + 'px';
    }
    box.appendChild(el);
  }
  placeRide(box, {...spot, bottom: st.bottom}, 0, ox, oy);
  for (const [slot, el] of live) st.h[slot] = el.getBoundingClientRect().height;
  for (const el of fades) {
    void el.offsetWidth;
    el.style.transition = `opacity ${fadeMs}ms ease-out`;
    el.style.opacity = '1';
  }
}

const PLACE_KEYS = ['position', 'left', 'top', 'transform', 'width', 'minWidth', 'minHeight', 'maxWidth'];
const placed = new Map();

// Draws area `a`'s line into `box`; true when the box shows. `line` holds:
//   style     the profile's base style; opts the profile's options; fxAll the areas' effects by id
//   ev        the area's shown reading (segments, text_box, game_box, line_h, at), or absent
//   cover     the area's early cover reading, or null
//   k         the font scale of the frame; sizeH the frame's height for the matched text size
//   place     where: W, H, ox, oy, areaW, areaH, and noBoxes, ride, whole
export function drawLine(box, a, line) {
  const {style: baseStyle, opts, fxAll, cover, k, sizeH, place: P} = line;
  const fx = fxOf(fxAll, a.id);
  const ev = line.ev || {};
  const has = Array.isArray(ev.segments) && ev.segments.length > 0;
  const early = !has && !!cover && coverLook(opts) && fx.cover_early && !P.noBoxes;
  const src = has ? ev : early ? cover : null;
  if (!src) {
    renderBox(box, [], styleOf(a, baseStyle), k, a.font_scale || 1, a.placement, a, 0, {});
    kept.delete(a.id);
    covered.delete(a.id);
    placed.delete(a.id);
    return false;
  }
  const tb = P.noBoxes ? null : steady(a.id + '|text', box4(src.text_box));
  const gbox = P.noBoxes ? null : steady(a.id + '|game', box4(src.game_box));
  const L = look(a, styleOf(a, baseStyle), opts, tb);
  const parts = has && P.ride && !atText(L.placement) ? slotParts(ev) : null;
  if (!parts) kept.delete(a.id);
  const factor = L.placement === 'on_text' ? coverMatch(a) : 0;
  renderBox(
      box, has ? ev.segments : [], L.style, k, a.font_scale || 1, L.placement, L.area,
      matchedPx(a, src.line_h, sizeH, factor), {fadeMs: parts ? 0 : fx.fade_ms, empty: early, accent: fx.accent});
  let rect = null;
  if (parts) {
    drawSlots(box, a, ev, parts, P.ride, fx.fade_ms, (src.line_h || LINE_DEFAULT) * P.H, P.ox, P.oy);
  } else if (atText(L.placement)) {
    const also = has && cover && coverLook(opts) && fx.cover_early && (fx.stack_up || sameLine(cover.at, ev.at)) ?
        cover :
        null;
    rect = placeAtText(box, L.placement, {
      textBox: tb,
      gameBox: gbox,
      lineH: src.line_h,
      W: P.W,
      H: P.H,
      ox: P.ox,
      oy: P.oy,
      areaW: P.areaW,
      areaH: P.areaH,
      cover: {min: early || fx.cover_min, also, key: a.id, id: src.at, early},
    });
  } else if (P.ride) {
    placeRide(box, P.ride, fx.fade_ms, P.ox, P.oy);
  } else if (P.whole) {
    const r = rectFor(a.placement, {x: a.x * P.W, y: a.y * P.H, w: a.w * P.W, h: a.h * P.H}, P.W, P.H, a);
    placeRide(box, {bottom: r.y + r.h, cx: r.x + r.w / 2, maxW: r.w}, 0, P.ox, P.oy);
  }
  if (has && !P.ride) {
    const key = [
      plainOf(ev.segments),
      `${P.W}x${P.H}`,
      String(src.line_h),
      tb ? tb.map((v) => Math.round(v * 200)).join(',') : '',
      rect ? rect.map((v) => Math.round(v)).join(',') : '',
    ].join('|');
    const was = placed.get(a.id);
    if (was && was.key === key)
      for (const p of PLACE_KEYS) box.style[p] = was.style[p];
    else
      placed.set(a.id, {key, style: Object.fromEntries(PLACE_KEYS.map((p) => [p, box.style[p]]))});
  } else if (!has) {
    placed.delete(a.id);
  }
  return box.style.display !== 'none';
}

// ---- redrawing what is already shown ----
// Pages and phones are drawn again on every reading, mostly the same. A drawing is built after the one shown; each
// new piece shaped like the shown one at its place (same elements, same order) is copied onto it, attributes and
// text, and dropped, so that an unchanged drawing lays nothing out again and a moved piece only moves.
function sameShape(a, b) {
  if (a.nodeType !== b.nodeType || a.nodeName !== b.nodeName) return false;
  const ac = a.childNodes;
  const bc = b.childNodes;
  if (ac.length !== bc.length) return false;
  for (let i = 0; i < ac.length; i++) if (!sameShape(ac[i], bc[i])) return false;
  return true;
}
function copyOnto(a, b) {
  if (a.nodeType === 3) {
    if (a.data !== b.data) a.data = b.data;
    return;
  }
  if (a.nodeType !== 1) return;
  const aa = a.attributes;
  const ba = b.attributes;
  if (aa.length === 1 && ba.length === 1 && aa[0].name === ba[0].name) {
    if (aa[0].value !== ba[0].value) aa[0].value = ba[0].value;
  } else {
    for (let i = aa.length - 1; i >= 0; i--) if (!b.hasAttribute(aa[i].name)) a.removeAttribute(aa[i].name);
    for (let i = 0; i < ba.length; i++) if (a.getAttribute(ba[i].name) !== ba[i].value) a.setAttribute(ba[i].name, ba[i].value);
  }
  for (let i = 0; i < a.childNodes.length; i++) copyOnto(a.childNodes[i], b.childNodes[i]);
}
// root holds the shown nodes, then the new drawing. Returns the node now showing each new root piece.
export function keepShown(root, shown) {
  const was = new Set(shown);
  const fresh = [...root.childNodes].filter((n) => !was.has(n));
  const now = new Map();
  shown.forEach((n, i) => {
    const f = fresh[i];
    if (!f) n.remove();
    else if (n.parentNode === root && sameShape(n, f)) {
      copyOnto(n, f);
      f.remove();
      now.set(f, n);
    } else {
      n.replaceWith(f);
    }
  });
  return (f) => now.get(f) || f;
}
// Sizes measured earlier, by the measured element's look (without its place) and content: a steady page is placed
// without laying it out. Fonts arriving change the measures, so then the table is forgotten.
const SIZE_SEEN = new Map();
export const FIT_SEEN = new Map();
let fontsChanged = 0;
export const fontChanges = () => fontsChanged;  // read by the game pages' redraw check
if (typeof document !== 'undefined' && document.fonts && document.fonts.addEventListener) {
  document.fonts.addEventListener('loading', () => fontsChanged++);
  document.fonts.addEventListener('loadingdone', () => {
    fontsChanged++;
    SIZE_SEEN.clear();
    FIT_SEEN.clear();
  });
}
const PLACE_CSS = /(?:^|\s)(?:left|top|right|bottom|visibility): [^;]*;/g;
export function seenSize(el, kind, measure) {
  const k = `${kind}\n${el.style.cssText.replace(PLACE_CSS, '')}\n${el.innerHTML}`;
  if (SIZE_SEEN.has(k)) return SIZE_SEEN.get(k);
  const v = measure();
  capped(SIZE_SEEN).set(k, v);
  return v;
}
