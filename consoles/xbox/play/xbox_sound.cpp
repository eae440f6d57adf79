/*
 * Scales decoded samples by the live volume and feeds them to a queued SDL device, dropping sound
 * that would play too late.
 */
#include "xbox/play/xbox_sound.h"

#include <SDL2/SDL.h>

#include "sdl/volume.h"

namespace xbox::play {

float gain(const transport::XboxLiveFlags& live) {
  return live.sound_on.load() ? platform::sdl::volume_gain(live.volume()) : 0.0f;
}

void play_pcm(SoundDevice* device, const transport::XboxLiveFlags& live, std::vector<std::int16_t> samples) {
  if (device == nullptr) return;
  const float g = gain(live);
  if (g == 0.0f) {
    // Clearing silences what is already queued at once, not after it has played out.
    device->clear();
    return;
  }
  platform::sdl::apply_gain(samples, g);
  // Checked before the new block is added, so the queue can pass the cap by one block: at 28800
  // bytes a 3840-byte block still goes in, and the next call clears all 32640.
  if (device->queued_bytes() > kMaxQueuedBytes) device->clear();
  device->queue(samples);
}

namespace {

class SdlSound final : public SoundDevice {
 public:
  explicit SdlSound(SDL_AudioDeviceID id) : id_(id) {}
  ~SdlSound() override { SDL_CloseAudioDevice(id_); }
  std::uint32_t queued_bytes() override { return SDL_GetQueuedAudioSize(id_); }
  void clear() override { SDL_ClearQueuedAudio(id_); }
  void queue(std::span<const std::int16_t> samples) override {
    if (samples.empty()) return;
    (void)SDL_QueueAudio(id_, samples.data(), static_cast<Uint32>(samples.size() * sizeof(std::int16_t)));
  }

 private:
  SDL_AudioDeviceID id_;
};

}  // namespace

base::Result<std::unique_ptr<SoundDevice>> open_sdl_sound() {
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.channels = 2;
  want.format = AUDIO_S16LSB;
  want.samples = 512;
  SDL_AudioSpec have{};
  // With no allowed changes SDL converts to the wanted format itself, so `have` needs no check.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) return base::Error(SDL_GetError());
  // SDL opens devices paused.
  SDL_PauseAudioDevice(id, 0);
  return std::unique_ptr<SoundDevice>(std::make_unique<SdlSound>(id));
}

}  // namespace xbox::play
