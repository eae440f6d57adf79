// The forced update: the screen that stands before the program while its version is no longer served.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {tsFaDigits} from './fa_digits.js';
import {TS_CHECKING, TS_INSTALLING, tsMegabytes, tsPercent} from './tesmir_shared.js';

export function startForcedUpdate() {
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
}
