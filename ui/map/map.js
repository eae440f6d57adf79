// The map viewer: the games' boxes, a game's map with its places on one canvas, cards, categories, trophies, search,
// marks kept with the account and the whole-map download. Everything it loads comes through the "tsmap" scheme.
// The page's one entry module; Leaflet comes from its own module build beside it (minified when packed).
import {CRS, TileLayer, bounds, latLng, latLngBounds, map as createMap, tileLayer} from './leaflet.esm.js';

// ---- the base address and requests ----
const ROOTS = ['http://tsmap.localhost/', 'tsmap://localhost/'];
const asked = new URLSearchParams(location.search).get('base');
const BASE = ROOTS.includes(asked) ? asked : '';
const HAS_DL = BASE !== '';
const url = (p) => BASE + p;
const enc = encodeURIComponent;

// A request that fails carries its status (0: no answer).
async function get(path, opts) {
  let r;
  try {
    r = await fetch(url(path), opts);
  } catch (e) {
    throw {status: 0};
  }
  if (!r.ok) throw {status: r.status};
  return r;
}
const getJSON = async (path, opts) => {
  const r = await get(path, opts);
  try {
    return await r.json();
  } catch (e) {
    throw {status: 0};
  }
};

// ---- local storage: "tsmap." keys, JSON values; a value that does not parse counts as absent ----
function load(key, fallback) {
  try {
    const t = localStorage.getItem('tsmap.' + key);
    if (t === null) return fallback;
    const v = JSON.parse(t);
    return v === null || v === undefined ? fallback : v;
  } catch (e) {
    return fallback;
  }
}
function save(key, v) {
  try {
    localStorage.setItem('tsmap.' + key, JSON.stringify(v));
  } catch (e) {
  }
}
const asArray = (v) => (Array.isArray(v) ? v : []);

// ---- the games ----
const GAMES = [
  {id: 'gta6', name: 'GTA VI', sub: 'لئونیدا (Leonida)', icon: 'VI'},
  {id: 'rdr2', name: 'Red Dead Redemption 2', sub: 'نقشهٔ کامل (۵٬۵۰۰ نشانه)', icon: 'R2'},
  {id: 'eldenring', name: 'Elden Ring', sub: '۲ نقشه', icon: 'ER', maps: [
    ['erlands', 'سرزمین‌های میانه (The Lands Between)'], ['ershadow', 'سرزمین سایه (Shadow of the Erdtree)']]},
  {id: 'witcher3', name: 'The Witcher 3', sub: '۱۰ نقشه', icon: 'W3', maps: [
    ['w3velen', 'ولن و نویگراد (Velen & Novigrad)'], ['w3skellige', 'اسکلیگه (Skellige)'],
    ['w3toussaint', 'توسان (Toussaint)'], ['w3orchard', 'وایت اورچارد (White Orchard)'],
    ['w3kaer', 'کائر مورهن (Kaer Morhen)'], ['w3mists', 'جزیرهٔ مه (Isle of Mists)'],
    ['w3vizima', 'قصر ویزیما (Vizima Palace)'], ['w3fable', 'سرزمین افسانه‌ها (Fablesphere)'],
    ['w3time', 'زمان و مکان (Time and Space)'], ['w3realm', 'قلمرو تأمل (Realm of Rumination)']]},
  {id: 'cpnight', name: 'Cyberpunk 2077', sub: 'نایت سیتی (Night City)', icon: 'CP'},
  {id: 'kcd2', name: 'Kingdom Come: Deliverance II', sub: '۲ نقشه', icon: 'KC', maps: [
    ['kcdtrosky', 'تروسکی (Trosky)'], ['kcdkutt', 'کوتنبرگ (Kuttenberg)']]},
  {id: 'cdpywel', name: 'Crimson Desert', sub: 'پایول (Pywel)', icon: 'CD'},
];
const MAPS = {};  // map id -> {id, name, game}
for (const g of GAMES) {
  g.on = true;
  for (const [id, name] of g.maps || [[g.id, g.name]]) MAPS[id] = {id, name, game: g};
}
const trophyKey = (mapId) => (MAPS[mapId].game.maps ? MAPS[mapId].game.id : mapId);

const FAIL = {
  404: 'این نقشه هنوز در حال آماده شدن است؛ چند ساعت دیگر خودش اینجا می‌آید (بدون به‌روزرسانی برنامه).',
  403: 'ورود شما به حساب تسمیر معتبر نیست؛ یک بار از حساب خارج شوید و دوباره وارد شوید.',
  503: 'نقشه الان در دسترس نیست؛ کمی بعد دوباره امتحان کنید.',
  429: 'نقشه الان در دسترس نیست؛ کمی بعد دوباره امتحان کنید.',
};
// A build without the account service refuses every map for want of an account: it says so.
if (new URLSearchParams(location.search).get('account') === 'none') {
  FAIL[403] = 'نقشه‌ها با حساب تسمیر باز می‌شوند و این نسخه سرویس حساب ندارد.';
}
const OTHER_FAIL = 'به سرور تسمیر وصل نشد. اینترنت را بررسی کنید و دوباره امتحان کنید.';
const failText = (status) => FAIL[status] || OTHER_FAIL;

const DEFAULT_GROUPS = ['Points of Interest', 'Illegal Operations', 'Racing'];
const DEFAULT_TYPES = ['Gas Station', "Pay 'N' Spray", 'Mod Shop', 'Purchasable Garage', 'Bank', 'Big Bank'];
const NEVER_DEFAULT = ['ATM', 'Top Fun Drones'];
const GRADES = {p: ['#9fd8ff', 'پلاتینیوم'], g: ['#e8b923', 'طلا'], s: ['#c0c6cf', 'نقره'], b: ['#c47a3a', 'برنز']};
const PIN = 30, PICK = 22.5, MAX_PINS = 1500, IDS_PER_REQUEST = 80;

const $ = (id) => document.getElementById(id);
function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}
const faDigits = (v) => String(v).replace(/\d/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);

// ---- text ----
// Search folding: lower case, Arabic letter forms to Persian ones, vowel marks dropped, runs of joiners, white space,
// "_", "-", apostrophes and full stops to one space.
function norm(s) {
  return String(s || '')
      .toLowerCase()
      .replace(/[يى]/g, 'ی')
      .replace(/ك/g, 'ک')
      .replace(/[ۀة]/g, 'ه')
      .replace(/[أإآ]/g, 'ا')
      .replace(/[\u064B-\u065F\u0670]/g, '')
      .replace(/[\u200C\u200D\s_\-'\u2019.]+/g, ' ')
      .trim();
}
// A description: escaped, then **bold** and line breaks.
function descHtml(d) {
  const esc = String(d || '').replace(/[&<>"']/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c]));
  return esc.replace(/\*\*([^*]+)\*\*/g, '<b>$1</b>').replace(/\r?\n/g, '<br>');
}

// ---- page state ----
const S = {
  mapId: null,      // the map open
  data: null, desc: {}, atlas: null,
  types: new Map(), // type id -> type
  counts: new Map(),  // type id -> places
  on: new Set(), done: new Set(), troph: new Set(), hideDone: false,
  focus: null,      // a set of marker ids shown alone, or null
  map: null, area: null, pins: null,
  listedGame: null, // the game whose maps are listed
  seq: 0,           // counts openings: answers of an older opening are dropped
  card: null,       // the marker of the open card
};

// ---- boxes ----
function showBoxes(game) {
  $('mapview').hidden = true;
  $('err').hidden = true;
  $('games').hidden = false;
  S.listedGame = game || null;
  $('games-title').textContent = game ? 'نقشهٔ ' + game.name : 'نقشهٔ بازی‌ها';
  // A game's own list holds its maps: the note asks for a map there.
  $('games-note').textContent = (game ? 'نقشه' : 'بازی') + ' را انتخاب کنید. دفعهٔ بعد همین نقشه خودش باز می‌شود.';
  const list = $('game-list');
  list.textContent = '';
  const box = (icon, name, sub, on, act) => {
    const b = el('button', 'game' + (on ? '' : ' off'));
    b.type = 'button';
    b.append(el('span', 'icon', icon));
    const t = el('span');
    t.append(el('span', 'name', name), el('span', 'sub', sub));
    b.append(t);
    if (on) b.addEventListener('click', act);
    list.append(b);
    return b;
  };
  if (game) {
    box('‹', 'همهٔ بازی‌ها', '', true, () => showBoxes(null));
    for (const [id, name] of game.maps) box(game.icon, name, game.name, game.on, () => openMap(id));
  } else {
    for (const g of GAMES) box(g.icon, g.name, g.sub, g.on, () => (g.maps ? showBoxes(g) : openMap(g.id)));
  }
}

function showError(status) {
  const e = $('err');
  e.textContent = '';
  e.append(document.createTextNode(failText(status)), el('br'));
  const close = el('button', 'err-close', 'بستن');
  close.type = 'button';
  e.append(close);
  e.hidden = false;
}
$('err').addEventListener('click', () => ($('err').hidden = true));

// ---- opening a map ----
async function openMap(id) {
  if (!MAPS[id]) return;
  save('game', id);
  $('games').hidden = true;
  $('mapview').hidden = false;
  $('err').hidden = true;
  if (S.mapId === id && S.map) {
    S.map.invalidateSize({animate: false});
    fit();
    return;
  }
  const seq = ++S.seq;
  S.mapId = null;
  $('loading').hidden = false;
  try {
    const data = await getJSON('f/' + id + '/data.json');
    let desc = {};
    try {
      desc = await getJSON('f/' + id + '/desc.json');
    } catch (e) {
    }
    const blob = await (await get('f/' + id + '/atlas.png')).blob();
    let atlas;
    try {
      atlas = await createImageBitmap(blob);
    } catch (e) {
      throw {status: 0};
    }
    if (seq !== S.seq) return;
    $('loading').hidden = true;
    setUp(id, data, desc && typeof desc === 'object' ? desc : {}, atlas);
  } catch (e) {
    if (seq !== S.seq) return;
    $('loading').hidden = true;
    S.mapId = null;
    const g = MAPS[id].game;
    showBoxes(g.maps ? g : null);
    showError(e && typeof e.status === 'number' ? e.status : 0);
  }
}

function defaultCategories(data) {
  const types = asArray(data.types);
  if (Array.isArray(data.defaultOn)) {
    const ids = new Set(types.map((t) => t.id));
    return data.defaultOn.filter((id) => ids.has(id));
  }
  const groups = new Set(types.filter((t) => t.parent == null && DEFAULT_GROUPS.includes(t.en)).map((t) => t.id));
  return types
      .filter((t) => (S.counts.get(t.id) || 0) > 0 && !NEVER_DEFAULT.includes(t.en) &&
                  (groups.has(t.parent) || DEFAULT_TYPES.includes(t.en)))
      .map((t) => t.id);
}

function setUp(id, data, desc, atlas) {
  S.mapId = id;
  S.data = data;
  S.desc = desc;
  S.atlas = atlas;
  S.focus = null;
  S.card = null;
  data.markers = asArray(data.markers).filter((m) => Array.isArray(m) && m.length >= 5);
  data.types = asArray(data.types);
  data.sections = asArray(data.sections);
  data.icons = data.icons && typeof data.icons === 'object' ? data.icons : {};
  data.view = data.view || {};
  S.types = new Map(data.types.map((t) => [t.id, t]));
  S.counts = new Map();
  for (const m of data.markers) S.counts.set(m[3], (S.counts.get(m[3]) || 0) + 1);
  S.on = new Set(asArray(load('on2.' + id, null) || defaultCategories(data)));
  S.done = new Set(asArray(load('done.' + id, [])));
  S.troph = new Set(asArray(load('troph.' + trophyKey(id), [])));
  S.hideDone = load('hidedone.' + id, false) === true;
  S.search = null;
  prepareMarkers();
  $('btn-troph').hidden = !(Array.isArray(data.trophies) && data.trophies.length);
  $('btn-dl').hidden = !HAS_DL;
  for (const p of ['troph', 'dl', 'cats', 'results', 'card']) $(p).hidden = true;
  stopDlPoll();
  buildMap();
  drawCats();
  drawPins();
  mergeAccount(id, S.seq);
}

// Per marker: its place at zoom 0, its icon's rectangle and its search text (built on first search).
function prepareMarkers() {
  const crs = CRS.EPSG3857;
  const icons = S.data.icons;
  const rect = (name) => {
    const r = icons[name];
    const a = r && (r.g || r.m);
    return Array.isArray(a) && a.length >= 3 ? [a[0], a[1], a[2], a[3] || a[2]] : null;
  };
  const fallback = rect('@default');
  S.marks = S.data.markers.map((m) => {
    const p = crs.latLngToPoint(latLng(m[1], m[2]), 0);
    const t = S.types.get(m[3]);
    return {id: m[0], lat: m[1], lng: m[2], type: m[3], name: String(m[4]), x: p.x, y: p.y,
            icon: (m[5] && rect(m[5])) || (t && rect(t.icon)) || fallback};
  });
  S.byId = new Map(S.marks.map((m) => [String(m.id), m]));
}

// ---- the map ----
function areaOf(data) {
  const b = data.view.bounds;
  if (Array.isArray(b) && b.length === 2) return latLngBounds(b);
  if (!S.marks.length) return latLngBounds([[-85, -180], [85, 180]]);
  let south = 90, west = 180, north = -90, east = -180;
  for (const m of S.marks) {
    south = Math.min(south, m.lat);
    north = Math.max(north, m.lat);
    west = Math.min(west, m.lng);
    east = Math.max(east, m.lng);
  }
  return latLngBounds([south - 0.11, west - 0.11], [north + 0.11, east + 0.11]);
}

const SharpLayer = TileLayer.extend({
  // Tiles are also asked in a margin of 15 % of the screen around the view.
  _getTiledPixelBounds(center) {
    const b = TileLayer.prototype._getTiledPixelBounds.call(this, center);
    const pad = b.getSize().multiplyBy(0.15);
    return bounds(b.min.subtract(pad), b.max.add(pad));
  },
});

function retryTiles(layer) {
  layer.on('tileerror', (e) => {
    const tile = e.tile;
    const tries = Number(tile.dataset.tries || 0);
    if (tries >= 4) return;
    tile.dataset.tries = String(tries + 1);
    setTimeout(() => {
      if (!tile.isConnected) return;
      tile.src = layer.getTileUrl(e.coords).replace(/\?.*$/, '') + '?r=' + (tries + 1);
    }, 1000 * 2 ** tries);
  });
}

function buildMap() {
  if (S.map) {
    S.map.remove();
    S.map = null;
  }
  const v = S.data.view;
  const id = S.mapId;
  const min = Number(v.min) || 0, max = Number(v.max) || 18, nat = Number(v.native) || max;
  S.area = areaOf(S.data);
  const mapEl = $('map');
  mapEl.style.background = v.bg || '#2890b0';
  const map = createMap(mapEl, {
    zoomControl: false, attributionControl: false, fadeAnimation: false, zoomSnap: 0.5, zoomDelta: 0.5,
    maxZoom: max, minZoom: v.bg ? 0 : min, maxBounds: S.area, maxBoundsViscosity: 1.0,
  });
  S.map = map;
  const stored = load('view.' + id, null);
  if (Array.isArray(stored) && stored.length === 3 && stored.every(Number.isFinite))
    map.setView([stored[0], stored[1]], stored[2], {animate: false});
  else
    map.setView([Number(v.lat) || 0, Number(v.lng) || 0], Number(v.zoom) || min, {animate: false});
  S.fitMin = min;
  fit();
  const lowest = map.getMinZoom();
  const low = Math.max(min, Math.min(nat, Math.max(Math.ceil(lowest) + 1, nat - 5)));
  const tiles = url('t/' + id + '/{z}/{x}/{y}');
  const common = {bounds: S.area, updateWhenZooming: false, updateWhenIdle: false, noWrap: true};
  tileLayer(tiles, {...common, minZoom: 0, maxZoom: low + 5, minNativeZoom: low, maxNativeZoom: low,
                      keepBuffer: 4, className: 'ts-low'}).addTo(map);
  const sharp = new SharpLayer(tiles, {...common, minZoom: min, maxZoom: max, maxNativeZoom: nat, keepBuffer: 2,
                                       updateInterval: 120});
  retryTiles(sharp);
  sharp.on('loading', () => ($('ring').hidden = false));
  sharp.on('load', () => ($('ring').hidden = true));
  sharp.addTo(map);
  S.sharp = sharp;
  addPins(map);
  map.on('moveend', () => {
    drawPins();
    const c = map.getCenter();
    save('view.' + id, [c.lat, c.lng, map.getZoom()]);
  });
  map.on('resize', fit);
  map.on('click', (e) => {
    $('results').hidden = true;
    const m = pick(e.containerPoint);
    if (m) openCard(m);
    else closeCard();
  });
  if (S.resizeObs) S.resizeObs.disconnect();
  S.resizeObs = new ResizeObserver(() => {
    if (!S.map) return;
    const r = mapEl.getBoundingClientRect();
    if (r.width < 50 || r.height < 50) return;
    S.map.invalidateSize({animate: false});
    fit();
  });
  S.resizeObs.observe(mapEl);
}

// The lowest zoom and the view kept inside the map's area. Skipped while the map's element is under 50 px.
function fit() {
  const map = S.map;
  if (!map) return;
  const r = $('map').getBoundingClientRect();
  if (r.width < 50 || r.height < 50) return;
  S.fits = (S.fits || 0) + 1;
  const v = S.data.view;
  const lowest = v.bg ? map.getBoundsZoom(S.area, false) : Math.max(S.fitMin, map.getBoundsZoom(S.area, true));
  map.setMinZoom(lowest);
  if (map.getZoom() < lowest) map.setZoom(lowest, {animate: false});
  if (!S.area.contains(map.getCenter())) map.setView(S.area.getCenter(), map.getZoom(), {animate: false});
  map.panInsideBounds(S.area, {animate: false});
}

// ---- pins: one canvas over the tiles ----
function addPins(map) {
  const c = el('canvas');
  c.id = 'pins';
  map.getContainer().append(c);
  S.pins = c;
  S.drawn = [];
  let queued = false;
  const later = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      drawPins();
    });
  };
  map.on('move zoom resize', later);
  map.on('zoomanim', () => (c.style.visibility = 'hidden'));
  map.on('zoomend', () => {
    c.style.visibility = '';
    later();
  });
}

function visible(m) {
  return S.on.has(m.type) && (!S.focus || S.focus.has(m.id)) && !(S.hideDone && S.done.has(m.id));
}

function drawPins() {
  const map = S.map, c = S.pins;
  if (!map || !c) return;
  const size = map.getSize();
  const dpr = window.devicePixelRatio || 1;
  if (c.width !== Math.round(size.x * dpr) || c.height !== Math.round(size.y * dpr)) {
    c.width = Math.round(size.x * dpr);
    c.height = Math.round(size.y * dpr);
    c.style.width = size.x + 'px';
    c.style.height = size.y + 'px';
  }
  const ctx = c.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, size.x, size.y);
  const zoom = map.getZoom();
  const scale = 2 ** zoom;  // marker places are kept at zoom 0
  const topLeft = map.project(map.containerPointToLatLng([0, 0]), zoom);
  const mx = size.x * 0.2, my = size.y * 0.2;
  const drawn = [];
  const atlas = S.atlas;
  for (const m of S.marks) {
    if (drawn.length >= MAX_PINS) break;
    if (!visible(m)) continue;
    const x = m.x * scale - topLeft.x, y = m.y * scale - topLeft.y;
    if (x < -mx || y < -my || x > size.x + mx || y > size.y + my) continue;
    const found = S.done.has(m.id);
    ctx.globalAlpha = found ? 0.35 : 1;
    if (m.icon) ctx.drawImage(atlas, m.icon[0], m.icon[1], m.icon[2], m.icon[3], x - PIN / 2, y - PIN / 2, PIN, PIN);
    drawn.push({m, x, y, alpha: ctx.globalAlpha});
  }
  ctx.globalAlpha = 1;
  S.drawn = drawn;
}

function pick(pt) {
  let best = null, bestD = PICK * PICK;
  for (const d of S.drawn) {
    const dx = d.x - pt.x, dy = d.y - pt.y, dd = dx * dx + dy * dy;
    if (dd <= bestD) {
      bestD = dd;
      best = d.m;
    }
  }
  return best;
}

// ---- card ----
const typeName = (t) => (t ? t.fa || t.en || '' : '');
function openCard(m) {
  S.card = m;
  const card = $('card');
  card.textContent = '';
  card.append(el('h2', 'ltr', m.name), el('div', 'muted', typeName(S.types.get(m.type))));
  const d = S.desc && S.desc[String(m.id)];
  if (d && typeof d === 'object') {
    const names = asArray(d.i);
    if (names.length) {
      const row = el('div', 'pics');
      for (const n of names) {
        const img = el('img', d.s ? 'spoiler' : '');
        img.loading = 'lazy';
        img.alt = '';
        img.src = url('i/' + S.mapId + '/' + enc(String(n)) + '.jpg');
        img.addEventListener('click', () => {
          if (img.classList.contains('spoiler')) img.classList.remove('spoiler');
          else openViewer(img.src);
        });
        row.append(img);
      }
      card.append(row);
    }
    const text = el('div', 'desc');
    text.innerHTML = descHtml(d.d);
    card.append(text);
  }
  const actions = el('div', 'actions');
  const found = S.done.has(m.id);
  const tick = el('button', found ? 'found' : '', found ? 'پیدا شده ✓' : 'پیدا کردم');
  tick.type = 'button';
  tick.addEventListener('click', () => {
    const on = !S.done.has(m.id);
    if (on) S.done.add(m.id);
    else S.done.delete(m.id);
    save('done.' + S.mapId, [...S.done]);
    sendMarks(S.mapId, 'm', on, [m.id]);
    drawPins();
    drawCats(true);
    openCard(m);
  });
  const close = el('button', '', 'بستن');
  close.type = 'button';
  close.addEventListener('click', closeCard);
  actions.append(tick, close);
  card.append(actions);
  card.hidden = false;
}
function closeCard() {
  S.card = null;
  $('card').hidden = true;
}
function openViewer(src) {
  $('viewer-img').src = src;
  $('viewer').hidden = false;
}
$('viewer').addEventListener('click', () => ($('viewer').hidden = true));

// ---- categories panel ----
function iconCanvas(rect) {
  const c = el('canvas');
  c.width = 26;
  c.height = 26;
  if (rect && S.atlas) c.getContext('2d').drawImage(S.atlas, rect[0], rect[1], rect[2], rect[3], 0, 0, 26, 26);
  return c;
}
function foundIn(typeId) {
  let n = 0;
  for (const m of S.marks) if (m.type === typeId && S.done.has(m.id)) n++;
  return n;
}
function setCats(ids, on) {
  for (const id of ids) on ? S.on.add(id) : S.on.delete(id);
  save('on2.' + S.mapId, [...S.on]);
  drawCats();
  drawPins();
}
function headBox(ids) {
  const box = el('input');
  box.type = 'checkbox';
  const n = ids.filter((id) => S.on.has(id)).length;
  box.checked = n === ids.length;
  box.indeterminate = n > 0 && n < ids.length;
  box.addEventListener('change', () => setCats(ids, box.checked));
  return box;
}
function panelHead(panel, title, extra) {
  const h = el('header');
  const t = el('h3', '', title);
  if (extra) t.append(' ', extra);
  const close = el('button', '', 'بستن');
  close.type = 'button';
  close.addEventListener('click', () => {
    panel.hidden = true;
    if (panel.id === 'dl') stopDlPoll();
  });
  h.append(t, close);
  panel.append(h);
}
function drawCats(keepFocus) {
  if (!keepFocus) S.focus = null;
  const panel = $('cats');
  panel.textContent = '';
  panelHead(panel, 'آیتم‌ها');
  const withPlaces = S.data.types.filter((t) => (S.counts.get(t.id) || 0) > 0);
  const row = el('div', 'row');
  const all = el('button', '', 'همه');
  all.type = 'button';
  all.addEventListener('click', () => setCats(withPlaces.map((t) => t.id), true));
  const none = el('button', '', 'هیچ‌کدام');
  none.type = 'button';
  none.addEventListener('click', () => setCats([...S.on], false));
  row.append(all, none);
  panel.append(row);
  const hide = el('label', 'row');
  const hideBox = el('input');
  hideBox.type = 'checkbox';
  hideBox.checked = S.hideDone;
  hideBox.addEventListener('change', () => {
    S.hideDone = hideBox.checked;
    save('hidedone.' + S.mapId, S.hideDone);
    drawPins();
  });
  hide.append(hideBox, el('span', '', 'پیداشده‌ها را نشان نده'));
  panel.append(hide);
  const sectionOf = (t) => t.section ?? (t.parent != null ? S.types.get(t.parent)?.section : undefined);
  const catRow = (t) => {
    const r = el('label', 'row cat');
    r.dataset.type = t.id;
    const box = el('input');
    box.type = 'checkbox';
    box.checked = S.on.has(t.id);
    box.addEventListener('change', () => setCats([t.id], box.checked));
    const f = foundIn(t.id), n = S.counts.get(t.id) || 0;
    const icons = S.data.icons[t.icon] || S.data.icons['@default'];
    const a = icons && (icons.g || icons.m);
    r.append(box, iconCanvas(Array.isArray(a) ? [a[0], a[1], a[2], a[3] || a[2]] : null),
             el('span', '', typeName(t)), el('span', 'n', f ? f + '/' + n : String(n)));
    return r;
  };
  for (const sec of S.data.sections) {
    const cats = withPlaces.filter((t) => sectionOf(t) === sec.id);
    if (!cats.length) continue;
    const h = el('label', 'row sec');
    h.append(headBox(cats.map((t) => t.id)), el('span', '', sec.fa || sec.en || ''));
    panel.append(h);
    const groups = S.data.types.filter((g) => g.parent == null && cats.some((t) => t.parent === g.id));
    for (const g of groups) {
      const inGroup = cats.filter((t) => t.parent === g.id);
      const gh = el('label', 'row grp');
      gh.append(headBox(inGroup.map((t) => t.id)), el('span', '', typeName(g)));
      panel.append(gh);
      for (const t of inGroup) panel.append(catRow(t));
    }
    for (const t of cats.filter((t) => !groups.some((g) => g.id === t.parent))) panel.append(catRow(t));
  }
}

// ---- trophies panel ----
function trophyPlaces(tr) {
  const cats = new Set(asArray(tr.t).filter((id) => S.types.has(id)));
  if (Array.isArray(tr.m) && tr.m.length) {
    const own = new Set(tr.m.map(String));
    return {cats, places: S.marks.filter((m) => own.has(String(m.id))), own: true};
  }
  return {cats, places: S.marks.filter((m) => cats.has(m.type)), own: false};
}
function drawTrophies() {
  const panel = $('troph');
  const list = asArray(S.data.trophies);
  const got = list.filter((t) => S.troph.has(t.n)).length;
  panel.textContent = '';
  panelHead(panel, 'تروفی‌ها و اچیومنت‌ها', el('span', 'muted', got + '/' + list.length));
  const opt = (label, key) => {
    const l = el('label', 'row');
    const b = el('input');
    b.type = 'checkbox';
    b.checked = !!S[key];
    b.addEventListener('change', () => {
      S[key] = b.checked;
      drawTrophies();
    });
    l.append(b, el('span', '', label));
    panel.append(l);
  };
  opt('فقط نگرفته‌ها', 'trophOpen');
  opt('نشان دادن تروفی‌های مخفی (داستان لو می‌رود)', 'trophHidden');
  panel.append(el('p', 'muted',
                  'تروفی‌های PS5 همان اچیومنت‌های Xbox و PC هستند (به‌جز پلاتینیوم). تیک‌ها با حساب تسمیری شما ذخیره می‌شوند و با حذف برنامه یا گوشی تازه از بین نمی‌روند.'));
  for (const tr of list) {
    const has = S.troph.has(tr.n);
    if (S.trophOpen && has) continue;
    const veiled = tr.h && !has && !S.trophHidden;
    const box = el('div', 'troph');
    const grade = GRADES[tr.g] || GRADES.b;
    const dot = el('span', 'dot');
    dot.style.background = grade[0];
    const name = el('b', 'ltr name', veiled ? 'تروفی مخفی' : String(tr.n || ''));
    const how = el('div', 'how' + (veiled ? ' blur' : ''), veiled ? 'برای دیدن بزنید' : String(tr.d || ''));
    if (veiled) {
      how.addEventListener('click', () => {
        how.classList.remove('blur');
        how.textContent = String(tr.d || '');
        name.textContent = String(tr.n || '');
      });
    }
    box.append(dot, ' ', name, ' ', el('span', 'muted', grade[1]), how);
    const {cats, places, own} = trophyPlaces(tr);
    const actions = el('div', 'row');
    if (cats.size) {
      const show = el('button', 'on-map', 'روی نقشه');
      show.type = 'button';
      show.addEventListener('click', () => showTrophy(cats, places, own));
      const f = places.filter((m) => S.done.has(m.id)).length;
      actions.append(show, el('span', 'muted', f + '/' + places.length + ' پیدا شده'));
    }
    const l = el('label', 'row');
    const b = el('input');
    b.type = 'checkbox';
    b.checked = has;
    b.addEventListener('change', () => {
      if (b.checked) S.troph.add(tr.n);
      else S.troph.delete(tr.n);
      save('troph.' + trophyKey(S.mapId), [...S.troph]);
      sendMarks(trophyKey(S.mapId), 't', b.checked, [tr.n]);
      drawTrophies();
    });
    l.append(b, el('span', '', 'گرفتم'));
    actions.append(l);
    box.append(actions);
    panel.append(box);
  }
}
function showTrophy(cats, places, own) {
  S.on = new Set(cats);
  save('on2.' + S.mapId, [...S.on]);
  $('troph').hidden = true;
  drawCats();
  S.focus = own ? new Set(places.map((m) => m.id)) : null;
  drawPins();
  if (places.length)
    S.map.fitBounds(latLngBounds(places.map((m) => [m.lat, m.lng])), {padding: [40, 40], maxZoom: 15});
}

// ---- marks kept with the account ----
function sendMarks(key, kind, on, ids) {
  for (let i = 0; i < ids.length; i += IDS_PER_REQUEST) {
    const part = ids.slice(i, i + IDS_PER_REQUEST);
    const q = 'done?game=' + enc(key) + '&kind=' + kind + '&on=' + (on ? 1 : 0) +
              part.map((id) => '&id=' + enc(String(id))).join('');
    fetch(url(q), {cache: 'no-store'}).catch(() => {});
  }
}
const accountId = (v) => (typeof v === 'string' && /^\d+$/.test(v) ? Number(v) : v);
async function mergeAccount(id, seq) {
  const still = () => S.mapId === id && S.seq === seq;
  let marks = null;
  try {
    marks = await getJSON('done?game=' + enc(id), {cache: 'no-store'});
  } catch (e) {
  }
  if (!still()) return;
  if (marks && typeof marks === 'object') {
    const theirs = new Set(asArray(marks.m).map(accountId));
    const missing = [...S.done].filter((x) => !theirs.has(x));
    if (missing.length) sendMarks(id, 'm', true, missing);
    for (const x of theirs) S.done.add(x);
    save('done.' + id, [...S.done]);
    drawPins();
    drawCats(true);
    if (S.card) openCard(S.card);
  }
  const key = trophyKey(id);
  let tmarks = marks;
  if (key !== id) {
    tmarks = null;
    try {
      tmarks = await getJSON('done?game=' + enc(key), {cache: 'no-store'});
    } catch (e) {
    }
    if (!still()) return;
  }
  if (tmarks && typeof tmarks === 'object') {
    const theirs = new Set(asArray(tmarks.t));
    const missing = [...S.troph].filter((x) => !theirs.has(x));
    if (missing.length) sendMarks(key, 't', true, missing);
    for (const x of theirs) S.troph.add(x);
    save('troph.' + key, [...S.troph]);
    if (!$('troph').hidden) drawTrophies();
  }
}

// ---- search ----
let searchTimer = 0;
function searchText(m) {
  if (m.text === undefined) {
    const t = S.types.get(m.type);
    const d = S.desc && S.desc[String(m.id)];
    m.text = norm(m.name + ' ' + (t ? (t.fa || '') + ' ' + (t.en || '') : '') + ' ' + (d && d.d ? d.d : ''));
  }
  return m.text;
}
function search(query) {
  const q = norm(query);
  if (q.length < 2) return null;
  const out = [];
  for (const m of S.marks) {
    if (searchText(m).includes(q)) {
      out.push(m);
      if (out.length >= 60) break;
    }
  }
  return out;
}
function showResults() {
  const box = $('results');
  const found = S.mapId ? search($('q').value) : null;
  if (!found) {
    box.hidden = true;
    return;
  }
  box.textContent = '';
  if (!found.length) box.append(el('div', 'none', 'چیزی پیدا نشد.'));
  for (const m of found) {
    const b = el('button');
    b.type = 'button';
    b.append(el('b', 'ltr', m.name), el('small', '', typeName(S.types.get(m.type))));
    b.addEventListener('click', () => choose(m));
    box.append(b);
  }
  box.hidden = false;
}
function choose(m) {
  $('results').hidden = true;
  $('q').blur();
  if (!S.on.has(m.type)) {
    S.on.add(m.type);
    save('on2.' + S.mapId, [...S.on]);
    drawCats();
  }
  const map = S.map;
  map.once('moveend', () => openCard(m));
  map.flyTo([m.lat, m.lng], Math.max(15, map.getZoom()));
}
$('q').addEventListener('input', () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(showResults, 200);
});

// ---- download of the whole map ----
function tileList() {
  const v = S.data.view;
  const min = Number(v.min) || 0, nat = Number(v.native) || Number(v.max) || 0;
  const crs = CRS.EPSG3857;
  const ranges = [];
  let count = 0;
  for (let z = min; z <= nat; z++) {
    const last = 2 ** z - 1;
    const a = crs.latLngToPoint(S.area.getNorthWest(), z), b = crs.latLngToPoint(S.area.getSouthEast(), z);
    const clamp = (n) => Math.min(last, Math.max(0, Math.floor(n / 256)));
    const x0 = clamp(Math.min(a.x, b.x)), x1 = clamp(Math.max(a.x, b.x));
    const y0 = clamp(Math.min(a.y, b.y)), y1 = clamp(Math.max(a.y, b.y));
    if (x1 < x0 || y1 < y0) continue;
    ranges.push([z, x0, x1, y0, y1]);
    count += (x1 - x0 + 1) * (y1 - y0 + 1);
  }
  return {ranges, count};
}
const megabytes = (tiles) => Math.max(1, Math.round(tiles * 7 / 1024));
let dlTimer = 0, dropArmed = 0;
function stopDlPoll() {
  clearInterval(dlTimer);
  dlTimer = 0;
}
function openDl() {
  $('dl').hidden = false;
  stopDlPoll();
  dlTimer = setInterval(askDl, 1000);
  askDl();
}
async function askDl() {
  const id = S.mapId;
  let st = {};
  try {
    st = await getJSON('dl/state?g=' + enc(id), {cache: 'no-store'});
  } catch (e) {
  }
  if (id !== S.mapId || $('dl').hidden) return;
  drawDl(st && typeof st === 'object' ? st : {});
}
function drawDl(st) {
  const panel = $('dl');
  const list = tileList();
  const total = Number(st.total) > 0 ? Number(st.total) : list.count;
  const got = Math.min(Number(st.got) || 0, total);
  const mb = megabytes(total);
  const pct = total ? Math.floor(got * 100 / total) : 0;
  panel.textContent = '';
  panelHead(panel, 'دانلود همهٔ نقشه');
  const bar = el('div', 'bar');
  const fill = el('div');
  fill.style.width = pct + '%';
  bar.append(fill);
  panel.append(bar);
  const text = el('p', 'state');
  const button = (label, act) => {
    const b = el('button', '', label);
    b.type = 'button';
    b.addEventListener('click', act);
    panel.append(b);
    return b;
  };
  const start = () => {
    const q = 'dl/start?g=' + enc(S.mapId) + '&n=' + list.count + '&mb=' + megabytes(list.count) + '&z=' +
              enc(JSON.stringify(list.ranges));
    fetch(url(q), {cache: 'no-store'}).catch(() => {}).finally(() => setTimeout(askDl, 300));
  };
  panel.append(text);
  if (st.running) {
    text.textContent = faDigits('در حال دانلود: ' + pct + '٪ (' + got + ' از ' + total +
                                ' تکه). می‌توانید از نقشه بیرون بروید؛ دانلود ادامه دارد.');
    button('توقف دانلود', () =>
      fetch(url('dl/stop'), {cache: 'no-store'}).catch(() => {}).finally(() => setTimeout(askDl, 300)));
  } else if (st.done && got >= total) {
    text.textContent = faDigits('این نقشه کامل روی دستگاه شما است (حدود ' + mb + ' مگابایت).');
    button('بررسی و دانلود تکه‌های تازه', start);
  } else {
    let t = st.error ? String(st.error) + ' ' : '';
    t += 'این نقشه ' + total + ' تکه است، حدود ' + mb + ' مگابایت';
    t += got > 0 ? ' (' + got + ' تکه از قبل روی دستگاه است).' : '.';
    if (Number(st.free) >= 0) t += ' جای خالی: ' + st.free + ' مگابایت.';
    text.textContent = faDigits(t);
    button(got > 0 ? 'ادامهٔ دانلود' : 'دانلود همهٔ نقشه', start);
  }
  if (got > 0 && !st.running) {
    const del = button(dropArmed ? 'مطمئنید؟ دوباره بزنید تا حذف شود' : 'حذف نقشهٔ دانلودشده', () => {
      if (!dropArmed) {
        del.textContent = 'مطمئنید؟ دوباره بزنید تا حذف شود';
        dropArmed = setTimeout(() => {
          dropArmed = 0;
          del.textContent = 'حذف نقشهٔ دانلودشده';
        }, 4000);
        return;
      }
      clearTimeout(dropArmed);
      dropArmed = 0;
      fetch(url('dl/drop?g=' + enc(S.mapId)), {cache: 'no-store'}).catch(() => {}).finally(() =>
        setTimeout(askDl, 500));
    });
    del.className = 'drop';
  }
}

// ---- buttons and the back step ----
$('btn-cats').addEventListener('click', () => {
  drawCats(true);
  $('cats').hidden = false;
});
$('btn-troph').addEventListener('click', () => {
  drawTrophies();
  $('troph').hidden = false;
});
$('btn-dl').addEventListener('click', openDl);
$('btn-back').addEventListener('click', () => leaveMap());

function leaveMap() {
  const g = S.mapId ? MAPS[S.mapId].game : null;
  showBoxes(g && g.maps ? g : null);
}

window.tsBack = () => {
  for (const id of ['err', 'viewer', 'troph', 'dl', 'cats', 'results', 'card']) {
    if (!$(id).hidden) {
      if (id === 'card') closeCard();
      else $(id).hidden = true;
      if (id === 'dl') stopDlPoll();
      return true;
    }
  }
  if (!$('mapview').hidden) {
    leaveMap();
    return true;
  }
  if (S.listedGame) {
    showBoxes(null);
    return true;
  }
  return false;
};

// What the page's tests and benchmarks reach.
window.tsMap = {S, norm, tileList, megabytes, drawPins, search, openMap, fit, faDigits, base: BASE};
// The page tests also reach Leaflet's latLngBounds as L.latLngBounds, as they did while Leaflet was a global.
window.L = {latLngBounds};

// ---- start ----
const last = load('game', null);
if (typeof last === 'string' && MAPS[last] && MAPS[last].game.on) openMap(last);
else showBoxes(null);
