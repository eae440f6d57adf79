// Translation-memory lines.
#include <gtest/gtest.h>

#include "helpers.h"
#include "memory/entry.h"

namespace {

using memory::Alt;
using memory::Entry;

// Reads single lines into translation entries and writes them back, checking exact texts and error
// messages. The fields en, ar and source are required, while n and alt may be missing. Most
// refusals are compared without their position, and one is checked with it.
std::string msg(std::string_view line) {
  auto e = memory::entry_from_line(line);
  return e ? std::string("ok") : e.error().message;
}

// A failed read is recorded and an empty entry returned, so the calling test goes on instead of
// dereferencing an error.
Entry ok(std::string_view line) {
  auto e = memory::entry_from_line(line);
  EXPECT_TRUE(e) << line << ": " << (e ? "" : e.error().text());
  return e ? *e : Entry{};
}

TEST(MemoryLines, Reads) {
  const std::string plain = R"({"en":"Go","ar":"X","source":"deepl"})";
  Entry e = ok(plain);
  EXPECT_EQ(e, (Entry{"Go", "X", "deepl", std::nullopt, {}}));
  EXPECT_EQ(memory::entry_to_line(e), plain);
  EXPECT_EQ(ok(R"({"en":"Go","ar":"X","source":"s","n":null})").n, std::nullopt);
  Entry zero = ok(R"({"en":"Go","ar":"X","source":"s","n":0})");
  // Zero is kept apart from a missing n: it reads as a set value and is written again.
  EXPECT_EQ(zero.n, 0u);
  EXPECT_EQ(memory::entry_to_line(zero), R"({"en":"Go","ar":"X","source":"s","n":0})");
  EXPECT_EQ(ok(R"({"en":"Go","ar":"X","source":"s","n":18446744073709551615})").n, 18446744073709551615ull);
  Entry empty_alt = ok(R"({"en":"Go","ar":"X","source":"s","alt":[]})");
  EXPECT_TRUE(empty_alt.alt.empty());
  EXPECT_EQ(memory::entry_to_line(empty_alt), R"({"en":"Go","ar":"X","source":"s"})");
  Entry alt = ok(R"({"en":"Go","ar":"X","source":"s","alt":[{"ar":"Y"}]})");
  EXPECT_EQ(alt.alt, (std::vector<Alt>{Alt{"Y", {}}}));
  // An empty alt list is left out of the line, but an empty "after" inside an alternative is
  // written as [].
  EXPECT_EQ(memory::entry_to_line(alt), R"({"en":"Go","ar":"X","source":"s","alt":[{"ar":"Y","after":[]}]})");
  EXPECT_EQ(ok(R"(["Go","X","deepl"])"), e);
  EXPECT_EQ(ok(R"(["Go","X","deepl",5])").n, 5u);
  // In the array form, null holds the place of n so that the alternatives can follow in fifth
  // position.
  EXPECT_EQ(ok(R"(["Go","X","s",null,[["Y",["Hi"]]]])").alt, (std::vector<Alt>{Alt{"Y", {"Hi"}}}));
  // Unknown fields are accepted but not kept, so rewriting a line drops them.
  EXPECT_EQ(memory::entry_to_line(ok(R"({"en":"Go","ar":"X","source":"s","note":1})")),
            R"({"en":"Go","ar":"X","source":"s"})");
  // A carriage return counts as blank space, so a line split at the newline from a file with CRLF
  // endings still reads.
  EXPECT_EQ(ok("{\"en\":\"Go\",\"ar\":\"X\",\"source\":\"s\"}\r"), (Entry{"Go", "X", "s", std::nullopt, {}}));
}

TEST(MemoryLines, Refusals) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {R"({"en":"Go","ar":"X"})", "missing field `source`"},
      {R"({"ar":"X"})", "missing field `en`"},
      {R"({"en":"Go","source":"s"})", "missing field `ar`"},
      {R"({"en":"Go","ar":"X","source":"s","n":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"en":"Go","ar":"X","source":"s","n":2.0})", "invalid type: floating point `2.0`, expected u64"},
      {R"({"en":"Go","ar":"X","source":"s","n":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"en":"Go","ar":"X","source":"s","n":"5"})", R"(invalid type: string "5", expected u64)"},
      {R"({"en":"Go","ar":"X","source":"s","n":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"en":"Go","ar":"X","source":"s","alt":null})", "invalid type: null, expected a sequence"},
      {R"({"en":"Go","ar":"X","source":"s","alt":[{"after":["Hi"]}]})", "missing field `ar`"},
      {R"({"en":"Go","ar":"X","source":"s","alt":[{"ar":"Y","after":null}]})", "invalid type: null, expected a sequence"},
      {R"({"en":"Go","ar":"X","source":"s","alt":[{"ar":"Y","after":[null]}]})", "invalid type: null, expected a string"},
      {R"({"en":"Go","ar":"X","source":"s","alt":[[]]})", "invalid length 0, expected struct Alt with 2 elements"},
      {R"({"en":"Go","ar":"X","source":"s","alt":[["Y",[],1]]})", "trailing characters"},
      {R"(["Go","X"])", "invalid length 2, expected struct Entry with 5 elements"},
      {"[]", "invalid length 0, expected struct Entry with 5 elements"},
      {R"(["Go","X","deepl",null,[],1])", "trailing characters"},
      {R"({"en":"a","en":"b","ar":"X","source":"s"})", "duplicate field `en`"},
      {R"({"en":null,"ar":"X","source":"s"})", "invalid type: null, expected a string"},
      {R"({"en":"Go","ar":"X","source":"s"} x)", "trailing characters"},
      {"", "EOF while parsing a value"},
      {"   ", "EOF while parsing a value"},
      {"5", "invalid type: integer `5`, expected struct Entry"},
  };
  // When several fields are missing, the first in record order is named: a line with just "ar"
  // reports en, not source. 18446744073709551616 is one past the 64-bit range, becomes a
  // floating-point number and is refused by type, not by range.
  for (const auto& c : cases) EXPECT_EQ(msg(c.line), c.message) << c.line;
  // The line has 20 characters, so the position is that of the closing brace, where it becomes
  // certain that the field is absent.
  EXPECT_EQ(memory::entry_from_line(R"({"en":"Go","ar":"X"})").error().text(),
            "missing field `source` at line 1 column 20");
}

TEST(MemoryLines, WriterEscapesAndRoundTrip) {
  // The Arabic text holds an invisible zero-width non-joiner, which must be written as it is, not
  // escaped or dropped. Empty strings in the alternatives must survive as well.
  Entry e{"Say \"hi\"\n\tnow\\", "قل \u200cمرحبا", "claude", 42, {Alt{"ب", {"Before", ""}}, Alt{"", {}}}};
  const std::string line = memory::entry_to_line(e);
  EXPECT_EQ(line, "{\"en\":\"Say \\\"hi\\\"\\n\\tnow\\\\\",\"ar\":\"قل \u200cمرحبا\",\"source\":\"claude\",\"n\":42,"
                  "\"alt\":[{\"ar\":\"ب\",\"after\":[\"Before\",\"\"]},{\"ar\":\"\",\"after\":[]}]}");
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(ok(line), e);
  std::string two;
  // Appends to the string and adds no newline itself; the caller puts one between entries.
  memory::write_entry_line(two, e);
  two += '\n';
  memory::write_entry_line(two, e);
  EXPECT_EQ(two, line + "\n" + line);
}

TEST(MemoryLines, ReadersAtPosition) {
  // The list reader stops after the closing bracket and doesn't object to the text behind it,
  // unlike reading a whole line, which refuses trailing characters.
  json::Reader r(R"([{"ar":"A"}, ["B", ["x"]]] tail)");
  auto alts = memory::read_alt_list(r);
  ASSERT_TRUE(alts);
  EXPECT_EQ(*alts, (std::vector<Alt>{{"A", {}}, {"B", {"x"}}}));
  json::Reader n("null");
  EXPECT_EQ(memory::read_alt_list(n).error().text(), "invalid type: null, expected a sequence at line 1 column 4");
}

}  // namespace
