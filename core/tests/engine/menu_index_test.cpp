// The menu texts' look-alike index against the plain scan it replaces: the lowest similar rank and "any similar" the
// same on a table of edges and on thousands of random near-copies, ASCII and not.

#include "engine/menu_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/screen_show.h"

namespace {

using Texts = std::vector<std::pair<std::string, std::size_t>>;  // text, rank

std::optional<std::size_t> plain_first(const Texts& texts, std::string_view query) {
  std::optional<std::size_t> best;
  for (const auto& [text, rank] : texts) {
    if (engine::similar_menu_text(text, query) && (!best || rank < *best)) best = rank;
  }
  return best;
}

engine::MenuTextIndex index_of(const Texts& texts) {
  engine::MenuTextIndex index;
  for (const auto& [text, rank] : texts) index.add(text, rank);
  return index;
}

TEST(MenuTextIndex, EdgesAnswerAsThePlainScan) {
  const std::string many_a(300, 'a');
  const Texts texts = {
      {"Options", 4},         {"Optionz", 2},           {"OPTIONS", 9},   {"", 0},
      {"Resume Game", 5},     {"Level 12", 6},          {"Level 17", 3},  {"caf\u00e9 menu", 1},
      {"Stra\u00dfe", 7},     {many_a, 8},              {"Quit", 10},     {"\u0130\u0130\u0130\u0130\u0130\u0130", 11},
      {"Settings & more", 12}};
  const engine::MenuTextIndex index = index_of(texts);
  EXPECT_EQ(index.size(), texts.size());
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> rows = {
      {"options", 2},                                  // three look-alikes: the lowest rank wins
      {"Optiuns", 4},                                  // one edit off two of them
      {"", std::nullopt},                              // empty never matches, not even the empty text
      {"Resume Gane", 5},                              //
      {"Level 13", 3},                                 // 1 - 1/8 is above 0.85
      {"Quiz", std::nullopt},                          // 1 - 1/4 is not
      {"cafe menu", 1},                                // ASCII query, a text with other characters
      {"caf\u00e9 men\u00fc", 1},                      // other characters on both sides
      {"Strasse", std::nullopt},                       // ß lowers to one character, two edits in seven
      {std::string(290, 'a') + std::string(10, 'b'), 8},  // counts past 255
      {std::string(250, 'a'), std::nullopt},           // a sixth shorter: refused by length
      {"i\u0307i\u0307i\u0307i\u0307i\u0307i\u0307", 11},  // the dotted capital I lowers to two characters
      {"Settings and more", std::nullopt},
      {"Settings & mare", 12},
  };
  for (const auto& [query, want] : rows) {
    EXPECT_EQ(plain_first(texts, query), want) << query;  // the table itself is right
    EXPECT_EQ(index.first_similar(query), want) << query;
    EXPECT_EQ(index.any_similar(query), want.has_value()) << query;
  }
}

TEST(MenuTextIndex, RandomNearCopiesAnswerAsThePlainScan) {
  std::mt19937 random(11);
  const std::vector<std::string> pieces = {"a", "b", "A", "B", " ", "c", "1", "7", "e", "\u00e9", "St", "z"};
  const auto random_text = [&] {
    std::string t;
    for (std::size_t k = 1 + random() % 24; k > 0; --k) t += pieces[random() % pieces.size()];
    return t;
  };
  const auto edited = [&](std::string t) {
    for (std::size_t e = random() % 4; e > 0; --e) {
      const std::size_t at = t.empty() ? 0 : random() % t.size();
      switch (random() % 3) {
        case 0: t.insert(at, pieces[random() % pieces.size()]); break;
        case 1: if (!t.empty()) t.erase(at, 1); break;  // may cut a two-byte character: invalid UTF-8 too
        default: if (!t.empty()) t[at] = pieces[random() % 6][0]; break;
      }
    }
    return t;
  };
  Texts texts;
  for (std::size_t i = 0; i < 300; ++i) texts.emplace_back(random_text(), random() % 5000);
  const engine::MenuTextIndex index = index_of(texts);
  int found = 0;
  for (int n = 0; n < 300; ++n) {
    const std::string query = n % 4 == 0 ? random_text() : edited(texts[random() % texts.size()].first);
    const auto want = plain_first(texts, query);
    found += want.has_value();
    ASSERT_EQ(index.first_similar(query), want) << query;
    ASSERT_EQ(index.any_similar(query), want.has_value()) << query;
  }
  EXPECT_GT(found, 100) << "of 300";  // the near-copies do reach look-alikes
}

}  // namespace
