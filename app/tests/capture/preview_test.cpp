/*
 * Tests the preview step that sends the "frame" status to the main window, encodes the full
 * picture as JPEG, and makes a full picture itself when one is wanted and no source supplies it.
 * Each test fills the slots of a shared CaptureState, calls pass() and reads the slots and events
 * back. Time is the fixture's `now`, which tests move by hand, so the 500 ms status period and the
 * 2,000 ms demand window are checked to the millisecond.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <regex>

#include "capture/convert.h"
#include "capture/preview.h"
#include "fake_shell.h"

namespace app {
namespace {

using capture::testing::FakeShell;

struct PreviewTest : ::testing::Test {
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<capture::SharedSettings> settings = std::make_shared<capture::SharedSettings>();
  std::shared_ptr<capture::CaptureState> state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::uint64_t now = 100'000;
  Preview make(bool debug = false) {
    // The clock captures the fixture and reads `now` on each call, so a later change of `now`
    // reaches a Preview that already exists. The fixture must outlive it.
    return Preview(shell, settings, state, [this] { return now; }, debug);
  }
  // take() empties the shell's whole record, so events with other names are dropped here and
  // cannot be looked at later.
  std::vector<capture::testing::SentEvent> frames() {
    std::vector<capture::testing::SentEvent> out;
    for (auto& e : shell->take())
      if (e.name == "frame") out.push_back(e);
    return out;
  }
};

// A smooth picture (gradients), which JPEG keeps well.
std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // The index is computed in size_t so that large pictures do not overflow 32 bits. Each
      // colour changes slowly from pixel to pixel, for example x * 255 / w from 0 up to 254 at w =
      // 320.
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>((x + y) * 127 / (w + h));
      p[3] = 255;
    }
  return px;
}

TEST_F(PreviewTest, StatusWithoutSourceEmptiesTheSlots) {
  // Only the full and raw slots are filled. With nothing in the main slot the status reports live
  // false and size 0 x 0, and the same pass clears what the other slots still held.
  capture::store_full_frame(*state, capture::CapturedFrame{gradient(8, 8), 1, 8, 8});
  capture::store_raw_frame(*state, capture::RawFrame{{1, 2, 3, 4}, 2, 1, false, false});
  capture::set_status(*state, "no source");
  Preview p = make();
  p.pass();
  const auto sent = frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "main");
  EXPECT_EQ(sent[0].payload,
            R"({"live":false,"w":0,"h":0,"status":"no source","preview_url":"http://127.0.0.1:8790/preview","stream_stats":"","composited":true})");
  EXPECT_EQ(state->full.get(), nullptr);
  EXPECT_EQ(state->preview_jpeg.get().value, nullptr);
  EXPECT_EQ(state->raw.get().value, nullptr);

  // The next status comes 500 ms later, with a changed port and a live frame, and says that no compositing manager
  // runs any more.
  settings->update([](config::Config& c) { c.obs_page_port = 9001; });
  shell->compositing = false;
  capture::store_frame(*state, 4, 2, std::vector<std::uint8_t>(32, 1));
  state->stream_stats_text.set("60 fps");
  now += 499;
  p.pass();
  EXPECT_TRUE(frames().empty());
  now += 1;
  p.pass();
  const auto next = frames();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].payload,
            R"({"live":true,"w":4,"h":2,"status":"no source","preview_url":"http://127.0.0.1:9001/preview","stream_stats":"60 fps","composited":false})");
}

TEST_F(PreviewTest, HoldFlagFollowsTheMainWindow) {
  // The hold is off only when the window is found, is known to be visible and is not known to be
  // minimised. A failed visibility query therefore counts as hidden, but a failed minimised query
  // counts as not minimised.
  struct Case { capture::WindowView view; bool hold; } cases[] = {
      {{false, true, false}, true},                // no main window
      {{true, false, false}, true},                // hidden
      {{true, std::nullopt, false}, true},         // visibility query failed
      {{true, true, true}, true},                  // minimised
      {{true, true, std::nullopt}, false},         // visible, minimised query failed
      {{true, true, false}, false},                // showing
  };
  for (const auto& c : cases) {
    shell->set_main(c.view);
    Preview p = make();
    // Set to the opposite of the expected value, so the check passes only if the pass really
    // writes the flag. The new Preview sends its first status at once, which is when the flag is
    // updated.
    state->full_picture_hold = !c.hold;
    p.pass();
    EXPECT_EQ(state->full_picture_hold.load(), c.hold)
        << c.view.found << " " << c.view.visible.value_or(-1) << " " << c.view.minimized.value_or(-1);
  }
  // Minimising turns the hold on at the next status, within 500 ms, and restoring turns it off again.
  shell->set_main({true, true, false});
  Preview p = make();
  p.pass();
  EXPECT_FALSE(state->full_picture_hold.load());
  shell->set_main({true, true, true});
  // 250 ms after the last status the old flag still stands; the second 250 ms complete the 500.
  now += 250;
  p.pass();
  EXPECT_FALSE(state->full_picture_hold.load());
  now += 250;
  p.pass();
  EXPECT_TRUE(state->full_picture_hold.load());
  shell->set_main({true, true, false});
  now += 500;
  p.pass();
  EXPECT_FALSE(state->full_picture_hold.load());
}

TEST_F(PreviewTest, EncodesEachFullPictureOnceAndTheJpegDecodesWell) {
  const std::uint32_t w = 320, h = 180;
  const auto px = gradient(w, h);
  // The main slot needs a picture too, or the first status would find no source and empty the full
  // slot before it is encoded. A copy goes in because px is compared with the decoded picture
  // below.
  capture::store_frame(*state, w, h, std::vector<std::uint8_t>(px));
  capture::store_full_frame(*state, capture::CapturedFrame{px, 1, w, h});
  Preview p = make();
  for (int i = 0; i < 5; ++i) {
    p.pass();
    now += 5;
  }
  const auto jpeg = state->preview_jpeg.get();
  EXPECT_EQ(jpeg.seq, 1u) << "an unchanged full picture is encoded once";
  ASSERT_NE(jpeg.value, nullptr);

  tjhandle dec = tjInitDecompress();
  int jw = 0, jh = 0, sub = 0, cs = 0;
  ASSERT_EQ(tjDecompressHeader3(dec, jpeg.value->data(), jpeg.value->size(), &jw, &jh, &sub, &cs), 0);
  EXPECT_EQ(jw, int(w));
  EXPECT_EQ(jh, int(h));
  std::vector<std::uint8_t> back(std::size_t(w) * h * 4);
  ASSERT_EQ(tjDecompress2(dec, jpeg.value->data(), jpeg.value->size(), back.data(), w, w * 4, h, TJPF_RGBA, 0), 0);
  tjDestroy(dec);
  double se = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < back.size(); ++i) {
    // JPEG carries no alpha, so the fourth byte of each pixel is left out of the error.
    if (i % 4 == 3) continue;
    const double d = double(back[i]) - px[i];
    se += d * d;
    ++n;
  }
  // The floor of 1e-9 avoids a division by zero for a perfect match. 35 dB allows a mean squared
  // error of about 65025 / 3162 = 20.6.
  const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(se / n, 1e-9));
  EXPECT_GT(psnr, 35.0);

  capture::store_full_frame(*state, capture::CapturedFrame{px, 2, w, h});
  p.pass();
  EXPECT_EQ(state->preview_jpeg.get().seq, 2u) << "a new full picture (another shared picture) is encoded";
}

TEST_F(PreviewTest, MakesItsOwnFullPictureOnlyWhenWantedAndNoSourceFeedsThePageSlots) {
  // The 2560 wide picture is over this limit and comes out at exactly half, 1280 x 720, and not at
  // 1920.
  capture::set_picture_width_limit(1920);
  capture::store_frame(*state, 2560, 1440, std::vector<std::uint8_t>(2560u * 1440 * 4, 50));
  Preview p = make();
  p.pass();
  EXPECT_EQ(state->full.get(), nullptr) << "not wanted";

  capture::note_full_picture_demand(*state, now);
  p.pass();
  const capture::FramePtr own = state->full.get();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->w, 1280u);
  EXPECT_EQ(own->h, 720u);
  EXPECT_EQ(own->seq, 0u);
  EXPECT_EQ(state->preview_jpeg.get().seq, 1u);

  capture::store_frame(*state, 2560, 1440, std::vector<std::uint8_t>(2560u * 1440 * 4, 60));
  now += 5;
  p.pass();
  EXPECT_EQ(state->full.get(), own) << "no second picture while the slot holds one";
  EXPECT_EQ(state->preview_jpeg.get().seq, 1u);

  // A reader taking the pictures is played by emptying both slots. The value 60 in the new picture
  // shows that it was made from the latest frame, not from the one stored first.
  state->full.take();
  state->preview_jpeg.update([](auto& n) { n.value.reset(); });
  now += 5;
  p.pass();
  ASSERT_NE(state->full.get(), nullptr);
  EXPECT_NE(state->full.get(), own);
  EXPECT_EQ(state->full.get()->pixels[0], 60);

  // A source that feeds the raw slot gets no preview-made picture.
  state->full.take();
  state->preview_jpeg.update([](auto& n) { n.value.reset(); });
  capture::store_raw_frame(*state, capture::RawFrame{{1, 2, 3, 4}, 2, 1, false, false});
  now += 5;
  p.pass();
  EXPECT_EQ(state->full.get(), nullptr);

  // The demand lapses after 2,000 ms.
  state->raw.update([](auto& n) { n.value.reset(); });
  now += 2000;
  p.pass();
  EXPECT_EQ(state->full.get(), nullptr);
}

TEST_F(PreviewTest, DebugLine) {
  capture::store_frame(*state, 64, 32, gradient(64, 32));
  capture::store_full_frame(*state, capture::CapturedFrame{gradient(64, 32), 1, 64, 32});
  Preview p = make(true);
  ::testing::internal::CaptureStderr();
  p.pass();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The whole output has to match, so a second line or more than one decimal in the time fails the
  // test.
  EXPECT_TRUE(std::regex_match(err, std::regex(R"(\[preview\] 64x32 JPEG in \d+\.\d ms\n)"))) << err;
}

}  // namespace
}  // namespace app
