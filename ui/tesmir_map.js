// The map pane.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {openTab} from './app.js';

export function startMapPane() {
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
      frame.src = 'map/index.html?base=' + encodeURIComponent(base);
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
}
