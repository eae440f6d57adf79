// Style and Area records.
#include <gtest/gtest.h>

#include "config/defaults.h"
#include "config/records.h"
#include "helpers.h"

using namespace config;

namespace {

// The exact text of a default style: the keys stand in member order, and a whole number keeps its
// ".0" so that it reads as floating point again. A changed default or a moved member must be
// changed here too.
const char* kDefaultStyleText = R"({
  "font_family": "Segoe UI",
  "font_size": 26.0,
  "bold": true,
  "text_color": "#ffffff",
  "bg_color": "#000000",
  "bg_opacity": 0.65,
  "outline_color": "#000000",
  "outline_width": 0.0,
  "shadow": true,
  "padding": 10.0,
  "radius": 10.0,
  "line_height": 1.5,
  "keep_colors": true
})";

TEST(StyleRecord, Defaults) {
  EXPECT_EQ(rt::read_ok<Style>("{}"), default_style());
  EXPECT_EQ(rt::read_ok<Style>("[]"), default_style());
  EXPECT_EQ(json::to_pretty_text(default_style()), kDefaultStyleText);
  // The same rule holds when the style comes from a JSON value: an empty array gives the defaults.
  auto v = style_from_value(json::Array{});
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, default_style());
}

TEST(StyleRecord, Reads) {
  // Putting the one changed member back must give the default style, which proves that the reader
  // touched nothing else. The integer 30 is accepted for a floating point member.
  Style s = rt::read_ok<Style>(R"({"font_size": 30})");
  EXPECT_EQ(s.font_size, 30.0);
  s.font_size = 26.0;
  EXPECT_EQ(s, default_style());
  EXPECT_EQ(rt::read_ok<Style>(R"({"font_size": 30.5})").font_size, 30.5);
  EXPECT_EQ(rt::read_ok<Style>(R"({"font_size": -2})").font_size, -2.0);
  // A short array fills the first members, here the font and its size, and leaves the rest at
  // their defaults, such as 0.65 for bg_opacity.
  Style a = rt::read_ok<Style>(R"(["Tajawal", 20])");
  EXPECT_EQ(a.font_family, "Tajawal");
  EXPECT_EQ(a.font_size, 20.0);
  EXPECT_EQ(a.bg_opacity, 0.65);
  EXPECT_EQ(rt::read_ok<Style>(R"({"italic": true, "font_size": 12})").font_size, 12.0);
  // Keys are compared with their case: "Bold" is unknown and skipped, so bold keeps its default of
  // true.
  EXPECT_TRUE(rt::read_ok<Style>(R"({"Bold": false})").bold);
  // Unknown keys aren't stored, so they are gone once the record is written again.
  EXPECT_EQ(json::to_text(rt::read_ok<Style>(R"({"italic": true})")).find("italic"), std::string::npos);
}

TEST(StyleRecord, Refusals) {
  // A style has 13 members, so a fourteenth element is trailing, and a comma after the thirteenth
  // is an error of its own. Null doesn't stand for a default here.
  rt::expect_messages<Style>({
      {R"({"font_size": "30"})", R"(invalid type: string "30", expected f64)"},
      {R"({"font_size": null})", "invalid type: null, expected f64"},
      {R"({"bold": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"font_family": null})", "invalid type: null, expected a string"},
      {R"({"bold": true, "bold": false})", "duplicate field `bold`"},
      {R"(["a",1,true,"","",1,"",1,true,1,1,1,true,1])", "trailing characters"},
      {R"(["a",1,true,"","",1,"",1,true,1,1,1,true,])", "trailing comma"},
      {"5", "invalid type: integer `5`, expected struct Style"},
      {"null", "invalid type: null, expected struct Style"},
      {"", "EOF while parsing a value"},
  });
  // The full error text adds the place where reading stopped: on the second line the digit 1 is
  // the ninth character.
  EXPECT_EQ(rt::error_text<Style>("{\n\"bold\": 1}"), "invalid type: integer `1`, expected a boolean at line 2 column 9");
  // A JSON value has no lines or columns, so the same kind of error comes without a place.
  EXPECT_EQ(style_from_value(json::Value(5)).error().text(), "invalid type: integer `5`, expected struct Style");
  // A value reader knows the whole array and can name its length of 14, while the text reader only
  // meets one element too many and says "trailing characters".
  auto fourteen = json::parse(R"(["a",1,true,"","",1,"",1,true,1,1,1,true,1])");
  EXPECT_EQ(style_from_value(*fourteen).error().text(), "invalid length 14, expected fewer elements in array");
}

TEST(StyleRecord, DuplicateKeyFromValueKeepsLast) {
  // The JSON value holds a key just once, with the last value, so the record never sees the
  // repeat. Straight from text the same input is refused as a duplicate field.
  auto s = rt::via_value<Style>(R"({"bold": true, "bold": false})");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->bold);
}

TEST(StyleRecord, ValueIsSorted) {
  // The value sorts its keys by name, unlike the text, which keeps the member order.
  EXPECT_EQ(json::to_string(style_to_value(default_style())),
            R"({"bg_color":"#000000","bg_opacity":0.65,"bold":true,"font_family":"Segoe UI","font_size":26.0,)"
            R"("keep_colors":true,"line_height":1.5,"outline_color":"#000000","outline_width":0.0,"padding":10.0,)"
            R"("radius":10.0,"shadow":true,"text_color":"#ffffff"})");
  // The result is the position in member order, from 0 to 12 for the 13 members, or -1 for a name
  // that is unknown or differs in case.
  EXPECT_EQ(match_style_field("font_family"), 0);
  EXPECT_EQ(match_style_field("keep_colors"), 12);
  EXPECT_EQ(match_style_field("Bold"), -1);
}

TEST(StyleRecord, FieldWriter) {
  std::string out;
  json::Writer w = json::Writer::pretty(out);
  w.begin_object();
  write_string_field(w, "window_title", "x");
  write_style_field(w, default_style());
  w.end_object();
  std::string nested = kDefaultStyleText;
  // Moves the expected text one level deeper by adding two spaces after each line break. The
  // search goes on behind the break just handled, so none is indented twice.
  for (std::size_t p = nested.find('\n'); p != std::string::npos; p = nested.find('\n', p + 1)) nested.insert(p + 1, "  ");
  EXPECT_EQ(out, "{\n  \"window_title\": \"x\",\n  \"style\": " + nested + "\n}");
}

// The default area lists 24 keys although the record has 25 members: unlisted is written only when
// it is true.
const char* kDefaultAreaText = R"({
  "id": "area",
  "name": "Area",
  "enabled": true,
  "x": 0.1,
  "y": 0.1,
  "w": 0.3,
  "h": 0.1,
  "placement": "above",
  "font_scale": 1.0,
  "match_size": true,
  "font_family": "",
  "text_pos": "",
  "background": "",
  "out_x": 0.1,
  "out_y": 0.6,
  "out_w": 0.8,
  "out_h": 0.15,
  "out_valign": "bottom",
  "out_halign": "center",
  "centered_only": false,
  "needs_box": false,
  "box_anchor": null,
  "bubbles": false,
  "style": null
})";

TEST(AreaRecord, Defaults) {
  EXPECT_EQ(rt::read_ok<Area>("{}"), default_area());
  EXPECT_EQ(rt::read_ok<Area>("[]"), default_area());
  EXPECT_EQ(rt::read_ok<std::vector<Area>>("[{}]"), std::vector<Area>{default_area()});
  EXPECT_EQ(json::to_pretty_text(default_area()), kDefaultAreaText);
  const std::string v = json::to_string(area_to_value(default_area()));
  // Only the two ends are compared, enough to show that the keys are sorted by name: background
  // comes first and y last.
  EXPECT_TRUE(v.starts_with(R"({"background":"","box_anchor":null,"bubbles":false,)")) << v;
  EXPECT_TRUE(v.ends_with(R"("w":0.3,"x":0.1,"y":0.1})")) << v;
}

TEST(AreaRecord, Reads) {
  Area a = rt::read_ok<Area>(R"({"id": "subs", "x": 0, "w": 1})");
  Area want = default_area();
  want.id = "subs";
  want.x = 0.0;
  want.w = 1.0;
  EXPECT_EQ(a, want);
  Area b = rt::read_ok<Area>(R"(["a", "B", false])");
  want = default_area();
  want.id = "a";
  want.name = "B";
  want.enabled = false;
  EXPECT_EQ(b, want);
  // Neither key is known, as "X" differs from x in case, so the area stays at its defaults.
  EXPECT_EQ(rt::read_ok<Area>(R"({"color": "red", "X": 0.5})"), default_area());
  EXPECT_EQ(rt::read_ok<Area>(R"({"box_anchor": null, "style": null})"), default_area());
  EXPECT_EQ(rt::read_ok<Area>(R"({"box_anchor": [1, 0, 0.5]})").box_anchor, (BoxAnchor{1.0, 0.0, 0.5}));
  // A style given in part is completed from the default style, so the other members have real
  // values and needn't be looked up elsewhere.
  Area styled = rt::read_ok<Area>(R"({"style": {"font_size": 40}})");
  ASSERT_TRUE(styled.style);
  EXPECT_EQ(styled.style->font_size, 40.0);
  EXPECT_EQ(styled.style->font_family, "Segoe UI");
}

TEST(AreaRecord, Refusals) {
  // A box_anchor has to be an array of exactly three numbers and can't be written as an object.
  // The long array has 26 elements for 25 members.
  rt::expect_messages<Area>({
      {R"({"x": "0.5"})", R"(invalid type: string "0.5", expected f64)"},
      {R"({"x": null})", "invalid type: null, expected f64"},
      {R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"placement": null})", "invalid type: null, expected a string"},
      {R"({"name": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"box_anchor": [0.1, 0.2]})", "invalid length 2, expected an array of length 3"},
      {R"({"box_anchor": [0.1, 0.2, 0.3, 0.4]})", "trailing characters"},
      {R"({"box_anchor": {"x": 1}})", "invalid type: map, expected an array of length 3"},
      {R"({"style": {"bold": "yes"}})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"id": "a", "id": "b"})", "duplicate field `id`"},
      {R"(["a","n",true,0,0,0,0,"p",1,true,"","","",0,0,0,0,"","",false,false,false,null,false,null,0])",
       "trailing characters"},
      {"true", "invalid type: boolean `true`, expected struct Area"},
  });
  EXPECT_EQ(rt::message<std::vector<Area>>("{}"), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_area_list_value(json::Value("x")).error().text(), R"(invalid type: string "x", expected a sequence)");
  // The same 26 elements as in the table, but read as a value, so the message can give the length.
  auto long_array =
      json::parse(R"(["a","n",true,0,0,0,0,"p",1,true,"","","",0,0,0,0,"","",false,false,false,null,false,null,0])");
  EXPECT_EQ(read_area_value(*long_array).error().text(), "invalid length 26, expected fewer elements in array");
  EXPECT_EQ(read_area_value(json::Value(true)).error().text(), "invalid type: boolean `true`, expected struct Area");
}

// As with a style, the repeated key is settled before the record is read, and the last value wins.
TEST(AreaRecord, DuplicateKeyFromValueKeepsLast) {
  auto a = rt::via_value<Area>(R"({"id": "a", "id": "b"})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, "b");
}

TEST(AreaRecord, UnlistedWrittenOnlyWhenTrue) {
  // An explicit false reads the same as a missing key, and the key is then left out of both the
  // text and the value.
  Area a = rt::read_ok<Area>(R"({"unlisted": false})");
  EXPECT_FALSE(a.unlisted);
  EXPECT_EQ(json::to_text(a).find("unlisted"), std::string::npos);
  EXPECT_FALSE(area_to_value(a).contains("unlisted"));
  a.unlisted = true;
  const std::string t = json::to_pretty_text(a);
  // When true, the key has a fixed place between needs_box and box_anchor, so the neighbours are
  // part of the search.
  EXPECT_NE(t.find("\"needs_box\": false,\n  \"unlisted\": true,\n  \"box_anchor\": null,"), std::string::npos);
  EXPECT_EQ(*area_to_value(a).find("unlisted"), json::Value(true));
}

TEST(AreaRecord, AnchorAndStyleWritten) {
  Area a = default_area();
  // The three numbers are exact in binary, so their printed form is short and certain.
  a.box_anchor = BoxAnchor{0.25, 0.5, 0.125};
  a.style = default_style();
  std::string out;
  json::Writer w = json::Writer::pretty(out);
  w.begin_object();
  // The deeper indents are checked as well: the area sits in a list inside an object, so its keys
  // start at six spaces.
  write_areas_field(w, {a});
  w.end_object();
  EXPECT_NE(out.find("\n      \"box_anchor\": [\n        0.25,\n        0.5,\n        0.125\n      ],\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\n      \"style\": {\n        \"font_family\": \"Segoe UI\",\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\n        \"keep_colors\": true\n      }\n    }\n  ]\n}"));
  EXPECT_EQ(json::to_string(*area_to_value(a).find("box_anchor")), "[0.25,0.5,0.125]");

  std::string empty;
  json::Writer e = json::Writer::pretty(empty);
  e.begin_object();
  // An empty list is written as [] on one line, and its key stays in the object.
  write_areas_field(e, {});
  e.end_object();
  EXPECT_EQ(empty, "{\n  \"areas\": []\n}");
  EXPECT_EQ(match_area_field("id"), 0);
  // The style is member 24 counted from 0, although it is only the twenty-fourth key of the
  // default text, since unlisted counts here too.
  EXPECT_EQ(match_area_field("style"), 24);
  EXPECT_EQ(match_area_field("X"), -1);
}

}  // namespace
