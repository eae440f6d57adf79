// The dubbing player: its rules as tables on the script's own functions, then the player in the main window with
// "translation" events sent through the page host and the voices answered in the page as data addresses of short AAC
// clips (tones of known pitch made here with ffmpeg). Chromium plays them with autoplay allowed; the test hears them
// through an AnalyserNode on the element's captureStream().
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser, pauseClockSoon} from '../../app/tests/page_host/harness.mjs';
import {closeAll, openMain, sleep, until} from './main_page.mjs';
import {message, reply, segments} from './messages.mjs';
import {startPageServer} from './page_server.mjs';

let browser, dir, server;
const errors = [];
const clip = {};
before(async () => {
  browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
  // The rules' page: an empty page beside the interface's files, which loads the script as the main window does.
  server = await startPageServer();
  server.route = (req, res, body, u) => {
    if (u.pathname !== '/rules.html') return false;
    res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
    res.end('<!doctype html><meta charset="utf-8"><body><script type="module" src="tesmir-dub.js"></script></body>');
    return true;
  };
  dir = mkdtempSync(join(tmpdir(), 'qv-dub-'));
  // Tones as AAC in MP4: [name, frequency, seconds]. The long ones outlast a slow machine's steps while they play.
  for (const [name, hz, s] of [['long', 440, 10], ['short', 660, 0.4], ['mid', 880, 1.2], ['good', 880, 8]]) {
    const file = join(dir, name + '.m4a');
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
      `sine=frequency=${hz}:duration=${s}:sample_rate=44100`, '-c:a', 'aac', '-b:a', '64k', '-f', 'mp4', file]);
    clip[name] = 'data:audio/mp4;base64,' + readFileSync(file).toString('base64');
  }
});
after(async () => {
  await closeAll();
  await browser?.close();
  await server?.stop();
  if (dir) rmSync(dir, {recursive: true, force: true});
  assert.deepEqual(errors, []);
});

/* ---------- the rules ---------- */

async function rulesPage() {
  const page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.url + 'rules.html');
  return page;
}

test('line rules: normal form, same line, speaker lines, language tags, crowds, Persian letters', async () => {
  const page = await rulesPage();
  const run = (fn, cases) => page.evaluate(([f, cs]) => cs.map((c) => TsDub[f](...c)), [fn, cases]);
  assert.deepEqual(await run('normal', [
    ['  \u2018It\u2019s\u00A0\u201Cfine\u201D \u2013 ok \u2014 SURE...  '], ['a\u001C\u001Db\n\t c'], ['Wait. . .'], [''],
  ]), ['\'it\'s "fine" - ok - sure', 'a b c', 'wait. . ', '']);

  const same = [
    // [a, b, same?, why]
    ['Cal: Oh yeah, yeah.', 'cal:  oh yeah, yeah', true, 'equal normal forms'],
    ['Cal: Get in the car now', 'Cal: Get in the car mow', true, 'one letter of 23'],
    ['Cal: Get in the car now', 'Cal: Get in the bus now', true, 'three letters of 23 are within a sixth'],
    ['Cal: Get in the car now', 'Cal: Run to the bus now', false, 'eight letters of 23 are not'],
    ['Hi you', 'Hi yo', true, '1 of 6 is a sixth'],
    ['Hi you', 'Ha yo', false, '2 of 6 is more than a sixth'],
    ['', 'x', false, 'an empty line is only the same as another empty one'],
    ['', ' ', true, 'both empty'],
    ['Cal: Go', 'Cal: Go go go go', false, 'lengths too far apart'],
  ];
  const got = await run('same', same.map(([a, b]) => [a, b]));
  assert.deepEqual(got, same.map((c) => c[2]), same.map((c) => c[3]).join(' | '));

  const speaker = [
    // [line, names a speaker?]
    ['Cal: Oh yeah, yeah.', true],
    ['Spanish: Hola amigo', false],
    ['SPEAKING SPANISH: hola', false],
    ['Speaking in French: bonjour', false],  // "IN" is too short to count, the rest are language words
    ['Spanish Guy: hola', true],
    ['Haitian Creole: bonjou', false],
    ['A: one letter before nothing', false],
    ['Al: two letters', true],
    ['Lou:no space', false],
    ['12: numbers are no name', false],
    ['Time 10:30 is late', false],
    ['No colon in this line', false],
    ['x'.repeat(46) + 'y: at the limit', true],
    ['x'.repeat(47) + 'y: past the limit', false],
    ['Locals: hey you', true],
  ];
  assert.deepEqual(await run('namesSpeaker', speaker.map((c) => [c[0]])), speaker.map((c) => c[1]));

  const crowd = [['Locals: hey', true], ['Local Man: hey', true], ['TOURISTS: look', true], ['Tourist-guide: this way', true],
    ['Localsman: hi', false], ['Cal: locals here', false]];
  assert.deepEqual(await run('crowd', crowd.map((c) => [c[0]])), crowd.map((c) => c[1]));

  assert.deepEqual(await run('hasPersian', [['سلام'], ['hello'], ['\u0600'], ['\u06FF'], ['\u0700'], ['\u05FF'], ['']]),
    [true, false, true, true, false, false, false]);
  await page.close();
});

test('events heard as lines: areas left out, lines split at line breaks, icons left out', async () => {
  const page = await rulesPage();
  const pairs = (ev) => page.evaluate((e) => TsDub.pairs(e), ev);
  const base = {area: 'subtitles', en: 'Cal: Hi there Lou: Yo', en_segments: segments('Cal: Hi there', '\n', 'Lou: Yo'),
    segments: segments(' سلام ', ['x', 'icon:btn_a'], '\n', 'یو')};
  const ev = (changes = {}) => message('translation', {...base, ...changes});
  assert.deepEqual(await pairs(ev()), [['Cal: Hi there', 'سلام'], ['Lou: Yo', 'یو']]);
  // A tagged line break is no break; unequal line counts hear the whole event as one line.
  assert.deepEqual(await pairs(ev({segments: segments('سلام', ['\n', 'color:#fff'], 'یو')})),
    [['Cal: Hi there Lou: Yo', 'سلام\nیو']]);
  // Without English segments the English is the line's text.
  assert.deepEqual(await pairs(ev({en_segments: [], segments: segments('سلام')})), [['Cal: Hi there Lou: Yo', 'سلام']]);
  for (const area of ['help', 'instructions', '__screen_reason', 'phone', 'notices', 'mission_card', 'car_card']) {
    assert.deepEqual(await pairs(ev({area})), [], area);
  }
  for (const [name, e] of [['an error', message('translation:error', {...base, error: 'HTTP 500'})], ['no English', ev({en: ' '})],
    ['no translation', ev({segments: []})]]) {
    assert.deepEqual(await pairs(e), [], name);
  }
  await page.close();
});

test('speed rule and the speaker-name test', async () => {
  const page = await rulesPage();
  const speeds = [
    // [queued, newest line's time, spoken line's time, now, speed]
    [0, 0, 0, 1000, 1],
    [1, 1000, 1000, 1000, 1.15],
    [0, 1301, 1000, 1000, 1.15],  // a newer line appeared more than 300 ms after the spoken one
    [0, 1300, 1000, 1000, 1],
    [2, 1000, 1000, 1000, 1.3],
    [4, 1000, 1000, 1000, 1.6],
    [9, 9000, 1000, 1000, 1.6],  // at most four lines count
    [0, 1000, 1000, 4001, 1.3],  // more than 3 s behind
    [0, 1000, 1000, 4000, 1],
    [0, 1000, 1000, 6001, 1.5],
    [0, 1000, 1000, 9001, 1.7],
    [3, 1000, 1000, 6001, 1.5],  // 1.45 raised to 1.5
    [4, 2000, 1000, 9001, 1.7],  // never above 1.7
  ];
  const got = await page.evaluate((cs) => cs.map(([queued, newestAt, spokenAt, now]) =>
    Math.round(TsDub.speed({queued, newestAt, spokenAt, now}) * 1000) / 1000), speeds);
  assert.deepEqual(got, speeds.map((c) => c[4]));

  // 15 lines decide: a name times 10 fewer than the plain lines means the game shows no names.
  const verdicts = await page.evaluate(() => {
    const run = (named, plain, short) => {
      const test = {named: 0, plain: 0, noNames: false};
      const taken = [];
      const lines = [...Array(named).fill('Cal: hello you'), ...Array(short).fill('ok then'), ...Array(plain).fill('hello there you')];
      for (const l of lines) taken.push(TsDub.tally(test, l));
      return [test.noNames, taken.filter(Boolean).length, test.named + test.plain];
    };
    return [run(0, 15, 0), run(1, 14, 0), run(15, 0, 0), run(0, 14, 5), run(1, 9, 0)];
  });
  assert.deepEqual(verdicts, [[true, 1, 0], [true, 1, 0], [false, 1, 0], [false, 0, 14], [false, 0, 10]]);

  const reasons = await page.evaluate(() => ['service', 'net', 'login', 'no-speaker', 'locals', 'no-persian', 'fetch', 'disk', 'day', '', undefined]
    .map((w) => TsDub.reason(w, 'none')));
  assert.deepEqual(reasons, ['این نسخه سرویس دوبله ندارد', 'به سرور تسمیر وصل نشد (اینترنت؟)', 'اول با حساب تسمیر وارد شوید', 'نام گوینده شناخته نشد', '',
    'ترجمهٔ فارسی جمله نبود', 'صدا ساخته شد ولی دانلود نشد', 'روی دیسک نوشته نشد', 'day', 'none', 'none']);
  await page.close();
});

/* ---------- the player in the main window ---------- */

// The voices as the program answers tesmir_dub_voice: a kept voice ({k, url}), none ({k, why}).
const voice = (url, k) => reply('tesmir_dub_voice', {url, k});
const noVoice = (why) => reply('tesmir_dub_voice:why', {why});

// The voice stand-in in the page: `__voices.byEn[en]` or `__voices.all` answers (a reply, or {refuse: text} for a
// failed call); with `hold` the answers wait in `__held` until released. Every media element that plays is kept in `__played` with an analyser
// on its captured stream.
function voices(arg) {
  window.__voices = {byEn: {}, all: arg.none, hold: false};
  window.__held = [];
  window.__fail.tesmir_dub_voice = (args) => {
    const v = window.__voices.byEn[args.en] ?? window.__voices.all;
    const answer = () => (v && v.refuse ? Promise.reject(v.refuse) : v);
    if (!window.__voices.hold) return answer();
    return new Promise((release) => window.__held.push({en: args.en, release: () => release(answer())}));
  };
  window.__fail.tesmir_dub_ahead = () => null;
  window.__played = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const rec = {el: this, src: this.src};
    window.__played.push(rec);
    // The captured stream has its sound track once the clip plays.
    this.addEventListener('playing', () => {
      try {
        window.__ctx ??= new AudioContext();
        const source = window.__ctx.createMediaStreamSource(this.captureStream());
        rec.analyser = window.__ctx.createAnalyser();
        rec.analyser.fftSize = 8192;
        source.connect(rec.analyser);
      } catch (e) {
        rec.err = String(e);
      }
    }, {once: true});
    return play.call(this);
  };
  for (const [k, v] of Object.entries(arg?.storage || {})) localStorage.setItem(k, v);
}

async function openPlayer(storage = {'tesmir-dub-on': '1'}) {
  const m = await openMain(browser, errors, {init: voices, initArg: {storage, none: noVoice('net')}});
  await m.page.evaluate(() => openTab('source'));
  return m;
}
const fa = 'سلام دوست من';
const line = (host, en, tr = fa, extra = {}) => host.emit('main', 'translation', message('translation', {area: 'subtitles', en,
  en_segments: segments(en), segments: segments(tr), at: 1, ...extra}));
const voiceCalls = (page) => page.evaluate(() => window.__calls.filter((c) => c[0] === 'tesmir_dub_voice').map((c) => c[1].en));
const state = (page) => page.$eval('#tesmir-dub-state', (e) => e.textContent);
const setVoices = (page, v) => page.evaluate((x) => Object.assign(window.__voices, x), v);
// The loudest frequency of the n-th played clip, once it sounds.
async function heardPitch(page, n) {
  for (const end = Date.now() + 60000; Date.now() < end;) {
    const r = await page.evaluate((k) => {
      const rec = window.__played[k];
      if (!rec || !rec.analyser) {
        window.__unheard = rec && rec.err;
        return null;
      }
      const d = new Float32Array(rec.analyser.frequencyBinCount);
      rec.analyser.getFloatFrequencyData(d);
      let best = 1;
      for (let j = 2; j < d.length; ++j) if (d[j] > d[best]) best = j;
      return d[best] > -80 ? (best * window.__ctx.sampleRate) / rec.analyser.fftSize : null;
    }, n);
    if (r) return r;
    await sleep(25);
  }
  throw new Error('clip ' + n + ' was never heard ' + JSON.stringify(await page.evaluate(() => window.__unheard)));
}

test('which lines are dubbed: speakers only, no crowds or language tags, Persian only, the same line once in 30 s', async () => {
  const {page, host} = await openPlayer();
  await pauseClockSoon(page, 100);
  await page.clock.runFor(200);
  await setVoices(page, {all: noVoice('net')});
  await line(host, 'Spanish: Hola amigo mio');
  await line(host, 'Locals: hey you there');
  await line(host, 'Cal: this has no Persian', 'still English');
  await line(host, 'Cal: not here', fa, {area: 'phone'});
  await line(host, 'Cal: get in the car now');
  await line(host, 'Cal: get in the car mow');  // one letter changed
  await until(page, () => window.__calls.some((c) => c[0] === 'tesmir_dub_voice'));
  await until(page, () => document.getElementById('tesmir-dub-state').textContent.includes('آخرین خطا'));
  assert.deepEqual(await voiceCalls(page), ['Cal: get in the car now']);
  assert.equal(await state(page), 'پخش‌شده: ۰، بی‌صدا مانده: ۱، آخرین خطا: به سرور تسمیر وصل نشد (اینترنت؟)');
  await page.clock.runFor(31000);
  await line(host, 'Cal: get in the car mow');
  await until(page, () => window.__calls.filter((c) => c[0] === 'tesmir_dub_voice').length === 2);
  // Two lines of one event, split at the line break.
  await line(host, 'Cal: one Lou: two', 'a', {en_segments: segments('Cal: one', '\n', 'Lou: two'), segments: segments('یک', '\n', 'دو')});
  await until(page, () => window.__calls.filter((c) => c[0] === 'tesmir_dub_voice').length === 4);
  assert.deepEqual((await page.evaluate(() => window.__calls.filter((c) => c[0] === 'tesmir_dub_voice').map((c) => c[1]))).slice(2),
    [{en: 'Cal: one', tr: 'یک'}, {en: 'Lou: two', tr: 'دو'}]);
  // Off: nothing is heard.
  await page.click('#tesmir-dub-on');
  assert.equal(await page.evaluate(() => localStorage.getItem('tesmir-dub-on')), '0');
  assert.equal(await state(page), 'دوبله خاموش است.');
  await line(host, 'Cal: while it is off');
  await sleep(300);
  assert.equal((await voiceCalls(page)).length, 4);
  await closeAll();
});

test('the queue: with three lines waiting the oldest is skipped; the speed rises while lines wait and never drops', async () => {
  const {page, host} = await openPlayer();
  await pauseClockSoon(page, 100);
  await page.clock.runFor(200);
  await setVoices(page, {hold: true, byEn: {'Cal: first line here': voice(clip.short, 'k1'),
    'Cal: second line here': voice(clip.long, 'k2'), 'Cal: third line here': voice(clip.short, 'k3'),
    'Cal: fourth line here': voice(clip.mid, 'k4')}});
  for (const en of ['Cal: first line here', 'Cal: second line here', 'Cal: third line here']) await line(host, en);
  await until(page, () => window.__held.length === 3);
  assert.equal(await state(page), 'پخش‌شده: ۰، در صف: ۳');
  // The second answer comes first: the first line is dropped, the second plays.
  await page.evaluate(() => window.__held[1].release());
  await until(page, () => window.__played.length === 1);
  assert.equal(await page.evaluate(() => window.__played[0].src.length), clip.long.length);
  await until(page, () => document.getElementById('tesmir-dub-state').textContent.startsWith('پخش‌شده: ۱'));
  assert.equal(await state(page), 'پخش‌شده: ۱، در صف: ۱، بی‌صدا مانده: ۱');
  // One line waits: 1.15, pitch kept.
  const rate = () => page.evaluate(() => [window.__played[0].el.playbackRate, window.__played[0].el.preservesPitch]);
  assert.deepEqual(await rate(), [1.15, true]);
  assert.ok(Math.abs((await heardPitch(page, 0)) - 440) < 15);
  // A line more, 400 ms after the one spoken: two waiting plus one for the newer line, raised by the 250 ms round.
  await page.clock.runFor(400);
  assert.deepEqual(await rate(), [1.15, true]);
  await line(host, 'Cal: fourth line here');
  // The line comes in the machine's own time; the round that raises the speed runs on the held clock after it.
  await until(page, () => window.__held.length === 4);
  await page.clock.runFor(250);
  await until(page, () => window.__played[0].el.playbackRate > 1.2);
  assert.ok(Math.abs((await rate())[0] - 1.45) < 1e-9, String(await rate()));
  assert.ok(Math.abs((await heardPitch(page, 0)) - 440) < 15);
  await page.evaluate(() => window.__held.forEach((h) => h.release()));
  // Then the third and fourth play in order once the second ends.
  await until(page, () => window.__played.length === 3);
  assert.deepEqual(await page.evaluate(() => window.__played.map((p) => p.src.length)), [clip.long, clip.short, clip.mid].map((c) => c.length));
  await closeAll();
});

test('playback: heard at the set volume and counted; a clip that fails sets its error and the next plays; the test voice', async () => {
  const {page, host} = await openPlayer({'tesmir-dub-on': '1', 'tesmir-dub-vol': 'loud'});
  assert.equal(await page.$eval('#tesmir-dub-vol', (v) => v.value), '100');  // not a number: 100
  await page.$eval('#tesmir-dub-vol', (v) => {
    v.value = '40';
    v.dispatchEvent(new Event('input'));
  });
  assert.equal(await page.$eval('#tesmir-dub-vol-n', (e) => e.textContent), '۴۰٪');
  assert.equal(await page.evaluate(() => localStorage.getItem('tesmir-dub-vol')), '40');
  await setVoices(page, {byEn: {'Cal: a broken clip here': voice('data:audio/mp4;base64,AAAAAAAA', 'k1'),
    'Cal: a good clip here': voice(clip.good, 'k2')}});
  await line(host, 'Cal: a broken clip here');
  await line(host, 'Cal: a good clip here');
  await until(page, () => window.__played.length === 2);
  assert.ok(Math.abs((await heardPitch(page, 1)) - 880) < 15);
  assert.deepEqual(await page.evaluate(() => [window.__played[1].el.volume, window.__played[1].el.playbackRate]), [0.4, 1]);
  await until(page, () => window.__played[1].el.ended);
  await until(page, () => document.getElementById('tesmir-dub-state').textContent === 'پخش‌شده: ۱، آخرین خطا: پخش نشد');
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c[0] === 'tesmir_dub_ahead').map((c) => c[1])),
    [{k: 'k1'}, {k: 'k2'}]);

  // The test button: a voice, then the reasons without one. The line's texts are recorded as they come, since the
  // voice's end draws the state again.
  await pauseClockSoon(page, 100);
  await page.clock.runFor(200);
  await page.evaluate(() => {
    const e = document.getElementById('tesmir-dub-state');
    window.__states = [];
    new MutationObserver(() => window.__states.push([e.textContent, e.style.color]))
      .observe(e, {childList: true, characterData: true, subtree: true});
  });
  await setVoices(page, {byEn: {'00000 Cal: Oh yeah, yeah.': voice(clip.short, 'k0')}});
  await page.click('#tesmir-dub-test');
  await until(page, () => window.__played.length === 3 && window.__played[2].el.ended);
  await until(page, () => window.__states.length >= 3);
  assert.deepEqual(await page.evaluate(() => window.__states.slice(0, 3)), [
    ['در حال گرفتن صدای آزمایشی…', ''],
    ['✓ صدای آزمایشی پخش شد. اگر نشنیدید، بلندی صدای ویندوز و «بلندی صدا» را بررسی کنید.', 'rgb(31, 157, 85)'],
    ['پخش‌شده: ۱، آخرین خطا: پخش نشد', '']]);
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c[0] === 'tesmir_dub_voice').at(-1)[1]),
    {en: '00000 Cal: Oh yeah, yeah.', tr: ''});
  assert.equal(await page.$eval('#tesmir-dub-test', (b) => b.disabled), true);
  await page.clock.runFor(3000);
  assert.equal(await page.$eval('#tesmir-dub-test', (b) => b.disabled), false);
  assert.equal(await page.evaluate(() => window.__played.at(-1).el.volume), 0.4);
  for (const [answer, words] of [[noVoice('login'), 'اول با حساب تسمیر وارد شوید'], [noVoice('day'), 'day'], [{refuse: 'network error'}, 'به سرور تسمیر وصل نشد']]) {
    await setVoices(page, {byEn: {}, all: answer});
    await page.click('#tesmir-dub-test');
    await until(page, () => document.getElementById('tesmir-dub-state').textContent.startsWith('✗'));
    assert.equal(await state(page), '✗ صدای آزمایشی نیامد: ' + words + '.');
    assert.equal(await page.$eval('#tesmir-dub-state', (e) => e.style.color), 'rgb(236, 32, 75)');
    await page.clock.runFor(3000);
    await page.$eval('#tesmir-dub-state', (e) => (e.textContent = ''));
  }
  await closeAll();
});

test('a game without speaker names: the verdict after 15 lines', async () => {
  const {page, host} = await openPlayer();
  const words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel', 'india', 'juliet', 'kilo', 'lima',
    'mike', 'november', 'oscar'];
  for (const w of words.slice(0, 14)) await line(host, `${w} ${w} ${w}`);
  await sleep(200);
  assert.equal(await state(page), 'پخش‌شده: ۰');
  await line(host, 'oscar oscar oscar');
  await until(page, () => document.getElementById('tesmir-dub-state').textContent.startsWith('دوبله صدا ندارد'));
  assert.equal(await page.$eval('#tesmir-dub-state', (e) => e.style.color), 'rgb(236, 32, 75)');
  assert.deepEqual(await voiceCalls(page), []);
  await closeAll();
});
