// The stream-recording page in Chromium against a loopback stand-in of its server (/state and the asset set); the
// 100 ms poll runs on Playwright's clock.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchBrowser} from '../../app/tests/page_host/harness.mjs';
import {startPageServer, text, until} from './page_server.mjs';
import {PHONE, TEXT, cover, screen, shownText, view as liveView} from './view_fixture.mjs';

// The page's state as the program's page server writes it.
const view = (changes) => liveView(changes, 'obs-state');

let browser;
const errors = [];
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  assert.deepEqual(errors, []);
  await browser?.close();
});

async function open(first) {
  const srv = await startPageServer();
  srv.state = first;  // a value (sent as JSON), a text (sent as it is) or a number (that status)
  srv.route = (req, res, body, u) => {
    if (u.pathname === '/' || u.pathname === '/obs') u.pathname = '/obs.html';
    if (u.pathname !== '/state') return false;
    if (typeof srv.state === 'number') return text(res, 'no', srv.state);
    res.writeHead(200, {'Content-Type': 'application/json', 'Cache-Control': 'no-store'});
    res.end(typeof srv.state === 'string' ? srv.state : JSON.stringify(srv.state));
    return true;
  };
  const page = await browser.newPage({viewport: {width: 960, height: 540}});
  page.on('pageerror', (e) => errors.push(String(e)));
  // The clock stands still: only the test moves it.
  // The installed clock runs until the pause, a second or more on a loaded machine: an hour before it, so that the
  // pause never lies in the past.
  await page.clock.install({time: new Date('2026-03-01T09:00:00Z')});
  await page.clock.pauseAt(new Date('2026-03-01T10:00:01Z'));
  await page.goto(srv.url + 'obs');
  await until(page, () => typeof ObsPage === 'object' && ObsPage.state.polls >= 1);
  return {srv, page, async close() {
    await page.close();
    await srv.stop();
  }};
}
async function poll(page) {
  const n = await page.evaluate(() => ObsPage.state.polls);
  await page.clock.runFor(100);
  await until(page, (n) => ObsPage.state.polls > n, n);
}

test('what is drawn: areas, switched-off areas, the game page, the phone, overlays off', async () => {
  const cases = [
    // [name, state, areas layer holds, areas layer lacks, screen layer has text]
    ['areas', view(), [TEXT.a1, TEXT.a2], [TEXT.a3], false],
    ['a cover alone draws its area', view({shown: {}, covers: {a1: cover([0.1, 0.8, 0.5, 0.05])}}), [],
      [TEXT.a1], false],
    ['a game page: no area line, no phone', view({screen: screen(), phone: PHONE}), [], [TEXT.a1, TEXT.a2], true],
    ['the phone without a game page', view({phone: PHONE}), [TEXT.a1], [], false],
    ['overlays off', view({overlays: false, screen: screen(), phone: PHONE}), [], [TEXT.a1], false],
  ];
  for (const [name, state, has, lacks, screenText] of cases) {
    const {page, close} = await open(state);
    try {
      const r = await page.evaluate(shownText);
      for (const t of has) assert.ok(r.areas.includes(t), `${name}: ${t} in ${r.areas}`);
      for (const t of lacks) assert.ok(!r.areas.includes(t), `${name}: no ${t}`);
      assert.equal(r.screen.length > 0, screenText, `${name}: screen layer ${JSON.stringify(r.screen)}`);
      if (name === 'a cover alone draws its area') assert.equal(r.blocks, 2, 'the measuring block and the band');
      if (name === 'the phone without a game page') assert.ok(r.blocks >= 4, 'the phone block');
      if (name === 'overlays off') assert.equal(r.blocks, 1, 'only the measuring block');
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'fa');
    } finally {
      await close();
    }
  }
});

test('polling: an unchanged text is not drawn again, failures empty the picture, the next answer draws, a new build reloads', async () => {
  const {srv, page, close} = await open(view());
  try {
    await page.evaluate(() => (window.__mark = document.getElementById('areas').firstChild));
    const draws = await page.evaluate(() => ObsPage.state.draws);
    await poll(page);
    await poll(page);
    assert.equal(await page.evaluate(() => ObsPage.state.draws), draws);
    assert.equal(await page.evaluate(() => document.getElementById('areas').firstChild === window.__mark), true);
    for (const bad of [500, 'not json']) {
      srv.state = bad;
      await poll(page);
      assert.deepEqual(await page.evaluate(shownText), {areas: '', screen: '', blocks: 0}, String(bad));
      srv.state = view({lang: ''});
      await poll(page);
      assert.ok((await page.evaluate(shownText)).areas.includes(TEXT.a1));
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'fa');  // an empty language falls back to Persian
    }
    const loads = srv.requests.filter((r) => r.path === '/obs').length;
    srv.state = view({build: 2});
    await page.clock.runFor(100);
    await until(page, () => window.__mark === undefined);
    assert.equal(srv.requests.filter((r) => r.path === '/obs').length, loads + 1);
  } finally {
    await close();
  }
});
