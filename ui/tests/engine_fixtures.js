// A few lines drawn with the drawing library in a 640 x 480 window: the boxes of each, in CSS pixels. Drawn in
// Chromium by the page tests and in WebKitGTK by the overlay window tests; both are held to engine_boxes.json within
// 2 px, so that the engines draw alike (balancing, the embedded fonts, Latin runs).
'use strict';

async function drawEngineFixtures() {
  await document.fonts.load('30px Tajawal', 'سلام abc');
  await document.fonts.ready;
  const W = 640;
  const H = 480;
  const style = {font_size: 30, bg_color: '#000000', bg_opacity: 0.8, line_height: 1.3, padding: 6, text_color: '#fff',
                 outline_width: 1, outline_color: '#000', font_family: 'Tajawal'};
  const area = {id: 'fx-sub', placement: 'above', x: 0.1, y: 0.7, w: 0.8, h: 0.2, match_size: true};
  const P = {W, H, ox: 0, oy: 0, areaW: 0.8 * W, areaH: 0.2 * H, noBoxes: false, ride: null, whole: true};
  const cover = {more: {translation_cover: true}};
  const cases = [
    ['cover, two lines balanced', {...area, id: 'fx-bal'}, cover,
     {segments: [['این یک ترجمهٔ نسبتاً بلند است که باید در دو خط متوازن بیاید و نه بیشتر', null]],
      text_box: [0.3, 0.78, 0.4, 0.08], line_h: 0.04}],
    ['above the text, Latin runs', {...area, id: 'fx-above', placement: 'above_text'}, {},
     {segments: [['برو به Pay \'n\' Spray و GTA$500,000 بده', null]], text_box: [0.2, 0.5, 0.3, 0.04], line_h: 0.04}],
    ['under the game box', {...area, id: 'fx-under', placement: 'under_text'}, {},
     {segments: [['دستور کار زیر کادر بازی', null]], text_box: [0.1, 0.1, 0.3, 0.05], game_box: [0.08, 0.08, 0.35, 0.1],
      line_h: 0.04}],
    ['riding with two speakers', {...area, id: 'fx-ride'}, {},
     {segments: [['سلام', null], ['\n', null], ['جواب من', 'dim']], line_h: 0.04}],
  ];
  const out = [];
  AS.setLang('fa');
  for (const [name, a, opts, ev] of cases) {
    const c = document.createElement('div');
    c.style.cssText = 'position:fixed;inset:0;pointer-events:none';
    const b = document.createElement('div');
    c.appendChild(b);
    document.body.appendChild(c);
    const ride = name.startsWith('riding') ? {bottom: 300, cx: 320, maxW: 400} : null;
    AS.drawLine(b, a, {style, opts, fxAll: {}, ev, cover: null, k: H / 1080, sizeH: H, place: {...P, ride}});
    b.style.transition = 'none';
    const r = b.getBoundingClientRect();
    out.push({name, box: [r.x, r.y, r.width, r.height].map((v) => Math.round(v * 10) / 10)});
    c.remove();
  }
  return out;
}
