// The reader on the real clock against a producer that stores pictures as fast as a capture does, with status
// changes beside it; also built under ThreadSanitizer (app/tests/reader_tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/state.h"
#include "reader/reader.h"
#include "start/panic.h"

namespace app {
namespace {

struct QuietSink final : capture::EventSink {
  std::atomic<int> events{0};
  void emit(std::string, json::Value) override { ++events; }
};

TEST(ReaderStress, PassesFollowTheProducerInOrderAndSeeItsLastPicture) {
  capture::CaptureState capture{capture::new_shared_state()};
  ReaderFlags flags;
  auto sink = std::make_shared<QuietSink>();
  std::atomic<bool> stop{false};
  std::mutex m;
  std::vector<std::uint64_t> seen;
  std::atomic<int> passes{0};

  ReaderPorts p;
  p.new_english_engine = [] { return ocr::OcrResult<ocr::OcrEngines>(ocr::OcrEngines{}); };
  p.start_engine = [&](const engine::EngineSetup&) -> PassFn {
    return [&](const engine::PassInput& in) {
      const auto* f = std::get_if<engine::FrameInput>(&in);
      {
        std::lock_guard l(m);
        seen.push_back(f ? f->frame->seq : 0);
      }
      // Every seventh pass fails: a reading lost, the thread goes on.
      if (++passes % 7 == 0) throw std::runtime_error("pass failed");
      return std::chrono::nanoseconds(std::chrono::milliseconds(1));
    };
  };
  p.clock.keep_going = [&] { return !stop.load(); };
  set_panic_hook([](const PanicInfo&) {});
  std::thread reader([&] { run_reader(sink, engine::EngineSetup{}, capture, flags, p); });

  std::uint64_t last = 0;
  std::thread status([&] {
    for (int i = 0; i < 300; ++i) {
      capture::set_status(capture, i % 3 ? "stress: running" : "stress: waiting");
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  for (int i = 0; i < 200; ++i) {
    capture::store_frame(capture, 4, 4, std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(i)));
    last = capture::latest_frame(capture)->seq;
    std::this_thread::sleep_for(std::chrono::microseconds(700));
  }
  ASSERT_TRUE([&] {
    for (int i = 0; i < 30000; ++i) {  // 30 s and more: the reader reaches the last frame, however late
      {
        std::lock_guard l(m);
        if (!seen.empty() && seen.back() == last) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }());
  stop = true;
  reader.join();
  status.join();
  (void)take_panic_hook();

  std::lock_guard l(m);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
  EXPECT_GT(sink->events.load(), 0);  // the failed passes' notices
}

}  // namespace
}  // namespace app
