// A 60 fps 1080p producer, six consumers and a changing crop on one CaptureState. Built into the normal test program
// (AddressSanitizer) and, with -DQV_TSAN=ON, into its own ThreadSanitizer program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture/state.h"

namespace capture {
namespace {

using Clock = std::chrono::steady_clock;

TEST(CaptureStress, ProducerConsumersAndChangingCrop) {
  constexpr std::uint32_t kW = 1920, kH = 1080;
  constexpr auto kRun = std::chrono::milliseconds(1500);
  CaptureState state{new_shared_state()};
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> stored{0};
  std::atomic<int> failures{0};
  auto fail = [&](const char* what) {
    if (failures++ < 5) ADD_FAILURE() << what;
  };

  // The producer: one picture every 16.7 ms (or as fast as it can), every byte of a picture equal to its store index; every fifth store is
  // preceded by a picture of a bad size, which must take no number.
  std::thread producer([&] {
    auto next = Clock::now();
    for (std::uint64_t i = 1; !stop.load(); ++i) {
      if (i % 5 == 0) {
        const std::uint64_t before = state.frame_counter.load();
        store_frame(state, kW, kH, std::vector<std::uint8_t>(kW * 4, 0));
        store_frame(state, 0, kH, std::vector<std::uint8_t>(16, 0));
        if (state.frame_counter.load() != before) fail("a bad picture took a number");
      }
      std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4, static_cast<std::uint8_t>(i));
      store_frame(state, kW, kH, std::move(px));
      // Full pictures and page slots from the same thread, as a capture-card source does.
      store_full_frame(state, CapturedFrame{std::vector<std::uint8_t>(64 * 36 * 4, static_cast<std::uint8_t>(i)), i,
                                            64, 36});
      store_preview_jpeg(state, std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(i)));
      store_raw_frame(state, RawFrame{std::vector<std::uint8_t>(8, static_cast<std::uint8_t>(i)), 2, 2, true, false});
      stored = i;
      next += std::chrono::microseconds(16'667);
      std::this_thread::sleep_until(next);
    }
  });

  // The supervisor's part: the crop changes every few milliseconds, sometimes off.
  std::thread cropper([&] {
    const std::optional<CropRect> crops[] = {std::nullopt, CropRect{0.5, 0.5, 0.5, 0.5},
                                             CropRect{0.1, 0.2, 0.3, 0.4}, CropRect{0, 0, 1, 1}};
    for (std::size_t i = 0; !stop.load(); ++i) {
      state.crop.set(crops[i % 4]);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });

  std::atomic<std::uint64_t> reads{0};
  std::vector<std::thread> consumers;
  for (int c = 0; c < 6; ++c) {
    consumers.emplace_back([&] {
      std::uint64_t last_seq = 0, last_full = 0, last_jpeg = 0, last_raw = 0;
      const CapturedFrame* last_frame = nullptr;
      FramePtr keep;  // holds the previous picture while the slot moves on
      while (!stop.load()) {
        FramePtr f = latest_frame(state);
        if (f) {
          if (f->seq < last_seq) fail("a frame number went back");
          if (f->seq == last_seq && f.get() != last_frame) fail("one number, two pictures");
          if (f->pixels.size() != std::size_t(f->w) * f->h * 4) fail("pixels do not match the size");
          if (f->pixels.front() != f->pixels.back() || f->pixels[f->pixels.size() / 2] != f->pixels.front())
            fail("a torn picture");
          // Readers share the stored picture: a second look at the same number is the same object.
          FramePtr again = latest_frame(state);
          if (again->seq == f->seq && again->pixels.data() != f->pixels.data()) fail("pixels were copied");
          last_seq = f->seq;
          last_frame = f.get();
          keep = std::move(f);
          ++reads;
        }
        if (FramePtr full = state.full.get()) {
          if (full->seq < last_full) fail("the full picture went back");
          last_full = full->seq;
        }
        const auto jpeg = state.preview_jpeg.get();
        const auto raw = state.raw.get();
        if (jpeg.seq < last_jpeg || raw.seq < last_raw) fail("a page number went back");
        if (jpeg.value && raw.value && jpeg.seq == raw.seq) fail("JPEG and raw share a number");
        last_jpeg = jpeg.seq;
        last_raw = raw.seq;
        std::this_thread::yield();
      }
    });
  }

  // Run for the set time and at least until a few pictures went through: on a loaded machine under the sanitizers a
  // fresh 8 MB picture can take far longer than a frame, so the run stretches (up to a minute) instead of failing.
  const auto until = Clock::now() + kRun;
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < limit && (Clock::now() < until || stored.load() < 5 || reads.load() == 0))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  producer.join();
  cropper.join();
  for (auto& t : consumers) t.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(state.frame_counter.load(), stored.load()) << "every good picture took exactly one number";
  // Under the sanitizers a fresh 8 MB picture costs tens of milliseconds, so the producer may fall below 60 fps.
  EXPECT_GE(stored.load(), 5u);
  EXPECT_GT(reads.load(), 0u);
  EXPECT_EQ(state.page_seq.load(), 2 * stored.load());
}

}  // namespace
}  // namespace capture
