// The main window's stage: the game's live picture pulled from the local preview address (JPEG, or raw YUY2 turned
// into colour on the GPU), the fps badge, fitting and full screen, the translation layers drawn over the picture by
// the drawing library exactly as the overlay windows draw them, and the read-area editor's dragging.
// Commands it calls: tesmir_fill_screen; save_config (through save). Events it hears: translation, cover, screen,
// frame.
import {alignOf, anchor, atText, rectFor, renderBox, styleOf} from './draw_text.js';
import {drawLine, look, measureBox, placeAtText, ridePlace} from './draw_lines.js';
import {renderButtons, renderScreen} from './draw_screens.js';
import {renderHelp, renderPhone} from './draw_phones.js';
import {$, cfg, el, inLanguage, log, noop, panelHooks, save, selectArea, selectedArea, setMode} from './app.js';
import {I18N, t} from './i18n.js';
import {store, stored} from './storage.js';
import {locked, round4, schemaItems} from './view_widgets.js';

// The library's drawing of the page, phone, help and button layers, called through this table: the page tests put
// recording stand-ins in it.
const pageLayers = {renderButtons, renderHelp, renderPhone, renderScreen};

export const PV = {
  // Written by the "frame" event and fitting (the page's one thread); read by the drawing and the editor.
  frameW: 0,
  frameH: 0,
  shownW: 0,
  shownH: 0,
  // The preview loop: the address in use, the run number (raising it ends the running loop), the drawn frames' times.
  url: null,
  run: 0,
  times: [],
  // What the engine's events last said.
  lines: {},
  seen: {},
  layout: null,
  reason: [],
  phone: null,
  help: null,
  buttons: null,
  // The off-screen picture that decoded the shown JPEG; it lets go of it once the next one is shown.
  decoder: null,
  gl: null,
  glBroken: false,
  probe: null,
  // Full screen: on, really made by the window, the mode it was entered from (left back into), the time of the last
  // change, the pointer timer.
  full: false,
  fullReal: false,
  fullFrom: 'play',
  fullAt: 0,
  pointerTimer: 0,
  tipTimer: 0,
  dragging: null,
  rafPending: false,
};

const YUY2_MAX_SIDE = 16384;
const pvSleep = (ms) => new Promise((r) => setTimeout(r, ms));
const clampTo = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);

function previewOn() {
  return stored('preview') !== 'off';
}

/* ---------- the "frame" event ---------- */

function noPicture(status) {
  PV.run++;
  PV.url = null;
  PV.frameW = PV.frameH = 0;
  PV.shownW = PV.shownH = 0;
  PV.times = [];
  const pic = $('pv-pic');
  const old = pic.src;
  pic.removeAttribute('src');
  if (old.startsWith('blob:')) URL.revokeObjectURL(old);
  letGoOfDecoder();
  pic.hidden = true;
  const canvas = $('pv-gl');
  canvas.hidden = true;
  canvas.width = canvas.height = 0;
  $('pv-page').replaceChildren();
  $('pv-edit').replaceChildren();
  $('pv-none').hidden = false;
  const line = $('pv-none-line');
  delete line.dataset.en;
  line.removeAttribute('data-i18n-html');
  line.textContent = status ? status : t('Pick the window to capture in Source.');
  fpsBadge();
}

function onFrame(f) {
  if (!f || typeof f !== 'object') return;
  const status = typeof f.status === 'string' ? I18N.tMsg(f.status) : '';
  const pill = $('status-text');
  pill.textContent = status || '…';
  pill.title = status;
  $('status').classList.toggle('warn', f.live !== true);
  const line = $('src-status');
  if (line) line.textContent = status;
  const stats = $('pv-stats');
  const showStats = f.live === true && typeof f.stream_stats === 'string' && f.stream_stats !== '' && previewOn();
  stats.hidden = !showStats;
  stats.textContent = showStats ? f.stream_stats : '';
  if (f.live !== true) {
    noPicture(status);
    return;
  }
  const w = Number(f.w) > 0 ? Number(f.w) : 0;
  const h = Number(f.h) > 0 ? Number(f.h) : 0;
  if (w !== PV.frameW || h !== PV.frameH) {
    PV.frameW = w;
    PV.frameH = h;
    fitFrame();
  }
  const url = typeof f.preview_url === 'string' ? f.preview_url : '';
  if (previewOn() && url && url !== PV.url) startLoop(url);
  $('pv-none').hidden = true;
}

/* ---------- the preview loop ---------- */

function startLoop(url) {
  const run = ++PV.run;
  PV.url = url;
  previewLoop(url, run);
}

function withAfter(url, seq) {
  return url + (url.includes('?') ? '&' : '?') + 'after=' + seq;
}

async function previewLoop(url, run) {
  let seq = 0;
  let first = true;
  while (run === PV.run) {
    let res;
    try {
      res = await fetch(withAfter(url, seq), {cache: 'no-store'});
    } catch {
      await pvSleep(500);
      continue;
    }
    if (run !== PV.run) {
      res.body?.cancel().catch(() => {});
      return;
    }
    if (res.status === 204) continue;
    if (res.status !== 200) {
      res.body?.cancel().catch(() => {});
      await pvSleep(1000);
      continue;
    }
    try {
      seq = Number(res.headers.get('X-Seq')) || 0;
      const type = (res.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
      let drawn = false;
      if (type === 'application/x-yuy2') {
        const w = Number(res.headers.get('X-Width'));
        const h = Number(res.headers.get('X-Height'));
        const body = new Uint8Array(await res.arrayBuffer());
        if (run !== PV.run) return;
        if (!yuy2Fits(body, w, h)) continue;
        drawn = yuy2Drawer(body, w, h, res.headers.get('X-Matrix') !== '601', res.headers.get('X-Range') === 'full');
        if (drawn === null) {
          await pvSleep(500);
          continue;
        }
        if (drawn) {
          $('pv-gl').hidden = false;
          $('pv-pic').hidden = true;
        }
      } else {
        const blob = await res.blob();
        if (run !== PV.run) return;
        drawn = await showJpeg(blob, run);
      }
      if (!drawn) continue;
      PV.times.push(performance.now());
      if (first) {
        first = false;
        fitFrame();
      }
    } catch {
      await pvSleep(500);
    }
  }
}

// A YUY2 answer is drawn only when its body is exactly width × height × 2 bytes, the width even and both sides
// between 1 and 16384.
function yuy2Fits(body, w, h) {
  return Number.isInteger(w) && Number.isInteger(h) && w > 0 && h > 0 && w <= YUY2_MAX_SIDE && h <= YUY2_MAX_SIDE &&
      w % 2 === 0 && body.length === w * h * 2;
}

// The decoded picture of a JPEG stays in memory while any image element still points at it. A dropped element points
// at it until it is collected, which at 30 pictures a second lets hundreds of decoded pictures pile up; so the
// decoding element lets go of it by hand.
function letGoOfDecoder() {
  if (PV.decoder) PV.decoder.removeAttribute('src');
  PV.decoder = null;
}

// Decodes off screen first, then swaps the picture in; the previous picture's memory is released.
async function showJpeg(blob, run) {
  const url = URL.createObjectURL(blob);
  const next = new Image();
  next.src = url;
  try {
    await next.decode();
  } catch {
    next.removeAttribute('src');
    URL.revokeObjectURL(url);
    throw new Error('picture not decoded');
  }
  if (run !== PV.run) {
    next.removeAttribute('src');
    URL.revokeObjectURL(url);
    return false;
  }
  const pic = $('pv-pic');
  const old = pic.src;
  pic.src = url;
  pic.hidden = false;
  $('pv-gl').hidden = true;
  if (old.startsWith('blob:')) URL.revokeObjectURL(old);
  // The previous decoder held the picture just replaced; this one holds the shown picture until the next swap.
  letGoOfDecoder();
  PV.decoder = next;
  return true;
}

/* ---------- YUY2 on the GPU ---------- */

const YUY2_VS = `#version 300 es
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}`;
const YUY2_FS = `#version 300 es
precision highp float;
precision highp int;
uniform highp sampler2D tex;
uniform int height;
uniform vec3 range;
uniform vec4 k;
out vec4 color;
void main() {
  int x = int(gl_FragCoord.x);
  int y = int(gl_FragCoord.y);
  vec4 t = texelFetch(tex, ivec2(x / 2, height - 1 - y), 0) * 255.0;
  float Y = (x % 2 == 0) ? t.r : t.b;
  float yy = (Y - range.x) * range.y;
  float u = (t.g - 128.0) * range.z;
  float v = (t.a - 128.0) * range.z;
  vec3 rgb = vec3(yy + k.x * v, yy - k.y * u - k.z * v, yy + k.w * u) / 255.0;
  color = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}`;

function glSetup() {
  if (PV.gl) return PV.gl;
  if (PV.glBroken) return null;
  const canvas = $('pv-gl');
  const gl = canvas.getContext('webgl2', {alpha: false, antialias: false, depth: false, desynchronized: true,
    preserveDrawingBuffer: false});
  if (!gl) return null;
  const shader = (type, src) => {
    const s = gl.createShader(type);
    gl.shaderSource(s, src);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s) || 'shader');
    return s;
  };
  const prog = gl.createProgram();
  gl.attachShader(prog, shader(gl.VERTEX_SHADER, YUY2_VS));
  gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, YUY2_FS));
  gl.linkProgram(prog);
  if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(prog) || 'program');
  const tex = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, tex);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
  gl.useProgram(prog);
  PV.gl = {gl, prog, tex, w: 0, h: 0,
    u: {height: gl.getUniformLocation(prog, 'height'), range: gl.getUniformLocation(prog, 'range'),
      k: gl.getUniformLocation(prog, 'k'), tex: gl.getUniformLocation(prog, 'tex')}};
  gl.uniform1i(PV.gl.u.tex, 0);
  return PV.gl;
}

// Draws one YUY2 frame on the canvas: true when drawn, false without WebGL2, null when the shader did not build.
// The frame is uploaded top row first and the canvas counts rows from the bottom: output row y reads texel row
// height - 1 - y.
// The frame loop draws a YUY2 frame through this; the page tests put theirs in its place (window.drawYuy2) to read
// each drawn frame back at once.
let yuy2Drawer = drawYuy2;
function drawYuy2(bytes, w, h, bt709, full) {
  let g;
  try {
    g = glSetup();
  } catch (e) {
    console.error('preview shader: ' + e);
    return null;
  }
  if (!g) return false;
  const {gl} = g;
  const canvas = $('pv-gl');
  const tw = w / 2;
  gl.bindTexture(gl.TEXTURE_2D, g.tex);
  if (g.w !== w || g.h !== h) {
    canvas.width = w;
    canvas.height = h;
    gl.viewport(0, 0, w, h);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, tw, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
    g.w = w;
    g.h = h;
  } else {
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, tw, h, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
  }
  const k = bt709 ? [1.5748, 0.1873, 0.4681, 1.8556] : [1.402, 0.3441, 0.7141, 1.772];
  gl.uniform1i(g.u.height, h);
  gl.uniform3f(g.u.range, ...(full ? [0, 1, 1] : [16, 255 / 219, 255 / 224]));
  gl.uniform4f(g.u.k, ...k);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  return true;
}

/* ---------- fps badge ---------- */

function fpsBadge() {
  const badge = $('pv-fps');
  const now = performance.now();
  PV.times = PV.times.filter((at) => now - at <= 1000);
  const corners = ['top-left', 'top-right', 'bottom-left', 'bottom-right'];
  const corner = cfg && corners.includes(cfg.fps_corner) ? cfg.fps_corner : 'top-right';
  badge.dataset.corner = corner;
  const on = !!cfg && cfg.fps_badge === true && PV.url !== null && PV.times.length > 0 && previewOn();
  badge.hidden = !on;
  badge.textContent = on ? PV.times.length + ' fps' : '';
}

function renderPreviewForm() {
  const form = $('preview-form');
  if (!form || !cfg) return;
  const items = schemaItems('preview');
  const cornerItem = items.find((i) => i && i.key === 'fps_corner');
  const options = cornerItem && Array.isArray(cornerItem.options) ? cornerItem.options : [];
  const pick = el('select', {id: 'fps-corner'}, options.map((o) => el('option', {value: String(o.value)}, t(String(o.label)))));
  pick.value = typeof cfg.fps_corner === 'string' ? cfg.fps_corner : 'top-right';
  pick.disabled = cfg.fps_badge !== true;
  const box = el('input', {type: 'checkbox', id: 'fps-on'});
  box.checked = cfg.fps_badge === true;
  box.onchange = () => {
    cfg.fps_badge = box.checked;
    pick.disabled = !box.checked;
    fpsBadge();
    save(false);
  };
  pick.onchange = () => {
    cfg.fps_corner = pick.value;
    fpsBadge();
    save(false);
  };
  form.replaceChildren(
      el('label', {class: 'check'}, box, el('span', null, t('Show frames per second (fps) on the preview'))),
      el('label', {class: 'field'}, el('span', null, t('Where it shows')), pick));
}

/* ---------- the Preview switch ---------- */

function applyPreviewSwitch() {
  const on = previewOn();
  $('preview-on').checked = on;
  document.body.classList.toggle('preview-off', !on);
  $('pv-off').hidden = on;
  if (!on) {
    PV.run++;
    PV.url = null;
    PV.times = [];
  }
  fpsBadge();
}

function setPreview(on) {
  store('preview', on ? 'on' : 'off');
  applyPreviewSwitch();
}

/* ---------- fitting ---------- */

function fitFrame() {
  const vp = $('viewport');
  const box = $('pv-box');
  if (!PV.frameW || !PV.frameH) {
    PV.shownW = PV.shownH = 0;
    box.style.width = box.style.height = '0px';
    drawLayer();
    return;
  }
  const m = PV.full ? 0 : 16;
  const sx = (vp.clientWidth - m) / PV.frameW;
  const sy = (vp.clientHeight - m) / PV.frameH;
  let s = Math.min(sx, sy);
  if (PV.full && s / Math.max(sx, sy) >= 0.88) s = Math.max(sx, sy);
  PV.shownW = Math.max(0, Math.floor(PV.frameW * s));
  PV.shownH = Math.max(0, Math.floor(PV.frameH * s));
  box.style.width = PV.shownW + 'px';
  box.style.height = PV.shownH + 'px';
  drawLayer();
}

/* ---------- full screen ---------- */

const FULL_TIP_MS = 15000;
const POINTER_IDLE_MS = 2500;

export async function setFull(on) {
  if (on === PV.full) return;
  PV.full = on;
  PV.fullAt = performance.now();
  // The full-screen picture is Play's; leaving it goes back to the mode (and so the tab) it was entered from.
  if (on) PV.fullFrom = document.body.dataset.mode === 'setup' ? 'setup' : 'play';
  setMode(on ? 'play' : PV.fullFrom);
  document.documentElement.classList.toggle('fullscreen', on);
  clearTimeout(PV.tipTimer);
  $('pv-tip').hidden = !on;
  if (on) PV.tipTimer = setTimeout(() => ($('pv-tip').hidden = true), FULL_TIP_MS);
  showPointer();
  fitFrame();
  try {
    await invoke('tesmir_fill_screen', {on});
    PV.fullReal = on;
  } catch (e) {
    PV.fullReal = false;
    console.error('tesmir_fill_screen: ' + e);
    try {
      if (on) await document.documentElement.requestFullscreen();
      else if (document.fullscreenElement) await document.exitFullscreen();
    } catch (e2) {
      if (on) log({error: String(e2)});
    }
  }
  fitFrame();
}

// The window left full screen by itself (a system key): the page follows, not within 2 s of its own change.
function followWindow() {
  if (!PV.full || !PV.fullReal || performance.now() - PV.fullAt < 2000) return;
  if (window.innerWidth < screen.width || window.innerHeight < screen.height) setFull(false);
}

function showPointer() {
  document.documentElement.classList.remove('pointer-hidden');
  clearTimeout(PV.pointerTimer);
  if (!PV.full) return;
  PV.pointerTimer = setTimeout(() => {
    if (PV.full && !PV.overButton) document.documentElement.classList.add('pointer-hidden');
  }, POINTER_IDLE_MS);
}

function wireFull() {
  $('pv-full').onclick = () => setFull(true);
  $('full-btn-setup')?.addEventListener('click', () => setFull(true));
  $('viewport').addEventListener('dblclick', (e) => {
    if (document.body.dataset.mode !== 'play' || PV.full) return;
    if (e.target.closest('button')) return;
    setFull(true);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'F11') {
      e.preventDefault();
      if (!e.repeat) setFull(!PV.full);
    } else if (e.key === 'Escape' && PV.full) {
      setFull(false);
    }
  });
  for (const type of ['mousemove', 'mousedown', 'wheel']) document.addEventListener(type, (e) => {
    PV.overButton = !!(e.target && e.target.closest && e.target.closest('button'));
    showPointer();
  }, {passive: true});
  window.addEventListener('resize', () => {
    followWindow();
    fitFrame();
  });
  new ResizeObserver(() => fitFrame()).observe($('viewport'));
}

/* ---------- drawing the layers ---------- */

const SAMPLE_COLOUR = '#5db6e5';

function sampleSegments() {
  const text = $('sample-text').value;
  const out = [];
  for (const piece of text.split(/(\*[^*]+\*)/)) {
    if (!piece) continue;
    if (piece.length > 2 && piece.startsWith('*') && piece.endsWith('*')) out.push([piece.slice(1, -1), SAMPLE_COLOUR]);
    else out.push([piece, null]);
  }
  return out;
}

export const pvEffects = () => (cfg.fx_view !== undefined && cfg.fx_view !== null ? cfg.fx_view : cfg.area_fx) || {};
const pvEditing = () => document.body.classList.contains('editing-areas');

function sideLayer(parent, name) {
  const layer = el('div', {class: 'pv-side', 'data-layer': name});
  parent.append(layer);
  return layer;
}

export function drawLayer() {
  const edit = $('pv-edit');
  const page = $('pv-page');
  edit.replaceChildren();
  if (!cfg || !PV.shownW) {
    page.replaceChildren();
    return;
  }
  const W = PV.shownW;
  const H = PV.shownH;
  const overlays = cfg.overlays_enabled !== false;
  const opts = cfg.profile_opts || {};
  const areas = Array.isArray(cfg.areas) ? cfg.areas.filter((a) => a && typeof a === 'object') : [];
  // The game page's layer is kept from draw to draw, as an overlay keeps its own: the drawing library leaves a page
  // that did not change as it is. The other side layers are drawn anew.
  let pageRoot = null;
  for (const n of [...page.children]) {
    if (!pageRoot && n.dataset.layer === 'screen') pageRoot = n;
    else n.remove();
  }
  if (!pageRoot) pageRoot = sideLayer(page, 'screen');
  pageLayers.renderScreen(pageRoot, overlays ? PV.layout : null, PV.reason, opts);
  if (overlays) {
    if (PV.phone) pageLayers.renderPhone(sideLayer(page, 'phone'), PV.phone);
    if (PV.help && !PV.layout) pageLayers.renderHelp(sideLayer(page, 'help'), PV.help);
    if (PV.buttons) pageLayers.renderButtons(sideLayer(page, 'buttons'), PV.buttons, opts);
  }
  const locked = document.body.classList.contains('locked');
  if (PV.layout && overlays) {
    for (const a of areas) if (!a.unlisted) edit.append(readAreaBox(a, W, H, locked));
    placeTags(edit);
    return;
  }
  const k = H / 1080;
  const fxAll = pvEffects();
  const shown = {};
  if (overlays) {
    for (const a of areas) {
      const ev = PV.lines[a.id];
      if (ev && Array.isArray(ev.segments) && ev.segments.length)
        shown[a.id] = {segments: ev.segments, text_box: ev.text_box, game_box: ev.game_box, line_h: ev.line_h};
    }
  }
  const seen = overlays ? PV.seen : {};
  const probe = el('div', {class: 'pv-probe', 'aria-hidden': 'true'});
  probe.style.display = 'none';
  edit.append(probe);
  const editing = pvEditing();
  for (const a of areas) {
    const has = !!shown[a.id] || !!seen[a.id];
    if (a.unlisted && !(a.enabled !== false && overlays && has)) continue;
    if (a.enabled !== false) {
      const px = {x: a.x * W, y: a.y * H, w: a.w * W, h: a.h * H};
      const r = rectFor(a.placement, px, W, H, a);
      const band = el('div', {class: 'band' + (a.id === selectedArea ? ' selected' : ''), 'data-area': a.id,
        title: t('Drag to move the translation, drag the corners to resize its region')});
      Object.assign(band.style, {left: r.x + 'px', top: r.y + 'px', width: r.w + 'px', height: r.h + 'px'});
      anchor(band, a.placement, a);
      const box = el('div', {class: 'pv-line'});
      band.append(box);
      edit.append(band);
      if (has) {
        const ride = ridePlace(a, areas, fxAll, opts, shown, seen, W, H,
            (o, ev) => measureBox(probe, o, cfg.style, opts, ev, k, H, o.w * W));
        drawLine(box, a, {style: cfg.style, opts, fxAll, ev: shown[a.id] || {}, cover: seen[a.id] || null, k,
          sizeH: H, place: {W, H, ox: r.x, oy: r.y, areaW: a.w * W, areaH: a.h * H, ride}});
      } else if (overlays && editing && $('show-sample').checked) {
        const L = look(a, styleOf(a, cfg.style), opts, null);
        renderBox(box, sampleSegments(), L.style, k, a.font_scale || 1, L.placement, L.area, 0);
        if (atText(L.placement)) {
          const at = {textBox: null, gameBox: null, lineH: 0, W, H, ox: r.x, oy: r.y, cover: null};
          placeAtText(box, L.placement, {...at, areaW: a.w * W, areaH: a.h * H});
        }
      }
      if (!a.unlisted) {
        band.append(el('span', {class: 'tag'}, t('Translation · {name}', {name: I18N.areaName(a)})));
        if (!locked) addHandles(band, a, 'region');
      }
    }
    if (!a.unlisted) edit.append(readAreaBox(a, W, H, locked));
  }
  placeTags(edit);
}

// The editor's name tags, laid out once the boxes are: each above its box's corner, else just inside its top, else
// below it, moved back across so that it stays on the picture, and never over a tag placed before it (the selected
// area's first). A tag with no free place shows while its box is pointed at or selected. Only while editing: the
// tags are hidden otherwise.
function placeTags(edit) {
  if (!pvEditing()) return;
  const view = edit.getBoundingClientRect();
  const placed = [];
  const rank = (tag) => (tag.parentElement.classList.contains('selected') ? 0 : tag.parentElement.classList.contains('rbox') ? 1 : 2);
  const tags = [...edit.querySelectorAll(':scope > * > .tag')].sort((a, b) => rank(a) - rank(b));
  const free = (r) => r.top >= view.top - 0.5 && r.bottom <= view.bottom + 0.5 &&
    placed.every((p) => Math.min(p.right, r.right) - Math.max(p.left, r.left) <= 1 || Math.min(p.bottom, r.bottom) - Math.max(p.top, r.top) <= 1);
  // All read first and written after, so that the page is laid out once.
  for (const tag of tags) {
    tag.classList.remove('crowded');
    Object.assign(tag.style, {top: '', left: '', maxWidth: view.width + 'px'});
  }
  const seen = tags.map((tag) => ({tag, box: tag.parentElement.getBoundingClientRect(), size: tag.getBoundingClientRect(),
    border: [tag.parentElement.clientLeft, tag.parentElement.clientTop]}));
  for (const {tag, box, size, border} of seen) {
    const left = Math.min(Math.max(box.left, view.left), view.right - size.width);
    let found = null;
    for (const top of [box.top - size.height, box.top, box.bottom]) {
      const r = {left, right: left + size.width, top, bottom: top + size.height};
      if (free(r)) {
        found = r;
        break;
      }
    }
    if (!found) {
      tag.classList.add('crowded');
      continue;
    }
    // The tag's offsets count from inside its box's border.
    Object.assign(tag.style, {left: found.left - box.left - border[0] + 'px', top: found.top - box.top - border[1] + 'px'});
    placed.push(found);
  }
}

function readAreaBox(a, W, H, locked) {
  const on = a.enabled !== false;
  const name = I18N.areaName(a);
  const box = el('div', {class: 'rbox' + (a.id === selectedArea ? ' selected' : '') + (on ? '' : ' off'), 'data-area': a.id},
      el('span', {class: 'tag'}, on ? name : t('{name} (off)', {name})));
  Object.assign(box.style, {left: a.x * W + 'px', top: a.y * H + 'px', width: a.w * W + 'px', height: a.h * H + 'px'});
  if (!locked) addHandles(box, a, 'area');
  return box;
}

const HANDLES = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

function addHandles(target, a, kind) {
  target.dataset.area = a.id;
  target.dataset.kind = kind;
  for (const h of HANDLES) target.append(el('span', {class: 'handle h-' + h, 'data-handle': h}));
  target.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    startDrag(e, a.id, kind, e.target.dataset.handle || 'move');
  });
}

/* ---------- dragging ---------- */

// Turns a preset translation region into a custom one at the place it has now (computed on 1920 × 1080: fractions
// do not depend on the size).
export function toCustom(a) {
  if (a.placement === 'custom') return;
  const W = 1920;
  const H = 1080;
  const r = rectFor(a.placement, {x: a.x * W, y: a.y * H, w: a.w * W, h: a.h * H}, W, H, a);
  const al = alignOf(a.placement, a);
  a.out_x = round4(r.x / W);
  a.out_y = round4(r.y / H);
  a.out_w = round4(r.w / W);
  a.out_h = round4(r.h / H);
  a.out_valign = al.v;
  a.out_halign = al.h;
  a.placement = 'custom';
}

const MIN_SIDE = 0.02;

// Moves or resizes one rectangle {x, y, w, h} (fractions) by dx, dy with handle `mode`.
function dragRect(r0, mode, dx, dy) {
  let {x, y, w, h} = r0;
  if (mode === 'move') {
    x = clampTo(x + dx, 0, Math.max(0, 1 - w));
    y = clampTo(y + dy, 0, Math.max(0, 1 - h));
  } else {
    if (mode.includes('w')) {
      const right = r0.x + r0.w;
      x = clampTo(r0.x + dx, 0, right - MIN_SIDE);
      w = right - x;
    } else if (mode.includes('e')) {
      w = clampTo(r0.w + dx, MIN_SIDE, 1 - r0.x);
    }
    if (mode.includes('n')) {
      const bottom = r0.y + r0.h;
      y = clampTo(r0.y + dy, 0, bottom - MIN_SIDE);
      h = bottom - y;
    } else if (mode.includes('s')) {
      h = clampTo(r0.h + dy, MIN_SIDE, 1 - r0.y);
    }
  }
  return {x: round4(x), y: round4(y), w: round4(w), h: round4(h)};
}

function startDrag(e, id, kind, mode) {
  if (!cfg || typeof locked === 'function' && locked()) return;
  const a = (cfg.areas || []).find((x) => x && x.id === id);
  if (!a) return;
  selectArea(id);
  panelHooks.renderAreas();
  drawLayer();
  const sx = e.clientX;
  const sy = e.clientY;
  let started = false;
  let r0 = null;
  const keys = kind === 'region' ? ['out_x', 'out_y', 'out_w', 'out_h'] : ['x', 'y', 'w', 'h'];
  const move = (m) => {
    const dxp = m.clientX - sx;
    const dyp = m.clientY - sy;
    if (!started) {
      if (Math.abs(dxp) + Math.abs(dyp) < 4) return;
      started = true;
      if (kind === 'region') toCustom(a);
      r0 = {x: Number(a[keys[0]]) || 0, y: Number(a[keys[1]]) || 0, w: Number(a[keys[2]]) || 0, h: Number(a[keys[3]]) || 0};
      PV.dragging = {id, kind};
    }
    const r = dragRect(r0, mode, PV.shownW ? dxp / PV.shownW : 0, PV.shownH ? dyp / PV.shownH : 0);
    [a[keys[0]], a[keys[1]], a[keys[2]], a[keys[3]]] = [r.x, r.y, r.w, r.h];
    if (!PV.rafPending) {
      PV.rafPending = true;
      requestAnimationFrame(() => {
        PV.rafPending = false;
        drawLayer();
        panelHooks.areaFields(a);
      });
    }
  };
  const up = () => {
    document.removeEventListener('pointermove', move);
    document.removeEventListener('pointerup', up);
    PV.dragging = null;
    if (started) {
      panelHooks.areaFields(a);
      save(true);
    }
  };
  document.addEventListener('pointermove', move);
  document.addEventListener('pointerup', up);
}

/* ---------- the engine's events ---------- */

export function forgetLines() {
  PV.lines = {};
  PV.seen = {};
}

function wirePreviewEvents() {
  listen('frame', inLanguage(onFrame));
  listen('translation', (ev) => {
    if (!ev || typeof ev !== 'object' || ev.error) return;
    if (Array.isArray(ev.segments) && ev.segments.length) PV.lines[ev.area] = ev;
    else delete PV.lines[ev.area];
    if (ev.area === '__screen_reason') PV.reason = Array.isArray(ev.segments) ? ev.segments : [];
    if (cfg) drawLayer();
  });
  listen('cover', (p) => {
    if (!p || typeof p !== 'object') return;
    if (p.cover) PV.seen[p.area] = p.cover;
    else delete PV.seen[p.area];
    if (cfg) drawLayer();
  });
  listen('screen', (l) => {
    PV.layout = l || null;
    if (!l) PV.reason = [];
    if (cfg) drawLayer();
  });
  for (const name of ['phone', 'help', 'buttons']) {
    listen(name, (v) => {
      PV[name] = v || null;
      if (cfg) drawLayer();
    });
  }
}

/* ---------- wiring ---------- */

// Called once by main.js, the main window's entry module, in the order of the views.
export function wirePreview() {
  panelHooks.drawLayer = drawLayer;
  panelHooks.refitPicture = fitFrame;
  panelHooks.fpsBadge = fpsBadge;
  panelHooks.renderPreviewForm = renderPreviewForm;
  panelHooks.screen = (s) => {
    if (s && typeof s === 'object') {
      PV.layout = s.layout || null;
      PV.reason = Array.isArray(s.reason) ? s.reason : [];
    }
    drawLayer();
  };
  if (!panelHooks.areaFields) panelHooks.areaFields = noop;
  $('sample-text').value = 'این یک متن نمونه است.';
  $('sample-text').addEventListener('input', drawLayer);
  $('show-sample').addEventListener('change', drawLayer);
  $('preview-on').addEventListener('change', () => setPreview($('preview-on').checked));
  $('pv-turn-on').onclick = () => setPreview(true);
  applyPreviewSwitch();
  wireFull();
  wirePreviewEvents();
}

// On window for the page tests, which look at what the stage keeps, draw it and drag its frames.
Object.assign(window, {PV, drawLayer, fitFrame, fpsBadge, pageLayers, pvEffects, startDrag});
Object.defineProperty(window, 'drawYuy2', {get: () => yuy2Drawer, set: (f) => (yuy2Drawer = f)});
