// The main window page opened on a test host of its own, for the preview and settings-panel tests: every command call
// is recorded in the page (`window.__calls`), a test may answer a command in the page first (`window.__fail[cmd]`),
// and the page's uncaught errors and unknown phrases go into `errors`.
import assert from 'node:assert/strict';
import http from 'node:http';
import {after, before} from 'node:test';

import {collectUnknownPhrases, launchBrowser, startHost} from '../../app/tests/page_host/harness.mjs';
import {reply} from './messages.mjs';

function recorder(account) {
  window.__calls = [];
  window.__fail = {};
  // Signed in to the maker's account, so that its sign-in screen leaves the page to the test.
  window.__fail.tesmir_account = () => account;
  const define = Object.defineProperty;
  Object.defineProperty = function (obj, name, desc) {
    if (obj === window && name === 'invoke' && desc && typeof desc.value === 'function') {
      const real = desc.value;
      desc = {...desc, value: (cmd, args) => {
        window.__calls.push([cmd, args === undefined ? {} : JSON.parse(JSON.stringify(args))]);
        const f = window.__fail[cmd];
        if (f) return new Promise((res) => res(f(args, real)));
        return real(cmd, args);
      }};
    }
    return define.call(this, obj, name, desc);
  };
}

// The hosts still open: a failing test leaves its host to `closeAll`.
const open = new Set();
export async function closeAll() {
  for (const m of [...open]) await m.close();
}

// The browser and the page errors of a test file whose cases open main windows: the browser is launched before the
// first case; after the last, the windows still open are closed, the browser too, and no page may have had an error.
export function mainWindowSuite() {
  const suite = {browser: null, errors: []};
  before(async () => {
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await closeAll();
    await suite.browser?.close();
    assert.deepEqual(suite.errors, []);
  });
  return suite;
}

// Opens the main window with `config` as config.json; resolves once the start-up reached its last step.
export async function openMain(browser, errors, {config = {ui_lang: 'en'}, init, initArg, clock = true, viewport = {width: 1280, height: 760},
  stand, mode, env} = {}) {
  const host = await startHost(config, env);
  const m = {host, async close() {
    if (!open.delete(m)) return;
    await m.page?.close();
    await host.stop();
  }};
  open.add(m);
  if (stand) await stand(host);
  const page = await browser.newPage({viewport});
  m.page = page;
  page.on('pageerror', (e) => errors.push(String(e)));
  collectUnknownPhrases(page, errors);
  if (clock) await page.clock.install();
  await page.addInitScript(recorder, reply('tesmir_account'));
  if (mode) await page.addInitScript((m) => localStorage.setItem('mode', m), mode);
  if (init) await page.addInitScript(init, initArg);
  await page.goto(host.url);
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'sound_status') && document.body.dataset.mode);
  return m;
}

// Polls from node, so that the page's paused clock stays where the test put it; a minute before it gives up (a loaded
// machine runs the page seconds late).
export async function until(page, fn, arg, what = String(fn)) {
  for (const end = Date.now() + 60000; Date.now() < end;) {
    if (await page.evaluate(fn, arg)) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  if (await page.evaluate(fn, arg)) return;
  throw new Error('page never reached: ' + what);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A loopback server that speaks the preview address's frame poll; `answer(req, res, server)` answers each request.
// It records the requests (their "after" numbers) and the most requests it ever had open at once.
export async function frameServer(answer) {
  const s = {requests: [], open: 0, maxOpen: 0, answer};
  s.server = http.createServer((req, res) => {
    s.requests.push(new URL(req.url, 'http://x').searchParams.get('after'));
    s.open++;
    s.maxOpen = Math.max(s.maxOpen, s.open);
    res.on('close', () => s.open--);
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Expose-Headers', 'X-Seq, X-Width, X-Height, X-Matrix, X-Range');
    res.setHeader('Cache-Control', 'no-store');
    s.answer(req, res, s);
  });
  s.server.keepAliveTimeout = 100;
  await new Promise((r) => s.server.listen(0, '127.0.0.1', r));
  s.url = `http://127.0.0.1:${s.server.address().port}/preview`;
  s.close = () => new Promise((r) => {
    s.server.closeAllConnections();
    s.server.close(r);
  });
  return s;
}

export function sendJpeg(res, bytes, seq) {
  res.writeHead(200, {'Content-Type': 'image/jpeg', 'X-Seq': String(seq), 'Content-Length': bytes.length});
  res.end(bytes);
}

export function sendYuy2(res, bytes, w, h, seq, matrix = '709', range = 'limited') {
  res.writeHead(200, {'Content-Type': 'application/x-yuy2', 'X-Seq': String(seq), 'X-Width': String(w), 'X-Height': String(h),
    'X-Matrix': matrix, 'X-Range': range, 'Content-Length': bytes.length});
  res.end(bytes);
}

// What of the page outside `cover` (a selector) a user could scroll, and so shows a scroll bar: each rendered element
// whose overflow scrolls and whose content is more than its room, by its id (else its tag), and "the page" when the
// document itself scrolls.
export const scrollersOutside = (page, cover) => page.evaluate((cover) => {
  const c = document.querySelector(cover);
  const scrolls = (s) => (o, more) => (s[o] === 'auto' || s[o] === 'scroll') && more;
  const out = [];
  const root = document.documentElement;
  const rootStyle = getComputedStyle(root).overflowY === 'visible' ? getComputedStyle(document.body) : getComputedStyle(root);
  if (!['hidden', 'clip'].includes(rootStyle.overflowY) && root.scrollHeight > root.clientHeight) out.push('the page');
  for (const e of document.body.querySelectorAll('*')) {
    if ((c && c.contains(e)) || !e.checkVisibility()) continue;
    const s = scrolls(getComputedStyle(e));
    if (s('overflowY', e.scrollHeight > e.clientHeight) || s('overflowX', e.scrollWidth > e.clientWidth)) out.push(e.id || e.tagName);
  }
  return out;
}, cover);
