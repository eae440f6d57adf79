// The small readers of texts and JSON values: placeholder numbers, letter counts and text members.
#include <gtest/gtest.h>

#include <limits>

#include "config/routines.h"

namespace {

TEST(Routines, BracketNumber) {
  const struct {
    const char* in;
    std::optional<std::uint64_t> n;
  } cases[] = {
      {"\u27E612\u27E7", 12},
      {"\u27E6\u27E67\u27E7\u27E7", 7},
      {"+3", 3},
      {"42", 42},
      {"\u27E6-1\u27E7", std::nullopt},
      {"\u27E6\u27E7", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++3", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"\u0661\u0662", std::nullopt},  // Arabic-Indic digits
      {"{12}", std::nullopt},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"\u27E7" "5" "\u27E6", std::nullopt},  // marks the wrong way round
  };
  for (const auto& c : cases) EXPECT_EQ(config::bracket_number(c.in), c.n) << c.in;
}

TEST(Routines, CountLetters) {
  const struct {
    const char* in;
    std::size_t n;
  } cases[] = {
      {"ab1 \u00E9!", 3},
      {"", 0},
      {"\u062C\u064A\u0633\u0648\u0646 42", 5},
      {"\u00AA\u00BA", 2},   // feminine and masculine ordinal indicators are alphabetic
      {"\u00B2\u2160", 1},   // superscript two is not; Roman numeral one is
      {"\xff" "a", 1},       // a malformed byte is no letter
  };
  for (const auto& c : cases) EXPECT_EQ(config::count_letters(c.in), c.n) << c.in;
}

TEST(Routines, TextMember) {
  EXPECT_EQ(config::text_member("title", json::Value("Hello")), std::make_pair(std::string("title"), std::string("Hello")));
  EXPECT_EQ(config::text_member("", json::Value("")), std::make_pair(std::string(), std::string()));
  for (const json::Value& v : {json::Value(5), json::Value(true), json::Value(), json::Value(json::Array{json::Value("a")}),
                               json::Value(json::Object{})}) {
    EXPECT_FALSE(config::text_member("x", v));
  }
}

}  // namespace
