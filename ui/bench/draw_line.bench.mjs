// drawLine per event in Chromium over a sequence of 1,000 events shaped like the engine's (covers before their lines,
// cover-look lines over two English lines that are balanced, riding subtitles and instructions, plain lines and
// empties), beside assigning the same markup with innerHTML; each with the layout it causes. Prints the median and the
// 95th percentile of both. Run: QV_PAGE_HOST=build/test/bin/qv_page_host node ui/bench/draw_line.bench.mjs
import {launchBrowser, libraryOnWindow, startHost} from '../../app/tests/page_host/harness.mjs';

// A fixed pseudo-random sequence (xorshift), the same on every run.
function events(n) {
  let s = 0x2545f491;
  const rnd = () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
  const words =
      ['برو', 'به', 'خانه', 'ماشین', 'را', 'بردار', 'Pay \'n\' Spray', 'GTA$500,000', 'دوستت', 'منتظر', 'است'];
  const text = (k) => Array.from({length: k}, () => words[Math.floor(rnd() * words.length)]).join(' ');
  const out = [];
  let at = 1000;
  for (let i = 0; i < n; i++) {
    at += 200 + Math.floor(rnd() * 1500);
    const area = rnd() < 0.7 ? 'subtitles' : 'instructions';
    const rows = rnd() < 0.4 ? 2 : 1;
    const tb = [0.3 + rnd() * 0.05, 0.82 - rows * 0.03 + rnd() * 0.004, 0.3 + rnd() * 0.1, rows * 0.028];
    const kind = rnd();
    if (kind < 0.25)
      out.push({kind: 'cover', area, cover: {text_box: tb, line_h: 0.028, at}});
    else if (kind < 0.3)
      out.push({kind: 'line', area, ev: {segments: [], at}});
    else {
      const segs = [[text(3 + Math.floor(rnd() * 10)), null]];
      if (rnd() < 0.15) segs.push(['\n', null], [text(4), 'dim']);
      out.push({kind: 'line', area, ev: {segments: segs, text_box: tb, line_h: 0.028, at}});
    }
  }
  return out;
}

const browser = await launchBrowser();
const host = await startHost({});
try {
  const page = await browser.newPage({viewport: {width: 1920, height: 1080}});
  await page.addInitScript(() => {
    window.__AREA__ = 'bench';
  });
  await page.goto(await host.open('ov-bench', 'overlay.html'));
  await page.waitForFunction(() => typeof cfg === 'object' && cfg !== null);
  await libraryOnWindow(page);
  const result = await page.evaluate(async (seq) => {
    await document.fonts.load('30px Tajawal', 'سلام abc');
    const W = 1920;
    const H = 1080;
    const style = {
      font_size: 34,
      bg_color: '#000000',
      bg_opacity: 0.75,
      line_height: 1.3,
      padding: 6,
      outline_width: 1,
      outline_color: '#000',
      text_color: '#fff'
    };
    const areas = [
      {id: 'subtitles', enabled: true, placement: 'above', x: 0.1, y: 0.7, w: 0.8, h: 0.2, match_size: true},
      {id: 'instructions', enabled: true, placement: 'above', x: 0.05, y: 0.05, w: 0.4, h: 0.12, match_size: true},
    ];
    const mk = () => {
      const c = document.createElement('div');
      c.style.cssText = 'position:fixed;inset:0';
      const b = document.createElement('div');
      c.appendChild(b);
      document.body.appendChild(c);
      return b;
    };
    const boxes = {subtitles: mk(), instructions: mk()};
    const plain = mk();
    const probe = document.createElement('div');
    document.body.appendChild(probe);
    const shown = {};
    const seen = {};
    const covers = {};
    const cover = {more: {translation_cover: true}};
    const times = [];
    const peer = [];
    seq.forEach((e, i) => {
      // A third of the run with the cover look (the black box and balancing), the rest riding.
      const opts = i % 3 === 0 ? cover : {more: {}};
      const a = areas.find((x) => x.id === e.area);
      if (e.kind === 'cover') {
        seen[e.area] = e.cover;
        covers[e.area] = e.cover;
      } else if (e.ev.segments.length) {
        shown[e.area] = e.ev;
      } else {
        delete shown[e.area];
      }
      const ev = e.kind === 'line' ? e.ev : shown[e.area] || {segments: []};
      const t0 = performance.now();
      const ride = AS.ridePlace(
          a, areas, {}, opts, shown, seen, W, H, (o, oev) => AS.measureBox(probe, o, style, opts, oev, 1, H, o.w * W));
      AS.drawLine(boxes[e.area], a, {
        style,
        opts,
        fxAll: {},
        ev,
        cover: covers[e.area] || null,
        k: 1,
        sizeH: H,
        place: {W, H, ox: 0, oy: 0, areaW: a.w * W, areaH: a.h * H, noBoxes: false, ride, whole: true}
      });
      boxes[e.area].getBoundingClientRect();
      const t1 = performance.now();
      plain.innerHTML = AS.segHtml(ev.segments);
      plain.getBoundingClientRect();
      const t2 = performance.now();
      times.push(t1 - t0);
      peer.push(t2 - t1);
    });
    const q = (xs, p) => [...xs].sort((x, y) => x - y)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
    return {n: times.length, drawLine: [q(times, 0.5), q(times, 0.95)], innerHTML: [q(peer, 0.5), q(peer, 0.95)]};
  }, events(1000));
  const f = (v) => v.toFixed(3).padStart(8);
  console.log(`events: ${result.n}                median ms   p95 ms`);
  console.log(`drawLine (ride, cover, balance) ${f(result.drawLine[0])} ${f(result.drawLine[1])}   goal p95 < 4 ms`);
  console.log(`innerHTML of the same markup    ${f(result.innerHTML[0])} ${f(result.innerHTML[1])}`);
  await page.close();
} finally {
  await host.stop();
  await browser.close();
}
