#include "device/capture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "capture/convert.h"

namespace device {

namespace {

using Instant = capture::WorkerClock::Instant;
using std::chrono::milliseconds;

constexpr const char* kInUseCode = "(EBUSY)";

std::uint64_t ms_since(Instant from, Instant now) {
  if (now <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(now - from).count());
}

std::string announce(const std::string& name, std::uint32_t w, std::uint32_t h,
                     std::pair<std::uint32_t, std::uint32_t> largest, bool four_k) {
  std::string s = "Capturing device \"" + name + "\" (" + std::to_string(w) + "×" + std::to_string(h);
  if (!four_k && largest.second > h && largest.second >= 1081) {
    s += "; up to " + std::to_string(largest.first) + "×" + std::to_string(largest.second) +
         " with the 4K picture on";
  }
  return s + ")";
}

std::string flags_text(std::uint32_t flags) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "flags 0x%x", flags);
  return buf;
}

// A read that waits in slices of `wait`, looking at the stop flag between them; none when stopped.
std::optional<base::Result<capture_device::ReadResult>> read_until_something(OpenDevice& reader,
                                                                             milliseconds wait,
                                                                             const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load()) return std::nullopt;
    auto r = reader.read(wait);
    if (!r || !r->timed_out) return r;
  }
}

// Offers a YUY2 picture to the raw slot: dropped when the slot holds the same picture (the time of the last full
// picture stays, so the next frame is offered at once; its buffer goes back to the pool).
bool offer_raw(capture::CaptureState& state, capture::RawFrame frame, const capture::PoolPtr& pool) {
  const bool same = state.raw.with([&](const capture::Numbered<capture::RawPtr>& slot) {
    const auto& old = slot.value;
    return old && old->width == frame.width && old->height == frame.height && old->bytes == frame.bytes;
  });
  if (same) {
    pool->give(std::move(frame.bytes));
    return false;
  }
  capture::store_raw_frame(state, std::move(frame), pool);
  return true;
}

double in_ms(ReadStats::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

std::optional<std::string> note_timing(ReadStats& stats, ReadStats::Instant now, ReadStats::Duration waited,
                                       std::int64_t timestamp) {
  ++stats.reads;
  stats.wait_total += waited;
  stats.wait_max = std::max(stats.wait_max, waited);
  if (!stats.first_read) {
    stats.first_read = now;
    stats.first_timestamp = timestamp;
  }
  const auto window = now - stats.window_start;
  if (window < std::chrono::seconds(1)) return std::nullopt;
  const double reads = stats.reads;
  const std::int64_t since_first =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - *stats.first_read).count();
  const std::int64_t drift = since_first - (timestamp - stats.first_timestamp) / 10000;
  char line[256];
  std::snprintf(line, sizeof line,
                "[device] %.1f fps | wait for frame avg %.1f ms max %.1f | our work avg %.1f ms max %.1f | drift %lld "
                "ms | copies skipped %u\n",
                reads / std::chrono::duration<double>(window).count(), in_ms(stats.wait_total) / reads,
                in_ms(stats.wait_max), in_ms(stats.work_total) / reads, in_ms(stats.work_max),
                static_cast<long long>(drift), stats.copies_skipped);
  stats.window_start = now;
  stats.reads = 0;
  stats.copies_skipped = 0;
  stats.wait_total = stats.wait_max = stats.work_total = stats.work_max = {};
  return std::string(line);
}

void note_work(ReadStats& stats, ReadStats::Duration work) {
  stats.work_total += work;
  stats.work_max = std::max(stats.work_max, work);
}

namespace {

// The first format choice whose reader opens and gives a test read without an error flag; false when stopped while
// the device sent nothing. `last_error` keeps the last failure worth telling.
bool open_device(const CaptureSetup& s, const std::atomic<bool>& stop, std::optional<OpenedDevice>& device,
                 std::string& last_error) {
  const FormatChoice choices[] = {FormatChoice::best(0), FormatChoice::best(1), FormatChoice::best(2),
                                  FormatChoice::current()};
  for (const auto& choice : choices) {
    auto opened = open_reader(*s.system, s.name, choice, s.four_k);
    if (!opened) {
      const std::string text = opened.error().text();
      if (text != "no more formats to try") last_error = text;
      continue;
    }
    auto test = read_until_something(*opened->reader, s.read_wait, stop);
    if (!test) return false;
    if (!*test) {
      last_error = test->error().text();
      continue;
    }
    if ((**test).flags & capture_device::kReadError) {
      last_error = flags_text((**test).flags);
      continue;
    }
    device.emplace(std::move(*opened));
    return true;
  }
  return true;
}

// The status of a device that could not be opened (a device in use says which source to pick), then a 2 s pause.
void report_no_device(const CaptureSetup& s, std::string last_error) {
  if (last_error.find(kInUseCode) != std::string::npos) {
    last_error =
        "another app is using it (OBS's Video Capture Device keeps it to itself) — pick the card's OBS source (📺) "
        "instead";
  }
  capture::set_status(*s.state, "Capture device \"" + s.name + "\": " + last_error);
  s.clock.sleep(std::chrono::seconds(2));
}

void debug_out(const CaptureSetup& s, const std::string& line) {
  if (s.debug_line) {
    s.debug_line(line);
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

// The picture loop's state: the format read, the times of the last stores, the buffer pool and the timing record.
struct PictureLoop {
  const CaptureSetup& s;
  capture::CaptureState& state;
  std::uint32_t width = 0, height = 0;
  PixelFormat format;
  Instant last_main{}, last_full{};
  capture::PoolPtr pool{};
  ReadStats stats{};
};

// A changed format read again and announced; false when it can't be (the device is opened again).
bool take_new_format(PictureLoop& loop, OpenDevice& reader, const OpenedDevice& device) {
  const auto again = reread_format(reader);
  if (!again) {
    capture::set_status(loop.state, "Capture device \"" + loop.s.name + "\" changed its picture: opening it again");
    return false;
  }
  loop.width = again->width;
  loop.height = again->height;
  loop.format = again->format;
  capture::set_status(loop.state, announce(loop.s.name, loop.width, loop.height, device.largest, loop.s.four_k));
  return true;
}

// A BGRX picture: the full slot gets a YUY2 copy (a reduced RGBA one when the width is odd or over the limit), the
// main slot the picture turned RGBA in place. True when the raw slot already held the same picture.
bool store_rgb(PictureLoop& loop, std::vector<std::uint8_t>& px, bool main_due, bool full_due) {
  const CaptureSetup& s = loop.s;
  const std::uint32_t width = loop.width, height = loop.height;
  bool skipped = false;
  if (full_due) {
    if (width % 2 == 1 || width > capture::picture_width_limit()) {
      loop.last_full = s.clock.now();
      capture::store_full_frame(loop.state,
                                capture::downscale_frame(px, width, height, std::size_t{width} * 4, true));
    } else {
      capture::RawFrame raw{capture::bgrx_to_yuy2(px, width, height), width, height, true, false};
      if (offer_raw(loop.state, std::move(raw), loop.pool)) {
        loop.last_full = s.clock.now();
      } else {
        skipped = true;
      }
    }
  }
  if (main_due) {
    loop.last_main = s.clock.now();
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
      std::swap(px[i], px[i + 2]);
      px[i + 3] = 255;
    }
    capture::store_frame(loop.state, width, height, std::move(px), loop.pool);
  } else {
    loop.pool->give(std::move(px));
  }
  return skipped;
}

// A YUY2 picture: the main slot gets it as RGBA, the full slot the picture itself (halved over the width limit).
// True when the raw slot already held the same picture.
bool store_yuy2(PictureLoop& loop, std::vector<std::uint8_t>& bytes, bool main_due, bool full_due) {
  const CaptureSetup& s = loop.s;
  const std::uint32_t width = loop.width, height = loop.height;
  const auto& colour = loop.format.colour;
  if (main_due) {
    loop.last_main = s.clock.now();
    std::vector<std::uint8_t> rgba = loop.pool->take(std::size_t{width} * height * 4);
    capture::yuy2_to_rgba_into(bytes, width, height, colour.bt709, colour.full_range, rgba);
    capture::store_frame(loop.state, width, height, std::move(rgba), loop.pool);
  }
  if (!full_due) {
    loop.pool->give(std::move(bytes));
    return false;
  }
  capture::RawFrame raw;
  if (width > capture::picture_width_limit()) {
    auto half = capture::yuy2_half(bytes, width, height);
    loop.pool->give(std::move(bytes));
    raw = capture::RawFrame{std::move(half.bytes), half.w, half.h, colour.bt709, colour.full_range};
  } else {
    raw = capture::RawFrame{std::move(bytes), width, height, colour.bt709, colour.full_range};
  }
  if (!offer_raw(loop.state, std::move(raw), loop.pool)) return true;
  loop.last_full = s.clock.now();
  return false;
}

// One picture read: stored into the slots that are due (the main slot at the capture interval, the full slot while
// someone watches it at 3/4 of the preview interval), its buffer given back otherwise.
void store_picture(PictureLoop& loop, capture_device::Frame&& frame) {
  const CaptureSetup& s = loop.s;
  capture::CaptureState& state = loop.state;
  const Instant now = s.clock.now();
  const std::uint64_t capture_interval = std::max<std::uint64_t>(state.capture_interval_ms.load(), 15);
  const bool main_due = ms_since(loop.last_main, now) >= capture_interval;
  const std::uint64_t preview_interval = std::max<std::uint64_t>(state.preview_interval_ms.load(), 16);
  const bool full_due = capture::full_picture_wanted(state, capture::process_ms()) &&
                        !state.full_picture_hold.load() && ms_since(loop.last_full, now) >= 3 * preview_interval / 4;
  if (!main_due && !full_due) {
    loop.pool->give(std::move(frame.bytes));
    return;
  }
  const Instant work_from = s.debug ? s.clock.now() : Instant{};  // measured only with the debug lines
  const bool rgb = loop.format.kind == PixelFormat::Kind::Rgb32;
  auto bytes = copy_frame(std::move(frame), loop.width, loop.height, rgb ? 4 : 2);
  loop.pool->give(std::move(frame.bytes));  // left behind only when the picture was copied out of it
  if (!bytes) return;  // a frame that can't be copied is dropped without a word
  const bool skipped = rgb ? store_rgb(loop, *bytes, main_due, full_due) : store_yuy2(loop, *bytes, main_due, full_due);
  if (s.debug) {
    loop.stats.copies_skipped += skipped ? 1 : 0;
    note_work(loop.stats, s.clock.now() - work_from);
  }
}

}  // namespace

void run_capture(const CaptureSetup& s, const std::atomic<bool>& stop) {
  std::string last_error;
  std::optional<OpenedDevice> device;
  if (!open_device(s, stop, device, last_error)) return;  // stopped while the device sent nothing
  if (!device) return report_no_device(s, last_error);

  const auto& clock = s.clock;
  PictureLoop loop{s, *s.state, device->width, device->height, device->format};
  capture::set_status(loop.state, announce(s.name, loop.width, loop.height, device->largest, s.four_k));
  if (s.debug)
    debug_out(s, "[device] reading " + std::to_string(loop.width) + "x" + std::to_string(loop.height) + " as " +
                     debug_text(loop.format) + "\n");
  loop.last_main = clock.now() - std::chrono::seconds(1);
  loop.last_full = loop.last_main;
  auto& reader = *device->reader;
  // The device fills buffers from the pool; the stored pictures give theirs back when their readers let go, and the
  // loop gives back those it does not keep.
  loop.pool = std::make_shared<capture::BufferPool>();
  reader.take_buffers_from([pool = loop.pool](std::size_t size) { return pool->take(size); });
  loop.stats.window_start = s.debug ? clock.now() : Instant{};
  Instant wait_from{};  // with the debug lines: when the wait for the next frame began
  bool waiting = false;
  for (;;) {
    if (stop.load()) return;
    if (s.debug && !waiting) {
      wait_from = clock.now();
      waiting = true;
    }
    auto read = reader.read(s.read_wait);
    if (read && read->timed_out) continue;
    if (s.debug) {
      const Instant now = clock.now();
      if (auto line = note_timing(loop.stats, now, now - wait_from, read ? read->timestamp : 0)) debug_out(s, *line);
      waiting = false;
    }
    if (!read || (read->flags & (capture_device::kReadError | capture_device::kEndOfStream))) {
      const std::string reason = !read ? read.error().text() : flags_text(read->flags);
      capture::set_status(loop.state, "Capture device \"" + s.name + "\" stopped sending frames (" + reason + ")");
      return;
    }
    if ((read->flags & capture_device::kFormatChanged) && !take_new_format(loop, reader, *device)) return;
    if (read->frame) store_picture(loop, std::move(*read->frame));
  }
}


CaptureWorker::CaptureWorker(CaptureSetup setup) {
  thread_ = std::thread([setup = std::move(setup), stop = stop_, done = done_] {
    run_capture(setup, *stop);
    done->store(true);
  });
}

CaptureWorker::~CaptureWorker() { stop(); }

bool CaptureWorker::finished() const { return done_->load(); }

void CaptureWorker::stop() {
  stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<CaptureWorker> spawn_capture(CaptureSetup setup) {
  return std::make_unique<CaptureWorker>(std::move(setup));
}

StartPort supervisor_port(std::shared_ptr<DeviceSystem> system, capture::WorkerClock clock) {
  return [system = std::move(system), clock](const std::string& name, const capture::StatePtr& state,
                                             bool picture_4k) -> capture::WorkerPtr {
    CaptureSetup setup;
    setup.system = system;
    setup.name = name;
    setup.state = state;
    setup.four_k = picture_4k;
    setup.clock = clock;
    setup.debug = std::getenv("QUORVEL_DEBUG") != nullptr;
    return spawn_capture(std::move(setup));
  };
}

base::Result<capture::FramePtr> grab_once(std::shared_ptr<DeviceSystem> system, const std::string& name,
                                          capture::WorkerClock clock) {
  auto state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  CaptureSetup setup;
  setup.system = std::move(system);
  setup.name = name;
  setup.state = state;
  setup.clock = clock;
  setup.debug = std::getenv("QUORVEL_DEBUG") != nullptr;
  auto worker = spawn_capture(std::move(setup));
  const Instant start = clock.now();
  base::Result<capture::FramePtr> result = base::Error("no frame from the device");
  for (;;) {
    if (auto frame = capture::latest_frame(*state)) {
      result = std::move(frame);
      break;
    }
    if (worker->finished() || clock.now() - start > std::chrono::seconds(8)) {
      result = base::Error("no frame from the device: " + state->status.get());
      break;
    }
    clock.sleep(milliseconds(50));
  }
  worker->stop();
  return result;
}

}  // namespace device
