// The map page's test fixture: a small map made at test time (data with types, sections, places, icons and trophies;
// descriptions; a two-icon atlas; tiles coloured by their coordinates) and the "tsmap" paths answered by Playwright's
// request routing, with every request recorded. The page's own files come from ui/map and the npm packages (Leaflet's
// module build as the package ships it; the program packs it minified).
import {readFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {deflateSync} from 'node:zlib';

import {answer} from './messages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
export const ORIGIN = 'http://tsmap.localhost/';
export const PAGE = ORIGIN + 'index.html';
export const PANE = PAGE + '?base=' + encodeURIComponent(ORIGIN);

// ---- PNG ----
const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
// An RGBA PNG whose pixel (x, y) is pix(x, y) = [r, g, b, a].
export function png(w, h, pix) {
  const raw = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 4 + 1)] = 0;
    for (let x = 0; x < w; x++) raw.set(pix(x, y), y * (w * 4 + 1) + 1 + x * 4);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
                        chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}
// Two 32-pixel icons side by side: a red star square and a blue dot square.
export const ATLAS = png(64, 32, (x) => (x < 32 ? [229, 72, 77, 255] : [40, 120, 230, 255]));
const tileCache = new Map();
// A tile coloured by its zoom, column and row.
export function tile(z, x, y) {
  const key = `${z}/${x}/${y}`;
  if (!tileCache.has(key)) tileCache.set(key, png(16, 16, () => [(x * 37) & 255, (y * 53) & 255, z * 30, 255]));
  return tileCache.get(key);
}

// ---- the map ----
export function mapData(extra = {}) {
  const types = [
    {id: 'g1', en: 'Points of Interest', fa: 'دیدنیها', section: 's1'},
    {id: 'g2', en: 'Collectibles', fa: 'جمعکردنیها', section: 's2'},
    {id: 't1', en: 'Landmark', fa: 'نشانه', parent: 'g1', icon: 'star'},
    {id: 't2', en: 'ATM', fa: 'خودپرداز', parent: 'g1', icon: 'dot'},
    {id: 't3', en: 'Gas Station', fa: 'پمپ بنزین', parent: 'g2', icon: 'dot'},
    {id: 't4', en: 'Hidden Package', fa: 'بسته', parent: 'g2', icon: 'star'},
    {id: 't5', en: 'Bank', fa: 'بانک', section: 's2'},
    {id: 't6', en: 'Empty', fa: 'خالی', parent: 'g1'},
  ];
  // Places on a small grid around the view's centre (25.8, -80.2).
  const markers = [
    [1, 25.80, -80.20, 't1', 'Ocean Tower'],
    [2, 25.81, -80.19, 't1', 'كافه يلدا'],
    [3, 25.79, -80.21, 't2', 'ATM Vice'],
    [4, 25.82, -80.22, 't3', 'Gas & Go'],
    [5, 25.78, -80.18, 't3', 'Pump 5'],
    [6, 25.83, -80.17, 't4', 'Package A', 'dot'],
    [7, 25.77, -80.23, 't4', 'Package B'],
    [8, 25.80, -80.16, 't5', 'First Bank'],
    [9, 25.76, -80.20, 't5', 'Second <b>Bank</b>'],
    [10, 25.84, -80.20, 't4', 'Package C'],
  ];
  return {
    view: {min: 3, max: 16, native: 14, lat: 25.8, lng: -80.2, zoom: 13},
    sections: [{id: 's1', en: 'Places', fa: 'مکانها'}, {id: 's2', en: 'Services', fa: 'خدمات'}],
    types, markers,
    icons: {star: {g: [0, 0, 32]}, dot: {m: [32, 0, 32, 32]}, '@default': {g: [0, 0, 32]}},
    trophies: [
      {n: 'Tourist', g: 'g', h: false, d: 'همهٔ نشانهها را ببینید', t: ['t1']},
      {n: 'Secret <i>One</i>', g: 's', h: true, d: 'یک راز', t: ['t4'], m: [6, 10]},
      {n: 'Platinum', g: 'p', h: false, d: 'همه', t: []},
    ],
    ...extra,
  };
}
export const DESC = {'1': {i: ['a', 'b'], s: true, d: '**برج** بلند <img src=x onerror="window.pwned=1">\nخط دوم'}};

// ---- routing ----
const pageFiles = {
  'index.html': [join(root, 'ui/map/index.html'), 'text/html; charset=utf-8'],
  'map.js': [join(root, 'ui/map/map.js'), 'application/javascript; charset=utf-8'],
  'map.css': [join(root, 'ui/map/map.css'), 'text/css; charset=utf-8'],
  'leaflet.esm.js': [join(root, 'node_modules/leaflet/dist/leaflet-src.esm.js'), 'application/javascript; charset=utf-8'],
  'leaflet.css': [join(root, 'node_modules/leaflet/dist/leaflet.css'), 'text/css; charset=utf-8'],
  'fonts/BYekan.ttf': [join(root, 'node_modules/@fontsource/vazirmatn/files/vazirmatn-arabic-400-normal.woff2'), 'font/ttf'],
};

// Routes every request of the page. `svc` answers the map's paths: svc.files[name] = body or a status number,
// svc.account(query) for "done", svc.dl(name, query) for "dl/..." (an answer of the program's map server, messages.mjs
// `answer`; by default that of a map never downloaded and of a job started), svc.tile(z, x, y, query) for a status or a
// body.
export async function routeMap(page, svc = {}) {
  const seen = [];
  page.seen = seen;
  await page.route('**/*', async (route) => {
    const u = new URL(route.request().url());
    seen.push(u.href);
    if (u.origin + '/' !== ORIGIN) return route.abort();
    const name = u.pathname.replace(/^\/+/, '');
    const send = (body, type = 'application/json', status = 200) =>
      route.fulfill({status, contentType: type, body: typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body)});
    if (name in pageFiles || name === '') {
      const [file, type] = pageFiles[name || 'index.html'];
      return send(readFileSync(file), type);
    }
    if (name.startsWith('f/')) {
      const v = (svc.files || {})[name];
      if (v === 'abort') return route.abort();
      if (typeof v === 'number') return send('', 'text/plain', v);
      if (v !== undefined) return send(v, name.endsWith('.png') ? 'image/png' : 'application/json');
      if (name.endsWith('/data.json')) return send(mapData());
      if (name.endsWith('/desc.json')) return send(DESC);
      if (name.endsWith('/atlas.png')) return send(ATLAS, 'image/png');
      return send('', 'text/plain', 404);
    }
    if (name.startsWith('t/')) {
      const [, , z, x, y] = name.split('/').map(Number);
      const r = svc.tile ? svc.tile(z, x, y, u.search) : undefined;
      if (typeof r === 'number') return send('', 'text/plain', r);
      return send(tile(z, x, y), 'image/jpeg');
    }
    if (name.startsWith('i/')) return send(tile(1, 1, 1), 'image/jpeg');
    if (name === 'done') {
      const r = svc.account ? await svc.account(u.searchParams) : {m: [], t: []};
      if (r === 'abort') return route.abort();
      if (typeof r === 'number') return send('', 'application/json', r);
      return send(r);
    }
    if (name.startsWith('dl/')) {
      const r = svc.dl ? svc.dl(name, u.searchParams) : answer(name === 'dl/state' ? 'dl/state:none' : name);
      return send(r);
    }
    return send('', 'text/plain', 404);
  });
  return seen;
}
