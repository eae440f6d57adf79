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

void run_capture(const CaptureSetup& s, const std::atomic<bool>& stop) {
  auto& state = *s.state;
  const auto& clock = s.clock;
  const FormatChoice choices[] = {FormatChoice::best(0), FormatChoice::best(1), FormatChoice::best(2),
                                  FormatChoice::current()};
  std::string last_error;
  std::optional<OpenedDevice> device;
  for (const auto& choice : choices) {
    auto opened = open_reader(*s.system, s.name, choice, s.four_k);
    if (!opened) {
      const std::string text = opened.error().text();
      if (text != "no more formats to try") last_error = text;
      continue;
    }
    // One test read on the new reader.
    auto test = read_until_something(*opened->reader, s.read_wait, stop);
    if (!test) return;  // stopped while the device sent nothing
    if (!*test) {
      last_error = test->error().text();
      continue;
    }
    if ((**test).flags & capture_device::kReadError) {
      last_error = flags_text((**test).flags);
      continue;
    }
    device.emplace(std::move(*opened));
    break;
  }
  if (!device) {
    if (last_error.find(kInUseCode) != std::string::npos) {
      last_error =
          "another app is using it (OBS's Video Capture Device keeps it to itself) — pick the card's OBS source (📺) "
          "instead";
    }
    capture::set_status(state, "Capture device \"" + s.name + "\": " + last_error);
    clock.sleep(std::chrono::seconds(2));
    return;
  }

  std::uint32_t width = device->width, height = device->height;
  PixelFormat format = device->format;
  capture::set_status(state, announce(s.name, width, height, device->largest, s.four_k));
  const auto debug_out = [&](const std::string& line) {
    if (s.debug_line) {
      s.debug_line(line);
    } else {
      std::fputs(line.c_str(), stderr);
    }
  };
  if (s.debug) debug_out("[device] reading " + std::to_string(width) + "x" + std::to_string(height) + " as " +
                         debug_text(format) + "\n");

  Instant last_main = clock.now() - std::chrono::seconds(1);
  Instant last_full = last_main;
  auto& reader = *device->reader;
  // The device fills buffers from the pool; the stored pictures give theirs back when their readers let go, and the
  // loop gives back those it does not keep.
  const auto pool = std::make_shared<capture::BufferPool>();
  reader.take_buffers_from([pool](std::size_t size) { return pool->take(size); });
  ReadStats stats;
  stats.window_start = s.debug ? clock.now() : Instant{};
  std::optional<Instant> wait_from;
  for (;;) {
    if (stop.load()) return;
    if (s.debug && !wait_from) wait_from = clock.now();
    auto read = reader.read(s.read_wait);
    if (read && read->timed_out) continue;
    if (s.debug) {
      const Instant now = clock.now();
      if (auto line = note_timing(stats, now, now - *wait_from, read ? read->timestamp : 0)) debug_out(*line);
      wait_from.reset();
    }
    if (!read || (read->flags & (capture_device::kReadError | capture_device::kEndOfStream))) {
      const std::string reason = !read ? read.error().text() : flags_text(read->flags);
      capture::set_status(state, "Capture device \"" + s.name + "\" stopped sending frames (" + reason + ")");
      return;
    }
    if (read->flags & capture_device::kFormatChanged) {
      const auto again = reread_format(reader);
      if (!again) {
        capture::set_status(state, "Capture device \"" + s.name + "\" changed its picture: opening it again");
        return;
      }
      width = again->width;
      height = again->height;
      format = again->format;
      capture::set_status(state, announce(s.name, width, height, device->largest, s.four_k));
    }
    if (!read->frame) continue;

    const Instant now = clock.now();
    const std::uint64_t capture_interval = std::max<std::uint64_t>(state.capture_interval_ms.load(), 15);
    const bool main_due = ms_since(last_main, now) >= capture_interval;
    const std::uint64_t preview_interval = std::max<std::uint64_t>(state.preview_interval_ms.load(), 16);
    const bool full_due = capture::full_picture_wanted(state, capture::process_ms()) &&
                          !state.full_picture_hold.load() && ms_since(last_full, now) >= 3 * preview_interval / 4;
    if (!main_due && !full_due) {
      pool->give(std::move(read->frame->bytes));
      continue;
    }

    const std::optional<Instant> work_from = s.debug ? std::optional<Instant>(clock.now()) : std::nullopt;
    const bool rgb = format.kind == PixelFormat::Kind::Rgb32;
    auto bytes = copy_frame(std::move(*read->frame), width, height, rgb ? 4 : 2);
    pool->give(std::move(read->frame->bytes));  // left behind only when the picture was copied out of it
    if (!bytes) continue;  // a frame that can't be copied is dropped without a word
    const std::uint32_t limit = capture::picture_width_limit();
    bool skipped = false;
    if (rgb) {
      if (full_due) {
        if (width % 2 == 1 || width > limit) {
          last_full = clock.now();
          capture::store_full_frame(state, capture::downscale_frame(*bytes, width, height, std::size_t{width} * 4,
                                                                    true));
        } else {
          capture::RawFrame raw{capture::bgrx_to_yuy2(*bytes, width, height), width, height, true, false};
          if (offer_raw(state, std::move(raw), pool)) {
            last_full = clock.now();
          } else {
            skipped = true;
          }
        }
      }
      if (main_due) {
        last_main = clock.now();
        auto& px = *bytes;
        for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
          std::swap(px[i], px[i + 2]);
          px[i + 3] = 255;
        }
        capture::store_frame(state, width, height, std::move(px), pool);
      } else {
        pool->give(std::move(*bytes));
      }
    } else {
      if (main_due) {
        last_main = clock.now();
        std::vector<std::uint8_t> rgba = pool->take(std::size_t{width} * height * 4);
        capture::yuy2_to_rgba_into(*bytes, width, height, format.colour.bt709, format.colour.full_range, rgba);
        capture::store_frame(state, width, height, std::move(rgba), pool);
      }
      if (full_due) {
        capture::RawFrame raw;
        if (width > limit) {
          auto half = capture::yuy2_half(*bytes, width, height);
          pool->give(std::move(*bytes));
          raw = capture::RawFrame{std::move(half.bytes), half.w, half.h, format.colour.bt709,
                                  format.colour.full_range};
        } else {
          raw = capture::RawFrame{std::move(*bytes), width, height, format.colour.bt709, format.colour.full_range};
        }
        if (offer_raw(state, std::move(raw), pool)) {
          last_full = clock.now();
        } else {
          skipped = true;
        }
      } else {
        pool->give(std::move(*bytes));
      }
    }
    if (work_from) {
      stats.copies_skipped += skipped ? 1 : 0;
      note_work(stats, clock.now() - *work_from);
    }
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
