// Page-test harness: the test host with a temporary APPDATA (and a config.json of the test's choosing), Debian's
// Chromium through playwright-core, and the native side's own events sent through the host.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { checkEvent } from '../../../ui/tests/messages.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

// How long a page action or wait may take unless it gives its own limit. Playwright's 30 s is too short for a renderer
// that shares two busy cores with other test pages and a build (a click once waited that long for a button that had
// been on the page from its start); a wait that never ends still fails, only later.
export const PAGE_PATIENCE_MS = 120000;

// Debian's Chromium, headless; `args` adds to its switches. Every context and page opened from it has the patience
// above as its default limit.
export async function launchBrowser(args = []) {
  const browser = await chromium.launch({
    executablePath: process.env.QV_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', ...args],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(PAGE_PATIENCE_MS);
    return context;
  };
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(options);
    page.context().setDefaultTimeout(PAGE_PATIENCE_MS);
    return page;
  };
  return browser;
}

// Starts the host; `config` is written as config.json first, `env` adds to its environment. Resolves when the main
// window's address is known.
export async function startHost(config = {}, env = {}) {
  const appdata = mkdtempSync(join(tmpdir(), 'qv-pages-'));
  mkdirSync(join(appdata, 'com.tesmir.pc'));
  writeFileSync(join(appdata, 'com.tesmir.pc', 'config.json'), JSON.stringify(config));
  const child = spawn(process.env.QV_PAGE_HOST, [], {
    env: { ...process.env, ...env, APPDATA: appdata, TZ: 'UTC' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const buffered = [];
  lines.on('line', (l) => (waiting.length ? waiting.shift()(l) : buffered.push(l)));
  const nextLine = () =>
    new Promise((resolve, reject) => {
      if (buffered.length) return resolve(buffered.shift());
      const t = setTimeout(() => reject(new Error('the host did not answer')), 30000);
      waiting.push((l) => {
        clearTimeout(t);
        resolve(l);
      });
    });
  const first = await nextLine();
  if (!first.startsWith('url ')) throw new Error('unexpected host line: ' + first);
  const host = {
    url: first.slice(4),
    appdata,
    origin: new URL(first.slice(4)).origin,
    async command(line) {
      child.stdin.write(line + '\n');
      return nextLine();
    },
    // A window more; its page address.
    async open(label, page) {
      return (await host.command(`open ${label} ${page}`)).slice(4);
    },
    // An event as the program sends it: `payload` is one of the native side's own messages (ui/tests/messages.mjs)
    // or a plain value of the kind the program sends; anything else is refused.
    async emit(label, name, payload) {
      checkEvent(name, payload);
      return host.command(`emit ${label} ${name} ${JSON.stringify(payload)}`);
    },
    // An event the program never sends, for the tests of the shell's own event path.
    async emitForeign(label, name, payload) {
      if (name !== 'ping') throw new Error(`"${name}" is sent by the program: use emit with its native message`);
      return host.command(`emit ${label} ${name} ${JSON.stringify(payload)}`);
    },
    // What a stand-in command of the host (a command whose body the program doesn't have yet) replies from now on.
    async answer(command, value) {
      if ((await host.command(`answer ${command} ${JSON.stringify(value)}`)) !== 'set') throw new Error('no stand-in ' + command);
    },
    // The update the program's update check found (`UpdateInfo`'s fields), or null for none.
    async update(info) {
      if ((await host.command(`update ${JSON.stringify(info)}`)) !== 'update') throw new Error('update not set');
    },
    // config.json as the program's settings reader reads it back.
    async loadConfig() {
      const line = await host.command('load');
      if (!line.startsWith('config ')) throw new Error('unexpected host line: ' + line);
      return JSON.parse(line.slice(7));
    },
    async refuse(command, error) {
      if ((await host.command(`refuse ${command} ${error}`)) !== 'set') throw new Error('no stand-in ' + command);
    },
    async stop() {
      child.stdin.end('quit\n');
      await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
      rmSync(appdata, { recursive: true, force: true });
    },
  };
  return host;
}

// The drawing library's modules on a page that imports them, as one object `AS` on window, for the tests and
// benchmarks that draw with it from the page.
export async function libraryOnWindow(page) {
  await page.evaluate(async () => {
    const parts = ['./draw_text.js', './draw_lines.js', './draw_screens.js', './draw_phones.js'];
    window.AS = Object.assign({}, ...(await Promise.all(parts.map((p) => import(p)))));
  });
}

// The overlay page in a 1920×1080 window of its own, as the drawing library's host (the library on window as `AS`):
// no area of its own, opened once its settings came. `errors` collects the page's uncaught errors (a test may open more pages in `browser` from `host`); `close` ends the page, the host and the browser.
export async function openOverlayPage(label) {
  const browser = await launchBrowser();
  let host;
  let page;
  const errors = [];
  try {
    host = await startHost({});
    page = await browser.newPage({viewport: {width: 1920, height: 1080}});
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.addInitScript(() => {
      window.__AREA__ = 'no-such-area';
    });
    await page.goto(await host.open(label, 'overlay.html'));
    await page.waitForFunction(() => typeof cfg === 'object' && cfg !== null);
    await libraryOnWindow(page);
  } catch (e) {
    await host?.stop();
    await browser.close();
    throw e;
  }
  return {
    browser,
    host,
    page,
    errors,
    async close() {
      await page.close();
      await host.stop();
      await browser.close();
    },
  };
}

// A raw WebSocket upgrade request; resolves with the status code of the answer.
export async function upgradeStatus(url, origin) {
  const { connect } = await import('node:net');
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const s = connect(Number(u.port), u.hostname, () => {
      s.write(
        `GET ${u.pathname} HTTP/1.1\r\nHost: ${u.host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
          `Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: ${origin}\r\n\r\n`,
      );
    });
    s.once('data', (d) => {
      resolve(Number(String(d).split(' ')[1]));
      s.destroy();
    });
    s.on('error', reject);
  });
}

// Phrases that the interface-language script met in no dictionary (it names them on the console) go into `sink`,
// so that a test can fail on them.
export function collectUnknownPhrases(page, sink) {
  page.on('console', (m) => {
    if (m.type() === 'warning' && m.text().startsWith('i18n: no phrase ')) sink.push(m.text());
  });
}

// Pauses the page's installed clock `ms` after the page's own present time. The target is read from the page, since its
// clock runs on from the install: a time taken in the test and handed over late on a loaded machine may already have
// passed there ("Cannot fast-forward to the past"), and then a fresh reading is tried with twice the lead each time (a
// machine that is slow for a while misses a short lead again and again). A later pause is only the page's clock running
// on for longer, as it does on any slow machine, so callers already allow for it.
export async function pauseClockSoon(page, ms = 1000) {
  for (let attempt = 0; ; ++attempt) {
    const now = await page.evaluate(() => Date.now());
    try {
      return await page.clock.pauseAt(now + ms * 2 ** attempt);
    } catch (e) {
      if (attempt >= 5 || !String(e).includes('to the past')) throw e;
    }
  }
}

// A CA and a certificate for 127.0.0.1 signed by it, made by the openssl tool.
export function testCa(dir) {
  const run = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=qv sign-in test CA');
  run('req', ...ec, '-keyout', 'site.key', '-out', 'site.csr', '-subj', '/CN=127.0.0.1');
  writeFileSync(join(dir, 'ext'), 'subjectAltName=IP:127.0.0.1\n');
  run('x509', '-req', '-in', 'site.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'site.pem',
    '-days', '2', '-extfile', 'ext');
  return { ca: join(dir, 'ca.pem'), key: readFileSync(join(dir, 'site.key')), cert: readFileSync(join(dir, 'site.pem')) };
}
