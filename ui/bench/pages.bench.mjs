// renderScreen of a 40-piece menu page and renderPhone of a 12-bubble chat with text fitting in Chromium, each drawing
// beside building the same number of plain absolutely placed elements; each with the layout it causes. The readings
// keep their words and jitter a little in place from drawing to drawing, as the engine's do; the page is also drawn
// with one entry's words changed every time, which builds it anew. Prints the median and the 95th percentile.
// Run: QV_PAGE_HOST=build/test/bin/qv_page_host node ui/bench/pages.bench.mjs
import {launchBrowser, libraryOnWindow, startHost} from '../../app/tests/page_host/harness.mjs';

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
  const result = await page.evaluate(async () => {
    await document.fonts.load('30px Tajawal', 'سلام abc');
    await document.fonts.load('30px "Noto Sans Arabic"', 'سلام');
    AS.setLang('ar');
    let s = 0x2545f491;
    const rnd = () => {
      s ^= s << 13;
      s ^= s >>> 17;
      s ^= s << 5;
      return (s >>> 0) / 4294967296;
    };
    const words = ['الإعدادات', 'الصوت', 'الخريطة', 'إيقاف', 'تشغيل', 'السطوع', 'Pay \'n\' Spray', 'GTA$500', 'اللعبة'];
    const text = (k) => Array.from({length: k}, () => words[Math.floor(rnd() * words.length)]).join(' ');
    // The words of a page or chat stay the same from reading to reading; the places jitter.
    const said = new Map();
    const fixed = (key, k) => (said.has(key) ? said.get(key) : said.set(key, text(k)).get(key));
    const j = () => (rnd() - 0.5) * 0.004;
    const mkRoot = () => {
      const r = document.createElement('div');
      r.style.cssText = 'position:fixed;left:0;top:0;width:1920px;height:1080px';
      document.body.appendChild(r);
      return r;
    };
    // 40 pieces: 6 tabs, 28 menu entries, 2 cards, the title and 3 buttons.
    const page = () => ({
      id: 'pause',
      labels: Array.from({length: 6}, (_, i) => ({rect: {x: 0.1 + i * 0.12 + j(), y: 0.08 + j(), w: 0.11, h: 0.04}, bg: '#3a6ea5', fg: '#fff', en: `TAB${i}`, ar: fixed(`tab${i}`, 2)})),
      menu: Array.from({length: 28}, (_, i) => ({rect: {x: i < 14 ? 0.1 : 0.5, y: 0.18 + (i % 14) * 0.045 + j(), w: 0.3, h: 0.04}, line_h: 0.025, item: i % 3 !== 0, right: i >= 14, en: i % 5 ? `Item ${i}` : 'Off', ar: fixed(`menu${i}`, 1 + (i % 4))})),
      cards: [
        {rect: {x: 0.62, y: 0.2 + j(), w: 0.25, h: 0.12}, twin: true, title_h: 0.02, text_h: 0.015, title_en: 'Shop', title_ar: fixed('shop', 2), text_en: 'x', text_ar: fixed('shopText', 12), rows: [{en: 'Price', ar: 'السعر', value_en: '$500'}]},
        {rect: {x: 0.62, y: 0.5 + j(), w: 0.25, h: 0.1}, title_h: 0.02, text_h: 0.015, title_en: 'Info', text_ar: fixed('info', 10)},
      ],
      title: {x: 0.4, y: 0.02 + j(), w: 0.2, h: 0.04}, title_ar: fixed('title', 2),
      buttons: Array.from({length: 3}, (_, i) => ({en: `B${i}`, ar: fixed(`b${i}`, 1), text_rect: {x: 0.8 - i * 0.08, y: 0.95, w: 0.04, h: 0.02}, icon_rect: {x: 0.78 - i * 0.08, y: 0.95, w: 0.015, h: 0.02}})),
    });
    const title = {rect: [0, 0, 0, 0], uv: [0.1, 0.02, 0.5, 0.05], title: true, ar: 'لامار'};
    const phone = () => ({
      quad: [0.6, 0.25, 0.75, 0.25, 0.75, 0.75, 0.6, 0.75].map((v) => v + j()),
      screen: [0.6, 0.25, 0.15, 0.5],
      pieces: [title, ...Array.from({length: 12}, (_, i) => {
        const y = 0.1 + i * 0.07 + j();
        return {rect: [0, 0, 0, 0], uv: [i % 2 ? 0.3 : 0.05, y, 0.6, 0.04], box_uv: [i % 2 ? 0.28 : 0.03, y - 0.008, 0.66, 0.058], ar: fixed(`msg${i}`, 3 + (i % 5)), end: i % 2 === 1};
      })],
    });
    const plainBuild = (root, n) => {
      root.innerHTML = '';
      for (let i = 0; i < n; i++) {
        const e = document.createElement('div');
        e.style.cssText = `position:absolute;left:${(i * 37) % 1800}px;top:${(i * 53) % 1000}px;white-space:nowrap;font-size:24px`;
        e.textContent = text(3);
        root.appendChild(e);
      }
      root.getBoundingClientRect();
    };
    const time = (f) => {
      const t0 = performance.now();
      f();
      return performance.now() - t0;
    };
    const q = (xs, p) => [...xs].sort((x, y) => x - y)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
    // The page and the phone each have a root of their own, as in their overlay windows.
    const root = mkRoot();
    const phoneRoot = mkRoot();
    const other = mkRoot();
    const rs = [];
    const rsPeer = [];
    const rc = [];
    const changedRoot = mkRoot();
    const rp = [];
    const rpPeer = [];
    let t = Date.now();
    const now = Date.now;
    Date.now = () => t;
    for (let i = 0; i < 300; i++) {
      t += 100;
      const L = page();
      rs.push(time(() => {
        AS.renderScreen(root, L, [['سبب', null]], {title_font: 'Lalezar', text_font: 'Tajawal'});
        root.getBoundingClientRect();
      }));
      rsPeer.push(time(() => plainBuild(other, 40)));
      const C = page();
      C.menu[i % 28] = {...C.menu[i % 28], ar: `${C.menu[i % 28].ar} ${i}`};
      rc.push(time(() => {
        AS.renderScreen(changedRoot, C, [['سبب', null]], {title_font: 'Lalezar', text_font: 'Tajawal'});
        changedRoot.getBoundingClientRect();
      }));
      const P = phone();
      rp.push(time(() => {
        AS.renderPhone(phoneRoot, P);
        phoneRoot.getBoundingClientRect();
      }));
      rpPeer.push(time(() => plainBuild(other, 13)));
    }
    Date.now = now;
    return {n: rs.length, rs: [q(rs, 0.5), q(rs, 0.95)], rsPeer: [q(rsPeer, 0.5), q(rsPeer, 0.95)], rc: [q(rc, 0.5), q(rc, 0.95)], rp: [q(rp, 0.5), q(rp, 0.95)], rpPeer: [q(rpPeer, 0.5), q(rpPeer, 0.95)]};
  });
  const f = (v) => v.toFixed(3).padStart(8);
  console.log(`drawings: ${result.n}                         median ms   p95 ms`);
  console.log(`renderScreen, 40-piece menu page        ${f(result.rs[0])} ${f(result.rs[1])}   goal p95 < 8 ms`);
  console.log(`40 plain placed elements                ${f(result.rsPeer[0])} ${f(result.rsPeer[1])}`);
  console.log(`renderScreen, an entry changed each time${f(result.rc[0])} ${f(result.rc[1])}`);
  console.log(`renderPhone, 12-bubble chat with fitting${f(result.rp[0])} ${f(result.rp[1])}   goal p95 < 8 ms`);
  console.log(`13 plain placed elements                ${f(result.rpPeer[0])} ${f(result.rpPeer[1])}`);
  await page.close();
} finally {
  await host.stop();
  await browser.close();
}
