// A scripted set of sound devices: inputs with their settings, an optional default output, and streams whose
// callbacks the test drives by hand.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/system.h"

namespace card_sound_test {

struct FakeInput {
  // Without a value, the input stands for a device whose name can't be read. list_inputs leaves
  // such an input out.
  std::optional<std::string> name;
  audio::StreamConfig config{2, 48000, audio::SampleFormat::F32};
};

// The state that a FakeSystem and its streams share. Each open overwrites the stored callbacks, so
// a test drives the stream opened last. Closing a stream lowers open_now but leaves the callbacks
// in place, while opened never goes down, which is how a test tells a rebuild from a stream that
// stayed open.
struct FakeStreams {
  std::mutex mutex;
  int opened = 0;
  int open_now = 0;
  audio::InputCallback input;
  audio::OutputCallback output;
  audio::ErrorCallback input_error;
  bool stopped_output = false;  // the output's device stopped: its check reports it
};

class FakeStream final : public audio::Stream {
 public:
  FakeStream(std::shared_ptr<FakeStreams> streams, bool output) : streams_(std::move(streams)), output_(output) {
    std::lock_guard lock(streams_->mutex);
    ++streams_->opened;
    ++streams_->open_now;
  }
  ~FakeStream() override {
    std::lock_guard lock(streams_->mutex);
    --streams_->open_now;
  }
  base::Status start() override { return {}; }
  // An input stream's check does nothing. For an output the flag stays set, so each check reports
  // the stop again until the test clears it.
  void check() override {
    if (output_ && streams_->stopped_output && error) error();
  }
  audio::ErrorCallback error;

 private:
  std::shared_ptr<FakeStreams> streams_;
  bool output_;
};

class FakeSystem final : public audio::System {
 public:
  std::vector<FakeInput> inputs_list;
  // No value means that there is no default output: has_default_output() is false and
  // output_config() fails.
  std::optional<audio::StreamConfig> output{audio::StreamConfig{2, 48000, audio::SampleFormat::F32}};
  bool enumeration_fails = false;
  std::shared_ptr<FakeStreams> streams = std::make_shared<FakeStreams>();

  base::Result<std::vector<audio::InputDevice>> inputs() override {
    if (enumeration_fails) return base::Error("enumeration failed");
    std::vector<audio::InputDevice> out;
    // The id is the input's position as text, which input_config turns back into an index, so
    // inputs with equal names stay distinct. Reordering the list changes what an id already handed
    // out refers to.
    for (std::size_t i = 0; i < inputs_list.size(); ++i) out.push_back({inputs_list[i].name, std::to_string(i)});
    return out;
  }
  bool has_default_output() override { return output.has_value(); }
  base::Result<audio::StreamConfig> input_config(const audio::InputDevice& d) override {
    return inputs_list.at(std::stoul(d.id)).config;
  }
  base::Result<audio::StreamConfig> output_config() override {
    if (!output) return base::Error("no output");
    return *output;
  }
  base::Result<std::unique_ptr<audio::Stream>> open_input(const audio::InputDevice&, const audio::StreamConfig&,
                                                          audio::InputCallback data,
                                                          audio::ErrorCallback error) override {
    // The stream is built before the lock is taken because its constructor locks the same
    // non-recursive mutex; the other order would deadlock.
    auto s = std::make_unique<FakeStream>(streams, false);
    // Copied here, since the same callback is moved into the shared state below for tests to call
    // directly.
    s->error = error;
    std::lock_guard lock(streams->mutex);
    streams->input = std::move(data);
    streams->input_error = std::move(error);
    return std::unique_ptr<audio::Stream>(std::move(s));
  }
  base::Result<std::unique_ptr<audio::Stream>> open_output(const audio::StreamConfig&, audio::OutputCallback data,
                                                           audio::ErrorCallback error) override {
    auto s = std::make_unique<FakeStream>(streams, true);
    // The output's error callback is kept in the stream alone, so a test triggers it through
    // stopped_output and check().
    s->error = std::move(error);
    std::lock_guard lock(streams->mutex);
    streams->output = std::move(data);
    return std::unique_ptr<audio::Stream>(std::move(s));
  }
};

}  // namespace card_sound_test
