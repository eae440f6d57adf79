// The video thread's batches (every waiting unit decoded, only the newest one asked for a picture, the pacing asked
// once), with a scripted decoder and with OpenH264 on units encoded at test time; the handle's status and stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "xbox/play/xbox_play.h"
#include "play_support.h"
#include "support/video_encode.h"

namespace {

using namespace std::chrono_literals;
using play_test::eventually;
using play_test::RecordingOutput;
using xbox::transport::XboxStreamStatus;
using Kind = XboxStreamStatus::Kind;


// Unit 'P' has a picture (its second byte is the width), 'F' fails, 'N' gives nothing. Records each unit's want.
class ScriptedDecoder final : public decode::VideoDecoder {
 public:
  // The decoder is moved into the thread under test, so its notes go to a vector owned by the
  // test, which must outlive that thread.
  explicit ScriptedDecoder(std::vector<bool>* wants) : wants_(wants) {}
  decode::DecodeOutcome decode(std::span<const std::uint8_t> unit, bool want_picture) override {
    // Noted before the outcome is chosen, so failing and empty units appear in the list as well.
    wants_->push_back(want_picture);
    if (unit[0] == 'F') return decode::Failed{"bad unit"};
    if (unit[0] == 'N') return decode::Nothing{};
    // A unit that would have a picture still reports its size when none is wanted. This lets the
    // thread count a picture it does not hand on.
    if (!want_picture) return decode::SizeOnly{unit[1], 2};
    decode::DecodedPicture p;
    p.width = unit[1];
    p.height = 2;
    return p;
  }
  std::string_view name() const override { return "scripted"; }

 private:
  std::vector<bool>* wants_;
};

// The tag becomes the picture's width, so the widths in shown tell which units reached the output.
std::vector<std::uint8_t> unit(char kind, std::uint8_t tag) { return {static_cast<std::uint8_t>(kind), tag}; }

std::shared_ptr<xbox::transport::XboxStreamShared> record() {
  return std::make_shared<xbox::transport::XboxStreamShared>("F1", nullptr, nullptr);
}

// Every unit queued before the thread starts, so they form one batch; the queue closed so the thread ends after it.
void run_one_batch(const std::shared_ptr<xbox::transport::XboxStreamShared>& shared,
                   const std::shared_ptr<RecordingOutput>& out, std::vector<std::vector<std::uint8_t>> units,
                   decode::DecoderPtr decoder, std::function<bool()> pacing) {
  // Closing after the sends leaves the queued units to be taken; the thread sees the close only
  // once they are gone.
  auto q = std::make_shared<xbox::play::VideoQueue>();
  for (auto& u : units) q->send(std::move(u));
  q->close();
  // Capturing by reference is sound here because the join below keeps every captured local alive
  // until the thread has ended.
  std::thread t([&] { xbox::play::video_thread(shared, out, q, std::move(decoder), std::move(pacing)); });
  t.join();
}

TEST(VideoThread, DecodesEveryWaitingUnitAndShowsOnlyTheNewest) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> units;
    std::optional<bool> pacing;  // none: no predicate
    std::vector<bool> wants;
    std::uint64_t pictures;
    std::vector<std::uint32_t> shown;  // widths of the pictures handed on
    std::vector<std::string> lines;
  };
  // The picture count looks at the newest unit alone: five good units count 1, and a good unit
  // followed by an empty one counts 0. When pacing says no, the newest unit is still counted
  // because its size was reported, but nothing is shown.
  const std::vector<Case> cases = {
      {"five waiting: the fifth alone becomes a picture",
       {unit('P', 1), unit('P', 2), unit('P', 3), unit('P', 4), unit('P', 5)}, std::nullopt,
       {false, false, false, false, true}, 1, {5}, {}},
      {"pacing says not yet: decoded as skipped, counted, not shown",
       {unit('P', 1), unit('P', 2)}, false, {false, false}, 1, {}, {}},
      {"pacing says due", {unit('P', 1), unit('P', 2)}, true, {false, true}, 1, {2}, {}},
      {"an error mid-batch is logged and the batch goes on",
       {unit('P', 1), unit('F', 2), unit('P', 3)}, std::nullopt, {false, false, true}, 1, {3}, {"3 video: bad unit"}},
      {"the newest unit gives nothing: no picture counted", {unit('P', 1), unit('N', 2)}, std::nullopt,
       {false, true}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    auto shared = record();
    auto out = std::make_shared<RecordingOutput>();
    std::vector<bool> wants;
    int asked = 0;
    // Left empty for rows without a pacing value; the thread then always wants the newest picture.
    std::function<bool()> pacing;
    // The comma expression counts the call and then returns the row's fixed answer.
    if (c.pacing) pacing = [&asked, v = *c.pacing] { return ++asked, v; };
    run_one_batch(shared, out, c.units, std::make_unique<ScriptedDecoder>(&wants), pacing);
    EXPECT_EQ(wants, c.wants) << c.name;
    EXPECT_EQ(shared->counters->pictures.load(), c.pictures) << c.name;
    std::vector<std::uint32_t> shown;
    for (const auto& p : out->pictures()) shown.push_back(p.width);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(out->lines(), c.lines) << c.name;
    // Each failed unit logs exactly one line, so the number of expected lines is also the expected
    // error count, and a single failure is enough to ask for a keyframe.
    EXPECT_EQ(shared->counters->decode_errors.load(), c.lines.size()) << c.name;
    EXPECT_EQ(shared->keyframe_wanted.load(), !c.lines.empty()) << c.name;
    if (c.pacing) EXPECT_EQ(asked, 1) << c.name << ": the pacing is asked for the final unit only";
  }
}

// Six frames of a flat grey that brightens each frame; all six wait, so only the sixth is copied out.
TEST(VideoThread, OpenH264DecodesTheWholeBatchAndHandsOnTheLastFrame) {
  // Both sides are multiples of 16, so the frame is a whole number of H.264 macroblocks, 10 by 6,
  // and needs no cropping.
  constexpr int kW = 160, kH = 96;
  std::vector<std::vector<std::uint8_t>> units;
  std::vector<std::uint8_t> headers;
  // The keyframe interval of 30 is longer than the six frames, so no periodic keyframe falls
  // inside the clip and the last frame can build on the earlier ones.
  test_support::encode_x264(
      {.width = kW, .height = kH, .frames = 6, .keyint = 30},
      [](int n, std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v) {
        // Luma rises by 30 a frame: 40 for the first, 190 for the sixth.
        y.assign(kW * kH, static_cast<std::uint8_t>(40 + 30 * n));
        u.assign(kW * kH / 4, 128);
        v.assign(kW * kH / 4, 128);
      },
      [&](const uint8_t* d, size_t n, bool header) {
        if (header) {
          headers.insert(headers.end(), d, d + n);
          return;
        }
        // The stream headers are put in front of the next frame's unit and the buffer is emptied,
        // so the decoder meets them together with the first frame that needs them and they are not
        // repeated.
        std::vector<std::uint8_t> au = std::exchange(headers, {});
        au.insert(au.end(), d, d + n);
        units.push_back(std::move(au));
      });
  ASSERT_EQ(units.size(), 6u);
  auto shared = record();
  auto out = std::make_shared<RecordingOutput>();
  auto decoder = xbox::play::open_software_decoder();
  ASSERT_TRUE(decoder) << decoder.error().text();
  run_one_batch(shared, out, units, std::move(*decoder), {});
  EXPECT_EQ(shared->counters->decode_errors.load(), 0u);
  EXPECT_EQ(shared->counters->pictures.load(), 1u);
  const auto pictures = out->pictures();
  ASSERT_EQ(pictures.size(), 1u);
  const decode::DecodedPicture& p = pictures[0];
  EXPECT_EQ(p.width, static_cast<std::uint32_t>(kW));
  EXPECT_EQ(p.height, static_cast<std::uint32_t>(kH));
  // The plane must hold every row at its stride before the sum below walks over it.
  ASSERT_GE(p.y.size(), p.luma_stride * kH);
  const double mean =
      std::accumulate(p.y.begin(), p.y.begin() + static_cast<std::ptrdiff_t>(p.luma_stride * kH), 0.0) /
      static_cast<double>(p.luma_stride * kH);
  // The fifth frame would average about 160, far outside the tolerance of 6, so handing on any
  // earlier frame fails here.
  EXPECT_NEAR(mean, 190.0, 6.0) << "the sixth frame's grey";
  // Chroma planes have half the rows of luma, 48 here.
  EXPECT_EQ(p.u.size(), p.chroma_stride * (kH / 2));
}

// The session the handle tests run: Playing, then it waits for the stop and notes that it saw it.
struct WaitingSession {
  std::shared_ptr<std::atomic<bool>> saw_stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> fast_at_start = std::make_shared<std::atomic<bool>>(false);
  xbox::play::SessionRun run() {
    return [saw = saw_stop, fast = fast_at_start](const std::shared_ptr<xbox::transport::XboxStreamShared>& shared) {
      // Stored before the status turns to Playing, so a test that has waited for Playing can read
      // it at once.
      fast->store(shared->fast_keyframes.load());
      xbox::transport::set_status(*shared, {Kind::Playing});
      while (!shared->stopping()) std::this_thread::sleep_for(1ms);
      saw->store(true);
    };
  }
};

xbox::play::PlayStartArgs args(const std::shared_ptr<RecordingOutput>& out) {
  return {.console_id = "F1", .live = std::make_shared<xbox::transport::XboxLiveFlags>(), .output = out};
}

TEST(XboxPlay, WithoutAStreamThreadTheStatusIsStarting) {
  auto out = std::make_shared<RecordingOutput>();
  WaitingSession session;
  // The session function is handed over but never run, so nothing moves the status from its
  // default. The two threads counted are those for video and SDL.
  auto play = xbox::play::start(args(out), {.run = session.run(), .start_stream_thread = false});
  EXPECT_EQ(play.status(), XboxStreamStatus{});
  EXPECT_EQ(play.play_threads(), 2u);
}

TEST(XboxPlay, AFailingSoftwareDecoderFailsTheStream) {
  auto out = std::make_shared<RecordingOutput>();
  WaitingSession session;
  auto play = xbox::play::start(
      args(out), {.run = session.run(), .software_decoder = [] { return base::Result<decode::DecoderPtr>(base::Error("no library")); }});
  // The decoder is opened on a play thread, so the failure shows up some time after start has
  // returned.
  ASSERT_TRUE(eventually([&] { return play.status().is_final(); }));
  EXPECT_EQ(play.status(), (XboxStreamStatus{Kind::Failed, "video decoder: no library"}));
  play.shared()->sink->video({0, 0, 0, 1, 0x65});  // the video thread is gone: dropped, nothing happens
}

TEST(XboxPlay, DroppingTheHandleMidStreamEndsEveryThread) {
  auto out = std::make_shared<RecordingOutput>();
  WaitingSession session;
  // Declared before the handle and so destroyed after it, because the video thread writes here
  // until it is joined.
  std::vector<bool> wants;
  auto a = args(out);
  a.video.decoder = std::make_unique<ScriptedDecoder>(&wants);
  a.video.fast_keyframes = true;
  std::optional<xbox::play::XboxPlay> play = xbox::play::start(std::move(a), {.run = session.run()});
  ASSERT_TRUE(eventually([&] { return play->status().kind == Kind::Playing; }));
  EXPECT_TRUE(session.fast_at_start->load()) << "set in the record before the stream thread started";
  // A copy of the pointer keeps the record usable after the handle is gone.
  const auto shared = play->shared();
  shared->sink->video(unit('P', 7));
  // Waiting for the picture before the drop makes sure that the unit is not still in the queue
  // when the stop comes.
  ASSERT_TRUE(eventually([&] { return out->picture_count() == 1; }));
  play.reset();  // joins the stream, video and SDL threads
  EXPECT_TRUE(session.saw_stop->load());
  EXPECT_EQ(shared->status().kind, Kind::Playing) << "a stop is no end of the stream";
  shared->sink->video(unit('P', 8));  // after the stop the queue is closed
  // The threads are already joined, so the count is final and needs no wait; it would be 2 had the
  // second unit been decoded.
  EXPECT_EQ(out->picture_count(), 1u);
}

}  // namespace
