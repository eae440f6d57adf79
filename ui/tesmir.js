// The main window's features that talk to the maker's service, one section each: the sign-in gate with its in-app
// sign-in screens and the account line, the update bar, the forced update, the translation source with its content
// pack, the guide's tabs with the support answers and the poll, the Persian subtitles' look, the map pane, the
// reset of one settings section, and in the Source tab the PS5 box (console play through the client program, the
// program's own stream or Sony's window), the source tabs and the picture reset. Every fact comes from a command and
// every change goes out through one. Each section runs once at load and does nothing when its elements are missing
// from the page. All words are Persian; texts from the site go into the page as text, never as markup, and the
// passwords and codes typed here are never logged.
import {cfg, el, openTab, save, saveNow, setMode} from './app.js';
import {TESMIR_DOWNLOAD_PAGE} from './build.js';
import {tsFaDigits} from './fa_digits.js';
import {store, stored} from './storage.js';
import {renderStreaming, renderTiming} from './panels.js';
import {setFull} from './preview.js';

/* ---------- shared by the sections ---------- */

// Bytes as megabytes in Persian digits with at most one decimal.
const tsMegabytes = (bytes) => tsFaDigits(String(Math.round((Number(bytes) || 0) / 1048576 * 10) / 10)).replace('.', '٫');
// The share of a download, 0 without a total.
const tsPercent = (got, total) => (total > 0 ? Math.min(100, Math.floor((got * 100) / total)) : 0);
const TS_INSTALLING = 'در حال نصب… برنامه چند لحظهٔ دیگر دوباره باز می‌شود.';
const TS_CHECKING = 'در حال بررسی نسخهٔ تازه…';

/* ---------- sign-in gate and in-app sign-in screens ---------- */

(() => {
  const $ = (id) => document.getElementById(id);
  const gate = $('tesmir-gate');
  const msg = $('tesmir-gate-msg');
  const loginBtn = $('tesmir-login');
  const cancelBtn = $('tesmir-login-cancel');
  if (!gate || !msg || !loginBtn || !cancelBtn) return;

  const SITE_TEXT = 'سایت تسمیر در مرورگر باز شد. اگر در سایت وارد هستید «ورود و بازگشت به برنامه» را بزنید؛ اگر نه، ' +
    'اول در سایت وارد شوید. بعدش برنامه خودش وارد می‌شود.';
  const WINDOW_TEXT = 'در پنجرهٔ «ورود به تسمیر» با شمارهٔ موبایل وارد شوید یا ثبت‌نام کنید؛ بعدش برنامه خودش وارد می‌شود. ';
  const WAIT_MS = 10 * 60 * 1000;

  // The gate message: errors in the page's error colour, information in grey.
  function say(text, kind) {
    msg.textContent = text || '';
    msg.classList.toggle('tesmir-msg-err', kind === 'err');
    msg.classList.toggle('tesmir-msg-info', kind === 'info');
  }

  // A build without the maker's site has no account service ("service" false): no sign-in can succeed there, so the
  // gate stays away and the account line says so. An account record without the member is a build with the service.
  const NO_SERVICE = 'این نسخهٔ تسمیر سرویس حساب ندارد؛ بقیهٔ برنامه بدون حساب کار می‌کند.';
  let service = true;

  function showAccount(a) {
    if (a && a.service === false) service = false;
    const signedIn = !!a && a.in === true;
    gate.hidden = signedIn || !service;
    const line = $('tesmir-account');
    if (!line) return;
    line.replaceChildren();
    if (!service) {
      line.textContent = NO_SERVICE;
      document.body.dataset.account = 'none';  // the map pane tells its page
      return;
    }
    if (!signedIn) return;
    const name = typeof a.name === 'string' && a.name ? a.name : 'حساب تسمیر';
    const out = el('button', {type: 'button', class: 'tesmir-btn tesmir-btn-mid', style: 'margin-inline-start:12px',
      onclick: () => {
        invoke('tesmir_logout', {}).catch(() => {});
        say('');
        loginBtn.disabled = false;
        showAccount({in: false});
      }}, 'خروج از حساب تسمیر');
    line.append(document.createTextNode('وارد شده‌اید با: ' + name), out);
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
    const end = Date.now() + WAIT_MS;
    const draw = () => {
      const left = Math.max(0, Math.round((end - Date.now()) / 1000));
      const clock = Math.floor(left / 60) + ':' + String(left % 60).padStart(2, '0');
      say((site ? SITE_TEXT + ' ' : WINDOW_TEXT) + 'منتظر… ' + clock, 'info');
      if (left === 0) {
        clearInterval(countdown);
        countdown = null;
      }
    };
    draw();
    countdown = setInterval(draw, 1000);
  }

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

  /* the in-app sign-in screens */
  const S = {phone: '', local: '', ticket: '', purpose: '', wait: 0, busy: false, stack: [], cur: null, err: {}, action: null,
    resend: null};
  const box = el('div', {class: 'tesmir-native', hidden: true});
  loginBtn.after(box);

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

  box.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || !(e.target instanceof HTMLInputElement)) return;
    e.preventDefault();
    if (!S.busy && S.action) S.action();
  });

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
        const pass = password('password', 'رمز (دست‌کم ۸ نویسه)');
        return [...user.nodes, ...name.nodes, ...email.nodes, ...pass.nodes,
          mainButton('ساخت حساب و ورود', () => step('register', {ticket: S.ticket, username: user.input.value.trim(),
            name: name.input.value.trim(), email: email.input.value.trim(), password: pass.input.value}))];
      });
  }

  function newPasswordScreen() {
    draw('setpass', newPasswordScreen, 'رمز تازه', 'یک رمز تازه برای حسابتان بگذارید (دست‌کم ۸ نویسه).', () => {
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
    if (status !== 200) {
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
      return;
    }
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

  loginBtn.onclick = () => phoneScreen();

  invoke('tesmir_account', {}).then(showAccount, () => showAccount({in: false}));
})();

/* ---------- update bar ---------- */

(() => {
  const $ = (id) => document.getElementById(id);
  const bar = $('tesmir-update');
  const barText = $('tesmir-update-text');
  const install = $('tesmir-update-install');
  const again = $('tesmir-update-again');
  const close = $('tesmir-update-close');
  if (!bar || !barText || !install || !again || !close) return;
  const checkMsg = $('tesmir-check-msg');
  const checks = ['tesmir-check', 'tesmir-check-top'].map($).filter(Boolean);
  const auto = $('tesmir-auto');
  const page = TESMIR_DOWNLOAD_PAGE;

  let pending = null;
  let closed = false;
  let barTimer = null;
  const stopBarTimer = () => {
    clearTimeout(barTimer);
    barTimer = null;
  };
  const setCheckMsg = (t) => {
    if (checkMsg) checkMsg.textContent = t;
  };

  function showUpdate(rec, byHand = false) {
    if (!rec || typeof rec !== 'object' || !rec.version) return;
    const version = String(rec.version);
    const ready = rec.ready === true;
    pending = {version, ready};
    if (byHand) closed = false;
    if (closed) return;
    barText.textContent = ready ? 'نسخهٔ تازهٔ تسمیر (' + version + ') دانلود شده و آمادهٔ نصب است.'
      : 'نسخهٔ تازهٔ تسمیر (' + version + ') آمد.';
    install.textContent = ready ? 'نصب' : 'دانلود و نصب';
    install.hidden = false;
    install.disabled = false;
    again.hidden = !ready;
    bar.hidden = false;
  }

  // A text on the bar; unless it stays, the bar goes back to the pending update 6 s later.
  function sayOnBar(t, stay = false) {
    stopBarTimer();
    barText.textContent = t;
    install.hidden = true;
    again.hidden = true;
    bar.hidden = false;
    setCheckMsg(t);
    if (stay) return;
    barTimer = setTimeout(() => {
      barTimer = null;
      if (pending && !closed) showUpdate(pending);
      else bar.hidden = true;
    }, 6000);
  }

  async function checkByHand() {
    closed = false;
    for (const b of checks) b.disabled = true;
    sayOnBar(TS_CHECKING, true);
    try {
      const r = await invoke('tesmir_update_check', {});
      if (r && r.latest) {
        sayOnBar('تسمیر به‌روز است (نسخهٔ ' + String(r.version ?? '') + ') ✓');
      } else {
        stopBarTimer();
        showUpdate(r, true);
        setCheckMsg('نسخهٔ ' + String(r?.version ?? '') + ' آماده است؛ «نصب» را در نوار قرمز بالا بزنید.');
      }
    } catch (e) {
      sayOnBar(String(e));
    }
    for (const b of checks) b.disabled = false;
  }

  close.onclick = () => {
    closed = true;
    stopBarTimer();
    bar.hidden = true;
  };
  install.onclick = async () => {
    install.disabled = true;
    barText.textContent = TS_INSTALLING;
    try {
      await invoke('tesmir_update_install', {});
    } catch (e) {
      barText.textContent = 'نصب نشد: ' + String(e) + ' — «دانلود دوباره» را بزنید، یا فایل نصب را از ' + page + ' بگیرید.';
      install.disabled = false;
      again.hidden = false;
    }
  };
  again.onclick = async () => {
    again.disabled = true;
    try {
      await invoke('tesmir_update_forget', {});
    } catch {
      // the check below says what there is
    }
    again.disabled = false;
    checkByHand();
  };
  for (const b of checks) b.onclick = () => checkByHand();

  // The download's progress: every 2 s, every 600 ms while a download runs.
  let sawDownload = false;
  function progressText(p) {
    const got = Number(p.got) || 0;
    const total = Number(p.total) || 0;
    return 'در حال دانلود نسخهٔ تازهٔ تسمیر' + (p.version ? ' (' + String(p.version) + ')' : '') + '… ' +
      (total > 0 ? tsFaDigits(tsPercent(got, total)) + '٪ (' + tsMegabytes(got) + ' از ' + tsMegabytes(total) + ' مگابایت)'
        : tsMegabytes(got) + ' مگابایت') + '؛ بعد از دانلود «نصب» می‌آید.';
  }
  async function progressRound() {
    let p = null;
    try {
      p = await invoke('tesmir_update_progress', {});
    } catch {
      // asked again next round
    }
    const busy = !!p && p.busy === true;
    if (busy) {
      sawDownload = true;
      const t = progressText(p);
      if (!closed) {
        barText.textContent = t;
        install.hidden = true;
        again.hidden = true;
        bar.hidden = false;
      }
      setCheckMsg(t);
    } else if (p && sawDownload) {
      sawDownload = false;
      try {
        const s = await invoke('tesmir_update_status', {});
        if (s && s.version) showUpdate(s);
        if (s && s.ready === true) setCheckMsg('نسخهٔ ' + String(s.version) + ' دانلود شد؛ «نصب» را در نوار قرمز بالا بزنید.');
      } catch {
        // ignored
      }
    }
    setTimeout(progressRound, busy ? 600 : 2000);
  }

  invoke('tesmir_update_status', {}).then((s) => {
    if (auto) auto.checked = !(s && s.auto === false);
    showUpdate(s);
  }, () => {});
  if (auto) auto.onchange = () => invoke('tesmir_set_auto', {on: auto.checked}).catch(() => {});
  listen('tesmir-update', (p) => showUpdate(p));
  setTimeout(progressRound, 2000);
})();

/* ---------- forced update ---------- */

(() => {
  const $ = (id) => document.getElementById(id);
  const screen = $('tesmir-forced');
  const go = $('tesmir-forced-go');
  const state = $('tesmir-forced-state');
  if (!screen || !go || !state) return;
  const forcedMsg = $('tesmir-forced-msg');

  // The first three dot-separated numbers; a part that is not a number counts as 0.
  const parts = (v) => {
    const p = String(v ?? '').split('.');
    return [0, 1, 2].map((i) => (/^\d+$/.test((p[i] ?? '').trim()) ? Number(p[i]) : 0));
  };
  const below = (a, b) => {
    const x = parts(a);
    const y = parts(b);
    for (let i = 0; i < 3; ++i) if (x[i] !== y[i]) return x[i] < y[i];
    return false;
  };

  async function checkMinimum() {
    let r;
    try {
      r = await invoke('tesmir_min', {});
    } catch {
      return;
    }
    if (!r || typeof r !== 'object') return;
    const forced = below(r.version, r.min);
    screen.hidden = !forced;
    if (forced && forcedMsg && typeof r.msg === 'string' && r.msg) forcedMsg.textContent = r.msg;
  }

  go.onclick = async () => {
    go.disabled = true;
    state.textContent = TS_CHECKING;
    let running = true;
    const progress = setInterval(async () => {
      try {
        const p = await invoke('tesmir_update_progress', {});
        if (!running || !p || p.busy !== true) return;
        const got = Number(p.got) || 0;
        const total = Number(p.total) || 0;
        state.textContent = 'در حال دانلود نسخهٔ تازه… ' + tsFaDigits(tsPercent(got, total)) + '٪ (' + tsMegabytes(got) +
          (total > 0 ? ' از ' + tsMegabytes(total) : '') + ' مگابایت)';
      } catch {
        // asked again in 600 ms
      }
    }, 600);
    const done = () => {
      running = false;
      clearInterval(progress);
    };
    try {
      const r = await invoke('tesmir_update_check', {});
      done();
      if (r && r.ready === true) {
        state.textContent = TS_INSTALLING;
        await invoke('tesmir_update_install', {});
      } else {
        state.textContent = 'نسخهٔ تازه‌ای پیدا نشد؛ چند دقیقهٔ دیگر دوباره بزنید.';
      }
    } catch (e) {
      done();
      state.textContent = 'نشد: ' + String(e) + ' — اینترنت را بررسی کنید و دوباره بزنید.';
    }
    go.disabled = false;
  };

  checkMinimum();
  setInterval(checkMinimum, 30 * 60 * 1000);
})();

/* ---------- translation source and content pack ---------- */

(() => {
  const $ = (id) => document.getElementById(id);
  const source = $('tesmir-source');
  const sourceMsg = $('tesmir-source-msg');
  const packPart = $('tesmir-pack-part');
  const line = $('tesmir-pack-state');
  const now = $('tesmir-pack-now');
  const again = $('tesmir-pack-again');
  const err = $('tesmir-pack-err');
  const bar = $('tesmir-pack-bar');
  const barText = $('tesmir-pack-text');
  const fill = $('tesmir-pack-fill');
  if (!source || !sourceMsg || !packPart || !line || !now || !again || !err || !bar || !barText || !fill) return;

  const GREEN = '#1f9d55';
  const RED = '#ec204b';
  const ASK_MS = 6000;
  const MB = 1048576;
  const count = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
  const wholeMb = (bytes) => tsFaDigits((count(bytes) / MB).toFixed(0)) + ' مگابایت';
  const tenthsMb = (bytes) => tsFaDigits((count(bytes) / MB).toFixed(1)).replace('.', '٫');
  const timeOfDay = (unix) => {
    try {
      return new Date(unix * 1000).toLocaleTimeString('fa-IR', {hour: '2-digit', minute: '2-digit'});
    } catch {
      return '';
    }
  };

  // The last status answer; the source box draws from it.
  let status = {};
  // While the re-download question is on the pack line, status answers leave the line alone.
  let asking = false;

  function drawLine(s) {
    if (asking) return;
    const e = typeof s.err === 'string' ? s.err : '';
    err.textContent = e ? '⚠ ' + e : '';
    err.title = e && typeof s.err_detail === 'string' ? s.err_detail : '';  // the transport's own words
    err.hidden = !e;
    const bytes = count(s.bytes);
    const version = count(s.version);
    let colour = '';
    let text;
    if (s.busy === true) {
      text = 'در حال دانلود ترجمهٔ آفلاین…';
    } else if (bytes > 0) {
      const full = version >= 2;
      if (full && !e) colour = GREEN;
      text = (full ? '✓ ترجمهٔ آفلاین روی کامپیوتر است: نسخهٔ کامل (نسخهٔ ' + tsFaDigits(version) + ')، '
        : '✓ بستهٔ آفلاین روی کامپیوتر است (نسخهٔ قدیمی؛ دکمهٔ ⟳ را بزنید)، ') + wholeMb(bytes);
      if (count(s.checked)) {
        if (!e) text += '؛ به‌روز است';
        text += ' (آخرین بررسی ' + timeOfDay(count(s.checked)) + ')';
      }
    } else {
      colour = RED;
      text = '✗ ترجمهٔ آفلاین هنوز روی این کامپیوتر نیست؛ دکمهٔ ⟳ (بررسی به‌روزرسانی) را بزنید.';
    }
    line.textContent = text;
    line.style.color = colour;
  }

  function drawBox() {
    const s = status;
    const off = s.on === true;
    for (const b of source.querySelectorAll('button[data-off]')) b.classList.toggle('on', (b.dataset.off === '1') === off);
    packPart.hidden = !off;
    const bytes = count(s.bytes);
    const version = count(s.version);
    let text = off
      ? 'آفلاین: جمله‌های بستهٔ روی همین کامپیوتر فوری و بدون اینترنت می‌آیند؛ جمله‌ای که در بسته نیست اگر اینترنت وصل باشد از سرور تسمیر ترجمه می‌شود و فقط بدون اینترنت انگلیسی می‌ماند. دوبله از سرور است (اینترنت لازم دارد).'
      : 'آنلاین: جمله‌های بسته فوری از همین کامپیوتر می‌آیند و فقط جملهٔ تازه از سرور تسمیر پرسیده می‌شود.';
    if (s.busy === true) text += ' در حال دانلود بسته… (نوار پایین برنامه)';
    else if (bytes > 0) text += ' بستهٔ روی کامپیوتر: ' + wholeMb(bytes) + ' (جمله‌های تازه روزی یک بار بی‌صدا اضافه می‌شوند).';
    else text += ' بسته هنوز دانلود نشده؛ چند ثانیه بعد از ورود خودش می‌آید.';
    if (version >= 2) text += ' ✓ نسخهٔ کامل آفلاین (نسخهٔ ' + tsFaDigits(version) + ').';
    else if (version > 0) text += ' (نسخهٔ ' + tsFaDigits(version) + '؛ نسخهٔ کامل تا یک ساعت دیگر خودش می‌آید.)';
    sourceMsg.textContent = text;
  }

  for (const b of source.querySelectorAll('button[data-off]')) {
    b.onclick = () => {
      const on = b.dataset.off === '1';
      invoke('tesmir_set_offline', {on}).catch(() => {});
      status = {...status, on};
      drawBox();
    };
  }

  // A request of the content sync: its button rests for `ms`, the pack line says what is on its way.
  function request(button, ms, words, command) {
    button.disabled = true;
    setTimeout(() => (button.disabled = false), ms);
    line.textContent = words;
    line.style.color = '';
    invoke(command, {}).catch(() => {});
  }
  now.onclick = () => request(now, 8000, 'در حال بررسی… (چند ثانیه)', 'tesmir_pack_now');

  // The full re-download asks first: a second press within 6 s of the arming press confirms it.
  let armedAt = null;
  let askTimer = null;
  let disarmTimer = null;
  function disarm() {
    armedAt = null;
    asking = false;
    clearTimeout(askTimer);
    clearTimeout(disarmTimer);
    again.classList.remove('armed');
  }
  again.onclick = () => {
    const t = Date.now();
    if (armedAt === null || t - armedAt > ASK_MS) {
      disarm();
      armedAt = t;
      again.classList.add('armed');
      asking = true;
      line.textContent = 'مطمئنید؟ کل بسته (حدود ۱۵ مگابایت) دوباره دانلود می‌شود؛ برای تأیید دکمهٔ قرمز ⤓ را دوباره بزنید.';
      line.style.color = '';
      askTimer = setTimeout(() => (asking = false), ASK_MS);
      disarmTimer = setTimeout(disarm, ASK_MS + 100);
      return;
    }
    disarm();
    request(again, 15000, 'در حال دریافت دوبارهٔ بسته… (چند ثانیه تا شروع)', 'tesmir_pack_again');
  };

  // The download's bar.
  let downloading = false;
  let hideTimer = null;
  function drawProgress(s) {
    const got = count(s.got);
    const total = count(s.total);
    const percent = tsPercent(got, total);
    let text = 'در حال دانلود بستهٔ ترجمهٔ آفلاین';
    if (count(s.lines) > 50000) text += ' (نسخهٔ کامل، ' + tsFaDigits(count(s.lines)) + ' جمله)';
    text += '… ' + tsFaDigits(percent) + '٪ (' + tenthsMb(got) + ' از ' + tenthsMb(total) + ' مگابایت)';
    barText.textContent = text;
    fill.style.width = percent + '%';
    clearTimeout(hideTimer);
    bar.hidden = false;
  }
  function drawDone(s) {
    const version = count(s.version);
    barText.textContent = version >= 2 ? '✓ نسخهٔ کامل آفلاین دانلود شد (نسخهٔ ' + tsFaDigits(version) + ')'
      : '✓ بستهٔ آفلاین دانلود شد';
    fill.style.width = '100%';
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => (bar.hidden = true), 8000);
  }

  let lastErr;
  function take(s) {
    const wasBusy = status.busy === true;
    status = s;
    drawLine(s);
    const e = typeof s.err === 'string' ? s.err : '';
    // A download that starts changes the box's words as well.
    if (e !== lastErr || (s.busy === true) !== wasBusy) {
      lastErr = e;
      drawBox();
    }
    if (s.busy === true) {
      downloading = true;
      drawProgress(s);
    } else if (downloading) {
      downloading = false;
      drawDone(s);
      drawBox();
    }
  }

  async function watch() {
    let s = null;
    try {
      s = await invoke('tesmir_offline_status', {});
    } catch {
      // asked again next round
    }
    if (s && typeof s === 'object') take(s);
    setTimeout(watch, s && s.busy === true ? 700 : 3000);
  }
  drawBox();
  watch();
})();

/* ---------- the guide's two tabs and its sections ---------- */

(() => {
  const $ = (id) => document.getElementById(id);
  const guide = $('tab-guide');
  const tabs = guide ? [...guide.querySelectorAll('.ts-gtab')] : [];
  if (!guide || !tabs.length) return;
  const APP = new Set(['ts-sec-account', 'ts-sec-support', 'ts-sec-poll', 'ts-sec-update', 'ts-sec-changes']);
  const sections = () => [...document.querySelectorAll('details.ts-sec')];
  const tabOf = (sec) => (APP.has(sec.id) ? 'app' : 'help');

  function choose(name) {
    for (const b of tabs) b.classList.toggle('on', b.dataset.gtab === name);
    for (const s of sections()) s.hidden = tabOf(s) !== name;
    for (const b of document.querySelectorAll('.ts-in-app')) b.hidden = name !== 'app';
    for (const b of document.querySelectorAll('.ts-in-help')) b.hidden = name !== 'help';
    const ver = $('tesmir-about-ver');
    const app = $('app-version');
    if (ver && app) ver.textContent = app.textContent.replace(/^[vV]/, '');
  }
  for (const b of tabs) b.onclick = () => choose(b.dataset.gtab);

  // One section open at a time; an opened section brings its tab along and scrolls to the top.
  for (const s of sections()) {
    s.addEventListener('toggle', () => {
      if (!s.open) return;
      if (s.hidden) choose(tabOf(s));
      for (const o of sections()) if (o !== s && o.open) o.open = false;
      requestAnimationFrame(() => requestAnimationFrame(() => s.scrollIntoView({behavior: 'smooth', block: 'start'})));
    });
  }

  choose('app');
  setTimeout(() => choose(tabs.find((b) => b.classList.contains('on'))?.dataset.gtab || 'app'), 1500);
})();

/* ---------- the new version's changes ---------- */

// The found update's version and notes (update_status, as text), asked whenever the section opens;
// without an update (or when the ask fails) the line that says they come here.
(() => {
  const section = document.getElementById('ts-sec-changes');
  const box = document.getElementById('tesmir-changes');
  if (!section || !box) return;
  async function draw() {
    let rec = null;
    try {
      rec = await invoke('update_status', {});
    } catch {
      // drawn as without an update
    }
    if (!rec || typeof rec !== 'object' || !rec.version) {
      box.textContent = 'تغییرات نسخهٔ تازه، وقتی آمد، همین‌جا نوشته می‌شود.';
      return;
    }
    const head = document.createElement('b');
    head.textContent = 'نسخهٔ ' + String(rec.version);
    const notes = document.createElement('p');
    notes.className = 'help';
    notes.style.whiteSpace = 'pre-line';
    notes.textContent = String(rec.notes ?? '');
    box.replaceChildren(head, notes);
  }
  section.addEventListener('toggle', () => {
    if (section.open) draw();
  });
})();

/* ---------- support answers, history and sending ---------- */

(() => {
  const $ = (id) => document.getElementById(id);
  const section = $('ts-sec-support');
  const box = $('tesmir-support');
  const text = $('tesmir-support-text');
  const send = $('tesmir-support-send');
  const msg = $('tesmir-support-msg');
  const list = $('tesmir-support-replies');
  const historyBtn = $('tesmir-support-history-btn');
  const historyMsg = $('tesmir-support-history-msg');
  const history = $('tesmir-support-history');
  const bar = $('tesmir-reply-bar');
  const open = $('tesmir-reply-open');
  const close = $('tesmir-reply-close');
  if (!section || !box || !text || !send || !msg || !list || !historyBtn || !historyMsg || !history || !bar || !open ||
      !close) return;
  const badges = ['tesmir-guide-badge', 'tesmir-gtab-badge', 'tesmir-support-badge'].map($).filter(Boolean);
  const KEY = 'tesmir-replies';
  const str = (v) => (v === undefined || v === null ? '' : String(v));
  const answers = (v) => (Array.isArray(v) ? v.filter((a) => a && typeof a === 'object' && !Array.isArray(a)) : []);

  // The answers already seen, newest first; a stored value that does not parse counts as none.
  function readKept() {
    try {
      return answers(JSON.parse(stored(KEY) || '[]'));
    } catch {
      return [];
    }
  }

  let fresh = [];
  let kept = readKept();
  let barClosed = false;

  const reply = (a, isNew) => el('div', {class: 'ts-reply' + (isNew ? ' new' : '')},
    el('div', {class: 'muted small'}, 'پیام شما: ' + str(a.question)),
    el('div', {class: 'ts-a'}, 'پشتیبانی: ' + str(a.text)));

  function draw() {
    const ids = new Set(fresh.map((a) => a.id));
    const shown = [...fresh.map((a) => reply(a, true)), ...kept.filter((a) => !ids.has(a.id)).map((a) => reply(a, false))];
    list.replaceChildren(...shown.slice(0, 20));
    for (const b of badges) {
      b.textContent = tsFaDigits(fresh.length);
      b.hidden = fresh.length === 0;
    }
    bar.hidden = !fresh.length || barClosed;
  }

  async function ask() {
    let r;
    try {
      r = await invoke('tesmir_support_replies', {});
    } catch {
      return;
    }
    const got = answers(r && r.replies);
    const known = new Set(fresh.map((a) => a.id));
    if (got.some((a) => !known.has(a.id))) barClosed = false;
    fresh = got;
    draw();
  }

  function openSupport() {
    if (!section.open) section.open = true;
  }

  // The guide tab's button marks the fresh answers seen once the tab has been open 5 s.
  let seenTimer = null;
  function markSeen() {
    const seen = fresh;
    if (!seen.length) return;
    const ids = new Set(seen.map((a) => a.id));
    kept = [...seen, ...kept.filter((a) => !ids.has(a.id))].slice(0, 50);
    store(KEY, JSON.stringify(kept));
    for (const a of seen) invoke('tesmir_reply_seen', {id: a.id}).catch(() => {});
    setTimeout(() => {
      fresh = fresh.filter((a) => !ids.has(a.id));
      draw();
    }, 4000);
  }
  const guideBtn = $('tesmir-guide-btn');
  if (guideBtn) {
    guideBtn.addEventListener('click', () => {
      if (fresh.length) openSupport();
      clearTimeout(seenTimer);
      seenTimer = setTimeout(markSeen, 5000);
    });
  }

  open.onclick = () => {
    setMode('setup');
    openTab('guide');
    openSupport();
    setTimeout(() => box.scrollIntoView({behavior: 'smooth', block: 'start'}), 100);
  };
  close.onclick = () => {
    barClosed = true;
    bar.hidden = true;
  };

  // Times of the history in Persian, on Tehran's clock.
  const when = (unix) => {
    if (typeof unix !== 'number' || !Number.isFinite(unix) || unix <= 0) return '';
    try {
      return new Intl.DateTimeFormat('fa-IR', {timeZone: 'Asia/Tehran', dateStyle: 'medium', timeStyle: 'short'})
        .format(new Date(unix * 1000));
    } catch {
      return '';
    }
  };
  let historyOpen = false;
  historyBtn.onclick = async () => {
    if (historyOpen) {
      historyOpen = false;
      history.hidden = true;
      historyMsg.textContent = '';
      return;
    }
    historyOpen = true;
    historyMsg.textContent = 'در حال گرفتن…';
    let r;
    try {
      r = await invoke('tesmir_support_history', {});
    } catch (e) {
      historyMsg.textContent = String(e);
      history.hidden = true;
      return;
    }
    if (!historyOpen) return;
    const all = answers(r && r.replies);
    history.replaceChildren(...all.map((a) => {
      const asked = when(a.asked);
      const at = when(a.at);
      return el('div', {class: 'ts-reply'},
        el('div', {class: 'muted small'}, 'پیام شما' + (asked ? ' (' + asked + ')' : '') + ': ' + str(a.question)),
        el('div', {class: 'ts-a'}, 'پشتیبانی' + (at ? ' (' + at + ')' : '') + ': ' + str(a.text)));
    }));
    historyMsg.textContent = all.length ? tsFaDigits(all.length) + ' جواب' : 'هنوز جوابی از پشتیبانی نگرفته‌اید.';
    history.hidden = !all.length;
  };

  send.onclick = async () => {
    const message = text.value.trim();
    if (!message) return;
    send.disabled = true;
    msg.textContent = 'در حال ارسال…';
    try {
      await invoke('tesmir_support_send', {message});
      text.value = '';
      msg.textContent = 'پیام شما رسید ✓ جواب همین‌جا می‌آید.';
    } catch (e) {
      msg.textContent = String(e);
    }
    send.disabled = false;
  };

  draw();
  setTimeout(() => {
    ask();
    setInterval(ask, 10 * 60 * 1000);
  }, 8000);
})();

/* ---------- the poll ---------- */

(() => {
  const $ = (id) => document.getElementById(id);
  const section = $('ts-sec-poll');
  const box = $('tesmir-poll');
  if (!section || !box) return;
  const SUFFIX = ' — دوباره بزنید تا رأی ثبت شود';
  const str = (v) => (v === undefined || v === null ? '' : String(v));
  const num = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

  let armed = null;  // {button, timer}
  function disarm() {
    if (!armed) return;
    clearTimeout(armed.timer);
    for (const b of box.querySelectorAll('.ts-vote')) b.textContent = b.dataset.name;
    armed = null;
  }

  // One request at a time, an ask or a vote.
  let busy = false;
  async function vote(button) {
    disarm();
    if (busy) return;
    busy = true;
    try {
      draw(await invoke('tesmir_poll', {vote: button.dataset.id}));
    } catch (e) {
      const m = box.querySelector('.ts-poll-msg');
      if (m) m.textContent = String(e);
    }
    busy = false;
  }

  function press(button) {
    if (armed && armed.button === button) return vote(button);
    disarm();
    button.textContent = button.dataset.name + SUFFIX;
    armed = {button, timer: setTimeout(disarm, 6000)};
  }

  function draw(p) {
    disarm();
    if (!p || typeof p !== 'object') p = {};
    const options = Array.isArray(p.options) ? p.options.filter((o) => o && typeof o === 'object') : [];
    const parts = [el('div', {}, el('b', {}, str(p.q)))];
    const mine = p.mine === undefined || p.mine === null || p.mine === false ? null : p.mine;
    if (mine === null) {
      parts.push(el('p', {class: 'muted small'},
        'هر عضو فقط یک بار رأی می‌دهد و بعداً عوض نمی‌شود؛ بعد از رأی، نتیجه را می‌بینید.'));
      for (const o of options) {
        const b = el('button', {type: 'button', class: 'btn wide ts-vote', 'data-id': str(o.id), 'data-name': str(o.name)},
          str(o.name));
        b.onclick = () => press(b);
        parts.push(b);
      }
      parts.push(el('div', {class: 'ts-poll-msg'}));
    } else {
      const total = num(p.total);
      const counts = p.counts && typeof p.counts === 'object' ? p.counts : {};
      parts.push(el('p', {}, 'رأی شما ثبت شد ✓ ممنون! نتیجه تا الان (' + tsFaDigits(total) + ' رأی):'));
      for (const o of options) {
        const own = str(o.id) === str(mine);
        const percent = Math.round((100 * num(counts[str(o.id)])) / Math.max(1, total));
        const share = tsFaDigits(percent) + '٪';
        parts.push(el('div', {class: 'ts-poll-row'},
          el('div', {}, str(o.name), own ? ' (رأی شما)' : '', ' · ', own ? el('b', {}, share) : share),
          el('div', {style: 'height:8px;border-radius:4px;background:rgba(255,255,255,.1)'},
            el('div', {class: 'ts-poll-fill', style: 'height:8px;border-radius:4px;width:' + percent + '%;background:' +
              (own ? '#e8264f' : '#8a7fa0')}))));
      }
    }
    box.replaceChildren(...parts);
  }

  section.addEventListener('toggle', async () => {
    if (!section.open || busy) return;
    busy = true;
    box.replaceChildren(el('div', {class: 'muted'}, 'در حال گرفتن…'));
    try {
      draw(await invoke('tesmir_poll', {vote: null}));
    } catch (e) {
      box.replaceChildren(el('div', {class: 'ts-poll-msg'}, String(e)));
    }
    busy = false;
  });
})();

/* ---------- the Persian subtitles' look ---------- */

(() => {
  const $ = (id) => document.getElementById(id);
  const DEFAULTS = {size: 'm', font: 'noto', color: '#ffffff', place: 'game', bg: '', shift: '0'};
  const selects = Object.fromEntries(Object.keys(DEFAULTS).map((k) => [k, $('ts-look-' + k)]));
  const reset = $('ts-look-reset');
  if (!reset || Object.values(selects).some((s) => !s)) return;

  // Fills the selects from the settings; false while the settings are not in yet.
  function fill() {
    if (typeof cfg !== 'object' || cfg === null) return false;
    const look = cfg.tesmir_look && typeof cfg.tesmir_look === 'object' ? cfg.tesmir_look : {};
    for (const [k, s] of Object.entries(selects)) {
      const v = look[k];
      const want = v === undefined || v === null || v === '' ? DEFAULTS[k] : String(v);
      // A stored value the list lacks stays what it is: the next change writes it back unchanged.
      if (![...s.options].some((o) => o.value === want)) s.append(el('option', {value: want}, want));
      s.value = want;
    }
    return true;
  }
  function write() {
    if (typeof cfg !== 'object' || cfg === null) return;
    const shift = parseInt(selects.shift.value, 10);
    cfg.tesmir_look = {size: selects.size.value, font: selects.font.value, color: selects.color.value,
      place: selects.place.value, bg: selects.bg.value, shift: Number.isFinite(shift) ? shift : 0};
    save();
  }
  for (const s of Object.values(selects)) s.addEventListener('change', write);
  reset.onclick = () => {
    if (typeof cfg !== 'object' || cfg === null) return;
    cfg.tesmir_look = null;
    for (const [k, s] of Object.entries(selects)) s.value = DEFAULTS[k];
    save();
  };

  new MutationObserver(() => {
    if (document.body.dataset.tab === 'show') fill();
  }).observe(document.body, {attributes: true, attributeFilter: ['data-tab']});
  const atLoad = setInterval(() => {
    if (fill()) clearInterval(atLoad);
  }, 500);
})();

/* ---------- the map pane ---------- */

(() => {
  const $ = (id) => document.getElementById(id);
  const btn = $('tesmir-map-btn');
  const pane = $('ts-map-pane');
  const frame = $('ts-map-frame');
  const apart = $('ts-map-apart');
  if (!btn || !pane || !frame || !apart) return;
  const base = /Windows/.test(navigator.userAgent) ? 'http://tsmap.localhost/' : 'tsmap://localhost/';
  let loaded = false;

  btn.onclick = () => {
    openTab('map');
    btn.classList.add('active');
    pane.hidden = false;
    if (!loaded) {
      loaded = true;
      frame.src = 'map/index.html?base=' + encodeURIComponent(base) + (document.body.dataset.account === 'none' ? '&account=none' : '');
    }
  };
  new MutationObserver(() => {
    if (document.body.dataset.tab === 'map') return;
    pane.hidden = true;
    btn.classList.remove('active');
  }).observe(document.body, {attributes: true, attributeFilter: ['data-tab']});
  apart.onclick = () => invoke('tesmir_map_open', {}).catch(() => {});
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || document.body.dataset.tab !== 'map') return;
    try {
      const back = frame.contentWindow && frame.contentWindow.tsBack;
      if (typeof back === 'function') back();
    } catch {
      // a map page of another origin keeps its own back step
    }
  });
})();

/* ---------- resetting one section of the settings ---------- */

(() => {
  const SECTIONS = {
    source: ['source', 'تصویر، استریم و سرعت خواندن'],
    show: ['show', 'جا، اندازه و ظاهر زیرنویس فارسی'],
    profile: ['areas', 'پروفایل بازی، ناحیه‌های خواندن و صفحه‌های بازی (همه روشن)'],
    areas: ['areas', 'پروفایل بازی، ناحیه‌های خواندن و صفحه‌های بازی (همه روشن)'],
    pages: ['areas', 'پروفایل بازی، ناحیه‌های خواندن و صفحه‌های بازی (همه روشن)'],
  };
  const LABEL = 'بازگشت این بخش به تنظیمات پیش‌فرض';
  const KEY = 'ts-reset-done';
  const notes = {};

  for (const [tab, [section, part]] of Object.entries(SECTIONS)) {
    const panel = document.getElementById('tab-' + tab);
    if (!panel) continue;
    const button = el('button', {type: 'button', class: 'tesmir-btn tesmir-btn-mid'}, LABEL);
    const noteText = 'فقط این بخش برمی‌گردد: ' + part + '.';
    const note = el('div', {class: 'help'}, noteText);
    // "keep": a locked built-in profile leaves this button usable.
    const box = el('div', {class: 'ts-reset keep', dir: 'rtl'}, button, note);
    notes[tab] = note;
    let armedAt = null;
    let timer = null;
    button.onclick = async () => {
      const t = Date.now();
      if (armedAt === null || t - armedAt > 5000) {
        armedAt = t;
        button.textContent = 'مطمئنید؟ برای برگرداندن دوباره بزنید';
        clearTimeout(timer);
        timer = setTimeout(() => {
          armedAt = null;
          button.textContent = LABEL;
        }, 5100);
        return;
      }
      clearTimeout(timer);
      armedAt = null;
      button.textContent = LABEL;
      button.disabled = true;
      try {
        await invoke('tesmir_reset', {section});
      } catch (e) {
        button.disabled = false;
        note.textContent = 'برنگشت: ' + String(e);
        return;
      }
      try {
        sessionStorage.setItem(KEY, tab);
      } catch {
        // the page reloads on its first tab
      }
      location.reload();
    };
    // The panels draw their tabs anew: the box stays at the bottom.
    const keepLast = () => {
      if (panel.lastElementChild !== box) panel.append(box);
    };
    keepLast();
    new MutationObserver(keepLast).observe(panel, {childList: true});
  }

  let done = null;
  try {
    done = sessionStorage.getItem(KEY);
    sessionStorage.removeItem(KEY);
  } catch {
    // nothing to say
  }
  if (done && Object.hasOwn(notes, done)) {
    setTimeout(() => {
      openTab(done);
      notes[done].textContent = '✓ این بخش به تنظیمات پیش‌فرض برگشت.';
    }, 600);
  }
})();

/* ---------- PS5 box: the client program, the program's own stream or Sony's window ---------- */

// Set by the PS5 box: puts its quality selects to a resolution and a frame rate.
let tsPs5Quality = () => {};

(() => {
  const $ = (id) => document.getElementById(id);
  const box = $('tesmir-ps5');
  if (!box) return;
  box.hidden = false;
  const FPS_WARN = '⚠️ این بازی (GTA VI) فقط ۳۰ فریم است و ۳۰ فریم کافی است؛ ۶۰ فریم تصویر را بهتر نمی‌کند و فقط فشار بیشتری به شبکه و کامپیوتر می‌آورد.';
  const START_WAIT = 'در حال وصل شدن به PS5… (اگر در حالت استراحت باشد، اول بیدار می‌شود؛ تا حدود یک دقیقه صبر کنید)';
  const STARTED = {
    app: 'بازی داخل همین برنامه تمام‌صفحه باز شد و زیرنویس فارسی روی همان می‌آید. بیرون آمدن از تمام‌صفحه: Esc.',
    sep: 'بازی در پنجرهٔ جدا تمام‌صفحه باز شد و زیرنویس فارسی روی همان می‌آید. برگشتن به تسمیر: Alt+Tab. بستن بازی: Ctrl+Q.',
    small: 'بازی در یک پنجرهٔ جدای کوچک باز شد و زیرنویس فارسی روی همان می‌آید. با کشیدن گوشهٔ پنجره بزرگ یا کوچکش کنید. بستن بازی: Ctrl+Q.',
  };
  const say = (id, text) => {
    const e = $(id);
    if (e) e.textContent = text || '';
  };
  const show = (id, on) => {
    const e = $(id);
    if (e) e.hidden = !on;
  };
  // The page's own facts: the console chosen from the search and whether the account was found.
  let chosenHost = '';
  let accountFound = false;

  function markSteps() {
    const done = [accountFound, !!chosenHost, false];
    const ids = ['tesmir-step-account', 'tesmir-step-ps5', 'tesmir-step-pin'];
    const now = done.indexOf(false);
    ids.forEach((id, i) => {
      const e = $(id);
      if (!e) return;
      e.classList.toggle('ts-done', done[i]);
      e.classList.toggle('ts-now', i === now);
    });
  }

  function fpsWarning() {
    const quality = box.querySelector('.tesmir-quality');
    const fps = $('tesmir-ps5-fps');
    if (!quality || !fps) return;
    let warn = $('tesmir-fps-warn');
    if (!warn) {
      warn = el('p', {id: 'tesmir-fps-warn', class: 'muted small', style: 'color:#ec204b'});
      quality.after(warn);
    }
    warn.textContent = String(fps.value) === '60' ? FPS_WARN : '';
  }

  function setQuality(resolution, fps) {
    const res = $('tesmir-ps5-res');
    const rate = $('tesmir-ps5-fps');
    if (res) res.value = String(resolution);
    if (rate) rate.value = String(fps);
    fpsWarning();
  }

  function drawStatus(s) {
    if (!s || typeof s !== 'object') return;
    const paired = !!s.paired;
    show('tesmir-ps5-paired', paired);
    show('tesmir-ps5-steps', !paired);
    say('tesmir-ps5-name', s.nickname || 'PS5');
    say('tesmir-ps5-who', (s.online_id ? 'با حساب ' + s.online_id : '') + (s.host ? ' · ' + s.host : ''));
    const id = $('tesmir-psn-id');
    if (id && !id.value && s.online_id) id.value = s.online_id;
    if (s.account && !paired) say('tesmir-psn-msg', 'حساب ' + s.online_id + ' پیدا شد ✓');
    if (s.error) say('tesmir-ps5-msg', s.error);
    accountFound = !!s.account;
    markSteps();
    setQuality(s.resolution || 1080, s.fps || 30);
    const sony = s.app === 'sony';
    for (const b of box.querySelectorAll('#tesmir-ps5-apps [data-app]')) b.classList.toggle('on', (b.dataset.app === 'sony') === sony);
    show('tesmir-sony', sony);
    const quality = box.querySelector('.tesmir-quality');
    if (quality) quality.hidden = sony;
    show('tesmir-rovend-need', !sony && s.rovend === false);
    if (sony || s.rovend === false) {
      show('tesmir-ps5-paired', false);
      show('tesmir-ps5-steps', false);
    }
  }
  const draw = () => invoke('tesmir_ps5_status', {}).then(drawStatus, () => {});

  // Step 1: the PSN account through the maker's site.
  const find = $('tesmir-psn-find');
  if (find) find.onclick = async () => {
    const onlineId = ($('tesmir-psn-id')?.value || '').trim();
    if (onlineId.length < 3) return say('tesmir-psn-msg', 'آیدی PSN را بنویسید.');
    find.disabled = true;
    say('tesmir-psn-msg', 'در حال جستجو در PSN… (گاهی تا یک دقیقه طول می‌کشد؛ صبر کنید)');
    try {
      const name = await invoke('tesmir_ps5_account', {onlineId});
      say('tesmir-psn-msg', 'حساب ' + name + ' پیدا شد ✓');
      accountFound = true;
    } catch (e) {
      say('tesmir-psn-msg', String(e));
      accountFound = false;
    }
    find.disabled = false;
    markSteps();
  };

  // Step 2: the PS5 on the home network.
  function choose(c, button) {
    chosenHost = c.host;
    for (const b of $('tesmir-ps5-list').querySelectorAll('button')) b.classList.toggle('active', b === button);
    say('tesmir-ps5-msg', (c.name || 'PS5') + ' انتخاب شد؛ حالا عدد Pair Device را بنویسید.');
    markSteps();
  }
  const search = $('tesmir-ps5-search');
  if (search) search.onclick = async () => {
    const list = $('tesmir-ps5-list');
    if (!list) return;
    list.replaceChildren(document.createTextNode('در حال جستجو در شبکه…'));
    let found = [];
    try {
      const r = await invoke('tesmir_ps5_find', {});
      if (Array.isArray(r)) found = r;
    } catch {
      found = [];
    }
    list.replaceChildren();
    if (!found.length) {
      list.textContent = 'PS5 پیدا نشد: روشن یا در حالت استراحت باشد، کامپیوتر و PS5 روی یک مودم باشند، و VPN خاموش باشد.';
      return;
    }
    for (const c of found) {
      const label = (c.name || 'PS5') + ' (' + (c.status === 'on' ? 'روشن' : 'استراحت') + ') · ' + c.host;
      const b = el('button', {type: 'button', class: 'btn', onclick: () => choose(c, b)}, label);
      list.append(b);
    }
    if (found.length === 1) choose(found[0], list.querySelector('button'));
  };

  // Step 3: the PIN the PS5 shows.
  const pair = $('tesmir-ps5-pair');
  if (pair) pair.onclick = async () => {
    if (!chosenHost) return say('tesmir-ps5-msg', 'اول «پیدا کردن PS5» را بزنید و PS5 را انتخاب کنید.');
    pair.disabled = true;
    say('tesmir-ps5-msg', 'در حال وصل کردن… (تا یک دقیقه)');
    try {
      const nickname = await invoke('tesmir_ps5_pair', {host: chosenHost, pin: $('tesmir-ps5-pin')?.value || ''});
      say('tesmir-ps5-msg', nickname + ' وصل شد ✓');
      draw();
    } catch (e) {
      say('tesmir-ps5-msg', String(e));
    }
    pair.disabled = false;
  };

  // The three starts: the client full screen ("sep"), this program's own stream ("app"), the client windowed.
  const starts = {sep: $('tesmir-ps5-start-sep'), app: $('tesmir-ps5-start'), small: $('tesmir-ps5-start-small')};
  async function start(mode) {
    for (const b of Object.values(starts)) if (b) b.disabled = true;
    say('tesmir-ps5-start-msg', START_WAIT);
    try {
      if (mode === 'app') await invoke('tesmir_ps5_start', {full: true});
      else await invoke('tesmir_rovend_start', {full: mode === 'sep'});
      say('tesmir-ps5-start-msg', STARTED[mode]);
    } catch (e) {
      say('tesmir-ps5-start-msg', String(e));
    }
    for (const b of Object.values(starts)) if (b) b.disabled = false;
  }
  for (const [mode, b] of Object.entries(starts)) if (b) b.onclick = () => start(mode);

  listen('tesmir-rovend', (p) => {
    const pct = tsFaDigits(Math.round(Number(p) || 0));
    say('tesmir-ps5-start-msg', 'دریافت برنامهٔ پنجرهٔ جدا (فقط بار اول، حدود ۱۰۰ مگابایت): ' + pct + '٪');
    say('tesmir-rovend-msg', 'در حال دریافت… ' + pct + '٪');
  });
  listen('tesmir-play', (full) => {
    setMode('play');
    if (full === true) setFull(true);
  });

  const get = $('tesmir-rovend-get');
  if (get) get.onclick = async () => {
    get.disabled = true;
    say('tesmir-rovend-msg', 'در حال دریافت…');
    try {
      await invoke('tesmir_rovend_get', {});
      say('tesmir-rovend-msg', 'آماده شد ✓');
    } catch (e) {
      say('tesmir-rovend-msg', String(e));
    }
    get.disabled = false;
    draw();
  };
  const forget = $('tesmir-ps5-forget');
  if (forget) forget.onclick = async () => {
    await invoke('tesmir_ps5_forget', {}).catch(() => {});
    chosenHost = '';
    $('tesmir-ps5-list')?.replaceChildren();
    say('tesmir-ps5-msg', '');
    say('tesmir-ps5-start-msg', '');
    draw();
  };

  const quality = () => {
    fpsWarning();
    invoke('tesmir_ps5_quality', {resolution: Number($('tesmir-ps5-res').value), fps: Number($('tesmir-ps5-fps').value)})
      .catch(() => {});
  };
  if ($('tesmir-ps5-res') && $('tesmir-ps5-fps')) {
    $('tesmir-ps5-res').onchange = quality;
    $('tesmir-ps5-fps').onchange = quality;
  }

  for (const b of box.querySelectorAll('#tesmir-ps5-apps [data-app]')) {
    b.onclick = () => invoke('tesmir_ps5_app', {app: b.dataset.app}).catch(() => {}).then(draw);
  }
  const sonyUse = $('tesmir-sony-use');
  if (sonyUse) sonyUse.addEventListener('click', async () => {
    try {
      await invoke('tesmir_use_sony', {});
      say('tesmir-sony-msg', 'تسمیر حالا از پنجرهٔ PS Remote Play می‌خواند ✓ اگر آن پنجره باز نیست، بازش کنید و به PS5 وصل شوید.');
    } catch (e) {
      say('tesmir-sony-msg', String(e));
    }
  });

  // The picture reset's selects follow the PS5 box's.
  tsPs5Quality = setQuality;
  draw();
})();

/* ---------- source tabs ---------- */

// The group a source text belongs to when no tab was picked.
function tsTabOfSource(source) {
  const s = typeof source === 'string' ? source : '';
  if (s.startsWith('xbox')) return 'xbox';
  if (s.startsWith('device:') || s.startsWith('obs:')) return 'card';
  if (s && !s.startsWith('ps5:') && !s.startsWith('video:')) return 'pc';
  return 'ps5';
}

(() => {
  const tab = document.getElementById('tab-source');
  const row = document.getElementById('ts-src-tabs');
  if (!tab || !row) return;
  const KEY = 'tsSrcTab';
  const GROUPS = ['ps5', 'xbox', 'pc', 'card'];
  const read = () => {
    try {
      const v = localStorage.getItem(KEY);
      return GROUPS.includes(v) ? v : null;
    } catch {
      return null;
    }
  };
  const keep = (v) => {
    try {
      localStorage.setItem(KEY, v);
    } catch {
      // the tab is still shown
    }
  };
  function showGroup(name) {
    tab.dataset.tssrcOn = name;
    for (const b of row.querySelectorAll('[data-src]')) b.classList.toggle('active', b.dataset.src === name);
  }
  row.hidden = false;
  for (const b of row.querySelectorAll('[data-src]')) {
    b.addEventListener('click', () => {
      keep(b.dataset.src);
      showGroup(b.dataset.src);
    });
  }
  document.getElementById('tesmir-xbox-use')?.addEventListener('click', () => keep('xbox'));
  document.getElementById('tesmir-sony-use')?.addEventListener('click', () => keep('ps5'));
  showGroup(read() || 'ps5');
  if (read()) return;
  setTimeout(() => {
    if (read()) return;
    showGroup(tsTabOfSource(typeof cfg === 'object' && cfg ? cfg.window_title : ''));
  }, 1500);
})();

/* ---------- picture reset ---------- */

(() => {
  const box = document.getElementById('ts-pic-reset');
  if (!box) return;
  box.hidden = false;
  const button = el('button', {type: 'button', class: 'tesmir-btn tesmir-btn-mid'}, 'برگرداندن تنظیمات تصویر به حالت پیشنهادی');
  const msg = el('span', {id: 'ts-pic-reset-msg', class: 'muted small'});
  box.replaceChildren(button, msg);
  button.onclick = () => {
    if (!cfg) return;
    Object.assign(cfg, {
      ps5_resolution: 1080, stream_fps: 30, stream_bitrate_kbps: 0, stream_codec: 'h264', stream_decoder: 'hardware',
      stream_read_fps: 0, stream_threaded: false, stream_fast_recovery: false, stream_stats: false, xbox_resolution: 1,
      preview_fps: 30,
    });
    saveNow();
    renderStreaming();
    renderTiming();
    tsPs5Quality(1080, 30);
    msg.textContent = '✓ برگشت: 1080p، ۳۰ فریم، کارت گرافیک. بازی چند ثانیه دوباره وصل می‌شود.';
  };
})();
