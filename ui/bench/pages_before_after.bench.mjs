// The served pages before and after a change of the web interface, side by side in one run: the ui/ folder of a
// given revision (default main) is checked out into a temporary folder, and each page is opened in turn from it and
// from the tree's ui/, alternating, through the same page-test host (its bridge, its built-in fonts and the files
// outside ui/). Both sides are served the same way: every file of ui/ comes from its folder, with the host's bridge
// tag put first into each page as the host does; no other file differs. Each page load gets a browser of its own, so
// that its memory is the page's alone.
//
// For each page: the time from navigation to the first drawing (first paint, first contentful paint; none on a page
// that shows nothing yet, as the overlays) and to the page being ready (the main window: its settings applied; the
// overlay: its settings come; the others: the load event), the bytes of the scripts it ran (files and inline
// scripts), and the resident memory of its renderer processes once ready (and the JavaScript heap in use). Medians of
// ROUNDS loads; the last column is after against before. QV_BENCH_DEBUG=1 logs every answer and page error.
//
// A second table gives the main window (index.html) and the overlay in the WebKit shell: each load is one run of
// qv_webkit_page_load (a WebKitGTK view with the shell's settings, built beside the page host; QV_WEBKIT_PAGE_LOAD names
// another), fed from the same two folders through a loopback server in front of the host, since WebKit has no route
// to answer requests with. The host's bridge script works there as it is (the page reaches ready). Its times run from
// the load's start, the start of the web process included; WebKitGTK's paint timing has first contentful paint but
// no first paint, and the first frame the view drew after the commit stands beside it; the memory is the web
// process's. Each load starts a private Xvfb of its own when DISPLAY is unset (DISPLAY=:N uses that display).
//
// Run: QV_PAGE_HOST=build/test/bin/qv_page_host node ui/bench/pages_before_after.bench.mjs [revision] [rounds]
//      (both programs from the test build: cmake --build build/test --target qv_page_host qv_webkit_page_load)
// QV_BENCH_PAGES=index.html,live.html measures only the pages named; QV_BENCH_RAW=file.json keeps every load's figures
// (for Chromium with the page's navigation times too: parsing done, DOMContentLoaded, load).
import {execFile, execFileSync} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {createServer, request as httpRequest} from 'node:http';
import {connect} from 'node:net';
import {tmpdir} from 'node:os';
import {dirname, extname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {promisify} from 'node:util';

import {launchBrowser, startHost} from '../../app/tests/page_host/harness.mjs';
import {minifyModule} from '../../core/src/web_assets/minify_module.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const REV = process.argv[2] || 'main';
const ROUNDS = Number(process.argv[3]) || 5;
const UI_LANG = 'fa';  // a page in a language other than English holds a dictionary

const TYPES = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.png': 'image/png', '.svg': 'image/svg+xml', '.json': 'application/json'};

// [page, label of its window (the bridge's windows are main and ov-*), ready condition]
const ALL_PAGES = [
  ['index.html', 'ov-main', () => !!document.body.dataset.mode],
  ['overlay.html', 'ov-bench', () => typeof cfg === 'object' && cfg !== null],
  ['live.html', 'lan', () => document.readyState === 'complete'],
  ['tv.html', 'tv', () => document.readyState === 'complete'],
  ['obs.html', 'obs', () => document.readyState === 'complete'],
  ['map/index.html', 'map', () => document.readyState === 'complete'],
];
const ONLY = (process.env.QV_BENCH_PAGES || '').split(',').filter(Boolean);
const PAGES = ONLY.length ? ALL_PAGES.filter(([file]) => ONLY.includes(file)) : ALL_PAGES;
if (!PAGES.length) throw new Error(`QV_BENCH_PAGES names no page of ${ALL_PAGES.map(([file]) => file).join(', ')}`);

// The pages measured in the WebKit shell too, with the view's options: the main window as the shell makes it (1000x640,
// opaque), the overlay in a transparent 1920x1080 window with its area set at the start, as the shell's start script
// sets it.
const WEBKIT_PAGES = [
  ['index.html', []],
  ['overlay.html', ['--transparent', '--size', '1920x1080', '--init-script', "window.__AREA__ = 'bench';"]],
].filter(([file]) => PAGES.some((p) => p[0] === file));
const WEBKIT_LOAD = process.env.QV_WEBKIT_PAGE_LOAD || join(dirname(process.env.QV_PAGE_HOST || ''), 'qv_webkit_page_load');
const run = promisify(execFile);

const before = mkdtempSync(join(tmpdir(), 'qv-ui-before-'));
execFileSync('sh', ['-c', `git -C "${root}" archive "${REV}" ui | tar -x -C "${before}"`]);
const SIDES = [['before', join(before, 'ui')], ['after', join(root, 'ui')]];
// The build's settings (build.js) are made by the build, so they come from the host, in the form of the tree's build
// (a module); a side whose main window still loads them as a classic script gets them without the export.
const classicBuildJs = (dir) => readFileSync(join(dir, 'index.html'), 'utf8').includes('<script src="build.js"></script>');
const isBuildJs = (pathname) => /^\/w\/[^/]+\/build\.js$/.test(pathname);
const asClassic = (js) => Buffer.from(js.toString('utf8').replace(/^export const /m, 'const '));

// The files the build packs from outside ui/ that a side's pages ask for, as the build packs them, so that each side
// gets its own (the map page of an older tree asks for Leaflet's classic build, a newer one for its module build,
// minified as the build does) and their bytes count on both sides.
const leaflet = (name) => readFileSync(join(root, 'node_modules', 'leaflet', 'dist', name));
// Only a run that measures the map page needs them (minifying takes a second or two).
const PACKED = PAGES.some(([file]) => file.startsWith('map/')) ? {
  'map/leaflet.js': leaflet('leaflet.js'),
  'map/leaflet.esm.js': Buffer.from(await minifyModule(leaflet('leaflet-src.esm.js').toString('utf8'))),
} : {};

// The resident memory of a process, in bytes.
const rssOf = (pid) => {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) * 1024 : 0;
  } catch {
    return 0;
  }
};
// The renderer processes of the browser started with the marker in its command line.
function renderersOf(marker) {
  const procs = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      // A zygote's child rewrites its command line as one string: the arguments are looked for in the joined text.
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0').join(' ');
      const ppid = Number(/PPid:\s+(\d+)/.exec(readFileSync(`/proc/${d}/status`, 'utf8'))[1]);
      procs.push({pid: Number(d), ppid, cmd});
    } catch {
      // gone meanwhile
    }
  }
  const top = procs.find((p) => p.cmd.includes(marker + ' ') || p.cmd.endsWith(marker));
  if (!top) return [];
  const tree = new Set([top.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of procs) if (!tree.has(p.pid) && tree.has(p.ppid)) grew = tree.add(p.pid);
  }
  return procs.filter((p) => tree.has(p.pid) && p.cmd.includes('--type=renderer')).map((p) => p.pid);
}

// The answer of a side for a path of the host's window pages (/w/<token>/<path>): its file of ui/ in `dir` with the
// host's bridge tag put first into a page, and the bytes of the scripts in it (a script file, a page's inline
// scripts); none for a path that is no file of ui/ (the host's own files: its bridge, the files outside ui/).
function sideFile(dir, pathname) {
  const m = /^\/w\/[^/]+\/(.*)$/.exec(pathname);
  const path = m ? m[1] || 'index.html' : '';
  if (Object.hasOwn(PACKED, path)) return {body: PACKED[path], type: TYPES['.js'], scriptBytes: PACKED[path].length};
  const local = path && !path.startsWith('__qv_') && join(dir, path);
  if (!local || !existsSync(local)) return null;
  let body = readFileSync(local);
  let scriptBytes = 0;
  const type = TYPES[extname(local)] || 'application/octet-stream';
  if (type.startsWith('text/html')) {
    let html = body.toString('utf8');
    for (const s of html.matchAll(/<script(?: type="module")?>([\s\S]*?)<\/script>/g)) scriptBytes += Buffer.byteLength(s[1]);
    html = html.replace('<head>', '<head><script src="__qv_bridge.js"></script>');
    body = Buffer.from(html);
  } else if (type.startsWith('text/javascript')) {
    scriptBytes += body.length;
  }
  return {body, type, scriptBytes};
}

async function loadOnce(host, dir, [file, label, ready], n) {
  const marker = `--qv-bench-${process.pid}-${n}`;
  // A page answered by the route below has no address space of its own, so Chromium's local-network checks would
  // refuse its bridge's WebSocket to the loopback host: they are off, for both sides alike.
  const browser = await launchBrowser([marker, '--disable-features=LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests']);
  try {
    const page = await browser.newPage({viewport: {width: 1920, height: 1080}});
    if (process.env.QV_BENCH_DEBUG) {
      page.on('pageerror', (e) => console.error(file, String(e)));
      page.on('requestfailed', (q) => console.error(file, 'failed', q.url()));
      page.on('response', (q) => console.error(file, q.status(), q.url()));
    }
    if (file === 'overlay.html') await page.addInitScript(() => (window.__AREA__ = 'bench'));
    let scriptBytes = 0;
    await page.route('**/*', async (route) => {
      const u = new URL(route.request().url());
      if (u.origin === host.origin && isBuildJs(u.pathname) && !sideFile(dir, u.pathname)) {
        const answer = await route.fetch();
        let js = await answer.body();
        if (classicBuildJs(dir)) js = asClassic(js);
        scriptBytes += js.length;
        return route.fulfill({response: answer, body: js});
      }
      const f = u.origin === host.origin && sideFile(dir, u.pathname);
      if (!f) return route.continue();
      scriptBytes += f.scriptBytes;
      return route.fulfill({status: 200, body: f.body, headers: {'Content-Type': f.type, 'Cache-Control': 'no-store'}});
    });
    const url = await host.open(`${label}-${n}`, file);
    const t0 = Date.now();
    await page.goto(url);
    await page.waitForFunction(ready, null, {timeout: 60000});
    const readyMs = Date.now() - t0;
    const [fp, fcp] = await page.evaluate(() => new Promise((resolve) => {
      const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
      const done = () => !Number.isNaN(at('first-paint')) && !Number.isNaN(at('first-contentful-paint'));
      if (done()) return resolve([at('first-paint'), at('first-contentful-paint')]);
      new PerformanceObserver(() => done() && resolve([at('first-paint'), at('first-contentful-paint')]))
          .observe({type: 'paint', buffered: true});
      setTimeout(() => resolve([at('first-paint'), at('first-contentful-paint')]), 3000);
    }));
    const nav = await page.evaluate(() => {
      const e = performance.getEntriesByType('navigation')[0];
      return e ? {interactive: e.domInteractive, dcl: e.domContentLoadedEventStart, load: e.loadEventStart} : {};
    });
    await page.waitForTimeout(300);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    await cdp.send('HeapProfiler.collectGarbage');
    const {metrics} = await cdp.send('Performance.getMetrics');
    const heap = metrics.find((x) => x.name === 'JSHeapUsedSize').value;
    const rss = renderersOf(marker).reduce((s, pid) => s + rssOf(pid), 0);
    return {fp, fcp, readyMs, scriptBytes, rss, heap, nav};
  } finally {
    await browser.close();
  }
}

// A loopback server in front of the host for the WebKit shell's loads, which have no route of their own: it answers
// the window pages' files from `dir` as the route above does and passes everything else to the host (the host's own
// files, and the bridge's WebSocket, whose Origin is put as the host's own: the host accepts no other).
function startSideServer(host, dir) {
  const target = new URL(host.origin);
  const server = createServer((req, res) => {
    const f = sideFile(dir, new URL(req.url, 'http://side').pathname);
    if (f) {
      res.writeHead(200, {'Content-Type': f.type, 'Cache-Control': 'no-store'});
      return res.end(f.body);
    }
    const fwd = httpRequest({host: target.hostname, port: target.port, method: req.method, path: req.url,
      headers: {...req.headers, host: target.host}}, (up) => {
      if (isBuildJs(req.url.split('?')[0]) && classicBuildJs(dir)) {
        const parts = [];
        up.on('data', (c) => parts.push(c));
        up.on('end', () => {
          const js = asClassic(Buffer.concat(parts));
          res.writeHead(up.statusCode, {...up.headers, 'content-length': js.length});
          res.end(js);
        });
        return;
      }
      res.writeHead(up.statusCode, up.headers);
      up.pipe(res);
    });
    fwd.on('error', () => res.destroy());
    req.pipe(fwd);
  });
  server.on('upgrade', (req, socket, head) => {
    const up = connect(Number(target.port), target.hostname, () => {
      const headers = {...req.headers, host: target.host, origin: host.origin};
      up.write(`${req.method} ${req.url} HTTP/1.1\r\n` +
        Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join('') + '\r\n');
      up.write(head);
      up.pipe(socket);
      socket.pipe(up);
    });
    up.on('error', () => socket.destroy());
    socket.on('error', () => up.destroy());
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((r) => {
      server.closeAllConnections();
      server.close(r);
    }),
  })));
}

// One load in the WebKit shell's view (qv_webkit_page_load), from the side's server: the figures of its JSON line.
async function loadWebKit(host, server, [file, label, ready], n, view) {
  const url = new URL(await host.open(`${label}-wk-${n}`, file));
  const args = ['--ready', `(${ready})()`, ...view, server.origin + url.pathname];
  const {stdout} = await run(WEBKIT_LOAD, args, {timeout: 120000});
  const got = JSON.parse(stdout.trim().split('\n').pop());
  if (process.env.QV_BENCH_DEBUG) console.error(file, stdout.trim());
  return {fp: got.first_paint_ms ?? NaN, fcp: got.first_contentful_paint_ms ?? NaN, frame: got.first_frame_ms ?? NaN,
    readyMs: got.ready_ms, scriptBytes: got.script_bytes, rss: got.web_process_rss};
}

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
// ROUNDS loads of each page from each side, alternating which side goes first, so that neither gains from a warm
// cache of the system; the medians of each figure, before and after.
async function measure(pages, load, keys, raw = {}) {
  const rows = [];
  for (const pg of pages) {
    const got = {before: [], after: []};
    for (let r = 0; r < ROUNDS; r++) {
      const order = r % 2 ? [...SIDES].reverse() : SIDES;
      for (const [side, dir] of order) got[side].push(await load(dir, pg));
    }
    raw[pg[0]] = got;
    const med = (side, k) => median(got[side].map((x) => x[k]));
    rows.push({page: pg[0], ...Object.fromEntries(keys.map((k) => [k, [med('before', k), med('after', k)]]))});
  }
  return rows;
}

const ms = (v) => (Number.isNaN(v) ? '-' : `${v.toFixed(0)} ms`);
const kb = (v) => `${(v / 1024).toFixed(0)} KiB`;
const mb = (v) => `${(v / 1048576).toFixed(1)} MiB`;
const ratio = ([a, b]) => (a ? `${(((b - a) / a) * 100).toFixed(1)} %` : '-');
function printTable(title, rows, figures) {
  console.log(title);
  console.log('| page | figure | before | after | change |');
  console.log('| --- | --- | ---: | ---: | ---: |');
  for (const r of rows)
    for (const [k, name, f] of figures) console.log(`| ${r.page} | ${name} | ${f(r[k][0])} | ${f(r[k][1])} | ${ratio(r[k])} |`);
}

const host = await startHost({ui_lang: UI_LANG});
let n = 0;
const servers = [];
const raw = {chromium: {}, webkit: {}};
try {
  const chromium = await measure(PAGES, (dir, pg) => loadOnce(host, dir, pg, n++),
    ['fp', 'fcp', 'readyMs', 'scriptBytes', 'rss', 'heap'], raw.chromium);
  printTable(`Pages of ui/ at ${REV} (before) and of the tree (after), interface language ${UI_LANG}, median of ${ROUNDS} loads each`,
    chromium, [['fp', 'first paint', ms], ['fcp', 'first contentful paint', ms], ['readyMs', 'ready', ms],
      ['scriptBytes', 'script bytes', kb], ['rss', 'renderer resident memory', mb], ['heap', 'JS heap in use', mb]]);
  if (!WEBKIT_PAGES.length) {
    // none of the pages asked for is measured in the WebKit shell
  } else if (!existsSync(WEBKIT_LOAD)) {
    console.log(`\nWebKit shell: not measured, no ${WEBKIT_LOAD} (built with the page host; QV_WEBKIT_PAGE_LOAD names another)`);
  } else {
    for (const [, dir] of SIDES) servers.push([dir, await startSideServer(host, dir)]);
    const serverOf = new Map(servers);
    const webkit = await measure(WEBKIT_PAGES.map(([file, view]) => [...PAGES.find((p) => p[0] === file), view]),
      (dir, [file, label, ready, view]) => loadWebKit(host, serverOf.get(dir), [file, label, ready], n++, view),
      ['fp', 'fcp', 'frame', 'readyMs', 'scriptBytes', 'rss'], raw.webkit);
    console.log('');
    printTable(`WebKit shell (WebKitGTK, the main window's view; the overlay in a transparent one), the same sides, median of ${ROUNDS} ` +
      'loads each; times from the load\'s start, web process start included; its paint timing has no first paint',
    webkit, [['fp', 'first paint', ms], ['fcp', 'first contentful paint', ms], ['frame', 'first frame after commit', ms],
      ['readyMs', 'ready', ms], ['scriptBytes', 'script bytes', kb], ['rss', 'web process resident memory', mb]]);
  }
} finally {
  for (const [, s] of servers) await s.close();
  await host.stop();
  rmSync(before, {recursive: true, force: true});
  if (process.env.QV_BENCH_RAW) writeFileSync(process.env.QV_BENCH_RAW, JSON.stringify(raw));
}
