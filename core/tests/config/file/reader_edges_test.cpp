// The settings file reader's edge lists: the object form key by key, the array form by position, and the entry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/defaults.h"
#include "config/records.h"
#include "json/writer.h"

using namespace config;

namespace {

// The reader's completion of a record that names nothing.
Config reader_defaults() {
  // Starts from default_config and then undoes the fields in which a freshly built config differs
  // from one read out of an empty record, so a row in the accepted forms only has to state its own
  // change.
  Config c = default_config();
  // A record without the key reads as version 0, while default_config writes 9, so a file that
  // lacks the key can be told apart from a current one.
  c.defaults_version = 0;
  c.timing_custom.reset();
  c.phone_bubble.reset();
  c.tesmir_look.reset();
  c.tesmir_offline = false;
  c.tesmir_lite_areas = false;
  return c;
}

// The 95 readable values of a record in key order (fx_view has no position), as JSON texts.
std::vector<std::string> positions_of(const Config& c) {
  // Goes through the written form and the record descriptor, so index i of the result is the value
  // the array form expects at position i.
  const json::Value v = config_to_value(c);
  std::vector<std::string> out;
  const json::RecordDesc& rec = record_of<Config>();
  for (std::size_t i = 0; i < rec.size(); ++i) {
    // Write-only fields take no position in the array form. Keeping one here would shift each
    // later value by one place.
    if (rec.field(i).write_only) continue;
    // The result of find is dereferenced unchecked, so config_to_value has to write every readable
    // key of the descriptor, even when its value is null.
    out.push_back(json::to_string(*v.find(rec.field(i).key)));
  }
  return out;
}

// Joins the values with commas and ends with the tail, which lets a caller spoil the end of a full
// array: ",{}]" adds a 96th element and ",]" leaves a comma before the bracket.
std::string array_text(const std::vector<std::string>& values, std::string tail = "]") {
  std::string s = "[";
  for (std::size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + values[i];
  return s + tail;
}

// One text the reader must refuse. The name is printed when the row fails, as many of the texts
// look alike.
struct Fails {
  const char* what;
  std::string text;
  std::string error;  // the message, or the full text with position when it ends in "column N"
};

TEST(ReaderEdges, FailuresGiveOneErrorText) {
  const std::vector<std::string> full = positions_of(default_config());
  std::vector<std::string> crop37 = full;
  // Position 36 is a plain u64 and refuses null. Its neighbour at 37, timing_custom, may be unset
  // and takes null, which the accepted forms check.
  crop37[36] = "null";  // clear_after_ms
  // The record is the first level: 127 arrays inside it make 128 levels.
  std::string deep128 = R"({"zz":)" + std::string(127, '[') + std::string(127, ']') + "}";

  // Expected texts without a column leave the place of the error open. The repeated theme row pins
  // it: in that text the second key ends at column 20, so the repeat is reported before the
  // misspelt value behind it is read. Number rows show that the written form counts, as 30.0 and
  // 1e2 are refused for integers although their values are whole.
  const std::vector<Fails> rows = {
      {"null record", "null", "invalid type: null, expected struct Config at line 1 column 4"},
      {"true record", "true", "invalid type: boolean `true`, expected struct Config"},
      {"number record", "5", "invalid type: integer `5`, expected struct Config"},
      {"text record", R"("x")", R"(invalid type: string "x", expected struct Config)"},
      {"empty file", "", "EOF while parsing a value"},
      {"blank file", " \n\t", "EOF while parsing a value"},
      {"no value", "@", "expected value"},
      {"text after record", "{} x", "trailing characters"},
      {"second record", "{}{}", "trailing characters"},
      {"array first", "[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
      {"96 elements", array_text(full, ",{}]"), "trailing characters"},
      {"95 and a comma", array_text(full, ",]"), "trailing comma"},
      {"null for a u64 position", array_text(crop37), "invalid type: null, expected u64"},
      {"array without comma", "[\"a\" \"b\"]", "expected `,` or `]`"},
      {"array cut", "[\"a\",", "EOF while parsing a value"},
      {"array open", "[\"a\"", "EOF while parsing a list"},
      {"alias then key", R"({"stream_resolution":1080,"ps5_resolution":720})", "duplicate field `ps5_resolution`"},
      {"key then alias", R"({"ps5_resolution":720,"stream_resolution":1080})", "duplicate field `ps5_resolution`"},
      {"same value twice", R"({"theme":"a","theme":"a"})", "duplicate field `theme`"},
      {"repeat found before its bad value", R"({"theme":"a","theme": tru})",
       "duplicate field `theme` at line 1 column 20"},
      {"u16 too large", R"({"lan_port":70000})", "invalid value: integer `70000`, expected u16"},
      {"obs port too large", R"({"obs_port":70000})", "invalid value: integer `70000`, expected u16"},
      {"u16 negative", R"({"lan_port":-1})", "invalid value: integer `-1`, expected u16"},
      {"u32 negative", R"({"capture_fps":-5})", "invalid value: integer `-5`, expected u32"},
      {"u16 fraction", R"({"lan_port":1.5})", "invalid type: floating point `1.5`, expected u16"},
      {"u32 whole float", R"({"capture_fps":30.0})", "invalid type: floating point `30.0`, expected u32"},
      {"u32 8.0", R"({"capture_fps":8.0})", "invalid type: floating point `8.0`, expected u32"},
      {"u64 exponent", R"({"interval_ms":1e2})", "invalid type: floating point `100.0`, expected u64"},
      {"u16 digits text", R"({"lan_port":"8791"})", R"(invalid type: string "8791", expected u16)"},
      {"null boolean", R"({"virtual_camera":null})", "invalid type: null, expected a boolean"},
      {"null text", R"({"theme":null})", "invalid type: null, expected a string"},
      {"null map", R"({"readers":null})", "invalid type: null, expected a map"},
      {"null list", R"({"server_games":null})", "invalid type: null, expected a sequence"},
      {"null record field", R"({"style":null})", "invalid type: null, expected struct Style"},
      {"null u64", R"({"clear_after_ms":null})", "invalid type: null, expected u64"},
      {"misspelt literal", R"({"virtual_camera":tru})", "expected ident"},
      {"crop of three", R"({"source_crop":[0,0,1]})", "invalid length 3, expected an array of length 4"},
      {"empty crop", R"({"source_crop":[]})", "invalid length 0, expected an array of length 4"},
      {"crop of five", R"({"source_crop":[0,0,1,1,1]})", "trailing characters"},
      {"crop trailing comma", R"({"overlay_crop":[0,0,1,1,]})", "trailing comma"},
      {"crop text element", R"({"source_crop":[0,"a",1,1]})", R"(invalid type: string "a", expected f64)"},
      {"crop not a list", R"({"source_crop":5})", "invalid type: integer `5`, expected an array of length 4"},
      {"look not a record", R"({"tesmir_look":5})", "invalid type: integer `5`, expected struct TesmirLook"},
      {"readers number", R"({"readers":{"a":5}})", "invalid type: integer `5`, expected a string"},
      {"trailing comma", R"({"theme":"x",})", "trailing comma"},
      {"missing comma", R"({"theme":"x" "engine":"y"})", "expected `,` or `}`"},
      {"number key", R"({5:1})", "key must be a string"},
      {"key after comma", R"({"theme":"x",5:1})", "key must be a string"},
      {"missing colon", R"({"theme" "x"})", "expected `:`"},
      {"ends after a member", R"({"theme":"x")", "EOF while parsing an object"},
      {"ends after a comma", R"({"theme":"x",)", "EOF while parsing a value"},
      {"ends before a value", R"({"theme":)", "EOF while parsing a value"},
      {"bad value under unknown key", R"({"zz":[1,}]})", "expected value"},
      {"bad last member", R"({"theme":"x","engine":"deepl","lan_port":-1})",
       "invalid value: integer `-1`, expected u16"},
      {"128 levels", deep128, "recursion limit exceeded"},
  };
  for (const Fails& row : rows) {
    auto r = config_from_text(row.text);
    // Has to stop the test here, since the lines below read the error of r and there is none when
    // the text was accepted.
    ASSERT_FALSE(r) << row.what;
    // Picks the comparison from the expected text itself: with " column " in it the full text with
    // position must match, otherwise only the message.
    const bool positioned = row.error.find(" column ") != std::string::npos;
    EXPECT_EQ(positioned ? r.error().text() : r.error().message, row.error) << row.what;
    // Checked for each row, so a row that compares the bare message still proves that the error
    // carries a position, the empty file included.
    EXPECT_TRUE(r.error().has_position()) << row.what;
  }
}

// One text the reader must accept, with the difference it makes to the reader's defaults. An empty
// change means that the text leaves no trace in the config.
struct Reads {
  const char* what;
  std::string text;
  std::function<void(Config& want)> change;  // applied to the reader's defaults
};

TEST(ReaderEdges, AcceptedFormsAndCompletion) {
  const std::vector<std::string> full = positions_of(default_config());
  std::vector<std::string> timing_null = full;
  // Position 37 is timing_custom, directly after clear_after_ms. Null there is a valid value and
  // leaves the field unset.
  timing_null[37] = "null";
  // The record and 126 arrays make 127 levels, the deepest text that is still read. One more array
  // gives the failing row of the other test.
  std::string deep127 = R"({"zz":)" + std::string(126, '[') + std::string(126, ']') + "}";

  // Repeats are judged by where they stand: a known key of the record may appear once, but an
  // unknown key may repeat, and inside a map such as readers the last value wins. Unknown keys,
  // including known ones in another case or with blanks, are skipped along with their values.
  const std::vector<Reads> rows = {
      {"empty object", "{}", [](Config&) {}},
      {"empty array", "[]", [](Config&) {}},
      {"white space around", " \r\n{ }\t\n", [](Config&) {}},
      {"95 values", array_text(full), [](Config& w) { w = default_config(); }},
      {"timing_custom null in array", array_text(timing_null),
       [](Config& w) {
         // A full array supplies each position, so nothing is completed and the result is
         // default_config itself, with its version and its optional fields.
         w = default_config();
         w.timing_custom.reset();
       }},
      {"alias", R"({"stream_resolution":1080})", [](Config& w) { w.ps5_resolution = 1080; }},
      {"escaped key", R"({"\u0065ngine":"deepl"})", [](Config& w) { w.engine = "deepl"; }},
      {"key case differs", R"({"Engine":"deepl"})", [](Config&) {}},
      {"key with blanks", R"({" engine":"deepl","engine ":"deepl"})", [](Config&) {}},
      {"unknown key twice, any value", R"({"zz":[[{"a":[1,{"b":null}]}]],"zz":{"x":true}})", [](Config&) {}},
      {"127 levels", deep127, [](Config&) {}},
      {"fx_view skipped", R"({"fx_view":{"a":{"cover_min":7}}})", [](Config&) {}},
      {"timing_custom null", R"({"timing_custom":null,"phone_bubble":null})", [](Config&) {}},
      {"crop of integers", R"({"source_crop":[0,0,1,1]})",
       [](Config& w) { w.source_crop = CropRect{0.0, 0.0, 1.0, 1.0}; }},
      {"crop with exponent", R"({"overlay_crop":[1e-1,0.2,0.5,5E-1]})",
       [](Config& w) { w.overlay_crop = CropRect{0.1, 0.2, 0.5, 0.5}; }},
      {"readers keeps the last", R"({"readers":{"a":"paddle","a":"system"}})",
       [](Config& w) { w.readers = {{"a", "system"}}; }},
      {"game_profiles keeps the last", R"({"game_profiles":{"x":"1","x":"2"}})",
       [](Config& w) { w.game_profiles = {{"x", "2"}}; }},
      {"values kept as read", R"({"stream_codec":"hevc","stream_fps":7,"profile":""})",
       [](Config& w) {
         // Reading does not normalise. A stream_fps of 7 stays 7 here, while a later normalize
         // would turn it into 30.
         w.stream_codec = "hevc";
         w.stream_fps = 7;
         w.profile = "";
       }},
      {"u64 maximum", R"({"profile_rev":18446744073709551615})",
       [](Config& w) { w.profile_rev = 18446744073709551615ull; }},
      {"every key but defaults_version", [] {
         // Cuts one member out of the written defaults together with its comma, so the rest stays
         // valid JSON. The literal must follow the version that default_config writes: if it is
         // not found, erase throws and the table cannot be built.
         std::string s = json::to_string(config_to_value(default_config()));
         const auto at = s.find("\"defaults_version\":9,");
         return s.erase(at, std::string("\"defaults_version\":9,").size());
       }(),
       [](Config& w) {
         w = default_config();
         w.defaults_version = 0;
       }},
  };
  for (const Reads& row : rows) {
    auto r = config_from_text(row.text);
    ASSERT_TRUE(r) << row.what << ": " << r.error().text();
    // Built anew for each row, so the change of one row cannot leak into the next.
    Config want = reader_defaults();
    row.change(want);
    EXPECT_EQ(*r, want) << row.what;
  }
}

// The result is the position in the array form, with -1 for no match. An alias shares the index of
// its key, which is how the reader sees a key and its alias as a repeat. Index 94 is the last of
// the 95 positions.
TEST(ReaderEdges, KeyMatchingIsExact) {
  EXPECT_EQ(match_config_field("window_title"), 0);
  EXPECT_EQ(match_config_field("ps5_resolution"), 69);
  EXPECT_EQ(match_config_field("stream_resolution"), 69);
  EXPECT_EQ(match_config_field("fx_defaults"), 94);
  // Covers a write-only key, another case, a trailing blank, a key cut short, the empty key and
  // the bare start of an alias.
  for (const char* unknown : {"fx_view", "Window_title", "window_title ", "window_titl", "", "stream_"}) {
    EXPECT_EQ(match_config_field(unknown), -1) << unknown;
  }
}

}  // namespace
