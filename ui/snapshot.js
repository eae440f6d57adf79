// The snapshot painter and viewer, shared by the main window and the LAN live page: a snapshot's picture
// painted with its translated text blocks over the English, a PNG of that painting, and the full-window viewer.

const HEX = /^#[0-9a-fA-F]{6}$/;
const RTL_LANGS = new Set(['ar', 'ur', 'fa']);
// Letters that stand alone in a line (a line may break between any two of them).
const CJK = /[\u3000-\u30FF\u4E00-\u9FFF\uFF00-\uFFEF]/;
const SCRIPT_FONTS = {
  hi: ['"Nirmala UI"'], bn: ['"Nirmala UI"'], ta: ['"Nirmala UI"'], te: ['"Nirmala UI"'], mr: ['"Nirmala UI"'],
  th: ['"Leelawadee UI"'],
  ja: ['"Yu Gothic UI"', '"Meiryo UI"', '"Hiragino Sans"', '"Noto Sans CJK JP"'],
};
const DEFAULT_LABELS = {translated: 'Translated', original: 'Original', save: 'Save', close: 'Close', folder: 'Open folder'};

export function fontList(lang) {
  return ['Tajawal', ...(SCRIPT_FONTS[lang] || []), '"Segoe UI"', '"Noto Sans"', 'Tahoma', 'sans-serif'].join(', ');
}
const isRtl = (lang) => RTL_LANGS.has(String(lang || ''));

// The words of a block in reading order: {text, color, glue}; `glue` joins a piece to the one before it without a
// space (the letters of a Japanese or Chinese run). Icons are skipped.
export function words(block) {
  const out = [];
  const segs = Array.isArray(block && block.segs) ? block.segs : [];
  const fg = block && typeof block.fg === 'string' ? block.fg : '#ffffff';
  for (const seg of segs) {
    if (!Array.isArray(seg)) continue;
    const [text, tag] = seg;
    if (typeof tag === 'string' && tag.startsWith('icon:')) continue;
    let color = fg;
    if (typeof tag === 'string' && HEX.test(tag)) color = tag;
    else if (typeof tag === 'string' && tag.startsWith('name:') && HEX.test(tag.slice(5))) color = tag.slice(5);
    for (const word of String(text ?? '').split(/\s+/)) {
      if (!word) continue;
      if (!CJK.test(word)) {
        out.push({text: word, color, glue: false});
        continue;
      }
      let first = true;
      let run = '';
      const flush = () => {
        if (!run) return;
        out.push({text: run, color, glue: !first});
        first = false;
        run = '';
      };
      for (const ch of word) {
        if (CJK.test(ch)) {
          flush();
          out.push({text: ch, color, glue: !first});
          first = false;
        } else {
          run += ch;
        }
      }
      flush();
    }
  }
  return out;
}

function loadPicture(src) {
  return new Promise((resolve, reject) => {
    if (typeof src !== 'string' || !src) {
      reject(new Error('picture'));
      return;
    }
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('picture'));
    img.src = src;
  });
}

let faceLoad = null;
function loadFace() {
  if (!faceLoad) {
    faceLoad = (document.fonts && document.fonts.load ? document.fonts.load('600 16px Tajawal') : Promise.resolve())
      .catch(() => {});
  }
  return faceLoad;
}

// Greedy lines of pieces no wider than `width`; each line is {pieces, width}.
function breakLines(ctx, pieces, width) {
  const space = ctx.measureText(' ').width;
  const lines = [];
  let line = {pieces: [], width: 0};
  for (const p of pieces) {
    const w = ctx.measureText(p.text).width;
    const add = line.pieces.length ? (p.glue ? 0 : space) : 0;
    if (line.pieces.length && line.width + add + w > width) {
      lines.push(line);
      line = {pieces: [], width: 0};
    }
    const gap = line.pieces.length && !p.glue ? space : 0;
    line.pieces.push({...p, w, gap});
    line.width += gap + w;
  }
  if (line.pieces.length) lines.push(line);
  return lines;
}

function luminance(hex) {
  const n = parseInt(hex.slice(1), 16);
  return 0.299 * ((n >> 16) & 255) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255);
}

function paintBlock(ctx, img, W, H, block, pieces, lang, style) {
  const lh = Math.max(8, Number(block.line_h) * H);
  const start = 0.95 * lh;
  if (!(start >= 7)) return;
  const r = Array.isArray(block.rect) ? block.rect.map(Number) : [];
  if (r.length < 4 || r.some((v) => !isFinite(v))) return;
  const rx = r[0] * W;
  const ry = r[1] * H;
  const rw = r[2] * W;
  const rh = r[3] * H;
  const pad = Math.max(3, 0.28 * lh);
  const bx = rx - pad;
  const by = ry - pad;
  const bw = rw + 2 * pad;
  const bh = rh + 2 * pad;
  const bg = typeof block.bg === 'string' && HEX.test(block.bg) ? block.bg : '#000000';

  ctx.save();
  ctx.beginPath();
  if (typeof ctx.roundRect === 'function') ctx.roundRect(bx, by, bw, bh, Math.min(8, pad));
  else ctx.rect(bx, by, bw, bh);
  ctx.clip();
  if (style === 'solid') {
    ctx.fillStyle = bg;
    ctx.fillRect(bx, by, bw, bh);
  } else {
    // Only the part of the picture around the box is blurred: three blur radii around it carry all that reaches
    // the box (the rest of a full-picture blur is clipped away anyway).
    const radius = Number(Math.max(6, 0.7 * lh).toFixed(1));
    const m = 3 * radius;
    const sx = Math.max(0, Math.floor(bx - m));
    const sy = Math.max(0, Math.floor(by - m));
    const ex = Math.min(W, Math.ceil(bx + bw + m));
    const ey = Math.min(H, Math.ceil(by + bh + m));
    ctx.filter = `blur(${radius}px)`;
    if (ex > sx && ey > sy) ctx.drawImage(img, sx, sy, ex - sx, ey - sy, sx, sy, ex - sx, ey - sy);
    ctx.filter = 'none';
    ctx.globalAlpha = 0.82;
    ctx.fillStyle = bg;
    ctx.fillRect(bx, by, bw, bh);
    ctx.globalAlpha = 1;
  }
  ctx.restore();

  const ax = bx + 0.4 * pad;
  const ay = by + 0.3 * pad;
  const aw = bw - 0.8 * pad;
  const ah = bh - 0.6 * pad;
  const family = fontList(lang);
  let size = start;
  let lines;
  for (;;) {
    ctx.font = `600 ${size}px ${family}`;
    lines = breakLines(ctx, pieces, aw);
    const fits = lines.every((l) => l.width <= 1.02 * aw) && lines.length * 1.28 * size <= 1.25 * ah;
    if (fits || size * 0.92 < 7) break;
    size *= 0.92;
  }
  const lineH = 1.28 * size;
  const rtl = isRtl(lang);
  const top = ay + (ah - lines.length * lineH) / 2;
  ctx.save();
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  ctx.direction = rtl ? 'rtl' : 'ltr';
  lines.forEach((line, i) => {
    let x;
    if (block.align === 'center') x = ax + (aw - line.width) / 2;
    else if (rtl && lines.length > 1) x = ax + aw - line.width;
    else if (lines.length === 1) x = rx;
    else x = ax;
    const y = top + i * lineH + lineH / 2;
    // Right to left: the first word goes rightmost, so the pieces are laid from the line's end.
    const order = rtl ? [...line.pieces].reverse() : line.pieces;
    order.forEach((p, k) => {
      const gap = rtl ? (k > 0 ? order[k - 1].gap : 0) : p.gap;
      x += gap;
      const light = luminance(p.color) > 140;
      ctx.shadowColor = light ? 'rgba(0,0,0,0.65)' : 'rgba(255,255,255,0.55)';
      ctx.shadowBlur = 0.18 * size;
      ctx.fillStyle = p.color;
      ctx.fillText(p.text, x, y);
      x += p.w;
    });
  });
  ctx.restore();
}

// Paints a snapshot into a canvas at the picture's own size; translated by default, style "blur" by default.
export async function draw(canvas, snap, opts = {}) {
  const translated = opts.translated !== false;
  const style = opts.style === 'solid' ? 'solid' : 'blur';
  const redrawn = translated && typeof snap.translated_image === 'string' && snap.translated_image;
  const img = await loadPicture(redrawn ? snap.translated_image : snap.image);
  const W = img.naturalWidth;
  const H = img.naturalHeight;
  canvas.width = W;
  canvas.height = H;
  const ctx = canvas.getContext('2d');
  ctx.drawImage(img, 0, 0, W, H);
  if (!translated || redrawn) return canvas;
  await loadFace();
  for (const block of Array.isArray(snap.blocks) ? snap.blocks : []) {
    if (!block || typeof block !== 'object') continue;
    const pieces = words(block);
    if (!pieces.length) continue;
    paintBlock(ctx, img, W, H, block, pieces, snap.lang, style);
  }
  return canvas;
}

// A PNG data address of the translated painting.
export async function png(snap, style) {
  const canvas = document.createElement('canvas');
  await draw(canvas, snap, {translated: true, style});
  return canvas.toDataURL('image/png');
}

let current = null;

function button(text, cls, onClick, title) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = cls;
  b.textContent = text;
  if (title) b.title = title;
  b.addEventListener('click', onClick);
  return b;
}

// While the viewer is up, nothing of the page behind it scrolls, so none of the page's scroll bars shows through it.
const STILL_CSS = 'html.snap-open, html.snap-open body, html.snap-open body :not(.snap-viewer, .snap-viewer *) ' +
  '{ overflow: hidden !important; }';
function stillPage(on) {
  if (on && !document.getElementById('snap-still')) {
    const css = document.createElement('style');
    css.id = 'snap-still';
    css.textContent = STILL_CSS;
    document.head.append(css);
  }
  document.documentElement.classList.toggle('snap-open', on);
}

// Opens the viewer over the whole window; gives back {close}. An older viewer is removed first.
export function show(snap, opts = {}) {
  if (current) current.close();
  const labels = {...DEFAULT_LABELS, ...(opts.labels || {})};
  const actions = opts.actions || {};
  const style = opts.style === 'solid' ? 'solid' : 'blur';
  let mode = 'translated';
  let closed = false;

  const layer = document.createElement('div');
  layer.className = 'snap-viewer';
  layer.style.cssText = 'position:fixed;inset:0;z-index:2147483000;background:rgba(10,8,20,0.94);display:flex;' +
    'flex-direction:column;color:#f4f1ff;font:14px Tajawal,"Segoe UI","Noto Sans",sans-serif';
  const bar = document.createElement('div');
  bar.className = 'snap-bar';
  bar.style.cssText = 'display:flex;align-items:center;gap:8px;padding:8px 10px;flex:none;min-width:0';
  const seg = document.createElement('div');
  seg.className = 'snap-switch';
  seg.style.cssText = 'display:flex;border:1px solid #3a3063;border-radius:8px;overflow:hidden;flex:none';
  const look = 'border:0;padding:6px 12px;cursor:pointer;font:inherit;';
  const tBtn = button(labels.translated, 'snap-translated', () => setMode('translated'));
  const oBtn = button(labels.original, 'snap-original', () => setMode('original'));
  seg.append(tBtn, oBtn);
  const info = document.createElement('div');
  info.className = 'snap-info';
  info.style.cssText = 'flex:1;min-width:0;overflow:hidden;white-space:nowrap;text-overflow:ellipsis;opacity:0.8';
  info.textContent = opts.info == null ? '' : String(opts.info);
  bar.append(seg, info);
  const plain = 'background:#2a2147;color:inherit;border:1px solid #3a3063;border-radius:8px;padding:6px 12px;' +
    'cursor:pointer;font:inherit;flex:none';
  if (typeof actions.save === 'function') {
    const s = button(labels.save, 'snap-save', async () => {
      const c = document.createElement('canvas');
      try {
        await draw(c, snap, {translated: mode === 'translated', style});
      } catch (e) {
        return;
      }
      actions.save(c, snap, mode);
    });
    s.style.cssText = plain;
    bar.append(s);
  }
  if (typeof actions.folder === 'function') {
    const f = button(labels.folder, 'snap-folder', () => actions.folder());
    f.style.cssText = plain;
    bar.append(f);
  }
  const x = button('✕', 'snap-close', () => close(), labels.close);
  x.setAttribute('aria-label', labels.close);
  x.style.cssText = plain;
  bar.append(x);
  const stage = document.createElement('div');
  stage.className = 'snap-stage';
  stage.style.cssText = 'flex:1;min-height:0;display:flex;align-items:center;justify-content:center;padding:0 10px 10px';
  const canvas = document.createElement('canvas');
  canvas.style.cssText = 'max-width:100%;max-height:100%;object-fit:contain';
  stage.append(canvas);
  layer.append(bar, stage);
  document.body.append(layer);
  stillPage(true);

  function paintSwitch() {
    for (const [b, m] of [[tBtn, 'translated'], [oBtn, 'original']]) {
      b.style.cssText = look + (mode === m ? 'background:#ffcf5a;color:#1a1431' : 'background:#2a2147;color:inherit');
      b.setAttribute('aria-pressed', mode === m ? 'true' : 'false');
    }
  }
  let painting = Promise.resolve();
  function setMode(m) {
    mode = m;
    paintSwitch();
    painting = draw(canvas, snap, {translated: mode === 'translated', style}).catch(() => {});
    layer.dataset.mode = mode;
  }
  function onKey(e) {
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
    } else if (e.key === ' ' || e.key === 'o' || e.key === 'O') {
      e.preventDefault();
      setMode(mode === 'translated' ? 'original' : 'translated');
    }
  }
  function close() {
    if (closed) return;
    closed = true;
    document.removeEventListener('keydown', onKey, true);
    layer.remove();
    if (current === handle) current = null;
    if (!current) stillPage(false);
    if (typeof opts.onClose === 'function') opts.onClose();
  }
  document.addEventListener('keydown', onKey, true);
  setMode('translated');
  const handle = {close, get mode() { return mode; }, get painted() { return painting; }};
  current = handle;
  return handle;
}
