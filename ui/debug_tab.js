// The Debug tab: developer mode (Ctrl+Shift+Alt+D), a video file or a recording of saved frames played as the
// picture source with its player, saving captured frames with the header's button, saving the preview as a picture,
// and the install id.
import {$, cfg, devBuild, el, fetchFor, log, openTab, panelHooks, save, saveNow, setMode, withPath} from './app.js';
import {I18N, t} from './i18n.js';
import {store, stored} from './storage.js';

// Page state: the last video state, whether the seek bar is being dragged, and a seek on its way {ms, at}.
const st = {video: null, dragging: false, seek: null, saver: {on: false, count: 0, folder: ''}, lastOff: null};
const isolate = (s) => '\u2068' + String(s) + '\u2069';
const devMode = () => stored('devMode') === '1';
const source = () => (cfg && typeof cfg.window_title === 'string' ? cfg.window_title : '');
const isVideo = () => source().startsWith('video:');

// h:mm:ss.s with an hour, else m:ss.s; negative times count as 0.
function clock(ms) {
  const total = Math.max(0, Number(ms) || 0) / 1000;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = (total % 60).toFixed(1).padStart(4, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

function applyDevMode() {
  const on = devMode() || devBuild;
  $('rail-debug').hidden = !on;
  if (!on && document.body.dataset.tab === 'debug') openTab('source');
  const note = $('dev-note');
  if (note) {
    note.textContent = devMode() ? t('Developer mode is on. Ctrl+Shift+Alt+D turns it off (the {debug} tab goes).', {debug: t('Debug')}) :
      t('Developer mode is off. Ctrl+Shift+Alt+D turns it on.');
  }
}

function toggleDevMode() {
  const on = !devMode();
  store('devMode', on ? '1' : null);
  log({info: on ? t('Developer mode on: the {debug} tab is in {setup}.', {debug: t('Debug'), setup: t('Setup')}) :
    t('Developer mode off.')});
  applyDevMode();
  if (on) {
    setMode('setup');
    openTab('debug');
  }
}

/* ---------- the video player ---------- */

async function playVideo(path) {
  if (!path) return;
  if (!isVideo()) store('videoPrevSource', source());
  cfg.window_title = 'video:' + path;
  cfg.source_crop = null;
  await saveNow();
  panelHooks.loadWindows?.();
  renderPlayer();
}

async function stopVideo() {
  const prev = stored('videoPrevSource') ?? '';
  cfg.window_title = prev.startsWith('video:') ? '' : prev;
  await saveNow();
  panelHooks.loadWindows?.();
  renderPlayer();
}

async function pick(folder, title) {
  try {
    const path = await invoke('pick_video', {folder, title});
    if (typeof path === 'string' && path) await playVideo(path);
  } catch {
    // a failed choice does nothing
  }
}

function control(cmd) {
  return invoke('video_control', {cmd}).catch((e) => log({error: String(e)})).finally(() => fetchFor('video_state', 'video'));
}

function seekTo(ms) {
  const dur = Math.max(1, Number(st.video?.dur_ms) || 0);
  const target = Math.round(Math.max(0, Math.min(dur, ms)));
  st.seek = {ms: target, at: Date.now()};
  drawPosition();
  return control({do: 'seek', ms: target});
}
// ±5 s from the seek on its way, else from the last position.
const stepBy = (d) => seekTo((st.seek ? st.seek.ms : Number(st.video?.pos_ms) || 0) + d);

function drawPosition() {
  const bar = $('video-seek');
  if (!bar || !st.video) return;
  const dur = Math.max(1, Number(st.video.dur_ms) || 0);
  bar.max = String(dur);
  const pos = st.dragging ? Number(bar.value) : st.seek ? st.seek.ms : Number(st.video.pos_ms) || 0;
  if (!st.dragging) bar.value = String(pos);
  $('video-time').textContent = `${clock(pos)} / ${clock(st.video.dur_ms)}`;
}

function updateVideo(v, err) {
  if (err !== undefined) return;  // the player keeps its last state
  if (!v || typeof v !== 'object') return;
  st.video = v;
  if (st.seek && (Math.abs((Number(v.pos_ms) || 0) - st.seek.ms) <= 1500 || Date.now() - st.seek.at > 2000)) st.seek = null;
  const status = $('video-status');
  if (status) {
    const size = isolate(`${Number(v.w) || 0}×${Number(v.h) || 0}`);
    const frames = v.kind === 'frames';
    let text;
    if (!v.path) {
      text = t('Starting…');
    } else if (v.playing) {
      text = frames ? t('Recording · {size}', {size}) : t('Video · {size}', {size});
    } else {
      text = frames ? t('Recording · {size} · paused (its text is still read)', {size}) :
        t('Video · {size} · paused (its text is still read)', {size});
    }
    status.textContent = v.error ? String(v.error) : text;
    status.classList.toggle('warn', !!v.error);
  }
  const play = $('video-play');
  if (play) play.textContent = v.playing ? '❚❚' : '▶';
  const rate = $('video-rate');
  if (rate && document.activeElement !== rate && typeof v.rate === 'number') rate.value = String(v.rate);
  drawPosition();
}

function renderPlayer() {
  const box = $('video-player');
  if (!box) return;
  box.hidden = !isVideo();
  $('video-stop').hidden = !isVideo();
  if (box.hidden) return;
  const path = source().slice(6);
  const name = $('video-name');
  name.textContent = path.split(/[\\/]/).pop();
  name.title = path;
  fetchFor('video_state', 'video');
}

function updateRecordings(v, err) {
  const pickEl = $('recordings');
  if (!pickEl) return;
  const list = err === undefined && Array.isArray(v) ? v.filter((r) => Array.isArray(r) && r.length >= 3) : [];
  if (!list.length) {
    pickEl.replaceChildren(el('option', {value: ''}, t('No recordings yet (saving frames makes them)')));
  } else {
    pickEl.replaceChildren(...list.map(([name, path, n]) =>
      el('option', {value: String(path), title: String(path)}, t('{name}  ({n} frames)', {name: isolate(name), n: Number(n)}))));
  }
  $('recording-play').disabled = !list.length;
}

/* ---------- saving frames ---------- */

function updateSaver(s) {
  if (!s || typeof s !== 'object') return;
  const wasOn = st.saver.on;
  st.saver = {on: s.on === true, count: Number(s.count) || 0, folder: String(s.folder ?? '')};
  if (wasOn && !st.saver.on) st.lastOff = {...st.saver};
  const status = $('saver-status');
  if (status) {
    const folder = st.saver.folder || '…';
    status.textContent = st.saver.on ? t('Saving… {n} frame(s) in {folder}', {n: st.saver.count, folder}) :
      st.saver.count > 0 || st.lastOff ? t('Last recording: {n} frame(s) in {folder}', {n: st.saver.count, folder}) :
        t('Not saving.');
  }
  const rec = $('rec');
  rec.hidden = !st.saver.on;
  rec.textContent = t('● Saving frames ({n})', {n: st.saver.count});
  const box = $('save-frames');
  if (box && document.activeElement !== box) box.checked = st.saver.on || cfg?.debug_save_frames === true;
}

async function openFolder(cmd, failed = (e) => e) {
  try {
    const dir = await invoke(cmd, {});
    log({info: t('Opened {dir}', {dir: String(dir)})});
  } catch (e) {
    log({error: failed(String(e))});
  }
}
const framesFailed = (e) => t('Could not open the frames folder: {e}', {e});

function setSaveFrames(on) {
  cfg.debug_save_frames = on;
  saveNow();
  if (!on) setTimeout(() => openFolder('open_frames_folder', framesFailed), 400);
}

async function savePreview() {
  const stage = $('viewport').getBoundingClientRect();
  const pic = ($('pv-gl').hidden ? $('pv-pic') : $('pv-gl')).getBoundingClientRect();
  const x = Math.max(pic.left, stage.left);
  const y = Math.max(pic.top, stage.top);
  const w = Math.min(pic.right, stage.right) - x;
  const h = Math.min(pic.bottom, stage.bottom) - y;
  try {
    const file = await invoke('save_preview', {area: {x: Math.round(x), y: Math.round(y), w: Math.max(0, Math.round(w)),
      h: Math.max(0, Math.round(h)), page_w: window.innerWidth}});
    log({info: t('Saved {file}', {file: String(file)})});
  } catch (e) {
    log({error: t('Could not save the preview: {e}', {e: I18N.tMsg(String(e))})});
  }
}

/* ---------- the tab ---------- */

// The hints name the folders this build saves into, as the program reports them, in place of the phrases' own;
// a folder keeps its left-to-right order in right-to-left text.
const FOLDERS_IN = {frames: 'Pictures\\Tesmir\\debug-frames', previews: 'Pictures\\Tesmir\\previews'};
let folders = null;
let foldersAsked = false;
function folderHint(phrase, which) {
  const at = FOLDERS_IN[which];
  const real = folders && typeof folders[which] === 'string' && folders[which];
  return withPath(phrase, at, real);
}
const framesHint = () => folderHint(t('Saves full-size PNG files of the captured window into a new folder (in Pictures\\Tesmir\\debug-frames) each time you turn it on. Turning it off opens the folder. 4K frames are a few MB each.'), 'frames');
const previewsHint = () => folderHint(t('Saves the preview as you see it (the game and its translation) as a PNG. The first one makes a new folder in Pictures\\Tesmir\\previews; the next ones go to the same folder until the app is closed.'), 'previews');
function askFolders() {
  if (foldersAsked) return;
  foldersAsked = true;
  invoke('debug_folders', {}).then((f) => {
    if (!f || typeof f !== 'object') return;
    folders = f;
    if ($('frames-hint')) $('frames-hint').replaceChildren(...framesHint());
    if ($('previews-hint')) $('previews-hint').replaceChildren(...previewsHint());
  }).catch(() => {});
}

function renderDebug() {
  askFolders();
  const tab = $('tab-debug');
  if (!tab || $('dev-note')) return;
  const button = (id, text, onclick, title) => el('button', {type: 'button', id, title, onclick}, text);
  const bar = el('input', {type: 'range', id: 'video-seek', min: '0', max: '1', step: '1', value: '0'});
  bar.addEventListener('input', () => {
    st.dragging = true;
    seekTo(Number(bar.value));
  });
  bar.addEventListener('change', () => {
    st.dragging = false;
    seekTo(Number(bar.value));
  });
  const rate = el('select', {id: 'video-rate', title: t('Speed')},
    ['0.25', '0.5', '1', '2', '4'].map((r) => el('option', {value: r}, I18N.num(r) + '×')));
  rate.value = '1';
  rate.onchange = () => control({do: 'rate', rate: Number(rate.value)});
  const interval = el('input', {type: 'range', id: 'frame-interval', min: '100', max: '5000', step: '100',
    value: String(cfg.debug_frame_interval_ms ?? 1000)});
  const intervalText = el('span', {id: 'frame-interval-text'});
  const showInterval = () => (intervalText.textContent = t('{s} s', {s: I18N.num(Number(interval.value) / 1000, 1)}));
  showInterval();
  interval.oninput = () => {
    cfg.debug_frame_interval_ms = Number(interval.value);
    showInterval();
    save(false);
  };
  const saveBox = el('input', {type: 'checkbox', id: 'save-frames'});
  saveBox.checked = cfg.debug_save_frames === true;
  saveBox.onchange = () => setSaveFrames(saveBox.checked);
  const recordings = el('select', {id: 'recordings'});
  tab.append(
    el('section', {}, el('h3', {}, t('Developer mode')), el('div', {id: 'dev-note', class: 'hint'})),
    el('section', {}, el('h3', {}, t('Video as the picture')),
      el('div', {class: 'hint'}, t('Play a video, or a recording of saved frames, as the picture source: the app reads it as it would the game. Pause on any moment to see its translation; drag the bar to go anywhere in it.')),
      el('div', {class: 'row'}, button('video-open', t('Open a video…'), () => pick(false, t('Open a video…'))), ' ',
        button('recording-open', t('Open a recording…'), () => pick(true, t('Open a recording…')))),
      el('div', {class: 'row'}, recordings, ' ', button('recording-play', t('Play recording'), () => playVideo(recordings.value))),
      el('div', {id: 'video-player', hidden: true},
        el('div', {id: 'video-name'}), bar, el('span', {id: 'video-time'}),
        el('div', {class: 'row'}, button('video-back', '−5s', () => stepBy(-5000), t('5 s back')),
          button('video-prev', '◀|', () => control({do: 'step', frames: -1}), t('One picture back')),
          button('video-play', '▶', () => control({do: 'toggle'}), t('Play / pause')),
          button('video-next', '|▶', () => control({do: 'step', frames: 1}), t('One picture on')),
          button('video-fwd', '+5s', () => stepBy(5000), t('5 s on')), ' ', rate),
        el('div', {id: 'video-status'})),
      button('video-stop', t('Stop and go back to the previous source'), stopVideo)),
    el('section', {}, el('h3', {}, t('Saving frames')),
      el('label', {class: 'switch'}, saveBox, el('span', {}, t('Save frames to disk'))),
      el('div', {class: 'hint', id: 'frames-hint'}, framesHint()),
      el('label', {}, t('Save a frame every'), ' ', interval, ' ', intervalText),
      el('div', {id: 'saver-status'}),
      el('div', {class: 'row'}, button('frames-folder', t('Open frames folder'),
        () => openFolder('open_frames_folder', framesFailed))),
      el('div', {class: 'row'}, button('preview-save', t('Save preview image'), savePreview), ' ',
        button('previews-folder', t('Open previews folder'), () => openFolder('open_previews_folder'))),
      el('div', {class: 'hint', id: 'previews-hint'}, previewsHint()),
      el('div', {id: 'install-id'}, t('Install id (to send a test version of a game page to this PC): {id}', {id: String(cfg.install_id || '—')}))));
  applyDevMode();
  renderPlayer();
  updateSaver(st.saver);
}

// Left and right arrows seek while the player shows in the Debug tab, unless the focus is in a field (the seek bar
// and check boxes don't count).
function onKey(e) {
  if (e.ctrlKey && e.shiftKey && e.altKey && e.code === 'KeyD') {
    e.preventDefault();
    toggleDevMode();
    return;
  }
  if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
  if (!(document.body.dataset.mode === 'setup' && document.body.dataset.tab === 'debug') || $('video-player')?.hidden !== false) return;
  const a = document.activeElement;
  const field = a && a !== document.body && a.id !== 'video-seek' &&
    ((a.tagName === 'INPUT' && a.type !== 'checkbox' && a.type !== 'range') || a.tagName === 'TEXTAREA' ||
      a.tagName === 'SELECT' || a.isContentEditable);
  if (field) return;
  e.preventDefault();
  stepBy(e.key === 'ArrowLeft' ? -5000 : 5000);
}

document.addEventListener('keydown', onKey);
$('rec').addEventListener('click', () => {
  const box = $('save-frames');
  if (box) box.checked = false;
  setSaveFrames(false);
});
listen('frame-saver', updateSaver);
panelHooks.renderDebugForm = renderDebug;
panelHooks.frameSaver = updateSaver;
panelHooks.video = updateVideo;
panelHooks.recordings = updateRecordings;

const DebugTab = {clock, seekTo, stepBy, applyDevMode};
// On window for the page tests, which check its clock.
window.DebugTab = DebugTab;
