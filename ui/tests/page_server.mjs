// A small loopback server for the pages that other devices open (the LAN live page, the TV page, the stream-recording
// page): the asset set of core/src/web_assets/assets.txt read from the tree (with extra files a test adds), and the
// routes a test answers itself. Every request is recorded. Port 0: the system picks a free port.
import {readFileSync} from 'node:fs';
import {createServer} from 'node:http';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = join(here, '..', '..');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.png': 'image/png', '.ttf': 'font/woff2', '.txt': 'text/plain; charset=utf-8',
};
function typeOf(path) {
  const m = /\.[a-z0-9]+$/.exec(path);
  return (m && TYPES[m[0]]) || 'application/octet-stream';
}

// Served path -> file of the tree.
export function assetMap() {
  const map = new Map();
  for (const line of readFileSync(join(ROOT, 'core/src/web_assets/assets.txt'), 'utf8').split('\n')) {
    const m = /^(\/\S+)\s+(\S+)/.exec(line);
    if (m) map.set(m[1], join(ROOT, m[2]));
  }
  return map;
}

// `route(req, res, body)` answers a request and returns true, or returns false to let the asset set answer.
export async function startPageServer({files = {}} = {}) {
  const assets = assetMap();
  for (const [p, f] of Object.entries(files)) assets.set(p, f);
  const server = {
    requests: [],
    route: () => false,
    url: '',
  };
  const http = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const u = new URL(req.url, 'http://x');
      server.requests.push({method: req.method, path: u.pathname, query: Object.fromEntries(u.searchParams), body,
        headers: req.headers});
      try {
        if (await server.route(req, res, body, u)) return;
      } catch (e) {
        res.writeHead(500);
        res.end(String(e));
        return;
      }
      // A route may have renamed the path (the page's own addresses).
      const file = assets.get(u.pathname);
      if (req.method !== 'GET' || !file) {
        res.writeHead(404, {'Content-Type': 'text/plain'});
        res.end('not found');
        return;
      }
      res.writeHead(200, {'Content-Type': typeOf(u.pathname), 'Cache-Control': 'no-store'});
      res.end(readFileSync(file));
    });
  });
  await new Promise((r) => http.listen(0, '127.0.0.1', r));
  server.url = `http://127.0.0.1:${http.address().port}/`;
  server.stop = () => new Promise((r) => {
    http.closeAllConnections?.();
    http.close(() => r());
  });
  return server;
}

export const json = (res, value, status = 200, headers = {}) => {
  res.writeHead(status, {'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store', ...headers});
  res.end(typeof value === 'string' ? value : JSON.stringify(value));
  return true;
};
export const text = (res, value, status) => {
  res.writeHead(status, {'Content-Type': 'text/plain; charset=utf-8'});
  res.end(value);
  return true;
};

// Asks the page until `fn` holds (a failing ask counts as not yet), 30 ms apart, for a minute (a loaded machine runs
// the page seconds late).
export async function until(page, fn, arg) {
  const holds = () => page.evaluate(fn, arg).catch(() => false);
  for (const end = Date.now() + 60000; Date.now() < end;) {
    if (await holds()) return;
    await new Promise((r) => setTimeout(r, 30));
  }
  if (await holds()) return;
  throw new Error('page never reached: ' + fn);
}
