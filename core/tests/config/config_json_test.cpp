// The settings record as config.json text and as a JSON value.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "config/defaults.h"
#include "config/records.h"
#include "json/writer.h"
#include "support/files.h"

using namespace config;

namespace {

using test_support::read_file;

// Every key of the settings file in declaration order with the compact JSON of its default.
struct KeyDefault {
  const char* key;
  // Null marks a default too long to spell out here; the test compares those three keys with the
  // functions that build them.
  const char* value;
};
// The index of an entry carries meaning: it is the number match_config_field must return and the
// key's position in the array form. A key inserted in the middle therefore moves all later
// positions, and fx_view has to stay last because it has none.
const KeyDefault kKeys[] = {
    {"window_title", R"("PS Remote Play")"},
    {"source_crop", "null"},
    {"overlay_window", R"("")"},
    {"overlay_crop", "null"},
    {"virtual_camera", "false"},
    {"card_sound", "true"},
    {"card_sound_input", R"("")"},
    {"card_sound_volume", "100"},
    {"snap_hotkey", R"("")"},
    {"engine", R"("local")"},
    {"shared_translations", "true"},
    {"target_lang", R"("ar")"},
    {"update_check", "true"},
    {"lan_page", "false"},
    {"lan_port", "8791"},
    {"ui_lang", R"("en")"},
    {"deepl_key", R"("")"},
    {"azure_key", R"("")"},
    {"azure_region", R"("")"},
    {"google_key", R"("")"},
    {"libre_url", R"("http://localhost:5000")"},
    {"libre_key", R"("")"},
    {"tesmir_offline", "false"},
    {"tesmir_look", "null"},
    {"tesmir_lite_areas", "false"},
    {"tesmir_lite_areas2", "false"},
    {"tesmir_all_areas", "false"},
    {"tesmir_phone_split", "false"},
    {"claude_key", R"("")"},
    {"claude_model", R"("claude-haiku-5-5")"},
    {"openai_key", R"("")"},
    {"openai_model", R"("gpt-6-luna")"},
    {"dialect", R"("msa")"},
    {"llm_notes", R"("")"},
    {"interval_ms", "16"},
    {"stable_ms", "80"},
    {"clear_after_ms", "300"},
    {"timing_custom", "false"},
    {"overlays_enabled", "true"},
    {"device_overlays", "true"},
    {"obs_overlays", "true"},
    {"phone_text", "true"},
    {"phone_bubble", "null"},
    {"live_translations", "true"},
    {"fps_badge", "false"},
    {"fps_corner", R"("top-right")"},
    {"paddle_pages", "true"},
    {"readers", "{}"},
    {"theme", R"("dark")"},
    {"install_id", R"("")"},
    {"server_url", R"("")"},
    {"game_profiles", "{}"},
    {"layout_version", "0"},
    {"layout_versions", "{}"},
    {"server_games", "[]"},
    {"games_version", "0"},
    {"obs_port", "4455"},
    {"obs_password", R"("")"},
    {"obs_page_port", "8790"},
    {"capture_fps", "60"},
    {"preview_fps", "60"},
    {"picture_4k", "false"},
    {"stream_stats", "false"},
    {"stream_threaded", "false"},
    {"stream_read_fps", "0"},
    {"stream_decoder", R"("")"},
    {"stream_codec", R"("h264")"},
    {"stream_fps", "0"},
    {"stream_bitrate_kbps", "0"},
    {"ps5_resolution", "0"},
    {"xbox_resolution", "0"},
    {"stream_fast_recovery", "false"},
    {"snap_service", R"("")"},
    {"snap_azure_endpoint", R"("")"},
    {"snap_azure_key", R"("")"},
    {"snap_gemini_model", R"("gemini-nano-banana-2.1")"},
    {"snap_gemini_key", R"("")"},
    {"snap_save", "true"},
    {"shown", R"({"gta6":{"areas":{},"pages":{"translation_cover":true}}})"},
    {"lan_control", "true"},
    {"snap_lan", "true"},
    {"snap_style", R"("blur")"},
    {"debug_save_frames", "false"},
    {"debug_frame_interval_ms", "1000"},
    {"profile", R"("gta6")"},
    {"profile_rev", "0"},
    {"defaults_version", "9"},
    {"profiles", "[]"},
    {"builtins", nullptr},  // the built-in profile, checked on its own
    {"profiles_version", "0"},
    {"profile_opts", R"({"more":{},"text_font":"Tajawal","title_font":"Lalezar"})"},
    {"areas", nullptr},  // the built-in profile's areas
    {"style", nullptr},  // the default style
    {"area_fx", "{}"},
    {"fx_defaults", "{}"},
    {"fx_view", "{}"},
};

// The keys of a pretty config.json text, in the order written.
std::vector<std::string> keys_in_order(std::string_view text) {
  // Reads the text with the streaming reader because json::Value sorts its keys and would hide the
  // written order. skip_value steps over nested objects whole, so only top-level keys are
  // collected.
  json::Reader r(text);
  std::vector<std::string> keys;
  EXPECT_TRUE(r.begin_object("a map"));
  json::Reader::Seq s;
  std::string_view key;
  // A result of zero or less ends the loop, so a text that breaks off gives a short list; the
  // caller's check for 96 keys notices that.
  while (r.next_key(s, key) > 0) {
    keys.emplace_back(key);
    EXPECT_TRUE(r.colon() && r.skip_value());
  }
  return keys;
}

TEST(ConfigJson, KeyTableDefaultsAndOrder) {
  // Fixes the table's size at compile time, so the loop to 96 below cannot run past its end.
  static_assert(std::size(kKeys) == 96);
  const Config d = default_config();
  const std::string text = config_to_text(d);
  const auto keys = keys_in_order(text);
  // This has to be an ASSERT, because the loop indexes keys[i] and a short list would be read out
  // of bounds.
  ASSERT_EQ(keys.size(), 96u);
  const json::Value v = config_to_value(d);
  ASSERT_EQ(v.size(), 96u);
  for (std::size_t i = 0; i < 96; ++i) {
    SCOPED_TRACE(kKeys[i].key);
    EXPECT_EQ(keys[i], kKeys[i].key);
    ASSERT_TRUE(v.find(kKeys[i].key));
    if (kKeys[i].value) {
      EXPECT_EQ(json::to_string(*v.find(kKeys[i].key)), kKeys[i].value);
    }
    // positions: every key but fx_view names its own index; fx_view is never read
    EXPECT_EQ(match_config_field(kKeys[i].key), i < 95 ? static_cast<int>(i) : -1);
  }
  EXPECT_EQ(*v.find("builtins"), json::to_value(std::vector<Profile>{builtin_game_profile()}));
  EXPECT_EQ(*v.find("areas"), json::to_value(builtin_game_profile().areas));
  EXPECT_EQ(*v.find("style"), style_to_value(default_style()));
  // The alias stream_resolution leads to the same field number as ps5_resolution, and names are
  // matched with their exact case.
  EXPECT_EQ(match_config_field("stream_resolution"), match_config_field("ps5_resolution"));
  EXPECT_EQ(match_config_field("Window_title"), -1);
}

// These three flags describe the running program. They must not show in the text or in the value,
// and their names must not match when read, so a settings file cannot set them.
TEST(ConfigJson, RunTimeFlagsAreNeverWritten) {
  Config c = default_config();
  const std::string plain = config_to_text(c);
  const json::Value plain_value = config_to_value(c);
  c.unreadable_at_start = c.defaults_migrated = c.low_end_pc = true;
  EXPECT_EQ(config_to_text(c), plain);
  EXPECT_EQ(config_to_value(c), plain_value);
  for (const char* k : {"unreadable_at_start", "defaults_migrated", "low_end_pc"}) {
    EXPECT_FALSE(plain_value.contains(k));
    EXPECT_EQ(match_config_field(k), -1);
  }
}

TEST(ConfigJson, GoldenDefaultText) {
  const std::string golden = read_file(std::string(QV_TEST_DATA_DIR) + "/default_config.json");
  // Stops on an empty golden text, as comparing against it would only print the whole default
  // record as a difference.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(config_to_text(default_config()), golden);
  // The ends are checked on their own to pin the format: two blanks of indent, one key per line
  // and no newline after the last brace.
  EXPECT_TRUE(golden.starts_with("{\n  \"window_title\": \"PS Remote Play\",\n  \"source_crop\": null,\n"));
  EXPECT_TRUE(golden.ends_with(",\n  \"fx_view\": {}\n}"));
}

// The value form sorts its keys at every level, so area_fx comes first and xbox_resolution last,
// whereas the text keeps declaration order.
TEST(ConfigJson, DefaultValueSortedWithNulls) {
  const std::string s = json::to_string(config_to_value(default_config()));
  EXPECT_TRUE(s.starts_with(R"({"area_fx":{},"areas":[{"background":"none","box_anchor":null,)")) << s.substr(0, 80);
  EXPECT_TRUE(s.ends_with(R"("window_title":"PS Remote Play","xbox_resolution":0})"));
  EXPECT_NE(s.find(R"("phone_bubble":null,)"), std::string::npos);
  EXPECT_NE(s.find(R"("source_crop":null,)"), std::string::npos);
  EXPECT_NE(s.find(R"("tesmir_look":null,)"), std::string::npos);
  Config c = default_config();
  // An unset optional is written as null and not left out. For timing_custom that differs from the
  // default, which is an explicit false.
  c.timing_custom.reset();
  EXPECT_TRUE(config_to_value(c).find("timing_custom")->is_null());
  EXPECT_NE(config_to_text(c).find("\n  \"timing_custom\": null,\n"), std::string::npos);
}

TEST(ConfigJson, CropMapsLookAndTexts) {
  Config c = default_config();
  c.source_crop = CropRect{0.1, 0.2, 0.5, 0.5};
  // The entries are given as b, a and expected as a, b: maps are written in key order, so the same
  // settings always give the same text.
  c.readers = {{"b", "system"}, {"a", "paddle"}};
  c.tesmir_look = TesmirLook{"l", "cairo", "#ffffff", "top", "dark", -6};
  c.window_title = "a\nb\t\"c\x1f" "د";
  c.server_games = {"x"};
  c.layout_versions = {{"g", 3}};
  const std::string t = config_to_text(c);
  EXPECT_NE(t.find("\n  \"window_title\": \"a\\nb\\t\\\"c\\u001fد\",\n"), std::string::npos);
  EXPECT_NE(t.find("\n  \"source_crop\": [\n    0.1,\n    0.2,\n    0.5,\n    0.5\n  ],\n"), std::string::npos);
  EXPECT_NE(t.find("\n  \"readers\": {\n    \"a\": \"paddle\",\n    \"b\": \"system\"\n  },\n"), std::string::npos);
  EXPECT_NE(t.find("\n  \"tesmir_look\": {\n    \"size\": \"l\",\n    \"font\": \"cairo\",\n    \"color\": \"#ffffff\",\n"
                   "    \"place\": \"top\",\n    \"bg\": \"dark\",\n    \"shift\": -6\n  },\n"),
            std::string::npos);
  EXPECT_NE(t.find("\n  \"server_games\": [\n    \"x\"\n  ],\n"), std::string::npos);
  EXPECT_NE(t.find("\n  \"layout_versions\": {\n    \"g\": 3\n  },\n"), std::string::npos);
  const json::Value v = config_to_value(c);
  EXPECT_EQ(json::to_string(*v.find("source_crop")), "[0.1,0.2,0.5,0.5]");
  // The same record as in the text above, but here the keys are sorted, so bg comes first and size
  // last.
  EXPECT_EQ(json::to_string(*v.find("tesmir_look")),
            R"({"bg":"dark","color":"#ffffff","font":"cairo","place":"top","shift":-6,"size":"l"})");

  // JSON has no spelling for NaN, so both forms must write null; a bare nan would make the whole
  // file unreadable.
  c.style.font_size = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(config_to_text(c).find("\n    \"font_size\": null,\n"), std::string::npos);
  EXPECT_TRUE(config_to_value(c).find("style")->find("font_size")->is_null());
}

// Calls the writers one by one on a shared Writer, which adds the commas and the indent. Empty
// maps and lists must appear as {} and [] on one line.
TEST(ConfigJson, FieldWriters) {
  std::string out;
  json::Writer w = json::Writer::pretty(out);
  w.begin_object();
  write_crop_field(w, "source_crop", std::nullopt);
  write_string_map_field(w, "readers", {});
  write_string_map_field(w, "game_profiles", {{"gta6", "mine"}});
  write_shown_field(w, {});
  write_profiles_field(w, "profiles", {});
  // A default AreaFx writes its unset optionals as null but leaves fade_ms out. FxDefaults also
  // omits an unset fade_ms, so "a" becomes an empty object, and it comes before "help" because of
  // the key order.
  write_area_fx_field(w, "area_fx", {{"subtitles", AreaFx{}}});
  write_fx_defaults_field(w, "fx_defaults", {{"help", FxDefaults{300}}, {"a", FxDefaults{}}});
  w.end_object();
  EXPECT_EQ(out,
            "{\n  \"source_crop\": null,\n  \"readers\": {},\n  \"game_profiles\": {\n    \"gta6\": \"mine\"\n  },\n"
            "  \"shown\": {},\n  \"profiles\": [],\n  \"area_fx\": {\n    \"subtitles\": {\n      \"cover_min\": true,\n"
            "      \"cover_early\": true,\n      \"stack_up\": null,\n      \"ride\": null,\n      \"accent\": null,\n"
            "      \"reviewed_only\": null\n    }\n  },\n  \"fx_defaults\": {\n    \"a\": {},\n    \"help\": {\n"
            "      \"fade_ms\": 300\n    }\n  }\n}");
}

// Changes fields of many shapes, optionals and nested maps among them, then demands two things:
// reading gives an equal record, and writing that record gives the same bytes. Loading and saving
// again therefore never alters a file.
TEST(ConfigJson, TextRoundTripIsStable) {
  Config c = default_config();
  c.source_crop = CropRect{0.25, 0.125, 0.5, 0.75};
  c.readers["page:pause_map"] = "paddle";
  c.shown["x"].areas["help"] = false;
  c.area_fx["help"].fade_ms = 120;
  c.area_fx["help"].ride = false;
  c.fx_defaults["subtitles"].fade_ms = 200;
  c.profiles.push_back(builtin_game_profile());
  c.profiles.back().id = "mine";
  c.profiles.back().fx["help"].fade_ms = 5;
  c.tesmir_look = TesmirLook{"xl", "noto", "#ffcc00", "game", "", 3};
  c.phone_bubble = false;
  const std::string once = config_to_text(c);
  auto back = config_from_text(once);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, c);
  EXPECT_EQ(config_to_text(*back), once);
  // The value form has its own path in and out, so it is checked apart from the text.
  auto from_value = json::from_value<Config>(config_to_value(c));
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_EQ(*from_value, c);
}

TEST(ConfigJson, FxViewIsWrittenButNeverRead) {
  Config c = default_config();
  // Setting the field shows that it is really written; the empty map after reading then shows that
  // it was skipped, not just absent.
  c.fx_view["subtitles"] = AreaFx{};
  const std::string t = config_to_text(c);
  EXPECT_TRUE(t.ends_with("\"fx_view\": {\n    \"subtitles\": {\n      \"cover_min\": true,\n      \"cover_early\": true,\n"
                          "      \"stack_up\": null,\n      \"ride\": null,\n      \"accent\": null,\n"
                          "      \"reviewed_only\": null\n    }\n  }\n}"));
  auto back = config_from_text(t);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->fx_view.empty());
  // The number 1 is not a valid entry for this map. It still causes no error, because the key is
  // passed over without looking at its content.
  auto with_junk = config_from_text(R"({"fx_view": {"a": 1}})");
  ASSERT_TRUE(with_junk) << with_junk.error().text();
  EXPECT_TRUE(with_junk->fx_view.empty());
}

TEST(ConfigJson, EmptyObjectAndArrayGiveReaderDefaults) {
  // A missing key does not always get the value of default_config(). Here defaults_version becomes
  // 0 instead of 9, and timing_custom is unset instead of false, so a file without these keys can
  // be told from one that holds the current defaults.
  Config want = default_config();
  want.defaults_version = 0;
  want.timing_custom.reset();
  want.phone_bubble.reset();
  want.tesmir_look.reset();
  // An empty array is accepted like an empty object: positions that are not given take the same
  // values as missing keys.
  for (const char* text : {"{}", "[]", " [ ] ", "\n{\n}\n"}) {
    auto c = config_from_text(text);
    ASSERT_TRUE(c) << text << ": " << c.error().text();
    EXPECT_EQ(*c, want) << text;
  }
}

TEST(ConfigJson, ResolutionAlias) {
  auto c = config_from_text(R"({"stream_resolution": 720})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ps5_resolution, 720u);
  // Both names fill one field, so using both is an error even though the keys differ. The message
  // gives the main name, whichever was written first.
  auto dup = config_from_text(R"({"stream_resolution": 720, "ps5_resolution": 1080})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `ps5_resolution`");
}

TEST(ConfigJson, SaveConfigArguments) {
  // The record sits under the key "config" of the command's arguments, and may be partial: keys
  // that are not given get their reading defaults.
  json::Value args = json::Object{{"config", json::Object{{"engine", "deepl"}, {"lan_port", 9000}}}};
  auto c = config_from_json_value(args);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->engine, "deepl");
  EXPECT_EQ(c->lan_port, 9000);
  EXPECT_FALSE(c->low_end_pc);

  // 70000 is above 65535, the largest 16-bit port, and must be refused instead of wrapping to
  // 4464. The message names the argument and the command in front of the cause.
  auto bad = config_from_json_value(json::Object{{"config", json::Object{{"lan_port", 70000}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            "invalid args `config` for command `save_config`: invalid value: integer `70000`, expected u16");
  auto missing = config_from_json_value(json::Object{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "invalid args `config` for command `save_config`: missing field `config`");
  // The array form works here too: the single element lands in position 0, which is window_title.
  auto list = config_from_json_value(json::Object{{"config", json::Array{"Title"}}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->window_title, "Title");
}

}  // namespace

namespace {

// The array form: 95 values in key order; fx_view has no position.
TEST(ConfigJson, ArrayForm) {
  Config c = default_config();
  // Three fields in different places leave their defaults, so a shift by one position would show
  // up as a wrong value or a type error.
  c.window_title = "Game";
  c.lan_port = 9000;
  c.areas.pop_back();
  const json::Value v = config_to_value(c);
  json::Array list;
  // The array is put together by looking up each key of the table in turn, since the value itself
  // is sorted by name and its own order would be wrong.
  for (std::size_t i = 0; i < 95; ++i) list.push_back(*v.find(kKeys[i].key));
  const std::string text = json::to_string(json::Value(list));
  auto back = config_from_text(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, c);

  // A 96th value has no field to go to and is an error, not ignored, even though it would be a
  // valid fx_view.
  list.push_back(json::Object{});
  EXPECT_EQ(config_from_text(json::to_string(json::Value(list))).error().message, "trailing characters");
  // Cuts off the closing bracket and adds a comma and a new one, giving 95 good values with a
  // trailing comma.
  EXPECT_EQ(config_from_text(text.substr(0, text.size() - 1) + ",]").error().message, "trailing comma");
  // text() adds the position to the message; column 4 is the end of the word null. The checks that
  // use message leave the position out.
  EXPECT_EQ(config_from_text("null").error().text(), "invalid type: null, expected struct Config at line 1 column 4");
  // The type is checked by position: the first value must be a string, as it stands for
  // window_title.
  EXPECT_EQ(config_from_text("[1]").error().message, "invalid type: integer `1`, expected a string");
  EXPECT_EQ(config_from_text("").error().message, "EOF while parsing a value");
}

}  // namespace
