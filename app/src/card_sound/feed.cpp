#include "card_sound/feed.h"

#include <algorithm>
#include <cmath>

namespace card_sound {

InputFeed::InputFeed(std::shared_ptr<SoundRing> ring, std::shared_ptr<Counters> counters, std::uint32_t in_channels,
                     std::uint32_t out_channels, std::uint32_t in_rate, std::uint32_t out_rate)
    : ring_(std::move(ring)),
      counters_(std::move(counters)),
      in_channels_(std::max<std::uint32_t>(in_channels, 1)),
      out_channels_(std::max<std::uint32_t>(out_channels, 1)),
      in_rate_(in_rate),
      out_rate_(out_rate) {}

void InputFeed::resample(std::span<const float> in, std::vector<float>& out) {
  const std::size_t n = in.size();
  if (out_rate_ == 0 || in_rate_ == 0 || n < in_channels_) return;
  const std::size_t frames = n / in_channels_;
  if (previous_.size() != in_channels_) previous_.assign(in_channels_, 0.0f);
  const double step = static_cast<double>(in_rate_) / static_cast<double>(out_rate_);
  const auto sample = [&](std::int64_t frame, std::size_t channel) {
    return frame < 0 ? previous_[channel] : in[static_cast<std::size_t>(frame) * in_channels_ + channel];
  };
  const double last = static_cast<double>(frames) - 1.0;
  while (position_ <= last) {
    const double floor = std::floor(position_);
    const auto f = static_cast<std::int64_t>(floor);
    const auto t = static_cast<float>(position_ - floor);
    const bool has_next = f + 1 < static_cast<std::int64_t>(frames);
    for (std::uint32_t i = 0; i < out_channels_; ++i) {
      const std::size_t k = std::min(i, in_channels_ - 1);
      const float a = sample(f, k);
      out.push_back(has_next ? a + (sample(f + 1, k) - a) * t : a);
    }
    position_ += step;
  }
  const std::size_t last_frame = (frames - 1) * in_channels_;
  std::copy(in.begin() + static_cast<std::ptrdiff_t>(last_frame),
            in.begin() + static_cast<std::ptrdiff_t>(last_frame + in_channels_), previous_.begin());
  position_ -= static_cast<double>(frames);
}

void InputFeed::deliver(std::span<const float> samples) {
  counters_->samples_in.fetch_add(samples.size());
  converted_.clear();
  resample(samples, converted_);
  base::MutexLock lock(ring_->mutex);
  auto& ring = ring_->samples;
  ring.insert(ring.end(), converted_.begin(), converted_.end());
  std::size_t excess = ring.size() > ring_->max_samples ? ring.size() - ring_->max_samples : 0;
  excess -= excess % out_channels_;
  ring.erase(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(excess));
}

void InputFeed::deliver(std::span<const std::int16_t> samples) {
  scratch_.resize(samples.size());
  std::transform(samples.begin(), samples.end(), scratch_.begin(),
                 [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
  deliver(std::span<const float>(scratch_));
}

OutputFeed::OutputFeed(std::shared_ptr<SoundRing> ring, std::shared_ptr<SharedVolume> volume,
                       std::shared_ptr<Counters> counters, std::uint32_t out_channels, std::uint32_t out_rate)
    : ring_(std::move(ring)),
      volume_(std::move(volume)),
      counters_(std::move(counters)),
      out_channels_(std::max<std::uint32_t>(out_channels, 1)),
      out_rate_(out_rate) {}

void OutputFeed::fill(std::span<float> out) {
  base::MutexLock lock(ring_->mutex);
  const float volume = volume_->load();
  auto& ring = ring_->samples;
  if (!primed_) {
    const std::size_t threshold = static_cast<std::size_t>(out_rate_) * out_channels_ * 3 / 100;
    if (ring.size() < threshold) {
      std::fill(out.begin(), out.end(), 0.0f);
      return;
    }
    primed_ = true;
  }
  const std::size_t take = std::min(out.size(), ring.size());
  for (std::size_t i = 0; i < take; ++i) out[i] = ring[i] * volume;
  ring.erase(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(take));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(take), out.end(), 0.0f);
  counters_->samples_out.fetch_add(out.size());
  if (ring.empty()) primed_ = false;
}

void OutputFeed::fill(std::span<std::int16_t> out) {
  scratch_.assign(out.size(), 0.0f);
  fill(std::span<float>(scratch_));
  std::transform(scratch_.begin(), scratch_.end(), out.begin(), [](float v) {
    if (std::isnan(v)) return std::int16_t{0};
    const float s = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::clamp(std::trunc(s), -32768.0f, 32767.0f));
  });
}

}  // namespace card_sound
