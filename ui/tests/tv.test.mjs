// The TV page in Chromium against a loopback stand-in of the TV routes: tv.json is held until the test answers it
// (status, state and its X-State version). The 2 s, 1 s and 6 s rules run on Playwright's clock.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchBrowser} from '../../app/tests/page_host/harness.mjs';
import {startPageServer, until} from './page_server.mjs';
import {BUTTONS, HELP, PHONE, TEXT, screen, shownText, view} from './view_fixture.mjs';

let browser;
const errors = [];
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  assert.deepEqual(errors, []);
  await browser?.close();
});

// A stand-in whose tv.json requests wait in `held` until `answer` sends {status, state, version}.
async function startTvServer() {
  const srv = await startPageServer();
  srv.held = [];
  srv.route = (req, res, body, u) => {
    if (u.pathname === '/tv') u.pathname = '/tv.html';
    if (u.pathname === '/frame.html') {
      res.writeHead(200, {'Content-Type': 'text/html'});
      res.end(`<!doctype html><script>window.__msgs = []; addEventListener('message', (e) => __msgs.push(e.data));</script>
        <iframe src="tv?t=k1" style="width:640px;height:360px;border:0"></iframe>`);
      return true;
    }
    if (u.pathname !== '/tv.json') return false;
    srv.held.push(res);
    return true;
  };
  srv.tvRequests = () => srv.requests.filter((r) => r.path === '/tv.json');
  srv.waitRequest = async (n) => {
    for (let i = 0; i < 400 && srv.held.length < n; ++i) await new Promise((r) => setTimeout(r, 25));
    if (srv.held.length < n) throw new Error('no request from the page');
  };
  srv.answer = async ({status = 200, state, version = ''}) => {
    await srv.waitRequest(1);
    const res = srv.held.shift();
    const head = {'Cache-Control': 'no-store'};
    if (version) head['X-State'] = version;
    if (status === 200) head['Content-Type'] = 'application/json';
    res.writeHead(status, head);
    res.end(status === 200 ? (typeof state === 'string' ? state : JSON.stringify(state)) : '');
  };
  srv.settle = async () => {
    for (const res of srv.held.splice(0)) {
      res.writeHead(204);
      res.end();
    }
  };
  return srv;
}

// `held`: the page's clock stands still from its start and moves only by the test's runFor (a 0 ms run fires what is
// due now), so the waits the test reads are the page's own, however slow the machine.
async function open(path = 'tv?t=k%201', init, held = false) {
  const srv = await startTvServer();
  const page = await browser.newPage({viewport: {width: 960, height: 540}});
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.clock.install();
  if (held) await page.clock.pauseAt(Date.now() + 60000);
  if (init) await page.addInitScript(init);
  await page.goto(srv.url + path);
  return {srv, page, async close() {
    await srv.settle();
    await page.close();
    await srv.stop();
  }};
}
const answers = (page) => page.evaluate(() => TvPage.state.answers);

test('what is drawn: kept areas beside a game page, buttons always, phone and help only without a page', async () => {
  const sender = PHONE.pieces.find((p) => p.name).name;  // a chat row's sender, as the engine writes it
  const cases = [
    // [name, state, areas layer holds, lacks, screen layer has text]
    ['no game page', view({phone: PHONE, help: HELP}), [TEXT.a1, TEXT.a2, sender], [TEXT.a3], false],
    ['a page keeping one area', view({screen: screen(['a2']), phone: PHONE, help: HELP}), [TEXT.a2], [TEXT.a1, sender], true],
    ['a page keeping none', view({screen: screen([]), buttons: BUTTONS}), [BUTTONS.buttons[0].ar], [TEXT.a1, TEXT.a2], true],
    ['buttons without a page', view({buttons: BUTTONS}), [TEXT.a1, BUTTONS.buttons[1].ar], [], false],
    ['overlays off', view({overlays: false, screen: screen(['a1']), buttons: BUTTONS}), [], [TEXT.a1, BUTTONS.buttons[0].ar], false],
  ];
  for (const [name, state, has, lacks, screenText] of cases) {
    const {srv, page, close} = await open();
    try {
      await srv.answer({state, version: 'v1'});
      await until(page, () => TvPage.state.answers >= 1);
      const r = await page.evaluate(shownText);
      for (const t of has) assert.ok(r.areas.includes(t), `${name}: ${t} in ${r.areas}`);
      for (const t of lacks) assert.ok(!r.areas.includes(t), `${name}: no ${t}`);
      assert.equal(r.screen.length > 0, screenText, `${name}: screen layer`);
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'fa');
    } finally {
      await close();
    }
  }
});

test('answers: 204 keeps the picture and asks at once, 403 clears and waits 2 s, no answer for 6 s waits 1 s', async () => {
  // The page's requests on its own clock: when each was sent, answered or abandoned.
  const {srv, page, close} = await open('tv?t=k%201', () => {
    window.__alive = 0;
    window.QRVTV = {alive: () => ++window.__alive};
    window.__xhr = [];
    const send = XMLHttpRequest.prototype.send;
    const abort = XMLHttpRequest.prototype.abort;
    XMLHttpRequest.prototype.send = function (...a) {
      window.__xhr.push(['send', Date.now()]);
      this.addEventListener('load', () => window.__xhr.push(['end ' + this.status, Date.now()]));
      return send.apply(this, a);
    };
    XMLHttpRequest.prototype.abort = function () {
      window.__xhr.push(['abort', Date.now()]);
      return abort.call(this);
    };
  }, true);
  const log = () => page.evaluate(() => window.__xhr);
  // The time from the last event named `from` to the first event named `to` after it, on the page's held clock.
  const gap = (events, from, to) => {
    const i = events.map((e) => e[0]).lastIndexOf(from);
    const j = events.findIndex((e, k) => k > i && e[0] === to);
    assert.ok(i >= 0 && j > i, `${from} then ${to}: ${JSON.stringify(events)}`);
    return events[j][1] - events[i][1];
  };
  try {
    await srv.answer({state: view(), version: 'v 1'});
    await until(page, () => TvPage.state.answers === 1);
    assert.deepEqual(srv.tvRequests()[0].query, {t: 'k 1', h: ''});
    await page.clock.runFor(0);
    await srv.waitRequest(1);
    assert.deepEqual(srv.tvRequests()[1].query, {t: 'k 1', h: 'v 1'});
    // 204: the picture stays and the next request follows at once.
    await srv.answer({status: 204});
    await until(page, () => TvPage.state.answers === 2);
    await page.clock.runFor(0);
    await srv.waitRequest(1);
    assert.ok((await page.evaluate(shownText)).areas.includes(TEXT.a1));
    assert.equal(srv.tvRequests().at(-1).query.h, 'v 1');
    assert.equal(gap(await log(), 'end 204', 'send'), 0);
    // 403: cleared, the version forgotten, the next request 2 s later.
    await srv.answer({status: 403});
    await until(page, () => TvPage.state.answers === 3);
    assert.deepEqual(await page.evaluate(shownText), {areas: '', screen: '', blocks: 0});
    await page.clock.runFor(2000);
    await srv.waitRequest(1);
    assert.equal(srv.tvRequests().at(-1).query.h, '');
    assert.equal(gap(await log(), 'end 403', 'send'), 2000);
    // No answer at all: abandoned after 6 s, the next one 1 s later; no alive report for it.
    await page.clock.runFor(6000);
    await page.clock.runFor(1000);
    await until(page, () => window.__xhr.filter((e) => e[0] === 'send').length === 5);
    const events = await log();
    const sends = events.filter((e) => e[0] === 'send');
    const abortAt = events.find((e) => e[0] === 'abort')[1];
    assert.equal(abortAt - sends[3][1], 6000);
    assert.equal(sends[4][1] - abortAt, 1000);
    assert.equal(await page.evaluate(() => window.__alive), 3);
    // A body that does not parse counts as a failure (after the alive report).
    srv.held.splice(0, srv.held.length - 1);
    await srv.answer({state: 'not json'});
    await until(page, () => TvPage.state.answers === 4);
    assert.equal(await page.evaluate(() => window.__alive), 4);
    await page.clock.runFor(1000);
    await srv.answer({state: view({lang: ''}), version: 'v2'});
    await until(page, () => TvPage.state.answers === 5);
    assert.ok((await page.evaluate(shownText)).areas.includes(TEXT.a1));
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'fa');  // an empty language falls back to Persian
  } finally {
    await close();
  }
});

test('a new build reloads after drawing; framed, the page tells its parent it is alive', async () => {
  const {srv, page, close} = await open('frame.html');
  try {
    await srv.answer({state: view(), version: 'v1'});
    await until(page, () => window.__msgs.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__msgs), [{qrv: 'alive'}]);
    const frame = page.frames()[1];
    await frame.evaluate(() => (window.__mark = 1));
    const loads = srv.requests.filter((r) => r.path === '/tv').length;
    await srv.answer({state: view({build: 2, shown: {}}), version: 'v2'});
    for (let i = 0; i < 200 && srv.requests.filter((r) => r.path === '/tv').length === loads; ++i) {
      await new Promise((r) => setTimeout(r, 30));
    }
    assert.equal(srv.requests.filter((r) => r.path === '/tv').length, loads + 1);
    assert.equal(await page.evaluate(() => window.__msgs.length), 2);
  } finally {
    await close();
  }
});
