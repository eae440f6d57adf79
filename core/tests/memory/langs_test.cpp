// The built-in language table.
#include <gtest/gtest.h>

#include <algorithm>

#include "memory/langs.h"

namespace {

TEST(LanguageTable, Lookup) {
  const auto all = translate::languages();
  ASSERT_EQ(all.size(), 22u);
  // Addresses are compared: language() must return a reference into the table, not a copy.
  EXPECT_EQ(&translate::language("ar"), &all[0]);
  // Unknown codes fall back to Arabic, the first row. Case and a trailing space matter, and "tl"
  // is a service's code for Filipino, not a key of this table.
  for (const char* code : {"", "AR", "tl", "xx", "ar "}) EXPECT_EQ(translate::language(code).code, "ar") << code;
  // Also proves the codes unique, since one of two equal rows could not be found by its code.
  for (const auto& l : all) EXPECT_EQ(&translate::language(l.code), &l);

  const auto& fil = translate::language("fil");
  EXPECT_EQ(fil.google, "tl");
  EXPECT_EQ(fil.azure, "fil");
  EXPECT_EQ(fil.deepl, "TL");
  EXPECT_EQ(fil.libre, "tl");
  const auto& ja = translate::language("ja");
  EXPECT_EQ(ja.native_name, "日本語");
  EXPECT_EQ(ja.font_stack,
            "\"Yu Gothic UI\", \"Meiryo UI\", \"Hiragino Sans\", \"Noto Sans CJK JP\", \"Noto Sans JP\", sans-serif");
  EXPECT_EQ(translate::language("th").font_stack, "\"Leelawadee UI\", \"Segoe UI\", sans-serif");
  EXPECT_EQ(translate::language("ar").model, "opus-mt-en-ar");
  EXPECT_EQ(translate::language("tr").model, std::nullopt);
}

TEST(LanguageTable, Shape) {
  const auto all = translate::languages();
  std::vector<std::string_view> rtl;
  int models = 0;
  for (const auto& l : all) {
    if (l.rtl) rtl.push_back(l.code);
    models += l.model.has_value();
    if (l.code != "fil") {
      EXPECT_EQ(l.code.size(), 2u) << l.code;
      EXPECT_EQ(l.google, l.code);
      EXPECT_EQ(l.azure, l.code);
      EXPECT_EQ(l.libre, l.code);
      std::string upper(l.code);
      // Subtracting 32 turns ASCII a to z into capitals ('a' 97 to 'A' 65) and is wrong for other
      // characters, so it relies on codes of lower-case letters.
      std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(c - 32); });
      EXPECT_EQ(l.deepl, upper);
    }
    if (l.model) {
      EXPECT_EQ(*l.model, "opus-mt-en-" + std::string(l.code));
    }
  }
  // The order is that of the table, so moving rows can break this.
  EXPECT_EQ(rtl, (std::vector<std::string_view>{"ar", "ur", "fa"}));
  EXPECT_EQ(models, 8);
}

}  // namespace
