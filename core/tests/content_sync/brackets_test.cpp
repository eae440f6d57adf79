// Bracket placeholders of downloaded text and the reading of reviewed translation pairs.
#include <gtest/gtest.h>

#include "content_sync/brackets.h"
#include "content_sync/reviewed.h"
#include "content_sync/seen.h"

namespace {

// Checks three text helpers by tables and small lists: the rewriting of [1] as {1}, the reading of
// a reviewed pair from a JSON array, and the removal of sent lines from the seen list. Only ASCII
// digits directly between brackets count as a number, so leading zeros survive but a space or an
// Arabic-Indic digit leaves the text alone.
TEST(Brackets, NumberedBracketsBecomeBraces) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"[0] of [12]", "{0} of {12}"},
      {"[[1]]", "[{1}]"},
      {"[] [a] ends in [3", "[] [a] ends in [3"},
      {"[1 ]", "[1 ]"},
      {"[\u0661] [\u06F1] [1\u0661]", "[\u0661] [\u06F1] [1\u0661]"},  // Arabic-Indic and Persian digits
      {"{0} [1]", "{0} {1}"},
      {"no brackets here", "no brackets here"},
      {"", ""},
      {"[007]]", "{007}]"},
      {"\u0627\u0636\u063A\u0637 [2]", "\u0627\u0636\u063A\u0637 {2}"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_sync::brackets_to_braces(c.in), c.out) << c.in;
}

json::Value list(std::initializer_list<json::Value> items) { return json::Value(json::Array(items)); }

TEST(ReviewedEntry, PairsOfTexts) {
  // The third element is ignored. The English side becomes a key, in lower case and without the
  // final mark, while both sides get their brackets turned into braces.
  const auto e = config::reviewed_entry(list({"Press [1] to OPEN the door!", "\u0627\u0636\u063A\u0637 [1]", 5}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->en, "press {1} to open the door");
  EXPECT_EQ(e->ar, "\u0627\u0636\u063A\u0637 {1}");
  EXPECT_EQ(e->source, "reviewed");
  EXPECT_FALSE(e->n);
  EXPECT_TRUE(e->alt.empty());

  const json::Value refused[] = {
      list({"Hello", ""}),
      list({"Hello", " \t\u00A0"}),  // only white space
      list({"Hello"}),
      list({"?!", "x"}),             // an empty key
      list({"Hello", 5}),
      list({5, "x"}),
      json::Value("Hello"),
      json::Value(json::Object{{"Hello", json::Value("x")}}),
      json::Value(),
  };
  for (const auto& v : refused) EXPECT_FALSE(config::reviewed_entry(v));
}

// Each occurrence of a sent line goes, so both "a" entries vanish, while "A" stays because case
// counts. What remains keeps its order, and with nothing sent even duplicates stay.
TEST(SeenLines, SentLinesLeaveTheList) {
  const std::vector<std::string> seen{"a", "b", "a", "c", "A"};
  EXPECT_EQ(content_sync::retain_seen(seen, {}), seen);
  EXPECT_EQ(content_sync::retain_seen(seen, {"a", "c", "gone"}), (std::vector<std::string>{"b", "A"}));
  EXPECT_EQ(content_sync::retain_seen({}, {"a"}), std::vector<std::string>{});
}

}  // namespace
