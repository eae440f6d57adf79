// In Chromium, one run: Snap.draw of a 1920x1080 snapshot with 40 text blocks beside drawing the same picture and
// words without fitting (one fillText per word at a fixed place), and the LAN live page taking a 200-line answer into
// a full list of 200 blocks beside appending the same 200 blocks without merging. Each pair runs interleaved; prints
// the median and the 95th percentile in ms.
// Run: node ui/bench/snap.bench.mjs
import {launchBrowser} from '../../app/tests/page_host/harness.mjs';
import {json, startPageServer} from '../tests/page_server.mjs';

const srv = await startPageServer();
srv.route = (req, res, body, u) => {
  if (u.pathname === '/live') u.pathname = '/live.html';
  if (u.pathname === '/bench.html') {
    res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
    res.end('<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="fonts.css"><script src="snapshot.js"></script>');
    return true;
  }
  if (u.pathname === '/live.json') return json(res, {run: 'r', live: true, snap: false, control: null, lang: {code: 'fa', rtl: true}, lines: []});
  return false;
};
const browser = await launchBrowser();
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return {median: s[Math.floor(s.length / 2)].toFixed(2), p95: s[Math.min(s.length - 1, Math.floor(s.length * 0.95))].toFixed(2)};
};
try {
  const page = await browser.newPage({viewport: {width: 1280, height: 720}});
  await page.goto(srv.url + 'bench.html');
  const snap = await page.evaluate(async () => {
    await document.fonts.load('600 30px Tajawal', 'سلام');
    const c = document.createElement('canvas');
    c.width = 1920;
    c.height = 1080;
    const g = c.getContext('2d');
    const grad = g.createLinearGradient(0, 0, 1920, 1080);
    grad.addColorStop(0, '#203050');
    grad.addColorStop(1, '#a06030');
    g.fillStyle = grad;
    g.fillRect(0, 0, 1920, 1080);
    const image = c.toDataURL('image/png');
    const words = ['تنظیمات', 'صدا', 'نقشه', 'توقف', 'ادامه', 'روشنایی', 'بازی', 'خرید', 'ماشین'];
    const blocks = Array.from({length: 40}, (_, i) => ({
      segs: [[Array.from({length: 2 + (i % 6)}, (_, k) => words[(i + k) % words.length]).join(' '), null]],
      rect: [0.05 + (i % 4) * 0.24, 0.04 + Math.floor(i / 4) * 0.095, 0.2, 0.05], line_h: 0.03, align: i % 3 ? 'left' : 'center',
      fg: '#ffffff', bg: '#101820',
    }));
    const s = {id: 'b', w: 1920, h: 1080, image, lang: 'fa', blocks};
    // The plain way: the snapshot's picture decoded and drawn, and each word at a fixed place, one font, no boxes, no
    // fitting.
    const plain = async (canvas) => {
      const img = new Image();
      img.src = s.image;
      await img.decode();
      canvas.width = 1920;
      canvas.height = 1080;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      ctx.font = '600 30px Tajawal';
      ctx.fillStyle = '#fff';
      for (const b of blocks) {
        let x = b.rect[0] * 1920;
        for (const w of Snap.words(b)) {
          ctx.fillText(w.text, x, b.rect[1] * 1080 + 30);
          x += 60;
        }
      }
      ctx.getImageData(0, 0, 1, 1);
    };
    const a = [];
    const p = [];
    const canvas = document.createElement('canvas');
    for (let i = 0; i < 3; ++i) await Snap.draw(canvas, s, {style: 'blur'});
    for (let i = 0; i < 30; ++i) {
      let t = performance.now();
      await Snap.draw(canvas, s, {style: 'blur'});
      canvas.getContext('2d').getImageData(0, 0, 1, 1);
      a.push(performance.now() - t);
      t = performance.now();
      await plain(canvas);
      p.push(performance.now() - t);
    }
    return {a, p};
  });
  console.log('Snap.draw 1920x1080, 40 blocks, blur:', stats(snap.a), ' plain drawing without fitting:', stats(snap.p),
    ` ratio of medians ${(Number(stats(snap.a).median) / Number(stats(snap.p).median)).toFixed(2)}`);

  // The page polls an answer without lines meanwhile (its real clock: performance.now() must be real).
  await page.goto(srv.url + 'live');
  await page.waitForFunction(() => typeof Live === 'object' && Live.state.polls >= 1);
  const live = await page.evaluate(async () => {
    let id = 0;
    const words = ['سلام', 'کجا', 'می‌روی', 'ماشین', 'را', 'بیاور', 'زود', 'باش'];
    const lines = () => Array.from({length: 200}, () => {
      ++id;
      return {id, at: 1700000000000 + id * 1000, area: 'a' + (id % 3), en: 'Line number ' + id,
        text: Array.from({length: 3 + (id % 7)}, (_, k) => words[(id + k) % words.length]).join(' ') + ' ' + id};
    });
    Live.addLines(lines());
    const list = document.getElementById('list');
    // The plain way: the same blocks appended, the oldest removed, no keys, no counters.
    const fmt = new Intl.DateTimeFormat(undefined, {hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23'});
    const plain = (ls) => {
      for (const l of ls) {
        const b = document.createElement('div');
        b.className = 'line';
        const head = document.createElement('div');
        head.className = 'head';
        const time = document.createElement('span');
        time.className = 'time';
        time.textContent = fmt.format(new Date(l.at));
        const en = document.createElement('span');
        en.className = 'en';
        en.textContent = l.en;
        head.append(time, en);
        const tr = document.createElement('div');
        tr.className = 'tr';
        tr.textContent = l.text;
        b.append(head, tr);
        list.appendChild(b);
      }
      while (list.children.length > 200) list.firstChild.remove();
    };
    const a = [];
    const p = [];
    for (let i = 0; i < 40; ++i) {
      const ls = lines();
      let t = performance.now();
      Live.addLines(ls);
      void document.body.offsetHeight;
      a.push(performance.now() - t);
      t = performance.now();
      plain(ls);
      void document.body.offsetHeight;
      p.push(performance.now() - t);
    }
    return {a, p, n: document.querySelectorAll('#list .line').length};
  });
  console.log(`live page, a 200-line answer into a full list (${live.n} blocks):`, stats(live.a), ' plain append of 200 blocks:', stats(live.p));
} finally {
  await browser.close();
  await srv.stop();
}
