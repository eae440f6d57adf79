#pragma once

// The console streams' sound volume, as both SDL threads play it: a volume in percent becomes a gain on the square
// curve, and each 16-bit sample is multiplied by the gain (exactly, in double), rounded half away from zero and
// limited to 16 bits.
//
//   platform::sdl::apply_gain(samples, platform::sdl::volume_gain(live_volume));

#include <cstdint>
#include <span>

namespace platform::sdl {

// The playing gain of a volume: (min(volume, 100) / 100) squared; 0 at volume 0, 1 at 100 and above.
float volume_gain(std::uint32_t volume);

// One sample times the gain, rounded half away from zero and clamped to -32768..32767.
std::int16_t scale_sample(std::int16_t sample, float gain);

// Every sample scaled; untouched when the gain is 1 (within 2^-23).
void apply_gain(std::span<std::int16_t> samples, float gain);

}  // namespace platform::sdl
