// The main window's sign-in gate, in-app sign-in screens, account line, update bar and forced update in Chromium.
// End to end against the real commands with the maker's site and service as one loopback HTTPS stand-in (test CA);
// the screens' answers and the timers' rounds with answers put in the page and Playwright's clock.
import assert from 'node:assert/strict';
import {mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import https from 'node:https';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser, pauseClockSoon, testCa} from '../../app/tests/page_host/harness.mjs';
import {closeAll, openMain, until} from './main_page.mjs';
import {checkReply, message, reply} from './messages.mjs';

const TOKEN = 'tsk_' + '0123456789abcdef'.repeat(3);
const LOGGED_OUT = 'ورود شما دیگر معتبر نیست (مثلاً با دستگاه دیگری وارد شده‌اید یا از حساب خارج شده‌اید)؛ دوباره «ورود با حساب ' +
  'تسمیر» را بزنید.';
const GREY = 'rgb(167, 175, 189)';
const RED = 'rgb(255, 123, 123)';

let browser, dir, server, env;
const errors = [];
// What the stand-in answers: per request key a function of the parsed body giving [status, JSON value].
const answers = {};
const seen = [];
before(async () => {
  browser = await launchBrowser();
  dir = mkdtempSync(join(tmpdir(), 'qv-tesmir-'));
  const ca = testCa(dir);
  server = https.createServer({key: ca.key, cert: ca.cert}, (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const key = `${req.method} ${url.pathname}`;
      seen.push({key, query: Object.fromEntries(url.searchParams), body: body ? JSON.parse(body) : null});
      const [status, value] = answers[key] ? answers[key](body ? JSON.parse(body) : null) : [404, {code: 'not_found'}];
      res.writeHead(status, {'Content-Type': 'application/json'});
      res.end(JSON.stringify(value));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `https://127.0.0.1:${server.address().port}`;
  env = {
    QUORVEL_TEST_SITE_ORIGIN: origin, QUORVEL_TEST_SERVICE_ORIGIN: origin, QUORVEL_TEST_TOKEN_PREFIX: 'tsk_',
    QUORVEL_TEST_MAKER_CA: ca.ca, QUORVEL_TEST_UPDATE_ORIGIN: origin, QUORVEL_TEST_UPDATE_MAKER: origin,
    QUORVEL_TEST_UPDATE_CA: ca.ca,
  };
});
after(async () => {
  await closeAll();
  await browser?.close();
  server?.close();
  if (dir) rmSync(dir, {recursive: true, force: true});
  assert.deepEqual(errors, []);
});

// Answers put in the page: `window.__answers[cmd]` is a value, a function of the arguments, {error} for a refusal or
// {hold: true} for an answer that waits for `__release[cmd](value)`.
function fakes() {
  delete window.__fail.tesmir_account;
  window.__answers = {};
  window.__release = {};
  const answer = (cmd) => (args) => {
    let a = window.__answers[cmd];
    if (typeof a === 'function') a = a(args);
    if (a && a.hold) return new Promise((res, rej) => (window.__release[cmd] = (v) => (v && v.error ? rej(v.error) : res(v))));
    if (a && a.error) throw a.error;
    return a === undefined ? null : a;
  };
  window.__fake = (...cmds) => {
    for (const c of cmds) window.__fail[c] = answer(c);
  };
}

// The answer of `cmd` put in the page: the native side's reply (reply() of messages.mjs), held back until `letGo`
// gives one, or a refusal.
const answer = (page, cmd, value) => page.evaluate(([c, v]) => (window.__answers[c] = v), [cmd, checkReply(cmd, value)]);
const hold = (page, cmd) => page.evaluate((c) => (window.__answers[c] = {hold: true}), cmd);
const refuse = (page, cmd, error) => page.evaluate(([c, e]) => (window.__answers[c] = {error: e}), [cmd, error]);
const letGo = (page, cmd, value) => page.evaluate(([c, v]) => window.__release[c](v), [cmd, checkReply(cmd, value)]);

async function open(options = {}) {
  const m = await openMain(browser, errors, {env, ...options, init: fakes});
  return m;
}
const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const shown = (page, sel) => page.$eval(sel, (e) => !e.hidden && e.getClientRects().length > 0);
const callsOf = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x[0] === c).map((x) => x[1]), cmd);
const title = (page) => page.$eval('.tesmir-native-title', (e) => e.textContent);
const msgColour = (page) => page.$eval('#tesmir-gate-msg', (e) => getComputedStyle(e).color);
// The screen's buttons by their words.
const press = (page, words) => page.locator('.tesmir-native button', {hasText: words}).first().click();

test('signed in from the stored key, dropped by a 403 of the account check, back in through the screens, signed out', async () => {
  const m = await open({
    config: {ui_lang: 'en', libre_key: 'tsk_old'},
    stand: (host) => writeFileSync(join(host.appdata, 'com.tesmir.pc', 'tesmir-account.json'), '{"name":"<b>Ali</b>"}'),
  });
  const {page, host} = m;
  await until(page, () => document.querySelector('#tesmir-account button'));
  assert.equal(await shown(page, '#tesmir-gate'), false);
  // The name is text, not markup.
  assert.equal(await text(page, '#tesmir-account'), 'وارد شده‌اید با: <b>Ali</b>خروج از حساب تسمیر');
  assert.equal(await page.$eval('#tesmir-account button', (b) => [b.className, getComputedStyle(b).marginRight].join()),
    'tesmir-btn tesmir-btn-mid,12px');

  answers['GET /me'] = () => [403, {code: 'bad_key'}];
  assert.equal(await host.command('account-check'), 'checked 403');
  await until(page, () => !document.getElementById('tesmir-gate').hidden);
  assert.equal(await text(page, '#tesmir-gate-msg'), LOGGED_OUT);
  assert.equal(await msgColour(page), RED);
  assert.equal(await text(page, '#tesmir-account'), '');
  assert.equal((await host.loadConfig()).libre_key, '');
  assert.equal(seen.find((r) => r.key === 'GET /me').query.key, 'tsk_old');

  answers['POST /wp-json/tsapp/v1/native'] = (b) => b.step === 'phone'
    ? [200, {step: 'code', phone: '+989121234567', local: '0912 123 4567', ticket: 'T-1'}]
    : [200, {step: 'done', token: TOKEN, name: 'Sara'}];
  await page.click('#tesmir-login');
  assert.equal(await title(page), 'ورود یا ثبت‌نام');
  assert.equal(await shown(page, '#tesmir-login'), false);
  await page.fill('.tesmir-native-input', '09121234567');
  await page.keyboard.press('Enter');
  await until(page, () => document.querySelector('.tesmir-native-title')?.textContent === 'کد پیامکی');
  assert.equal(await text(page, '.tesmir-native-words'), 'کد پیامک‌شده به 0912 123 4567 را بنویسید.');
  assert.equal(await page.$eval('.tesmir-native-input', (i) => [i.autocomplete, i.inputMode, i === document.activeElement].join()),
    'one-time-code,numeric,true');
  await page.fill('.tesmir-native-input', '4821');
  await page.keyboard.press('Enter');
  // The event comes before the step's reply, which closes the screens.
  await until(page, () => document.getElementById('tesmir-gate').hidden && document.querySelector('.tesmir-native').hidden);
  assert.equal(await text(page, '#tesmir-account'), 'وارد شده‌اید با: Saraخروج از حساب تسمیر');
  assert.equal(await page.$eval('#tesmir-login', (b) => b.hidden), false);
  assert.equal(await page.$eval('.tesmir-native', (b) => b.hidden && b.childElementCount === 0), true);
  const steps = seen.filter((r) => r.key === 'POST /wp-json/tsapp/v1/native').map((r) => r.body);
  assert.deepEqual(steps, [{phone: '09121234567', step: 'phone'},
    {code: '4821', phone: '+989121234567', step: 'verify', ticket: 'T-1'}]);
  assert.equal((await host.loadConfig()).libre_key, TOKEN);
  assert.deepEqual(JSON.parse(readFileSync(join(host.appdata, 'com.tesmir.pc', 'tesmir-account.json'), 'utf8')), {name: 'Sara'});

  // the account line lives in the guide's account section
  await page.evaluate(() => {
    openTab('guide');
    document.getElementById('ts-sec-account').open = true;
  });
  await page.click('#tesmir-account button');
  await until(page, () => !document.getElementById('tesmir-gate').hidden);
  assert.equal(await text(page, '#tesmir-gate-msg'), '');
  assert.equal(await page.$eval('#tesmir-login', (b) => b.disabled), false);
  await until(page, () => window.__calls.some((c) => c[0] === 'tesmir_logout'));
  for (let i = 0; i < 100 && (await host.loadConfig()).libre_key !== ''; ++i) await new Promise((r) => setTimeout(r, 50));
  assert.equal((await host.loadConfig()).libre_key, '');
  await m.close();
});

// A build whose site address is the placeholder (the test host without QUORVEL_TEST_SITE_ORIGIN): no sign-in can
// succeed there, so the main window is open from the start; the account line says why, and the account commands
// still refuse in Persian.
test('a build without the maker\'s site: no gate, the account line says there is no account service', async () => {
  const NO_SERVICE = 'این نسخهٔ تسمیر سرویس حساب ندارد؛ بقیهٔ برنامه بدون حساب کار می‌کند.';
  const REFUSED = 'این نسخهٔ تسمیر سرویس حساب ندارد.';
  const before = seen.length;
  for (const config of [{ui_lang: 'en'}, {ui_lang: 'fa', libre_key: 'tsk_left'}]) {
    const m = await openMain(browser, errors, {config, init: fakes});
    const {page, host} = m;
    await until(page, () => document.getElementById('tesmir-account').textContent !== '');
    assert.equal(await text(page, '#tesmir-account'), NO_SERVICE);
    assert.equal(await shown(page, '#tesmir-gate'), false);
    assert.equal(await shown(page, '#source-list'), true, 'the Source tab is there to use');
    const refusals = await page.evaluate(() => Promise.all([['tesmir_login', {}], ['tesmir_login', {site: true}],
      ['tesmir_native', {step: 'phone', fields: {phone: '09121234567'}}], ['tesmir_open_site', {}]]
      .map(([c, a]) => invoke(c, a).then(() => 'answered', (e) => String(e)))));
    assert.deepEqual(refusals, [REFUSED, REFUSED, REFUSED, REFUSED]);
    // A sign-out the program reports keeps the window open.
    await host.emit('main', 'tesmir-logged-out', message('tesmir-logged-out'));
    await page.waitForTimeout(100);
    assert.equal(await shown(page, '#tesmir-gate'), false);
    assert.equal(await text(page, '#tesmir-account'), NO_SERVICE);
    await m.close();
  }
  assert.equal(seen.length, before, 'nothing went to the stand-in');
});

// From wherever the screens are back to a fresh phone screen.
async function phoneScreen(page) {
  while (await page.$eval('.tesmir-native', (b) => !b.hidden)) await page.locator('.tesmir-native > button.link').last().click();
  await page.click('#tesmir-login');
}

test('each answer of a step draws its screen, its error lines or the browser sign-in', async () => {
  const m = await open();
  const {page} = m;
  await until(page, () => !document.getElementById('tesmir-gate').hidden);
  await page.evaluate(() => window.__fake('tesmir_native', 'tesmir_login', 'tesmir_login_cancel'));
  const cases = [
    // [answer, what the page shows then]
    [reply('tesmir_native:password', {phone: '+98912', local: '0912'}), {title: 'ورود با رمز', words: 'رمز حساب تسمیری 0912 را بنویسید.',
      inputs: ['password:new-password:ltr']}],
    [reply('tesmir_native:code', {phone: '+98912', local: '0912', wait: 30}), {title: 'کد پیامکی',
      words: 'کد پیامک‌شده به 0912 را بنویسید؛ بعد حساب تسمیریتان را می‌سازید.', resendFrom: 30}],
    // No wait given: a minute.
    [reply('tesmir_native:code:no_wait', {phone: '+98912', local: '0912', purpose: 'forgot'}), {title: 'کد پیامکی',
      words: 'کد پیامک‌شده به 0912 را بنویسید؛ بعد رمز تازه می‌گذارید.', resendFrom: 60}],
    [reply('tesmir_native:register'), {title: 'ساخت حساب تسمیر',
      inputs: ['text:off:ltr', 'text:off:rtl', 'email:off:ltr', 'password:new-password:ltr']}],
    [reply('tesmir_native:setpass'), {title: 'رمز تازه', inputs: ['password:new-password:ltr']}],
    [reply('tesmir_native:emailsent', {email: '<i>a@b.c</i>'}), {title: 'ورود یا ثبت‌نام', back: 'انصراف', grey: true,
      msg: 'ایمیل تأیید به <i>a@b.c</i> فرستاده شد. روی لینک آن بزنید، بعد همین‌جا وارد شوید.'}],
    [reply('tesmir_native:done'), {closed: true, msg: ''}],
    [reply('tesmir_native:addphone'), {closed: true, browser: true}],
    [reply('tesmir_native:no_route'), {closed: true, browser: true}],
    [reply('tesmir_native:fields', {message: 'شماره <b>نادرست</b>', fields: {phone: 'کوتاه <b>است</b>', nope: 'x'}}),
      {title: 'ورود یا ثبت‌نام', msg: 'شماره <b>نادرست</b>', red: true, err: 'کوتاه <b>است</b>'}],
    [reply('tesmir_native:not_json'), {title: 'ورود یا ثبت‌نام', msg: 'ورود ممکن نشد (خطای 502)؛ کمی بعد دوباره امتحان کنید.', red: true}],
    [reply('tesmir_native:done:unfit'), {title: 'ورود یا ثبت‌نام', msg: 'ورود کامل نشد؛ دوباره امتحان کنید.', red: true}],
    [{error: 'به سایت تسمیر وصل نشد؛ اینترنت را بررسی کنید و دوباره بزنید.'}, {title: 'ورود یا ثبت‌نام', red: true,
      msg: 'به سایت تسمیر وصل نشد؛ اینترنت را بررسی کنید و دوباره بزنید.'}],
  ];
  for (const [given, want] of cases) {
    const label = JSON.stringify(given);
    await phoneScreen(page);
    if ('error' in given) await refuse(page, 'tesmir_native', given.error);
    else await answer(page, 'tesmir_native', given);
    await page.evaluate(() => (window.__calls.length = 0));
    await press(page, 'ادامه');
    await until(page, () => window.__calls.some((c) => c[0] === 'tesmir_native') &&
      document.getElementById('tesmir-gate-msg').textContent !== '…');
    if (want.browser) await until(page, () => window.__calls.some((c) => c[0] === 'tesmir_login'));
    const got = await page.evaluate(() => {
      const box = document.querySelector('.tesmir-native');
      const msg = document.getElementById('tesmir-gate-msg');
      return {
        closed: box.hidden, title: box.querySelector('.tesmir-native-title')?.textContent,
        words: box.querySelector('.tesmir-native-words')?.textContent ?? '',
        inputs: [...box.querySelectorAll('input')].map((i) => [i.type, i.autocomplete, i.dir].join(':')),
        back: [...box.querySelectorAll(':scope > button.link')].at(-1)?.textContent,
        resend: box.querySelector('.tesmir-native-link')?.textContent,
        msg: msg.textContent, colour: getComputedStyle(msg).color,
        err: [...box.querySelectorAll('.tesmir-native-err')].filter((e) => !e.hidden).map((e) => e.innerHTML).join('|'),
        markup: msg.querySelector('*') !== null,
        login: window.__calls.filter((c) => c[0] === 'tesmir_login').map((c) => c[1]),
        loginShown: !document.getElementById('tesmir-login').hidden,
      };
    });
    if (want.closed) {
      assert.equal(got.closed, true, label);
      assert.equal(got.loginShown, true, label);
    } else {
      assert.equal(got.title, want.title, label);
    }
    if (want.words) assert.equal(got.words, want.words, label);
    if (want.inputs) assert.deepEqual(got.inputs, want.inputs, label);
    if (want.back) assert.equal(got.back, want.back, label);
    if (want.resendFrom) {
      // The link counts down once a second from the answer's wait (60 s without one); on a loaded machine the page is
      // read some seconds after it drew the screen.
      const left = Number(/^ارسال دوبارهٔ کد تا (\d+) ثانیهٔ دیگر$/.exec(got.resend ?? '')?.[1]);
      assert.ok(left <= want.resendFrom && left > want.resendFrom - 20, `${label}: ${got.resend}`);
    }
    if ('msg' in want) assert.equal(got.msg, want.msg, label);
    if (want.red) assert.equal(got.colour, RED, label);
    if (want.grey) assert.equal(got.colour, GREY, label);
    assert.equal(got.markup, false, label);
    assert.equal(got.err, want.err ? 'کوتاه &lt;b&gt;است&lt;/b&gt;' : '', label);
    assert.deepEqual(got.login, want.browser ? [{site: false}] : [], label);
    if (want.browser) {
      await page.click('#tesmir-login-cancel');
      assert.equal(await text(page, '#tesmir-gate-msg'), 'لغو شد. هر وقت خواستید دوباره «ورود با حساب تسمیر» را بزنید.');
      assert.equal(await shown(page, '#tesmir-login-cancel'), false);
      assert.deepEqual(await callsOf(page, 'tesmir_login_cancel'), [{}]);
    }
  }
  await m.close();
});

test('the stack of screens, the busy step, Enter and the resend link on the clock', async () => {
  const m = await open();
  const {page} = m;
  await until(page, () => !document.getElementById('tesmir-gate').hidden);
  await page.evaluate(() => window.__fake('tesmir_native'));
  const sent = async () => (await callsOf(page, 'tesmir_native')).map((a) => [a.step, a.fields]);
  const next = (name, changes) => answer(page, 'tesmir_native', reply('tesmir_native:' + name, changes));

  // phone → password by number → code for a one-time sign-in; back walks the stack.
  await page.click('#tesmir-login');
  await next('password', {phone: '+98935', local: '0935'});
  await page.fill('.tesmir-native-input', '0935');
  await press(page, 'ادامه');
  await until(page, () => document.querySelector('.tesmir-native-words')?.textContent.includes('0935'));
  await next('code:no_ticket', {wait: 3});
  await pauseClockSoon(page);
  await press(page, 'ورود با کد پیامکی');
  await until(page, () => document.querySelector('.tesmir-native-title')?.textContent === 'کد پیامکی');
  const resend = page.locator('.tesmir-native-link').first();
  assert.equal(await resend.textContent(), 'ارسال دوبارهٔ کد تا 3 ثانیهٔ دیگر');
  assert.equal(await resend.evaluate((e) => e.style.opacity), '0.5');
  await resend.click({force: true});
  await page.clock.runFor(1000);
  assert.equal(await resend.textContent(), 'ارسال دوبارهٔ کد تا 2 ثانیهٔ دیگر');
  assert.equal((await sent()).length, 2, 'a press before the wait is over sends nothing');
  await page.clock.runFor(2000);
  assert.equal(await resend.textContent(), 'ارسال دوبارهٔ کد');
  assert.equal(await resend.evaluate((e) => e.style.opacity), '1');
  // A refused resend with its own wait refuses the link again.
  await next('wait', {message: 'صبر کنید', wait: 30});
  await resend.click();
  await until(page, () => document.getElementById('tesmir-gate-msg').textContent === 'صبر کنید');
  assert.equal(await resend.textContent(), 'ارسال دوبارهٔ کد تا 30 ثانیهٔ دیگر');
  // Enter in the code field sends "verify".
  await next('fields', {status: 403, fields: {code: 'کد نادرست است'}});
  await page.fill('.tesmir-native-input', '12');
  await page.keyboard.press('Enter');
  await until(page, () => !document.querySelector('.tesmir-native-err').hidden);
  assert.equal(await text(page, '.tesmir-native-err'), 'کد نادرست است');
  assert.deepEqual(await sent(), [
    ['phone', {phone: '0935'}],
    ['code', {phone: '+98935', otp: '1'}],
    ['code', {phone: '+98935', otp: '1'}],
    ['verify', {phone: '+98935', code: '12'}],
  ]);
  await page.locator('.tesmir-native > button.link').last().click();
  assert.equal(await title(page), 'ورود با رمز');
  assert.equal(await text(page, '.tesmir-native-err'), '', 'the error lines of a screen drawn again are new');
  await page.locator('.tesmir-native > button.link').last().click();
  assert.equal(await title(page), 'ورود یا ثبت‌نام');
  assert.equal(await page.locator('.tesmir-native-input').inputValue(), '0935', 'the display form prefills the number');
  assert.equal(await page.locator('.tesmir-native > button.link').last().textContent(), 'انصراف');

  // "شمارهٔ دیگر" empties the stack; the forgotten-password code carries forgot and the ticket.
  await next('code', {phone: '+98935', local: '0935', purpose: 'forgot', ticket: 'TK', wait: 0});
  await press(page, 'ادامه');
  await until(page, () => document.querySelector('.tesmir-native-title')?.textContent === 'کد پیامکی');
  assert.equal(await resend.textContent(), 'ارسال دوبارهٔ کد');
  await next('code', {phone: '+98935', local: '0935', purpose: 'forgot', ticket: 'TK', wait: 0});
  await resend.click();
  await until(page, async () => window.__calls.filter((c) => c[0] === 'tesmir_native').length === 6);
  assert.deepEqual((await sent()).at(-1), ['code', {phone: '+98935', ticket: 'TK', forgot: '1'}]);
  await press(page, 'شمارهٔ دیگر');
  assert.equal(await title(page), 'ورود یا ثبت‌نام');
  assert.equal(await page.locator('.tesmir-native > button.link').last().textContent(), 'انصراف');

  // By name, and its forgotten password back to the phone screen with a grey hint.
  await press(page, 'ورود با نام کاربری یا ایمیل');
  assert.deepEqual(await page.$$eval('.tesmir-native input', (l) => l.map((i) => i.placeholder + ':' + i.type)),
    ['نام کاربری، ایمیل یا شمارهٔ موبایل:text', 'رمز:password']);
  await press(page, 'رمز را فراموش کرده‌ام');
  assert.equal(await title(page), 'ورود یا ثبت‌نام');
  assert.equal(await text(page, '#tesmir-gate-msg'), 'شمارهٔ موبایل حسابتان را بنویسید، بعد «ادامه» و «رمز را فراموش کرده‌ام» را بزنید.');
  assert.equal(await msgColour(page), GREY);
  await page.locator('.tesmir-native > button.link').last().click();
  assert.equal(await title(page), 'ورود با رمز');

  // Nothing runs while a step is busy: not the button, not Enter, not the links.
  await page.locator('.tesmir-native > button.link').last().click();
  await hold(page, 'tesmir_native');
  const before = (await sent()).length;
  await press(page, 'ادامه');
  await until(page, () => typeof window.__release.tesmir_native === 'function');
  assert.equal(await text(page, '#tesmir-gate-msg'), '…');
  await press(page, 'ادامه');
  await page.focus('.tesmir-native-input');
  await page.keyboard.press('Enter');
  await press(page, 'ورود با نام کاربری یا ایمیل');
  await page.locator('.tesmir-native > button.link').last().click();
  assert.equal((await sent()).length, before + 1);
  assert.equal(await title(page), 'ورود یا ثبت‌نام');
  await letGo(page, 'tesmir_native', reply('tesmir_native:register', {ticket: 'R'}));
  await until(page, () => document.querySelector('.tesmir-native-title')?.textContent === 'ساخت حساب تسمیر');
  await next('done');
  const inputs = page.locator('.tesmir-native-input');
  await inputs.nth(0).fill(' sara_k ');
  await inputs.nth(1).fill(' سارا ');
  await inputs.nth(2).fill(' s@k.ir ');
  await inputs.nth(3).fill(' pass word ');
  await press(page, 'ساخت حساب و ورود');
  await until(page, () => document.querySelector('.tesmir-native').hidden);
  assert.deepEqual((await sent()).at(-1), ['register', {ticket: 'R', username: 'sara_k', name: 'سارا', email: 's@k.ir',
    password: ' pass word '}]);
  await m.close();
});

test('the browser sign-in: its countdown, its failure, the three events, the site and quit buttons', async () => {
  const m = await open();
  const {page, host} = m;
  await until(page, () => !document.getElementById('tesmir-gate').hidden);
  await page.evaluate(() => {
    window.__fake('tesmir_login', 'tesmir_login_cancel', 'tesmir_open_site', 'tesmir_quit');
  });
  await refuse(page, 'tesmir_login', 'could not open https://127.0.0.1/');
  await page.click('#tesmir-login');
  await press(page, 'ورود از طریق سایت');
  await until(page, () => document.getElementById('tesmir-gate-msg').textContent.startsWith('صفحهٔ ورود باز نشد'));
  assert.equal(await text(page, '#tesmir-gate-msg'),
    'صفحهٔ ورود باز نشد: could not open https://127.0.0.1/ دوباره امتحان کنید.');
  assert.equal(await msgColour(page), RED);
  assert.equal(await page.$eval('#tesmir-login', (b) => !b.disabled && !b.hidden), true);
  assert.deepEqual(await callsOf(page, 'tesmir_login'), [{site: true}]);

  await pauseClockSoon(page);
  const WINDOW = 'در پنجرهٔ «ورود به تسمیر» با شمارهٔ موبایل وارد شوید یا ثبت‌نام کنید؛ بعدش برنامه خودش وارد می‌شود. منتظر… ';
  const countdown = async (site) => {
    await hold(page, 'tesmir_login');
    await page.click('#tesmir-login');
    if (site) await press(page, 'ورود از طریق سایت');
    else await answer(page, 'tesmir_native', reply('tesmir_native:no_route'));
    if (!site) {
      await page.evaluate(() => window.__fake('tesmir_native'));
      await press(page, 'ادامه');
    }
    await until(page, () => typeof window.__release.tesmir_login === 'function');
    assert.equal(await page.$eval('#tesmir-login', (b) => b.disabled), true);
    assert.equal(await shown(page, '#tesmir-login-cancel'), true);
    assert.equal(await msgColour(page), GREY);
    await letGo(page, 'tesmir_login', reply('tesmir_login'));
    await page.evaluate(() => delete window.__release.tesmir_login);
    await until(page, () => document.getElementById('tesmir-gate-msg').textContent.includes('منتظر'));
  };
  await countdown(false);
  assert.equal(await text(page, '#tesmir-gate-msg'), WINDOW + '10:00');
  await page.clock.runFor(2000);
  assert.equal(await text(page, '#tesmir-gate-msg'), WINDOW + '9:58');
  await page.clock.runFor(598000);
  assert.equal(await text(page, '#tesmir-gate-msg'), WINDOW + '0:00');
  await page.clock.runFor(5000);
  assert.equal(await text(page, '#tesmir-gate-msg'), WINDOW + '0:00', 'never below 0:00');
  await host.emit('main', 'tesmir-login-failed', message('tesmir-login-failed'));
  await until(page, () => document.getElementById('tesmir-login-cancel').hidden);
  assert.equal(await text(page, '#tesmir-gate-msg'), message('tesmir-login-failed'));
  assert.equal(await msgColour(page), RED);

  await countdown(true);
  const SITE = 'سایت تسمیر در مرورگر باز شد. اگر در سایت وارد هستید «ورود و بازگشت به برنامه» را بزنید؛ اگر نه، اول در سایت ' +
    'وارد شوید. بعدش برنامه خودش وارد می‌شود.';
  assert.equal(await text(page, '#tesmir-gate-msg'), SITE + ' منتظر… 10:00');
  assert.deepEqual((await callsOf(page, 'tesmir_login')).at(-1), {site: true});
  await host.emit('main', 'tesmir-login-failed', 'ورود در ۱۰ دقیقه کامل نشد.');
  await until(page, () => document.getElementById('tesmir-login-cancel').hidden);
  assert.equal(await text(page, '#tesmir-gate-msg'), 'ورود در ۱۰ دقیقه کامل نشد.');
  await page.clock.runFor(3000);
  assert.equal(await text(page, '#tesmir-gate-msg'), 'ورود در ۱۰ دقیقه کامل نشد.', 'the countdown stopped');

  await countdown(false);
  await host.emit('main', 'tesmir-login', 'Neda');
  await until(page, () => document.getElementById('tesmir-gate').hidden);
  assert.equal(await text(page, '#tesmir-account'), 'وارد شده‌اید با: Nedaخروج از حساب تسمیر');
  assert.equal(await page.$eval('#tesmir-login', (b) => b.disabled), false);
  await host.emit('main', 'tesmir-logged-out', message('tesmir-logged-out'));
  await until(page, () => !document.getElementById('tesmir-gate').hidden);
  assert.equal(await text(page, '#tesmir-gate-msg'), message('tesmir-logged-out'));
  assert.equal(await text(page, '#tesmir-account'), '');
  await host.emit('main', 'tesmir-login', '');
  await until(page, () => document.getElementById('tesmir-gate').hidden);
  assert.equal(await text(page, '#tesmir-account'), 'وارد شده‌اید با: حساب تسمیرخروج از حساب تسمیر');

  await page.evaluate(() => {
    document.getElementById('tesmir-site').click();
    document.getElementById('tesmir-quit-gate').click();
  });
  assert.deepEqual([await callsOf(page, 'tesmir_open_site'), await callsOf(page, 'tesmir_quit')], [[{}], [{}]]);
  await m.close();
});

const SIGNED_IN = {ui_lang: 'en', libre_key: 'tsk_in'};
test('the update bar: a stored installer at load, closing, checks by hand, a failed install and download again', async () => {
  const m = await open({
    config: SIGNED_IN,
    stand: (host) => {
      const folder = join(host.appdata, 'com.tesmir.pc', 'update');
      mkdirSync(folder);
      writeFileSync(join(folder, 'tesmir-pc-0.2.20.exe'), 'program');
      writeFileSync(join(folder, 'tesmir-pc-0.2.20.sig'), 'signature');
    },
  });
  const {page, host} = m;
  answers['GET /dl/pc.json'] = () => [404, {}];
  const bar = () => page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const vis = (id) => !$(id).hidden;
    return {shown: vis('tesmir-update'), text: $('tesmir-update-text').textContent, install: vis('tesmir-update-install') &&
      $('tesmir-update-install').textContent, again: vis('tesmir-update-again'), check: $('tesmir-check-msg').textContent};
  });
  await until(page, () => !document.getElementById('tesmir-update').hidden);
  assert.deepEqual(await bar(), {shown: true, text: 'نسخهٔ تازهٔ تسمیر (0.2.20) دانلود شده و آمادهٔ نصب است.', install: 'نصب',
    again: true, check: ''});
  assert.equal(await page.$eval('#tesmir-auto', (b) => b.checked), true);
  await page.evaluate(() => document.getElementById('tesmir-auto').click());
  await until(page, () => window.__calls.some((c) => c[0] === 'tesmir_set_auto'));
  assert.deepEqual(await callsOf(page, 'tesmir_set_auto'), [{on: false}]);

  await page.click('#tesmir-update-close');
  assert.equal((await bar()).shown, false);
  // The real check: no newer version offered, the stored installer is ready; the bar shows though it was closed.
  await page.evaluate(() => document.getElementById('tesmir-check').click());
  await until(page, () => document.getElementById('tesmir-check-msg').textContent.startsWith('نسخهٔ 0.2.20'));
  assert.deepEqual(await bar(), {shown: true, text: 'نسخهٔ تازهٔ تسمیر (0.2.20) دانلود شده و آمادهٔ نصب است.', install: 'نصب',
    again: true, check: 'نسخهٔ 0.2.20 آماده است؛ «نصب» را در نوار قرمز بالا بزنید.'});
  assert.equal(await page.$eval('#tesmir-check', (b) => b.disabled), false);

  // An install that fails names the download page of the build.
  await page.evaluate(() => window.__fake('tesmir_update_install'));
  await hold(page, 'tesmir_update_install');
  await page.click('#tesmir-update-install');
  assert.equal((await bar()).text, 'در حال نصب… برنامه چند لحظهٔ دیگر دوباره باز می‌شود.');
  assert.equal(await page.$eval('#tesmir-update-install', (b) => b.disabled), true);
  await page.evaluate(() => window.__release.tesmir_update_install({error: 'the downloaded update is not signed'}));
  await until(page, () => document.getElementById('tesmir-update-text').textContent.startsWith('نصب نشد'));
  assert.equal((await bar()).text, 'نصب نشد: the downloaded update is not signed — «دانلود دوباره» را بزنید، یا فایل نصب را از ' +
    'https://tesmir.invalid/app/ بگیرید.');
  assert.equal(await page.$eval('#tesmir-update-install', (b) => b.disabled), false);

  // Download again: the stored installer is forgotten, and the check by hand finds the running version the latest.
  await page.click('#tesmir-update-again');
  await until(page, () => document.getElementById('tesmir-check-msg').textContent.startsWith('تسمیر به‌روز است'));
  assert.deepEqual(await bar(), {shown: true, text: 'تسمیر به‌روز است (نسخهٔ 0.2.16) ✓', install: false, again: false,
    check: 'تسمیر به‌روز است (نسخهٔ 0.2.16) ✓'});
  const calls = (await page.evaluate(() => window.__calls.map((c) => c[0])))
    .filter((c) => c.startsWith('tesmir_update_') && c !== 'tesmir_update_progress');
  assert.deepEqual(calls.slice(-2), ['tesmir_update_forget', 'tesmir_update_check']);
  await m.close();
});

test('the update bar on the clock: 6 s texts, the progress rounds in Persian digits, the end of a download', async () => {
  const m = await open({config: SIGNED_IN});
  const {page, host} = m;
  await page.evaluate(() => window.__fake('tesmir_update_progress', 'tesmir_update_check', 'tesmir_update_status'));
  await pauseClockSoon(page);
  const bar = () => page.evaluate(() => ({shown: !document.getElementById('tesmir-update').hidden,
    text: document.getElementById('tesmir-update-text').textContent,
    install: !document.getElementById('tesmir-update-install').hidden && document.getElementById('tesmir-update-install').textContent,
    again: !document.getElementById('tesmir-update-again').hidden, check: document.getElementById('tesmir-check-msg').textContent}));
  const progressAsks = async () => (await callsOf(page, 'tesmir_update_progress')).length;
  await page.evaluate(() => {
    window.__updates = 0;
    listen('tesmir-update', () => ++window.__updates);
  });

  // Not ready: its own text and button.
  await host.emit('main', 'tesmir-update', message('tesmir-update', {version: '0.3.0', ready: false}));
  await until(page, () => !document.getElementById('tesmir-update').hidden);
  assert.deepEqual(await bar(), {shown: true, text: 'نسخهٔ تازهٔ تسمیر (0.3.0) آمد.', install: 'دانلود و نصب', again: false, check: ''});
  // A failed check by hand is said for 6 s, then the pending update comes back.
  // The check's own words when the server does not answer.
  const NO_SERVER = 'به سرور تسمیر وصل نشد؛ اینترنت را بررسی کنید و دوباره بزنید.';
  await refuse(page, 'tesmir_update_check', NO_SERVER);
  await page.evaluate(() => document.getElementById('tesmir-check').click());
  await until(page, (t) => document.getElementById('tesmir-check-msg').textContent === t, NO_SERVER);
  assert.deepEqual(await bar(), {shown: true, text: NO_SERVER, install: false, again: false, check: NO_SERVER});
  await page.clock.runFor(5900);
  assert.equal((await bar()).text, NO_SERVER);
  await page.clock.runFor(200);
  assert.equal((await bar()).text, 'نسخهٔ تازهٔ تسمیر (0.3.0) آمد.');
  // Closed, an event shows nothing; a check by hand that answers a version shows it.
  await page.click('#tesmir-update-close');
  await host.emit('main', 'tesmir-update', message('tesmir-update', {version: '0.3.1', ready: true}));
  await until(page, () => window.__updates === 2);
  assert.equal((await bar()).shown, false);
  await answer(page, 'tesmir_update_check', reply('tesmir_update_check', {version: '0.3.2'}));
  await page.evaluate(() => document.getElementById('tesmir-check').click());
  await until(page, () => !document.getElementById('tesmir-update').hidden);
  assert.deepEqual(await bar(), {shown: true, text: 'نسخهٔ تازهٔ تسمیر (0.3.2) دانلود شده و آمادهٔ نصب است.', install: 'نصب',
    again: true, check: 'نسخهٔ 0.3.2 آماده است؛ «نصب» را در نوار قرمز بالا بزنید.'});
  await page.clock.runFor(7000);
  assert.equal((await bar()).text, 'نسخهٔ تازهٔ تسمیر (0.3.2) دانلود شده و آمادهٔ نصب است.', 'no 6 s timer after a version');

  // Progress: every 2 s while idle, every 600 ms during a download.
  const cases = [
    [reply('tesmir_update_progress', {version: '0.4.0', got: 1572864, total: 10485760}),
      'در حال دانلود نسخهٔ تازهٔ تسمیر (0.4.0)… ۱۵٪ (۱٫۵ از ۱۰ مگابایت)؛ بعد از دانلود «نصب» می‌آید.'],
    [reply('tesmir_update_progress', {version: '', got: 524288, total: 0}), 'در حال دانلود نسخهٔ تازهٔ تسمیر… ۰٫۵ مگابایت؛ بعد از دانلود «نصب» می‌آید.'],
    [reply('tesmir_update_progress', {version: '0.4.0', got: 20971520, total: 10485760}),
      'در حال دانلود نسخهٔ تازهٔ تسمیر (0.4.0)… ۱۰۰٪ (۲۰ از ۱۰ مگابایت)؛ بعد از دانلود «نصب» می‌آید.'],
  ];
  await answer(page, 'tesmir_update_progress', reply('tesmir_update_progress:idle'));
  let asks = await progressAsks();
  await page.clock.runFor(2000);
  await until(page, async (n) => window.__calls.filter((c) => c[0] === 'tesmir_update_progress').length > n, asks);
  for (const [p, want] of cases) {
    await answer(page, 'tesmir_update_progress', p);
    asks = await progressAsks();
    // The idle round comes 2 s after the last one, the busy ones every 600 ms.
    await page.clock.runFor(asks && p === cases[0][0] ? 2000 : 600);
    await until(page, (w) => document.getElementById('tesmir-check-msg').textContent === w, want);
    assert.deepEqual(await bar(), {shown: true, text: want, install: false, again: false, check: want});
  }
  // Closed during a download: only the check message follows.
  await page.click('#tesmir-update-close');
  await answer(page, 'tesmir_update_progress', reply('tesmir_update_progress', {version: '0.4.0', got: 0, total: 100}));
  await page.clock.runFor(600);
  await until(page, () => document.getElementById('tesmir-check-msg').textContent.includes('۰٪'));
  assert.equal((await bar()).shown, false);
  // The end of a download that was seen asks the status once; a check by hand opens the bar again.
  await answer(page, 'tesmir_update_progress', reply('tesmir_update_progress:idle', {version: '0.4.0', got: 100, total: 100}));
  await answer(page, 'tesmir_update_status', reply('tesmir_update_status', {version: '0.4.0', ready: true, auto: true}));
  await page.clock.runFor(600);
  await until(page, () => document.getElementById('tesmir-check-msg').textContent.startsWith('نسخهٔ 0.4.0 دانلود شد'));
  assert.equal((await bar()).check, 'نسخهٔ 0.4.0 دانلود شد؛ «نصب» را در نوار قرمز بالا بزنید.');
  assert.equal((await bar()).shown, false, 'still closed');
  const statusAsks = (await callsOf(page, 'tesmir_update_status')).length;
  asks = await progressAsks();
  await page.clock.runFor(2000);
  await page.clock.runFor(2000);
  assert.equal(await progressAsks(), asks + 2, 'idle again: every 2 s');
  assert.equal((await callsOf(page, 'tesmir_update_status')).length, statusAsks);
  await m.close();
});

test('the forced update: the real minimum at load, the comparison rule every 30 minutes, its button', async () => {
  answers['GET /dl/min.json'] = () => [200, {pc: '0.3', msg: 'این نسخه <b>کهنه</b> است.'}];
  const m = await open();
  const {page} = m;
  await until(page, () => !document.getElementById('tesmir-forced').hidden);
  assert.equal(await text(page, '#tesmir-forced-msg'), 'این نسخه <b>کهنه</b> است.');
  assert.equal(await page.$eval('#tesmir-forced-msg', (e) => e.childElementCount), 0);

  await page.evaluate(() => window.__fake('tesmir_min', 'tesmir_update_progress', 'tesmir_update_check', 'tesmir_update_install'));
  await pauseClockSoon(page);
  const cases = [
    // [running version, minimum, forced]
    ['0.2.16', '0.0.0', false],
    ['1.2', '1.2.1', true],
    ['1.2', '1.2.0', false],
    ['1.2.0', '1.2', false],
    ['0.2.16', '0.2.9', false],
    ['0.2.16', '0.10.0', true],
    ['0.2.16', '0.2.x', false],
    ['0.2.16', '0.2.16.9', false],
    ['0.0.0', '0.0.0', false],
    ['0.2.16', '0.3.0', true],
  ];
  for (const [version, min, forced] of cases) {
    const n = (await callsOf(page, 'tesmir_min')).length;
    await answer(page, 'tesmir_min', reply('tesmir_min', {version, min, msg: ''}));
    await page.clock.runFor(30 * 60 * 1000);
    await until(page, (k) => window.__calls.filter((c) => c[0] === 'tesmir_min').length > k, n);
    assert.equal(await page.$eval('#tesmir-forced', (e) => !e.hidden), forced, `${version} below ${min}`);
  }

  // The button: checking, the download's progress every 600 ms, then the install or "nothing found".
  const state = () => text(page, '#tesmir-forced-state');
  await hold(page, 'tesmir_update_check');
  await answer(page, 'tesmir_update_progress', reply('tesmir_update_progress', {version: '0.3.0', got: 5242880, total: 10485760}));
  await page.click('#tesmir-forced-go');
  assert.equal(await state(), 'در حال بررسی نسخهٔ تازه…');
  assert.equal(await page.$eval('#tesmir-forced-go', (b) => b.disabled), true);
  await page.clock.runFor(600);
  await until(page, () => document.getElementById('tesmir-forced-state').textContent.includes('دانلود'));
  assert.equal(await state(), 'در حال دانلود نسخهٔ تازه… ۵۰٪ (۵ از ۱۰ مگابایت)');
  await answer(page, 'tesmir_update_progress', reply('tesmir_update_progress', {version: '', got: 3145728, total: 0}));
  await page.clock.runFor(600);
  await until(page, () => document.getElementById('tesmir-forced-state').textContent.includes('۳'));
  assert.equal(await state(), 'در حال دانلود نسخهٔ تازه… ۰٪ (۳ مگابایت)');
  await hold(page, 'tesmir_update_install');
  await letGo(page, 'tesmir_update_check', reply('tesmir_update_check', {version: '0.3.0'}));
  await until(page, () => typeof window.__release.tesmir_update_install === 'function');
  assert.equal(await state(), 'در حال نصب… برنامه چند لحظهٔ دیگر دوباره باز می‌شود.');
  await page.clock.runFor(1200);
  assert.equal(await state(), 'در حال نصب… برنامه چند لحظهٔ دیگر دوباره باز می‌شود.', 'no progress after the check');
  await page.evaluate(() => window.__release.tesmir_update_install({error: 'no update'}));
  await until(page, () => !document.getElementById('tesmir-forced-go').disabled);
  assert.equal(await state(), 'نشد: no update — اینترنت را بررسی کنید و دوباره بزنید.');
  await answer(page, 'tesmir_update_check', reply('tesmir_update_check:latest'));
  await page.click('#tesmir-forced-go');
  await until(page, () => !document.getElementById('tesmir-forced-go').disabled);
  assert.equal(await state(), 'نسخهٔ تازه‌ای پیدا نشد؛ چند دقیقهٔ دیگر دوباره بزنید.');
  await m.close();
});
