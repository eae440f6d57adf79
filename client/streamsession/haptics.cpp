// The console's haptics: on a wired DualSense's actuators (channels 3 and 4 of its four-channel audio device), or as
// rumble strengths from the loudness of each block on any controller that can rumble.

#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "controllermanager/controllermanager.h"
#include "sessionlog/sessionlog.h"
#include "streamsession/streamsession.h"

namespace {

constexpr size_t kHapticsBlockBytes = 120;  // 10 ms of stereo signed 16-bit at 3000 Hz
constexpr size_t kRumbleQueueMax = 20;

bool IsDualSenseAny(const Controller* c) { return c->IsDualSense() || c->IsDualSenseEdge(); }

int16_t Scaled(int16_t sample, float gain) {
  const float v = static_cast<float>(sample) * gain;
  const long t = static_cast<long>(v);
  return static_cast<int16_t>(std::clamp<long>(t, -32768, 32767));
}

}  // namespace

void StreamSession::InitHaptics() {
  haptics_output = 0;
  haptics_buffer_size = 480;
  haptics_resampler_buf.clear();
  rovend_log_t* L = log->GetRovendLog();
  if (SDL_BuildAudioCVT(&haptics_cvt, AUDIO_S16LSB, 4, 3000, AUDIO_S16LSB, 4, 48000) < 0) {
    ROVEND_LOGE(L, "Failed to build haptics audio converter: %s", SDL_GetError());
    return;
  }
  haptics_cvt.len = 240;
  haptics_resampler_buf.assign(static_cast<size_t>(240) * static_cast<size_t>(haptics_cvt.len_mult), 0);
  haptics_resampler_ready = true;
}

void StreamSession::ConnectHaptics() {
  rovend_log_t* L = log->GetRovendLog();
  if (haptics_output != 0) {
    ROVEND_LOGW(L, "Haptics already connected to an attached DualSense controller, ignoring additional controllers.");
    return;
  }
  if (!haptics_resampler_ready) {
    ROVEND_LOGW(L, "Haptics resampler buf wasn't allocated, can't use haptics.");
    return;
  }
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = 48000;
  want.format = AUDIO_S16LSB;
  want.channels = 4;
  want.samples = static_cast<Uint16>(haptics_buffer_size);
  want.callback = nullptr;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; i++) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (!name || !QString::fromUtf8(name).contains(QLatin1String("Wireless Controller"))) continue;
    SDL_AudioSpec have;
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (dev == 0) {
      ROVEND_LOGE(L, "Could not open SDL Audio Device %s for haptics output: %s", name, SDL_GetError());
      continue;
    }
    SDL_PauseAudioDevice(dev, 0);
    haptics_output = dev;
    ROVEND_LOGI(L, "Haptics Audio Device '%s' opened with %d channels @ %d Hz, buffer size %u (driver=%s)", name,
                have.channels, have.freq, have.size, SDL_GetCurrentAudioDriver());
    static const uint8_t zero[10] = {};
    for (Controller* c : std::as_const(controllers))
      if (IsDualSenseAny(c)) c->SetTriggerEffects(5, zero, 5, zero);
    return;
  }
  ROVEND_LOGW(L, "DualSense features were enabled and a DualSense is connected, but could not find the DualSense audio "
                 "device!");
}

void StreamSession::WaitHaptics() {
  haptics_generation++;
  haptics_retry_index = 0;
  ConnectHaptics();
  if (haptics_output == 0) ScheduleHapticsRetry();
}

void StreamSession::ScheduleHapticsRetry() {
  const bool wired = std::any_of(controllers.cbegin(), controllers.cend(),
                                 [](const Controller* c) { return IsDualSenseAny(c) && !c->IsWireless(); });
  if (!wired || haptics_retry_index >= timings.haptics_retry_ms.size()) return;
  const int delay = timings.haptics_retry_ms[haptics_retry_index++];
  const uint64_t generation = haptics_generation;
  QTimer::singleShot(delay, this, [this, generation] { RetryHaptics(generation); });
}

void StreamSession::RetryHaptics(uint64_t generation) {
  if (generation != haptics_generation) return;
  ConnectHaptics();
  if (haptics_output == 0) ScheduleHapticsRetry();
}

void StreamSession::HapticsDeviceAdded(const QString& name) {
  if (haptics_output != 0 || !haptics_resampler_ready || !name.contains(QLatin1String("Wireless Controller"))) return;
  if (std::any_of(controllers.cbegin(), controllers.cend(), IsDualSenseAny)) WaitHaptics();
}

void StreamSession::DisconnectHaptics() {
  haptics_generation++;
  const SDL_AudioDeviceID dev = haptics_output.exchange(0);
  if (dev) SDL_CloseAudioDevice(dev);
}

void StreamSession::PushHapticsFrame(const uint8_t* data, size_t size) {
  rovend_log_t* L = log->GetRovendLog();
  if (size == 0) {
    ROVEND_LOGW(L, "Received empty haptics frame");
    return;
  }
  if (size % 4 != 0) {
    ROVEND_LOGE(L, "Haptics audio has invalid size: %zu", size);
    return;
  }
  if (sdeck && sdeck_haptics_pending >= 1 && steamdeck_haptics)
    PushSdeckHaptics(data, size);
  else if (haptics_output != 0)
    PushDualSenseHaptics(data, size);
  else if (rumble_haptics_intensity != RumbleHapticsIntensity::Off)
    PushRumbleHaptics(data, size);
}

// The converter buffer holds one 10 ms block: a longer block goes through in pieces of that size.
void StreamSession::PushDualSenseHaptics(const uint8_t* data, size_t size) {
  rovend_log_t* L = log->GetRovendLog();
  if (haptic_intensity_code < 0) return;
  if (!haptics_resampler_ready) {
    ROVEND_LOGE(L, "Haptics output is active without a resampler buffer");
    return;
  }
  const SDL_AudioDeviceID dev = haptics_output;
  const float gain = haptic_override;
  const bool unchanged = gain > 0.99f && gain < 1.01f;
  for (size_t at = 0; at < size; at += kHapticsBlockBytes) {
    const size_t piece = std::min(kHapticsBlockBytes, size - at);
    SDL_AudioCVT cvt = haptics_cvt;
    cvt.buf = haptics_resampler_buf.data();
    cvt.len = static_cast<int>(piece * 2);
    for (size_t k = 0; k < piece / 4; k++) {
      int16_t lr[2];
      memcpy(lr, data + at + 4 * k, 4);
      if (!unchanged) {
        lr[0] = Scaled(lr[0], gain);
        lr[1] = Scaled(lr[1], gain);
      }
      memset(cvt.buf + 8 * k, 0, 4);
      memcpy(cvt.buf + 8 * k + 4, lr, 4);
    }
    if (SDL_ConvertAudio(&cvt) != 0) {
      ROVEND_LOGE(L, "Failed to resample haptics audio: %s", SDL_GetError());
      return;
    }
    if (SDL_GetQueuedAudioSize(dev) > 48 * haptics_buffer_size) SDL_ClearQueuedAudio(dev);
    if (haptics_recorder) haptics_recorder(cvt.buf, static_cast<size_t>(cvt.len_cvt));
    if (SDL_QueueAudio(dev, cvt.buf, static_cast<Uint32>(cvt.len_cvt)) < 0)
      ROVEND_LOGE(L, "Failed to submit haptics audio to device: %s", SDL_GetError());
  }
}

void StreamSession::PushRumbleHaptics(const uint8_t* data, size_t size) {
  const size_t n = size / 4;
  int32_t left_sum = 0, right_sum = 0;
  for (size_t k = 0; k < n; k++) {
    int16_t lr[2];
    memcpy(lr, data + 4 * k, 4);
    left_sum += 2 * std::abs(static_cast<int32_t>(lr[0]));
    right_sum += 2 * std::abs(static_cast<int32_t>(lr[1]));
  }
  const int32_t left = left_sum / static_cast<int32_t>(n), right = right_sum / static_cast<int32_t>(n);
  const auto scale = [this](int32_t v) -> uint32_t {
    int64_t s = v;
    switch (rumble_haptics_intensity) {
      case RumbleHapticsIntensity::VeryWeak: s /= 5; break;
      case RumbleHapticsIntensity::Weak: s /= 2; break;
      case RumbleHapticsIntensity::Strong: s *= 2; break;
      case RumbleHapticsIntensity::VeryStrong: s *= 5; break;
      default: break;
    }
    s = std::min<int64_t>(s, 65535);
    if (s >= 1 && s <= 511) s = 512;
    return static_cast<uint32_t>(s);
  };
  uint32_t l = 0, r = 0;
  if (left > 100) {
    l = scale(left);
    r = right > 100 ? scale(right) : 0;
  } else if (right > 100) {
    r = scale(right);
  } else {
    return;
  }
  if (rumble_controllers > 0) emit RumbleHapticPushed(static_cast<uint16_t>(std::max(l, r)));
}

void StreamSession::ConnectRumbleHaptics() {
  if (rumble_connected) return;
  rumble_queue.clear();
  connect(this, &StreamSession::RumbleHapticPushed, this, &StreamSession::QueueRumbleHaptics);
  rumble_timer = new QTimer(this);
  connect(rumble_timer, &QTimer::timeout, this, &StreamSession::RumbleTick);
  rumble_timer->start(timings.rumble_tick_ms);
  rumble_connected = true;
}

// Bounded: the oldest strength goes when the GUI thread falls behind.
void StreamSession::QueueRumbleHaptics(uint16_t strength) {
  if (!rumble_connected) return;
  if (rumble_queue.size() >= kRumbleQueueMax) rumble_queue.pop_front();
  rumble_queue.push_back(strength);
}

void StreamSession::RumbleTick() {
  uint32_t sum = 0;
  for (int i = 0; i < 3 && !rumble_queue.empty(); i++) {
    sum += rumble_queue.front();
    rumble_queue.pop_front();
  }
  const uint16_t strength = static_cast<uint16_t>(sum / 3);
  if (strength != 0 || last_rumble_nonzero) {
    for (Controller* c : std::as_const(controllers))
      if (CanRumble(c)) c->SetHapticRumble(strength, strength);
  }
  last_rumble_nonzero = sum > 2;
}

bool StreamSession::CanRumble(const Controller* c) const {
  return sdeck_haptics_pending > 0 || (!c->IsHandheld() && (!sdeck_present || !c->IsSteamVirtualUnmasked()));
}

void StreamSession::CountRumbleControllers() {
  rumble_controllers = static_cast<int>(
      std::count_if(controllers.cbegin(), controllers.cend(), [this](const Controller* c) { return CanRumble(c); }));
}
