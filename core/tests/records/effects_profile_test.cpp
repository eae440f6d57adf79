// Effect records, Timing, ProfileOpts and Profile.
#include <gtest/gtest.h>

#include "config/defaults.h"
#include "config/records.h"
#include "helpers.h"

using namespace config;

namespace {

// Reads JSON into effect, timing and profile records and writes them back, fixing defaults, key
// order and exact error messages. Records take two routes, straight from text or through a
// json::Value tree, and the two differ. Text with a repeated record field is refused, while the
// value route keeps the last one. The direct writer follows the order of the record's fields,
// while a value tree comes out sorted by key.
TEST(AreaFxRecord, ReadsAndWrites) {
  const AreaFx d = rt::read_ok<AreaFx>("{}");
  EXPECT_TRUE(d.cover_min);
  EXPECT_TRUE(d.cover_early);
  EXPECT_FALSE(d.fade_ms || d.stack_up || d.ride || d.accent || d.reviewed_only);
  // An array is read as the fields by position, and missing items at its end take their defaults,
  // so an empty array equals an empty object.
  EXPECT_EQ(rt::read_ok<AreaFx>("[]"), d);
  // An unset fade_ms is left out of the text, whereas the other unset optionals are written as
  // null. Both forms read back as unset.
  EXPECT_EQ(json::to_pretty_text(d),
            "{\n  \"cover_min\": true,\n  \"cover_early\": true,\n  \"stack_up\": null,\n  \"ride\": null,\n"
            "  \"accent\": null,\n  \"reviewed_only\": null\n}");
  // Going through a value sorts the keys, so accent comes first here though it is near the end of
  // the record.
  EXPECT_EQ(json::to_string(area_fx_to_value(d)),
            R"({"accent":null,"cover_early":true,"cover_min":true,"reviewed_only":null,"ride":null,"stack_up":null})");
  const AreaFx m = rt::read_ok<AreaFx>(R"({"cover_min": false})");
  EXPECT_FALSE(m.cover_min);
  EXPECT_TRUE(m.cover_early);
  EXPECT_EQ(rt::read_ok<AreaFx>(R"({"fade_ms": null})"), d);
  EXPECT_EQ(rt::read_ok<AreaFx>(R"({"fade_ms": 300})").fade_ms, 300u);
  EXPECT_EQ(rt::read_ok<AreaFx>(R"({"ride": null})").ride, std::nullopt);
  // An empty optional never equals false, so this proves that an explicit false is kept apart from
  // unset.
  EXPECT_EQ(rt::read_ok<AreaFx>(R"({"ride": false})").ride, false);
  AreaFx a = rt::read_ok<AreaFx>("[false]");
  EXPECT_FALSE(a.cover_min);
  EXPECT_TRUE(a.cover_early);
  // Zero is a set value and must appear in the text; a writer that tested the number rather than
  // the optional would lose it.
  a.fade_ms = 0;
  a.accent = true;
  EXPECT_EQ(json::to_text(a), R"({"cover_min":false,"cover_early":true,"fade_ms":0,"stack_up":null,"ride":null,)"
                              R"("accent":true,"reviewed_only":null})");
  // The result is the field's position in the record. It counts fade_ms even though an unset one
  // isn't written, which makes reviewed_only number 6.
  EXPECT_EQ(match_area_fx_field("cover_min"), 0);
  EXPECT_EQ(match_area_fx_field("reviewed_only"), 6);
}

TEST(AreaFxRecord, Refusals) {
  // 4294967296 is 2 to the 32nd, the first number too large for the field. Null is refused for
  // cover_early because it is a plain boolean, unlike ride, where null means unset. The array row
  // has eight items for seven fields.
  rt::expect_messages<AreaFx>({
      {R"({"fade_ms": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"fade_ms": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"fade_ms": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"fade_ms": "300"})", R"(invalid type: string "300", expected u32)"},
      {R"({"ride": 0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"cover_early": null})", "invalid type: null, expected a boolean"},
      {R"({"fade_ms": 150, "fade_ms": 300})", "duplicate field `fade_ms`"},
      {"[true,true,null,null,null,null,null,null]", "trailing characters"},
      {R"("x")", R"(invalid type: string "x", expected struct AreaFx)"},
  });
}

TEST(FxDefaultsRecord, ReadsAndWrites) {
  EXPECT_EQ(rt::read_ok<FxDefaults>("{}"), FxDefaults{});
  EXPECT_EQ(rt::read_ok<FxDefaults>(R"({"fade_ms": null})"), FxDefaults{});
  EXPECT_EQ(rt::read_ok<FxDefaults>("[]"), FxDefaults{});
  EXPECT_EQ(rt::read_ok<FxDefaults>("[300]").fade_ms, 300u);
  // An unknown field is skipped together with its whole value, here an array.
  EXPECT_EQ(rt::read_ok<FxDefaults>(R"({"fade_ms": 300, "other": [1]})").fade_ms, 300u);
  EXPECT_EQ(json::to_pretty_text(FxDefaults{}), "{}");
  EXPECT_EQ(json::to_string(fx_defaults_to_value(FxDefaults{})), "{}");
  EXPECT_EQ(json::to_string(fx_defaults_to_value(FxDefaults{300})), R"({"fade_ms":300})");
  rt::expect_messages<FxDefaults>({
      {"[1,2]", "trailing characters"},
      {R"({"fade_ms": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"fade_ms": 1, "fade_ms": 2})", "duplicate field `fade_ms`"},
      {"true", "invalid type: boolean `true`, expected struct FxDefaults"},
  });
  // The same overlong array gives different messages on the two routes: the text reader stops at
  // the surplus item and reports trailing characters, while the value route knows the full length
  // and names it.
  EXPECT_EQ(fx_defaults_from_value(json::Array{1, 2}).error().text(),
            "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(fx_defaults_from_value(json::Value(1.5)).error().text(),
            "invalid type: floating point `1.5`, expected struct FxDefaults");
  // Each entry may itself be an object or an array, so the empty array under "a" reads as a record
  // with nothing set. The map as a whole must be an object.
  auto map = fx_defaults_map_from_value(json::Object{{"help", json::Object{{"fade_ms", 100}}}, {"a", json::Array{}}});
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (FxDefaultsMap{{"a", FxDefaults{}}, {"help", FxDefaults{100}}}));
  // One bad entry fails the whole map; it isn't dropped or replaced by a default.
  EXPECT_FALSE(fx_defaults_map_from_value(json::Object{{"a", json::Object{{"fade_ms", -1}}}}));
  EXPECT_FALSE(fx_defaults_map_from_value(json::Array{}));
}

TEST(EffectMaps, SortedAndLastDuplicateWins) {
  AreaFxMap m{{"subtitles", AreaFx{}}, {"help", AreaFx{}}, {"instructions", AreaFx{}}};
  const std::string s = json::to_string(json::to_value(m));
  EXPECT_LT(s.find("help"), s.find("instructions"));
  EXPECT_LT(s.find("instructions"), s.find("subtitles"));
  // Repeated keys of a map are accepted, unlike repeated fields of a record, and the later entry
  // wins.
  auto c = config_from_text(R"({"area_fx": {"a": {"fade_ms": 1}, "a": {"fade_ms": 2}}})");
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->area_fx.at("a").fade_ms, 2u);
}

TEST(TimingRecord, Reads) {
  EXPECT_EQ(rt::read_ok<Timing>("{}"), (Timing{0, 0, 0}));
  EXPECT_EQ(rt::read_ok<Timing>(R"({"interval_ms": 33})"), (Timing{33, 0, 0}));
  EXPECT_EQ(rt::read_ok<Timing>("[20]"), (Timing{20, 0, 0}));
  // The last number is the largest 64-bit unsigned value. It must not pass through a double on the
  // way, which would round it.
  EXPECT_EQ(rt::read_ok<Timing>("[1,2,18446744073709551615]"), (Timing{1, 2, 18446744073709551615ull}));
  // A number with a fraction or exponent is refused even when its value is whole. The message
  // shows the parsed number, not the source text, so 1e2 is reported as 100.0.
  rt::expect_messages<Timing>({
      {R"({"interval_ms": 16.0})", "invalid type: floating point `16.0`, expected u64"},
      {R"({"interval_ms": 1e2})", "invalid type: floating point `100.0`, expected u64"},
      {R"({"stable_ms": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"stable_ms": "1"})", R"(invalid type: string "1", expected u64)"},
      {"null", "invalid type: null, expected struct Timing"},
      {"[1,2,3,4]", "trailing characters"},
  });
  EXPECT_EQ(json::to_string(timing_to_value(Timing{1, 2, 3})), R"({"clear_after_ms":3,"interval_ms":1,"stable_ms":2})");
  EXPECT_EQ(timing_from_value(json::Array{1, 2, 3, 4}).error().text(),
            "invalid length 4, expected fewer elements in array");
}

TEST(ProfileOptsRecord, Reads) {
  EXPECT_EQ(rt::read_ok<ProfileOpts>("{}"), default_profile_opts());
  // Giving one field leaves the others at their defaults, so both fonts are still filled in.
  const ProfileOpts o = rt::read_ok<ProfileOpts>(R"({"more": {"translation_cover": true}})");
  EXPECT_EQ(o.title_font, "Lalezar");
  EXPECT_EQ(o.text_font, "Tajawal");
  EXPECT_EQ(o.more, (BoolMap{{"translation_cover", true}}));
  EXPECT_EQ(rt::read_ok<ProfileOpts>(R"({"more": {"a": true, "a": false}})").more.at("a"), false);
  rt::expect_messages<ProfileOpts>({
      {R"({"more": null})", "invalid type: null, expected a map"},
      {R"({"more": {"a": 1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"title_font": 1})", "invalid type: integer `1`, expected a string"},
  });
  ProfileOpts z;
  // Inserted as z, then a, but written as a, then z: the map sorts its keys. The record's own
  // fields aren't sorted, so "more" stays ahead of "title_font".
  z.more["z"] = true;
  z.more["a"] = false;
  EXPECT_EQ(json::to_pretty_text(z),
            "{\n  \"more\": {\n    \"a\": false,\n    \"z\": true\n  },\n  \"title_font\": \"Lalezar\",\n"
            "  \"text_font\": \"Tajawal\"\n}");
  EXPECT_EQ(json::to_pretty_text(ProfileOpts{}),
            "{\n  \"more\": {},\n  \"title_font\": \"Lalezar\",\n  \"text_font\": \"Tajawal\"\n}");
}

TEST(ProfileRecord, MissingFieldsComeFromTheBuiltinProfile) {
  EXPECT_EQ(rt::read_ok<Profile>("{}"), builtin_game_profile());
  EXPECT_EQ(rt::read_ok<Profile>("[]"), builtin_game_profile());
  // Fields the text doesn't name are taken from the built-in profile, so the expected record
  // starts as a copy of it with just the id changed.
  Profile x = rt::read_ok<Profile>(R"({"id": "x"})");
  Profile want = builtin_game_profile();
  want.id = "x";
  EXPECT_EQ(x, want);
  Profile ab = rt::read_ok<Profile>(R"(["a", "b"])");
  want = builtin_game_profile();
  want.id = "a";
  want.name = "b";
  EXPECT_EQ(ab, want);
  EXPECT_EQ(rt::read_ok<Profile>(R"({"timing": {}})").timing, Timing{});
  EXPECT_EQ(rt::read_ok<Profile>(R"({"pages": {}})").pages, default_profile_opts());
  // The unknown field stands before id, which shows that skipping its value leaves the reader in
  // the right place for what follows.
  EXPECT_EQ(rt::read_ok<Profile>(R"({"extra": [1, 2], "id": "q"})").id, "q");
  EXPECT_TRUE(rt::read_ok<Profile>(R"({"areas": []})").areas.empty());
  auto v = profile_from_value(json::Object{});
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, builtin_game_profile());
}

TEST(ProfileRecord, Refusals) {
  // An unknown field's value is still parsed, so the broken array under "extra" fails the whole
  // text. In the last row the error comes from a style inside an area, and its message is passed
  // up unchanged, without naming the path to it.
  rt::expect_messages<Profile>({
      {R"(["a","b","c",[],{},{},{},{},1])", "trailing characters"},
      {R"({"timing": null})", "invalid type: null, expected struct Timing"},
      {R"({"timing": {"interval_ms": 16.0}})", "invalid type: floating point `16.0`, expected u64"},
      {R"({"areas": null})", "invalid type: null, expected a sequence"},
      {R"({"style": null})", "invalid type: null, expected struct Style"},
      {R"({"pages": null})", "invalid type: null, expected struct ProfileOpts"},
      {R"({"fx": null})", "invalid type: null, expected a map"},
      {R"({"name": "a", "name": "b"})", "duplicate field `name`"},
      {R"({"extra": [1, }, "id": "q"})", "expected value"},
      {R"({"areas": [{"style": {"font_size": null}}]})", "invalid type: null, expected f64"},
  });
  // Nine items for eight fields, the same as the first row above but given as a value, so the
  // message names the length.
  json::Array nine{"a", "b", "c", json::Array{}, json::Object{}, json::Object{}, json::Object{}, json::Object{}, 1};
  EXPECT_EQ(profile_from_value(nine).error().text(), "invalid length 9, expected fewer elements in array");
  auto last = rt::via_value<Profile>(R"({"name": "a", "name": "b"})");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->name, "b");
}

TEST(ProfileRecord, Writes) {
  Profile p = builtin_game_profile();
  // An empty effects map leaves no key at all, in the value as well as in the text.
  EXPECT_FALSE(profile_to_value(p).contains("fx"));
  EXPECT_EQ(json::to_pretty_text(p).find("\"fx\""), std::string::npos);
  std::string keys;
  const json::Value pv = profile_to_value(p);
  for (const auto& [k, v] : pv.obj()) keys += k + ",";
  EXPECT_EQ(keys, "areas,game,id,name,pages,style,timing,");
  // Indexing creates the "help" entry, and that one entry is enough to make "fx" appear, as the
  // last field of the text.
  p.fx["help"].fade_ms = 7;
  const std::string t = json::to_pretty_text(p);
  EXPECT_TRUE(t.ends_with("\n  \"timing\": {\n    \"interval_ms\": 0,\n    \"stable_ms\": 0,\n    \"clear_after_ms\": 0\n"
                          "  },\n  \"fx\": {\n    \"help\": {\n      \"fade_ms\": 7\n    }\n  }\n}"))
      << t;
  EXPECT_EQ(rt::read_ok<Profile>(t), p);
  // Names are matched with regard to case, and -1 means no such field.
  EXPECT_EQ(match_profile_field("fx"), 7);
  EXPECT_EQ(match_profile_field("FX"), -1);

  std::string out;
  // The writer appends to the string it was given, so the text is complete only after end_object.
  // Each field function writes its key along with the value, and empty lists and maps stay on one
  // line even in the pretty form.
  json::Writer w = json::Writer::pretty(out);
  w.begin_object();
  write_profiles_field(w, "profiles", {});
  write_profile_opts_field(w, "profile_opts", ProfileOpts{});
  write_bool_map_field(w, "more", {{"b", true}, {"a", false}});
  w.end_object();
  EXPECT_EQ(out,
            "{\n  \"profiles\": [],\n  \"profile_opts\": {\n    \"more\": {},\n    \"title_font\": \"Lalezar\",\n"
            "    \"text_font\": \"Tajawal\"\n  },\n  \"more\": {\n    \"a\": false,\n    \"b\": true\n  }\n}");
  EXPECT_TRUE(rt::read_ok<std::vector<Profile>>("[]").empty());
}

}  // namespace
