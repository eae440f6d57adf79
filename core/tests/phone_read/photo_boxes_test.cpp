#include "phone_read/photo_boxes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using phone_read::LineSpan;
using phone_read::PhotoBox;

// A 200 x 300 light-grey cut-out at scale 1 with the phone's edges at its sides; with line height 10 the cells are
// 8 pixels.
struct Page {
  phone_read::PhoneCutout cut;
  Page(std::uint32_t w = 200, std::uint32_t h = 300) {
    cut.crop_w = w;
    cut.scale = 1;
    cut.rgb.assign(std::size_t{w} * h * 3, 235);
    cut.left = 0;
    cut.right = w;
    cut.bottom = h;
  }
  // Fills cells [c0, c1) x [r0, r1) with a picture's noise.
  void photo(int c0, int c1, int r0, int r1) {
    for (int y = r0 * 8; y < r1 * 8; ++y) {
      for (int x = c0 * 8; x < c1 * 8; ++x) {
        std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 13;
        const auto v = static_cast<std::uint8_t>(h >> 24);
        std::uint8_t* p = &cut.rgb[(std::size_t(y) * cut.crop_w + x) * 3];
        p[0] = v;
        p[1] = v;
        p[2] = static_cast<std::uint8_t>(255 - v);
      }
    }
  }
  std::vector<PhotoBox> boxes(const std::vector<LineSpan>& spans = {}) const {
    return phone_read::find_photo_boxes(cut, 10.0, spans);
  }
};

// The vertical extents of text lines in cell rows [r0, r1).
std::vector<LineSpan> text_in_rows(int r0, int r1) {
  std::vector<LineSpan> spans;
  for (int r = r0; r < r1; ++r) spans.push_back({r * 8.0 + 2, r * 8.0 + 6});
  return spans;
}

TEST(PhotoBoxes, OnePhoto) {
  Page p;
  p.photo(5, 15, 5, 11);
  EXPECT_EQ(p.boxes(), (std::vector<PhotoBox>{{40, 40, 80, 48}}));
  // the same at scale 2: boxes in enlarged pixels
  p.cut.scale = 2;
  p.cut.left *= 2;
  p.cut.right *= 2;
  p.cut.bottom *= 2;
  EXPECT_EQ(phone_read::find_photo_boxes(p.cut, 20.0, {}), (std::vector<PhotoBox>{{80, 80, 160, 96}}));
}

TEST(PhotoBoxes, NotPhotos) {
  Page flat;
  EXPECT_TRUE(flat.boxes().empty());
  Page four_wide;
  four_wide.photo(5, 9, 5, 12);
  EXPECT_TRUE(four_wide.boxes().empty());
  // three cells between the phone's edges, or three rows: no grid at all
  Page narrow;
  narrow.photo(0, 25, 0, 37);
  narrow.cut.right = 24;
  EXPECT_TRUE(narrow.boxes().empty());
  narrow.cut.right = 200;
  narrow.cut.bottom = 23;
  EXPECT_TRUE(narrow.boxes().empty());
  // a cut-out whose bytes fall short of a row gives nothing either
  Page empty;
  empty.cut.rgb.clear();
  EXPECT_TRUE(empty.boxes().empty());
}

TEST(PhotoBoxes, TextRows) {
  Page p;
  p.photo(5, 15, 5, 10);
  EXPECT_TRUE(p.boxes(text_in_rows(5, 8)).empty());  // 3 of 5 rows
  EXPECT_EQ(p.boxes(text_in_rows(5, 7)).size(), 1u);  // 2 of 5 rows
  // a span of 4 line heights or more is no text line
  EXPECT_EQ(p.boxes({{40, 80}}).size(), 1u);
}

TEST(PhotoBoxes, HalvesJoinAndStackedBoxesMerge) {
  Page halves;
  halves.photo(5, 15, 5, 8);
  halves.photo(5, 15, 9, 12);
  EXPECT_EQ(halves.boxes(), (std::vector<PhotoBox>{{40, 40, 80, 56}}));

  Page stacked;
  stacked.photo(5, 15, 5, 10);
  stacked.photo(5, 15, 12, 17);
  EXPECT_EQ(stacked.boxes(), (std::vector<PhotoBox>{{40, 40, 80, 96}}));

  Page apart;  // far apart: two boxes
  apart.photo(5, 15, 5, 10);
  apart.photo(5, 15, 20, 25);
  EXPECT_EQ(apart.boxes().size(), 2u);
}

}  // namespace
