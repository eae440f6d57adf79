#include "console_stream/frame_sink.h"

#include <gtest/gtest.h>

#include <thread>

#include "capture/convert.h"
#include "support/test_clock.h"

namespace stream {
namespace {

using namespace std::chrono_literals;

// The sink's clocks on the test clock: `at` sets the time since the start, and with `tick` set every reading first
// moves the clock by it. The process clock reads 500,000 ms at the start and moves with it.
struct SinkClocks {
  test_support::TestClock test;
  const Instant start = test.now();
  std::atomic<std::int64_t> tick{0};

  void at(std::int64_t ms) { test.set_steady(start + std::chrono::milliseconds(ms)); }
  base::Clock clock() {
    base::Clock c = test.clock();
    c.steady = [this] {
      test.advance(std::chrono::milliseconds(tick.load()));
      return test.now();
    };
    return c;
  }
  std::uint64_t process_ms() const {
    return 500000 + static_cast<std::uint64_t>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(test.now() - start).count());
  }
};

// A flat picture: luma `level`, neutral chroma.
decode::DecodedPicture flat(std::uint32_t w, std::uint32_t h, std::uint8_t level = 128) {
  decode::DecodedPicture p;
  p.width = w;
  p.height = h;
  p.luma_stride = w;
  p.chroma_stride = (w + 1) / 2;
  p.y.assign(std::size_t{w} * h, level);
  p.u.assign(p.chroma_stride * ((h + 1) / 2), 128);
  p.v = p.u;
  return p;
}

class FrameSinkTest : public testing::Test {
 protected:
  FrameSinkTest() {
    cap->capture_interval_ms = 100;
    cap->preview_interval_ms = 16;
  }
  FrameSink make(bool threaded = false) {
    auto s = new_frame_sink(cap, true, false, false, threaded, stats, clocks.clock(), process_ms());
    EXPECT_TRUE(s);
    return std::move(*s);
  }
  std::uint64_t main_seq() {
    auto f = capture::latest_frame(*cap);
    return f ? f->seq : 0;
  }
  std::uint64_t raw_seq() { return cap->raw.get().seq; }

  std::shared_ptr<capture::CaptureState> cap = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  StatsPtr stats = reset_stats();
  std::function<std::uint64_t()> process_ms() {
    return [this] { return clocks.process_ms(); };
  }
  SinkClocks clocks;
};

// Pictures pushed every `step` ms for `span` ms: how many reached the main slot.
TEST_F(FrameSinkTest, MainSlotRate) {
  const struct {
    std::uint64_t read, capture;
    int step, span;
    int stores;
  } cases[] = {
      {10, 100, 5, 300, 20},  // 10 ms counts as 15: 0, 15, 30 ... 285
      {16, 100, 4, 300, 19},  // 16 stays (4 ms steps: 0, 16, 32 ... 288)
      {0, 40, 5, 300, 8},     // no stream rate: the capture interval
      {0, 1000, 5, 300, 1},   // the first picture at once, even at 1000 ms
  };
  for (const auto& c : cases) {
    cap->stream_read_interval_ms = c.read;
    cap->capture_interval_ms = c.capture;
    clocks.at(0);
    FrameSink sink = make();
    const std::uint64_t before = main_seq();
    int stores = 0;
    for (int t = 0; t < c.span; t += c.step) {
      clocks.at(t);
      const bool due = frame_due(*sink.state);
      std::uint64_t seq = main_seq();
      push_frame(sink, flat(16, 8));
      EXPECT_EQ(due, main_seq() != seq) << c.read << "/" << c.capture << " at " << t;
      stores += main_seq() != seq;
    }
    EXPECT_EQ(stores, c.stores) << c.read << "/" << c.capture;
    EXPECT_EQ(main_seq() - before, static_cast<std::uint64_t>(c.stores));
  }
}

TEST_F(FrameSinkTest, RawSlotOnlyForTheWatchedPageAndNotWhileHeld) {
  cap->capture_interval_ms = 1000;
  FrameSink sink = make();
  auto push_at = [&](std::int64_t t) {
    clocks.at(t);
    const std::uint64_t before = raw_seq();
    push_frame(sink, flat(16, 8));
    return raw_seq() != before;
  };
  EXPECT_FALSE(push_at(0));  // nobody watches
  EXPECT_EQ(stats->delivered, 0u);
  // A page request 1999 ms ago counts, one 2000 ms ago does not; one in the future counts as now.
  cap->full_picture_demand_ms = 500000 + 100 - 1999;
  EXPECT_TRUE(push_at(100));
  cap->full_picture_demand_ms = 500000 + 200 - 2000;
  EXPECT_FALSE(push_at(200));
  cap->full_picture_demand_ms = 500000 + 10000;
  EXPECT_TRUE(push_at(300));
  cap->full_picture_demand_ms = 0;

  cap->full_picture_clients = 1;
  // Preview interval 16 (or less): a raw picture at most every 12 ms.
  cap->preview_interval_ms = 10;
  int raw = 0;
  for (std::int64_t t = 400; t < 520; t += 3) raw += push_at(t);
  EXPECT_EQ(raw, 10);  // 400, 412, ... 508
  cap->preview_interval_ms = 33;  // 24 ms
  raw = 0;
  for (std::int64_t t = 600; t < 720; t += 3) raw += push_at(t);
  EXPECT_EQ(raw, 5);
  cap->full_picture_hold = true;
  EXPECT_FALSE(push_at(1000));
  EXPECT_EQ(stats->delivered, 2u + 10 + 5);
}

TEST_F(FrameSinkTest, OddWidthStoredEvenInBothSlots) {
  cap->full_picture_clients = 1;
  FrameSink sink = make();
  push_frame(sink, flat(1281, 4, 235));
  auto main = capture::latest_frame(*cap);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->w, 1280u);
  EXPECT_EQ(main->h, 4u);
  EXPECT_EQ(main->pixels.size(), 1280u * 4 * 4);
  EXPECT_EQ(main->pixels[0], 255);  // limited-range white
  auto raw = cap->raw.get().value;
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->width, 1280u);
  EXPECT_EQ(raw->bytes.size(), 1280u * 4 * 2);
  EXPECT_TRUE(raw->bt709);
  EXPECT_FALSE(raw->full_range);
}

// The slots' buffers come back to the sink once released and are filled anew: a picture still held keeps its
// bytes while later ones are stored, in both slots, and a picture of another size is whole.
TEST_F(FrameSinkTest, ReusedBuffersNeverChangeAPictureStillHeld) {
  cap->full_picture_clients = 1;
  cap->capture_interval_ms = 16;
  cap->preview_interval_ms = 16;
  FrameSink sink = make();
  const auto main_first = [&] { return capture::latest_frame(*cap)->pixels[0]; };
  const auto raw_first = [&] { return cap->raw.get().value->bytes[0]; };
  clocks.at(0);
  push_frame(sink, flat(16, 8, 235));
  const capture::FramePtr held_main = capture::latest_frame(*cap);
  const capture::RawPtr held_raw = cap->raw.get().value;
  const std::uint8_t levels[] = {16, 126, 200, 64, 180};
  std::int64_t t = 0;
  for (const std::uint8_t level : levels) {
    clocks.at(t += 20);
    push_frame(sink, flat(16, 8, level));
    EXPECT_EQ(raw_first(), level);
    EXPECT_EQ(main_first(), capture::yuy2_to_rgba(std::vector<std::uint8_t>{level, 128, level, 128}, 2, 1, true,
                                                   false)[0]);
  }
  EXPECT_EQ(held_main->pixels, std::vector<std::uint8_t>(16 * 8 * 4, 255));  // limited-range white, opaque
  EXPECT_EQ(held_raw->bytes[0], 235);
  EXPECT_EQ(held_raw->bytes[1], 128);
  clocks.at(t += 20);
  push_frame(sink, flat(8, 2, 16));
  std::vector<std::uint8_t> black(8 * 2 * 4, 0);
  for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  EXPECT_EQ(capture::latest_frame(*cap)->pixels, black);
  EXPECT_EQ(cap->raw.get().value->bytes.size(), 8u * 2 * 2);
}

TEST_F(FrameSinkTest, AStretchedPictureIsMarkedFullRange) {
  cap->full_picture_clients = 1;
  auto s = new_frame_sink(cap, true, false, true, false, stats, clocks.clock(), process_ms());
  ASSERT_TRUE(s);
  push_frame(*s, flat(4, 2, 235));
  auto raw = cap->raw.get().value;
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->full_range);
  EXPECT_EQ(raw->bytes[0], 255);
  // Stretched once: white stays white in the main slot (not pushed beyond and clipped twice).
  EXPECT_EQ(capture::latest_frame(*cap)->pixels[0], 255);
  push_frame(*s, flat(4, 2, 126));
  clocks.at(1000);
  push_frame(*s, flat(4, 2, 126));
  // 126 stretched to 128 (mid grey), shown as 128 in full range.
  EXPECT_EQ(capture::latest_frame(*cap)->pixels[0], 128);
}

TEST_F(FrameSinkTest, OnlyTheNewestOfThePicturesPushedWhileBusyIsConverted) {
  cap->stream_read_interval_ms = 16;
  FrameSink sink = make(true);
  ASSERT_TRUE(sink.due_predicate());
  const std::uint64_t start = main_seq();
  {
    // The conversion thread is busy (it waits for the sink's lock) with the first picture.
    base::MutexLock busy(sink.state->lock);
    push_frame(sink, flat(8, 2, 20));
    for (int i = 0; i < 500; ++i) {
      {
        base::MutexLock l(sink.slot->lock);
        if (!sink.slot->pending) break;
      }
      std::this_thread::sleep_for(2ms);
    }
    push_frame(sink, flat(8, 2, 60));
    push_frame(sink, flat(8, 2, 100));
    push_frame(sink, flat(8, 2, 235));
    clocks.tick = 20;  // every picture is due from now on
  }
  // Both the first and the third of the later ones arrive; the two between never do.
  for (int i = 0; i < 1000 && main_seq() < start + 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(main_seq(), start + 2);
  EXPECT_EQ(capture::latest_frame(*cap)->pixels[0], 255);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(main_seq(), start + 2);
}

TEST_F(FrameSinkTest, ReleaseWithAPendingPictureEndsTheThreadWithoutConvertingIt) {
  std::weak_ptr<FrameSinkState> state;
  {
    FrameSink sink = make(true);
    state = sink.state;
    auto predicate = sink.due_predicate();
    base::MutexLock busy(sink.state->lock);
    push_frame(sink, flat(8, 2, 20));  // taken by the thread, which waits for the lock
    for (int i = 0; i < 500; ++i) {
      {
        base::MutexLock l(sink.slot->lock);
        if (!sink.slot->pending) break;
      }
      std::this_thread::sleep_for(2ms);
    }
    push_frame(sink, flat(8, 2, 235));  // pending at release
    busy.unlock();
    FrameSink released = std::move(sink);
    released = FrameSink();  // release: returns once the thread has ended
    EXPECT_FALSE(state.expired());  // the predicate still holds the state
  }
  EXPECT_TRUE(state.expired());
  auto f = capture::latest_frame(*cap);
  ASSERT_TRUE(f);
  EXPECT_LT(f->pixels[0], 30);  // the first picture; the pending one was never converted
}

TEST_F(FrameSinkTest, StatisticsPublishedOnceASecond) {
  StatsPublish pub;
  const Instant t0 = Instant{} + 1h;
  pub.last = t0;
  cap->stream_opts.update([](capture::StreamOpts& o) { o.stats = true; });
  int published = 0;
  std::string last;
  for (int i = 1; i <= 25; ++i) {
    cap->stream_stats_text.set("");
    publish_stats(pub, *cap, *stats, i < 15 ? 7 : 3, t0 + i * 100ms);
    const std::string text = cap->stream_stats_text.get();
    if (!text.empty()) {
      ++published;
      last = text;
    }
  }
  EXPECT_EQ(published, 2);  // at 1.0 s and 2.0 s
  EXPECT_EQ(stats->lost, 7u);  // a total that went down adds nothing
  EXPECT_NE(last.find("lost 7"), std::string::npos) << last;

  cap->stream_opts.update([](capture::StreamOpts& o) { o.stats = false; });
  cap->stream_stats_text.set("old line");
  publish_stats(pub, *cap, *stats, 3, t0 + 5s);
  EXPECT_EQ(cap->stream_stats_text.get(), "");
}

}  // namespace
}  // namespace stream
