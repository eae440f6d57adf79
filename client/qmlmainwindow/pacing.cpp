// Timer-owned playback: the grid of deadlines on which frames are drawn when a frame mixer plays the stream, and the
// wakes of the two pacer threads.
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include "qmlmainwindow/qmlmainwindow.h"

std::int64_t buffered_interval_us(bool mixer_pacing, double refresh_rate_hz, double stream_frame_interval_ms) {
  double ms = stream_frame_interval_ms;
  if (mixer_pacing) ms = refresh_rate_hz > 1.0 ? 1000.0 / refresh_rate_hz : 16.666666666666668;
  if (ms <= 1.0) ms = 1.0;
  return static_cast<std::int64_t>(ms * 1000.0);
}

void QmlMainWindow::setStreamMaxFPS(unsigned int fps) {
  stream_frame_interval_ms_ = fps == 0 ? 16.6667 : 1000.0 / fps;
  frame_interval_ms_.store(stream_frame_interval_ms_);
}

void QmlMainWindow::handleBufferedPlaybackWake(long long) {
  buffered_wake_pending_.store(1);
  scheduleBufferedUpdate(Timer);
}

void QmlMainWindow::handleDeferredPresentWake(long long fire_time) {
  if (deferred_present_pending_.exchange(0) == 0) return;
  bool scheduled;
  {
    std::lock_guard lock(schedule_mutex_);
    scheduled = render_scheduled_;
  }
  if (!scheduled && render_active_.load() == 0) {
    scheduleUpdate(false, VSync);
    return;
  }
  deferred_present_pending_.store(1);
  if (deferred_pacer_) deferred_pacer_->armWake(fire_time + 1000);
}

void QmlMainWindow::scheduleBufferedUpdate(UpdateRequestReason reason) {
  if (QThread::currentThread() != thread()) {
    postToWindow([this, reason] { scheduleBufferedUpdate(reason); });
    return;
  }
  if (!buffered_pacer_) return;
  const bool mixer_pacing = session_attached_ != 0 && frame_mixer_active_ != 0;
  const QScreen* s = screen();
  const std::int64_t interval =
      buffered_interval_us(mixer_pacing, s ? s->refreshRate() : 0.0, stream_frame_interval_ms_);
  const std::int64_t now_us = now();
  const std::int64_t previous_interval = buffered_interval_us_;
  if (interval != buffered_interval_us_ || buffered_deadline_us_ == 0) {
    buffered_interval_us_ = interval;
    const std::int64_t anchor = last_swap_us_.load();
    buffered_deadline_us_ = (anchor > 0 ? anchor : now_us) + interval;
  }
  auto move_past_now = [&] {
    buffered_deadline_us_ += interval * ((now_us - buffered_deadline_us_) / interval + 1);
  };
  if (!mixer_pacing) {
    if (now_us < buffered_deadline_us_) {
      buffered_pacer_->armWake(buffered_deadline_us_);
      return;
    }
    move_past_now();
    scheduleUpdate(false, reason);
    return;
  }
  if (buffered_pacer_->armedAndRunning() && interval == previous_interval) return;
  if (render_active_.load() != 0 || now_us < buffered_deadline_us_) {
    buffered_pacer_->armWake(buffered_deadline_us_);
    return;
  }
  move_past_now();
  if (reason == Timer && pending_frame_present_.load() == 0) {
    int frames;
    {
      std::lock_guard lock(queue_mutex_);
      frames = queue_frame_count_.load();
    }
    if (frames == 0 && quick_need_sync_.load() == 0 && quick_scene_dirty_.load() == 0 &&
        placebo_reset_queued_.load() == 0) {
      buffered_pacer_->armWake(buffered_deadline_us_);
      return;
    }
  }
  buffered_pacer_->armWake(buffered_deadline_us_);
  if (buffered_wake_pending_.exchange(0) != 0) scheduleUpdate(false, reason);
}
