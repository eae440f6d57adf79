// The Source tab's source tabs.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {cfg} from './app.js';

// The group a source text belongs to when no tab was picked.
function tsTabOfSource(source) {
  const s = typeof source === 'string' ? source : '';
  if (s.startsWith('xbox')) return 'xbox';
  if (s.startsWith('device:') || s.startsWith('obs:')) return 'card';
  if (s && !s.startsWith('ps5:') && !s.startsWith('video:')) return 'pc';
  return 'ps5';
}
export function startSourceTabs() {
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
}
