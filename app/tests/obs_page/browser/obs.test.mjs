// The stream-recording page server in Chromium: a page at the shell's own origin reads the frame poll's headers through
// fetch, a page at another origin is refused by CORS, and an <img> shows /preview.mjpg and follows new pictures while
// the server counts the stream's client.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';

import { launchBrowser } from '../../page_host/harness.mjs';

let browser;
let pageServer;
let otherServer;
before(async () => {
  browser = await launchBrowser();
  pageServer = await servePage();
  otherServer = await servePage();
});
after(async () => {
  await browser?.close();
  pageServer?.server.close();
  otherServer?.server.close();
});

// A plain page on its own loopback port: its origin stands for the shell's own origin, or for a stranger's.
async function servePage() {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>page</title><body></body>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

async function startObsHost(origin) {
  const child = spawn(process.env.QV_OBS_HOST, ['--origin', origin], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const buffered = [];
  lines.on('line', (l) => (waiting.length ? waiting.shift()(l) : buffered.push(l)));
  const next = () =>
    new Promise((resolve, reject) => {
      if (buffered.length) return resolve(buffered.shift());
      const t = setTimeout(() => reject(new Error('the host did not answer')), 20000);
      waiting.push((l) => {
        clearTimeout(t);
        resolve(l);
      });
    });
  const port = Number((await next()).split(' ')[1]);
  return {
    base: `http://127.0.0.1:${port}`,
    async command(line) {
      child.stdin.write(line + '\n');
      return next();
    },
    async clients() {
      return Number((await this.command('clients')).split(' ')[1]);
    },
    async stop() {
      child.stdin.end('quit\n');
      await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
    },
  };
}

test('the shell origin reads X-Seq and X-Width through fetch; another origin gets no CORS answer', async () => {
  const host = await startObsHost(pageServer.origin);
  try {
    assert.equal(await host.command('raw 4 2'), 'ok');
    const page = await browser.newPage();
    await page.goto(pageServer.origin);
    const seen = await page.evaluate(async (base) => {
      const r = await fetch(`${base}/preview?after=0`);
      return { status: r.status, seq: r.headers.get('X-Seq'), width: r.headers.get('X-Width'), bytes: (await r.arrayBuffer()).byteLength };
    }, host.base);
    assert.deepEqual(seen, { status: 200, seq: '1', width: '4', bytes: 16 });

    const stranger = await browser.newPage();
    await stranger.goto(otherServer.origin);
    const refused = await stranger.evaluate(async (base) => {
      try {
        await fetch(`${base}/preview?after=0`);
        return 'read';
      } catch (e) {
        return 'refused';
      }
    }, host.base);
    assert.equal(refused, 'refused');
    await page.close();
    await stranger.close();
  } finally {
    await host.stop();
  }
});

test('an img shows /preview.mjpg, follows new pictures, and the client count goes up and back down', async () => {
  const host = await startObsHost(pageServer.origin);
  try {
    assert.equal(await host.command('frame 64 48'), 'ok');
    const page = await browser.newPage();
    await page.goto(pageServer.origin);
    await page.evaluate((base) => {
      const img = document.createElement('img');
      img.id = 'preview';
      img.src = `${base}/preview.mjpg`;
      document.body.append(img);
    }, host.base);
    await page.waitForFunction(() => document.getElementById('preview').naturalWidth === 64, null, { timeout: 10000 });
    assert.equal(await host.clients(), 1);
    assert.equal(await host.command('frame 96 32'), 'ok');
    await page.waitForFunction(() => document.getElementById('preview').naturalWidth === 96, null, { timeout: 10000 });
    await page.close();
    let count = 1;
    for (let i = 0; i < 100 && count !== 0; i++) {
      await host.command('frame 8 8');  // the next part's write finds the client gone
      await new Promise((r) => setTimeout(r, 50));
      count = await host.clients();
    }
    assert.equal(count, 0);
  } finally {
    await host.stop();
  }
});
