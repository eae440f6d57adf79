// The microphone: opened at the first unmute, captured by SDL into a ring, cut into 480-sample frames on the GUI
// thread, cleaned by speexdsp when speech processing is on, and encoded to Opus for the console.

#include <QMetaObject>

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cstring>

#include "controllermanager/controllermanager.h"
#include "sessionlog/sessionlog.h"
#include "streamsession/streamsession.h"

void StreamSession::ToggleMute() {
  rovend_log_t* L = log->GetRovendLog();
  if (!audio_initialised) return;
  if (!mic_connected) {
    InitMic(speech_processing ? 1 : 2, 48000);
    if (!mic) {
      ROVEND_LOGE(L, "Microphone initialization failed, leaving microphone muted");
      return;
    }
    rovend_session_connect_microphone(&session);
    mic_connected = true;
  }
  rovend_session_toggle_microphone(&session, muted);
  muted = !muted;
  const bool now_muted = muted;
  for (Controller* c : std::as_const(controllers)) c->SetDualsenseMic(now_muted);
  if (mic) SDL_PauseAudioDevice(mic, now_muted ? 1 : 0);
  emit MutedChanged();
}

void StreamSession::ReleaseMic() {
  if (mic) SDL_CloseAudioDevice(mic);
  mic = 0;
  mic_frame.clear();
  mic_frame_size = 0;
  mic_frame_fill = 0;
  {
    base::MutexLock lock(mic_ring_mutex);
    mic_ring.Reset(0);
    mic_drain_posted = false;
  }
  mic_cvt_ready = false;
  mic_resampler_buf.clear();
  base::MutexLock lock(echo_mutex);
  echo_cvt_ready = false;
  echo_len = 0;
  echo_block_bytes = 0;
  echo_queue.clear();
}

void StreamSession::StopMicData() { mic_active = false; }

void StreamSession::InitMic(unsigned int channels, unsigned int rate) {
  rovend_log_t* L = log->GetRovendLog();
  ReleaseMic();
  mic_frame_fill = 0;
  mic_frame_size = static_cast<size_t>(channels) * 480 * 2;
  mic_frame.assign(static_cast<size_t>(channels) * 480, 0);
  {
    base::MutexLock lock(mic_ring_mutex);
    mic_ring.Reset(mic_frame_size * 8);
    mic_drain_posted = false;
  }

  if (speech_processing) {
    if (SDL_BuildAudioCVT(&mic_cvt, AUDIO_S16LSB, 1, 48000, AUDIO_S16LSB, 2, 48000) < 0) {
      ROVEND_LOGE(L, "Failed to build mic audio converter: %s", SDL_GetError());
      ReleaseMic();
      return;
    }
    mic_cvt.len = static_cast<int>(mic_frame_size);
    mic_resampler_buf.assign(mic_frame_size * static_cast<size_t>(mic_cvt.len_mult), 0);
    mic_cvt_ready = true;
    SDL_AudioCVT echo;
    if (SDL_BuildAudioCVT(&echo, AUDIO_S16LSB, 2, 48000, AUDIO_S16LSB, 1, 48000) < 0) {
      ROVEND_LOGE(L, "Failed to build echo audio converter: %s", SDL_GetError());
      ReleaseMic();
      return;
    }
    const size_t length = mic_frame_size * static_cast<size_t>(mic_cvt.len_ratio);
    echo.len = static_cast<int>(length);
    base::MutexLock lock(echo_mutex);
    echo_cvt = echo;
    echo_len = length;
    echo_block_bytes = 2 * mic_frame_size;
    echo_cvt_ready = true;
  }

  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(audio_buffer_size / 4);
  want.callback = [](void* user, Uint8* stream, int len) {
    static_cast<StreamSession*>(user)->QueueMicData(stream, static_cast<size_t>(len));
  };
  want.userdata = this;
  SDL_AudioSpec have;
  // "Auto" stands for the system default opened before: a reopen asks for the default again
  if (audio_in_device_name == "Auto") audio_in_device_name.clear();
  QByteArray name = audio_in_device_name.toUtf8();
  mic = SDL_OpenAudioDevice(name.isEmpty() ? nullptr : name.constData(), 1, &want, &have, 0);
  if (!mic) {
    ROVEND_LOGE(L, "Failed to open Microphone '%s': %s", name.constData(), SDL_GetError());
    if (!name.isEmpty()) {
      audio_in_device_name.clear();
      mic = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    } else {
      ReleaseMic();
      return;
    }
    if (!mic) {
      ROVEND_LOGE(L, "Failed to open default Microphone: %s", SDL_GetError());
      ReleaseMic();
      return;
    }
  }
  if (audio_in_device_name.isEmpty()) audio_in_device_name = "Auto";
  name = audio_in_device_name.toUtf8();
  if (have.freq != want.freq || have.format != want.format || have.channels != want.channels)
    ROVEND_LOGW(L, "Microphone '%s' opened with converted format %#x, %u channels @ %u Hz (requested %#x, %u channels @ %u Hz)",
                name.constData(), have.format, have.channels, have.freq, want.format, want.channels, want.freq);
  ROVEND_LOGI(L, "Microphone '%s' opened with %u channels @ %u Hz, buffer size %u", name.constData(), have.channels,
              have.freq, have.size);
}

// SDL's capture thread
void StreamSession::QueueMicData(const uint8_t* data, size_t n) {
  if (!mic_active) return;
  bool warn, post = false;
  {
    base::MutexLock lock(mic_ring_mutex);
    if (mic_ring.Size() == 0 || n == 0) return;
    warn = mic_ring.Write(data, n);
    if (!mic_drain_posted) {
      mic_drain_posted = true;
      post = true;
    }
  }
  if (warn) ROVEND_LOGW(log->GetRovendLog(), "Mic ring buffer overflow, dropping stale captured audio");
  if (post) QMetaObject::invokeMethod(this, [this] { DrainMicRingBuffer(); }, Qt::QueuedConnection);
}

void StreamSession::DrainMicRingBuffer() {
  for (;;) {
    QByteArray chunk;
    {
      base::MutexLock lock(mic_ring_mutex);
      if (mic_ring.Empty()) {
        mic_ring.ClearOverflowLogged();
        mic_drain_posted = false;
        return;
      }
      chunk.resize(static_cast<qsizetype>(mic_ring.Fill()));
      chunk.resize(static_cast<qsizetype>(
          mic_ring.Read(reinterpret_cast<uint8_t*>(chunk.data()), static_cast<size_t>(chunk.size()))));
    }
    if (!mic_active) {
      base::MutexLock lock(mic_ring_mutex);
      mic_drain_posted = false;
      mic_ring.Clear();
      return;
    }
    ReadMic(chunk);
  }
}

void StreamSession::ReadMic(const QByteArray& chunk) {
  if (!mic_active || chunk.isEmpty() || muted || mic_frame_size == 0) return;
  std::vector<int16_t> scratch(mic_frame.size(), 0);
  auto* frame = reinterpret_cast<uint8_t*>(mic_frame.data());
  const auto* in = reinterpret_cast<const uint8_t*>(chunk.constData());
  size_t left = static_cast<size_t>(chunk.size());
  const size_t room = mic_frame_size - mic_frame_fill;
  if (left < room) {
    memcpy(frame + mic_frame_fill, in, left);
    mic_frame_fill += left;
    return;
  }
  memcpy(frame + mic_frame_fill, in, room);
  in += room;
  left -= room;
  mic_frame_fill = 0;
  if (!ProcessMicFrame(scratch.data())) return;
  while (left >= mic_frame_size) {
    memcpy(frame, in, mic_frame_size);
    in += mic_frame_size;
    left -= mic_frame_size;
    if (!ProcessMicFrame(scratch.data())) return;
  }
  memcpy(frame, in, left);
  mic_frame_fill = left;
}

bool StreamSession::ProcessMicFrame(int16_t* scratch) {
  if (!speech_processing) {
    rovend_opus_encoder_frame(mic_frame.data(), &opus_encoder);
    return true;
  }
  QByteArray echo;
  {
    base::MutexLock lock(echo_mutex);
    if (!echo_queue.empty()) {
      echo = std::move(echo_queue.front());
      echo_queue.pop_front();
    }
  }
  if (!echo.isEmpty() && static_cast<size_t>(echo.size()) == mic_frame_size) {
    speex_echo_cancellation(echo_state, mic_frame.data(), reinterpret_cast<const int16_t*>(echo.constData()),
                            scratch);
    speex_preprocess_run(preprocess_state, scratch);
    memcpy(mic_resampler_buf.data(), scratch, mic_frame_size);
  } else {
    speex_preprocess_run(preprocess_state, mic_frame.data());
    memcpy(mic_resampler_buf.data(), mic_frame.data(), mic_frame_size);
  }
  SDL_AudioCVT cvt = mic_cvt;
  cvt.buf = mic_resampler_buf.data();
  cvt.len = static_cast<int>(mic_frame_size);
  if (SDL_ConvertAudio(&cvt) != 0) {
    ROVEND_LOGE(log->GetRovendLog(), "Failed to resample mic audio: %s", SDL_GetError());
    return false;
  }
  rovend_opus_encoder_frame(reinterpret_cast<const int16_t*>(cvt.buf), &opus_encoder);
  return true;
}
