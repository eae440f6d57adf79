// A site sign-in end to end on the test host: the main page asks tesmir_login for the sign-in window, Chromium shows
// that window's page of a stand-in of the maker's site (HTTPS with a test CA) with the window's start script, the
// script sends the sign-in form without a click, the site sends the browser to the attempt's loopback callback, and
// the right-to-left success page shows while the program stores the sign-in.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { launchBrowser, startHost, testCa } from './harness.mjs';

const TOKEN = 'tsk_Chromium.Token-7';

const page = (body) => `<!doctype html><html><body>${body}</body></html>`;
const form = (from) =>
  `<form method="post" action="/?tsapp_login=1&amp;from=${from}"><input name="u" value="x"><button>go</button></form>`;

let browser, dir, site, seen, origin;
// The claim endpoint answers { token, name } for `claimed.state` only, once the test wants the claim route; every
// other claim is refused as the site refuses a sign-in not yet made.
let claimed = null;

const CLAIM = '/wp-json/tsapp/v1/claim';
const claimOf = (state) => JSON.stringify({ state });
// Waits for a condition of the test's own (the site's requests) with a generous limit.
async function until(what, check, limit = 30000) {
  for (const end = Date.now() + limit; !check(); ) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}
before(async () => {
  browser = await launchBrowser();
  dir = mkdtempSync(join(tmpdir(), 'qv-sign-in-'));
  const ca = testCa(dir);
  seen = [];
  let attempt = {};
  site = https.createServer({ key: ca.key, cert: ca.cert }, (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const entry = { method: req.method, path: url.pathname, from: url.searchParams.get('from'), body };
      seen.push(entry);
      const html = (text) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(page(text));
      };
      if (req.method === 'GET' && url.pathname === '/' && url.searchParams.get('tsapp_login') === '1') {
        attempt = { state: url.searchParams.get('state'), port: url.searchParams.get('port') };
        return html('<form action="/search"><input name="q"></form>' + form('signin'));
      }
      if (req.method === 'GET' && url.pathname === '/plain') return html(form('plain'));
      if (req.method === 'POST' && url.pathname === '/' && url.searchParams.get('from') === 'signin') {
        res.writeHead(302, {
          Location: `http://127.0.0.1:${attempt.port}/tsapp-login?state=${attempt.state}&token=${TOKEN}&name=Sara+K`,
        });
        return res.end();
      }
      if (req.method === 'POST' && url.pathname === CLAIM && claimed && body === claimOf(claimed.state)) {
        entry.token = true;
        res.writeHead(200, { 'Content-Type': 'application/json' });
        return res.end(JSON.stringify({ token: claimed.token, name: claimed.name }));
      }
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end('{"code":"not_found"}');
    });
  });
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
  origin = `https://127.0.0.1:${site.address().port}`;
  site.ca = ca.ca;
});
after(async () => {
  await browser?.close();
  site?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the sign-in window sends the site form by itself and the callback stores the sign-in', async () => {
  const host = await startHost({}, {
    QUORVEL_TEST_SITE_ORIGIN: origin,
    QUORVEL_TEST_TOKEN_PREFIX: 'tsk_',
    QUORVEL_TEST_MAKER_CA: site.ca,
  });
  try {
    const main = await browser.newPage();
    await main.goto(host.url);
    await main.waitForFunction(() => typeof cfg !== 'undefined' && cfg !== null);
    await main.evaluate(() => {
      window.__seen = [];
      for (const name of ['config', 'tesmir-login']) listen(name, (p) => window.__seen.push([name, p]));
    });
    assert.equal(await main.evaluate(() => invoke('tesmir_login', {})), null);
    assert.equal(await host.command('opened'), 'opened []');

    const w = JSON.parse((await host.command('window tesmir-login')).slice(7));
    assert.ok(w.page.startsWith(origin + '/?tsapp_login=1&state='), w.page);
    const windowState = new URL(w.page).searchParams.get('state');
    // The window's attempt polls the claim endpoint as well, its first claim 3 s after the start. The sign-in page is
    // loaded once that claim has been refused, so the two routes meet in the same order however loaded the machine.
    await until('the first claim', () => seen.some((r) => r.path === CLAIM));
    for (const c of seen.filter((r) => r.path === CLAIM))
      assert.deepEqual([c.body, !!c.token], [claimOf(windowState), false]);
    const outside = await browser.newContext({ ignoreHTTPSErrors: true });
    await outside.addInitScript({ content: w.script });
    const signIn = await outside.newPage();
    await signIn.goto(w.page);
    await signIn.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/tsapp-login\?/);
    await signIn.waitForSelector('h1');
    assert.equal(await signIn.textContent('h1'), 'ورود انجام شد');
    assert.equal(await signIn.evaluate(() => [document.documentElement.dir, document.documentElement.lang].join()),
      'rtl,fa');
    assert.equal(await signIn.evaluate(() => getComputedStyle(document.body).direction), 'rtl');

    await main.waitForFunction(() => window.__seen.some(([n]) => n === 'tesmir-login'));
    const events = await main.evaluate(() => window.__seen);
    assert.deepEqual(events.map(([n]) => n), ['config', 'tesmir-login']);
    assert.equal(events[0][1].libre_key, '');
    assert.equal(events[1][1], 'Sara K');

    const data = join(host.appdata, 'com.tesmir.pc');
    assert.equal((await host.loadConfig()).libre_key, TOKEN);
    assert.equal(statSync(join(data, 'config.json')).mode & 0o777, 0o600);
    assert.deepEqual(JSON.parse(readFileSync(join(data, 'tesmir-account.json'), 'utf8')), { name: 'Sara K' });
    assert.equal(await host.command('window tesmir-login'), 'window null');
    const calls = JSON.parse((await host.command('calls')).slice(6));
    assert.deepEqual(calls.slice(-3), ['destroy tesmir-login', 'unminimize main', 'focus main']);

    // The start script leaves a page without "tsapp_login=1" alone, form or not.
    const plain = await outside.newPage();
    await plain.goto(origin + '/plain?x=1');
    await plain.waitForTimeout(500);
    assert.equal(seen.filter((r) => r.method === 'POST' && r.from === 'plain').length, 0);
    assert.equal(seen.filter((r) => r.method === 'POST' && r.from === 'signin').length, 1);
    // The claim route: the browser is given the page (and opens nothing here); the site's claim endpoint hands the
    // program a token over HTTPS, trusted through the test CA, for this attempt's state only. The program's first
    // claim comes 3 s after the start, then one every 2 s until the token.
    assert.equal(await main.evaluate(() => invoke('tesmir_login', { site: true })), null);
    const opened = JSON.parse((await host.command('opened')).slice(7));
    assert.equal(opened.length, 1);
    assert.ok(opened[0].startsWith(origin + '/?tsapp_login=1&state='), opened[0]);
    const siteState = new URL(opened[0]).searchParams.get('state');
    assert.notEqual(siteState, windowState);
    claimed = { state: siteState, token: 'tsk_Claimed-Token', name: 'By Claim' };
    await main.waitForFunction(() => window.__seen.filter(([n]) => n === 'tesmir-login').length === 2, null, {
      timeout: 30000,
    });
    assert.equal((await main.evaluate(() => window.__seen)).at(-1)[1], 'By Claim');
    // Every claim carries the state of its own attempt, and the token came to this attempt's claim.
    const claims = seen.filter((r) => r.path === CLAIM);
    for (const c of claims) assert.ok([claimOf(windowState), claimOf(siteState)].includes(c.body), c.body);
    assert.ok(claims.some((c) => c.token && c.body === claimOf(siteState)));
    assert.equal((await host.loadConfig()).libre_key, 'tsk_Claimed-Token');
    await outside.close();
    await main.close();
  } finally {
    await host.stop();
  }
});
