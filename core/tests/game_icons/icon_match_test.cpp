// The built-in button pictures and the matcher that compares rectangles of a frame with them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "art/art.h"
#include "game_icons/embedded.h"
#include "game_icons/icons.h"
#include "game_icons/picture_codec.h"
#include "helpers.h"

namespace {

using namespace icon_test;

// The two lists are compared by position, so a button added to one must stand at the same place in
// the other. Decoded pixels are compared, not PNG bytes, so a different compression of the same
// picture still passes.
TEST(IconArt, CommittedPicturesAreWhatTheDrawingMakes) {
  const auto& art = game_icon_art::icon_list();
  const auto& embedded = game_icons::embedded_icons();
  ASSERT_EQ(art.size(), embedded.size());
  for (std::size_t i = 0; i < art.size(); ++i) {
    SCOPED_TRACE(art[i].name);
    EXPECT_STREQ(art[i].name, embedded[i].name);
    const auto stored = game_icons::decode_png(embedded[i].png);
    ASSERT_TRUE(stored);
    const auto drawn = game_icon_art::draw_icon(art[i].name);
    EXPECT_EQ(stored->width, drawn.width);
    EXPECT_EQ(stored->height, drawn.height);
    EXPECT_TRUE(stored->rgba == drawn.rgba) << "run game_icon_art after changing the drawing";
  }
}

TEST(IconTable, NamesSizesAndTransparentSoftEdges) {
  const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> expected = {
      {"X", 35, 33},         {"CIRCLE", 35, 33},    {"SQUARE", 34, 33},     {"TRIANGLE", 35, 33},
      {"L1", 35, 27},        {"R1", 35, 27},        {"L2", 36, 34},         {"R2", 35, 33},
      {"L3", 35, 33},        {"R3", 34, 34},        {"TOUCHPAD", 35, 20},   {"DPAD-UP", 35, 33},
      {"DPAD-DOWN", 35, 33}, {"DPAD-LEFT", 35, 33}, {"DPAD-RIGHT", 35, 34}, {"LEFT-STICK", 35, 34},
      {"RIGHT-STICK", 35, 33}};
  const auto& table = game_icons::builtin_icons();
  ASSERT_EQ(table.size(), expected.size());
  ASSERT_EQ(game_icons::builtin_icon_names().size(), expected.size());
  // One index serves the expected list, the names and the embedded files, so all three must keep
  // the same order; the template table alone is looked up by name.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [name, w, h] = expected[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(game_icons::builtin_icon_names()[i], name);
    const auto& tpl = table.at(name);
    // The data URL holds the embedded file byte for byte.
    const auto bytes = data_url_bytes(tpl.url);
    const auto& png = game_icons::embedded_icons()[i].png;
    // The four-iterator form also fails when the lengths differ, so a cut-off URL does not pass as
    // a prefix.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), png.begin(), png.end()));
    const auto pic = data_url_picture(tpl.url);
    EXPECT_EQ(pic.width, w);
    EXPECT_EQ(pic.height, h);
    EXPECT_FLOAT_EQ(tpl.aspect, static_cast<float>(w) / static_cast<float>(h));
    // The grids have 1024 cells whatever the picture's size, so the proportions have to come from
    // aspect, 35 / 33 or about 1.06 for X.
    ASSERT_EQ(tpl.luma.size(), 1024u);
    ASSERT_EQ(tpl.alpha.size(), 1024u);
    // Transparent corner, opaque middle, some partly transparent edge pixels.
    EXPECT_EQ(pic.rgba[3], 0);
    EXPECT_EQ(pic.rgba[((h / 2) * w + w / 2) * 4 + 3], 255);
    int soft = 0;
    for (std::size_t p = 3; p < pic.rgba.size(); p += 4) soft += pic.rgba[p] > 0 && pic.rgba[p] < 255;
    EXPECT_GT(soft, 10);
  }
}

struct PanelCase {
  const char* label;
  Rgb colour;
};

// Every button pasted at 0.8 to 1.5 times its size on dark, mid and light panels is recognised by name.
TEST(ScoreIcon, PastedButtonsAreRecognisedAtScalesOnDarkAndLightPanels) {
  const PanelCase panels[] = {{"dark", {28, 30, 38}}, {"mid grey", {110, 110, 112}}, {"light", {200, 200, 206}}};
  for (const auto& pc : panels) {
    for (double scale : {0.8, 1.0, 1.25, 1.5}) {
      for (const auto& name : game_icons::builtin_icon_names()) {
        SCOPED_TRACE(std::string(pc.label) + " " + name + " x" + std::to_string(scale));
        // Each case needs a fresh frame, since paste blends into it. The largest button, 36 x 34,
        // becomes 54 x 51 at 1.5 and ends at (85, 78), so the 110 x 100 frame does not cut it.
        auto frame = panel(110, 100, pc.colour);
        const Box b = paste(frame, name, 31, 27, scale);
        const auto scores = game_icons::score_icon(frame, b.x, b.y, b.w, b.h);
        ASSERT_TRUE(scores);
        // The failure message below reads the second entry, so two must exist first.
        ASSERT_GE(scores->size(), 2u);
        EXPECT_EQ(game_icons::accepted_match(*scores), name)
            << (*scores)[0].name << " " << (*scores)[0].score << ", " << (*scores)[1].name << " " << (*scores)[1].score;
        EXPECT_GE((*scores)[0].score, 0.7f);
        for (std::size_t i = 1; i < scores->size(); ++i) EXPECT_GE((*scores)[i - 1].score, (*scores)[i].score);
      }
    }
  }
}

TEST(ScoreIcon, UniformBoxScoresZeroForEveryTemplate) {
  const auto frame = panel(80, 80, {90, 120, 60});
  const auto scores = game_icons::score_icon(frame, 20, 20, 34, 32);
  ASSERT_TRUE(scores);
  EXPECT_FALSE(scores->empty());
  for (const auto& s : *scores) EXPECT_EQ(s.score, 0.0f) << s.name;
  EXPECT_EQ(game_icons::accepted_match(*scores), std::nullopt);
}

TEST(ScoreIcon, SizeAndPlaceRejections) {
  auto frame = panel(64, 48, {30, 30, 30});
  paste(frame, "X", 40, 30, 0.5);
  struct Case {
    std::uint32_t x, y, w, h;
    bool scored;
  };
  // The frame is 64 x 48, so the box at (58, 42) ends exactly on both edges. In the last row x + w
  // is 16 in 32 bits, which would look like a place inside the frame.
  const Case cases[] = {
      {10, 10, 5, 20, false},  // too narrow
      {10, 10, 20, 5, false},  // too low
      {58, 42, 6, 6, true},    // 6 x 6 at the bottom-right corner
      {59, 42, 6, 6, false},   // one column beyond the right edge
      {58, 43, 6, 6, false},   // one row beyond the bottom
      {0xFFFFFFF0u, 0, 32, 8, false},  // x + w wraps in 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    EXPECT_EQ(game_icons::score_icon(frame, c.x, c.y, c.w, c.h).has_value(), c.scored);
  }
}

TEST(ScoreIcon, WideBoxIsComparedWithTheTouchPadOnly) {
  const auto frame = panel(100, 50, {60, 60, 60});
  const auto scores = game_icons::score_icon(frame, 20, 15, 60, 20);
  ASSERT_TRUE(scores);
  // The box is 3 times as wide as it is high, against 1.75 for TOUCHPAD and about 1.3 for the next
  // widest buttons. An empty list is accepted too, so the name is checked only when there is an
  // entry.
  ASSERT_LE(scores->size(), 1u);
  if (!scores->empty()) {
    EXPECT_EQ((*scores)[0].name, "TOUCHPAD");
  }
}

TEST(ScoreIcon, LooseRectangleIsReplacedByTheForegroundBox) {
  auto frame = panel(100, 90, {40, 44, 52});
  const Box b = paste(frame, "TRIANGLE", 30, 25, 1.0);
  ::setenv("QRV_ICON_DEBUG", "", 1);
  testing::internal::CaptureStderr();
  const auto exact = game_icons::score_icon(frame, b.x, b.y, b.w, b.h);
  const std::string exact_debug = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  // The loose box adds 3 pixels at the left, right and bottom and 4 at the top, so it takes in
  // nothing but more panel around the button.
  const auto loose = game_icons::score_icon(frame, b.x - 3, b.y - 4, b.w + 6, b.h + 7);
  const std::string loose_debug = testing::internal::GetCapturedStderr();
  ::unsetenv("QRV_ICON_DEBUG");
  ASSERT_TRUE(exact && loose);
  EXPECT_EQ(*exact, *loose);
  EXPECT_EQ(game_icons::accepted_match(*loose), "TRIANGLE");
  // Both calls work on the same candidate: the pixels that stand out from the panel (the dark rim matches this
  // panel, so the light disc inside it).
  EXPECT_EQ(exact_debug, loose_debug);
  long cx = 0, cy = 0, cw = 0, ch = 0;
  // sscanf returns the count of numbers it stored, so 4 means a whole rectangle was read and the
  // bounds below have values to check.
  ASSERT_EQ(std::sscanf(loose_debug.c_str(), "ICONDBG (%ld, %ld, %ld, %ld) -> [(\"TRIANGLE\", ", &cx, &cy, &cw, &ch), 4)
      << loose_debug;
  // The button covers x 30 to 65 and y 25 to 58. The candidate must stay inside that, yet be wider
  // than 25 so that a narrow piece of the button does not pass.
  EXPECT_GE(cx, 30);
  EXPECT_GE(cy, 25);
  EXPECT_LE(cx + cw, 65);
  EXPECT_LE(cy + ch, 58);
  EXPECT_GT(cw, 25);
  EXPECT_EQ(std::count(loose_debug.begin(), loose_debug.end(), '('), 4);  // the candidate and three pairs
  EXPECT_EQ(loose_debug.back(), '\n');
}

// The environment belongs to the whole process, so the variable is cleared here rather than left
// to what an earlier test or the shell set.
TEST(ScoreIcon, DebugLineNeedsTheSwitch) {
  auto frame = panel(60, 60, {40, 44, 52});
  const Box b = paste(frame, "X", 10, 10, 1.0);
  ::unsetenv("QRV_ICON_DEBUG");
  testing::internal::CaptureStderr();
  game_icons::score_icon(frame, b.x, b.y, b.w, b.h);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AcceptedMatch, ScoreAndMarginRule) {
  using game_icons::IconScore;
  struct Case {
    std::vector<IconScore> scores;
    std::optional<std::string> want;
  };
  // X wins over CIRCLE at 0.76 to 0.70 with a margin of 0.06. A score of exactly 0.7 is enough,
  // and a lone entry has no runner-up to beat, so only its score counts.
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"X", 0.72f}, {"CIRCLE", 0.69f}}, std::nullopt},  // margin below 0.05
      {{{"X", 0.76f}, {"CIRCLE", 0.70f}}, "X"},
      {{{"X", 0.69f}}, std::nullopt},  // below 0.7
      {{{"R2", 0.7f}}, "R2"},          // the only entry
      {{{"L1", 0.95f}, {"R1", 0.80f}, {"X", 0.1f}}, "L1"},
  };
  for (const auto& c : cases) EXPECT_EQ(game_icons::accepted_match(c.scores), c.want);
}

}  // namespace
