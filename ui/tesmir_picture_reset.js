// The Source tab's picture reset.
// Started once by main.js; does nothing when its elements are missing from the page. All words are Persian;
// texts from the site go into the page as text, never as markup.
import {cfg, el, saveNow} from './app.js';
import {renderStreaming, renderTiming} from './panels.js';
import {tsPs5Quality} from './tesmir_ps5.js';

export function startPictureReset() {
  const box = document.getElementById('ts-pic-reset');
  if (!box) return;
  box.hidden = false;
  const button = el('button', {type: 'button', class: 'tesmir-btn tesmir-btn-mid'}, 'برگرداندن تنظیمات تصویر به حالت پیشنهادی');
  const msg = el('span', {id: 'ts-pic-reset-msg', class: 'muted small'});
  box.replaceChildren(button, msg);
  button.onclick = () => {
    if (!cfg) return;
    Object.assign(cfg, {
      ps5_resolution: 1080, stream_fps: 30, stream_bitrate_kbps: 0, stream_codec: 'h264', stream_decoder: 'hardware',
      stream_read_fps: 0, stream_threaded: false, stream_fast_recovery: false, stream_stats: false, xbox_resolution: 1,
      preview_fps: 30,
    });
    saveNow();
    renderStreaming();
    renderTiming();
    tsPs5Quality(1080, 30);
    // The console's stream is started again with these; a window or a card reads on as it was.
    const stream = ['ps5:', 'xbox:'].some((p) => String(cfg.window_title ?? '').startsWith(p));
    msg.textContent = '✓ برگشت: \u20661080p\u2069، ۳۰ فریم، کارت گرافیک.' + (stream ? ' بازی چند ثانیه دیگر دوباره وصل می‌شود.' : '');
  };
}
