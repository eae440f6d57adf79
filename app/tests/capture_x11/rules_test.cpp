// The capture's rules that need no window system: finding a window among listed ones, monitor ids and their order,
// the display colour arithmetic, thread names, the game rectangle and the frame hand-off.
#include <gtest/gtest.h>

#include <cstring>

#include "capture/frame_handler.h"
#include "capture/game_rect.h"
#include "capture/thread_name.h"
#include "capture/windows.h"
#include "json/writer.h"

namespace {

using capture_windows::WindowEntry;

TEST(FindWindowRule, PicksByTrimmedTitleThenSubstringThenTheRemotePlayProcess) {
  // Each entry is a trap for one rule. Entry 2 is padded with a no-break and an ideographic space,
  // so trimming must go beyond ASCII. Entry 3 is blank once trimmed, entry 5 has no known process,
  // and entry 6 has the right process but no title.
  const std::vector<WindowEntry> listed = {
      {1, "My Game - Launcher", "launcher"},
      {2, "\u00a0My Game\u3000", "game.bin"},
      {3, "   ", "blank"},
      {4, "Remote", "RemotePlay.exe"},
      {5, "PS Remote Play helper", std::nullopt},
      {6, "", "REMOTEPLAY.EXE"},
  };
  struct Case {
    const char* wanted;
    std::optional<std::uint64_t> found;
  };
  const Case cases[] = {
      {"My Game", 2},          // trimmed equality wins over an earlier substring match
      {"  My Game ", 2},       // the wanted title is trimmed too
      {"Launcher", 1},         // substring
      {"launcher", {}},        // case-sensitive
      {"Game -", 1},
      {"", {}},                // a blank title finds nothing (it would match every title)
      {" \t ", {}},
      {"PS Remote Play", 5},   // the substring pass comes before the process rule
      {"nothing like it", {}},
  };
  // Ids are compared as optionals, so "nothing found" is an ordinary expected value and not a
  // special id.
  for (const Case& c : cases) EXPECT_EQ(capture_windows::pick_window(listed, c.wanted), c.found) << c.wanted;

  // The process rule: exact wanted title, ASCII case ignored, a window with a title.
  const std::vector<WindowEntry> remote = {{6, "", "REMOTEPLAY.EXE"}, {7, "Stream", "remoteplay.exe"}};
  // Neither title contains the wanted text, so the process decides. Window 6 comes first but has
  // no title, which leaves 7.
  EXPECT_EQ(capture_windows::pick_window(remote, "PS Remote Play"), 7u);
  // The title passes trim the wanted text, the process rule does not: one trailing space is enough
  // to switch it off.
  EXPECT_EQ(capture_windows::pick_window(remote, "PS Remote Play "), std::nullopt);
}

TEST(MonitorIds, NumbersAndOrder) {
  struct Case {
    const char* id;
    std::uint64_t number;
  };
  // The display prefix is taken off as often as it is repeated, and may be absent, as "4" shows.
  // What remains must be a number as a whole, with one plus sign allowed; otherwise the result is
  // 0. The largest 64-bit value still fits, one more overflows and gives 0 too.
  const Case cases[] = {
      {"\\\\.\\DISPLAY12", 12},   {"\\\\.\\DISPLAY", 0},     {"\\\\.\\DISPLAY+3", 3},
      {"\\\\.\\DISPLAY+", 0},     {"\\\\.\\DISPLAY1a", 0},   {"\\\\.\\DISPLAY-1", 0},
      {"\\\\.\\DISPLAY18446744073709551615", 18446744073709551615ull},
      {"\\\\.\\DISPLAY18446744073709551616", 0},
      {"\\\\.\\DISPLAY\\\\.\\DISPLAY7", 7}, {"4", 4},        {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(capture_windows::monitor_number(c.id), c.number) << c.id;
  // The reverse direction: the prefix followed by the number in decimal.
  EXPECT_EQ(capture_windows::monitor_id(3), "\\\\.\\DISPLAY3");

  for (std::size_t n : {4u, 30u}) {  // both sorting paths
    std::vector<capture_windows::MonitorEntry> m;
    // The id records the starting position, and the numbers repeat so that there are ties. For n =
    // 4 they are 1, 0, 2, 1, which must sort to m1, m0, m3, m2.
    for (std::size_t i = 0; i < n; ++i) m.push_back({"m" + std::to_string(i), (n - i) % 3, "", 0, 0});
    capture_windows::sort_monitors(m);
    for (std::size_t i = 1; i < n; ++i) {
      ASSERT_LE(m[i - 1].number, m[i].number);
      if (m[i - 1].number == m[i].number) {  // equal numbers keep their order
        // The "m" is cut off and the rest compared as a number, because as text "m10" would come
        // before "m9".
        EXPECT_LT(std::stoul(m[i - 1].id.substr(1)), std::stoul(m[i].id.substr(1)));
      }
    }
  }
  // The keys come out in alphabetical order, not in the order of the struct's fields, and each
  // backslash of the id is doubled by JSON escaping.
  EXPECT_EQ(json::to_string(capture::monitor_to_value({"\\\\.\\DISPLAY1", 1, "DELL", 1920, 1080})),
            R"({"h":1080,"id":"\\\\.\\DISPLAY1","name":"DELL","number":1,"w":1920})");
}

TEST(DisplayColour, HdrBitsAndWhiteFactor) {
  // Bit 1 has to be set while bits 2 and 3 are clear; either of those two overrules it.
  EXPECT_TRUE(capture_windows::hdr_enabled(0b0010));
  EXPECT_TRUE(capture_windows::hdr_enabled(0b0011));   // bit 0 is not looked at
  EXPECT_FALSE(capture_windows::hdr_enabled(0b0110));  // wide colour enforced
  EXPECT_FALSE(capture_windows::hdr_enabled(0b1010));  // advanced colour force-disabled
  EXPECT_FALSE(capture_windows::hdr_enabled(0));
  // An unknown level and a level of 0 are treated alike and fall back to 2.5, so the factor never
  // becomes 0 here.
  EXPECT_FLOAT_EQ(capture_windows::white_factor(std::nullopt), 2.5f);
  EXPECT_FLOAT_EQ(capture_windows::white_factor(0), 2.5f);
  // The three levels fit level / 1000 held between 1 and 6.25: 8000 would give 8 and is capped,
  // 500 would give 0.5 and is raised to 1, 2000 gives 2 unchanged.
  EXPECT_FLOAT_EQ(capture_windows::white_factor(8000), 6.25f);
  EXPECT_FLOAT_EQ(capture_windows::white_factor(500), 1.0f);
  EXPECT_FLOAT_EQ(capture_windows::white_factor(2000), 2.0f);
}

TEST(ThreadNames, FitLinuxLimit) {
  // Linux allows 15 bytes for a thread name besides the closing zero. This one has 19, so its
  // prefix is shortened to "qv-", which leaves 14.
  EXPECT_EQ(capture::short_thread_name("quorvel-gdi-capture"), "qv-gdi-capture");
  // At 13 bytes the name fits, and a name that fits keeps its long prefix.
  EXPECT_EQ(capture::short_thread_name("quorvel-short"), "quorvel-short");
  EXPECT_EQ(capture::short_thread_name("a-very-long-thread-name"), "a-very-long-thr");
  // Seven two-byte characters after "qv-" make 17 bytes. The limit of 15 leaves room for 3 + 6 *
  // 2, so exactly the last character is dropped.
  EXPECT_EQ(capture::short_thread_name("quorvel-\xD8\xA8\xD8\xA8\xD8\xA8\xD8\xA8\xD8\xA8\xD8\xA8\xD8\xA8"),
            "qv-\xD8\xA8\xD8\xA8\xD8\xA8\xD8\xA8\xD8\xA8\xD8\xA8") << "never cut inside a character";
}

// Stands in for the desktop: a test sets both answers directly. The rectangle is returned for
// whichever id is asked, so the choice between windows rests on `front` alone.
class FakeWindows : public capture::WindowQueries {
 public:
  std::optional<std::uint64_t> front;
  std::optional<capture::ScreenRect> rect;
  std::optional<std::uint64_t> foreground_window() override { return front; }
  std::optional<capture::ScreenRect> client_rect_on_screen(std::uint64_t) override { return rect; }
};

TEST(GameRect, FollowsAMonitorAlwaysAndAWindowOnlyInFront) {
  capture::CaptureState state(capture::new_shared_state());
  FakeWindows windows;
  EXPECT_FALSE(capture::game_rect_on_screen(state, windows)) << "following nothing";

  // `windows` has neither a front window nor a rectangle yet, so the result can only come from the
  // monitor. The negative x is that of a monitor left of the main one.
  state.overlay_monitor.set(capture::ScreenRect{-1920, 0, 1920, 1080});
  EXPECT_EQ(capture::game_rect_on_screen(state, windows), (capture::ScreenRect{-1920, 0, 1920, 1080}));
  // The crop is given in fractions of the followed area: x = -1920 + 0.5 * 1920 = -960, y = 0.5 *
  // 1080 = 540, and the size is halved to 960x540.
  state.overlay_crop.set(capture::CropRect{0.5, 0.5, 0.5, 0.5});
  EXPECT_EQ(capture::game_rect_on_screen(state, windows), (capture::ScreenRect{-960, 540, 960, 540}));

  // Monitor and crop are both cleared, so that the window is what is followed and its rectangle
  // comes back uncropped.
  state.overlay_monitor.set(std::nullopt);
  state.overlay_crop.set(std::nullopt);
  state.overlay_window.store(42);
  windows.rect = capture::ScreenRect{100, 50, 800, 600};
  windows.front = 7;
  EXPECT_FALSE(capture::game_rect_on_screen(state, windows)) << "another window in front";
  windows.front = 42;
  EXPECT_EQ(capture::game_rect_on_screen(state, windows), windows.rect);
  // For a window the crop counts from its own corner: x = 100 + 0.25 * 800 = 300 and the width is
  // 0.5 * 800 = 400, while y and height stay as they are.
  state.overlay_crop.set(capture::CropRect{0.25, 0, 0.5, 1});
  EXPECT_EQ(capture::game_rect_on_screen(state, windows), (capture::ScreenRect{300, 50, 400, 600}));
  // The window is still in front, so the missing rectangle is the sole reason for the empty
  // result.
  windows.rect.reset();
  EXPECT_FALSE(capture::game_rect_on_screen(state, windows)) << "minimised or too small";
}

// The handler reads the time through `now`, so tests move the clock by adding to it and never
// sleep. `state` has to be declared before `handler`, since members are built in that order and
// the handler is given the pointer.
struct FrameHandlerTest : ::testing::Test {
  std::shared_ptr<capture::CaptureState> state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  // Far enough from 0 that a test can go back 5000 ms without the unsigned value wrapping.
  std::uint64_t now = 100'000;
  capture::FrameHandler handler{state, [this] { return now; }};
  // Room for 4 rows of 8 pixels, of which rows() declares just 4 as width. Each row therefore ends
  // in 16 bytes of padding that must not reach a stored picture.
  std::vector<std::uint8_t> bgrx = std::vector<std::uint8_t>(8 * 4 * 4, 0);
  capture::PixelRows rows() { return capture::PixelRows{bgrx.data(), 4, 4, 8 * 4, true}; }
};

TEST_F(FrameHandlerTest, MainFramesFollowTheCaptureInterval) {
  // The first picture is stored at 100000, so the next is due at 100033: not yet at +32, but at
  // +33.
  state->capture_interval_ms.store(33);
  EXPECT_TRUE(handler.due(now).main) << "the first picture is due at once";
  handler.deliver(rows(), handler.due(now), now);
  EXPECT_EQ(state->frame_counter.load(), 1u);
  now += 32;
  EXPECT_FALSE(handler.due(now).main);
  // 1 of the 33 ms is left, and that is returned instead of the 50 passed in.
  EXPECT_EQ(handler.wait_ms(now, 50), 1u);
  now += 1;
  EXPECT_TRUE(handler.due(now).main);
  state->capture_interval_ms.store(1);  // never under 15 ms apart
  handler.deliver(rows(), handler.due(now), now);
  now += 14;
  EXPECT_FALSE(handler.due(now).main);
  now += 1;
  EXPECT_TRUE(handler.due(now).main);
}

TEST_F(FrameHandlerTest, FullPictureOnlyWhileWantedAndNotHeld) {
  state->preview_interval_ms.store(100);  // full pictures every 75 ms
  EXPECT_FALSE(handler.due(now).full) << "no clients and no demand";
  struct Case {
    std::uint64_t demand_age;
    bool wanted;
  };
  // Demand counts for less than 2000 ms: an age of 1999 still does, 2000 no longer. Nothing is
  // delivered in the loop, so the spacing of pictures plays no part. Each note replaces the one
  // before, even with an older time.
  for (const Case c : {Case{0, true}, Case{1999, true}, Case{2000, false}, Case{5000, false}}) {
    capture::note_full_picture_demand(*state, now - c.demand_age);
    EXPECT_EQ(handler.due(now).full, c.wanted) << c.demand_age;
  }
  // The last noted demand is 5000 ms old and has lapsed, so the client alone makes the picture
  // due.
  state->full_picture_clients.store(1);
  EXPECT_TRUE(handler.due(now).full);
  // The hold outranks the client, which is still registered; releasing it below needs no new
  // request.
  state->full_picture_hold.store(true);
  EXPECT_FALSE(handler.due(now).full);
  state->full_picture_hold.store(false);
  // Built by hand with main off and full on, to show that deliver() goes by what it is handed
  // rather than working out again what is due.
  handler.deliver(rows(), capture::FrameHandler::Due{false, true}, now);
  EXPECT_TRUE(state->full.get());
  EXPECT_FALSE(capture::latest_frame(*state)) << "only what was due is stored";
  now += 74;
  EXPECT_FALSE(handler.due(now).full);
  now += 1;
  EXPECT_TRUE(handler.due(now).full);
  state->preview_interval_ms.store(0);  // never under 12 ms apart
  handler.deliver(rows(), capture::FrameHandler::Due{false, true}, now);
  now += 11;
  EXPECT_FALSE(handler.due(now).full);
  now += 1;
  EXPECT_TRUE(handler.due(now).full);
}

TEST_F(FrameHandlerTest, PixelsArriveAsRgbaWhateverTheRowLayout) {
  for (std::size_t i = 0; i < bgrx.size(); i += 4) {
    bgrx[i] = 10;      // blue
    bgrx[i + 1] = 20;  // green
    bgrx[i + 2] = 30;  // red
    bgrx[i + 3] = 0;   // unused
  }
  // Without a client the full picture would not be due, and the check of `state->full` further
  // down would find nothing.
  state->full_picture_clients.store(1);
  handler.deliver(rows(), handler.due(now), now);
  capture::FramePtr f = capture::latest_frame(*state);
  ASSERT_TRUE(f);
  // 4 * 4 pixels of 4 bytes make 64, although the source buffer holds 128.
  ASSERT_EQ(f->pixels.size(), 4u * 4 * 4) << "the row padding is left out";
  for (std::size_t i = 0; i < f->pixels.size(); i += 4) {
    ASSERT_EQ(f->pixels[i], 30);
    ASSERT_EQ(f->pixels[i + 1], 20);
    ASSERT_EQ(f->pixels[i + 2], 10);
    // Alpha is set to opaque; the source's fourth byte was 0 and would have made the picture
    // transparent.
    ASSERT_EQ(f->pixels[i + 3], 255);
  }
  capture::FramePtr full = state->full.get();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pixels[0], 30) << "the full picture is swapped the same way";
  EXPECT_EQ(full->pixels[2], 10);

  // RGBA rows are copied as they are; bad rows store nothing.
  now += 1000;
  std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  // The last argument tells deliver() that the bytes are not BGRX. Nothing is swapped, and the
  // alpha values 4 and 8 survive instead of becoming 255.
  handler.deliver(capture::PixelRows{rgba.data(), 2, 1, 8, false}, handler.due(now), now);
  EXPECT_EQ(capture::latest_frame(*state)->pixels, rgba);
  now += 1000;
  const std::uint64_t count = state->frame_counter.load();
  // Three pixels need 12 bytes but the pitch is 8, so reading them would run past the row. The
  // time has moved on far enough for a picture to be due, so the refusal comes from the rows and
  // not from the interval.
  EXPECT_FALSE(handler.deliver(capture::PixelRows{rgba.data(), 3, 1, 8, false}, handler.due(now), now).any());
  EXPECT_FALSE(handler.deliver(capture::PixelRows{rgba.data(), 0, 1, 8, false}, handler.due(now), now).any());
  // A refused picture must not raise the counter, or readers would take it for a new frame.
  EXPECT_EQ(state->frame_counter.load(), count);
}

TEST_F(FrameHandlerTest, AMainPictureReusesTheBufferOfAnEarlierOneNoReaderHolds) {
  // Blue is byte 0 in the source and byte 2 in the stored RGBA, so `pixels[2]` tells which fill a
  // picture came from.
  auto fill = [&](std::uint8_t blue) {
    for (std::size_t i = 0; i < bgrx.size(); i += 4) bgrx[i] = blue;
  };
  fill(1);
  handler.deliver(rows(), handler.due(now), now);
  // This pointer plays the reader: as long as it is held, the buffer behind it may not be reused.
  capture::FramePtr first = capture::latest_frame(*state);
  ASSERT_TRUE(first);
  const std::uint8_t* first_bytes = first->pixels.data();

  // A reader still holds the first picture: the second gets a buffer of its own.
  now += 1000;
  fill(2);
  handler.deliver(rows(), handler.due(now), now);
  // Also held to the end, which leaves the first buffer as the one free for the third picture.
  capture::FramePtr second = capture::latest_frame(*state);
  ASSERT_TRUE(second);
  EXPECT_NE(second->pixels.data(), first_bytes);
  EXPECT_EQ(first->pixels[2], 1) << "a held picture is never written over";

  // Once the reader lets go, the third picture is written into the first one's buffer, every pixel of it.
  first.reset();
  now += 1000;
  fill(3);
  handler.deliver(rows(), handler.due(now), now);
  capture::FramePtr third = capture::latest_frame(*state);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->pixels.data(), first_bytes);
  // The same address alone would also fit a buffer with old content left in it, so each pixel is
  // checked for the new value.
  for (std::size_t i = 0; i < third->pixels.size(); i += 4) ASSERT_EQ(third->pixels[i + 2], 3) << i;
  // The picture still held has kept its own content while the other buffer was being reused.
  EXPECT_EQ(second->pixels[2], 2);
}

}  // namespace
