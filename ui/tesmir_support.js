// The guide's support section: the answers, their history and sending a message.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {el, openTab, setMode} from './app.js';
import {tsFaDigits} from './fa_digits.js';
import {store, stored} from './storage.js';

const $ = (id) => document.getElementById(id);
const KEY = 'tesmir-replies';
const str = (v) => (v === undefined || v === null ? '' : String(v));
const answers = (v) => (Array.isArray(v) ? v.filter((a) => a && typeof a === 'object' && !Array.isArray(a)) : []);

// The section's elements, found by startSupport.
let section = null;
let box = null;
let list = null;
let bar = null;
let badges = [];

let fresh = [];
let kept = [];
let barClosed = false;

export function startSupport() {
  section = $('ts-sec-support');
  box = $('tesmir-support');
  const text = $('tesmir-support-text');
  const send = $('tesmir-support-send');
  const msg = $('tesmir-support-msg');
  list = $('tesmir-support-replies');
  const historyBtn = $('tesmir-support-history-btn');
  const historyMsg = $('tesmir-support-history-msg');
  const history = $('tesmir-support-history');
  bar = $('tesmir-reply-bar');
  const open = $('tesmir-reply-open');
  const close = $('tesmir-reply-close');
  if (!section || !box || !text || !send || !msg || !list || !historyBtn || !historyMsg || !history || !bar || !open ||
      !close) return;
  badges = ['tesmir-guide-badge', 'tesmir-gtab-badge', 'tesmir-support-badge'].map($).filter(Boolean);
  kept = readKept();

  hookGuideButton();
  hookReplyBar(open, close);
  hookHistory(historyBtn, historyMsg, history);
  send.onclick = () => sendMessage(text, send, msg);

  draw();
  setTimeout(() => {
    ask();
    setInterval(ask, 10 * 60 * 1000);
  }, 8000);
}

// The answers already seen, newest first; a stored value that does not parse counts as none.
function readKept() {
  try {
    return answers(JSON.parse(stored(KEY) || '[]'));
  } catch {
    return [];
  }
}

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
function hookGuideButton() {
  const guideBtn = $('tesmir-guide-btn');
  if (guideBtn) {
    guideBtn.addEventListener('click', () => {
      if (fresh.length) openSupport();
      clearTimeout(seenTimer);
      seenTimer = setTimeout(markSeen, 5000);
    });
  }
}

// The bar that tells of fresh answers: open takes the user to them, close keeps it away until a new one comes.
function hookReplyBar(open, close) {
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
}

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
// The history button opens and closes the list of all answers with their times.
function hookHistory(historyBtn, historyMsg, history) {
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
}

async function sendMessage(text, send, msg) {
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
}
