// The drawing library of every page that shows translations (overlay windows, the main window's preview, the TV and
// stream-recording pages): one global `AS`, built once. Text and boxes first, then where a read area's line goes and
// how it is drawn. Every function draws into elements the caller owns; the tables below live as long as the page.
'use strict';

const AS = (() => {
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

  function setLang(code) {
    lang = code ? String(code) : 'ar';
  }
  const dir = () => (RTL.has(lang) ? 'rtl' : 'ltr');
  const fallback =
      () => [...(SCRIPT_FONTS[lang] || []).map((f) => `"${f}"`), '"Segoe UI"', 'Tahoma', 'sans-serif'].join(', ');
  // A family name from the settings, quoted for a CSS font list (quotes and backslashes cannot close it).
  const quoteFamily = (f) => `"${String(f).replace(/["\\]/g, '')}"`;

  // ---- escaping and segments ----
  const ENTITY = {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'};
  function esc(s) {
    return String(s ?? '').replace(/[&<>"']/g, (c) => ENTITY[c]);
  }

  // Latin words, prices and addresses keep their own order inside right-to-left text: each run is one isolate.
  const LATIN =
      /[A-Za-z0-9](?:[A-Za-z0-9$+\/™%&_-]|[.,](?=[A-Za-z0-9])|['’](?=\s*[A-Za-z0-9])|\s+(?=['’]?[A-Za-z0-9]))*[$+%™]?/g;
  function latinRuns(s) {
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
  const textHtml = (s) => (dir() === 'rtl' ? latinRuns(s) : esc(s));

  // Game page text with icon markers ⟦n⟧: a marker whose picture is a PNG data address becomes the picture.
  function withIcons(s, icons) {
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
  function validColor(c) {
    if (typeof c !== 'string') return false;
    const s = c.trim();
    if (/^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(s)) return true;
    if (RGB_RE.test(s)) return true;
    if (!/^[a-z]{3,30}$/i.test(s)) return false;
    return typeof CSS === 'undefined' || CSS.supports('color', s);
  }
  // Six hex digits, with or without "#", as [r, g, b]; anything else is black.
  function rgbOf(c) {
    const m = /^#?([0-9a-f]{6})$/i.exec(String(c ?? '').trim());
    if (!m) return [0, 0, 0];
    const n = parseInt(m[1], 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  // Icons come only from picture data addresses or the app's own files.
  const iconSrcOk = (s) =>
      /^data:image\//i.test(s) || (/^\/?[A-Za-z0-9_\-./]+$/.test(s) && !s.includes('..') && !s.startsWith('//'));

  const DIM = '#9a9a9a';
  function segHtml(segments, keepColors = true) {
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
  const plainOf = (segments) =>
      (segments || [])
          .map(
              (s) =>
                  (Array.isArray(s) ? (s[1] != null && String(s[1]).startsWith('icon:') ? '🎮' : String(s[0] ?? '')) :
                                      ''))
          .join('')
          .trim();

  // ---- the steady-box filter ----
  const STEADY = {on: true, dx: 0.005, dy: 0.007, holdMs: 300};
  const steadyBoxes = new Map();
  function steady(key, r) {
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

  // ---- regions and alignment ----
  const clamp = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);
  const styleOf = (area, base) => (area && area.style ? area.style : base);

  function rectFor(placement, a, cw, ch, area) {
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

  function alignOf(placement, area) {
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

  const atText = (p) => p === 'under_text' || p === 'above_text' || p === 'on_text';

  function anchor(container, placement, area) {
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

  const MATCH_FACTOR = 1.2;
  const SIZE_OF = {instructions: 0.8};
  function matchedPx(area, lineH, frameH, factor) {
    if (!area || !area.match_size || !lineH) return 0;
    return lineH * frameH * (factor || MATCH_FACTOR) * (SIZE_OF[area.id] || 1) * (area.font_scale || 1);
  }

  // ---- the translation box ----
  const lastText = new Map();
  const num = (v, d = 0) => (typeof v === 'number' && isFinite(v) ? v : d);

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
  function inkOffset(el, text) {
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

  function renderBox(box, segments, style, k, fontScale, placement, area, fontPx, o = {}) {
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
    s.fontFamily = `${quoteFamily((area && area.font_family) || style.font_family || 'Tajawal')}, ${fallback()}`;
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

  // ---- where a line goes ----
  const COVER = 'translation_cover';
  const FOLLOW = 'translation_follow';
  const COVER_MATCH = 0.92;
  const COVER_LINE = 1.18;
  const BOX_PAD = {left: 0.65, right: 1.2, bottom: 0.65, gap: 0.3};
  const COVER_PAD = {side: 0.8, top: 0.5, bottom: 0.5};
  const SAME_LINE_MS = 100;
  const RIDE_GAP = 0.35;
  const RIDE_HOLD = 0.5;
  const LINE_DEFAULT = 0.025;

  const coverLook = (opts) => !!(opts && opts.more && opts.more[COVER] === true);
  const followLook = (opts) => !(opts && opts.more && opts.more[FOLLOW] === false);
  const coverMatch = (a) => (a && a.id === 'subtitles' ? MATCH_FACTOR : COVER_MATCH);
  const sameLine = (a, b) => a != null && b != null && Math.abs(a - b) < SAME_LINE_MS;

  function look(area, style, opts, tb) {
    if (!coverLook(opts) || !tb || area.placement === 'under_text') return {placement: area.placement, style, area};
    return {
      placement: 'on_text',
      style: {...(style || {}), bg_color: '#000000', bg_opacity: 1, line_height: COVER_LINE},
      area: {...area, background: ''},
    };
  }

  function fxOf(all, id) {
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

  function placeUnderText(box, tb, lineH, W, H, ox, oy) {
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

  function placeAtText(box, placement, tb, lineH, W, H, ox, oy, areaW, areaH, gb, cov) {
    tb = box4(tb);
    gb = box4(gb);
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
  function ridePlace(a, areas, fxAll, opts, shown, seen, W, H, measure) {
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

  function measureBox(probe, a, baseStyle, opts, ev, k, sizeH, maxW) {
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

  function drawLine(box, a, baseStyle, opts, fxAll, ev, cover, k, sizeH, P) {
    const fx = fxOf(fxAll, a.id);
    ev = ev || {};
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
      rect = placeAtText(
          box, L.placement, tb, src.line_h, P.W, P.H, P.ox, P.oy, P.areaW, P.areaH, gbox,
          {min: early || fx.cover_min, also, key: a.id, id: src.at, early});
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
  function keepShown(root, shown) {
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
  const FIT_SEEN = new Map();
  let fontsChanged = 0;
  if (typeof document !== 'undefined' && document.fonts && document.fonts.addEventListener) {
    document.fonts.addEventListener('loading', () => fontsChanged++);
    document.fonts.addEventListener('loadingdone', () => {
      fontsChanged++;
      SIZE_SEEN.clear();
      FIT_SEEN.clear();
    });
  }
  const PLACE_CSS = /(?:^|\s)(?:left|top|right|bottom|visibility): [^;]*;/g;
  function seenSize(el, kind, measure) {
    const k = `${kind}\n${el.style.cssText.replace(PLACE_CSS, '')}\n${el.innerHTML}`;
    if (SIZE_SEEN.has(k)) return SIZE_SEEN.get(k);
    const v = measure();
    capped(SIZE_SEEN).set(k, v);
    return v;
  }

  // ---- game pages and buttons ----
  // Everything here comes from the engine's reading of a game page: colours are used only when valid, pictures only as
  // picture data addresses, family names only as plain names, and every text goes in escaped.
  const colorOr = (c, d) => (validColor(c) ? String(c).trim() : d);
  const picOk = (s) => typeof s === 'string' && /^data:image\//i.test(s);
  const plainFamily = (f) => (typeof f === 'string' && f.trim() && !/["'\\;]/.test(f) ? f.trim() : '');
  const fontList = (f) => (plainFamily(f) ? `${quoteFamily(plainFamily(f))}, ${fallback()}` : fallback());
  const hasText = (s) => typeof s === 'string' && s.trim() !== '';
  const shadowOf = (fs) => `0 ${(0.05 * fs).toFixed(1)}px ${(0.08 * fs).toFixed(1)}px rgba(0,0,0,0.8)`;
  function outlineOf(fs) {
    const d = Math.max(1, 0.06 * fs);
    const dirs = [[1, 0], [-1, 0], [0, 1], [0, -1], [1, 1], [1, -1], [-1, 1], [-1, -1]];
    return dirs.map(([x, y]) => `${(x * d).toFixed(1)}px ${(y * d).toFixed(1)}px 0 #000`).join(', ');
  }
  const isRect = (r) => r && typeof r === 'object' && [r.x, r.y, r.w, r.h].every((v) => typeof v === 'number' && isFinite(v));
  const px = (v) => `${v}px`;

  // Inline styles are written as one declaration list: one parse instead of one per property.
  const CSS_NAME = new Map();
  const cssName = (k) => CSS_NAME.get(k) ||
      CSS_NAME.set(k, k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()).replace(/^webkit-/, '-webkit-')).get(k);
  function setStyle(e, set) {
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
  function picture(src, size, set = {}) {
    const img = document.createElement('img');
    img.src = src;
    Object.assign(img.style, {height: px(size), width: 'auto', flex: 'none'}, set);
    return img;
  }
  // Markup into an element: plain text without the parser when it holds no tag or entity.
  const UNESC = {'&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'"};
  function addHtml(e, html) {
    if (!html) return e;
    if (html.includes('<') || /&(?!amp;|lt;|gt;|quot;|#39;)/.test(html)) e.insertAdjacentHTML('beforeend', html);
    else e.appendChild(document.createTextNode(html.replace(/&(?:amp|lt|gt|quot|#39);/g, (m) => UNESC[m])));
    return e;
  }
  function textEl(tag, html, set) {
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
    const at = fontsChanged;
    const refit = () => {
      if (!tabs[0].el.isConnected || (fontsChanged === at && document.fonts.status !== 'loading')) return;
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
  function renderScreen(root, L, reasonSegs, opts) {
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
      sig = JSON.stringify([W, H, lang, fontsChanged, opts, reasonSegs ?? null, L, pieces.labels.map((x) => x.r),
        pieces.menu.map((x) => x.r), pieces.cards.map((x) => x.r), pieces.bs.map((x) => [x.text, x.icon]), pieces.title],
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

  function renderButtons(root, L, opts) {
    if (L && Array.isArray(L.buttons) && L.buttons.length) renderScreen(root, L, null, opts);
    else root.innerHTML = '';
  }

  // ---- emojis and pictures in chat text ----
  // Picture slots "{n}": a run of slots in a row stays on one line as one span.
  function withEmoji(text, pics) {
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
  function emojiFont() {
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
  function emojiText(parent, text) {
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

  // ---- the help box ----
  const HELP_BG = 'linear-gradient(90deg, rgba(3,3,6,0.98) 0%, rgba(7,7,10,0.97) 20%, rgba(10,10,14,0.91) 35%, ' +
      'rgba(14,14,18,0.885) 50%, rgba(19,19,23,0.85) 65%, rgba(21,21,26,0.83) 80%, rgba(26,26,32,0.81) 100%)';
  const rectOf = (r) => (Array.isArray(r) && r.length === 4 && r.every((v) => typeof v === 'number' && isFinite(v)) ?
      {x: r[0], y: r[1], w: r[2], h: r[3]} : null);
  function renderHelp(root, Hb) {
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
  function renderChat(root, C) {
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

  function renderPhoneRead(root, P) {
    const W = root.clientWidth;
    const H = root.clientHeight;
    const R = P && P.read;
    const s0 = P && rectOf(P.screen);
    if (!W || !H || !R || !s0) return;
    const items = (Array.isArray(R.items) ? R.items : []).filter((it) => it && READ_KINDS.has(it.k) &&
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
    for (let n = 0; n < 12 && stack.scrollHeight > stack.clientHeight + 1; n++) {
      fs *= 0.94;
      stack.style.fontSize = px(fs);
    }
    for (const b of stack.querySelectorAll('[data-tail]')) tailShape(b, fs);
  }

  // ---- the second phone ----
  // Readings of the game's phone are noisy; these tables hold what was drawn until readings agree on a change.
  const PHONE_TILT = {turn: 0, slant: 0, at: 0, side: null};
  const PHONE_QUAD = {q: null, aspect: 0};
  const PHONE_LAST = {P: null, at: 0, shown: null};
  const PHONE_TITLE = {p: null};
  const PHONE_BOX = new Map();
  const PHONE_FIT = new Map();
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
  const capped = (m) => {
    if (m.size > 4000) m.clear();
    return m;
  };

  // A box kept as first drawn: a near reading changes nothing, a different one wins after five readings in a row.
  function holdBox(key, b, colW) {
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
  function nearKey(base, b, colW) {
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
  function matrix3d(src, dst) {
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

  function renderPhone(root, P, fit = 1, again = false) {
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

  function drawPhone(root, P, fit, again, replay, begin) {
    const now = Date.now();
    let pieces = P && Array.isArray(P.pieces) ? P.pieces.filter((p) => p && typeof p === 'object') : [];
    if (!pieces.length) {
      if (!replay && PHONE_LAST.P && now - PHONE_LAST.at < 700) drawPhone(root, PHONE_LAST.P, 1, false, true, begin);
      return;
    }
    if (!again && !replay) {
      const title = pieces.find((p) => p.title);
      if (title) PHONE_TITLE.p = title;
      else if (P.list) PHONE_TITLE.p = null;
      else if (PHONE_TITLE.p) pieces = [PHONE_TITLE.p, ...pieces];
      P = {...P, pieces};
      PHONE_LAST.P = P;
      PHONE_LAST.at = now;
    }
    const W = root.clientWidth;
    const H = root.clientHeight;
    if (!W || !H) return;
    const screen = rectOf(P.screen);

    // The flat layout: the phone's screen straightened out, every piece at its place on it.
    const Q = Array.isArray(P.quad) && P.quad.length === 4 && P.quad.every((q) => Array.isArray(q) && q.length >= 2) ?
        P.quad.map(([x, y]) => [num(x) * W, num(y) * H]) : null;
    const quad = !!Q && pieces.every((p) => rectOf(p.uv));
    const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]);
    let qw0 = 0;
    let qw = 0;
    let qh = 0;
    if (quad) {
      qw0 = (dist(Q[0], Q[1]) + dist(Q[3], Q[2])) / 2;
      const qh0 = (dist(Q[0], Q[3]) + dist(Q[1], Q[2])) / 2;
      const aspect = qw0 > 0 ? qh0 / qw0 : 1;
      if (!PHONE_QUAD.aspect || Math.abs(aspect / PHONE_QUAD.aspect - 1) > 0.03) PHONE_QUAD.aspect = aspect;
      qw = 360;
      qh = 360 * PHONE_QUAD.aspect;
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
        if (!again && !replay) PHONE_LAST.P = P;
      }
    } else if (!screen) {
      return;
    }
    pieces = pieces.filter((p) => rectOf(p.rect));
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

    const ys = pieces.filter((p) => p.avatar || p.name).map((p) => inPanel(p)[1]).sort((a, b) => a - b);
    const steps = ys.slice(1).map((y, i) => y - ys[i]).filter((d) => d > 4).sort((a, b) => a - b);
    let pitch = steps.length ? steps[Math.floor(steps.length / 2)] : 0;
    if (quad) pitch = holdBox(`${P.list ? 'list' : 'chat'}|pitch`, [pitch], 720)[0];

    const titleP = pieces.find((p) => p.title);
    const chatId = P.list ? 'list' : titleP && hasText(titleP.ar) ? titleP.ar : '';

    if (quad && !replay && !again) {
      const was = PHONE_SCROLL.y.get(chatId) || new Map();
      const ys1 = new Map();
      const shifts = [];
      for (const p of pieces) {
        if (p.title) continue;
        const k = `${p.name ?? ''}|${p.ar ?? ''}`;
        const y = inPanel(p)[1];
        if (was.has(k)) shifts.push(Math.abs(y - was.get(k)));
        ys1.set(k, y);
      }
      capped(PHONE_SCROLL.y).set(chatId, ys1);
      shifts.sort((a, b) => a - b);
      if (shifts.length && shifts[Math.floor(shifts.length / 2)] > 0.015 * qh) {
        for (const k of [...PHONE_BOX.keys()]) if (k.startsWith(chatId + '|')) PHONE_BOX.delete(k);
        PHONE_PIECE.delete(chatId);
        PHONE_SIZE.delete(chatId);
      }
    }

    const chatKey = `${chatId}|${pieces.length}|${pieces.reduce((n, p) => n + String(p.ar ?? '').length, 0)}`;
    if (!again) fit = PHONE_FIT.get(chatKey) || 1;
    const base = quad ? 0.045 * colW : Math.max(11, 0.04 * colW);
    const fs = Math.max(quad ? 0.025 * colW : 8, Math.min(base, P.list && pitch ? pitch / 4.3 : Infinity) * fit);
    const pad = 0.5 * fs;

    // The body and the lit screen.
    const bodyW = colW + 2 * side;
    const bodyH = th + topB + botB;
    const body = textEl('div', '', {
      position: 'absolute', left: px(panelX - side), top: px(panelTop - topB), width: px(bodyW), height: px(bodyH),
      borderRadius: px(Math.max(6, 0.12 * colW)), background: 'linear-gradient(135deg, #3a3b3f 0%, #1d1e21 45%, #0e0f11 100%)',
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

    if (!again && !replay) {
      const f = PHONE_TILT.at ? 0.35 : 1;
      PHONE_TILT.turn += (num(P.turn) - PHONE_TILT.turn) * f;
      PHONE_TILT.slant += (num(P.slant) - PHONE_TILT.slant) * f;
      PHONE_TILT.at = now;
    }
    if (quad) {
      const ux = dist(Q[0], Q[1]) > 0 ? [(Q[1][0] - Q[0][0]) / dist(Q[0], Q[1]), (Q[1][1] - Q[0][1]) / dist(Q[0], Q[1])] : [1, 0];
      const shift = (qw0 * (1 + (2 * side) / qw) + gap) * (left ? -1 : 1);
      const target = Q.map((q) => [q[0] + ux[0] * shift, q[1] + ux[1] * shift]);
      if (!again && !replay) {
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
      const a = (PHONE_TILT.turn * Math.PI) / 180;
      const b = ((PHONE_TILT.turn + PHONE_TILT.slant) * Math.PI) / 180;
      const f = (v) => v.toFixed(4);
      body.style.transformOrigin = `${px(s.x + s.w / 2 - (panelX - side))} ${px(s.y + s.h / 2 - (panelTop - topB))}`;
      body.style.transform = `matrix(${f(Math.cos(a))}, ${f(Math.sin(a))}, ${f(-Math.sin(b))}, ${f(Math.cos(b))}, 0, 0)`;
    }

    // The pieces, held and sorted.
    // A redraw or replay shows what the last reading settled on, without counting it again.
    if (again || replay) {
      if (PHONE_LAST.shown) pieces = PHONE_LAST.shown;
    } else {
      if (quad && !P.list) pieces = heldPieces(chatId, pieces, colW, now, (p) => inPanel(p)[1]);
      else pieces = pieces.slice().sort((a, b) => (b.title ? 1 : 0) - (a.title ? 1 : 0) || a.rect[1] - b.rect[1]);
      if (P.list) pieces = listRows(chatId, pieces, colW, now, inPanel);
      PHONE_LAST.shown = pieces;
    }

    let margin = 0.3 * pad;
    if (quad) {
      const xs = pieces.filter((p) => !p.title && !p.label && !isOwnPiece(p)).map((p) => (p.box ? p.box[0] : inPanel(p)[0]));
      if (xs.length) margin = Math.max(0.3 * pad, Math.min(...xs));
    }
    // Cards and photos inside messages, on the flat screen only: each gets the message it belongs to.
    const chatPieces = quad && !P.list ? pieces.filter((p) => !p.title && !p.label && !p.boxed && hasText(p.ar)) : [];
    const owned = new Map();  // message piece → [{kind, r, p}]
    const cardOf = new Set();
    const ownBy = (m, x) => (owned.get(m) || owned.set(m, []).get(m)).push(x);
    const wordsBottom = (m) => inPanel(m)[1] + inPanel(m)[3];
    const bubbleOf = (m) => (m.box ? m.box : [inPanel(m)[0] - 0.7 * fs, inPanel(m)[1], inPanel(m)[2] + 1.4 * fs, inPanel(m)[3]]);
    if (chatPieces.length) {
      const known = PHONE_CARDS.get(chatId) || new Set();
      capped(PHONE_CARDS).set(chatId, known);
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
    const lonePhotos = [];
    if (quad) {
      for (const uv of Array.isArray(P.photos) ? P.photos : []) {
        const u = rectOf(uv);
        if (!u) continue;
        const r = [u.x * qw, u.y * qh, u.w * qw, u.h * qh];
        let best = null;
        for (const m of chatPieces) {
          if (cardOf.has(m)) continue;
          const wb = wordsBottom(m);
          const d = Math.abs(r[1] - wb);
          const bb = bubbleOf(m);
          const [mx, my, mw] = inPanel(m);
          if (d > 3 * fs || mx >= r[0] + r[2] || r[0] >= mx + mw) continue;
          if (r[0] < bb[0] - 0.08 * colW || r[0] + r[2] > bb[0] + bb[2] + 0.08 * colW) continue;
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
    }
    const cardsToDraw = [];
    let below = 0;
    const bubbles = [];
    const font = `"Noto Sans Arabic Medium", "Noto Sans Arabic", ${fallback()}`;
    for (const p of pieces) {
      const [x, y, w, h] = inPanel(p);
      if (p.title) {
        const bar = textEl('div', '', {
          position: 'absolute', left: '0', top: '0', width: px(colW), height: px(2.6 * fs), display: 'flex',
          alignItems: 'center', gap: px(0.5 * fs), padding: `0 ${px(pad)}`, boxSizing: 'border-box', direction: 'ltr',
          background: colorOr(p.bg, '#f4f4f7'), borderBottom: '1px solid rgba(0,0,0,0.12)', fontFamily: font,
          fontSize: px(fs), color: '#1e1f24',
        });
        bar.appendChild(textEl('span', '‹', {color: '#3d6fe0', fontSize: px(1.6 * fs), lineHeight: '1'}));
        bar.appendChild(textEl('span', textHtml(hasText(p.ar) ? p.ar : p.name), {flex: '1', textAlign: 'center', fontWeight: '700', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis'}));
        if (picOk(p.avatar)) bar.appendChild(picture(p.avatar, 1.9 * fs, {width: px(1.9 * fs), borderRadius: '50%', objectFit: 'cover'}));
        panel.appendChild(bar);
        below = 2.6 * fs;
        continue;
      }
      if (P.list) {
        if (!hasText(p.ar) && !p.name && !p.avatar) continue;
        below = drawRow(panel, p, chatId, quad, colW, fs, pad, pitch, x, y, below, font);
        continue;
      }
      if (!hasText(p.ar) || cardOf.has(p)) continue;
      // The bubble's style is gathered first and written once.
      const st = {
        position: 'absolute', fontFamily: font, fontSize: px(0.94 * fs), lineHeight: '1.4', whiteSpace: 'pre-wrap',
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
      const mine = isOwnPiece(p);
      const endKey = `${chatId}|${p.ar}`;
      const e = PHONE_END.get(endKey);
      let end = mine;
      if (!e) capped(PHONE_END).set(endKey, {end: mine, other: 0});
      else if (e.end !== mine) {
        if (++e.other >= 3) Object.assign(e, {end: mine, other: 0});
        end = e.end;
      } else {
        e.other = 0;
      }
      if (p.boxed) {
        Object.assign(st, {
          left: px(pad), width: px(colW - 2 * pad), background: colorOr(p.bg, '#e9e9ee'), border: '1px solid rgba(0,0,0,0.12)',
          borderRadius: px(0.25 * fs), fontWeight: '600', padding: `${px(0.35 * fs)} ${px(0.7 * fs)}`,
        });
        el.insertBefore(textEl('span', '', {display: 'inline-block', width: px(0.6 * fs), height: px(0.6 * fs), borderRadius: '50%', background: '#9cc3ee', marginInlineEnd: px(0.4 * fs)}), el.firstChild);
      } else if (label) {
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
      let top = Math.max(y - 0.4 * fs, below + 0.25 * fs);
      if (quad && label) top = holdBox(`${chatId}|label|${p.ar}`, [0, top, 0, 0], colW)[1];
      st.top = px(top);
      if (quad && !label && !p.boxed) {
        let b = p.box ? p.box.slice() : [x - 0.7 * fs, y - 0.4 * fs, w + 1.4 * fs, h + 0.8 * fs];
        const inside = owned.get(p) || [];
        for (const o of inside) {
          // The bubble grows to hold its photo or card; the words then sit at its top.
          const m = o.kind === 'photo' ? 0.4 * fs : 0.5 * fs;
          const x1 = Math.min(b[0], o.r[0] - m);
          const y1 = Math.min(b[1], o.r[1] - m);
          b = [x1, y1, Math.max(b[0] + b[2], o.r[0] + o.r[2] + m) - x1, Math.max(b[1] + b[3], o.r[1] + o.r[3] + m) - y1];
          if (o.kind === 'card') cardsToDraw.push(o);
        }
        b[2] = Math.min(b[2], colW - 0.6 * pad);
        b[0] = end ? colW - margin - b[2] : margin;
        b[0] = clamp(b[0], 0.3 * pad, colW - 0.3 * pad - b[2]);
        b[1] = clamp(b[1], 0.3 * pad, Math.max(0.3 * pad, th - 0.3 * pad - b[3]));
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
        below = Math.max(below, b[1] + b[3]);
      } else {
        setStyle(el, st);
        if (!label && !p.boxed) bubbles.push(fitOf());
        below = Math.max(below, top + el.offsetHeight);
      }
    }
    fitBubbles(chatId, bubbles, fs);

    const others = pieces.find((p) => !p.title && !p.label && hasText(p.ar) && !isOwnPiece(p) && validColor(p.bg));
    const otherBg = others ? others.bg.trim() : colorOr(P.screen_bg, '#f4f4f6');
    const stickers = quad && !P.list ? stickersOf(chatId, P, now) : [];
    for (const o of cardsToDraw) {
      const t = String(o.p.ar).trim();
      const b = holdBox(`${chatId}|card|${t}`, o.r, colW);
      const el = textEl('div', '', {
        position: 'absolute', left: px(b[0]), top: px(b[1]), width: px(b[2]), height: px(b[3]), boxSizing: 'border-box',
        display: 'flex', alignItems: 'center', gap: px(0.4 * fs), padding: `0 ${px(0.9 * fs)}`, direction: 'ltr',
        background: 'rgba(0,0,0,0.045)', border: '1px solid rgba(0,0,0,0.08)', borderRadius: px(0.3 * fs),
        fontFamily: font, fontWeight: '700', fontSize: px(0.95 * fs), whiteSpace: 'nowrap', overflow: 'hidden',
        color: '#2b2d34',
      });
      // Its icon: the sticker on the card's line left of its words, remembered once found.
      const iconKey = `${chatId}|${t}`;
      const [cx, cy, , ch] = inPanel(o.p);
      const st = stickers.find((k) => k.r[0] + k.r[2] <= cx + 1 && k.r[1] < cy + ch && cy < k.r[1] + k.r[3]);
      if (st) capped(PHONE_CARD_ICON).set(iconKey, st.png);
      const icon = PHONE_CARD_ICON.get(iconKey);
      if (icon) el.appendChild(picture(icon, 0.72 * b[3]));
      el.appendChild(textEl('span', esc(t), {}));
      panel.appendChild(el);
    }
    for (const r of lonePhotos) {
      const b = holdBox(nearKey(`${chatId}|photo`, r, colW), [r[0] - 0.45 * fs, r[1] - 0.45 * fs, r[2] + 0.9 * fs, r[3] + 0.9 * fs], colW);
      panel.insertBefore(textEl('div', '', {
        position: 'absolute', left: px(b[0]), top: px(b[1]), width: px(b[2]), height: px(b[3]), background: otherBg,
        borderRadius: px(0.45 * fs),
      }), panel.firstChild);
    }
    // Lone emojis: each sticker beside no piece, in a small bubble of the other person's colour.
    for (const k of stickers) {
      const hit = pieces.some((p) => {
        if (p.title) return false;
        const [, y, , h] = inPanel(p);
        return y < k.r[1] + k.r[3] && k.r[1] < y + h;
      });
      if (hit) continue;
      const b = holdBox(nearKey(`${chatId}|sticker`, k.r, colW), [k.r[0] - 0.45 * fs, k.r[1] - 0.45 * fs, k.r[2] + 0.9 * fs, k.r[3] + 0.9 * fs], colW);
      const el = textEl('div', '', {
        position: 'absolute', left: px(b[0]), top: px(b[1]), width: px(b[2]), height: px(b[3]), boxSizing: 'border-box',
        padding: px(0.45 * fs), background: otherBg, borderRadius: px(0.45 * fs),
      });
      el.appendChild(picture(k.png, k.r[3], {width: px(k.r[2])}));
      panel.appendChild(el);
      below = Math.max(below, b[1] + b[3]);
    }

    // Content past the screen's foot: draw again smaller, down to 0.55 of the size.
    const over = (below + pad) / th;
    if (!replay && over > 1.02 && fit > 0.55) {
      const next = fit * Math.max(0.55, Math.min(0.95, 1 / Math.sqrt(over)));
      capped(PHONE_FIT).set(chatKey, next);
      begin();
      drawPhone(root, P, next, true, false, begin);
    }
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
  function viewBand(x, y, w, h) {
    const d = document.createElement('div');
    d.className = 'band';
    d.style.left = x + 'px';
    d.style.top = y + 'px';
    d.style.width = w + 'px';
    d.style.height = h + 'px';
    return d;
  }

  function drawViewArea(layer, a, s, W, H, k, probe) {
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
    drawLine(inner, a, s.style, opts, fx, ev || {segments: []}, cover, k, H,
      {W, H, ox: r.x, oy: r.y, areaW: px.w, areaH: px.h, ride});
  }

  return {
    _phone: {PHONE_BOX, PHONE_FIT, PHONE_QUAD},
    STEADY,
    steady,
    setLang,
    styleOf,
    esc,
    segHtml,
    rectFor,
    alignOf,
    anchor,
    renderBox,
    matchedPx,
    COVER_MATCH,
    coverMatch,
    placeUnderText,
    atText,
    placeAtText,
    look,
    COVER,
    FOLLOW,
    fxOf,
    coverLook,
    followLook,
    drawLine,
    ridePlace,
    measureBox,
    renderScreen,
    renderButtons,
    renderHelp,
    renderPhone,
    viewBand,
    drawViewArea,
    // Shared with the game pages, buttons and phones: text with icon markers, colour reading and the ink measure.
    _dir: dir,
    _fallback: fallback,
    _latinRuns: latinRuns,
    _withIcons: withIcons,
    _rgbOf: rgbOf,
    _validColor: validColor,
    _inkOffset: inkOffset,
    _withEmoji: withEmoji,
    _emojiText: emojiText,
    _renderChat: renderChat,
    _renderPhoneRead: renderPhoneRead,
    _holdBox: holdBox,
    _nearKey: nearKey,
    _matrix3d: matrix3d,
  };
})();
