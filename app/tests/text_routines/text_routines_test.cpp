/*
 * Checks the text helpers against tables of literal inputs and outputs, and the query parser also
 * against a second implementation. The random test builds query texts, writes them as JSON beside
 * a small script in a folder under APPDATA, has Node parse them, and compares the two maps query
 * by query. It is skipped when Node cannot be started, and a failed run or an unreadable answer
 * ends it before anything is compared.
 */
#include "text_routines/text_routines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "json/codec.h"

namespace {

using memory::Segment;

TEST(SegmentsText, PrintsTextsIconsAndTaggedSegments) {
  const std::string pad = "\xF0\x9F\x8E\xAE";
  struct Case {
    const char* what;
    std::vector<Segment> segments;
    std::string text;
  };
  // The prefix must be exactly "icon:", in lower case and with its colon; the pad then replaces
  // the segment's own text, so the "x" tagged "icon:CROSS" vanishes. Other tags put the text in
  // brackets, even an empty tag, which is not the same as nullopt.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"untagged, joined with nothing between", {{"Press ", std::nullopt}, {"to jump", std::nullopt}},
       "Press to jump"},
      {"exactly \"icon:\"", {{"", "icon:"}}, pad},
      {"an icon with its button", {{"A ", std::nullopt}, {"x", "icon:CROSS"}, {" B", std::nullopt}}, "A " + pad + " B"},
      {"only \"icon\"", {{"t", "icon"}}, "[t]"},
      {"\"ICON:\"", {{"t", "ICON:x"}}, "[t]"},
      {"an empty tag", {{"t", ""}}, "[t]"},
      {"a colour", {{"red", "#ff0000"}, {"", "#00ff00"}}, "[red][]"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::segments_text(c.segments), c.text) << c.what;
}

TEST(PercentEncode, EveryByteButLettersDigitsUnderscoreAndHyphen) {
  // Encoding goes byte by byte, so "é" becomes two escapes. The last input needs its explicit
  // length 3: it starts with a NUL, where a plain literal would end.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a b", "a%20b"},
      {"v1.2", "v1%2E2"},
      {"~home", "%7Ehome"},
      {"é", "%C3%A9"},
      {"key-_AZaz09", "key-_AZaz09"},
      {"a+b=c&d/e?%", "a%2Bb%3Dc%26d%2Fe%3F%25"},
      {std::string("\x00\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(tesmir_map::percent_encode(in), out) << in;
}

TEST(QueryToMap, FormRules) {
  using Map = std::unordered_map<std::string, std::string>;
  EXPECT_EQ(tesmir_map::query_to_map(std::nullopt), Map{});
  EXPECT_EQ(tesmir_map::query_to_map(""), Map{});
  // A repeated key keeps its last value, so "a b" gives way to "last". The empty piece in "&&"
  // adds no entry, while "=v" adds one under the empty key; "%zz" is no escape and stays as
  // written.
  EXPECT_EQ(tesmir_map::query_to_map("g=a+b&&x&g2=%41%zz&=v&g=last"),
            (Map{{"g", "last"}, {"x", ""}, {"g2", "A%zz"}, {"", "v"}}));
  // The split is at the first "=" and comes before decoding, so "a=b%3D" yields the value "a=b=".
  EXPECT_EQ(tesmir_map::query_to_map("k=a=b%3D&bad=%FF%C3"), (Map{{"k", "a=b="}, {"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"}}));
  // Raw UTF-8 is taken as its bytes, beside escapes too; a broken sequence is one U+FFFD per maximal part.
  EXPECT_EQ(tesmir_map::query_to_map("n=\xC3\xA9%C3%A9+\xE2\x82\xAC%ED%A0%80"),
            (Map{{"n", "\xC3\xA9\xC3\xA9 \xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}));
}

// Random query texts read by Node's URLSearchParams and by query_to_map. The texts are ASCII, as the query of a
// parsed URL always is (Node mistakes raw non-ASCII characters beside percent escapes for single bytes); Node's
// constructor drops one leading "?", so it gets the query behind one.
TEST(QueryToMap, AgreesWithUrlSearchParams) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  // Neighbouring pieces can form new escapes: "%2" followed by "0" reads as a space, followed by
  // "b" as a plus sign.
  const std::vector<std::string> pieces = {
      "a", "b", "g", "Z", "0", "=", "=", "&", "&", "+", "%", "%2", "%20", "%3D", "%26", "%2B", "%41", "%zz",
      "%C3%A9", "%C3", "%FF", "%E2%82", "%E2%82%AC", "%F0%9F%8E%AE", "%F0%9F%8E", "%ED%A0%80", "%C0%AF", "%F4%90%80%80",
      "~", ".", ";", "#", "?", "/", " ",
  };
  // The fixed seed and the plain remainders below give the same queries on every run, so a failure
  // can be repeated.
  std::mt19937 rng(20261217);
  std::vector<std::string> queries;
  for (int i = 0; i < 400; ++i) {
    std::string q;
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) q += pieces[rng() % pieces.size()];
    queries.push_back(q);
  }

  const auto dir = std::filesystem::path(std::getenv("APPDATA")) / "query_to_map";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is complete before Node
  // opens it.
  std::ofstream(dir / "in.json") << json::to_text(queries);
  std::ofstream(dir / "read.js") << R"(
const fs = require('fs');
const queries = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = queries.map(q => { const m = new Map(); for (const [k, v] of new URLSearchParams('?' + q)) m.set(k, v);
                               return [...m.entries()]; });
fs.writeFileSync(process.argv[3], JSON.stringify(out));
)";
  const std::string cmd = "node '" + (dir / "read.js").string() + "' '" + (dir / "in.json").string() + "' '" +
                          (dir / "out.json").string() + "'";
  // Stops here on failure, since an out.json left by an earlier run could otherwise be compared.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::stringstream text;
  text << std::ifstream(dir / "out.json").rdbuf();
  auto expected = json::from_text<std::vector<std::vector<std::array<std::string, 2>>>>(text.str());
  ASSERT_TRUE(expected) << expected.error().text();
  ASSERT_EQ(expected->size(), queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    std::unordered_map<std::string, std::string> want;
    for (const auto& [k, v] : (*expected)[i]) want[k] = v;
    EXPECT_EQ(tesmir_map::query_to_map(queries[i]), want) << queries[i];
  }
}

TEST(ExtendIdSet, OneIndexPerLine) {
  std::set<std::uint32_t> ids;
  app::extend_id_set(ids, {});
  EXPECT_TRUE(ids.empty());
  app::extend_id_set(ids, {{"a", 0, 0, 1, 1, 3}, {"b", 5, 0, 1, 1, 3}, {"c", 9, 0, 1, 1, 3}});
  EXPECT_EQ(ids, (std::set<std::uint32_t>{3}));
  // Adds to what the set already holds: 3 is there and stays single, while 0 and the largest
  // 32-bit value are kept as ordinary ids.
  app::extend_id_set(ids, {{"d", 0, 9, 1, 1, 0}, {"e", 0, 9, 1, 1, 4294967295u}, {"f", 0, 9, 1, 1, 3}});
  EXPECT_EQ(ids, (std::set<std::uint32_t>{0, 3, 4294967295u}));
}

}  // namespace
