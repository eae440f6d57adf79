// The guide's poll.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {el} from './app.js';
import {tsFaDigits} from './fa_digits.js';

export function startPoll() {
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
          el('div', {}, str(o.name), own ? ' (رأی شما)' : '', '، ', own ? el('b', {}, share) : share),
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
}
