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
// Run: QV_PAGE_HOST=build/test/bin/qv_page_host node ui/bench/pages_before_after.bench.mjs [revision] [rounds]
import {execFileSync} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, readdirSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, extname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

import {launchBrowser, startHost} from '../../app/tests/page_host/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const REV = process.argv[2] || 'main';
const ROUNDS = Number(process.argv[3]) || 5;
const UI_LANG = 'fa';  // a page in a language other than English holds a dictionary

const TYPES = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.png': 'image/png', '.svg': 'image/svg+xml', '.json': 'application/json'};

// [page, label of its window (the bridge's windows are main and ov-*), ready condition]
const PAGES = [
  ['index.html', 'ov-main', () => !!document.body.dataset.mode],
  ['overlay.html', 'ov-bench', () => typeof cfg === 'object' && cfg !== null],
  ['live.html', 'lan', () => document.readyState === 'complete'],
  ['tv.html', 'tv', () => document.readyState === 'complete'],
  ['obs.html', 'obs', () => document.readyState === 'complete'],
  ['map/index.html', 'map', () => document.readyState === 'complete'],
];

const before = mkdtempSync(join(tmpdir(), 'qv-ui-before-'));
execFileSync('sh', ['-c', `git -C "${root}" archive "${REV}" ui | tar -x -C "${before}"`]);
const SIDES = [['before', join(before, 'ui')], ['after', join(root, 'ui')]];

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
      const m = /^\/w\/[^/]+\/(.*)$/.exec(u.pathname);
      const path = m ? m[1] || 'index.html' : '';
      const local = path && !path.startsWith('__qv_') && join(dir, path);
      if (u.origin !== host.origin || !local || !existsSync(local)) return route.continue();
      let body = readFileSync(local);
      const type = TYPES[extname(local)] || 'application/octet-stream';
      if (type.startsWith('text/html')) {
        let html = body.toString('utf8');
        for (const s of html.matchAll(/<script(?: type="module")?>([\s\S]*?)<\/script>/g)) scriptBytes += Buffer.byteLength(s[1]);
        html = html.replace('<head>', '<head><script src="__qv_bridge.js"></script>');
        body = Buffer.from(html);
      } else if (type.startsWith('text/javascript')) {
        scriptBytes += body.length;
      }
      return route.fulfill({status: 200, body, headers: {'Content-Type': type, 'Cache-Control': 'no-store'}});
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
    await page.waitForTimeout(300);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    await cdp.send('HeapProfiler.collectGarbage');
    const {metrics} = await cdp.send('Performance.getMetrics');
    const heap = metrics.find((x) => x.name === 'JSHeapUsedSize').value;
    const rss = renderersOf(marker).reduce((s, pid) => s + rssOf(pid), 0);
    return {fp, fcp, readyMs, scriptBytes, rss, heap};
  } finally {
    await browser.close();
  }
}

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
const host = await startHost({ui_lang: UI_LANG});
const rows = [];
let n = 0;
try {
  for (const pg of PAGES) {
    const got = {before: [], after: []};
    for (let r = 0; r < ROUNDS; r++) {
      // Alternating which side goes first, so that neither gains from a warm cache of the system.
      const order = r % 2 ? [...SIDES].reverse() : SIDES;
      for (const [side, dir] of order) got[side].push(await loadOnce(host, dir, pg, n++));
    }
    const med = (side, k) => median(got[side].map((x) => x[k]));
    rows.push({page: pg[0], ...Object.fromEntries(['fp', 'fcp', 'readyMs', 'scriptBytes', 'rss', 'heap'].map((k) =>
      [k, [med('before', k), med('after', k)]]))});
  }
} finally {
  await host.stop();
  rmSync(before, {recursive: true, force: true});
}

const ms = (v) => (Number.isNaN(v) ? '-' : `${v.toFixed(0)} ms`);
const kb = (v) => `${(v / 1024).toFixed(0)} KiB`;
const mb = (v) => `${(v / 1048576).toFixed(1)} MiB`;
const ratio = ([a, b]) => (a ? `${(((b - a) / a) * 100).toFixed(1)} %` : '-');
console.log(`Pages of ui/ at ${REV} (before) and of the tree (after), interface language ${UI_LANG}, median of ${ROUNDS} loads each`);
console.log('| page | figure | before | after | change |');
console.log('| --- | --- | ---: | ---: | ---: |');
for (const r of rows) {
  for (const [k, name, f] of [['fp', 'first paint', ms], ['fcp', 'first contentful paint', ms], ['readyMs', 'ready', ms], ['scriptBytes', 'script bytes', kb],
    ['rss', 'renderer resident memory', mb], ['heap', 'JS heap in use', mb]])
    console.log(`| ${r.page} | ${name} | ${f(r[k][0])} | ${f(r[k][1])} | ${ratio(r[k])} |`);
}
