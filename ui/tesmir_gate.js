// The sign-in gate of the maker's service with its in-app sign-in screens, and the account line. The passwords and
// codes typed here are never logged.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {el} from './app.js';

const $ = (id) => document.getElementById(id);

const SITE_TEXT = 'سایت تسمیر در مرورگر باز شد. اگر در سایت وارد هستید «ورود و بازگشت به برنامه» را بزنید؛ اگر نه، ' +
  'اول در سایت وارد شوید. بعدش برنامه خودش وارد می‌شود.';
const WINDOW_TEXT = 'در پنجرهٔ «ورود به تسمیر» با شمارهٔ موبایل وارد شوید یا ثبت‌نام کنید؛ بعدش برنامه خودش وارد می‌شود. ';
const WAIT_MS = 10 * 60 * 1000;
// A build without the maker's site has no account service ("service" false): no sign-in can succeed there, so the
// gate stays away and the account line says so. An account record without the member is a build with the service.
const NO_SERVICE = 'این نسخهٔ تسمیر سرویس حساب ندارد؛ بقیهٔ برنامه بدون حساب کار می‌کند.';

// The gate's elements, found by startSignInGate, and the box of the in-app sign-in screens it adds.
let gate = null;
let msg = null;
let loginBtn = null;
let cancelBtn = null;
let box = null;
let service = true;

export function startSignInGate() {
  gate = $('tesmir-gate');
  msg = $('tesmir-gate-msg');
  loginBtn = $('tesmir-login');
  cancelBtn = $('tesmir-login-cancel');
  if (!gate || !msg || !loginBtn || !cancelBtn) return;
  hookGateButtons();
  listenForSignIn();
  addScreensBox();
  loginBtn.onclick = () => phoneScreen();
  invoke('tesmir_account', {}).then(showAccount, () => showAccount({in: false}));
}

// The gate message: errors in the page's error colour, information in grey.
function say(text, kind) {
  msg.textContent = text || '';
  msg.classList.toggle('tesmir-msg-err', kind === 'err');
  msg.classList.toggle('tesmir-msg-info', kind === 'info');
}

function showAccount(a) {
  if (a && a.service === false) service = false;
  const signedIn = !!a && a.in === true;
  gate.hidden = signedIn || !service;
  const line = $('tesmir-account');
  if (!line) return;
  line.replaceChildren();
  if (!service) {
    line.textContent = NO_SERVICE;
    return;
  }
  if (!signedIn) return;
  const name = typeof a.name === 'string' && a.name ? a.name : 'حساب تسمیر';
  const out = el('button', {type: 'button', class: 'tesmir-btn tesmir-btn-mid', style: 'margin-inline-start:12px',
    onclick: signOut}, 'خروج از حساب تسمیر');
  line.append(document.createTextNode('وارد شده‌اید با: ' + name), out);
}

function signOut() {
  invoke('tesmir_logout', {}).catch(() => {});
  say('');
  loginBtn.disabled = false;
  showAccount({in: false});
}

/* the browser sign-in and its countdown */
let countdown = null;
function stopWait(text, kind) {
  clearInterval(countdown);
  countdown = null;
  cancelBtn.hidden = true;
  loginBtn.disabled = false;
  if (text) say(text, kind);
}

async function browserSignIn(site = false) {
  clearInterval(countdown);
  countdown = null;
  loginBtn.disabled = true;
  cancelBtn.hidden = false;
  say(site ? SITE_TEXT : 'در حال باز کردن صفحهٔ ورود…', 'info');
  try {
    await invoke('tesmir_login', {site});
  } catch (e) {
    stopWait('صفحهٔ ورود باز نشد: ' + String(e) + ' دوباره امتحان کنید.', 'err');
    return;
  }
  // The waiting may have ended while the page opened (an event, a cancel).
  if (cancelBtn.hidden) return;
  startCountdown(site);
}

// The gate message counts the wait down every second.
function startCountdown(site) {
  const end = Date.now() + WAIT_MS;
  const drawClock = () => {
    const left = Math.max(0, Math.round((end - Date.now()) / 1000));
    const clock = Math.floor(left / 60) + ':' + String(left % 60).padStart(2, '0');
    say((site ? SITE_TEXT + ' ' : WINDOW_TEXT) + 'منتظر… ' + clock, 'info');
    if (left === 0) {
      clearInterval(countdown);
      countdown = null;
    }
  };
  drawClock();
  countdown = setInterval(drawClock, 1000);
}

// The cancel button, the site's link and the quit buttons.
function hookGateButtons() {
  cancelBtn.onclick = () => {
    invoke('tesmir_login_cancel', {}).catch(() => {});
    stopWait('لغو شد. هر وقت خواستید دوباره «ورود با حساب تسمیر» را بزنید.', 'info');
  };
  const site = $('tesmir-site');
  if (site) site.onclick = () => invoke('tesmir_open_site', {}).catch(() => {});
  for (const id of ['tesmir-quit-gate', 'tesmir-quit-top']) {
    const b = $(id);
    if (b) b.onclick = () => invoke('tesmir_quit', {}).catch(() => {});
  }
}

// The program's word on a sign-in: failed, done, or signed out.
function listenForSignIn() {
  listen('tesmir-login-failed', (p) => stopWait(typeof p === 'string' && p ? p : 'ورود کامل نشد؛ دوباره امتحان کنید.', 'err'));
  listen('tesmir-login', (p) => {
    stopWait('');
    showAccount({in: true, name: typeof p === 'string' ? p : ''});
  });
  listen('tesmir-logged-out', (p) => {
    stopWait('');
    showAccount({in: false});
    say(typeof p === 'string' && p ? p : 'ورود شما دیگر معتبر نیست؛ دوباره وارد شوید.', 'err');
  });
}

/* the in-app sign-in screens */
const S = {phone: '', local: '', ticket: '', purpose: '', wait: 0, busy: false, stack: [], cur: null, err: {}, action: null,
  resend: null};

// The screens' box, under the sign-in button; Enter in one of its inputs is the screen's main button.
function addScreensBox() {
  box = el('div', {class: 'tesmir-native', hidden: true});
  loginBtn.after(box);
  box.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || !(e.target instanceof HTMLInputElement)) return;
    e.preventDefault();
    if (!S.busy && S.action) S.action();
  });
}

let codeTimer = null;
const stopCodeTimer = () => {
  clearInterval(codeTimer);
  codeTimer = null;
};
// Every control of the screens does nothing while a step is on its way.
const unlessBusy = (fn) => () => {
  if (!S.busy) fn();
};
const display = () => S.local || S.phone;

function closeScreens() {
  stopCodeTimer();
  box.hidden = true;
  box.replaceChildren();
  S.stack = [];
  S.cur = null;
  S.err = {};
  S.action = null;
  S.resend = null;
  loginBtn.hidden = false;
  say('');
}

function back() {
  if (!S.stack.length) return closeScreens();
  const prev = S.stack.pop();
  S.cur = null;
  prev.redraw();
}

// Draws a screen; `build` makes its body once the previous screen's error lines are forgotten.
function draw(key, redraw, title, words, build) {
  if (S.cur && S.cur.key !== key) S.stack.push(S.cur);
  S.cur = {key, redraw};
  stopCodeTimer();
  S.err = {};
  S.action = null;
  S.resend = null;
  box.replaceChildren();
  box.hidden = false;
  loginBtn.hidden = true;
  say('');
  box.append(el('h2', {class: 'tesmir-native-title'}, title));
  if (words) box.append(el('div', {class: 'tesmir-native-words'}, words));
  box.append(...build());
  box.append(el('button', {type: 'button', class: 'link', onclick: unlessBusy(back)}, S.stack.length ? 'بازگشت' : 'انصراف'));
  box.querySelector('input')?.focus();
}

// An input with, when it has a name, its hidden error line under it.
function field({name, placeholder, type = 'text', dir = 'ltr', value, inputmode, autocomplete = 'off'}) {
  const input = el('input', {class: 'tesmir-native-input', placeholder, type, dir, autocomplete, inputmode,
    spellcheck: 'false', value: value || null});
  const nodes = [input];
  if (name) {
    const err = el('div', {class: 'tesmir-native-err', hidden: true});
    S.err[name] = err;
    nodes.push(err);
  }
  return {input, nodes};
}
const password = (name, placeholder) => field({name, placeholder, type: 'password', autocomplete: 'new-password'});
function mainButton(label, action) {
  S.action = action;
  return el('button', {type: 'button', class: 'tesmir-btn', onclick: unlessBusy(action)}, label);
}
const link = (label, fn) => el('button', {type: 'button', class: 'link tesmir-native-link', onclick: unlessBusy(fn)}, label);

function phoneScreen() {
  S.ticket = '';
  S.purpose = '';
  draw('phone', phoneScreen, 'ورود یا ثبت‌نام',
    'شمارهٔ موبایلتان را بنویسید. اگر عضو تسمیر نیستید، بعد از کد پیامکی همین‌جا ثبت‌نام می‌کنید.', () => {
      const phone = field({name: 'phone', placeholder: '09123456789', type: 'tel', value: display()});
      return [...phone.nodes, mainButton('ادامه', () => step('phone', {phone: phone.input.value})),
        link('ورود با نام کاربری یا ایمیل', passwordByName),
        link('ورود از طریق سایت (اگر در مرورگر در سایت تسمیر وارد شده‌اید)', () => {
          closeScreens();
          browserSignIn(true);
        })];
    });
}

function passwordByNumber() {
  draw('password-number', passwordByNumber, 'ورود با رمز', 'رمز حساب تسمیری ' + display() + ' را بنویسید.', () => {
    const pass = password('password', 'رمز');
    return [...pass.nodes, mainButton('ورود', () => step('password', {login: S.phone, password: pass.input.value})),
      link('ورود با کد پیامکی', () => step('code', {phone: S.phone, otp: '1'})),
      link('رمز را فراموش کرده‌ام', () => step('code', {phone: S.phone, forgot: '1'}))];
  });
}

function passwordByName() {
  draw('password-name', passwordByName, 'ورود با رمز', '', () => {
    const login = field({name: 'login', placeholder: 'نام کاربری، ایمیل یا شمارهٔ موبایل'});
    const pass = password('password', 'رمز');
    return [...login.nodes, ...pass.nodes,
      mainButton('ورود', () => step('password', {login: login.input.value, password: pass.input.value})),
      link('رمز را فراموش کرده‌ام', () => {
        phoneScreen();
        say('شمارهٔ موبایل حسابتان را بنویسید، بعد «ادامه» و «رمز را فراموش کرده‌ام» را بزنید.', 'info');
      })];
  });
}

const CODE_WORDS = {
  register: (n) => 'کد پیامک‌شده به ' + n + ' را بنویسید؛ بعد حساب تسمیریتان را می‌سازید.',
  forgot: (n) => 'کد پیامک‌شده به ' + n + ' را بنویسید؛ بعد رمز تازه می‌گذارید.',
};
// The members that tell the service what a code is for, and the ticket when there is one.
function codeFields(extra) {
  const f = {phone: S.phone, ...extra};
  if (S.ticket) f.ticket = S.ticket;
  if (S.purpose === 'forgot') f.forgot = '1';
  return f;
}

function codeScreen() {
  const words = (CODE_WORDS[S.purpose] || ((n) => 'کد پیامک‌شده به ' + n + ' را بنویسید.'))(display());
  draw('code', codeScreen, 'کد پیامکی', words, () => {
    const code = field({name: 'code', placeholder: 'کد', inputmode: 'numeric', autocomplete: 'one-time-code'});
    const resend = link('', () => {
      if (Date.now() < S.wait) return;
      const f = codeFields({});
      if (S.purpose === 'otp') f.otp = '1';
      step('code', f);
    });
    S.resend = resend;
    return [...code.nodes, mainButton('تأیید', () => step('verify', codeFields({code: code.input.value}))), resend,
      link('شمارهٔ دیگر', () => {
        S.stack = [];
        S.cur = null;
        phoneScreen();
      })];
  });
  startResend();
}

// The resend link, redrawn every second until the wait is over.
function startResend() {
  stopCodeTimer();
  const resend = S.resend;
  if (!resend) return;
  const tick = () => {
    const left = Math.ceil((S.wait - Date.now()) / 1000);
    if (left > 0) {
      resend.textContent = 'ارسال دوبارهٔ کد تا ' + left + ' ثانیهٔ دیگر';
      resend.style.opacity = '0.5';
      resend.setAttribute('aria-disabled', 'true');
      return;
    }
    resend.textContent = 'ارسال دوبارهٔ کد';
    resend.style.opacity = '1';
    resend.removeAttribute('aria-disabled');
    stopCodeTimer();
  };
  tick();
  if (Date.now() < S.wait) codeTimer = setInterval(tick, 1000);
}

function registerScreen() {
  draw('register', registerScreen, 'ساخت حساب تسمیر',
    'مثل ثبت‌نام در سایت: نام کاربری (حرف و عدد انگلیسی و «_»)، نامی که بقیه می‌بینند، ایمیل و رمز.', () => {
      const user = field({name: 'username', placeholder: 'نام کاربری (انگلیسی)'});
      const name = field({name: 'name', placeholder: 'نام نمایشی', dir: 'rtl'});
      const email = field({name: 'email', placeholder: 'ایمیل', type: 'email'});
      const pass = password('password', 'رمز (دستکم ۸ نویسه)');
      return [...user.nodes, ...name.nodes, ...email.nodes, ...pass.nodes,
        mainButton('ساخت حساب و ورود', () => step('register', {ticket: S.ticket, username: user.input.value.trim(),
          name: name.input.value.trim(), email: email.input.value.trim(), password: pass.input.value}))];
    });
}

function newPasswordScreen() {
  draw('setpass', newPasswordScreen, 'رمز تازه', 'یک رمز تازه برای حسابتان بگذارید (دستکم ۸ نویسه).', () => {
    const pass = password('password', 'رمز تازه');
    return [...pass.nodes, mainButton('ذخیره و ورود', () => step('setpass', {ticket: S.ticket, password: pass.input.value}))];
  });
}

const text = (v) => (v === undefined || v === null ? '' : String(v));

async function step(name, fields) {
  if (S.busy) return;
  S.busy = true;
  for (const line of Object.values(S.err)) line.hidden = true;
  say('…', 'info');
  let r;
  try {
    r = await invoke('tesmir_native', {step: name, fields});
  } catch (e) {
    S.busy = false;
    say(String(e), 'err');
    return;
  }
  S.busy = false;
  answer(r && typeof r === 'object' ? r : {});
}

function answer(r) {
  const status = typeof r.status === 'number' ? r.status : 0;
  if (status === 404 && r.code === 'rest_no_route') {
    closeScreens();
    browserSignIn();
    return;
  }
  if (status !== 200) return refused(r, status);
  if (typeof r.phone === 'string') S.phone = r.phone;
  if (typeof r.local === 'string') S.local = r.local;
  if ('ticket' in r) S.ticket = text(r.ticket);
  switch (r.step) {
    case 'password':
      return passwordByNumber();
    case 'code':
      S.purpose = text(r.purpose);
      S.wait = Date.now() + (typeof r.wait === 'number' ? r.wait : 60) * 1000;
      return codeScreen();
    case 'register':
      return registerScreen();
    case 'setpass':
      return newPasswordScreen();
    case 'emailsent':
      S.stack = [];
      S.cur = null;
      phoneScreen();
      say('ایمیل تأیید به ' + text(r.email) + ' فرستاده شد. روی لینک آن بزنید، بعد همین‌جا وارد شوید.', 'info');
      return;
    case 'done':
      return closeScreens();
    default:
      // The service's own pages (adding or confirming a phone) are the site's.
      closeScreens();
      browserSignIn();
  }
}

// A step the service turned down: the fields' error lines, the wait before a new code, and its message.
function refused(r, status) {
  if (r.fields && typeof r.fields === 'object') {
    for (const [k, v] of Object.entries(r.fields)) {
      const line = Object.hasOwn(S.err, k) ? S.err[k] : null;
      if (!line) continue;
      line.textContent = text(v);
      line.hidden = false;
    }
  }
  if (typeof r.wait === 'number' && r.wait > 0) {
    S.wait = Date.now() + r.wait * 1000;
    startResend();
  }
  say(typeof r.message === 'string' && r.message ? r.message
    : 'ورود ممکن نشد (خطای ' + status + ')؛ کمی بعد دوباره امتحان کنید.', 'err');
}
