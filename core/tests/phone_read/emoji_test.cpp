/*
 * Checks how coloured emoji are found in a phone cut-out, named by comparison with the built-in
 * pictures, and written out when no name fits. Blocks or real emoji are painted on a small canvas,
 * which is turned into a cut-out and searched for a given text height. Plain blocks test the rules
 * on size, colour, merging and surroundings, while drawn emoji test the naming. The naming rule is
 * also tried directly on made-up fingerprints, where the distances are known exactly.
 */
#include "phone_read/emoji.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "env_var.h"
#include "phone_scene/scene.h"

namespace {

using phone_scene::Canvas;
using phone_scene::Rgb;

// A 300 x 200 bubble-coloured cut-out at scale 1 with the phone's edges at its sides.
struct Screen {
  Canvas canvas{300, 200, {236, 236, 238}};
  // Fills only the RGB crop, its width, the scale and the edges; the enlarged picture stays empty.
  // At scale 1 with the left edge at 0, hits come back in canvas coordinates.
  phone_read::PhoneCutout cut() const {
    phone_read::PhoneCutout c;
    c.crop_w = canvas.width;
    c.scale = 1;
    c.left = 0;
    c.right = canvas.width;
    c.bottom = canvas.height;
    for (std::size_t i = 0; i < canvas.rgba.size(); i += 4) {
      // Copies three of every four bytes, leaving out alpha.
      c.rgb.insert(c.rgb.end(), canvas.rgba.begin() + std::ptrdiff_t(i), canvas.rgba.begin() + std::ptrdiff_t(i + 3));
    }
    return c;
  }
  // The cut-out is built anew on each call, so whatever was painted before is seen. h is the text
  // height that the size limits scale with.
  std::vector<phone_read::EmojiHit> find(double h = 20) const { return phone_read::find_emoji(cut(), h); }
};

// (200 - 80) / 200 = 0.6.
constexpr Rgb kOrange{200, 120, 80};  // saturation 0.6

TEST(PhoneEmoji, SizesOfTheText) {
  const struct {
    int w, h;
    // Against a text height of 20, a width of 34 (1.7 times) is kept and 40 (2 times) is not; a
    // height of 14 (0.7 times) or a width of 8 (0.4 times) is too small.
    bool kept;
  } table[] = {{34, 20, true}, {40, 20, false}, {34, 14, false}, {20, 20, true}, {8, 20, false}};
  for (const auto& row : table) {
    Screen s;
    s.canvas.fill(50, 50, row.w, row.h, kOrange);
    const auto hits = s.find();
    EXPECT_EQ(hits.size(), row.kept ? 1u : 0u) << row.w << "x" << row.h;
    if (!hits.empty()) {
      EXPECT_DOUBLE_EQ(hits[0].x, 50);
      EXPECT_DOUBLE_EQ(hits[0].w, row.w);
      EXPECT_FALSE(hits[0].name);
      EXPECT_TRUE(hits[0].image.starts_with("data:image/png;base64,"));
    }
  }
}

TEST(PhoneEmoji, BlueNeverSaturationAndMerging) {
  Screen blue;
  // Strongly saturated, (220 - 30) / 220 = 0.86, so it is the hue that rules it out.
  blue.canvas.fill(50, 50, 20, 20, {30, 100, 220});
  blue.canvas.fill(150, 50, 20, 20, {20, 60, 255});
  EXPECT_TRUE(blue.find().empty());

  Screen dull;
  dull.canvas.fill(50, 50, 20, 20, {200, 150, 100});  // saturation 0.5
  EXPECT_TRUE(dull.find().empty());

  Screen halves;  // one row apart: one emoji
  halves.canvas.fill(50, 50, 20, 9, kOrange);
  halves.canvas.fill(50, 60, 20, 9, kOrange);
  const auto merged = halves.find();
  ASSERT_EQ(merged.size(), 1u);
  // The halves cover rows 50 to 58 and 60 to 68; the joined box includes the empty row 59, making
  // 19.
  EXPECT_DOUBLE_EQ(merged[0].h, 19);

  Screen pair;  // side by side: two
  pair.canvas.fill(50, 50, 20, 20, kOrange);
  pair.canvas.fill(80, 50, 20, 20, kOrange);
  EXPECT_EQ(pair.find().size(), 2u);

  Screen busy;  // in a photo: its surroundings are not calm
  for (int y = 30; y < 100; ++y) {
    for (int x = 30; x < 100; x += 2) busy.canvas.fill(x, y, 1, 1, {std::uint8_t((x * 37 + y * 11) % 200), 90, 90});
  }
  // The same block is found on a plain background, so only the pattern around it makes the
  // difference.
  busy.canvas.fill(50, 50, 20, 20, kOrange);
  EXPECT_TRUE(busy.find().empty());
}

TEST(PhoneEmoji, NoRegion) {
  Screen s;
  s.canvas.fill(50, 50, 20, 20, kOrange);
  auto cut = s.cut();
  cut.right = 4;
  EXPECT_TRUE(phone_read::find_emoji(cut, 20).empty());
  // The text height has a lower bound too; below it nothing is searched.
  EXPECT_TRUE(s.find(3.9).empty());
  cut = s.cut();
  // 100 rows remain and the block ends at row 69, so it is still found.
  cut.rgb.resize(cut.rgb.size() / 2);  // fewer rows than the bottom says: clamped to them
  EXPECT_EQ(phone_read::find_emoji(cut, 20).size(), 1u);
}

TEST(PhoneEmoji, NotoEmojiNamed) {
  // The sum of the picture counts in make_emoji_refs.cpp; changing that table changes this number.
  ASSERT_EQ(phone_read::emoji_references().size(), 44u);
  const std::pair<char32_t, const char*> table[] = {{U'\U0001F44D', "\U0001F44D"}, {U'\U0001F525', "\U0001F525"},
                                                    {U'\U0001F60E', "\U0001F60E"}, {U'\U0001F618', "\U0001F618"},
                                                    {U'\u2764', "\u2764\uFE0F"},   {U'\U0001F609', "\U0001F609"}};
  for (const auto& [drawn, name] : table) {
    // None of these is a size the references were drawn at (18, 20, 22, 24, 26, 28 or 30), so a
    // name never rests on an identical picture.
    for (int size : {19, 23, 27}) {
      Screen s;
      ASSERT_TRUE(phone_scene::draw_emoji(s.canvas, drawn, 100, 80, size));
      const auto hits = s.find(size * 0.8);  // the letters beside an emoji are a little lower than it
      ASSERT_EQ(hits.size(), 1u) << name << " " << size;
      EXPECT_EQ(hits[0].name, std::optional<std::string>(name)) << name << " " << size;
    }
  }
}

TEST(PhoneEmoji, NameNeedsAClearLead) {
  std::vector<float> fp(432, 1.0f);
  // Every value is off by the same d, so the distance to fp is d itself.
  auto ref = [](float d) { return std::vector<float>(432, 1.0f + d); };
  // 0.25 from the best, 0.30 from another emoji: 0.25 > 0.7 x 0.30
  EXPECT_FALSE(phone_read::name_emoji_among(fp, {{"A", ref(0.25f)}, {"B", ref(0.30f)}}));
  // 0.2 is below 0.7 x 0.30 = 0.21, just enough of a lead.
  EXPECT_EQ(phone_read::name_emoji_among(fp, {{"A", ref(0.2f)}, {"B", ref(0.30f)}}), "A");
  // pictures of the same emoji do not count as the other
  EXPECT_EQ(phone_read::name_emoji_among(fp, {{"A", ref(0.25f)}, {"A", ref(0.26f)}}), "A");
  // Having no rival is not enough: 0.31 is too far away by itself, while 0.25 above was near
  // enough.
  EXPECT_FALSE(phone_read::name_emoji_among(fp, {{"A", ref(0.31f)}}));
  // a picture without a coloured box of 5 x 5 has no fingerprint
  phone_read::RgbPicture flat{10, 10, std::vector<std::uint8_t>(300, 200)};
  EXPECT_FALSE(phone_read::emoji_fingerprint(flat));
}

TEST(PhoneEmoji, DumpsUnnamedPictures) {
  // The process id keeps test runs at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("emoji_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  qv_test::EnvVar env("QUORVEL_EMOJI_DUMP", dir.c_str());
  Screen s;
  s.canvas.fill(50, 50, 20, 20, kOrange);
  s.canvas.fill(150, 50, 20, 20, kOrange);
  // The search itself writes the files, numbered from 000, so it must come before the checks on
  // them. These checks do not stop the test, so the directory is removed even if one fails.
  EXPECT_EQ(s.find().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir / "unknown_000.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "unknown_001.png"));
  std::filesystem::remove_all(dir);
}

}  // namespace
