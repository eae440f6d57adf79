// Grouping the words of the phone screen into message items: lines by index or by middles, groups by their gaps,
// the language and digit rules, the title line, sender names and the alternative split.
#include <gtest/gtest.h>

#include "phone/items.h"

namespace {

using phone::group_words;

ocr::OcrWord word(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t w = 40, std::uint32_t h = 20,
                  std::uint32_t line = 0) {
  return {std::move(text), x, y, w, h, line, 0};
}

// One line of words from x, 10 pixels a character and 10-pixel gaps, 20 high.
std::vector<ocr::OcrWord> line(std::string_view s, std::uint32_t x, std::uint32_t y, std::uint32_t index = 0) {
  std::vector<ocr::OcrWord> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t end = std::min(s.find(' ', start), s.size());
    const std::string w(s.substr(start, end - start));
    out.push_back(word(w, x, y, static_cast<std::uint32_t>(10 * w.size()), 20, index));
    x += static_cast<std::uint32_t>(10 * w.size() + 10);
    start = end + 1;
  }
  return out;
}

std::vector<ocr::OcrWord> join(std::initializer_list<std::vector<ocr::OcrWord>> parts) {
  std::vector<ocr::OcrWord> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Grouping, NoEligibleWords) {
  EXPECT_TRUE(group_words({}, 400, 800).empty());
  EXPECT_TRUE(group_words({word("...", 100, 100), word("!?", 150, 100)}, 400, 800).empty());
}

TEST(Grouping, MiddlesWithoutLineIndices) {
  // m = 20: middles m/2 apart share a line (one item, one line); m/2 + 1 apart start a second line, and since
  // the second line starts above the first one's bottom, the two stay one group with a split.
  for (const std::uint32_t apart : {10u, 11u}) {
    const auto items = group_words({word("Hello", 100, 300, 50), word("there", 160, 300 + apart, 50),
                                    word("friend", 220, 300, 60)},
                                   400, 800);
    ASSERT_EQ(items.size(), 1u) << apart;
    if (apart == 10) {
      EXPECT_EQ(items[0].text, "Hello there friend") << "one line, ordered by x";
      EXPECT_FALSE(items[0].split);
    } else {
      EXPECT_EQ(items[0].text, "Hello friend there");
      ASSERT_TRUE(items[0].split);
      EXPECT_EQ(items[0].split->first, "Hello friend");
      EXPECT_EQ(items[0].split->second, "there");
    }
  }
}

TEST(Grouping, GapBetweenLines) {
  // m = 20 -> 4m/5 = 16.
  for (const auto& [gap, groups] : std::vector<std::pair<std::uint32_t, std::size_t>>{{16, 1}, {17, 2}}) {
    const auto items =
        group_words(join({line("Where are you going", 50, 300, 1), line("tonight with them", 50, 320 + gap, 2)}),
                    400, 800);
    EXPECT_EQ(items.size(), groups) << gap;
  }
}

TEST(Grouping, SingleWordsAndDigits) {
  struct Case {
    const char* text;
    bool kept;
  };
  for (const auto& c : {Case{"Sam", true}, Case{"sam", false}, Case{"Al", false}, Case{"R2D2", false},
                        Case{"12:45", false}}) {
    const auto items = group_words(line(c.text, 100, 300), 400, 800);
    EXPECT_EQ(items.size(), c.kept ? 1u : 0u) << c.text;
    if (c.kept && !items.empty()) { EXPECT_EQ(items[0].text, c.text); }
  }
  const auto items = group_words(line("Meet me at 9 tonight", 100, 300), 400, 800);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "Meet me at 9 tonight");
  EXPECT_EQ(items[0].rect, (phone::Rect{100, 300, 200, 20}));
}

TEST(Grouping, TitleOnlyFirstGroupInTheTopEighth) {
  // height 800: the top eighth ends at 100.
  auto items = group_words(join({line("Mom and Dad", 100, 99, 1), line("Where are you tonight", 60, 300, 2)}), 400, 800);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].header);
  EXPECT_FALSE(items[1].header);
  items = group_words(join({line("Mom and Dad", 100, 100, 1), line("Where are you tonight", 60, 300, 2)}), 400, 800);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].header);
  // As the second group it is no title either.
  items = group_words(join({line("Where are you tonight", 60, 10, 1), line("Mom and Dad", 100, 60, 2)}), 400, 800);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[1].header);
}

TEST(Grouping, NamedMessagesAndSplits) {
  struct Case {
    const char* first;
    std::uint32_t left;
    std::optional<std::string> name;  // a named message
    std::string split_name;           // otherwise the split's first string
  };
  const char* rest = "are you coming to the party tonight";
  // width 400: 18 % is 72.
  for (const auto& c : {Case{"Mike", 80, "Mike", ""}, Case{"Mike", 72, std::nullopt, "Mike"},
                        Case{"Hi, Mike", 80, std::nullopt, "Hi, Mike"}, Case{"Mike 12", 80, "Mike", ""}}) {
    const auto items = group_words(join({line(c.first, c.left, 300, 1), line(rest, c.left, 322, 2)}), 400, 800);
    ASSERT_EQ(items.size(), 1u) << c.first;
    if (c.name) {
      EXPECT_EQ(items[0].name, c.name) << c.first;
      EXPECT_EQ(items[0].text, rest);
      EXPECT_FALSE(items[0].split);
    } else {
      EXPECT_FALSE(items[0].name) << c.first;
      EXPECT_EQ(items[0].text, std::string(c.first) + " " + rest);
      ASSERT_TRUE(items[0].split);
      EXPECT_EQ(items[0].split->first, c.split_name);
      EXPECT_EQ(items[0].split->second, rest);
    }
  }
}

TEST(Grouping, NamedMessageWithAnEmptyRest) {
  // The rest holds two letters far apart: too few for a text, but wide enough to make the name line narrow.
  const auto items = group_words(
      join({line("Jessica", 100, 300, 1), {word("x", 100, 322, 10, 20, 2), word("y", 300, 322, 10, 20, 2)}}), 400,
      800);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "Jessica");
  EXPECT_EQ(items[0].text, "");
  EXPECT_FALSE(items[0].split);
}

TEST(Grouping, LinesOrderedByTheirMiddles) {
  // Line indices out of screen order: the lines follow their mean middles.
  const auto items = group_words(join({line("second line here", 50, 322, 1), line("first line here", 50, 300, 7)}),
                                 400, 800);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "first line here second line here");
}

}  // namespace
