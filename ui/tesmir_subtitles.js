// The Persian subtitles' look.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {cfg, el, save} from './app.js';

export function startSubtitlesLook() {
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
}
