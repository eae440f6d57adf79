// The Linux side of the sound devices: PulseAudio lists the sound inputs and records from them, SDL2 plays on the
// default output device. Every listing and every input stream has its own PulseAudio connection and main-loop thread.
#include <SDL.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "audio/system.h"

namespace audio {

const char* format_name(SampleFormat f) {
  switch (f) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I24: return "I24";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U24: return "U24";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
    case SampleFormat::DsdU8: return "DsdU8";
    case SampleFormat::DsdU16: return "DsdU16";
    case SampleFormat::DsdU32: return "DsdU32";
  }
  return "?";
}

namespace {

// ---- PulseAudio ----

// PulseAudio's own formats by the names above. A-law and mu-law expand to 16-bit samples.
SampleFormat from_pulse(pa_sample_format_t f) {
  // Byte order is dropped because the result only describes the source: open_input asks for
  // native-endian I16 or F32 and the server converts.
  switch (f) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE: return SampleFormat::I16;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE: return SampleFormat::F32;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE: return SampleFormat::I32;
    default: return SampleFormat::I24;  // S24LE, S24BE and the 24-bit samples in 32-bit words
  }
}

// One connection: a threaded main loop and a context that is ready.
class PulseLoop {
 public:
  // Stopping the loop joins its thread, so the context can then be taken down without the lock.
  // Disconnecting still runs on_state, now on the destroying thread, and that uses loop_, so the
  // loop is freed last. The null checks cover a connect() that gave up half way.
  ~PulseLoop() {
    if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
  }

  // `on_fail` is called (on the loop's thread) when the connection fails after it was made.
  static base::Result<std::unique_ptr<PulseLoop>> connect(std::function<void()> on_fail = {}) {
    auto self = std::unique_ptr<PulseLoop>(new PulseLoop());
    self->on_fail_ = std::move(on_fail);
    self->loop_ = pa_threaded_mainloop_new();
    if (self->loop_ == nullptr) return base::Error("PulseAudio: no main loop");
    self->context_ = pa_context_new(pa_threaded_mainloop_get_api(self->loop_), "quorvel");
    if (self->context_ == nullptr) return base::Error("PulseAudio: no context");
    pa_context_set_state_callback(self->context_, &PulseLoop::on_state, self.get());
    if (pa_context_connect(self->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return base::Error("PulseAudio", pa_strerror(pa_context_errno(self->context_)));
    if (pa_threaded_mainloop_start(self->loop_) < 0) return base::Error("PulseAudio: the main loop did not start");
    // Declared after self, so on an error return it unlocks before self is destroyed: stopping the
    // loop with the lock held would deadlock. It keeps the loop's pointer, not self, so it can
    // still unlock once self has been moved into the result.
    Lock lock(*self);
    // The thread may have reached the ready state before the lock was taken, so the state is read
    // before each wait. The wait releases the lock while it sleeps.
    for (;;) {
      const pa_context_state_t s = pa_context_get_state(self->context_);
      if (s == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(s)) return base::Error("PulseAudio", pa_strerror(pa_context_errno(self->context_)));
      pa_threaded_mainloop_wait(self->loop_);
    }
    self->ready_ = true;
    return self;
  }

  // The loop's thread already holds this lock while it runs callbacks, so a callback must not
  // create one.
  struct Lock {
    explicit Lock(PulseLoop& l) : loop(l.loop_) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  // Waits (with the lock held) until the operation ends; false when there was none.
  bool wait(pa_operation* op) {
    // The answer is handled on the loop's thread, which can proceed only while the wait below has
    // released the lock. The operation's callback has to call signal() to wake it; other signals
    // merely cause another look at the state. True says that the operation ended, not that it
    // succeeded.
    if (op == nullptr) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
    return true;
  }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }
  std::string error_text() const { return pa_strerror(pa_context_errno(context_)); }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

 private:
  PulseLoop() = default;
  static void on_state(pa_context* c, void* user) {
    auto* self = static_cast<PulseLoop*>(user);
    // Failures before ready_ is set are returned by connect() as its error; on_fail_ reports only
    // later ones.
    if (self->ready_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) && self->on_fail_) self->on_fail_();
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;  // written before the loop can call on_state with it set (under the loop's lock)
  std::function<void()> on_fail_;
};

struct SourceEntry {
  InputDevice device;
  pa_sample_spec spec{};
};

struct SourceList {
  PulseLoop* loop = nullptr;
  std::vector<SourceEntry> entries;
  bool failed = false;
};

// Called with eol 0 for each source, then with a positive eol at the end of the list or a negative
// one on failure. Only that last call signals, since the waiter can do nothing with half a list.
void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* list = static_cast<SourceList*>(user);
  if (eol < 0) list->failed = true;
  if (eol != 0 || info == nullptr) {
    list->loop->signal();
    return;
  }
  SourceEntry e;
  // The info and its strings are valid only during this call, hence the copies. A missing
  // description leaves the name unset, while a missing id becomes an empty string.
  if (info->description != nullptr) e.device.name = info->description;
  e.device.id = info->name != nullptr ? info->name : "";
  e.spec = info->sample_spec;
  list->entries.push_back(std::move(e));
}

base::Result<std::vector<SourceEntry>> list_sources(PulseLoop& loop) {
  SourceList list{&loop, {}, false};
  PulseLoop::Lock lock(loop);
  if (!loop.wait(pa_context_get_source_info_list(loop.context(), &on_source, &list)) || list.failed)
    return base::Error("PulseAudio", loop.error_text());
  return std::move(list.entries);
}

// An input stream on one source, with its own connection.
class PulseInput final : public Stream {
 public:
  PulseInput(std::unique_ptr<PulseLoop> loop, std::shared_ptr<std::atomic<bool>> closing, std::size_t sample_bytes,
             InputCallback data, ErrorCallback error)
      : loop_(std::move(loop)),
        closing_(std::move(closing)),
        sample_bytes_(sample_bytes),
        data_(std::move(data)),
        error_(std::move(error)) {}
  // closing_ is set first because disconnecting is itself a state change that reaches the
  // connection's on_fail, which must not report it as an error. Taking the lock waits out a
  // running callback, and clearing the callbacks keeps later ones away from this object. The
  // lock's block has to end before loop_.reset(), since a thread holding the lock can't stop the
  // loop.
  ~PulseInput() override {
    closing_->store(true);
    if (stream_ != nullptr) {
      PulseLoop::Lock lock(*loop_);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    loop_.reset();
  }

  base::Status connect(const std::string& source, const pa_sample_spec& spec) {
    PulseLoop::Lock lock(*loop_);
    stream_ = pa_stream_new(loop_->context(), "card sound", &spec, nullptr);
    if (stream_ == nullptr) return base::Error("PulseAudio", loop_->error_text());
    pa_stream_set_state_callback(stream_, &PulseInput::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseInput::on_read, this);
    // About 10 ms a delivery: the server's default would hand over seconds at a time.
    pa_buffer_attr attr;
    // All bits set means "server default" in each field, so only fragsize is chosen here. For
    // 48000 Hz stereo I16, 10 ms are 480 frames of 4 bytes, which gives 1920 bytes.
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
    // PA_STREAM_ADJUST_LATENCY has the server fit the source's latency to fragsize;
    // PA_STREAM_START_CORKED holds delivery back until start().
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0)
      return base::Error("PulseAudio", loop_->error_text());
    for (;;) {
      const pa_stream_state_t s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(s)) return base::Error("PulseAudio", loop_->error_text());
      pa_threaded_mainloop_wait(loop_->loop());
    }
    ready_ = true;
    return {};
  }

  base::Status start() override {
    PulseLoop::Lock lock(*loop_);
    if (!loop_->wait(pa_stream_cork(stream_, 0, &PulseInput::on_done, this)))
      return base::Error("PulseAudio", loop_->error_text());
    return {};
  }

 private:
  static void on_done(pa_stream*, int, void* user) { static_cast<PulseInput*>(user)->loop_->signal(); }
  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseInput*>(user);
    // Before ready_ is set, connect() returns the failure itself. error_ runs on the loop's thread
    // with the lock held, so it must not destroy this stream: the destructor would take the lock
    // again and stop the loop from its own thread.
    if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(s)) && !self->closing_->load()) self->error_();
    self->loop_->signal();
  }
  static void on_read(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<PulseInput*>(user);
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // The count is in single samples, not frames: 1920 bytes of I16 are 960 samples, or 480
      // stereo frames. A hole delivers nothing but still has to be dropped, or the next peek would
      // return it again.
      if (data != nullptr) self->data_(data, bytes / self->sample_bytes_);  // no data with bytes: a hole
      pa_stream_drop(s);
    }
  }

  std::unique_ptr<PulseLoop> loop_;
  std::shared_ptr<std::atomic<bool>> closing_;  // set by the destructor; the failure callbacks stay quiet then
  std::size_t sample_bytes_;
  InputCallback data_;
  ErrorCallback error_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
};

// ---- SDL2 ----

// Holds SDL's audio subsystem (counted by SDL itself).
struct SdlAudio {
  // Creating the object takes the reference, and the destructor gives back only one that was
  // taken, which keeps SDL's count balanced.
  bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  ~SdlAudio() {
    if (ok) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

SampleFormat from_sdl(SDL_AudioFormat f) {
  switch (f) {
    case AUDIO_U8: return SampleFormat::U8;
    case AUDIO_S8: return SampleFormat::I8;
    case AUDIO_S16LSB:
    case AUDIO_S16MSB: return SampleFormat::I16;
    case AUDIO_U16LSB:
    case AUDIO_U16MSB: return SampleFormat::U16;
    case AUDIO_S32LSB:
    case AUDIO_S32MSB: return SampleFormat::I32;
    default: return SampleFormat::F32;
  }
}

// The default output's settings: the system's default device, else the first one.
base::Result<SDL_AudioSpec> default_output_spec() {
  // The caller must hold an SdlAudio whose ok is true, since these queries need the audio
  // subsystem.
  SDL_AudioSpec spec{};
  char* name = nullptr;
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
    SDL_free(name);
    return spec;
  }
  // SDL_GetNumAudioDevices also builds the list that index 0 refers to, so it has to come first.
  if (SDL_GetNumAudioDevices(0) > 0 && SDL_GetAudioDeviceSpec(0, 0, &spec) == 0) return spec;
  return base::Error(SDL_GetError());
}

class SdlOutput final : public Stream {
 public:
  SdlOutput(std::unique_ptr<SdlAudio> sdl, std::size_t sample_bytes, OutputCallback data, ErrorCallback error)
      : sdl_(std::move(sdl)), sample_bytes_(sample_bytes), data_(std::move(data)), error_(std::move(error)) {}
  ~SdlOutput() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running callback
  }

  base::Status open(const StreamConfig& config) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.rate);
    want.format = config.format == SampleFormat::I16 ? AUDIO_S16SYS : AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(config.channels);
    // Buffers of about 10 ms: SDL's default of about 45 ms is longer than the 30 ms the pass-through primes with.
    Uint16 frames = 64;
    while (frames < 4096 && frames * 2 <= config.rate / 100) frames = static_cast<Uint16>(frames * 2);
    // The size doubles from 64 while the next step still fits into 10 ms, up to 4096. At 48000 Hz
    // the limit is 480 frames: 128 and 256 fit, 512 doesn't, so 256 frames (about 5.3 ms) are
    // asked for.
    want.samples = frames;
    want.callback = &SdlOutput::on_fill;
    want.userdata = this;
    SDL_AudioSpec got{};
    // A null name means the default device. With 0 allowed changes SDL converts for the hardware
    // itself, so on_fill is asked for exactly what `want` describes and `got` needn't be read. The
    // device opens paused, so nothing plays before start().
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (device_ == 0) return base::Error(SDL_GetError());
    return {};
  }

  base::Status start() override {
    SDL_PauseAudioDevice(device_, 0);
    started_ = true;
    return {};
  }
  void check() override {
    // SDL gives a lost device the stopped state, as distinct from paused. Nothing is remembered
    // here, so each call that finds it stopped calls error_ again, on the caller's thread.
    if (started_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) error_();
  }

 private:
  static void on_fill(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlOutput*>(user);
    // Runs on SDL's audio thread. `len` is in bytes: 256 stereo F32 frames are 2048 bytes, so 512
    // samples are asked for. data_ has to write all of them, silence included.
    self->data_(stream, static_cast<std::size_t>(len) / self->sample_bytes_);
  }

  std::unique_ptr<SdlAudio> sdl_;
  std::size_t sample_bytes_;
  OutputCallback data_;
  ErrorCallback error_;
  SDL_AudioDeviceID device_ = 0;
  bool started_ = false;
};

class PulseSdlSystem final : public System {
 public:
  base::Result<std::vector<InputDevice>> inputs() override {
    auto loop = PulseLoop::connect();
    if (!loop) return loop.error();
    auto sources = list_sources(**loop);
    if (!sources) return sources.error();
    std::vector<InputDevice> out;
    for (auto& s : *sources) out.push_back(std::move(s.device));
    return out;
  }

  bool has_default_output() override {
    SdlAudio sdl;
    if (!sdl.ok) return false;
    return static_cast<bool>(default_output_spec());
  }

  base::Result<StreamConfig> input_config(const InputDevice& device) override {
    auto spec = source_spec(device);
    if (!spec) return spec.error();
    // This is the source's own format, which may be one that open_input doesn't stream, such as
    // I24; the caller has to settle on I16 or F32 before opening.
    return StreamConfig{static_cast<std::uint16_t>(spec->channels), spec->rate, from_pulse(spec->format)};
  }

  base::Result<StreamConfig> output_config() override {
    SdlAudio sdl;
    if (!sdl.ok) return base::Error(SDL_GetError());
    auto spec = default_output_spec();
    if (!spec) return spec.error();
    return StreamConfig{spec->channels, static_cast<std::uint32_t>(spec->freq), from_sdl(spec->format)};
  }

  base::Result<std::unique_ptr<Stream>> open_input(const InputDevice& device, const StreamConfig& config,
                                                   InputCallback data, ErrorCallback error) override {
    // The flag is shared and `error` copied because the connection is made before the PulseInput
    // exists. A connection lost early can therefore call `error` before open_input has returned.
    auto closing = std::make_shared<std::atomic<bool>>(false);
    // The connection's failure counts as the stream's (quiet once the stream is being closed).
    auto on_fail = [closing, error] {
      if (!closing->load()) error();
    };
    auto loop = PulseLoop::connect(on_fail);
    if (!loop) return loop.error();
    pa_sample_spec spec{};
    spec.format = config.format == SampleFormat::I16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
    spec.rate = config.rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    if (pa_sample_spec_valid(&spec) == 0) return base::Error("PulseAudio: the input's settings aren't valid");
    // pa_sample_size gives the bytes of one sample of one channel (2 or 4 here), not of a frame;
    // on_read divides by it.
    auto stream = std::make_unique<PulseInput>(std::move(*loop), closing, pa_sample_size(&spec), std::move(data),
                                               std::move(error));
    if (auto ok = stream->connect(device.id, spec); !ok) return ok.error();
    return std::unique_ptr<Stream>(std::move(stream));
  }

  base::Result<std::unique_ptr<Stream>> open_output(const StreamConfig& config, OutputCallback data,
                                                    ErrorCallback error) override {
    auto sdl = std::make_unique<SdlAudio>();
    if (!sdl->ok) return base::Error(SDL_GetError());
    const std::size_t bytes = config.format == SampleFormat::I16 ? 2 : 4;
    // The stream takes over the subsystem's reference, so SDL audio stays up for as long as the
    // stream exists.
    auto stream = std::make_unique<SdlOutput>(std::move(sdl), bytes, std::move(data), std::move(error));
    if (auto ok = stream->open(config); !ok) return ok.error();
    return std::unique_ptr<Stream>(std::move(stream));
  }

 private:
  base::Result<pa_sample_spec> source_spec(const InputDevice& device) {
    auto loop = PulseLoop::connect();
    if (!loop) return loop.error();
    auto sources = list_sources(**loop);
    if (!sources) return sources.error();
    // Matched by id, because descriptions can be missing or the same for two sources.
    for (const auto& s : *sources)
      if (s.device.id == device.id) return s.spec;
    return base::Error("PulseAudio: the input is gone");
  }
};

}  // namespace

std::shared_ptr<System> pulse_sdl_system() { return std::make_shared<PulseSdlSystem>(); }

}  // namespace audio
