// A scripted capture device behind the capture-device interface: its native formats, which of them refuse, its current
// format, whether it converts, and its reads (a queue of scripted answers, then pictures of the delivered form or
// nothing at all).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "v4l2/devices.h"

namespace device_test {

using namespace capture_device;

struct Script {
  std::vector<NativeFormat> formats;
  std::map<std::size_t, std::string> refuse;  // format index -> error of set_native_format
  CurrentFormat current{kYuyv, 1920, 1080};   // before any format is set
  std::string convert_error;                  // convert_to_bgrx fails with this
  std::string open_error;                     // open fails with this
  // Scripted reads, in order, each given the delivered format; then `after`.
  std::deque<std::function<base::Result<ReadResult>(CurrentFormat&)>> reads;
  enum class After { Pictures, Nothing } after = After::Pictures;
  std::uint8_t shade = 100;  // the bytes of default pictures
  // Default pictures in buffers from the reader's pool, each stamped with its number (so each differs from the last).
  bool pooled = false;
};

// A read that delivers a picture of the delivered form filled with `shade`.
inline ReadResult picture(const CurrentFormat& f, std::uint8_t shade, std::uint32_t flags = 0) {
  const std::size_t bpp = f.code == kBgrx ? 4 : 2;
  ReadResult r;
  r.flags = flags;
  r.frame = Frame{std::vector<std::uint8_t>(std::size_t{f.width} * f.height * bpp, shade), std::nullopt};
  return r;
}

struct Log {
  std::mutex m;
  std::vector<std::size_t> formats_set;
  int opens = 0;
  std::atomic<int> reads{0};
  std::atomic<int> taken{0};      // buffers taken from the reader's pool
  std::atomic<int> taken_new{0};  // of which new ones (all zeros)
};

class FakeDevice : public OpenDevice {
 public:
  FakeDevice(std::shared_ptr<Script> s, std::shared_ptr<Log> log) : s_(std::move(s)), log_(std::move(log)) {
    current_ = s_->current;
  }
  std::vector<NativeFormat> native_formats() override { return s_->formats; }
  base::Status set_native_format(std::size_t i) override {
    {
      std::lock_guard lock(log_->m);
      log_->formats_set.push_back(i);
    }
    if (auto it = s_->refuse.find(i); it != s_->refuse.end()) return base::Error(it->second);
    const auto& f = s_->formats.at(i);
    current_ = CurrentFormat{f.code, f.width, f.height, Matrix::Unstated, Range::Unstated};
    return {};
  }
  base::Result<CurrentFormat> current_format() override { return current_; }
  base::Status convert_to_bgrx(std::uint32_t w, std::uint32_t h) override {
    if (!s_->convert_error.empty()) return base::Error(s_->convert_error);
    current_ = CurrentFormat{kBgrx, w, h};
    return {};
  }
  base::Result<ReadResult> read(std::chrono::milliseconds wait) override {
    ++log_->reads;
    std::function<base::Result<ReadResult>(CurrentFormat&)> next;
    {
      std::lock_guard lock(log_->m);
      if (!s_->reads.empty()) {
        next = std::move(s_->reads.front());
        s_->reads.pop_front();
      }
    }
    if (next) return next(current_);
    if (s_->after == Script::After::Nothing) {
      std::this_thread::sleep_for(wait);
      ReadResult r;
      r.timed_out = true;
      return r;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (s_->pooled && take_) {
      ReadResult r = picture(current_, s_->shade);
      std::vector<std::uint8_t> bytes = take_(r.frame->bytes.size());
      ++log_->taken;
      if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) ++log_->taken_new;
      std::copy(r.frame->bytes.begin(), r.frame->bytes.end(), bytes.begin());
      ++stamp_;
      std::memcpy(bytes.data(), &stamp_, std::min(sizeof stamp_, bytes.size()));
      r.frame->bytes = std::move(bytes);
      return r;
    }
    return picture(current_, s_->shade);
  }
  void take_buffers_from(BufferSource take) override { take_ = std::move(take); }
  // Lets a scripted read change what the device delivers.
  CurrentFormat current_;

 private:
  std::shared_ptr<Script> s_;
  std::shared_ptr<Log> log_;
  BufferSource take_;
  std::uint64_t stamp_ = 0;
};

class FakeSystem : public DeviceSystem {
 public:
  std::map<std::string, std::shared_ptr<Script>> devices;
  std::shared_ptr<Log> log = std::make_shared<Log>();

  base::Result<std::vector<DeviceEntry>> list() override {
    std::vector<DeviceEntry> out;
    for (const auto& [name, s] : devices) out.push_back({name, name});
    return out;
  }
  base::Result<std::unique_ptr<OpenDevice>> open(const DeviceEntry& e) override {
    {
      std::lock_guard lock(log->m);
      ++log->opens;
    }
    auto s = devices.at(e.id);
    if (!s->open_error.empty()) return base::Error(s->open_error);
    return std::unique_ptr<OpenDevice>(std::make_unique<FakeDevice>(s, log));
  }
};

}  // namespace device_test
