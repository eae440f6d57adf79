// The main page on the test host in Chromium: it reaches the real dispatcher (get_config first, the theme applied),
// events reach the granted windows only, the bridge's WebSocket refuses a wrong token, a wrong Origin and a token used
// twice, and asynchronous commands answer through the bridge with the window rule applied; the Snapshot tab asks the
// real take_snapshot before any picture has come.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';

import { launchBrowser, startHost, upgradeStatus } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

for (const [theme, background] of [
  ['light', 'rgb(247, 243, 250)'],
  ['dark', 'rgb(15, 11, 23)'],
]) {
  test(`index.html calls get_config through the dispatcher and applies the ${theme} theme`, async () => {
    const host = await startHost({ theme, deepl_key: 'secret-key', libre_key: 'account-token' });
    try {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.goto(host.url);
      // index.html starts out dark, so the theme alone doesn't show that get_config has answered: wait for both.
      await page.waitForFunction((t) => cfg !== null && document.documentElement.dataset.theme === t, theme);
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), background);
      // The main window's copy keeps the service keys but never the account token.
      assert.equal(await page.evaluate(() => cfg.deepl_key), 'secret-key');
      assert.equal(await page.evaluate(() => cfg.libre_key), '');
      assert.equal(
        await page.evaluate(() => invoke('no_such_command', {}).catch((e) => e)),
        'Command no_such_command not found',
      );
      assert.deepEqual(errors, []);
      await page.close();
    } finally {
      await host.stop();
    }
  });
}

test('events reach main and an overlay window, or one label only; a window without the grant gets no bridge', async () => {
  const host = await startHost({});
  try {
    const urls = {
      main: host.url,
      'ov-subtitles': await host.open('ov-subtitles', 'index.html'),
      other: await host.open('other', 'index.html'),
    };
    const pages = {};
    for (const [label, url] of Object.entries(urls)) {
      pages[label] = await browser.newPage();
      await pages[label].goto(url);
    }
    for (const label of ['main', 'ov-subtitles']) {
      await pages[label].waitForFunction(() => typeof cfg === 'object' && cfg !== null);
      await pages[label].evaluate(() => {
        window.got = [];
        listen('ping', (p) => window.got.push(p.n));
      });
    }
    assert.equal(await pages.other.evaluate(() => typeof window.invoke), 'undefined');
    await host.emitForeign('*', 'ping', { n: 1 });
    await host.emitForeign('ov-subtitles', 'ping', { n: 2 });
    await pages['ov-subtitles'].waitForFunction(() => window.got.length === 2);
    await pages.main.waitForFunction(() => window.got.length === 1);
    assert.deepEqual(await pages.main.evaluate(() => window.got), [1]);
    assert.deepEqual(await pages['ov-subtitles'].evaluate(() => window.got), [1, 2]);
    for (const p of Object.values(pages)) await p.close();
  } finally {
    await host.stop();
  }
});

test('the bridge socket refuses a wrong token, a wrong Origin and a reused token', async () => {
  const host = await startHost({});
  try {
    const page = await browser.newPage();
    await page.goto(host.url);
    await page.waitForFunction(() => typeof cfg === 'object' && cfg !== null);
    const token = new URL(host.url).pathname.split('/')[2];
    const ws = (t) => `ws://${new URL(host.url).host}/w/${t}/ws`;
    assert.equal(await upgradeStatus(ws(token), host.origin), 403, 'the page already used this token');
    assert.equal(await upgradeStatus(ws('0'.repeat(32)), host.origin), 403);

    const fresh = new URL(await host.open('ov-fresh', 'index.html')).pathname.split('/')[2];
    assert.equal(await upgradeStatus(ws(fresh), 'http://evil.example'), 403);
    assert.equal(await upgradeStatus(ws(fresh), host.origin), 101);
    assert.equal(await upgradeStatus(ws(fresh), host.origin), 403);
    await page.close();
  } finally {
    await host.stop();
  }
});

test('the main page saves a changed setting and every window receives "config" without secrets', async () => {
  const host = await startHost({ theme: 'dark', deepl_key: 'secret-key', libre_key: 'account-token', engine: 'libre' });
  try {
    const main = await browser.newPage();
    await main.goto(host.url);
    const overlay = await browser.newPage();
    await overlay.goto(await host.open('ov-subtitles', 'index.html'));
    for (const p of [main, overlay]) {
      await p.waitForFunction(() => typeof cfg === 'object' && cfg !== null);
      await p.evaluate(() => {
        window.configs = [];
        listen('config', (c) => window.configs.push(c));
      });
    }
    const reply = await main.evaluate(async () => {
      const c = await invoke('get_config', {});
      c.theme = 'light';
      c.engine = 'google';
      return invoke('save_config', { config: c });
    });
    assert.equal(reply, null);
    for (const p of [main, overlay]) {
      await p.waitForFunction(() => window.configs.length === 1);
      const got = await p.evaluate(() => window.configs[0]);
      assert.equal(got.theme, 'light');
      assert.equal(got.engine, 'libre', 'the engine is the native side\'s');
      assert.equal(got.deepl_key, '');
      assert.equal(got.libre_key, '');
    }
    assert.equal(
      await overlay.evaluate(() => invoke('save_config', { config: {} }).catch((e) => e)),
      'not allowed in this window',
    );
    assert.equal(await main.evaluate(() => invoke('get_config', {}).then((c) => c.theme)), 'light');
    await main.close();
    await overlay.close();
  } finally {
    await host.stop();
  }
});

// A loopback port that nothing listens on (bound by the system, then closed).
async function closedPort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

test('asynchronous commands through the bridge: list_sources in main, refused in an overlay that gets sound_inputs', async () => {
  // No sound server of this machine's is asked (nor started) for the inputs.
  process.env.PULSE_SERVER = 'unix:/nonexistent/qv-pulse';
  const host = await startHost({ obs_port: await closedPort() });
  try {
    const main = await browser.newPage();
    await main.goto(host.url);
    const overlay = await browser.newPage();
    await overlay.goto(await host.open('ov-subtitles', 'index.html'));
    for (const p of [main, overlay]) await p.waitForFunction(() => typeof cfg === 'object' && cfg !== null);

    const sources = await main.evaluate(() => invoke('list_sources', {}));
    assert.deepEqual(Object.keys(sources).sort(), ['devices', 'obs', 'ps5', 'screens', 'windows', 'xbox', 'xbox_native']);
    for (const key of ['devices', 'screens', 'windows']) assert.ok(Array.isArray(sources[key]), key);
    assert.equal(sources.obs.ok, false, 'nothing listens on the port of the stream-recording program');
    assert.equal(typeof sources.obs.error, 'string');
    assert.deepEqual([sources.xbox, sources.xbox_native, sources.ps5], ['Xbox \u2014 Tesmir', 'xbox:', 'ps5:']);

    assert.equal(await overlay.evaluate(() => invoke('list_sources', {}).catch((e) => `refused: ${e}`)),
      'refused: not allowed in this window');
    assert.deepEqual(await overlay.evaluate(() => invoke('sound_inputs', {})), { inputs: [], status: '' });
    await main.close();
    await overlay.close();
  } finally {
    delete process.env.PULSE_SERVER;
    await host.stop();
  }
});

test('the Snapshot tab against the real take_snapshot before any picture: the command\'s own text', async () => {
  const host = await startHost({});
  try {
    const page = await browser.newPage();
    // Signed in to the maker's account, so that its sign-in screen leaves the page to the test.
    await page.addInitScript(() => {
      const define = Object.defineProperty;
      Object.defineProperty = function (obj, name, desc) {
        if (obj === window && name === 'invoke' && desc && typeof desc.value === 'function') {
          const real = desc.value;
          desc = {...desc, value: (cmd, args) =>
            cmd === 'tesmir_account' ? Promise.resolve({in: true, name: ''}) : real(cmd, args)};
        }
        return define.call(this, obj, name, desc);
      };
    });
    await page.goto(host.url);
    await page.waitForFunction(() => typeof cfg === 'object' && cfg !== null && document.getElementById('snap-take'));
    await page.click('#rail [data-tab="snapshot"]');
    await page.click('#snap-take');
    await page.waitForFunction(() => document.getElementById('snap-status').classList.contains('error'), null,
      { timeout: 30000 });
    const status = await page.evaluate(() => document.getElementById('snap-status').textContent);
    assert.ok(status.includes('no picture yet: pick a source first'), status);
    assert.equal(await page.evaluate(() => document.querySelector('.snap-viewer')), null);
    await page.close();
  } finally {
    await host.stop();
  }
});
