// One running pass-through from the card's sound input to the default output, its start in the fixed order of checks,
// the sorted input list, and the developer tool that lists the inputs and tries one for 2 s.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/system.h"
#include "base/result.h"
#include "card_sound/feed.h"

namespace card_sound {

// Dropping it stops and closes both streams.
class PassThrough {
 public:
  PassThrough(std::unique_ptr<audio::Stream> input, std::unique_ptr<audio::Stream> output,
              std::shared_ptr<SharedVolume> volume, std::shared_ptr<std::atomic<bool>> dead,
              std::shared_ptr<Counters> counters);
  ~PassThrough();
  PassThrough(PassThrough&&) noexcept = default;
  PassThrough& operator=(PassThrough&&) noexcept = default;

  // Heard from the next output buffer on.
  void set_volume(float v) { volume_->store(v); }
  // Set by either stream's error; `check` first lets a stream without an error callback report a stopped device.
  bool dead() const { return dead_->load(); }
  void check();
  std::uint64_t samples_in() const { return counters_->samples_in.load(); }
  std::uint64_t samples_out() const { return counters_->samples_out.load(); }

 private:
  std::unique_ptr<audio::Stream> input_;  // closed before the output
  std::unique_ptr<audio::Stream> output_;
  std::shared_ptr<SharedVolume> volume_;
  std::shared_ptr<std::atomic<bool>> dead_;
  std::shared_ptr<Counters> counters_;
};

// The system's sound input names, sorted, duplicates and unreadable names left out; empty when they can't be listed.
std::vector<std::string> list_inputs(audio::System& system);

// Starts the pass-through from the input of that exact name at the volume (0.0 to 1.0), or gives why it can't:
// "\"{}\" not found", "no speakers or headphones", "the card's sound comes as {}, which isn't supported", "the
// speakers take {}, which isn't supported", or the sound library's own text.
base::Result<PassThrough> start_passthrough(audio::System& system, const std::string& input, float volume);

// The developer tool: "inputs: [...]" on `out`, then, for the given input or the first listed, the pass-through at
// volume 0 for `wait` and its counters: "\"{}\": {} samples in, {} out, alive {}". Fails with "\"{}\": {error}" when
// the input cannot be started, and with "no sound input found" when none is listed and no name is given.
base::Status print_inputs(audio::System& system, const std::optional<std::string>& name, std::FILE* out,
                  const std::function<void(std::chrono::milliseconds)>& sleep = {},
                  std::chrono::milliseconds wait = std::chrono::seconds(2));

}  // namespace card_sound
