#include "phone/cut_image.h"

#include <gtest/gtest.h>

#include "game_icons/picture_codec.h"

namespace {

TEST(CutPhoneImage, ClipsToTheFrameAndScalesToTheTargetHeight) {
  const std::uint32_t W = 100, H = 80;
  const std::vector<std::uint8_t> px(W * H * 4, 200);
  struct Case {
    std::int64_t ox, oy, x, y, w, h;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // width, height of the PNG
  };
  const Case cases[] = {
      {0, 0, 10, 10, 20, 10, {{80, 40}}},    // doubled
      {5, 5, -10, -10, 20, 20, {{40, 40}}},  // moved to (-5, -5) and clipped to 15 x 15
      {0, 0, 90, 10, 20, 20, {{20, 40}}},    // clipped at the right edge to 10 x 20
      {0, 0, 97, 10, 20, 20, std::nullopt},  // 3 pixels wide once clipped
      {0, 0, 10, 77, 20, 20, std::nullopt},  // 3 pixels high once clipped
      {0, 0, 10, 10, 4, 80, {{2, 40}}},      // width in proportion
  };
  for (const Case& c : cases) {
    const auto png = phone::cut_phone_image(px, W, H, c.ox, c.oy, c.x, c.y, c.w, c.h, 40);
    ASSERT_EQ(png.has_value(), c.size.has_value()) << c.x << "," << c.y;
    if (!png) continue;
    const auto pic = game_icons::decode_png(*png);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, c.size->first);
    EXPECT_EQ(pic->height, c.size->second);
  }
  EXPECT_FALSE(phone::cut_phone_image(std::vector<std::uint8_t>(10), W, H, 0, 0, 0, 0, 20, 20, 40));
}

}  // namespace
