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

  return {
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
    // Shared with the game pages, buttons and phones: text with icon markers, colour reading and the ink measure.
    _dir: dir,
    _fallback: fallback,
    _latinRuns: latinRuns,
    _withIcons: withIcons,
    _rgbOf: rgbOf,
    _validColor: validColor,
    _inkOffset: inkOffset,
  };
})();
