// The program's own PS5 panel under the Source tab in Chromium against the page-test host: which console box shows
// for which source, the rules of the three steps as tables (account ids, addresses, PINs), the browser sign-in box,
// the linked card, the login passcode card, the focus kept across redraws, and linking the host's fake console with
// the real commands. The page's own style keeps the panel hidden in this edition; the tests show it, as its code runs
// either way. Commands the host can't give a state for are answered in the page; "ps5" events come from the host.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {mainWindowSuite, openMain, until} from './main_page.mjs';
import {message, reply} from './messages.mjs';

const suite = mainWindowSuite();
const {errors} = suite;

const SOURCES = reply('list_sources:no_obs', {windows: [{title: 'Some game', process: 'game.exe'}]});
const ID8 = 'AQIDBAUGBwg=';  // Base64 of 8 bytes
// The panel's state as the program sends it ("ps5" and the reply of ps5_status): signed out, and signed in.
const OUT = message('ps5');
const signedIn = (changes = {}) => message('ps5', {signed_in: true, account: 'second.one', account_id: ID8, ...changes});
const IN = signedIn();

// Installed before the page's scripts: answers in the page (a value, or {refuse: text}; `window.__answers` may be
// changed later), a clipboard of the page's own, and the panel shown whenever it isn't hidden.
function setUp(answers) {
  window.__copied = [];
  Object.defineProperty(navigator, 'clipboard', {value: {writeText: async (s) => void window.__copied.push(s)}});
  window.__answers = answers;
  window.__answer = (cmd) => {
    window.__fail[cmd] = () => {
      const v = window.__answers[cmd];
      return v && typeof v === 'object' && 'refuse' in v ? Promise.reject(v.refuse) : JSON.parse(JSON.stringify(v ?? null));
    };
  };
  for (const cmd of Object.keys(answers)) window.__answer(cmd);
  document.addEventListener('DOMContentLoaded', () => {
    document.head.append(Object.assign(document.createElement('style'),
      {textContent: 'html body #ps5-panel:not([hidden]) { display: block !important; }'}));
  });
}

const open = ({config = {}, answers = {}, env} = {}) => openMain(suite.browser, errors, {
  config: {ui_lang: 'en', window_title: 'ps5:', ...config}, env, init: setUp,
  initArg: {list_sources: SOURCES, ps5_find: [], ...answers}});
// Answers commands in the page from now on.
const reanswer = (page, answers) => page.evaluate((a) => {
  Object.assign(window.__answers, a);
  for (const cmd of Object.keys(a)) window.__answer(cmd);
}, answers);
const calls = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x[0] === c).map((x) => x[1]), cmd);
const panelText = (page) => page.evaluate(() => document.getElementById('ps5-panel')?.innerText ?? '');
const shownPanel = () => {
  const p = document.getElementById('ps5-panel');
  return !!p && !p.hidden && p.getClientRects().length > 0;
};
// The steps as [badge, open] rows.
const steps = (page) => page.$$eval('#ps5-panel .ps5-step', (l) => l.map((s) => [s.querySelector('.badge').textContent, s.classList.contains('open')]));

test('which console box shows for which source, and the picker switching to the PS5', {timeout: 300000}, async () => {
  const cases = [
    // [source, ps5_status answer (undefined: the program's own), PS5 panel, Xbox panel]
    ['ps5:', undefined, true, false],
    ['xbox:', undefined, false, true],
    ['Some game', undefined, false, false],
    ['ps5:', {refuse: 'busy'}, false, false],  // the status failed: the panel stays as it was
  ];
  for (const [source, status, ps5, xbox] of cases) {
    const m = await open({config: {window_title: source}, answers: status === undefined ? {xbox_status: reply('xbox_status')} : {ps5_status: status}});
    const {page} = m;
    await until(page, () => window.__calls.some((x) => x[0] === 'list_sources'));
    if (source === 'ps5:') await until(page, () => window.__calls.some((x) => x[0] === 'ps5_status'));
    if (ps5) await until(page, shownPanel);
    if (xbox) await until(page, () => !document.getElementById('xbox-panel').hidden);
    assert.deepEqual(await page.evaluate(() => ({
      ps5: !document.getElementById('ps5-panel').hidden, xbox: !document.getElementById('xbox-panel').hidden,
      hint: !document.getElementById('obs-card-hint').hidden})), {ps5, xbox, hint: source === 'Some game'}, source);
    if (source === 'Some game') {
      // Choosing the PS5 in the picker shows its panel from the status; choosing a window again hides it.
      await page.selectOption('#source-list', 'ps5:');
      await until(page, shownPanel);
      assert.equal(await page.$eval('#obs-card-hint', (e) => e.hidden), true);
      await page.selectOption('#source-list', 'Some game');
      await until(page, () => document.getElementById('ps5-panel').hidden);
    }
    await m.close();
  }
});

test('the account step: ids of 8 bytes are ready, the search starts once, typed ids, a "ps5" event ends editing', {timeout: 240000}, async () => {
  const ready = [
    // [account_id of a signed-in status, ready] — 12 Base64 characters are 8 or 7 bytes by their padding
    ['AQIDBAUGBw==', false],
    ['AQIDBAUGBwgJ', false],  // 9 bytes
    ['not base64!!', false],
    ['AQIDBAUGBwg=', true],
  ];
  const m = await open({answers: {ps5_status: OUT}});
  const {page, host} = m;
  await until(page, shownPanel);
  assert.deepEqual(await steps(page), [['1', true], ['2', false], ['3', false]]);
  for (const [id, ok] of ready) {
    await host.emit('main', 'ps5', signedIn({account_id: id}));
    await until(page, (want) => document.querySelector('#ps5-panel .ps5-step .badge').textContent === want, ok ? '✓' : '1');
    assert.deepEqual((await steps(page))[1], ['2', ok], id);
  }
  // One search for the ready account, however often the panel is drawn.
  await until(page, () => document.getElementById('ps5-panel').innerText.includes('No PS5 found yet.'));
  await page.$eval('#ps5-panel .ps5-step', (e) => (e.dataset.old = '1'));
  await host.emit('main', 'ps5', signedIn({volume: 90}));
  await until(page, () => !document.querySelector('#ps5-panel .ps5-step').dataset.old);  // drawn again
  assert.equal((await calls(page, 'ps5_find')).length, 1);

  // Change: the sign-in part again; a "ps5" event with an error keeps it, one without ends it.
  await page.click('#ps5-account-change');
  await until(page, () => !!document.getElementById('ps5-sign-in'));
  await host.emit('main', 'ps5', signedIn({error: 'PSN: <b>no</b>'}));
  await until(page, () => document.getElementById('ps5-account-msg')?.textContent === "PSN sign-in didn't work: <b>no</b>");
  assert.equal(await page.$eval('#ps5-account-msg', (e) => e.childElementCount), 0);
  await host.emit('main', 'ps5', IN);
  await until(page, () => !!document.getElementById('ps5-account-change'));
  assert.equal(await page.$eval('#ps5-account', (e) => e.textContent), 'second.one · ' + ID8);

  // Typed ids: a 7-byte one is refused in the page; an 8-byte one goes to the real command, trimmed.
  await host.emit('main', 'ps5', OUT);
  await until(page, () => !!document.getElementById('ps5-account-id'));
  await page.fill('#ps5-account-id', 'AQIDBAUGBw==');
  await page.press('#ps5-account-id', 'Enter');
  await until(page, () => !!document.getElementById('ps5-account-msg'));
  assert.equal(await page.$eval('#ps5-account-msg', (e) => e.textContent), "That isn't an account ID (12 letters and digits, ending in =).");
  assert.deepEqual(await calls(page, 'ps5_set_account'), []);
  await page.evaluate(() => delete window.__fail.ps5_status);  // the program's own status from now on
  await page.fill('#ps5-account-id', '  ' + ID8 + ' ');
  await page.click('#ps5-account-use');
  await until(page, () => !!document.getElementById('ps5-account-change'));
  assert.deepEqual(await calls(page, 'ps5_set_account'), [{id: ID8}]);
  assert.equal(await page.$eval('#ps5-account', (e) => e.textContent), ID8);
  await m.close();
});

test('the address step and the PIN step as tables', {timeout: 240000}, async () => {
  const m = await open({answers: {ps5_status: IN, ps5_find: reply('ps5_find', [{host: '10.0.0.9', name: '<i>Den</i>', on: false, standby: true},
    {host: '10.0.0.8', name: '', on: true, standby: false}])}});
  const {page} = m;
  await until(page, () => document.querySelectorAll('#ps5-panel .ps5-host').length === 2);
  assert.deepEqual(await page.$$eval('#ps5-panel .ps5-host', (l) => l.map((r) => r.innerText.replace(/\s+/g, ' ').trim())),
    ['<i>Den</i> 10.0.0.9 · rest mode Choose', 'PS5 10.0.0.8 · on Choose']);

  const addresses = [
    // [typed, accepted]
    ['192.168.1.256', false],
    ['192.168.1', false],
    ['1234.1.1.1', false],
    ['10.0.0.x', false],
    [' 10.0.0.9 ', true],  // trimmed; a found host's address takes its name
  ];
  for (const [typed, ok] of addresses) {
    await page.fill('#ps5-address-input', typed);
    await page.click('#ps5-address-use');
    if (!ok) {
      await until(page, () => document.getElementById('ps5-address-msg')?.textContent === "That isn't an address like 192.168.1.20.");
      assert.equal(await page.evaluate(() => localStorage.getItem('ps5-address')), null, typed);
    }
  }
  await until(page, () => !!document.getElementById('ps5-pin'));
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('ps5-address'))), {address: '10.0.0.9', name: '<i>Den</i>'});
  assert.deepEqual(await steps(page), [['✓', true], ['✓', true], ['3', true]]);

  const pins = [
    // [typed, sent as, message]
    ['1234567', null, 'The PIN has 8 digits.'],
    ['1234-567a', null, 'The PIN has 8 digits.'],
    ['1234a5678', null, 'The PIN has 8 digits.'],  // a letter is no part of a PIN, not a character to drop
    ['123456789', null, 'The PIN has 8 digits.'],
    ['۱۲۳۴ ۵۶۷۸', '12345678', 'The PS5 refused: check the PIN (it changes every few minutes) and that Remote Play is on.'],
    ['١٢٣٤-٥٦٧٨', '12345678', 'The PS5 refused: check the PIN (it changes every few minutes) and that Remote Play is on.'],
    ['1234\u00a05678', '12345678', 'The PS5 refused: check the PIN (it changes every few minutes) and that Remote Play is on.'],
    ['1234 5678', '12345678', 'The PS5 refused: check the PIN (it changes every few minutes) and that Remote Play is on.'],
  ];
  await reanswer(page, {ps5_link: {refuse: 'bad PIN'}});
  for (const [typed, sent, message] of pins) {
    const before = (await calls(page, 'ps5_link')).length;
    await page.fill('#ps5-pin', typed);
    await page.press('#ps5-pin', 'Enter');
    await until(page, (want) => document.getElementById('ps5-pin-msg')?.textContent === want, message);
    assert.deepEqual((await calls(page, 'ps5_link')).slice(before), sent ? [{host: '10.0.0.9', pin: sent}] : [], typed);
  }
  // Change the address: the list again, the stored choice kept until another is made.
  await page.click('#ps5-address-change');
  await until(page, () => !!document.getElementById('ps5-choose-1'));
  await page.click('#ps5-choose-1');
  await until(page, () => document.getElementById('ps5-address')?.textContent === '10.0.0.8');
  assert.match(await panelText(page), /PS5\s+10\.0\.0\.8/);
  await m.close();
});

test('the browser sign-in box: the link, an address without a code, a failed and a good address', {timeout: 180000}, async () => {
  const m = await open({answers: {ps5_status: OUT, ps5_login_url: 'https://psn.test/authorize?x=1', ps5_sign_in_address: {refuse: 'expired'}}});
  const {page} = m;
  await until(page, shownPanel);
  await page.click('#ps5-browser-toggle');
  await page.click('#ps5-browser-copy');
  await until(page, () => window.__copied.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__copied), ['https://psn.test/authorize?x=1']);
  assert.equal(await page.$eval('#ps5-browser-copy', (b) => b.textContent), 'Copied.');

  await page.fill('#ps5-browser-address', 'https://remoteplay.test/redirect?state=1');
  await page.click('#ps5-browser-get');
  await until(page, () => !!document.getElementById('ps5-browser-msg'));
  assert.equal(await page.$eval('#ps5-browser-msg', (e) => e.textContent),
    'That address has no sign-in code: copy the whole address of the page you ended on.');
  assert.deepEqual(await calls(page, 'ps5_sign_in_address'), []);

  await page.fill('#ps5-browser-address', '  https://remoteplay.test/redirect?code=v3.AbC&cid=9  ');
  await page.click('#ps5-browser-get');
  await until(page, () => document.getElementById('ps5-browser-msg')?.textContent.startsWith("PSN sign-in didn't work: expired "));
  assert.equal(await page.$eval('#ps5-browser-msg', (e) => e.textContent), "PSN sign-in didn't work: expired " +
    'The code works once and only for a few minutes: sign in again and paste the new address.');
  assert.deepEqual(await calls(page, 'ps5_sign_in_address'), [{address: 'https://remoteplay.test/redirect?code=v3.AbC&cid=9'}]);

  await reanswer(page, {ps5_sign_in_address: null, ps5_status: IN});
  await page.click('#ps5-browser-get');
  await until(page, () => !!document.getElementById('ps5-account-change'));
  assert.equal(await page.$('#ps5-browser-address'), null);
  await m.close();
});

test('the linked card: names as text, wake, sound and quality, unlink', {timeout: 180000}, async () => {
  const linked = signedIn({console: {name: '<b>Den</b>', host: '10.0.0.7'}, sound: false, volume: 135});
  const m = await open({config: {ps5_resolution: 720}, answers: {ps5_status: linked, ps5_wake: {refuse: 'no answer'}, ps5_forget: null}});
  const {page, host} = m;
  await until(page, () => !!document.getElementById('ps5-wake'));
  assert.match(await page.$eval('.ps5-card-title', (e) => e.textContent), /^<b>Den<\/b> ✓ Linked · 10\.0\.0\.7$/);
  assert.equal(await page.$eval('.ps5-card-title b', (e) => e.childElementCount), 0);
  assert.equal(await page.$$eval('#ps5-panel .ps5-step', (l) => l.length), 0);
  // Sound off: the slider disabled, the stored volume clamped to 100.
  assert.deepEqual(await page.evaluate(() => [document.getElementById('ps5-sound').checked, document.getElementById('ps5-volume').disabled,
    document.getElementById('ps5-volume-pct').textContent, document.getElementById('ps5-quality').value]), [false, true, '100%', '720']);
  await page.check('#ps5-sound');
  await page.$eval('#ps5-volume', (e) => {
    e.value = '40';
    e.dispatchEvent(new Event('input'));
  });
  await until(page, () => window.__calls.filter((x) => x[0] === 'ps5_set_sound').length === 2);
  assert.deepEqual(await calls(page, 'ps5_set_sound'), [{on: true, volume: 100}, {on: true, volume: 40}]);
  await page.selectOption('#ps5-quality', '1080');
  for (let i = 0; i < 200 && (await host.loadConfig()).ps5_resolution !== 1080; ++i) await new Promise((r) => setTimeout(r, 50));
  assert.equal((await host.loadConfig()).ps5_resolution, 1080);

  await page.click('#ps5-wake');
  await until(page, () => document.getElementById('ps5-note').textContent === 'no answer');
  assert.equal(await page.$eval('#ps5-note', (e) => e.className), 'warn');

  await page.click('#ps5-unlink');
  assert.equal(await page.$eval('#ask-text', (e) => e.textContent), 'Unlink <b>Den</b>? To use it again, link it with a new PIN.');
  await reanswer(page, {ps5_status: IN});
  await page.click('#ask-ok');
  await until(page, () => document.querySelectorAll('#ps5-panel .ps5-step').length === 3);
  assert.equal((await calls(page, 'ps5_forget')).length, 1);
  // A search was forgotten with the console: the ready account searches again.
  await until(page, () => window.__calls.some((x) => x[0] === 'ps5_find'));
  await m.close();
});

test('the passcode card while the status wants it, and the focus kept across redraws', {timeout: 180000}, async () => {
  const m = await open({answers: {ps5_status: OUT}});
  const {page, host} = m;
  await until(page, shownPanel);
  // Typing goes on in the field that had the focus while "ps5" events draw the panel again.
  await page.click('#ps5-account-id');
  await page.keyboard.type('AQID');
  for (const volume of [50, 60]) {
    await page.$eval('#ps5-account-id', (e) => (e.dataset.old = '1'));
    await host.emit('main', 'ps5', message('ps5', {volume}));
    await until(page, () => !document.getElementById('ps5-account-id').dataset.old);  // a new field in its place
  }
  await page.keyboard.type('BAUGBwg=');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.value]), ['ps5-account-id', ID8]);

  const cards = [
    // [pin_wanted, the card's question or null]
    [null, null],
    [false, 'The PS5 asks for your PlayStation login passcode:'],
    [true, 'Wrong passcode. Try again:'],
  ];
  for (const [wanted, question] of cards) {
    await host.emit('main', 'ps5', message('ps5', {pin_wanted: wanted}));
    await until(page, (q) => (document.querySelector('#ps5-panel .ps5-passcode p')?.textContent ?? null) === q, question);
  }
  await page.fill('#ps5-passcode', '9876');
  assert.equal(await page.$eval('#ps5-passcode', (e) => e.type), 'password');
  await page.press('#ps5-passcode', 'Enter');
  await until(page, () => !document.querySelector('#ps5-panel .ps5-passcode'));
  assert.deepEqual(await calls(page, 'ps5_login_pin'), [{pin: '9876'}]);
  // Gone until the status asks again.
  await host.emit('main', 'ps5', message('ps5', {pin_wanted: true}));
  await until(page, () => !!document.querySelector('#ps5-panel .ps5-passcode'));
  assert.equal(await page.$eval('#ps5-passcode', (e) => e.value), '');
  await m.close();
});

test('end to end: the panel links the fake console with its PIN and shows the linked card', {timeout: 180000}, async () => {
  const KEYS = new URL('../../lib/tests/protocol/fixtures/synthetic_keys.txt', import.meta.url).pathname;
  const m = await open({env: {ROVEND_KEYS_FILE: KEYS}});
  const {page, host} = m;
  const address = `127.111.${process.pid % 250}.1`;
  assert.equal(await host.command(`regist-console ${address} 24681357 Living <room>`), 'console');
  await until(page, shownPanel);
  await page.fill('#ps5-account-id', ID8);
  await page.click('#ps5-account-use');
  // The LAN search is answered in the page (none found): the console's address is typed.
  await until(page, () => !!document.getElementById('ps5-address-input') && window.__calls.some((x) => x[0] === 'ps5_find'));
  await page.fill('#ps5-address-input', address);
  await page.click('#ps5-address-use');
  await until(page, () => !!document.getElementById('ps5-pin'));
  await page.fill('#ps5-pin', '2468 1357');
  await page.click('#ps5-link');
  await until(page, () => !!document.querySelector('#ps5-panel .ps5-card-title'), undefined, 'the linked card');
  assert.equal(await page.$eval('.ps5-card-title', (e) => e.textContent), `Living <room> ✓ Linked · ${address}`);
  assert.deepEqual(await calls(page, 'ps5_link'), [{host: address, pin: '24681357'}]);
  await m.close();
});
