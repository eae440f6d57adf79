// Shown, page groups and the subtitle look.
#include <gtest/gtest.h>

#include "config/defaults.h"
#include "config/records.h"
#include "helpers.h"

using namespace config;

namespace {

TEST(ShownRecord, Reads) {
  // An empty object and an empty array both mean that nothing is given, and so yield the default
  // record.
  EXPECT_EQ(rt::read_ok<Shown>("{}"), Shown{});
  EXPECT_EQ(rt::read_ok<Shown>("[]"), Shown{});
  EXPECT_EQ(json::to_pretty_text(Shown{}), "{\n  \"areas\": {},\n  \"pages\": {}\n}");
  const Shown s = rt::read_ok<Shown>(R"({"areas": {"subtitles": false}})");
  EXPECT_EQ(s.areas, (BoolMap{{"subtitles", false}}));
  EXPECT_TRUE(s.pages.empty());
  // Here help is a key of a map and not a member of a record: a repeated map key takes the last
  // value, while a repeated member such as areas is refused in the table below.
  EXPECT_EQ(rt::read_ok<Shown>(R"({"areas": {"help": true, "help": false}})").areas.at("help"), false);
  // By position the first map is the areas and the second the pages; a third element is one too
  // many.
  EXPECT_EQ(rt::read_ok<Shown>(R"([{"a": true}, {"p": false}])"), (Shown{{{"a", true}}, {{"p", false}}}));
  rt::expect_messages<Shown>({
      {R"({"areas": null})", "invalid type: null, expected a map"},
      {R"({"areas": {"help": 1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"areas": {}, "areas": {}})", "duplicate field `areas`"},
      {"[{}, {}, {}]", "trailing characters"},
      {"1", "invalid type: integer `1`, expected struct Shown"},
  });
  // Empty maps are written out as {} and not left out, so both keys are present for a reader of
  // the value.
  EXPECT_EQ(json::to_string(shown_to_value(Shown{})), R"({"areas":{},"pages":{}})");
}

TEST(ShownRecord, MapWrittenInIdOrder) {
  // The ids and the keys are put in backwards on purpose. The output must be sorted at both
  // levels: alpha before zeta, a before b.
  std::map<std::string, Shown> m;
  m["zeta"].areas["b"] = true;
  m["zeta"].areas["a"] = false;
  m["alpha"] = Shown{};
  std::string out;
  json::Writer w = json::Writer::pretty(out);
  w.begin_object();
  // Writes the key "shown" along with the map, so an object must be open in the writer.
  write_shown_field(w, m);
  w.end_object();
  EXPECT_EQ(out,
            "{\n  \"shown\": {\n    \"alpha\": {\n      \"areas\": {},\n      \"pages\": {}\n    },\n"
            "    \"zeta\": {\n      \"areas\": {\n        \"a\": false,\n        \"b\": true\n      },\n"
            "      \"pages\": {}\n    }\n  }\n}");
  EXPECT_EQ(json::to_string(shown_map_to_value(m)),
            R"({"alpha":{"areas":{},"pages":{}},"zeta":{"areas":{"a":false,"b":true},"pages":{}}})");
}

TEST(PageGroupRecord, Value) {
  // The groups are picked by position, 0, 2 and 13, so adding or moving a built-in group ahead of
  // these changes what is compared here.
  const auto groups = builtin_page_groups("gta6");
  // A group without areas, pages or a setting still carries these keys, with empty lists and an
  // empty string.
  EXPECT_EQ(json::to_string(page_group_to_value(groups[0])),
            R"({"areas":[],"group":"phone","id":"phone_text","pages":[],"setting":"phone_text"})");
  EXPECT_EQ(json::to_string(page_group_to_value(groups[2])),
            R"({"areas":[],"group":"menus","id":"pause_home","pages":["pause_home"],"setting":""})");
  EXPECT_EQ(json::to_string(page_group_to_value(groups[13])),
            R"({"areas":["help"],"group":"notices","id":"help","pages":[],"setting":""})");
}

TEST(LookRecord, Reads) {
  EXPECT_EQ(rt::read_ok<TesmirLook>("{}"), TesmirLook{});
  EXPECT_EQ(rt::read_ok<TesmirLook>("[]"), TesmirLook{});
  EXPECT_EQ(rt::read_ok<TesmirLook>(R"({"shift": -15})").shift, -15);
  // The lowest i32 must be accepted; the table below goes one past either end, -2147483649 and
  // 2147483648, and both are refused rather than wrapped.
  EXPECT_EQ(rt::read_ok<TesmirLook>(R"({"shift": -2147483648})").shift, INT32_MIN);
  // The shift is the sixth and last element, which is why a seventh is refused below.
  EXPECT_EQ(rt::read_ok<TesmirLook>(R"(["l","noto","#ffffff","game","dark",6])"),
            (TesmirLook{"l", "noto", "#ffffff", "game", "dark", 6}));
  rt::expect_messages<TesmirLook>({
      {R"({"shift": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"shift": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"shift": 1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"shift": "3"})", R"(invalid type: string "3", expected i32)"},
      {R"({"size": null})", "invalid type: null, expected a string"},
      {R"({"bg": "a", "bg": "b"})", "duplicate field `bg`"},
      {R"(["","","","","",0,0])", "trailing characters"},
  });
  // The value lists its keys by name, so shift stands before size here although it is the last
  // member by position.
  EXPECT_EQ(json::to_string(tesmir_look_to_value(TesmirLook{})),
            R"({"bg":"","color":"","font":"","place":"","shift":0,"size":""})");
}

TEST(LookRecord, InTheSettings) {
  auto none = config_from_text(R"({"tesmir_look": null})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->tesmir_look);
  // A look that isn't set is written as null and not left out, and null reads back as no look.
  EXPECT_NE(config_to_text(*none).find("\n  \"tesmir_look\": null,\n"), std::string::npos);
  auto some = config_from_text(R"({"tesmir_look": {"size": "xl", "shift": -3}})");
  ASSERT_TRUE(some);
  ASSERT_TRUE(some->tesmir_look);
  EXPECT_EQ(some->tesmir_look->shift, -3);
  EXPECT_EQ(config_from_text(config_to_text(*some))->tesmir_look, some->tesmir_look);
  // Inside the settings a wrong type gives the same message as for the record alone, without
  // naming the key it was found under.
  EXPECT_EQ(config_from_text(R"({"tesmir_look": 5})").error().message,
            "invalid type: integer `5`, expected struct TesmirLook");

  // The field writers add a key and its value to the object that is open; the comma and the indent
  // between two fields come from the writer.
  std::string out;
  json::Writer w = json::Writer::pretty(out);
  w.begin_object();
  write_shift_field(w, -6);
  write_fade_ms_field(w, 250);
  w.end_object();
  EXPECT_EQ(out, "{\n  \"shift\": -6,\n  \"fade_ms\": 250\n}");
}

}  // namespace
