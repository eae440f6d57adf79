// Every item names a field that exists in its target record, and every condition is evaluated for every engine.
#include <set>

#include "config/defaults.h"
#include "config/records.h"
#include "helpers.h"

namespace {

using settings_schema::SchemaPlatform;

// Checks that the schema's items and conditions agree with the settings records they edit. The
// reference field names come from default records turned into JSON, so a key counts as known when
// that JSON contains it. Conditions are judged by holds(), which compares settings as text through
// as_text(), and shown() applies it to a whole schema for one engine and language. The tests at
// the end pin the defaults and looks of the effect switches per area and the rules by which
// missing defaults are filled in.
json::Value config_fields() { return config::config_to_value(config::default_config()); }

// Gives these fields non-zero values before the conversion, so the key check doesn't depend on
// whether zero or false fields are written out. cover_min and cover_early stay as constructed, and
// their keys must be in the result as well because the fx section has items for them.
json::Value fx_fields() {
  config::AreaFx all;
  all.fade_ms = 100;
  all.stack_up = all.ride = all.accent = all.reviewed_only = true;
  return config::area_fx_to_value(all);
}

// Sections as the program delivers them plus the unfinished ones (items that a platform drops are checked too).
std::vector<json::Value> all_sections() {
  // The values are copied out because base is a local that ends with this function.
  std::vector<json::Value> out;
  const json::Value base = settings_schema::base_schema("");
  for (const json::Value& s : base["sections"].arr()) out.push_back(s);
  return out;
}

// Works in both directions for styles: each item must name a real field, and each field apart from
// the font family must have an item. For config and fx the first direction is checked.
TEST(ItemKeys, NameFieldsOfTheirTarget) {
  const json::Value config = config_fields();
  const json::Value style = config::style_to_value(config::default_style());
  const json::Value fx = fx_fields();
  // Pins the number of fields in the config JSON. Adding or removing one stops the test here,
  // before an item is looked at, so the number has to be changed along with the record.
  ASSERT_EQ(config.size(), 96u);
  std::set<std::string> style_keys;
  for (const json::Value& s : all_sections()) {
    const std::string& target = s["target"].str();
    // Any target other than config or style falls through to the fx record, so the assertion on
    // the next line must reject unknown words before record is used.
    const json::Value* record = target == "config" ? &config : target == "style" ? &style : &fx;
    ASSERT_TRUE(target == "config" || target == "style" || target == "fx") << target;
    for (const json::Value& i : s["items"].arr()) {
      ASSERT_TRUE(i["key"].is_string());
      EXPECT_TRUE(record->contains(i["key"].str())) << s["id"].str() << ": " << i["key"].str();
      if (target == "style") style_keys.insert(i["key"].str());
      for (const char* when : {"when", "enabled_when"}) {
        if (!i.contains(when)) continue;
        ASSERT_TRUE(i[when].is_array());
        for (const json::Value& c : i[when].arr()) {
          // Conditions are looked up in the config even when the item itself belongs to the style
          // or fx record, since holds() is given the config as the current state.
          EXPECT_TRUE(config.contains(c["key"].str())) << i["key"].str() << " " << when << " " << c["key"].str();
          // An empty list of accepted values could not be met: holds() starts each condition at
          // false and needs one match.
          EXPECT_TRUE(c["in"].is_array() && c["in"].size() > 0) << i["key"].str();
        }
      }
    }
  }
  // Every Style field but the font family, which is chosen from the font list.
  for (const auto& [k, v] : style.obj()) {
    if (k != "font_family") {
      EXPECT_TRUE(style_keys.contains(k)) << k;
    }
  }
  // The set counts a key once even if two items share it. With the loop above this ties the items
  // to the twelve distinct fields.
  EXPECT_EQ(style_keys.size(), 12u);
}

// The web interface's test: the current value as text equals one of the accepted values as text.
std::string as_text(const json::Value* v) {
  // A setting that is absent and one that is JSON null give the same text. Strings are returned
  // without the quotes to_string would write, so the text "30" and the number 30 compare equal.
  if (!v || v->is_null()) return "";
  if (v->is_string()) return v->str();
  if (v->is_bool()) return v->get_bool() ? "true" : "false";
  return json::to_string(*v);
}

// All conditions must hold, but one matching value is enough within a condition. For
// {"key":"engine","in":["claude","openai"]} and the engine openai, the first value fails, the
// second sets any, and the loop goes on to the next condition. An empty list of conditions holds.
bool holds(const json::Value& conditions, const json::Value& current) {
  for (const json::Value& c : conditions.arr()) {
    const std::string now = as_text(current.find(c["key"].str()));
    bool any = false;
    for (const json::Value& accepted : c["in"].arr()) any = any || as_text(&accepted) == now;
    if (!any) return false;
  }
  return true;
}

// The config items shown while `engine` and `target_lang` have these values (the other settings at their defaults).
std::set<std::string> shown(const json::Value& schema, std::string_view engine, std::string_view lang) {
  config::Config c = config::default_config();
  c.engine = engine;
  c.target_lang = lang;
  const json::Value current = config::config_to_value(c);
  std::set<std::string> out;
  for (const json::Value& s : schema["sections"].arr()) {
    if (s["target"].str() != "config") continue;
    for (const json::Value& i : s["items"].arr()) {
      // Items without a "when" are left out although nothing hides them, so the result names just
      // the conditional items that are open. The expected sets in the tests rely on this.
      if (i.contains("when") && holds(i["when"], current)) out.insert(i["key"].str());
    }
  }
  return out;
}

// Compares complete sets, so a field that shows up for the wrong engine fails just like one that
// is missing.
TEST(Conditions, EveryEngineShowsItsOwnFields) {
  using Keys = std::set<std::string>;
  struct Case {
    const char* engine;
    Keys ar, fa;
  };
  const Keys claude = {"claude_key", "claude_model", "llm_notes"};
  const Keys openai = {"openai_key", "openai_model", "llm_notes"};
  // Takes the set by value, so claude and openai stay without "dialect" and can serve as the
  // Persian column, while the changed copy is the Arabic one.
  const auto with = [](Keys k, const char* more) {
    k.insert(more);
    return k;
  };
  // The rows may go beyond what a platform offers. "Claude" with a capital letter opens no fields
  // because the values are compared exactly.
  const Case cases[] = {
      {"local", {}, {}},
      {"memory", {}, {}},
      {"phone", {}, {}},
      {"deepl", {"deepl_key"}, {"deepl_key"}},
      {"azure", {"azure_key", "azure_region"}, {"azure_key", "azure_region"}},
      {"google", {"google_key"}, {"google_key"}},
      {"libre", {"libre_url", "libre_key"}, {"libre_url", "libre_key"}},
      {"claude", with(claude, "dialect"), claude},
      {"openai", with(openai, "dialect"), openai},
      {"", {}, {}},
      {"Claude", {}, {}},
  };
  for (SchemaPlatform p : st::kPlatforms) {
    const json::Value schema = st::schema(p);
    // Every engine the list offers on this platform is in the table.
    for (const json::Value& e : schema["engines"].arr()) {
      // Checked in one direction: an engine added to the schema needs a row in the table, but a
      // row such as "phone" needs no engine in the list.
      bool listed = false;
      for (const Case& c : cases) listed = listed || e["id"].str() == c.engine;
      EXPECT_TRUE(listed) << e["id"].str();
    }
    for (const Case& c : cases) {
      EXPECT_EQ(shown(schema, c.engine, "ar"), c.ar) << c.engine << " ar";
      EXPECT_EQ(shown(schema, c.engine, "fa"), c.fa) << c.engine << " fa";
      const Keys now = shown(schema, c.engine, "ar");
      EXPECT_FALSE(now.contains("claude_model") && now.contains("openai_model")) << c.engine;
    }
  }
}

TEST(Conditions, ConditionEnginesAreListedEngines) {
  std::set<std::string> engines;
  // Both lists are kept in named locals because the loops below walk references into them. The
  // engine list is the unfiltered one, so an id limited to phones counts as known too.
  const json::Value list = settings_schema::engine_list();
  const json::Value items = settings_schema::engine_field_items();
  for (const json::Value& e : list.arr()) engines.insert(e["id"].str());
  for (const json::Value& i : items.arr()) {
    for (const json::Value& c : i["when"].arr()) {
      // Conditions on other settings hold values that are not engine ids.
      if (c["key"].str() != "engine") continue;
      for (const json::Value& id : c["in"].arr()) EXPECT_TRUE(engines.contains(id.str())) << id.str();
    }
  }
}

TEST(Conditions, SnapshotServiceAndFpsBadge) {
  const json::Value schema = st::schema(SchemaPlatform::Desktop);
  struct Case {
    const char* service;
    std::set<std::string> keys;
  };
  // The "claude" row shows that the name of a translation engine opens no snapshot fields.
  const Case cases[] = {
      {"", {}},
      {"azure-image", {"snap_azure_endpoint", "snap_azure_key"}},
      {"gemini-image", {"snap_gemini_key", "snap_gemini_model"}},
      {"claude", {}},
  };
  for (const Case& c : cases) {
    config::Config cfg = config::default_config();
    cfg.snap_service = c.service;
    const json::Value current = config::config_to_value(cfg);
    std::set<std::string> got;
    for (const json::Value& i : (*st::section(schema, "snapshot"))["items"].arr()) {
      if (i.contains("when") && holds(i["when"], current)) got.insert(i["key"].str());
    }
    EXPECT_EQ(got, c.keys) << c.service;
  }
  const json::Value& enabled = (*st::item(schema, "preview", "fps_corner"))["enabled_when"];
  EXPECT_EQ(enabled, st::parse_or_fail(R"([{"key":"fps_badge","in":[true]}])"));
  config::Config cfg = config::default_config();
  // The default config has the badge off, which reads as "false" and does not match the accepted
  // true. Switching it on below makes both texts "true".
  EXPECT_FALSE(holds(enabled, config::config_to_value(cfg)));
  cfg.fps_badge = true;
  EXPECT_TRUE(holds(enabled, config::config_to_value(cfg)));
}

TEST(FxItems, DefaultsPerAreaAndLooks) {
  // What the screen shows for an area with no effect settings at all.
  struct Case {
    const char* area;
    std::map<std::string, json::Value> want;
  };
  const Case cases[] = {
      {"subtitles", {{"cover_min", true}, {"cover_early", true}, {"stack_up", true}, {"ride", true},
                     {"accent", false}, {"reviewed_only", false}, {"fade_ms", 0}}},
      {"instructions", {{"cover_min", true}, {"cover_early", true}, {"stack_up", false}, {"ride", true},
                        {"accent", false}, {"reviewed_only", true}, {"fade_ms", 0}}},
      {"help", {{"cover_min", true}, {"cover_early", true}, {"stack_up", false}, {"ride", false},
                {"accent", false}, {"reviewed_only", false}, {"fade_ms", 0}}},
  };
  const json::Value schema = st::schema(SchemaPlatform::Desktop);
  const json::Value& items = (*st::section(schema, "fx"))["items"];
  for (const Case& c : cases) {
    for (const json::Value& i : items.arr()) {
      json::Value v = i["default"];
      // The list can turn a default on for the areas it names but not off. For stack_up the
      // default is false, "subtitles" is in the list and becomes true, and "help" is not and stays
      // false.
      if (const json::Value* on = i.find("default_on")) {
        for (const json::Value& id : on->arr()) {
          if (id.str() == c.area) v = true;
        }
      }
      // at() throws for a key that is not in the table, so a new fx item fails here until each
      // area has an expected value for it.
      EXPECT_EQ(v, c.want.at(i["key"].str())) << c.area << " " << i["key"].str();
    }
  }
  // The look of each switch, and the note shown while it is disabled.
  std::map<std::string, std::pair<std::string, bool>> looks;
  for (const json::Value& i : items.arr()) {
    // An item without a "look" gets an empty text from as_text(), as the check on "accent"
    // expects.
    looks[i["key"].str()] = {as_text(i.find("look")), i.contains("off_note")};
  }
  EXPECT_EQ(looks["cover_min"], std::make_pair(std::string("cover"), false));
  EXPECT_EQ(looks["cover_early"], std::make_pair(std::string("cover"), true));
  EXPECT_EQ(looks["ride"], std::make_pair(std::string("above"), true));
  EXPECT_EQ(looks["accent"], std::make_pair(std::string(""), false));
}

// Ids must match in full: other capitals, a trailing space or a missing last letter turn the
// default off.
TEST(FxItems, DefaultOnRules) {
  struct Case {
    std::string_view id;
    bool stack_up;
    bool ride;
  } cases[] = {{"subtitles", true, true}, {"instructions", false, true}, {"help", false, false},
               {"Subtitles", false, false}, {"subtitles ", false, false}, {"", false, false},
               {"instruction", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(settings_schema::stack_up_default_on(c.id), c.stack_up) << c.id;
    EXPECT_EQ(settings_schema::ride_default_on(c.id), c.ride) << c.id;
  }
}

// A default that is present is kept even when it is null, and a key unknown to the record adds
// nothing. The field with no key and the one whose key is the number 5 both receive "blank".
TEST(FillDefaults, OnlyMissingDefaultsAreFilled) {
  json::Value defaults = json::parse(R"({"a":1,"":"blank","b":[2]})").value();
  json::Array fields = json::parse(R"([{"key":"a"},{"key":"a","default":null},{"key":"b"},{"key":"zz"},{},
                                      {"key":5}])").value().arr();
  json::Array filled = settings_schema::fill_defaults(fields, &defaults);
  // The comparison is on the written text, where "default" comes before "key" whatever the order
  // in the input.
  EXPECT_EQ(json::to_string(json::Value(filled)),
            R"([{"default":1,"key":"a"},{"default":null,"key":"a"},{"default":[2],"key":"b"},{"key":"zz"},)"
            R"({"default":"blank"},{"default":"blank","key":5}])");
  // Without a defaults record the fields come back unchanged.
  EXPECT_EQ(json::to_string(json::Value(settings_schema::fill_defaults(fields, nullptr))),
            json::to_string(json::Value(fields)));
}

}  // namespace
