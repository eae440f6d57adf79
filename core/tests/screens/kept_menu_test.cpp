/*
 * Checks which texts of a previous menu survive beside freshly read ones. A text stays if it has a
 * sample, the match callback accepts its region, and its rectangle overlaps no fresh text. The
 * texts come out one per call, with a cursor holding the place between calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "screens/kept_menu.h"

namespace {

using screens::MenuText;
using screens::Rect;

MenuText text(const char* en, Rect r, std::vector<std::uint8_t> sample) {
  MenuText m;
  m.en = en;
  m.rect = r;
  m.sample = std::move(sample);
  return m;
}

std::vector<MenuText> collect(const std::vector<MenuText>& previous, const std::vector<MenuText>& fresh,
                              const screens::RegionMatch& matches) {
  std::vector<MenuText> out;
  // Starts at the beginning for each run; reusing a cursor would continue where the last run
  // stopped. An empty result ends the loop.
  screens::KeptMenuCursor cursor;
  while (auto t = screens::next_kept_menu_text(previous, cursor, fresh, matches)) out.push_back(*t);
  return out;
}

TEST(KeptMenuTexts, SelectsStillVisibleTextsThatDoNotCollide) {
  const std::vector<MenuText> previous = {
      text("unsampled", {0.0, 0.0, 0.1, 0.1}, {}),
      text("changed", {0.0, 0.2, 0.1, 0.1}, {9}),
      text("touching", {0.25, 0.5, 0.25, 0.125}, {1}),  // right edge 0.5 meets the new text's left edge
      text("covered", {0.55, 0.55, 0.1, 0.1}, {1}),
      text("overlap-a", {0.0, 0.75, 0.2, 0.2}, {1}),
      text("overlap-b", {0.1, 0.8, 0.2, 0.2}, {1, 2, 3}),  // overlaps overlap-a: both may stay
  };
  const std::vector<MenuText> fresh = {text("new", {0.5, 0.5, 0.25, 0.25}, {})};
  // Records each region asked about: five of the six texts, since the one without a sample is
  // passed over.
  std::vector<Rect> asked;
  const auto matches = [&](const Rect& r, const std::vector<std::uint8_t>& s) {
    asked.push_back(r);
    // front() needs a sample with at least one entry, which holds because texts without one are
    // not asked about.
    return s.front() != 9;
  };

  const auto kept = collect(previous, fresh, matches);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].en, "touching");
  EXPECT_EQ(kept[1].en, "overlap-a");
  EXPECT_EQ(kept[2].en, "overlap-b");
  EXPECT_EQ(kept[2].sample, (std::vector<std::uint8_t>{1, 2, 3}));  // carried over with its sample
  // The region is tested before the overlap, and never for a text without a sample.
  EXPECT_EQ(asked.size(), 5u);
}

TEST(KeptMenuTexts, EmptyNewListSkipsNothingAndNoMatchKeepsNothing) {
  const std::vector<MenuText> previous = {text("a", {0, 0, 1, 1}, {1}), text("b", {0, 0, 1, 1}, {1})};
  // The two previous texts cover the same rectangle and both stay, so overlap is tested against
  // the fresh list only.
  EXPECT_EQ(collect(previous, {}, [](const Rect&, const std::vector<std::uint8_t>&) { return true; }).size(), 2u);
  EXPECT_TRUE(collect(previous, {}, [](const Rect&, const std::vector<std::uint8_t>&) { return false; }).empty());
  EXPECT_TRUE(collect({}, {}, [](const Rect&, const std::vector<std::uint8_t>&) { return true; }).empty());
}

TEST(KeptMenuTexts, Overlap) {
  EXPECT_TRUE(screens::rects_overlap({0, 0, 0.5, 0.5}, {0.25, 0.25, 0.5, 0.5}));
  EXPECT_FALSE(screens::rects_overlap({0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}));  // touching side
  EXPECT_FALSE(screens::rects_overlap({0, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}));  // touching bottom
  EXPECT_TRUE(screens::rects_overlap({0, 0, 1, 1}, {0.4, 0.4, 0.1, 0.1}));     // contained
}

}  // namespace
