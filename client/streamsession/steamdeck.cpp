// The Steam Deck's built-in controls in a session: the 4 ms poll of its motion sensors into the Steam Deck controller
// state, the console's motion reset, and the haptics worker that plays the console's haptics on its actuators.

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "rovend/time.h"
#include "sessionlog/sessionlog.h"
#include "streamsession/streamsession.h"

namespace {

void SdeckEventCb(sdeck_event_t* event, void* user) { static_cast<StreamSession*>(user)->HandleSDeckEvent(event); }

}  // namespace

void StreamSession::InitSdeck(sdeck_t* handle) {
  rovend_log_t* L = log->GetRovendLog();
  sdeck = handle;
  sdeck_present = handle != nullptr;
  if (!handle) {
    ROVEND_LOGI(L, "Steam Deck not found ... Steam Deck native features disabled\n\n");
    return;
  }
  ROVEND_LOGI(L, "Connected Steam Deck ... gyro online\n\n");
  rovend_accel_new_zero_set_inactive(&sdeck_accel_zero, false);
  rovend_accel_new_zero_set_inactive(&sdeck_real_accel, true);
  rovend_orientation_tracker_init(&sdeck_tracker);
  sdeck_motion_changed = true;
  sdeck_poll_timer = new QTimer(this);
  connect(sdeck_poll_timer, &QTimer::timeout, this, &StreamSession::PollSdeck);
  sdeck_poll_timer->start(timings.sdeck_poll_ms);
}

void StreamSession::PollSdeck() {
  sdeck_t* handle = sdeck;
  if (!handle) return;
  std::unique_lock<std::mutex> lock(sdeck_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;  // the haptics worker is writing
  sdeck_read(handle, SdeckEventCb, this);
  lock.unlock();
  if (!sdeck_motion_changed) return;
  rovend_orientation_tracker_apply_to_controller_state(&sdeck_tracker, &sdeck_state);
  SendFeedbackState();
  sdeck_motion_changed = false;
}

void StreamSession::HandleSDeckEvent(sdeck_event_t* event) {
  rovend_log_t* L = log->GetRovendLog();
  if (!sdeck) {
    ROVEND_LOGI(L, "Steam Deck was disconnected! Skipping stale events...\n");
    return;
  }
  if (event->type == 1) {
    if (event->enabled)
      ROVEND_LOGI(L, "Gyro enabled for Steam Deck");
    else
      ROVEND_LOGE(L, "Gyro could not be enabled for Steam Deck");
    return;
  }
  if (event->type != 0) return;
  float ax = event->accel_x, ay = event->accel_y, az = event->accel_z;
  float gx = event->gyro_x, gy = event->gyro_y, gz = event->gyro_z;
  if (gyro_inverted) {
    std::tie(ay, az) = std::pair{-az, ay};
    std::tie(gy, gz) = std::pair{-gz, gy};
  }
  rovend_accel_new_zero_set_active(&sdeck_real_accel, ax, ay, az, true);
  sdeck_gyro = {gx, gy, gz};
  rovend_orientation_tracker_update(&sdeck_tracker, gx, gy, gz, ax, ay, az, &sdeck_accel_zero, false,
                                    static_cast<uint32_t>(rovend_time_now_monotonic_us()));
  sdeck_motion_changed = true;
}

// The console's motion reset: the latest reading (less 1 on y) becomes the zero point.
void StreamSession::ResetSdeckMotion() {
  if (!sdeck) return;
  rovend_accel_new_zero_set_active(&sdeck_accel_zero, sdeck_real_accel.accel_x, sdeck_real_accel.accel_y,
                                   sdeck_real_accel.accel_z, false);
  rovend_orientation_tracker_init(&sdeck_tracker);
  rovend_orientation_tracker_update(&sdeck_tracker, sdeck_gyro[0], sdeck_gyro[1], sdeck_gyro[2],
                                    sdeck_real_accel.accel_x, sdeck_real_accel.accel_y, sdeck_real_accel.accel_z,
                                    &sdeck_accel_zero, false, static_cast<uint32_t>(rovend_time_now_monotonic_us()));
  rovend_orientation_tracker_apply_to_controller_state(&sdeck_tracker, &sdeck_state);
}

void StreamSession::ConnectSdeckHaptics() {
  if (!steamdeck_haptics || !sdeck || sdeck_haptics_thread) return;
  static const int registered = qRegisterMetaType<haptic_packet_t>("haptic_packet_t");
  (void)registered;
  sdeck_haptics_thread = new QThread(this);
  sdeck_haptics_worker = new SdeckHapticsWorker(sdeck, &sdeck_mutex, log->GetRovendLog(), sdeck_haptics_calls);
  sdeck_haptics_worker->moveToThread(sdeck_haptics_thread);
  connect(sdeck_haptics_thread, &QThread::started, sdeck_haptics_worker, &SdeckHapticsWorker::Start);
  connect(this, &StreamSession::SdeckHapticPushed, sdeck_haptics_worker, &SdeckHapticsWorker::PushPackets,
          Qt::QueuedConnection);
  connect(sdeck_haptics_worker, &SdeckHapticsWorker::StartFailed, this, &StreamSession::StopSdeckHaptics,
          Qt::QueuedConnection);
  sdeck_haptics_thread->start(QThread::TimeCriticalPriority);
}

void StreamSession::StopSdeckHaptics() {
  if (!sdeck_haptics_thread) return;
  QThread* thread = sdeck_haptics_thread;
  if (SdeckHapticsWorker* worker = sdeck_haptics_worker) {
    QMetaObject::invokeMethod(
        worker,
        [worker, thread] {
          worker->Clear();
          delete worker;
          thread->quit();
        },
        Qt::QueuedConnection);
  } else {
    thread->quit();
  }
  thread->wait();
  sdeck_haptics_thread = nullptr;
  sdeck_haptics_worker = nullptr;
  delete thread;
}

// Library stream thread: the block split into its left and right samples with the session's gain.
void StreamSession::PushSdeckHaptics(const uint8_t* data, size_t size) {
  if (haptic_intensity_code < 0 || haptic_override < 0.01f) return;
  if (size != 120) {
    ROVEND_LOGE(log->GetRovendLog(), "Haptic audio of incompatible size: %zu", size);
    return;
  }
  const float gain = rumble_multiplier * haptic_override;
  haptic_packet_t left{}, right{};
  left.timestamp = right.timestamp = rovend_time_now_monotonic_us() / 1000;
  for (size_t k = 0; k < 30; k++) {
    int16_t lr[2];
    memcpy(lr, data + 4 * k, 4);
    const auto scaled = [gain](int16_t v) {
      return static_cast<int16_t>(std::clamp<long>(static_cast<long>(static_cast<float>(v) * gain), -32768, 32767));
    };
    left.haptic_buf[k] = scaled(lr[0]);
    right.haptic_buf[k] = scaled(lr[1]);
  }
  emit SdeckHapticPushed(left, right);
}
