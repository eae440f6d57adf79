// Live view documents for the TV and stream-recording pages: three read areas (one switched off), their lines, and the
// game page, phone, help box and button bar of the drawing library's own fixtures.
import {readFileSync} from 'node:fs';

import {message, segments} from './messages.mjs';

const load = (name) => JSON.parse(readFileSync(new URL('./' + name, import.meta.url), 'utf8'));
export const LAYOUTS = load('screen_layouts.json');
export const HELPS = load('help_views.json');

export const TEXT = {a1: 'سلام دنیا', a2: 'نقشه را ببین', a3: 'خاموش'};

// The live view as the program writes it (messages.mjs), with `changes` put in; `kind` "obs-state" is the stream-recording
// page's state (the live view with the capture's status, frame and preview).
export function view(changes = {}, kind = 'live-view') {
  const base = message(kind);
  const area = (id, x, y, w, h, placement, enabled = true) => ({...base.areas[0], id, name: id, enabled, x, y, w, h, placement});
  const line = (id) => message('translation', {area: id, segments: segments(TEXT[id]), line_h: 0.04, text_box: null});
  return message(kind, {
    build: 1, lang: 'fa', overlays: true,
    areas: [area('a1', 0.1, 0.75, 0.8, 0.15, 'over'), area('a2', 0.1, 0.1, 0.4, 0.1, 'below'),
      area('a3', 0.5, 0.4, 0.3, 0.1, 'below', false)],
    shown: {a1: line('a1'), a2: line('a2'), a3: line('a3')}, covers: {},
    ...changes,
  });
}
// An early cover of the live view over that game text.
export const cover = (text_box) => message('cover', {cover: {text_box}}).cover;

// A game page (the drawing library's "fail" page, its title included) that keeps the given areas on screen.
export function screen(keep = []) {
  return message('screen:fail', {keep_areas: keep});
}
export const BUTTONS = message('buttons', {id: 'bar', buttons: LAYOUTS.fail.buttons});
export const PHONE = message('phone:list_flat:0');
export const HELP = message('help:0');

// What the page shows, read in the page: the texts of each layer.
export const shownText = () => ({
  areas: document.getElementById('areas').textContent,
  screen: document.getElementById('screen').textContent,
  blocks: document.getElementById('areas').children.length,
});
