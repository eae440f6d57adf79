/*
 * Wires a card's input stream to the default output through a shared ring. Captured samples go
 * from the input callback through an InputFeed into the ring, and an OutputFeed takes them out in
 * the output callback. The callbacks own the feeds and ring through shared pointers, while the
 * returned PassThrough owns the streams and shares the volume, the error flag and the counters
 * with them. The developer tool uses the same start, so it exercises the real path.
 */
#include "card_sound/passthrough.h"

#include <algorithm>
#include <string_view>
#include <thread>

#include "card_sound/choice.h"
#include "text/text.h"

namespace card_sound {

PassThrough::PassThrough(std::unique_ptr<audio::Stream> input, std::unique_ptr<audio::Stream> output,
                         std::shared_ptr<SharedVolume> volume, std::shared_ptr<std::atomic<bool>> dead,
                         std::shared_ptr<Counters> counters)
    : input_(std::move(input)),
      output_(std::move(output)),
      volume_(std::move(volume)),
      dead_(std::move(dead)),
      counters_(std::move(counters)) {}

// Members are destroyed in reverse order of declaration, which would close the output first, so
// the input is reset explicitly. In a moved-from object both pointers are null and the resets do
// nothing.
PassThrough::~PassThrough() {
  input_.reset();
  output_.reset();
}

void PassThrough::check() {
  if (input_) input_->check();
  if (output_) output_->check();
}

std::vector<std::string> list_inputs(audio::System& system) {
  auto devices = system.inputs();
  if (!devices) return {};
  std::vector<std::string> names;
  for (auto& d : *devices)
    if (d.name) names.push_back(std::move(*d.name));
  return sorted_names(std::move(names));
}

namespace {

// The formats that the feeds have overloads for. The callback choices below treat whatever isn't
// I16 as F32, so this check has to come before them.
bool streamable(audio::SampleFormat f) { return f == audio::SampleFormat::I16 || f == audio::SampleFormat::F32; }

}  // namespace

base::Result<PassThrough> start_passthrough(audio::System& system, const std::string& input, float volume) {
  auto devices = system.inputs();
  if (!devices) return devices.error();
  // With several devices of the same name the first one listed is taken; a device without a
  // readable name never matches.
  const auto device = std::find_if(devices->begin(), devices->end(),
                                   [&](const audio::InputDevice& d) { return d.name && *d.name == input; });
  if (device == devices->end()) return base::Error("\"" + input + "\" not found");
  if (!system.has_default_output()) return base::Error("no speakers or headphones");
  auto in_config = system.input_config(*device);
  if (!in_config) return in_config.error();
  auto out_config = system.output_config();
  if (!out_config) return out_config.error();

  // At least one channel, since a count of 0 would give the ring no room. For example, 48000 Hz
  // with 2 channels gives 48000 * 2 * 12 / 100 = 11520 samples.
  const std::uint32_t out_channels = std::max<std::uint32_t>(out_config->channels, 1);
  auto ring = std::make_shared<SoundRing>(out_config->rate, out_channels);
  auto dead = std::make_shared<std::atomic<bool>>(false);
  auto shared_volume = std::make_shared<SharedVolume>(volume);
  auto counters = std::make_shared<Counters>();
  // Both streams get this handler and either can set the flag; nothing here clears it, so a failed
  // pass-through has to be replaced by a new one.
  const auto on_error = [dead] { dead->store(true); };

  if (!streamable(in_config->format))
    return base::Error(std::string("the card's sound comes as ") + audio::format_name(in_config->format) +
                       ", which isn't supported");
  auto in_feed = std::make_shared<InputFeed>(ring, counters, in_config->channels, out_channels, in_config->rate,
                                             out_config->rate);
  audio::InputCallback in_data;
  // The length n counts samples across all channels, not bytes or frames, because it becomes the
  // length of the typed span.
  if (in_config->format == audio::SampleFormat::I16)
    in_data = [in_feed](const void* p, std::size_t n) { in_feed->deliver({static_cast<const std::int16_t*>(p), n}); };
  else
    in_data = [in_feed](const void* p, std::size_t n) { in_feed->deliver({static_cast<const float*>(p), n}); };
  auto in_stream = system.open_input(*device, *in_config, std::move(in_data), on_error);
  if (!in_stream) return in_stream.error();

  // Checked only once the input is open, so an unsupported input format is reported first.
  // Returning from here on drops the opened streams with their owners.
  if (!streamable(out_config->format))
    return base::Error(std::string("the speakers take ") + audio::format_name(out_config->format) +
                       ", which isn't supported");
  auto out_feed = std::make_shared<OutputFeed>(ring, shared_volume, counters, out_channels, out_config->rate);
  audio::OutputCallback out_data;
  if (out_config->format == audio::SampleFormat::I16)
    out_data = [out_feed](void* p, std::size_t n) { out_feed->fill({static_cast<std::int16_t*>(p), n}); };
  else
    out_data = [out_feed](void* p, std::size_t n) { out_feed->fill({static_cast<float*>(p), n}); };
  auto out_stream = system.open_output(*out_config, std::move(out_data), on_error);
  if (!out_stream) return out_stream.error();

  if (auto ok = (*in_stream)->start(); !ok) return ok.error();
  if (auto ok = (*out_stream)->start(); !ok) return ok.error();
  return PassThrough(std::move(*in_stream), std::move(*out_stream), std::move(shared_volume), std::move(dead),
                     std::move(counters));
}

base::Status print_inputs(audio::System& system, const std::optional<std::string>& name, std::FILE* out,
                  const std::function<void(std::chrono::milliseconds)>& sleep, std::chrono::milliseconds wait) {
  const auto inputs = list_inputs(system);
  std::string line = "inputs: [";
  for (std::size_t i = 0; i < inputs.size(); ++i) line += (i ? ", " : "") + text::quote(inputs[i]);
  line += "]\n";
  std::fputs(line.c_str(), out);
  std::fflush(out);
  std::string chosen;
  if (name) {
    chosen = *name;
  } else if (!inputs.empty()) {
    chosen = inputs.front();
  } else {
    return base::Error("no sound input found (is the sound server running?)");
  }
  // Volume 0 keeps the trial silent, yet samples still flow and are counted. A name given by the
  // caller is tried even if it wasn't listed.
  auto pass = start_passthrough(system, chosen, 0.0f);
  if (!pass) return base::Error(text::quote(chosen) + ": " + pass.error().text());
  if (sleep)
    sleep(wait);
  else
    std::this_thread::sleep_for(wait);
  // Must come before dead() is read, so that a device that stopped without an error callback is
  // reported as not alive.
  pass->check();
  const std::string done = text::quote(chosen) + ": " + std::to_string(pass->samples_in()) + " samples in, " +
                           std::to_string(pass->samples_out()) + " out, alive " + (pass->dead() ? "false" : "true") +
                           "\n";
  std::fputs(done.c_str(), out);
  std::fflush(out);
  return {};
}

}  // namespace card_sound
