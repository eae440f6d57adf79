// The phone step on a fake clock over scripted readers and a scripted line recogniser; the phone-chat threads run the
// real translation over a real memory with a scripted translator.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"
#include "engine/phone_step.h"
#include "engine/phone_views.h"
#include "support/phone_fixture.h"

namespace {

using namespace std::chrono_literals;
using qv_test::PhoneStepFixture;

// A corner reading with words in it is not enough: a word that is no hint for the phone makes the
// pass return false, and no view goes out.
TEST_F(PhoneStepFixture, APhoneWithoutHintWordsMakesNoState) {
  readers->hints = {"MAP"};
  EXPECT_FALSE(pass(0));
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_FALSE(context->phone.state.has_value());
  }
  EXPECT_TRUE(events("phone").empty());
}

TEST_F(PhoneStepFixture, AStateIsMadeOnHintWordsAndTheViewWaits) {
  for (const char* hints : {"BACK", "VIEW COMMENTS", "SEND"}) {
    // Without the reset, the state made for "BACK" would still be there and the later words would
    // pass unproved.
    reset_phone();
    readers->hints = {hints};
    EXPECT_TRUE(pass(0)) << hints;
    {
      base::MutexLock lock(context->phone.lock);
      ASSERT_TRUE(context->phone.state.has_value()) << hints;
    }
  }
  const json::Value view = events("phone").back();
  EXPECT_EQ(*view.find("wait")->as_bool(), true);
  EXPECT_TRUE(view.find("read")->is_null());
  // The colour is known before any reading exists, so a waiting view can already be drawn on it:
  // 200, 200, 200 gives c8 c8 c8.
  EXPECT_EQ(*view.find("screen_bg")->as_string(), "#c8c8c8");
}

// A slightly smaller rectangle inside the cached one is held off for a time, while a larger or
// shifted one replaces it at once. The last case spans x 900 to 1200 against 800 to 1100, so only
// 200 of its 300 pixels overlap.
TEST_F(PhoneStepFixture, TheCachedRectangleHoldsAgainstASmallerOneFor1200ms) {
  const engine::PixelRect cached{800, 200, 300, 600};
  const engine::PixelRect inside{805, 205, 290, 580};  // smaller, 100 % inside
  const struct {
    engine::PixelRect fresh;
    int after_ms;
    bool kept;
  } cases[] = {
      {inside, 1199, true},
      {inside, 1200, false},
      {{790, 190, 320, 620}, 100, false},  // larger
      {{900, 200, 300, 590}, 100, false},  // smaller but only two thirds inside
  };
  for (const auto& c : cases) {
    {
      base::MutexLock lock(context->phone_rect.lock);
      // Each case starts with an empty cache; otherwise the rectangle left by the case before
      // would take part in the comparison.
      context->phone_rect.rect.reset();
    }
    readers->rect = cached;
    pass(0);
    readers->rect = c.fresh;
    // The cached rectangle was stored at 0, so this time is also its age: 1199 still holds and
    // 1200 no longer does.
    pass(c.after_ms);
    base::MutexLock lock(context->phone_rect.lock);
    ASSERT_TRUE(context->phone_rect.rect);
    const ocr::PixelRect want = c.kept ? ocr::PixelRect{800, 200, 300, 600}
                                       : ocr::PixelRect{c.fresh.x, c.fresh.y, c.fresh.w, c.fresh.h};
    EXPECT_EQ(*context->phone_rect.rect, want) << c.after_ms;
  }
}

// The grace is not counted from phone_seen_at. The pass at 500 moves that time on, and 700 is only
// 200 ms later, yet the phone counts as gone because the rectangle was last found at 0.
TEST_F(PhoneStepFixture, ShortLossesCountAsUp) {
  ASSERT_TRUE(pass(0));
  readers->rect.reset();
  EXPECT_TRUE(pass(500));
  EXPECT_EQ(shared->phone_seen_at.get(), at(500));
  EXPECT_FALSE(pass(700));
  EXPECT_EQ(shared->phone_seen_at.get(), at(500));
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_TRUE(context->phone.state.has_value());  // the state itself does not change
  }
}

TEST_F(PhoneStepFixture, TooLittleInkCountsAsNoPhone) {
  readers->share = 0.0179;
  EXPECT_FALSE(pass(0));
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_FALSE(context->phone.state.has_value());
  }
  // The limit itself is enough: a share of exactly 0.018 counts as a phone.
  readers->share = 0.018;
  EXPECT_TRUE(pass(100));
}

TEST_F(PhoneStepFixture, TheHintCornerIsReadAtMostEvery300ms) {
  // The gap runs from the last read and 300 ms exactly is enough: 299 is too early, 300 reads, 450
  // and 599 are 150 and 299 ms after that, and 600 reads again.
  for (int ms : {0, 100, 299, 300, 450, 599, 600}) pass(ms);
  EXPECT_EQ(readers->hint_reads, 3);  // at 0, 300 and 600
}

TEST_F(PhoneStepFixture, SelectClearsTheViewAndBlocksReadings) {
  show_first_reading();
  ASSERT_FALSE(last_view().find("read")->is_null());
  // "SELECT" wins although "BACK", which alone would keep the phone view going, stands beside it.
  readers->hints = {"SELECT", "BACK"};
  pass(1000);
  EXPECT_TRUE(last_view().find("read")->is_null());
  EXPECT_EQ(*last_view().find("wait")->as_bool(), true);
  const int reads = recogniser->reads();
  readers->signature.assign(96, 200);  // the picture changes and settles: a reading would be due
  run_until(5000);
  EXPECT_EQ(recogniser->reads(), reads);
  EXPECT_TRUE(last_view().find("read")->is_null());
}

TEST_F(PhoneStepFixture, TwoChangedReadingsOneSecondApart) {
  const engine::Instant shown_at = show_first_reading();  // read at 500 ms, shown at 750 ms
  EXPECT_EQ(first_en(last_view()), "Where are you");
  // the picture changes; once settled and 1 s after the last reading started, it is read again
  readers->set_messages({"Hurry up", "Now"});
  readers->signature.assign(96, 90);
  pass_at(shown_at + 150ms);
  // This is 1400 ms on the clock: the picture has been still for 500 ms, but the last reading
  // started only 900 ms ago, at 500.
  pass_at(shown_at + 650ms);
  EXPECT_EQ(recogniser->reads(), 1);
  // Now at 1550 ms, 1050 ms after the last start, so both conditions are met.
  pass_at(shown_at + 800ms);
  ASSERT_EQ(recogniser->reads(), 2);
  pass_at(shown_at + 1000ms);  // the second reading comes 1 s after the first was shown: held back
  EXPECT_EQ(first_en(last_view()), "Where are you");
  // A changed reading replaces the shown one no sooner than 2 s after that one appeared; 1999 and
  // 2000 pin the limit.
  pass_at(shown_at + 1999ms);
  EXPECT_EQ(first_en(last_view()), "Where are you");
  pass_at(shown_at + 2000ms);
  EXPECT_EQ(first_en(last_view()), "Hurry up");
}

// The wait goes 2500, 5000, 10000 and stays there, counted from the start of a reading and not
// from its reply. Starts therefore fall at 500, 3000, 8000, 18000 and 28000, and each reply is
// taken 250 ms later.
TEST_F(PhoneStepFixture, EqualReadingsBackOffAndFailedItemsResetTheWait) {
  show_first_reading();  // read at 500, shown at 750
  const auto wait = [&] {
    base::MutexLock lock(context->phone.lock);
    return context->phone.state->tracker.wait;
  };
  EXPECT_EQ(wait(), 2500ms);
  // an unchanged picture is read again each time the wait has passed since the last reading started
  const std::size_t views = events("phone").size();
  // The next start is due at 500 + 2500 = 3000, so nothing may be read yet.
  run_until(2750);
  EXPECT_EQ(recogniser->reads(), 1);
  run_until(3250);  // read at 3000, the equal reading taken at 3250
  EXPECT_EQ(recogniser->reads(), 2);
  EXPECT_EQ(wait(), 5000ms);
  run_until(8250);
  EXPECT_EQ(wait(), 10000ms);
  // Started at 18000 and taken at 18250; another doubling would give 20000, but the wait is capped
  // at 10000.
  run_until(18250);
  EXPECT_EQ(wait(), 10000ms);
  EXPECT_EQ(recogniser->reads(), 4);
  EXPECT_EQ(events("phone").size(), views);  // nothing changed in the view
  // a reading with a failed item resets the wait and is shown
  script->fail("Come here", base::Error("network error"));
  script->answer("On my way", "في طريقي");
  // The signature stays as it was, so it is the elapsed wait, and not a changed picture, that
  // brings this reading at 28000.
  readers->set_messages({"Come here", "On my way"});
  run_until(28250);
  EXPECT_EQ(recogniser->reads(), 5);
  EXPECT_EQ(wait(), 2500ms);
  EXPECT_FALSE(engine::phone_items_ok(*last_view().find("read")));
}

// Unlike a reading with one failed item, an error in place of a reading shows nothing: it gives a
// status line, and the wait goes from 2500 to 5000 instead of back to its start.
TEST_F(PhoneStepFixture, AnErrorOnTheChannelIsReportedAndDoublesTheWait) {
  script->fail("Where are you", base::Error("network error", "timed out"));
  run_until(500);
  pass(750);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"Phone: network error: timed out"}));
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_EQ(context->phone.state->tracker.wait, 5000ms);
  }
  {
    base::MutexLock lock(context->phone.lock);
    // An empty reply means that no reading is under way.
    EXPECT_FALSE(context->phone.state->reply.has_value());
  }
}

TEST_F(PhoneStepFixture, AChannelClosedWithoutAReplyMakesTheStateIdleSilently) {
  readers->throw_on_system_lines = true;
  readers->set_pieces({{"note", "New messages"}});
  run_until(500);
  {
    base::MutexLock lock(context->phone.lock);
    // The reply must be pending here, or finding it empty after the next pass would prove nothing
    // about the closed channel.
    ASSERT_TRUE(context->phone.state->reply.has_value());
  }
  pass(750);
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_FALSE(context->phone.state->reply.has_value());
  }
  EXPECT_TRUE(statuses().empty());
  {
    base::MutexLock lock(context->phone.lock);
    // A missing reply is neither an equal reading nor an error, so the wait is left alone.
    EXPECT_EQ(context->phone.state->tracker.wait, 2500ms);
  }
}

TEST_F(PhoneStepFixture, ARecognitionErrorGivesTheStatusLineAndStartsNoThread) {
  recogniser->fail = true;
  // No later pass is needed to collect the error: recognition runs inside the pass that starts the
  // reading, before any thread.
  run_until(500);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"Phone: recogniser down: no model"}));
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_FALSE(context->phone.state->reply.has_value());
  }
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_EQ(context->phone.state->tracker.wait, 5000ms);
  }
}

TEST_F(PhoneStepFixture, APhoneChatThreadThatCannotStartIsReported) {
  // Threads are started through this replaceable function, so the test can raise the error
  // std::thread gives when the system has no resources left.
  context->phone.start_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  run_until(500);
  ASSERT_EQ(statuses().size(), 1u);
  // Only the beginning is compared, because the system's own error text differs between platforms.
  EXPECT_TRUE(statuses()[0].starts_with("Phone: could not start the phone-chat thread: ")) << statuses()[0];
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_FALSE(context->phone.state->reply.has_value());
  }
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_EQ(context->phone.state->tracker.wait, 5000ms);
  }
}

TEST_F(PhoneStepFixture, AnUnchangedViewEmitsNothingButRefreshesTheSeenTime) {
  pass(0);
  const std::size_t views = events("phone").size();
  EXPECT_EQ(views, 1u);
  pass(100);
  EXPECT_EQ(events("phone").size(), views);
  // The seen time moves on even when no event is sent, so the lack of events does not make the
  // phone look gone.
  EXPECT_EQ(shared->phone_seen_at.get(), at(100));
  EXPECT_TRUE(shared->phone_shown.load());
}

TEST_F(PhoneStepFixture, ASidewaysMoveMovesTheScreenAndSamplesTheColourAgain) {
  readers->locate = false;  // no readings, whose start samples the colour too
  pass(0);
  const int samples = readers->colour_samples;
  readers->rect = engine::PixelRect{800 + 100, 200, 300, 600};  // the centre moves by a third of the width
  // The new colour is set before the small move already, so a sample taken too early would show.
  readers->colour = {10, 20, 30};
  pass(250);
  EXPECT_EQ(readers->colour_samples, samples);
  EXPECT_DOUBLE_EQ((*last_view().find("screen")->as_array())[0].as_f64().value(), 800.0 / 1920);
  // The distance is measured from where the screen was last placed, not from the previous
  // rectangle: since the last pass the phone moved only 100 pixels, a third again, but from 800 it
  // is 200 of 300.
  readers->rect = engine::PixelRect{800 + 200, 200, 300, 600};  // two thirds
  pass(500);
  EXPECT_EQ(readers->colour_samples, samples + 1);
  EXPECT_DOUBLE_EQ((*last_view().find("screen")->as_array())[0].as_f64().value(), 1000.0 / 1920);
  EXPECT_EQ(*last_view().find("screen_bg")->as_string(), "#0a141e");
}

// The result is x, y, width and height as shares of the frame. Height follows from the width,
// taken as at least 0.16 and so not the 0.1 given here, and the screen is centred: (1 - 0.5404) /
// 2 = 0.2298.
TEST(PhoneStepMaths, ScreenRectangle) {
  const auto narrow = engine::phone_screen_rect(192, 192, 1920, 1080);
  EXPECT_NEAR(narrow[3], 0.16 * 1.9 * 16 / 9, 1e-12);
  EXPECT_NEAR(narrow[3], 0.5404, 1e-4);
  EXPECT_NEAR(narrow[1], 0.2298, 1e-4);
  EXPECT_DOUBLE_EQ(narrow[0], 0.1);
  EXPECT_DOUBLE_EQ(narrow[2], 0.1);
  // A width of 576 / 1920 = 0.3 would give a height of 1.0133, more than the frame, so it is
  // capped at 0.76 and y becomes (1 - 0.76) / 2.
  const auto wide = engine::phone_screen_rect(0, 576, 1920, 1080);
  EXPECT_DOUBLE_EQ(wide[3], 0.76);
  EXPECT_NEAR(wide[1], 0.12, 1e-12);
}

TEST(PhoneStepMaths, TiltAndPiecePoints) {
  EXPECT_EQ(engine::median_tilt({}), 0.0);
  EXPECT_EQ(engine::median_tilt({3.0, -1.0, 2.0, 40.0}), 3.0);  // index 2 of the sorted four
  // The median is taken first and then limited to 30 degrees either way: here 45 becomes 30.
  EXPECT_EQ(engine::median_tilt({50.0, 45.0, 41.0}), 30.0);
  EXPECT_EQ(engine::median_tilt({-50.0}), -30.0);
  std::vector<engine::PhoneChatPiece> pieces(3);
  pieces[0].x = 300, pieces[0].y = 600;    // inside
  pieces[1].x = -90, pieces[1].y = 99999;  // clamped
  pieces[2].x = 1e9, pieces[2].y = -1;
  // Pieces are clamped to the frame, not to the cut-out. An x of -90 lies left of the cut-out but
  // inside the frame: (-90 / 3 + 100) / 1000 = 0.07.
  engine::map_pieces_to_frame(pieces, 3, 100, 50, 1000, 500);
  EXPECT_DOUBLE_EQ(pieces[0].x, 0.2);  // (300 / 3 + 100) / 1000
  EXPECT_DOUBLE_EQ(pieces[0].y, 0.5);  // (600 / 3 + 50) / 500
  EXPECT_EQ(pieces[1].x, 0.07);
  EXPECT_EQ(pieces[1].y, 1.0);
  EXPECT_EQ(pieces[2].x, 1.0);
  EXPECT_DOUBLE_EQ(pieces[2].y, (-1.0 / 3 + 50) / 500);
}

TEST_F(PhoneStepFixture, TheReadingCarriesTiltBoxAndMappedPieces) {
  // Sorted, the middle angle is 2.24, sent with one decimal as 2.2.
  readers->angles = {2.26, 2.24, -1.0};
  show_first_reading();
  const json::Value view = last_view();
  const json::Value& read = *view.find("read");
  EXPECT_DOUBLE_EQ(*read.find("tilt")->as_f64(), 2.2);
  const json::Array& box = *read.find("box")->as_array();
  EXPECT_DOUBLE_EQ(*box[0].as_f64(), 800.0 / 1920);
  EXPECT_DOUBLE_EQ(*box[3].as_f64(), 600.0 / 1080);
  const json::Value& item = (*read.find("items")->as_array())[0];
  // the scripted piece stands at (90, 300) of a cut-out enlarged 2 times from (700, 100)
  EXPECT_DOUBLE_EQ(*item.find("x")->as_f64(), engine::round_places((90 / 2.0 + 700) / 1920, 4));
  // Dividing undoes the enlargement and adding the cut-out's corner gives frame pixels: (150 +
  // 100) / 1080, rounded to 0.2315.
  EXPECT_DOUBLE_EQ(*item.find("y")->as_f64(), engine::round_places((300 / 2.0 + 100) / 1080, 4));
  EXPECT_EQ(*item.find("text")->as_string(), "أين أنت");
}

TEST_F(PhoneStepFixture, ThePhonePassSeamRunsTheStepAndItsResetDropsTheState) {
  engine::PhonePassReaders seam(readers);
  EXPECT_TRUE(seam.run_phone_pass(setup, settings, frame, &engines));
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_TRUE(context->phone.state.has_value());
  }
  seam.reset_phone_pass();
  {
    base::MutexLock lock(context->phone.lock);
    EXPECT_FALSE(context->phone.state.has_value());
  }
}

}  // namespace
