/*
 * Checks how a rectangle of the phone is cut from a frame, scaled to a target height and encoded
 * as a PNG. The table covers clipping at the frame's edges, the smallest size accepted and the
 * rounding of the width. The other tests check which rectangle of a list becomes the data URL, and
 * compare the scaled pixels with those of ImageMagick, which must be installed as
 * /usr/bin/convert.
 */
#include "phone/cut_image.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "game_icons/picture_codec.h"
#include "support/child_process.h"
#include "support/files.h"

namespace {

// A frame with a different colour in every pixel and alpha 0, so a cut shows where it came from.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
      p[1] = static_cast<std::uint8_t>(y * 11);
      p[2] = static_cast<std::uint8_t>((x * y) % 251);
      p[3] = 0;
    }
  }
  return px;
}

// Passes a refused cut through as nullopt, so the table can compare one optional for both
// outcomes.
std::optional<game_icons::DecodedPicture> decode(const std::optional<std::vector<std::uint8_t>>& png) {
  if (!png) return std::nullopt;
  return game_icons::decode_png(*png);
}

TEST(CutPhoneImage, Table) {
  const std::uint32_t W = 200, H = 500;
  const auto px = pattern(W, H);
  struct Case {
    std::int64_t ox, oy, x, y, w, h;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // width, height of the PNG at target 40
  };
  // The height is the target, 40, and the width is floor(40 x w / h), at least 1, taken after
  // clipping to the frame. A side shorter than 4 pixels after clipping gives no picture: at x 197
  // in a frame 200 wide only 3 columns remain.
  const Case cases[] = {
      {0, 0, 10, 10, 4, 4, {{40, 40}}},
      {0, 0, 10, 10, 3, 100, std::nullopt},
      {0, 0, 10, 10, 100, 3, std::nullopt},
      {0, 0, 10, 10, 100, 20, {{200, 40}}},
      {0, 0, 10, 10, 4, 400, {{1, 40}}},      // floor(40 x 4 / 400) = 0, raised to 1
      {5, 5, -10, -10, 20, 20, {{40, 40}}},   // starts at (0, 0), still 20 x 20
      {0, 0, 190, 10, 20, 20, {{20, 40}}},    // cut at the right edge to 10 x 20
      {0, 0, 197, 10, 20, 20, std::nullopt},  // 3 pixels left
      {0, 0, 10, 497, 20, 20, std::nullopt},
      {0, 0, 300, 10, 20, 20, std::nullopt},  // wholly outside
      {0, 0, 10, 10, -4, 20, std::nullopt},
      {0, 0, 10, 10, 7, 3 * 10, {{9, 40}}},   // floor(40 x 7 / 30) = 9, not rounded to 10
  };
  for (const Case& c : cases) {
    const auto pic = decode(phone::cut_phone_image(px, W, H, c.ox, c.oy, c.x, c.y, c.w, c.h, 40));
    ASSERT_EQ(pic.has_value(), c.size.has_value()) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    if (!pic) continue;
    EXPECT_EQ(pic->width, c.size->first) << c.x << "," << c.y;
    EXPECT_EQ(pic->height, c.size->second);
    // The source pixels have alpha 0, so 255 throughout shows that the cut makes its picture
    // opaque itself.
    for (std::size_t i = 3; i < pic->rgba.size(); i += 4) ASSERT_EQ(pic->rgba[i], 255);
  }
  // A negative origin cuts the same pixels as the rectangle at (0, 0).
  EXPECT_EQ(phone::cut_phone_image(px, W, H, 5, 5, -10, -10, 20, 20, 40),
            phone::cut_phone_image(px, W, H, 0, 0, 0, 0, 20, 20, 40));
  // One byte less than width x height x 4 is refused, instead of reading past the end of the
  // buffer.
  EXPECT_FALSE(phone::cut_phone_image(std::span(px).first(px.size() - 1), W, H, 0, 0, 10, 10, 20, 20, 40));
}

TEST(CutPhoneImage, FirstCuttableDataUrl) {
  const std::uint32_t W = 200, H = 100;
  const auto px = pattern(W, H);
  // The first rectangle lies outside the frame and the second is only 2 wide, so the third is
  // taken. The fourth could be cut too but comes later.
  const auto url = phone::first_png_data_url(px, W, H, {{300, 10, 20, 20}, {10, 10, 2, 20}, {20, 30, 40, 20}, {0, 0, 50, 50}});
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, game_icons::png_data_url(*phone::cut_phone_image(px, W, H, 20, 30, 0, 0, 40, 20, 40)));
  ASSERT_EQ(url->rfind("data:image/png;base64,", 0), 0u);
  // When no rectangle can be cut, or the list is empty, there is no URL at all.
  EXPECT_FALSE(phone::first_png_data_url(px, W, H, {{300, 10, 20, 20}, {0, 300, 20, 20}}));
  EXPECT_FALSE(phone::first_png_data_url(px, W, H, {}));
}

// The scaled cut against ImageMagick's triangle filter on the same cut.
TEST(CutPhoneImage, MatchesImageMagicksTriangleFilter) {
  const std::uint32_t W = 300, H = 200;
  auto px = pattern(W, H);
  // ImageMagick weighs colours by alpha when it resizes, so the pattern's alpha of 0 would spoil
  // the comparison.
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  const auto dir = test_support::temp_dir("qv-phone-cut", "magick");
  struct Case {
    std::int64_t x, y, w, h;
    std::uint32_t target;
  };
  // The first and last cases enlarge, 17 to 40 and 9 to 56 rows, and the middle one shrinks 60 to
  // 40. All lie inside the frame, as the row copy below does no clipping.
  for (const Case& c : {Case{30, 40, 30, 17, 40}, Case{100, 20, 120, 60, 40}, Case{5, 5, 9, 9, 56}}) {
    std::vector<std::uint8_t> cut;
    for (std::int64_t y = c.y; y < c.y + c.h; ++y) {
      const auto* row = &px[(std::size_t(y) * W + std::size_t(c.x)) * 4];
      cut.insert(cut.end(), row, row + c.w * 4);
    }
    const auto in_png = game_icons::encode_png(cut, std::uint32_t(c.w), std::uint32_t(c.h));
    ASSERT_TRUE(in_png);
    const auto in_path = dir / "cut.png", out_path = dir / "magick.png";
    test_support::write_file(in_path, std::string(in_png->begin(), in_png->end()));
    // Whole-number division as in the cut: 40 x 30 / 17 gives 70, not 71.
    const std::uint32_t out_w = std::max<std::uint32_t>(1, std::uint32_t(c.target * c.w / c.h));
    // The "!" forces the exact size where ImageMagick would otherwise keep the aspect ratio, and
    // "PNG32:" makes it write four channels, so the bytes line up with ours.
    const auto run = test_support::run_program(
        "/usr/bin/convert", {in_path.string(), "-filter", "Triangle", "-resize",
                             std::to_string(out_w) + "x" + std::to_string(c.target) + "!", "PNG32:" + out_path.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string magick_bytes = test_support::read_file(out_path);
    const auto magick = game_icons::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(magick_bytes.data()), magick_bytes.size()));
    const auto ours = decode(phone::cut_phone_image(px, W, H, 0, 0, c.x, c.y, c.w, c.h, c.target));
    ASSERT_TRUE(magick && ours);
    // Equal sizes must be settled first, because the loop below uses one index for both pictures.
    ASSERT_EQ(ours->width, magick->width);
    ASSERT_EQ(ours->height, magick->height);
    int worst = 0;
    for (std::size_t i = 0; i < ours->rgba.size(); ++i) {
      worst = std::max(worst, std::abs(int(ours->rgba[i]) - int(magick->rgba[i])));
    }
    // The largest difference in any channel of any pixel may be 2 levels, which leaves room for
    // rounding but not for another filter or a shifted cut.
    EXPECT_LE(worst, 2) << c.w << "x" << c.h << " to " << out_w << "x" << c.target;
  }
}

}  // namespace
