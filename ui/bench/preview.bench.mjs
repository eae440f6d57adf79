// The main window's preview in Chromium, side by side in one run:
// - 1080p YUY2 frames drawn per second by the preview loop (fetch, upload, GPU conversion) beside a bare fetch loop of
//   the same bytes from the same loopback server (the limit), and the JPEG path beside its own bare fetch loop;
// - drawLayer with six areas of two-line translations and a game page, per draw, beside the same drawing-library
//   calls made directly.
// Run: QV_PAGE_HOST=build/test/bin/qv_page_host node ui/bench/preview.bench.mjs
import {launchBrowser, libraryOnWindow} from '../../app/tests/page_host/harness.mjs';
import {closeAll, frameServer, openMain, sendJpeg, sendYuy2} from '../tests/main_page.mjs';

const SECONDS = 5;
const W = 1920;
const H = 1080;

function yuy2Frame() {
  const out = Buffer.alloc(W * H * 2);
  for (let y = 0; y < H; ++y) {
    for (let p = 0; p < W / 2; ++p) {
      const i = (y * W + p * 2) * 2;
      out[i] = out[i + 2] = (p + y) & 255;
      out[i + 1] = (p >> 2) & 255;
      out[i + 3] = (y >> 2) & 255;
    }
  }
  return out;
}

const browser = await launchBrowser();
const errors = [];
try {
  const m = await openMain(browser, errors, {clock: false, viewport: {width: 1920, height: 1080}, config: {ui_lang: 'en'}});
  await libraryOnWindow(m.page);
  const {page} = m;
  const jpeg = Buffer.from(await page.evaluate(async ([w, h]) => {
    const c = new OffscreenCanvas(w, h);
    const g = c.getContext('2d');
    const grad = g.createLinearGradient(0, 0, w, h);
    grad.addColorStop(0, '#203040');
    grad.addColorStop(1, '#e0a060');
    g.fillStyle = grad;
    g.fillRect(0, 0, w, h);
    const bytes = new Uint8Array(await (await c.convertToBlob({type: 'image/jpeg', quality: 0.85})).arrayBuffer());
    let s = '';
    for (const x of bytes) s += String.fromCharCode(x);
    return btoa(s);
  }, [W, H]), 'base64');
  const yuy2 = yuy2Frame();
  let kind = 'yuy2';
  let seq = 0;
  const server = await frameServer((req, res) => (kind === 'yuy2' ? sendYuy2(res, yuy2, W, H, ++seq) : sendJpeg(res, jpeg, ++seq)));

  // Frames the preview loop draws in SECONDS, counted by the server's answers, once the loop is past its start (the
  // first YUY2 frame also makes the WebGL2 context, its shaders and the texture: seconds on a loaded machine).
  const loopRate = async () => {
    await page.evaluate((url) => __qvEmit('frame', {live: true, w: 1920, h: 1080, status: '', preview_url: url + '?k=' + Math.random()}),
        server.url);
    for (const end = Date.now() + 60000; Date.now() < end && !(await page.evaluate(() => PV.times.length >= 2));) {
      await new Promise((r) => setTimeout(r, 50));
    }
    await new Promise((r) => setTimeout(r, 2000));
    const n0 = server.requests.length;
    await new Promise((r) => setTimeout(r, SECONDS * 1000));
    const n = server.requests.length - n0;
    await page.evaluate(() => __qvEmit('frame', {live: false, w: 0, h: 0, status: '', preview_url: ''}));
    await new Promise((r) => setTimeout(r, 500));
    return n / SECONDS;
  };
  const bareRate = (url) => page.evaluate(async ([url, seconds]) => {
    let n = 0;
    let after = 0;
    const end = performance.now() + seconds * 1000;
    while (performance.now() < end) {
      const r = await fetch(url + '?after=' + after, {cache: 'no-store'});
      after = Number(r.headers.get('X-Seq')) || 0;
      await r.arrayBuffer();
      ++n;
    }
    return n / seconds;
  }, [url, SECONDS]);

  // The two loops take turns, ROUNDS times each, so that a change of the machine's load meets both; the medians.
  const ROUNDS = 3;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const rows = [];
  for (const k of ['yuy2', 'jpeg']) {
    kind = k;
    const loops = [];
    const bares = [];
    for (let i = 0; i < ROUNDS; ++i) {
      bares.push(await bareRate(server.url));
      loops.push(await loopRate());
    }
    rows.push([k, median(loops), median(bares), loops, bares]);
  }
  console.log(`1080p frames per second over ${SECONDS} s, median of ${ROUNDS} turns each (software WebGL2; one run)`);
  for (const [k, loop, bare, loops, bares] of rows) {
    console.log(`  ${k.padEnd(5)} preview loop ${loop.toFixed(1).padStart(7)}   bare fetch loop ${bare.toFixed(1).padStart(7)}   ratio ${(bare / loop).toFixed(2)}   goal (yuy2) ≤ 1.25` +
        `   (turns: ${loops.map((x) => x.toFixed(1)).join(' ')} / ${bares.map((x) => x.toFixed(1)).join(' ')})`);
  }

  // drawLayer with six areas of two-line translations and a game page.
  const draw = await page.evaluate(async () => {
    await document.fonts.load('30px Tajawal', 'سلام abc');
    // The stage in full screen on a 1920 × 1080 window: the picture at its own size.
    setMode('play');
    PV.full = true;
    document.documentElement.classList.add('fullscreen');
    PV.frameW = 1920;
    PV.frameH = 1080;
    fitFrame();
    cfg.overlays_enabled = true;
    const areas = [];
    for (let i = 0; i < 6; ++i) {
      areas.push({id: 'b' + i, name: 'B' + i, enabled: true, x: 0.05 + (i % 3) * 0.3, y: 0.1 + Math.floor(i / 3) * 0.45, w: 0.28, h: 0.1,
        placement: i % 2 ? 'below' : 'above', font_scale: 1, match_size: true});
    }
    cfg.areas = areas;
    PV.lines = {};
    for (const a of areas) {
      PV.lines[a.id] = {area: a.id, segments: [['این یک خط ترجمه شده است که', null], ['\n', null], ['خط دوم ترجمه اینجاست', null]],
        text_box: [a.x, a.y + 0.02, a.w * 0.8, 0.06], line_h: 0.03, at: 1};
    }
    PV.layout = {id: 'pause', labels: [{en: 'Map', ar: 'نقشه', rect: {x: 0.1, y: 0.05, w: 0.05, h: 0.02}},
      {en: 'Game', ar: 'بازی', rect: {x: 0.2, y: 0.05, w: 0.05, h: 0.02}}]};
    PV.reason = [['دلیل', null]];
    const N = 300;
    const q = (xs, p) => [...xs].sort((x, y) => x - y)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
    // With the game page up only the boxes are drawn: the page replaces the lines. The six lines are timed without it.
    const mine = {page: [], lines: []};
    const direct = {page: [], lines: []};
    const Wp = PV.shownW;
    const Hp = PV.shownH;
    const root = document.createElement('div');
    root.style.cssText = `position:absolute;left:0;top:0;width:${Wp}px;height:${Hp}px`;
    document.getElementById('pv-box').append(root);
    const probe = document.createElement('div');
    probe.style.display = 'none';
    root.append(probe);
    const screenRoot = document.createElement('div');
    root.append(screenRoot);
    const holders = areas.map(() => {
      const h = document.createElement('div');
      h.style.position = 'absolute';
      const b = document.createElement('div');
      h.append(b);
      root.append(h);
      return h;
    });
    for (const withPage of [true, false]) {
      const saved = PV.layout;
      if (!withPage) PV.layout = null;
      for (let i = 0; i < N; ++i) {
        const t0 = performance.now();
        drawLayer();
        document.getElementById('pv-edit').getBoundingClientRect();
        const t1 = performance.now();
        AS.renderScreen(screenRoot, PV.layout, PV.reason, {});
        if (!PV.layout) {
          const shown = PV.lines;
          const k = Hp / 1080;
          areas.forEach((a, j) => {
            const r = AS.rectFor(a.placement, {x: a.x * Wp, y: a.y * Hp, w: a.w * Wp, h: a.h * Hp}, Wp, Hp, a);
            const h = holders[j];
            Object.assign(h.style, {left: r.x + 'px', top: r.y + 'px', width: r.w + 'px', height: r.h + 'px'});
            AS.anchor(h, a.placement, a);
            const ride = AS.ridePlace(a, areas, {}, {}, shown, {}, Wp, Hp, (o, e) => AS.measureBox(probe, o, cfg.style, {}, e, k, Hp, o.w * Wp));
            AS.drawLine(h.firstChild, a, {style: cfg.style, opts: {}, fxAll: {}, ev: shown[a.id], cover: null, k, sizeH: Hp, place: {W: Wp, H: Hp, ox: r.x, oy: r.y, areaW: a.w * Wp, areaH: a.h * Hp, ride}});
          });
        }
        root.getBoundingClientRect();
        const t2 = performance.now();
        (withPage ? mine.page : mine.lines).push(t1 - t0);
        (withPage ? direct.page : direct.lines).push(t2 - t1);
      }
      PV.layout = saved;
    }
    root.remove();
    const f = (xs) => [q(xs, 0.5), q(xs, 0.95)];
    return {mine: {page: f(mine.page), lines: f(mine.lines)}, direct: {page: f(direct.page), lines: f(direct.lines)}, N, size: [Wp, Hp]};
  });
  const f = (v) => v.toFixed(3).padStart(8);
  console.log(`drawLayer per draw, ${draw.N} draws, stage ${draw.size.join('×')}        median ms   p95 ms`);
  console.log(`  drawLayer, game page up (boxes only)          ${f(draw.mine.page[0])} ${f(draw.mine.page[1])}`);
  console.log(`  the library called directly, game page        ${f(draw.direct.page[0])} ${f(draw.direct.page[1])}`);
  console.log(`  drawLayer, six two-line translations          ${f(draw.mine.lines[0])} ${f(draw.mine.lines[1])}   goal < 4 ms`);
  console.log(`  the library called directly, six lines        ${f(draw.direct.lines[0])} ${f(draw.direct.lines[1])}`);
  await server.close();
  await closeAll();
} finally {
  await browser.close();
}
if (errors.length) console.log('page errors:', errors);
