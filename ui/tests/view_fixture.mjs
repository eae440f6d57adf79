// Live view documents for the TV and stream-recording pages: three read areas (one switched off), their lines, and the
// game page, phone, help box and button bar of the drawing library's own fixtures.
import {readFileSync} from 'node:fs';

const load = (name) => JSON.parse(readFileSync(new URL('./' + name, import.meta.url), 'utf8'));
export const LAYOUTS = load('screen_layouts.json');
export const PHONES = load('phone_views.json');
export const HELPS = load('help_views.json');

export const TEXT = {a1: 'سلام دنیا', a2: 'نقشه را ببین', a3: 'خاموش'};

export function view(extra = {}) {
  const area = (id, x, y, w, h, placement, enabled = true) => ({id, name: id, enabled, x, y, w, h, placement});
  const line = (id) => ({area: id, segments: [[TEXT[id], null]], line_h: 0.04, text_box: null});
  return {
    build: 1, lang: 'fa', overlays: true,
    areas: [area('a1', 0.1, 0.75, 0.8, 0.15, 'over'), area('a2', 0.1, 0.1, 0.4, 0.1, 'below'),
      area('a3', 0.5, 0.4, 0.3, 0.1, 'below', false)],
    shown: {a1: line('a1'), a2: line('a2'), a3: line('a3')},
    covers: {}, style: {}, profile_opts: {}, area_fx: {}, screen: null, reason: [], phone: null, help: null, buttons: null,
    ...extra,
  };
}

// A game page (the drawing library's "fail" page, its title included) that keeps the given areas on screen.
export function screen(keep = []) {
  return {...LAYOUTS.fail, keep_areas: keep};
}
export const BUTTONS = {id: 'bar', buttons: LAYOUTS.fail.buttons};
export const PHONE = PHONES.list_flat;
export const HELP = Array.isArray(HELPS) ? HELPS[0] : HELPS;

// What the page shows, read in the page: the texts of each layer.
export const shownText = () => ({
  areas: document.getElementById('areas').textContent,
  screen: document.getElementById('screen').textContent,
  blocks: document.getElementById('areas').children.length,
});
