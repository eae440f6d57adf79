// Photos and stickers on the phone screen: the size check, the darkness threshold, colour and darkness hits, the
// sticker and photo shapes against the grid, merging across empty columns and the cells under items and avatars.
#include <gtest/gtest.h>

#include "paint.h"
#include "phone/picture_boxes.h"

namespace {

using phone::Rect;
using phone::Rgb;
using phone_test::Paint;

constexpr Rgb kScreen{235, 235, 235};
constexpr Rgb kRed{200, 40, 40};

phone::PictureBoxes find(const Paint& p, const Rect& box, const std::vector<phone::PhoneItem>& items = {}) {
  return phone::find_picture_boxes(p.px, p.w, p.h, box, items);
}

TEST(PictureBoxes, SizeCheck) {
  Paint p(200, 200, kRed);
  const auto fifty = find(p, {0, 0, 50, 50});
  ASSERT_EQ(fifty.photos.size(), 1u);
  EXPECT_EQ(fifty.photos[0], (Rect{1, 1, 48, 48}));
  const auto less = find(p, {0, 0, 49, 200});
  EXPECT_TRUE(less.photos.empty());
  EXPECT_TRUE(less.stickers.empty());
}

TEST(PictureBoxes, ThresholdWithEverySampleBeyondTheFrame) {
  // Every cell reads the frame's last pixel; T = 12400 makes luma 123 dark and 124 not.
  for (const std::uint32_t grey : {123u, 124u}) {
    Paint p(100, 100, {grey, grey, grey});
    const auto boxes = find(p, {100, 100, 200, 200});
    EXPECT_EQ(boxes.photos.size(), grey == 123 ? 1u : 0u) << grey;
  }
}

TEST(PictureBoxes, GreyPhotoByDarknessAndItems) {
  Paint p(252, 252, kScreen);
  p.rect(30, 60, 180, 100, {70, 70, 70});
  auto boxes = find(p, {0, 0, 252, 252});
  ASSERT_EQ(boxes.photos.size(), 1u);
  EXPECT_EQ(boxes.photos[0], (Rect{30, 60, 180, 102}));
  EXPECT_TRUE(boxes.stickers.empty());
  // The same area under a read item is never marked.
  phone::PhoneItem item;
  item.rect = {30, 60, 180, 100};
  boxes = find(p, {0, 0, 252, 252}, {item});
  EXPECT_TRUE(boxes.photos.empty());
}

TEST(PictureBoxes, StickerOrPhotoByGridWidth) {
  // A 4 x 4-cell patch: a sticker on a 40-cell grid (box 252 -> x0 = 6), a photo on a 20-cell grid (box 126 -> 3).
  Paint wide(300, 300, kScreen);
  wide.rect(6 + 60, 6 + 60, 24, 24, kRed);
  auto boxes = find(wide, {0, 0, 252, 252});
  EXPECT_TRUE(boxes.photos.empty());
  ASSERT_EQ(boxes.stickers.size(), 1u);
  EXPECT_EQ(boxes.stickers[0], (Rect{64, 64, 28, 28}));
  Paint narrow(300, 300, kScreen);
  narrow.rect(3 + 30, 3 + 30, 24, 24, kRed);
  boxes = find(narrow, {0, 0, 126, 126});
  EXPECT_TRUE(boxes.stickers.empty());
  ASSERT_EQ(boxes.photos.size(), 1u);
  EXPECT_EQ(boxes.photos[0], (Rect{33, 33, 24, 24}));
}

TEST(PictureBoxes, MergeAcrossOneEmptyColumn) {
  for (const int empty : {1, 2}) {
    Paint p(300, 300, kScreen);
    p.rect(66, 66, 24, 24, kRed);
    p.rect(66 + 24 + 6 * empty, 66, 24, 24, kRed);
    const auto boxes = find(p, {0, 0, 252, 252});
    if (empty == 1) {
      ASSERT_EQ(boxes.photos.size(), 1u);
      EXPECT_EQ(boxes.photos[0], (Rect{66, 66, 54, 24}));
      EXPECT_TRUE(boxes.stickers.empty());
    } else {
      EXPECT_TRUE(boxes.photos.empty());
      ASSERT_EQ(boxes.stickers.size(), 2u);
      EXPECT_EQ(boxes.stickers[0].x, 64u);
      EXPECT_EQ(boxes.stickers[1].x, 64u + 36u);
    }
  }
}

TEST(PictureBoxes, AvatarCellsNeverMarked) {
  Paint p(300, 300, kScreen);
  p.rect(66, 66, 24, 24, kRed);
  phone::PhoneItem item;
  item.rect = {150, 60, 80, 20};
  item.avatar = phone::PhoneAvatar{-90, 0, 40};  // the square 60..100 x 60..100 holds the patch
  EXPECT_EQ(find(p, {0, 0, 252, 252}, {item}), phone::PictureBoxes{});
  item.avatar = phone::PhoneAvatar{-90, 40, 40};
  EXPECT_EQ(find(p, {0, 0, 252, 252}, {item}).stickers.size(), 1u);
}

}  // namespace
