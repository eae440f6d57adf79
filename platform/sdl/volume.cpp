#include "sdl/volume.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::sdl {

float volume_gain(std::uint32_t volume) {
  const float v = static_cast<float>(std::min<std::uint32_t>(volume, 100)) / 100.0f;
  return v * v;
}

std::int16_t scale_sample(std::int16_t sample, float gain) {
  // A 16-bit sample times a float's 24-bit fraction fits a double's 53 bits: the product is exact, so only the
  // rounding to a whole sample moves it.
  const double r = std::round(static_cast<double>(sample) * static_cast<double>(gain));
  return static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
}

void apply_gain(std::span<std::int16_t> samples, float gain) {
  if (std::fabs(gain - 1.0f) < std::numeric_limits<float>::epsilon()) return;
  for (std::int16_t& s : samples) s = scale_sample(s, gain);
}

}  // namespace platform::sdl
