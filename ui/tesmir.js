// The main window's features that talk to the maker's service, one section each: the sign-in gate with its in-app
// sign-in screens and the account line, the update bar, the forced update, and in the Source tab the PS5 box (console
// play through the client program, the program's own stream or Sony's window), the source tabs and the picture reset.
// Every fact comes from a command and
// every change goes out through one. Each section runs once at load and does nothing when its elements are missing
// from the page. All words are Persian; texts from the site go into the page as text, never as markup, and the
// passwords and codes typed here are never logged.
'use strict';

/* ---------- shared by the sections ---------- */

const tsFaDigits = (s) => String(s).replace(/[0-9]/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);
// Bytes as megabytes in Persian digits with at most one decimal.
const tsMegabytes = (bytes) => tsFaDigits(String(Math.round((Number(bytes) || 0) / 1048576 * 10) / 10)).replace('.', '٫');
// The share of a download, 0 without a total.
const tsPercent = (got, total) => (total > 0 ? Math.min(100, Math.floor((got * 100) / total)) : 0);
const TS_INSTALLING = 'در حال نصب… برنامه چند لحظهٔ دیگر دوباره باز میشود.';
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
    'اول در سایت وارد شوید. بعدش برنامه خودش وارد میشود.';
  const WINDOW_TEXT = 'در پنجرهٔ «ورود به تسمیر» با شمارهٔ موبایل وارد شوید یا ثبتنام کنید؛ بعدش برنامه خودش وارد میشود. ';
  const WAIT_MS = 10 * 60 * 1000;

  // The gate message: errors in the page's error colour, information in grey.
  function say(text, kind) {
    msg.textContent = text || '';
    msg.classList.toggle('tesmir-msg-err', kind === 'err');
    msg.classList.toggle('tesmir-msg-info', kind === 'info');
  }

  function showAccount(a) {
    const signedIn = !!a && a.in === true;
    gate.hidden = signedIn;
    const line = $('tesmir-account');
    if (!line) return;
    line.replaceChildren();
    if (!signedIn) return;
    const name = typeof a.name === 'string' && a.name ? a.name : 'حساب تسمیر';
    const out = el('button', {type: 'button', class: 'tesmir-btn tesmir-btn-mid', style: 'margin-inline-start:12px',
      onclick: () => {
        invoke('tesmir_logout', {}).catch(() => {});
        say('');
        loginBtn.disabled = false;
        showAccount({in: false});
      }}, 'خروج از حساب تسمیر');
    line.append(document.createTextNode('وارد شدهاید با: ' + name), out);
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
    draw('phone', phoneScreen, 'ورود یا ثبتنام',
      'شمارهٔ موبایلتان را بنویسید. اگر عضو تسمیر نیستید، بعد از کد پیامکی همینجا ثبتنام میکنید.', () => {
        const phone = field({name: 'phone', placeholder: '09123456789', type: 'tel', value: display()});
        return [...phone.nodes, mainButton('ادامه', () => step('phone', {phone: phone.input.value})),
          link('ورود با نام کاربری یا ایمیل', passwordByName),
          link('ورود از طریق سایت (اگر در مرورگر در سایت تسمیر وارد شدهاید)', () => {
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
        link('رمز را فراموش کردهام', () => step('code', {phone: S.phone, forgot: '1'}))];
    });
  }

  function passwordByName() {
    draw('password-name', passwordByName, 'ورود با رمز', '', () => {
      const login = field({name: 'login', placeholder: 'نام کاربری، ایمیل یا شمارهٔ موبایل'});
      const pass = password('password', 'رمز');
      return [...login.nodes, ...pass.nodes,
        mainButton('ورود', () => step('password', {login: login.input.value, password: pass.input.value})),
        link('رمز را فراموش کردهام', () => {
          phoneScreen();
          say('شمارهٔ موبایل حسابتان را بنویسید، بعد «ادامه» و «رمز را فراموش کردهام» را بزنید.', 'info');
        })];
    });
  }

  const CODE_WORDS = {
    register: (n) => 'کد پیامکشده به ' + n + ' را بنویسید؛ بعد حساب تسمیریتان را میسازید.',
    forgot: (n) => 'کد پیامکشده به ' + n + ' را بنویسید؛ بعد رمز تازه میگذارید.',
  };
  // The members that tell the service what a code is for, and the ticket when there is one.
  function codeFields(extra) {
    const f = {phone: S.phone, ...extra};
    if (S.ticket) f.ticket = S.ticket;
    if (S.purpose === 'forgot') f.forgot = '1';
    return f;
  }

  function codeScreen() {
    const words = (CODE_WORDS[S.purpose] || ((n) => 'کد پیامکشده به ' + n + ' را بنویسید.'))(display());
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
      'مثل ثبتنام در سایت: نام کاربری (حرف و عدد انگلیسی و «_»)، نامی که بقیه میبینند، ایمیل و رمز.', () => {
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
        say('ایمیل تأیید به ' + text(r.email) + ' فرستاده شد. روی لینک آن بزنید، بعد همینجا وارد شوید.', 'info');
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
  const page = typeof TESMIR_DOWNLOAD_PAGE === 'string' ? TESMIR_DOWNLOAD_PAGE : '';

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
        sayOnBar('تسمیر بهروز است (نسخهٔ ' + String(r.version ?? '') + ') ✓');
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
        : tsMegabytes(got) + ' مگابایت') + '؛ بعد از دانلود «نصب» میآید.';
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
        state.textContent = 'نسخهٔ تازهای پیدا نشد؛ چند دقیقهٔ دیگر دوباره بزنید.';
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

/* ---------- PS5 box: the client program, the program's own stream or Sony's window ---------- */

// Set by the PS5 box: puts its quality selects to a resolution and a frame rate.
let tsPs5Quality = () => {};

(() => {
  const $ = (id) => document.getElementById(id);
  const box = $('tesmir-ps5');
  if (!box) return;
  box.hidden = false;
  const FPS_WARN = '⚠️ این بازی (GTA VI) فقط ۳۰ فریم است و ۳۰ فریم کافی است؛ ۶۰ فریم تصویر را بهتر نمیکند و فقط فشار بیشتری به شبکه و کامپیوتر میآورد.';
  const START_WAIT = 'در حال وصل شدن به PS5… (اگر در حالت استراحت باشد، اول بیدار میشود؛ تا حدود یک دقیقه صبر کنید)';
  const STARTED = {
    app: 'بازی داخل همین برنامه تمامصفحه باز شد و زیرنویس فارسی روی همان میآید. بیرون آمدن از تمامصفحه: Esc.',
    sep: 'بازی در پنجرهٔ جدا تمامصفحه باز شد و زیرنویس فارسی روی همان میآید. برگشتن به تسمیر: Alt+Tab. بستن بازی: Ctrl+Q.',
    small: 'بازی در یک پنجرهٔ جدای کوچک باز شد و زیرنویس فارسی روی همان میآید. با کشیدن گوشهٔ پنجره بزرگ یا کوچکش کنید. بستن بازی: Ctrl+Q.',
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
    say('tesmir-psn-msg', 'در حال جستجو در PSN… (گاهی تا یک دقیقه طول میکشد؛ صبر کنید)');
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
      say('tesmir-sony-msg', 'تسمیر حالا از پنجرهٔ PS Remote Play میخواند ✓ اگر آن پنجره باز نیست، بازش کنید و به PS5 وصل شوید.');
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
    msg.textContent = '✓ برگشت: 1080p، ۳۰ فریم، کارت گرافیک. بازی چند ثانیه دوباره وصل میشود.';
  };
})();
