// Sound out: the console's decoded PCM, scaled by the volume, into a byte ring that a drain thread empties into an
// SDL playback device in queue mode, keeping about two buffers queued in SDL.

#include <QMetaObject>

#include <algorithm>
#include <cstring>

#include "sessionlog/sessionlog.h"
#include "streamsession/streamsession.h"

void StreamSession::InitAudio(unsigned int channels, unsigned int rate) {
  rovend_log_t* L = log->GetRovendLog();
  StopAudioOutDrainThread();
  audio_initialised = true;
  if (start_mic_unmuted) ToggleMute();

  CloseAudioOut();
  {
    base::MutexLock lock(audio_ring_mutex);
    audio_ring.Reset(0);
  }

  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(channels ? audio_buffer_size / (channels * 2) : 0);
  want.callback = nullptr;
  audio_out_bytes_per_frame = channels * 2;

  SDL_AudioSpec have;
  // "Auto" stands for the system default opened before: a reopen asks for the default again
  if (audio_out_device_name == "Auto") audio_out_device_name.clear();
  QByteArray name = audio_out_device_name.toUtf8();
  SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(name.isEmpty() ? nullptr : name.constData(), 0, &want, &have, 0);
  if (!device) {
    ROVEND_LOGE(L, "Failed to open Audio Output Device '%s': %s", name.constData(), SDL_GetError());
    if (name.isEmpty()) return;
    audio_out_device_name.clear();
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
      ROVEND_LOGE(L, "Failed to open default Audio Output Device: %s", SDL_GetError());
      return;
    }
  }
  if (audio_out_device_name.isEmpty()) audio_out_device_name = "Auto";
  name = audio_out_device_name.toUtf8();
  if (have.freq != want.freq || have.format != want.format || have.channels != want.channels)
    ROVEND_LOGW(L, "Audio output '%s' opened with converted format %#x, %u channels @ %u Hz (requested %#x, %u channels @ %u Hz)",
                name.constData(), have.format, have.channels, have.freq, want.format, want.channels, want.freq);
  {
    base::MutexLock lock(audio_ring_mutex);
    audio_ring.Reset(static_cast<size_t>(audio_buffer_size) * 8);
  }
  {
    std::lock_guard<std::mutex> lock(audio_device_mutex);
    audio_out = device;
  }
  SDL_PauseAudioDevice(device, 0);
  audio_out_ready = true;
  StartAudioOutDrainThread();
  ROVEND_LOGI(L, "Audio Device '%s' opened with %u channels @ %d Hz, buffer size %u", name.constData(), have.channels,
              have.freq, have.size);
}

void StreamSession::CloseAudioOut() {
  audio_out_ready = false;
  std::lock_guard<std::mutex> lock(audio_device_mutex);
  if (audio_out) SDL_CloseAudioDevice(audio_out);
  audio_out = 0;
}

// SDL holding more than three buffers: the latency is cut back by dropping what is queued, in SDL and in the ring.
// The stream thread calls it under audio_device_mutex (the GUI thread may be reopening the device); the drain thread
// without it (the device never changes while the drain thread runs).
// True when it cleared: the caller then empties the ring.
bool StreamSession::ClearAudioQueueIfLate(SDL_AudioDeviceID device) {
  if (!device || SDL_GetQueuedAudioSize(device) <= 3 * audio_buffer_size) return false;
  SDL_ClearQueuedAudio(device);
  ROVEND_LOGW(log->GetRovendLog(), "Audio queue exceeded latency threshold, clearing queued audio");
  return true;
}

void StreamSession::PushAudioFrame(int16_t* buf, size_t samples_count) {
  // (the volume is read once a block: the setting may move it meanwhile)
  const int32_t volume = audio_volume.load(std::memory_order_relaxed);
  if (!audio_out_ready || volume == 0) return;
  const size_t size = samples_count * audio_out_bytes_per_frame;
  QByteArray block(static_cast<qsizetype>(size), '\0');
  bool late;
  {
    std::lock_guard<std::mutex> lock(audio_device_mutex);
    late = ClearAudioQueueIfLate(audio_out);
  }
  if (late) {
    base::MutexLock lock(audio_ring_mutex);
    audio_ring.Clear();
  }
  auto* out = reinterpret_cast<uint8_t*>(block.data());
  if (volume < SDL_MIX_MAXVOLUME)
    SDL_MixAudioFormat(out, reinterpret_cast<const uint8_t*>(buf), AUDIO_S16LSB, static_cast<Uint32>(size), volume);
  else
    memcpy(out, buf, size);

  if (speech_processing && !muted) {
    base::MutexLock lock(echo_mutex);
    if (echo_cvt_ready) {
      if (size != echo_block_bytes) {
        const size_t expected = echo_block_bytes;
        lock.unlock();
        ROVEND_LOGW(log->GetRovendLog(), "Skipping echo reference frame with unexpected size %d, expected %u",
                    static_cast<int>(size), static_cast<unsigned>(expected));
      } else {
        SDL_AudioCVT cvt = echo_cvt;
        std::vector<uint8_t> converted(static_cast<size_t>(echo_len) * static_cast<size_t>(cvt.len_mult));
        lock.unlock();
        memcpy(converted.data(), out, size);
        cvt.buf = converted.data();
        cvt.len = static_cast<int>(size);
        if (SDL_ConvertAudio(&cvt) != 0) {
          // the block is still played; only the echo reference is lost
          ROVEND_LOGE(log->GetRovendLog(), "Failed to resample echo audio: %s", SDL_GetError());
        } else {
          QByteArray mono(reinterpret_cast<const char*>(cvt.buf), cvt.len_cvt);
          lock.lock();
          if (echo_queue.size() >= 40) echo_queue.pop_front();
          echo_queue.push_back(std::move(mono));
        }
      }
    }
  }
  QueueAudioOutData(out, size);
}

void StreamSession::QueueAudioOutData(const uint8_t* data, size_t n) {
  bool warn;
  {
    base::MutexLock lock(audio_ring_mutex);
    if (audio_ring.Size() == 0 || n == 0) return;
    warn = audio_ring.Write(data, n);
  }
  if (warn) ROVEND_LOGW(log->GetRovendLog(), "Audio output ring overflow, dropping stale queued audio");
  {
    base::MutexLock lock(drain_mutex);
    drain_wake = true;
  }
  drain_cond.notify_one();
}

void StreamSession::StartAudioOutDrainThread() {
  base::MutexLock lock(drain_mutex);
  if (drain_running) return;
  drain_running = true;
  drain_wake = false;
  drain_thread = std::make_unique<std::thread>([this] { AudioOutDrainThreadMain(); });
}

void StreamSession::StopAudioOutDrainThread() {
  std::unique_ptr<std::thread> thread;
  {
    base::MutexLock lock(drain_mutex);
    if (!drain_running) return;
    thread = std::move(drain_thread);
    drain_running = false;
    drain_wake = true;
  }
  drain_cond.notify_one();
  if (thread && thread->joinable()) thread->join();
}

void StreamSession::AudioOutDrainThreadMain() {
  base::MutexLock lock(drain_mutex);
  while (drain_running) {
    drain_cond.wait(lock, [this]() QV_REQUIRES(drain_mutex) { return drain_wake; });
    if (!drain_running) return;
    drain_wake = false;
    lock.unlock();
    for (;;) {
      DrainAudioOutRingBuffer();
      bool idle;
      {
        base::MutexLock ring_lock(audio_ring_mutex);
        idle = audio_out == 0 || audio_ring.Empty();
      }
      lock.lock();
      if (idle || !drain_running) break;
      drain_cond.wait_for(lock, std::chrono::milliseconds(4));
      if (!drain_running) break;
      drain_wake = false;
      lock.unlock();
    }
  }
}

void StreamSession::DrainAudioOutRingBuffer() {
  std::vector<uint8_t> chunk;
  while (audio_out) {
    if (ClearAudioQueueIfLate(audio_out)) {
      base::MutexLock lock(audio_ring_mutex);
      audio_ring.Clear();
    }
    const Uint32 queued = SDL_GetQueuedAudioSize(audio_out);
    if (queued >= 2 * audio_buffer_size) return;
    {
      base::MutexLock lock(audio_ring_mutex);
      if (audio_ring.Empty()) {
        audio_ring.ClearOverflowLogged();
        return;
      }
      chunk.resize(2 * audio_buffer_size - queued);
      chunk.resize(audio_ring.Read(chunk.data(), chunk.size()));
    }
    if (SDL_QueueAudio(audio_out, chunk.data(), static_cast<Uint32>(chunk.size())) != 0) {
      ROVEND_LOGE(log->GetRovendLog(), "Failed to queue audio frame: %s", SDL_GetError());
      SDL_ClearQueuedAudio(audio_out);
      return;
    }
  }
}
