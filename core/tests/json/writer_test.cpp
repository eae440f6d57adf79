// Writers: string escapes, float forms, the pretty member rule, the field writers, and float round trips.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/pretty.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

// Starts from an empty string, so the result is exactly what append_string adds, the enclosing
// quotes included.
std::string json_quoted(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return out;
}

// Each row is checked both ways: the writer must give exactly the second text, and parsing that
// text must give the first one back. In these rows quotes, backslashes and control bytes below
// 0x20 are escaped, while the slash, 0x7f and UTF-8 bytes, U+2028 among them, pass unchanged.
TEST(JsonWriter, StringEscapes) {
  // The row with a zero byte states its length of 3, because a std::string built from the bare
  // literal would stop at that zero.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"line\nnext\ttab \"q\"", R"("line\nnext\ttab \"q\"")"},
      {"back\\slash /", R"("back\\slash /")"},
      {"\b\f\r", R"("\b\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", "\"\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7\""},
      {"\xf0\x9f\x98\x80 \xe2\x80\xa8", "\"\xf0\x9f\x98\x80 \xe2\x80\xa8\""},
      {"", R"("")"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(json_quoted(in), want);
    auto back = json::parse(want);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->str(), in);
  }
}

// Long texts take the word-at-a-time path: every byte that needs an escape must still be found at any offset, and
// high bytes (UTF-8) next to the special ones must not hide them.
TEST(JsonWriter, EscapesFoundAtEveryOffsetOfLongTexts) {
  const std::string specials = std::string("\"\\\n\x01\x1f", 5);
  for (char special : specials) {
    for (size_t at = 0; at < 24; ++at) {
      std::string in(24, 'a');
      in[at] = special;
      // The two bytes of one é go right after the special. At offsets 22 and 23 there is no room
      // for both, so the plain letters stay and the text remains valid UTF-8.
      if (at + 2 < in.size()) {
        in[at + 1] = '\xc3';
        in[at + 2] = '\xa9';
      }
      const std::string out = json_quoted(in);
      auto back = json::parse(out);
      ASSERT_TRUE(back) << "offset " << at;
      EXPECT_EQ(back->str(), in) << "offset " << at;
      EXPECT_EQ(out.size(), in.size() + 2 + (special == 1 || special == 0x1f ? 5 : 1)) << "offset " << at;
    }
  }
}

TEST(JsonWriter, FloatForms) {
  // The rows fix where the form changes: 1e15 is still written out with ".0", 1e16 takes an
  // exponent; 0.00001 is plain, 0.000001 becomes 1e-6. 9007199254740993 is 2^53 + 1, which a
  // double can't hold, so the literal is already ...992 before the writer sees it. Infinities and
  // NaN have no JSON number and give null.
  const std::vector<std::pair<double, std::string>> cases = {
      {26.0, "26.0"},
      {0.65, "0.65"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {-30.0, "-30.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {1.5e20, "1.5e20"},
      {1.2345678901234568e20, "1.2345678901234568e20"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e-7, "1e-7"},
      {-2.5e-300, "-2.5e-300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(json::format_f64(v), want) << want;
  EXPECT_EQ(json::describe_f64(16.0), "floating point `16.0`");
  EXPECT_EQ(json::describe_f64(1e20), "floating point `1e20`");
  // A NaN turns into null when the Value is built, not only when it is written.
  EXPECT_TRUE(json::Value(std::nan("")).is_null());
}

TEST(JsonWriter, FoundDescriptions) {
  EXPECT_EQ(json::describe(json::Value()), "null");
  EXPECT_EQ(json::describe(json::Value(true)), "boolean `true`");
  EXPECT_EQ(json::describe(json::Value(false)), "boolean `false`");
  EXPECT_EQ(json::describe(json::Value(5)), "integer `5`");
  EXPECT_EQ(json::describe(json::Value(-5)), "integer `-5`");
  EXPECT_EQ(json::describe(json::Value(16.0)), "floating point `16.0`");
  EXPECT_EQ(json::describe(json::Value("abc")), "string \"abc\"");
  EXPECT_EQ(json::describe(json::Value("a\"b\\\n\t\x01")), R"(string "a\"b\\\n\t\u{1}")");
  EXPECT_EQ(json::describe(json::Value::array()), "sequence");
  EXPECT_EQ(json::describe(json::Value::object()), "map");
  EXPECT_EQ(json::invalid_type(json::Value(1.0), "u32").message, "invalid type: floating point `1.0`, expected u32");
}

// Members come out in key order, not in the order given: text_color is first here and last in both
// texts. Empty arrays and objects stay on one line in the pretty form too.
TEST(JsonWriter, CompactAndPrettyValues) {
  json::Value v = json::Object{{"text_color", "#fff"}, {"bg_color", "#000"}, {"list", json::Array{1, -2, 2.5}},
                               {"empty", json::Object{}}, {"none", json::Array{}}, {"n", nullptr}};
  EXPECT_EQ(json::to_string(v),
            R"({"bg_color":"#000","empty":{},"list":[1,-2,2.5],"n":null,"none":[],"text_color":"#fff"})");
  EXPECT_EQ(json::to_pretty_string(v),
            "{\n  \"bg_color\": \"#000\",\n  \"empty\": {},\n  \"list\": [\n    1,\n    -2,\n    2.5\n  ],\n"
            "  \"n\": null,\n  \"none\": [],\n  \"text_color\": \"#fff\"\n}");
  EXPECT_EQ(json::to_pretty_string(json::Value::object()), "{}");
  EXPECT_EQ(json::to_string(json::Value("x")), "\"x\"");
}

// The compact writer grows its output ahead of the writing: texts far larger than the first guess, strings made
// only of escapes (six bytes out for each byte in) and text already in the output must all come out whole.
TEST(JsonWriter, CompactTextGrowsAndAppends) {
  std::string controls;
  // Codes 1 to 7 stop just short of \b (8), which has a two-byte escape, so the 3000 bytes grow to
  // 18000.
  for (int i = 0; i < 3000; ++i) controls.push_back(static_cast<char>(1 + i % 7));  // \u0001..\u0007
  json::Value v = json::Object{{"controls", controls}, {"quotes", std::string(2000, '"')}, {"list", json::Array{}}};
  for (int i = 0; i < 500; ++i) v["list"].push_back(json::Object{{"i", i}, {"x", i * 0.5}, {"s", "item"}});

  // Seven bytes long; the substr(7) calls below skip it to get at the JSON alone.
  std::string out = "prefix:";
  json::write_compact(out, v);
  ASSERT_TRUE(out.starts_with("prefix:{\"controls\":\"\\u0001\\u0002"));
  auto back = json::parse(std::string_view(out).substr(7));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
  // "quotes" is the last key in order, so its 4000 escaped bytes must be followed directly by the
  // closing quote and brace.
  std::string escaped_quotes;
  for (int i = 0; i < 2000; ++i) escaped_quotes += "\\\"";
  EXPECT_NE(out.find(",\"quotes\":\"" + escaped_quotes + "\"}"), std::string::npos);

  // the same value as a member through a compact Writer, between other members
  std::string member;
  // The calls never name a comma: the Writer puts them between members, also after a value written
  // whole by value(), whose text must equal write_compact's byte for byte.
  json::Writer w(member);
  w.begin_object();
  w.key("a");
  w.u64(1);
  w.key("v");
  w.value(v);
  w.key("z");
  w.boolean(false);
  w.end_object();
  EXPECT_EQ(member, "{\"a\":1,\"v\":" + out.substr(7) + ",\"z\":false}");
}

TEST(JsonWriter, FieldWritersFollowTheMemberRule) {
  std::string out;
  json::Writer w = json::Writer::pretty(out);
  w.begin_object();
  json::write_string_field(w, "window_title", "Game \"1\"\n");
  json::write_bool_field(w, "virtual_camera", false);
  // An empty optional still writes its key, with null as the value.
  json::write_opt_bool_field(w, "timing_custom", std::nullopt);
  json::write_opt_bool_field(w, "phone_bubble", true);
  // The largest value of each width; the 64-bit one lies above the signed range and must not come
  // out negative.
  json::write_u16_field(w, "lan_port", 65535);
  json::write_u32_field(w, "capture_fps", 4294967295u);
  json::write_u64_field(w, "profile_rev", 18446744073709551615ull);
  json::write_f64_field(w, "font_size", 26.0);
  json::write_f64_field(w, "bad", std::numeric_limits<double>::infinity());
  w.key("crop");
  w.begin_array();
  for (double d : {0.1, 0.2, 0.5, 0.5}) {
    // Each array item is announced by element() before its value, as each member is by key().
    w.element();
    w.f64(d);
  }
  w.end_array();
  w.key("readers");
  w.begin_object();
  json::write_string_field(w, "a", "paddle");
  w.end_object();
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"window_title\": \"Game \\\"1\\\"\\n\",\n"
            "  \"virtual_camera\": false,\n"
            "  \"timing_custom\": null,\n"
            "  \"phone_bubble\": true,\n"
            "  \"lan_port\": 65535,\n"
            "  \"capture_fps\": 4294967295,\n"
            "  \"profile_rev\": 18446744073709551615,\n"
            "  \"font_size\": 26.0,\n"
            "  \"bad\": null,\n"
            "  \"crop\": [\n"
            "    0.1,\n"
            "    0.2,\n"
            "    0.5,\n"
            "    0.5\n"
            "  ],\n"
            "  \"readers\": {\n"
            "    \"a\": \"paddle\"\n"
            "  },\n"
            "  \"empty\": {}\n"
            "}");
  EXPECT_TRUE(json::parse(out));
}

// Shortest form reads back to the same double, bit for bit, as a float value.
TEST(JsonWriter, MillionRandomDoublesRoundTrip) {
  // The fixed seed gives the engine the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 rng(20240607);
  std::uniform_real_distribution<double> unit(-1e6, 1e6);
  std::string text;
  for (int i = 0; i < 1000000; ++i) {
    double d;
    switch (i % 4) {
      case 0: {  // any finite bit pattern
        // Random bits can form an infinity or a NaN, which the writer turns into null, so those
        // are drawn again.
        do d = std::bit_cast<double>(rng());
        while (!std::isfinite(d));
        break;
      }
      case 1: d = unit(rng); break;
      case 2: d = std::round(unit(rng)); break;   // whole numbers keep ".0"
      // Scales by 2^-1000 to 2^999. The drawn number is below 2^20 in size, so the result stays
      // under 2^1019 and can't overflow to infinity.
      default: d = std::ldexp(unit(rng), static_cast<int>(rng() % 2000) - 1000); break;
    }
    text.clear();
    json::append_f64(text, d);
    json::Reader r(text);
    json::Value v;
    ASSERT_TRUE(r.read_value(v) && r.finish()) << text;
    // Whole numbers such as 26.0 must not come back as integers.
    ASSERT_TRUE(v.is_f64()) << text;
    // Compares bits because == holds 0.0 and -0.0 equal; rounding a draw such as -0.3 gives -0.0,
    // whose sign must survive.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v.get_f64()), std::bit_cast<std::uint64_t>(d)) << text;
  }
}

}  // namespace
