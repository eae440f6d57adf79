// Resetting one section of the settings.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {el, openTab} from './app.js';

export function startSectionReset() {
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
}
