// The strict text reader: syntax errors with their positions, strings, numbers, nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace {

// Texts go through json::parse, and what comes back is compared with a full error message,
// position included, or with the decoded value. The later tests drive json::Reader directly, to
// skip a value without building it and to set a smaller depth budget. Skipping is held to the same
// messages and positions as parsing. An empty error string stands for success throughout, so a
// single comparison covers accepted and rejected input alike.
struct Case {
  std::string text;
  std::string error;  // full error text; empty: parses
};

std::string parse_error(const std::string& text) {
  auto r = json::parse(text);
  return r ? std::string() : r.error().text();
}

TEST(JsonReader, SyntaxErrorsAndPositions) {
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,\nx]", "expected value at line 2 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,\n\"b\" 2}", "expected `:` at line 2 column 5"},
      {"[1]x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"fals e", "expected ident at line 1 column 5"},
      {"x", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},             // form feed is no white space
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},  // nor is a byte-order mark
      {"\r\n\t [ ]\r\n", ""},
      // numbers
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e309", "number out of range at line 1 column 8"},
      {"123456789e301", "number out of range at line 1 column 13"},
      {"1e-400", ""},
      {"0.000000000000000000001e-400", ""},
      {"-0", ""},
      // strings
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\", "EOF while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\n\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"ab\x80\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},          // overlong
      {"\"\xe0\x80\xaf\"", "invalid unicode code point at line 1 column 2"},      // overlong
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},      // encoded surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},  // above U+10FFFF
      {"\"\xd8\xb9\"", ""},
      {"\"\xd8\"", "invalid unicode code point at line 1 column 2"},  // cut short
      {"{\"\xff\":1}", "invalid unicode code point at line 1 column 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << "input: " << c.text;
}

TEST(JsonReader, StringEscapesDecode) {
  // A surrogate pair becomes one code point: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
  // 0x1F600, four bytes in UTF-8. The NUL case builds its expected string with a count, since a
  // "\0" literal would convert to an empty string. Byte 0x7F may stand unescaped, as only those
  // below 0x20 are refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u0639")", "A\xc3\xa9\xd8\xb9"},
      {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a \xf0\x9f\x98\x80 \x7f\"", "\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a \xf0\x9f\x98\x80 \x7f"},
  };
  for (const auto& [text, want] : cases) {
    auto r = json::parse(text);
    // This must stop the test on failure, because the lines below read through r.
    ASSERT_TRUE(r) << text << ": " << r.error().text();
    ASSERT_TRUE(r->is_string());
    EXPECT_EQ(r->str(), want) << text;
  }
}

TEST(JsonReader, NumberKindsStayApart) {
  struct N {
    const char* text;
    json::Kind kind;
    double as;
  };
  // A plain integer is U64, or I64 when negative, as long as it fits; one step past either end it
  // turns into F64. A fraction or an exponent gives F64 even for a whole number such as 1e2. "-0"
  // is F64 too, since an integer could not hold its sign.
  const std::vector<N> cases = {
      {"5", json::Kind::U64, 5},
      {"-5", json::Kind::I64, -5},
      {"-0", json::Kind::F64, -0.0},
      {"5.0", json::Kind::F64, 5},
      {"1e2", json::Kind::F64, 100},
      {"18446744073709551615", json::Kind::U64, 18446744073709551615.0},
      {"18446744073709551616", json::Kind::F64, 18446744073709551616.0},
      {"-9223372036854775808", json::Kind::I64, -9223372036854775808.0},
      {"-9223372036854775809", json::Kind::F64, -9223372036854775809.0},
      {"0.1", json::Kind::F64, 0.1},
      {"1E-2", json::Kind::F64, 0.01},
      {"2.5e+3", json::Kind::F64, 2500},
  };
  for (const N& c : cases) {
    auto r = json::parse(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->kind(), c.kind) << c.text;
    // Comparing as double cannot tell 18446744073709551615 from 18446744073709551616, as both
    // round to 2^64. The kind separates those rows, and the exact integer is checked further down.
    EXPECT_EQ(*r->as_f64(), c.as) << c.text;
  }
  EXPECT_EQ(json::parse("-0")->get_f64(), 0.0);
  // -0.0 == 0.0 is true, so only the sign bit proves that the minus survived.
  EXPECT_TRUE(std::signbit(json::parse("-0")->get_f64()));
  EXPECT_EQ(json::parse("18446744073709551615")->get_u64(), UINT64_MAX);
  EXPECT_EQ(json::parse("-9223372036854775808")->get_i64(), INT64_MIN);
  // Equality takes the kind into account: U64 5 and F64 5 are different values.
  EXPECT_FALSE(*json::parse("5") == *json::parse("5.0"));
}

TEST(JsonReader, DuplicateKeysInAValueKeepTheLastAndSortKeys) {
  auto r = json::parse(R"({"b":1,"a":2,"b":{"x":3},"\u00e9":4,"Z":5})");
  ASSERT_TRUE(r) << r.error().text();
  // Five members are given but "b" comes twice, so four remain, and its object replaces the
  // earlier 1.
  EXPECT_EQ(r->size(), 4u);
  // Keys sort by their bytes: Z (0x5A) precedes a (0x61), and é, which starts with 0xC3, comes
  // last. The escape in the input is written back as plain UTF-8.
  EXPECT_EQ(json::to_string(*r), "{\"Z\":5,\"a\":2,\"b\":{\"x\":3},\"\xc3\xa9\":4}");
}

// Builds balanced text with an empty innermost container: nested(2) gives "[[]]".
std::string nested(std::size_t levels, const char* open = "[", const char* close = "]") {
  std::string s;
  for (std::size_t i = 0; i < levels; ++i) s += open;
  for (std::size_t i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(JsonReader, NestingLimit) {
  // 127 levels are the most accepted. The opening bracket of level 128 is the one refused, hence
  // column 128 in the error.
  EXPECT_TRUE(json::parse(nested(127)));
  auto r = json::parse(nested(128));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column 128");

  // The 1 inside the innermost object uses up no level, so 127 objects still parse. One array
  // around them makes 128, which shows that arrays and objects draw on the same budget.
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1";
  for (int i = 0; i < 127; ++i) objects += "}";
  EXPECT_TRUE(json::parse(objects));
  EXPECT_EQ(json::parse("[" + objects + "]").error().message, "recursion limit exceeded");

  // Far deeper than the limit: an error, never a crash.
  EXPECT_EQ(json::parse(nested(1000000)).error().text(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, SkipIsIterativeAndFollowsTheReadRules) {
  auto skip = [](const std::string& text) {
    json::Reader r(text);
    // finish runs only after a successful skip and catches what follows the value; trailing white
    // space is allowed, as the first case shows.
    if (!r.skip_value() || !r.finish()) return r.take_error().text();
    return std::string();
  };
  // The escaped quote and the bracket inside the string must not end the string or the array.
  EXPECT_EQ(skip(R"({"a":[1,{"b":null},"x\"]"],"c":{}} )"), "");
  EXPECT_EQ(skip(nested(127)), "");
  EXPECT_EQ(skip(nested(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(skip(nested(1000000)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(skip("[1,]"), "trailing comma at line 1 column 4");
  EXPECT_EQ(skip("{\"a\":1,}"), "trailing comma at line 1 column 8");
  EXPECT_EQ(skip("{\"a\" 1}"), "expected `:` at line 1 column 6");
  // Once the inner list closes, the reader must know it is back in a list; the object case below
  // needs the same.
  EXPECT_EQ(skip("[[1] 2]"), "expected `,` or `]` at line 1 column 6");
  EXPECT_EQ(skip("{\"a\":1 2}"), "expected `,` or `}` at line 1 column 8");
  EXPECT_EQ(skip("{1:2}"), "key must be a string at line 1 column 2");
  // Skipped strings and numbers are still checked in full: bad escapes, bad UTF-8 and out-of-range
  // numbers fail here as they do in a parse.
  EXPECT_EQ(skip("[\"\\uDC00\"]"), "lone leading surrogate in hex escape at line 1 column 8");
  EXPECT_EQ(skip("[\"\xff\"]"), "invalid unicode code point at line 1 column 3");
  EXPECT_EQ(skip("[1e999]"), "number out of range at line 1 column 6");
  EXPECT_EQ(skip("[[[["), "EOF while parsing a list at line 1 column 4");
}

TEST(JsonReader, DepthBudgetIsPerReader) {
  const std::string text = nested(3);
  // A budget of 3 refuses the third opening bracket, so two levels are the most it lets through,
  // just as 127 pass and 128 fail in the tests above.
  json::Reader r(text, 3);
  json::Value v;
  EXPECT_FALSE(r.read_value(v));
  EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column 3");
}

}  // namespace
