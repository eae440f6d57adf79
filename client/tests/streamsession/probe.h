// A look at a session's sound and microphone internals, and the library's stream thread played by a test thread:
// the audio header and Opus frames handed to the session's audio sink.
#pragma once

#include <opus/opus.h>

#include <cmath>
#include <thread>
#include <vector>

#include "streamsession/streamsession.h"

class StreamSessionProbe {
 public:
  explicit StreamSessionProbe(StreamSession& session) : s(session) {}
  void InitMic(unsigned int channels) { s.InitMic(channels, 48000); }
  void SetMuted(bool muted) { s.muted = muted; }
  void ReadMic(const QByteArray& chunk) { s.ReadMic(chunk); }
  size_t MicFill() const { return s.mic_frame_fill; }
  SDL_AudioDeviceID MicDevice() const { return s.mic; }
  std::vector<size_t> EchoBlocks() {
    base::MutexLock lock(s.echo_mutex);
    std::vector<size_t> sizes;
    for (const QByteArray& b : s.echo_queue) sizes.push_back(static_cast<size_t>(b.size()));
    return sizes;
  }
  size_t RingFill() {
    base::MutexLock lock(s.audio_ring_mutex);
    return s.audio_ring.Fill();
  }
  void StopDrain() { s.StopAudioOutDrainThread(); }
  int SdeckHapticsPending() const { return s.sdeck_haptics_pending; }
  // Haptics blocks as the library's stream thread hands them (here on the calling thread).
  void PushHaptics(const std::vector<uint8_t>& block) { s.PushHapticsFrame(block.data(), block.size()); }
  void RumbleTick() { s.RumbleTick(); }
  size_t RumbleQueue() const { return s.rumble_queue.size(); }
  bool HasSdeckWorker() const { return s.sdeck_haptics_worker != nullptr; }
  bool SdeckWorkerStarted() {
    if (!s.sdeck_haptics_worker) return false;
    bool started = false;
    QMetaObject::invokeMethod(
        s.sdeck_haptics_worker, [&] { started = s.sdeck_haptics_worker->started(); }, Qt::BlockingQueuedConnection);
    return started;
  }
  void MotionReset() {
    rovend_event_t event{};
    event.type = ROVEND_EVENT_MOTION_RESET;
    s.Event(&event);
  }
  void SendState() { s.SendFeedbackState(); }
  SDL_AudioDeviceID HapticsDevice() const { return s.haptics_output; }
  void Event(rovend_event_t* event) { s.Event(event); }
  void Push(std::vector<int16_t> pcm, size_t frames) {
    std::thread([&] { s.PushAudioFrame(pcm.data(), frames); }).join();
  }

 private:
  StreamSession& s;
};

namespace stream_test {

// The stream thread's share of the sound: the header, then Opus frames, through the sink the session installed.
inline void SinkHeader(StreamSession& s, uint8_t channels) {
  std::thread([&] {
    rovend_audio_header_t h;
    rovend_audio_header_set(&h, channels, 16, 48000, 480);
    rovend_audio_sink_t& sink = s.GetRovendSession()->audio_sink;
    sink.header_cb(&h, sink.user);
  }).join();
}
inline void SinkFrames(StreamSession& s, const std::vector<std::vector<uint8_t>>& packets,
                       const std::function<void()>& before = nullptr, const std::function<void()>& after = nullptr) {
  std::thread([&] {
    if (before) before();
    rovend_audio_sink_t& sink = s.GetRovendSession()->audio_sink;
    for (auto p : packets) sink.frame_cb(p.data(), p.size(), sink.user);
    if (after) after();
  }).join();
}

// Stereo 48 kHz sine, interleaved.
inline std::vector<int16_t> Sine(double hz, size_t frames, int channels = 2, double amplitude = 8000.0,
                                 size_t start = 0) {
  std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++)
      pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(start + i) / 48000.0));
  return pcm;
}

// 10 ms Opus packets of a stereo sine, 80 bytes each (constant bitrate).
inline std::vector<std::vector<uint8_t>> OpusSine(double hz, int packets) {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(64000));
  opus_encoder_ctl(enc, OPUS_SET_VBR(0));
  std::vector<std::vector<uint8_t>> out;
  for (int p = 0; p < packets; p++) {
    const std::vector<int16_t> pcm = Sine(hz, 480, 2, 8000.0, static_cast<size_t>(p) * 480);
    std::vector<uint8_t> buf(400);
    const int n = opus_encode(enc, pcm.data(), 480, buf.data(), static_cast<opus_int32>(buf.size()));
    buf.resize(static_cast<size_t>(std::max(n, 0)));
    out.push_back(buf);
  }
  opus_encoder_destroy(enc);
  return out;
}

// What a fresh decoder makes of the packets, as bytes.
inline QByteArray OpusDecode(const std::vector<std::vector<uint8_t>>& packets, int channels = 2) {
  int err = 0;
  OpusDecoder* dec = opus_decoder_create(48000, channels, &err);
  QByteArray out;
  std::vector<int16_t> pcm(static_cast<size_t>(5760 * channels));
  for (auto& p : packets) {
    const int n = opus_decode(dec, p.data(), static_cast<opus_int32>(p.size()), pcm.data(), 5760, 0);
    out.append(reinterpret_cast<const char*>(pcm.data()), static_cast<qsizetype>(n) * channels * 2);
  }
  opus_decoder_destroy(dec);
  return out;
}

// Frequency of a mono or interleaved signal's first channel from its rising zero crossings.
inline double Frequency(const std::vector<int16_t>& pcm, int channels) {
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = static_cast<size_t>(channels); i < pcm.size(); i += static_cast<size_t>(channels)) {
    if (pcm[i - static_cast<size_t>(channels)] < 0 && pcm[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      crossings++;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * 48000.0 / (static_cast<double>(last - first) / channels);
}

}  // namespace stream_test
