// The stream's sound on the SDL thread: the gain of the live volume (its curve and the scaling of decoded samples are
// platform::sdl's, shared with the PS5 stream), and the queued playback device with its backlog cap.
//
//   auto dev = xbox::play::open_sdl_sound();          // after SDL's audio subsystem started
//   xbox::play::play_pcm(dev ? dev->get() : nullptr, live, std::move(samples));
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "xbox/transport/live.h"

namespace xbox::play {

// More than this queued on the device (150 ms of 48 kHz stereo 16-bit sound) throws the backlog away.
inline constexpr std::uint32_t kMaxQueuedBytes = 28800;

// The live volume's gain (platform::sdl::volume_gain); 0 while the sound is off.
float gain(const transport::XboxLiveFlags& live);

// A queued playback device as play_pcm drives it.
class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  virtual std::uint32_t queued_bytes() = 0;
  virtual void clear() = 0;
  virtual void queue(std::span<const std::int16_t> samples) = 0;  // errors are ignored
};

// One block of interleaved stereo samples: dropped without a device; the queue cleared (and the block dropped) while
// the sound is off or at gain 0; otherwise scaled unless the gain is 1, the backlog cleared when it is over the cap,
// and queued.
void play_pcm(SoundDevice* device, const transport::XboxLiveFlags& live, std::vector<std::int16_t> samples);

// The default output at 48000 Hz, stereo, signed 16-bit little-endian, 512-frame buffers, already playing; the error
// is SDL's text. SDL's audio subsystem must be running on the calling thread.
base::Result<std::unique_ptr<SoundDevice>> open_sdl_sound();

}  // namespace xbox::play
