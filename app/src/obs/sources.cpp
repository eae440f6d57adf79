/*
 * Lists a recording program's inputs and captures one of them with two threads. The frame reader
 * decodes screenshots and stores the pixels in the shared capture state; the preview reader stores
 * JPEG bytes undecoded, and only while a full picture is wanted. Each thread opens its own
 * connection, so their requests and answers never mix. They are tied together by one stop flag,
 * which ObsCapture sets before joining them and which the frame reader also sets when it gives up.
 */
#include "obs/sources.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "base/base64.h"
#include "capture/convert.h"
#include "image_decode/decode.h"
#include "obs/order.h"

namespace obs {

namespace {

using std::chrono::milliseconds;

// Least width and height of a usable picture: 16×16 passes, 8×1080 does not.
constexpr std::uint32_t kMinSide = 16;

std::uint64_t ms_between(capture::WorkerClock::Instant from, capture::WorkerClock::Instant to) {
  // The result is unsigned, so a clock reading at or before the start has to give 0 rather than a
  // huge number.
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(to - from).count());
}

}  // namespace

std::vector<ObsInput> collect_inputs(const json::Array& inputs) {
  std::vector<ObsInput> out;
  for (const auto& entry : inputs) {
    auto text_of = [&](std::string_view key) -> std::string {
      const json::Value* v = entry.find(key);
      return v != nullptr && v->as_string() != nullptr ? *v->as_string() : std::string();
    };
    ObsInput input{text_of("inputName"), text_of("inputKind")};
    // An input is requested by its name, so an entry without one is dropped; a missing kind only
    // leaves that text empty.
    if (!input.name.empty()) out.push_back(std::move(input));
  }
  return out;
}

base::Result<std::vector<std::uint8_t>> get_source_screenshot(ObsClient& client, const std::string& source,
                                                              const json::Value& extra) {
  json::Value data = json::Value::object();
  data.set("sourceName", source);
  // Extra members are merged into the same request object; a value that is not an object adds
  // nothing.
  if (const json::Object* members = extra.as_object()) {
    for (const auto& [key, value] : *members) data.set(key, value);
  }
  auto answer = request(client, "GetSourceScreenshot", std::move(data));
  if (!answer) return std::move(answer).error();
  return read_screenshot(*answer);
}

base::Result<std::vector<std::uint8_t>> read_screenshot(const json::Value& answer) {
  const json::Value* image = answer.find("imageData");
  if (image == nullptr || image->as_string() == nullptr) return base::Error("no image from OBS");
  std::string_view text = *image->as_string();
  // Removes the prefix of a data address: "data:image/jpeg;base64,/9j/" leaves "/9j/". Base64 has
  // no comma, so text without a prefix passes unchanged.
  if (const auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
  auto bytes = base::base64_decode(text);
  if (!bytes) return base::Error("the picture from OBS is not valid Base64");
  return std::move(*bytes);
}

base::Result<GrabbedFrame> decode_screenshot(const std::vector<std::uint8_t>& bytes, const std::string& source) {
  auto picture = image_decode::decode_bytes(bytes);
  if (!picture) return std::move(picture).error();
  // The size is checked after decoding, since a source that shows nothing can still answer with a
  // valid tiny image.
  if (picture->width < kMinSide || picture->height < kMinSide) {
    return base::Error("OBS source \"" + source + "\" has no picture (is it showing in a scene?)");
  }
  return GrabbedFrame{std::move(picture->rgba), picture->width, picture->height};
}

std::vector<ObsInput> read_input_list(const json::Value& answer) {
  std::vector<ObsInput> inputs;
  if (const json::Value* list = answer.find("inputs"); list != nullptr && list->as_array() != nullptr) {
    inputs = collect_inputs(*list->as_array());
  }
  // The written return type makes the lambda give a reference; without it each comparison would
  // copy the strings.
  sort_inputs_capture_first(inputs, [](const ObsInput& i) -> const std::string& { return i.kind; });
  return inputs;
}

std::optional<Canvas> read_canvas(const json::Value& answer) {
  const json::Value* w = answer.find("baseWidth");
  const json::Value* h = answer.find("baseHeight");
  const auto wv = w != nullptr ? w->as_u64() : std::nullopt;
  const auto hv = h != nullptr ? h->as_u64() : std::nullopt;
  // Both sides are needed: a width without a height gives no canvas at all.
  if (!wv || !hv) return std::nullopt;
  return Canvas{static_cast<std::uint32_t>(*wv), static_cast<std::uint32_t>(*hv)};
}

base::Result<std::vector<std::uint8_t>> screenshot_data(ObsClient& client, const std::string& source) {
  json::Value extra = json::Value::object();
  extra.set("imageFormat", "jpg");
  // Limits the width because these bytes are shown as a preview and kept as JPEG, without going
  // through decode_screenshot.
  extra.set("imageWidth", capture::picture_width_limit());
  extra.set("imageCompressionQuality", 80);
  return get_source_screenshot(client, source, extra);
}

base::Result<GrabbedFrame> grab_source(ObsClient& client, const std::string& source) {
  json::Value extra = json::Value::object();
  extra.set("imageFormat", "jpg");
  // No width is given, so the picture comes in the source's own size, with a higher quality than
  // the preview's.
  extra.set("imageCompressionQuality", 95);
  auto bytes = get_source_screenshot(client, source, extra);
  if (!bytes) return std::move(bytes).error();
  return decode_screenshot(*bytes, source);
}

base::Result<std::vector<ObsInput>> list_inputs(ObsClient& client) {
  auto answer = request(client, "GetInputList", json::Value::object());
  if (!answer) return std::move(answer).error();
  return read_input_list(*answer);
}

base::Result<SourceList> canvas_and_inputs(std::uint16_t port, const std::string& password,
                                           const ClientLimits& limits) {
  // A connection for this call alone; it closes when the function returns, on the error paths too.
  auto client = connect(port, password, limits);
  if (!client) return std::move(client).error();
  auto inputs = list_inputs(*client);
  if (!inputs) return std::move(inputs).error();
  SourceList out{std::move(*inputs), std::nullopt};
  // The canvas is optional: if this request fails, the list of inputs is still returned.
  if (auto video = request(*client, "GetVideoSettings", json::Value::object())) out.canvas = read_canvas(*video);
  return out;
}

void run_frame_reader(const ReaderSetup& s) {
  const auto& clock = s.clock;
  auto client = connect(s.port, s.password, s.limits);
  if (!client) {
    // The reason is published before the pause, so it can already be read while finished() is
    // still false.
    capture::set_status(*s.state, client.error().text());
    clock.sleep(std::chrono::seconds(2));
    // The flag is shared with the preview reader, so giving up here ends that thread as well.
    s.stop->store(true);
    return;
  }
  // Starting one second in the past makes the first frame due at once for intervals up to 1000 ms.
  auto last_grab = clock.now() - std::chrono::seconds(1);
  bool announced = false;
  for (;;) {
    if (s.stop->load()) return;
    std::uint64_t interval = s.state->capture_interval_ms.load();
    if (interval < 16) interval = 15;
    const auto now = clock.now();
    if (ms_between(last_grab, now) < interval) {
      // Short sleeps rather than one long one let a stop or a changed interval take effect within
      // a few milliseconds.
      clock.sleep(milliseconds(4));
      continue;
    }
    // Taken before the grab, so the grab's own time counts towards the interval: at 33 ms, a grab
    // of 20 ms leaves about 13 ms to wait, and one of 50 ms is followed by the next at once.
    last_grab = now;
    auto frame = grab_source(*client, s.source);
    if (!frame) {
      capture::set_status(*s.state, "OBS source \"" + s.source + "\": " + frame.error().text());
      clock.sleep(std::chrono::seconds(2));
      s.stop->store(true);
      return;
    }
    if (!announced) {
      // Set once, so the status describes the first frame and later frames do not rewrite it.
      announced = true;
      capture::set_status(*s.state, "Capturing OBS source \"" + s.source + "\" (" + std::to_string(frame->width) +
                                        "×" + std::to_string(frame->height) + ", " +
                                        std::to_string(ms_between(now, clock.now())) + " ms per frame)");
    }
    capture::store_frame(*s.state, frame->width, frame->height, std::move(frame->rgba));
  }
}

void run_preview_reader(const ReaderSetup& s) {
  const auto& clock = s.clock;
  // Empty until a picture is first due, so an unwatched preview opens no connection. Unlike the
  // frame reader, this loop neither reports a status nor stops the pair on an error; it tries
  // again.
  std::optional<ObsClient> client;
  auto last_fetch = clock.now() - std::chrono::seconds(1);
  while (!s.stop->load()) {
    // Idles both when nobody wants the full picture and while the hold flag is set; an open
    // connection is kept meanwhile.
    if (!capture::full_picture_wanted(*s.state, capture::process_ms()) || s.state->full_picture_hold.load()) {
      clock.sleep(milliseconds(3));
      continue;
    }
    std::uint64_t interval = s.state->preview_interval_ms.load();
    if (interval < 17) interval = 16;
    const auto now = clock.now();
    if (ms_between(last_fetch, now) < interval) {
      clock.sleep(milliseconds(3));
      continue;
    }
    last_fetch = now;
    if (!client) {
      auto opened = connect(s.port, s.password, s.limits);
      if (!opened) {
        clock.sleep(std::chrono::seconds(1));
        continue;
      }
      client.emplace(std::move(*opened));
    }
    if (auto jpeg = screenshot_data(*client, s.source)) {
      capture::store_preview_jpeg(*s.state, std::move(*jpeg));
    } else {
      // After any failed screenshot the connection is dropped, and the next due pass opens a new
      // one.
      client.reset();
    }
  }
}

// The flag is copied from the setup before the setup is moved into the second thread below.
ObsCapture::ObsCapture(ReaderSetup setup) : stop_(setup.stop) {
  // This thread gets a copy of the setup and has to be created first, because the preview thread
  // takes the original. Neither lambda captures the object itself.
  frame_ = std::thread([setup, done = frame_done_] {
    run_frame_reader(setup);
    done->store(true);
  });
  preview_ = std::thread([setup = std::move(setup)] { run_preview_reader(setup); });
}

ObsCapture::~ObsCapture() { stop(); }

// Tells about the frame thread alone; the preview thread may still be finishing its last step.
bool ObsCapture::finished() const { return frame_done_->load(); }

void ObsCapture::stop() {
  // The flag has to be set before the joins, or they would wait for loops that have no reason to
  // end. The joins last until a sleep or request in progress is over. The joinable checks allow a
  // second call, as when the destructor follows an explicit stop.
  stop_->store(true);
  if (frame_.joinable()) frame_.join();
  if (preview_.joinable()) preview_.join();
}

std::unique_ptr<ObsCapture> start_capture_threads(const std::string& source, std::uint16_t port,
                                                  const std::string& password, capture::StatePtr state,
                                                  capture::WorkerClock clock, ClientLimits limits) {
  // Each pair gets a stop flag of its own, so stopping one capture leaves another running.
  ReaderSetup setup{source, port, password, std::move(state), std::make_shared<std::atomic<bool>>(false),
                    std::move(clock), limits};
  return std::make_unique<ObsCapture>(std::move(setup));
}

StartPort supervisor_port(capture::WorkerClock clock, ClientLimits limits) {
  // The clock and the limits are captured by value, so the returned function can outlive this call
  // and start any number of captures.
  return [clock, limits](const std::string& source, std::uint16_t port, const std::string& password,
                         const capture::StatePtr& state) -> capture::WorkerPtr {
    return start_capture_threads(source, port, password, state, clock, limits);
  };
}

void stop_source(ObsCapture& pair) { pair.stop(); }

}  // namespace obs
