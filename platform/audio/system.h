// The sound devices the card-sound pass-through reads and plays through: the system's sound inputs, each with its
// stream settings, the default output device, and streams that hand over or ask for interleaved samples on the
// library's own threads. `pulse_sdl_system` is the real side; tests put a scripted one in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace audio {

// The sample formats a sound library may name; only I16 and F32 are ever streamed.
enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };

// "I24" for I24, and so on.
const char* format_name(SampleFormat f);

// A device's default stream settings.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  SampleFormat format = SampleFormat::F32;
  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// Samples delivered by an input stream: `count` interleaved samples of the stream's format (I16 or F32).
using InputCallback = std::function<void(const void* samples, std::size_t count)>;
// Samples asked for by an output stream: fill `count` interleaved samples of the stream's format (I16 or F32).
using OutputCallback = std::function<void(void* samples, std::size_t count)>;
// Called on any stream error (on whatever thread noticed it).
using ErrorCallback = std::function<void()>;

// An open stream; destroying it stops it and closes it (no callback runs once the destructor returns).
class Stream {
 public:
  virtual ~Stream() = default;
  virtual base::Status start() = 0;
  // Looks at the stream's state once and calls the error callback when the device stopped on its own (for
  // libraries that have no error callback); called by the owner on every pass of its watch.
  virtual void check() {}
};

// A sound input: its name, or none when the name can't be read.
struct InputDevice {
  std::optional<std::string> name;
  std::string id;  // the library's own handle of the device
};

class System {
 public:
  virtual ~System() = default;
  // The sound inputs in the library's order.
  virtual base::Result<std::vector<InputDevice>> inputs() = 0;
  // Whether there is a default output device.
  virtual bool has_default_output() = 0;
  virtual base::Result<StreamConfig> input_config(const InputDevice& device) = 0;
  virtual base::Result<StreamConfig> output_config() = 0;
  // Opens a stream with the device's settings (format I16 or F32); not started.
  virtual base::Result<std::unique_ptr<Stream>> open_input(const InputDevice& device, const StreamConfig& config,
                                                           InputCallback data, ErrorCallback error) = 0;
  virtual base::Result<std::unique_ptr<Stream>> open_output(const StreamConfig& config, OutputCallback data,
                                                            ErrorCallback error) = 0;
};

// PulseAudio for the inputs (named by their descriptions; monitors of outputs count too), SDL2 for the default output.
std::shared_ptr<System> pulse_sdl_system();

}  // namespace audio
