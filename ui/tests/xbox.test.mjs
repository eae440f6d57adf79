// The Xbox under the Source tab in Chromium against the page-test host: which of the web-player row and the Xbox panel
// shows for which source, the code sign-in, the console list, the chosen console's sound, controllers and quality,
// sign-out, the redraw on "xbox" events, and the product's two Xbox buttons. The Xbox commands are answered in the
// page (every call is recorded); "xbox" events come from the host.
import assert from 'node:assert/strict';
import {before, test} from 'node:test';

import {startChromium} from './chromium_pipe.mjs';
import {mainWindowSuite, openMain, until} from './main_page.mjs';
import {message, reply} from './messages.mjs';

const suite = mainWindowSuite();
const {errors} = suite;

const WEB = 'Xbox — Tesmir';
const SOURCES = reply('list_sources:no_obs', {windows: [{title: 'Some game', process: 'game.exe'}]});
// The panel's state as the program sends it ("xbox" and the reply of xbox_status): signed out, signed in, a console
// chosen.
const OUT = message('xbox');
const IN = message('xbox', {signed_in: true, gamertag: 'Kit<b>'});
const chosen = (changes = {}) =>
  message('xbox:chosen', {gamertag: 'Kit<b>', console: {name: 'Den <i>box</i>'}, volume: 35, ...changes});
const CHOSEN = chosen();

// Answers installed before the page's scripts run: a command's value, {refuse: text}, or {seq: [...]} for one answer a
// call, the last one repeated. The clipboard is the page's own list.
function answer(answers) {
  window.__copied = [];
  Object.defineProperty(navigator, 'clipboard', {value: {writeText: async (s) => void window.__copied.push(s)}});
  window.__answers = answers;
  for (const cmd of Object.keys(answers)) {
    let n = 0;
    window.__fail[cmd] = () => {
      let v = window.__answers[cmd];
      if (v && typeof v === 'object' && Array.isArray(v.seq)) v = v.seq[Math.min(n++, v.seq.length - 1)];
      return v && typeof v === 'object' && 'refuse' in v ? Promise.reject(v.refuse) : JSON.parse(JSON.stringify(v));
    };
  }
}

const open = (config, answers) => openMain(suite.browser, errors, {
  config: {ui_lang: 'en', ...config}, init: answer, initArg: {list_sources: SOURCES, open_xbox: null, ...answers}});
const calls = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x[0] === c).map((x) => x[1]), cmd);
const shown = (page) => page.evaluate(() => ({
  row: !!document.getElementById('xbox-web-row') && !document.getElementById('xbox-web-row').hidden,
  panel: !!document.getElementById('xbox-panel') && !document.getElementById('xbox-panel').hidden,
}));
const panelText = (page) => page.evaluate(() => document.getElementById('xbox-panel')?.innerText ?? '');
const click = (page, id) => page.evaluate((i) => document.getElementById(i).click(), id);
// Sets answers in the page from now on.
const reanswer = (page, answers) => page.evaluate((a) => Object.assign(window.__answers, a), answers);

test('which panel shows for which source', {timeout: 240000}, async () => {
  const cases = [
    // the web player's window: its row and the panel with the two players only, the web one pressed
    {source: WEB, status: IN, row: true, panel: true, pressed: 'xbox-use-web', steps: 0},
    // the program's own player: the panel from its status
    {source: 'xbox:', status: OUT, row: false, panel: true, pressed: 'xbox-use-native', steps: 2},
    // any other source: neither
    {source: 'Some game', status: OUT, row: false, panel: false},
    // the status fails: the panel stays as it was (not shown yet)
    {source: 'xbox:', status: {refuse: 'busy'}, row: false, panel: false},
  ];
  for (const c of cases) {
    const m = await open({window_title: c.source}, {xbox_status: c.status});
    const {page} = m;
    await until(page, () => window.__calls.some((x) => x[0] === 'list_sources'));
    if (c.source === 'xbox:') await until(page, () => window.__calls.some((x) => x[0] === 'xbox_status'));
    if (c.panel) await until(page, () => !document.getElementById('xbox-panel').hidden);
    assert.deepEqual(await shown(page), {row: c.row, panel: c.panel}, c.source);
    if (c.pressed) {
      const pressed = await page.evaluate(() => [...document.querySelectorAll('#xbox-panel [aria-pressed="true"]')].map((b) => b.id));
      assert.deepEqual(pressed, [c.pressed], c.source);
      assert.equal(await page.evaluate(() => document.querySelectorAll('#xbox-panel .xbox-step').length), c.steps, c.source);
    }
    await m.close();
  }
});

test('the web player: the row opens it, and the toggles switch the source as the list does', {timeout: 120000}, async () => {
  const m = await open({window_title: 'xbox:'}, {xbox_status: OUT});
  const {page} = m;
  await until(page, () => !document.getElementById('xbox-panel')?.hidden);
  await click(page, 'xbox-use-web');
  await until(page, () => window.__calls.some((x) => x[0] === 'open_xbox'));
  assert.equal(await page.evaluate(() => document.getElementById('source-list').value), WEB);
  assert.deepEqual(await shown(page), {row: true, panel: true});
  await until(page, () => window.__calls.some((x) => x[0] === 'save_config' && x[1].config.window_title === 'Xbox — Tesmir'));
  // The row's own button; a failure shows in the source status line.
  await reanswer(page, {open_xbox: {refuse: 'This build has no Xbox web player.'}});
  await click(page, 'xbox-web-open');
  await until(page, () => document.getElementById('source-status').textContent === 'This build has no Xbox web player.');
  assert.equal((await calls(page, 'open_xbox')).length, 2);
  // Back to the program's own player: the row goes, the panel stays and asks the status; the failure line goes.
  await click(page, 'xbox-use-native');
  await until(page, () => document.getElementById('xbox-web-row').hidden && !!document.querySelector('#xbox-panel .xbox-step'));
  assert.equal(await page.evaluate(() => document.getElementById('source-status').textContent), '');
  assert.equal((await calls(page, 'open_xbox')).length, 2);
  await m.close();
});

test('code sign-in: the code, its address as typed, copy, cancel, and errors as text through the dictionary', {timeout: 180000}, async () => {
  const m = await open({window_title: 'xbox:'}, {
    xbox_status: OUT,
    xbox_sign_in: message('xbox:code', {code: {code: 'AB-12<x>'}}), xbox_cancel_sign_in: null, xbox_open_link: null,
  });
  const {page} = m;
  await until(page, () => !!document.getElementById('xbox-get-code'));
  let text = await panelText(page);
  assert.match(text, /No password in Quorvel/);
  assert.match(text, /On the Xbox, once/);
  assert.equal(await page.evaluate(() => document.getElementById('xbox-get-code').textContent), 'Get a code');
  await click(page, 'xbox-get-code');
  await until(page, () => !!document.querySelector('#xbox-panel .xbox-code'));
  text = await panelText(page);
  assert.match(text, /On any device, go to microsoft\.test\/link and type this code:/);
  const box = await page.evaluate(() => {
    const b = document.querySelector('#xbox-panel .xbox-code');
    return {text: b.textContent, dir: b.dir, children: b.children.length};
  });
  assert.deepEqual(box, {text: 'AB-12<x>', dir: 'ltr', children: 0});
  assert.match(text, /Waiting for you to sign in…/);
  await click(page, 'xbox-open-link');
  await click(page, 'xbox-copy-code');
  await until(page, () => document.getElementById('xbox-copy-code').textContent === 'Copied.');
  assert.deepEqual(await page.evaluate(() => window.__copied), ['AB-12<x>']);
  assert.equal((await calls(page, 'xbox_open_link')).length, 1);
  // Cancel: the command, then the panel drawn from the status, which now carries an error.
  await reanswer(page, {xbox_status: message('xbox', {error: 'The code expired. Get a new one.'})});
  await click(page, 'xbox-cancel-code');
  await until(page, () => document.getElementById('xbox-get-code')?.textContent === 'Get a new code');
  assert.equal((await calls(page, 'xbox_cancel_sign_in')).length, 1);
  assert.match(await panelText(page), /The code expired\. Get a new one\./);
  // A refused sign-in: its text becomes the error, as text.
  await reanswer(page, {xbox_sign_in: {refuse: '<img src=x onerror=alert(1)>network: down'}});
  await click(page, 'xbox-get-code');
  await until(page, () => document.querySelector('#xbox-panel .xbox-error')?.textContent.includes('network: down'));
  assert.equal(await page.evaluate(() => document.querySelectorAll('#xbox-panel img').length), 0);
  await m.close();

  // The same error in German: the status texts go through the dictionary's patterns.
  const de = await open({window_title: 'xbox:', ui_lang: 'de'},
    {xbox_status: message('xbox', {error: 'Microsoft refused the sign-in (invalid_grant).'})});
  await until(de.page, () => !!document.querySelector('#xbox-panel .xbox-error'));
  assert.equal(await de.page.evaluate(() => document.querySelector('#xbox-panel .xbox-error').textContent),
    await de.page.evaluate(() => I18N.t('Microsoft refused the sign-in ({error}).', {error: 'invalid_grant'})));
  assert.equal(await de.page.evaluate(() => document.getElementById('xbox-get-code').textContent), 'Neuen Code holen');
  await de.close();
});

test('the console list: models and power, the empty text, the search error, choosing and changing', {timeout: 180000}, async () => {
  const consoles = reply('xbox_consoles', [
    {id: 'A', name: 'Living room', kind: 'XboxSeriesX', power: 'On'},
    {id: 'B', name: '<i>Den</i>', kind: 'XboxOneS', power: 'ConnectedStandby'},
    {id: 'C', name: '', kind: 'XboxOneX', power: 'OFF'},
    {id: 'D', name: 'Attic', kind: 'Unknown', power: 'on'},
  ]);
  const m = await open({window_title: 'xbox:'}, {xbox_status: IN, xbox_consoles: consoles, xbox_choose: null});
  const {page} = m;
  await until(page, () => document.querySelectorAll('#xbox-panel .xbox-console').length === 4);
  const rows = await page.evaluate(() => [...document.querySelectorAll('#xbox-panel .xbox-console')].map((r) =>
    r.querySelector('.xbox-console-name').textContent + r.querySelector('.muted').textContent));
  assert.deepEqual(rows, ['Living room · Xbox Series X · On', '<i>Den</i> · Xbox One S · Asleep', 'Xbox · Xbox One X · Off',
    'Attic · On']);
  assert.match(await panelText(page), /Signed in as Kit<b>/);
  assert.equal((await calls(page, 'xbox_consoles')).length, 1, 'searched once');
  // Nothing found, then a refusal: the empty text only without a message.
  await reanswer(page, {xbox_consoles: []});
  await click(page, 'xbox-search');
  await until(page, () => /No console on this account yet/.test(document.getElementById('xbox-panel').innerText));
  await reanswer(page, {xbox_consoles: {refuse: 'Microsoft refused the sign-in (invalid_grant).'}});
  await click(page, 'xbox-search');
  await until(page, () => !!document.querySelector('#xbox-panel .xbox-error'));
  assert.doesNotMatch(await panelText(page), /No console on this account yet/);
  // Choosing sends the console's id, name and kind, then draws the panel from the status.
  await reanswer(page, {xbox_consoles: consoles, xbox_status: CHOSEN});
  await click(page, 'xbox-search');
  await until(page, () => !!document.getElementById('xbox-choose-1'));
  await click(page, 'xbox-choose-1');
  await until(page, () => !!document.getElementById('xbox-change'));
  assert.deepEqual((await calls(page, 'xbox_choose')).at(-1), {console: {id: 'B', name: '<i>Den</i>', kind: 'XboxOneS'}});
  // Changing asks the list again and offers Cancel, which goes back to the chosen card.
  await click(page, 'xbox-change');
  await until(page, () => !!document.getElementById('xbox-change-cancel'));
  assert.equal((await calls(page, 'xbox_consoles')).length, 5);
  await click(page, 'xbox-change-cancel');
  await until(page, () => !!document.getElementById('xbox-change'));
  await m.close();
});

test('the chosen console: sound, volume, controllers, quality, focus across "xbox" events, sign-out', {timeout: 180000}, async () => {
  const m = await open({window_title: 'xbox:', xbox_resolution: 1080}, {
    xbox_status: CHOSEN, xbox_set_sound: null, xbox_set_controllers: null, xbox_sign_out: null,
  });
  const {page, host} = m;
  await until(page, () => !!document.getElementById('xbox-volume'));
  const card = await page.evaluate(() => document.querySelector('#xbox-panel .xbox-card-title').textContent);
  assert.equal(card, 'Den <i>box</i> ✓ Chosen · Kit<b>');
  const vol = await page.evaluate(() => {
    const v = document.getElementById('xbox-volume');
    return {step: v.step, min: v.min, max: v.max, value: v.value, disabled: v.disabled,
      pct: document.getElementById('xbox-volume-pct').textContent};
  });
  assert.deepEqual(vol, {step: '5', min: '0', max: '100', value: '35', disabled: false, pct: '35%'});
  // The volume is sent as it moves; the sound box sends at once and disables the slider.
  await page.evaluate(() => {
    const v = document.getElementById('xbox-volume');
    v.value = '60';
    v.dispatchEvent(new Event('input'));
  });
  await click(page, 'xbox-sound');
  assert.deepEqual(await calls(page, 'xbox_set_sound'), [{on: true, volume: 60}, {on: false, volume: 60}]);
  assert.equal(await page.evaluate(() => document.getElementById('xbox-volume').disabled), true);
  await click(page, 'xbox-controllers');
  assert.deepEqual(await calls(page, 'xbox_set_controllers'), [{on: false}]);
  // The quality is stored and saved.
  await page.evaluate(() => {
    const q = document.getElementById('xbox-quality');
    q.value = '720';
    q.dispatchEvent(new Event('change'));
  });
  await until(page, () => window.__calls.some((x) => x[0] === 'save_config' && x[1].config.xbox_resolution === 720));
  // An "xbox" event redraws the panel; the field that had the focus keeps it.
  await host.emit('main', 'xbox', chosen({volume: 20}));
  await until(page, () => document.getElementById('xbox-volume').value === '20' && !document.getElementById('xbox-volume').disabled);
  for (const id of ['xbox-volume', 'xbox-quality']) {
    await page.focus('#' + id);
    await page.evaluate(() => (document.getElementById('xbox-volume').dataset.old = '1'));
    await host.emit('main', 'xbox', chosen({volume: 30}));
    await until(page, () => !document.getElementById('xbox-volume').dataset.old);  // drawn again
    assert.equal(await page.evaluate(() => document.activeElement.id), id);
  }
  await host.emit('main', 'xbox', chosen({sound: false, volume: 25}));
  await until(page, () => document.getElementById('xbox-volume').value === '25');
  assert.equal(await page.evaluate(() => document.getElementById('xbox-volume').disabled), true);
  // Sign-out asks first; cancelling does nothing, agreeing signs out and draws the sign-in step.
  await click(page, 'xbox-sign-out');
  await until(page, () => document.getElementById('ask').open);
  assert.equal(await page.evaluate(() => document.getElementById('ask-text').textContent),
    'Sign out of Microsoft in Quorvel? You can sign in again with a new code.');
  assert.equal(await page.evaluate(() => document.getElementById('ask-ok').textContent), 'Sign out');
  await click(page, 'ask-cancel');
  assert.equal((await calls(page, 'xbox_sign_out')).length, 0);
  await reanswer(page, {xbox_status: OUT});
  await click(page, 'xbox-sign-out');
  await until(page, () => document.getElementById('ask').open);
  await click(page, 'ask-ok');
  await until(page, () => !!document.getElementById('xbox-get-code'));
  assert.equal((await calls(page, 'xbox_sign_out')).length, 1);
  await m.close();
});

test('the product\'s Xbox buttons: no player, switching to it, and play', {timeout: 180000}, async () => {
  // The program always lists its own player ("xbox:"): the player is out of reach when the list can't be read.
  const m = await open({window_title: 'Some game'}, {xbox_status: OUT});
  const {page} = m;
  await until(page, () => document.getElementById('source-list').value === 'Some game');
  await reanswer(page, {list_sources: {refuse: 'no display'}});
  await click(page, 'tesmir-xbox-use');
  await until(page, () => document.getElementById('tesmir-xbox-msg').textContent !== '');
  assert.equal(await page.evaluate(() => document.getElementById('tesmir-xbox-msg').textContent), 'ریموت Xbox روی این کامپیوتر در دسترس نیست.');
  assert.equal(await page.evaluate(() => document.getElementById('source-list').value), 'Some game');

  // Play before any sign-in, with the player there: the sign-in is asked first, and the source stays as it was.
  await reanswer(page, {list_sources: SOURCES});
  await page.evaluate(() => {
    window.__changes = 0;
    document.getElementById('source-list').addEventListener('change', () => window.__changes++);
  });
  const listed = (await calls(page, 'list_sources')).length;
  await click(page, 'tesmir-xbox-play');
  await until(page, () => document.getElementById('tesmir-xbox-msg').textContent.startsWith('اول'));
  assert.equal(await page.evaluate(() => document.getElementById('tesmir-xbox-msg').textContent),
    'اول «ریموت Xbox داخل تسمیر» را بزنید، با کد وارد شوید و Xbox را انتخاب کنید.');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('source-list').value, window.__changes]), ['Some game', 0]);
  assert.equal((await calls(page, 'list_sources')).length, listed);
  assert.equal((await calls(page, 'save_config')).filter((c) => c.config.window_title === 'xbox:').length, 0);
  assert.equal((await calls(page, 'tesmir_fill_screen')).length, 0);

  // With the player: its option added once (the list didn't have it), chosen, and the change sent.
  await click(page, 'tesmir-xbox-use');
  await until(page, () => document.getElementById('source-list').value === 'xbox:');
  assert.equal(await page.evaluate(() => [...document.getElementById('source-list').options].filter((o) => o.value === 'xbox:').length), 1);
  assert.equal(await page.evaluate(() => document.getElementById('tesmir-xbox-msg').textContent),
    'زیر بخش «منبع» قدم‌ها آمد: «دریافت کد» را بزنید و بعد Xbox را انتخاب کنید.');
  await until(page, () => window.__calls.some((x) => x[0] === 'save_config' && x[1].config.window_title === 'xbox:'));
  await until(page, () => !document.getElementById('xbox-panel').hidden);
  // Play without a sign-in, then signed in with a console: full screen.
  await click(page, 'tesmir-xbox-play');
  await until(page, () => document.getElementById('tesmir-xbox-msg').textContent.startsWith('اول'));
  assert.equal((await calls(page, 'tesmir_fill_screen')).length, 0);
  await reanswer(page, {xbox_status: CHOSEN});
  await click(page, 'tesmir-xbox-play');
  await until(page, () => window.__calls.some((x) => x[0] === 'tesmir_fill_screen'));
  assert.deepEqual((await calls(page, 'tesmir_fill_screen')).at(-1), {on: true});
  assert.equal(await page.evaluate(() => document.body.dataset.mode), 'play');
  await m.close();
});

test('end to end on the scripted services: a code granted at the second poll, two consoles, one chosen', {timeout: 180000}, async () => {
  // Only the source list is answered in the page; the Xbox commands are the program's own.
  const m = await openMain(suite.browser, errors, {config: {ui_lang: 'en', window_title: 'xbox:'}, init: answer,
    initArg: {list_sources: SOURCES}, stand: (host) => host.command('xbox-fake')});
  const {page} = m;
  await until(page, () => !!document.getElementById('xbox-get-code'));
  await click(page, 'xbox-get-code');
  await until(page, () => !!document.querySelector('#xbox-panel .xbox-code'));
  assert.equal(await page.evaluate(() => document.querySelector('#xbox-panel .xbox-code').textContent), 'AB12-CD');
  assert.match(await panelText(page), /go to login\.account\.test\/link and type/);
  // The grant's "xbox" event draws the signed-in panel, which asks for the consoles once.
  await until(page, () => document.querySelectorAll('#xbox-panel .xbox-console').length === 2, undefined, 'two consoles');
  assert.match(await panelText(page), /Signed in as Tag/);
  const rows = await page.evaluate(() => [...document.querySelectorAll('#xbox-panel .xbox-console')].map((r) => r.textContent));
  assert.deepEqual(rows, ['Living room · Xbox Series X · On Choose', 'Den · Xbox One · Asleep Choose']);
  await click(page, 'xbox-choose-1');
  await until(page, () => !!document.getElementById('xbox-change'));
  assert.match(await page.evaluate(() => document.querySelector('#xbox-panel .xbox-card-title').textContent), /^Den ✓ Chosen · Tag$/);
  assert.equal((await calls(page, 'xbox_consoles')).length, 1);
  await m.close();
});

test('the web player window: open_xbox from the page makes it once with its start script, which keeps a hidden page shown in Chromium', {timeout: 180000}, async () => {
  const m = await openMain(suite.browser, errors, {config: {ui_lang: 'en', window_title: WEB}, init: answer,
    initArg: {list_sources: SOURCES}, stand: (host) => host.command('xbox-fake')});
  const {page, host} = m;
  await until(page, () => !document.getElementById('xbox-web-row')?.hidden);
  await click(page, 'xbox-web-open');
  await click(page, 'xbox-web-open');
  await until(page, () => window.__calls.filter((x) => x[0] === 'open_xbox').length === 2);
  // The page records a call as it sends it: the host is asked until both were carried out.
  const asked = async (what, done) => {
    for (const end = Date.now() + 30000; ;) {
      const v = JSON.parse((await host.command(what)).slice(what.split(' ')[0].length + 1));
      if (done(v) || Date.now() > end) return v;
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  const w = await asked('window xbox', (v) => v !== null);
  assert.match(w?.page ?? '', /^https:\/\/127\.0\.0\.1:\d+\/remoteplay$/);
  const made = (await asked('calls', (v) => v.filter((c) => c.endsWith(' xbox')).length >= 2))
    .filter((c) => c.endsWith(' xbox'));
  // The second time the one window is brought back (this shell records no creation and no show).
  assert.deepEqual(made, ['unminimize xbox', 'focus xbox']);

  // The script in a Chromium of its own, on a page that is really hidden (another tab of its window in front): the
  // page and its frame still read themselves as shown, and the page's listeners never see the window's blur, the
  // document's visibilitychange or the frame's pagehide that the browser really sent (a listener set before the
  // script sees them), while the focused element's blur still arrives.
  const chromium = await startChromium();
  try {
    const tab = await chromium.open();
    const everywhere = (source) => tab.send('Page.addScriptToEvaluateOnNewDocument', {source});
    await everywhere(`(() => {
      const state = Object.getOwnPropertyDescriptor(Document.prototype, 'visibilityState').get;
      window.__real = () => state.call(document);
      const where = window === top ? '' : 'frame ';
      top.__raw ??= [];
      for (const t of ['visibilitychange', 'blur', 'pagehide']) window.addEventListener(t, (e) => {
        if (e.target === window || e.target === document) top.__raw.push(where + t);
      }, true);
    })();`);
    await everywhere(w.script);
    await everywhere(`(() => {
      const where = window === top ? '' : 'frame ';
      top.__seen ??= [];
      for (const t of ['visibilitychange', 'blur', 'pagehide']) {
        window.addEventListener(t, (e) => top.__seen.push(where + 'window:' + e.type));
        document.addEventListener(t, (e) => top.__seen.push(where + 'document:' + e.type));
      }
    })();`);
    await tab.goto('data:text/html,' + encodeURIComponent('<input id="a"><iframe srcdoc="<p>frame</p>"></iframe>'));
    await tab.until(`document.querySelector('iframe').contentDocument?.readyState === 'complete'`, 'the frame');
    await tab.evaluate(`(() => {
      const a = document.getElementById('a');
      a.addEventListener('blur', () => top.__seen.push('element:blur'));
      a.focus();
    })()`);
    assert.equal(await tab.evaluate(`document.hasFocus() && window.__real()`), 'visible');
    await tab.cover();
    await tab.until(`window.__real() === 'hidden' && window.__raw.includes('visibilitychange')`, 'the page hidden');
    const view = await tab.evaluate(`(() => {
      const f = document.querySelector('iframe').contentWindow;
      const frame = [f.__real(), f.document.hidden, f.document.visibilityState];
      document.querySelector('iframe').remove();
      return {real: window.__real(), hidden: document.hidden, state: document.visibilityState, frame};
    })()`);
    assert.deepEqual(view, {real: 'hidden', hidden: false, state: 'visible', frame: ['hidden', false, 'visible']});
    // The window's blur (and with it the focused element's) comes when the browser moves the focus, which on a busy
    // machine can be after the frame is gone.
    await tab.until(`window.__raw.includes('frame pagehide') && window.__raw.includes('blur')`,
      "the frame's pagehide and the window's blur");
    assert.deepEqual(await tab.evaluate(`[window.__seen, [...window.__raw].sort()]`),
      [['element:blur'], ['blur', 'frame pagehide', 'frame visibilitychange', 'visibilitychange']]);
  } finally {
    await chromium.close();
  }
  await m.close();
});
