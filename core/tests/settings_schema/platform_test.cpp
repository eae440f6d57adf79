// The platform filters, the overrides, the section record, the engine list, the readers and the defaults.
#include "config/defaults.h"
#include "helpers.h"

namespace {

using settings_schema::apply_for;
using settings_schema::platform_allows;
using settings_schema::SchemaPlatform;

// Checks how one shared schema description becomes the schema of a platform. The first tests feed
// small JSON texts, parsed by obj(), to platform_allows(), which reads "only", and to apply_for(),
// which merges the overrides under "for". After the small building blocks, the later tests look at
// finished schemas from st::schema() and compare them with the raw lists, where those platform
// keys are still in place.
json::Value obj(std::string_view text) { return st::parse_or_fail(text); }

TEST(PlatformAllows, OnlyTable) {
  struct Case {
    const char* object;
    bool desktop, android, ios;
  };
  // A missing "only", or one that is not an array, admits each platform, while an empty array
  // admits none because there is no word to match. "phone" covers both Android and iOS.
  const Case cases[] = {
      {R"({"key":"a"})", true, true, true},
      {R"({"only":[]})", false, false, false},
      {R"({"only":["phone"]})", false, true, true},
      {R"({"only":["android"]})", false, true, false},
      {R"({"only":["ios"]})", false, false, true},
      {R"({"only":["desktop"]})", true, false, false},
      {R"({"only":["desktop","ios"]})", true, false, true},
      {R"({"only":"desktop"})", true, true, true},  // not an array: no restriction
      {R"({"only":null})", true, true, true},
      {R"({"only":[1,true,null,{"x":"desktop"}]})", false, false, false},  // non-texts ignored
      {R"({"only":[1,"android"]})", false, true, false},
      {R"({"only":["Desktop","PHONE"]})", false, false, false},  // words compared exactly
      {R"("not an object")", true, true, true},
  };
  for (const Case& c : cases) {
    const json::Value v = obj(c.object);
    EXPECT_EQ(platform_allows(v, SchemaPlatform::Desktop), c.desktop) << c.object;
    EXPECT_EQ(platform_allows(v, SchemaPlatform::Android), c.android) << c.object;
    EXPECT_EQ(platform_allows(v, SchemaPlatform::Ios), c.ios) << c.object;
  }
}

TEST(ApplyFor, MergeOrderPhoneThenOwnWord) {
  // On iOS the phone override comes first and gives help "A" and max 30, then the ios one replaces
  // help with "B" and leaves max at 30. Android has no entry of its own and stops after the phone
  // step. Desktop skips the phone entry and just gains min 5. "only" and "for" are gone from each
  // result.
  const json::Value item = obj(R"({"key":"k","help":"own","max":60,"only":["phone","desktop"],
      "for":{"phone":{"help":"A","max":30},"ios":{"help":"B"},"desktop":{"min":5}}})");
  EXPECT_EQ(apply_for(item, SchemaPlatform::Desktop), obj(R"({"key":"k","help":"own","max":60,"min":5})"));
  EXPECT_EQ(apply_for(item, SchemaPlatform::Android), obj(R"({"key":"k","help":"A","max":30})"));
  EXPECT_EQ(apply_for(item, SchemaPlatform::Ios), obj(R"({"key":"k","help":"B","max":30})"));
}

// apply_for() does not decide whether an item belongs on a platform: the first case has an empty
// "only", which platform_allows() refuses everywhere, and still yields a result. The filter
// therefore has to be asked separately.
TEST(ApplyFor, OddShapes) {
  // No "for": a copy without "only".
  EXPECT_EQ(apply_for(obj(R"({"a":1,"only":[]})"), SchemaPlatform::Ios), obj(R"({"a":1})"));
  // Overrides that are not objects are skipped; a "for" that is not an object merges nothing.
  EXPECT_EQ(apply_for(obj(R"({"a":1,"for":{"phone":5,"android":{"a":2}}})"), SchemaPlatform::Android),
            obj(R"({"a":2})"));
  // The "for" key is removed even though there was nothing to merge.
  EXPECT_EQ(apply_for(obj(R"({"a":1,"for":"phone"})"), SchemaPlatform::Android), obj(R"({"a":1})"));
  // An override may replace a whole array, and may put back a key named "for" only as plain data of the override.
  EXPECT_EQ(apply_for(obj(R"({"options":[1,2],"for":{"ios":{"options":[2]}}})"), SchemaPlatform::Ios),
            obj(R"({"options":[2]})"));
  // Not an object: an empty object.
  EXPECT_EQ(apply_for(obj("[1,2]"), SchemaPlatform::Desktop), json::Value::object());
  EXPECT_EQ(apply_for(json::Value(), SchemaPlatform::Android), json::Value::object());
}

TEST(SectionRecord, TitleNullOrTextAndItems) {
  // The title key is written even when there is no title: std::nullopt becomes JSON null, which
  // keeps it distinct from a text.
  EXPECT_EQ(settings_schema::section("engine_fields", std::nullopt, "config", json::Value::array()),
            obj(R"({"id":"engine_fields","title":null,"target":"config","items":[]})"));
  // Items are passed through as given, with no check that they are objects, so the plain number 1
  // is accepted.
  EXPECT_EQ(settings_schema::section("x", "", "fx", json::Array{1}),
            obj(R"({"id":"x","title":"","target":"fx","items":[1]})"));
}

TEST(BuildingBlocks, ConditionAndValueList) {
  // The result is a whole list holding one condition, the shape that "when" and "enabled_when"
  // have, not the bare condition object.
  EXPECT_EQ(settings_schema::condition("engine", json::Array{"claude", "openai"}),
            obj(R"([{"key":"engine","in":["claude","openai"]}])"));
  EXPECT_EQ(settings_schema::value_list({{"", "empty"}, {"b", "B"}}),
            obj(R"([{"value":"","label":"empty"},{"value":"b","label":"B"}])"));
  // No pairs give an empty array and not null.
  EXPECT_EQ(settings_schema::value_list({}), json::Value::array());
}

// Keeps the order of the list, so tests that compare the result check the order of engines and
// sections as well as their presence.
std::vector<std::string> ids(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& e : list.arr()) out.push_back(e["id"].str());
  return out;
}

TEST(Engines, SevenOnDesktopEightOnPhones) {
  const std::vector<std::string> desktop = {"local", "deepl", "azure", "google", "libre", "claude", "openai"};
  const std::vector<std::string> phone = {"local", "memory", "deepl", "azure", "google", "libre", "claude", "openai"};
  EXPECT_EQ(ids(st::schema(SchemaPlatform::Desktop)["engines"]), desktop);
  for (SchemaPlatform p : {SchemaPlatform::Android, SchemaPlatform::Ios}) {
    const json::Value s = st::schema(p);
    EXPECT_EQ(ids(s["engines"]), phone);
    // This text comes from the phone override of the first engine, which the raw list below still
    // carries under "for".
    EXPECT_TRUE(s["engines"][0]["about"].str().starts_with("Runs on this phone:"));
  }
  // Unfinished list: eight with their platform keys.
  const json::Value raw = settings_schema::engine_list();
  // Stops the test on a wrong size, since fixed positions up to 6 are read next.
  ASSERT_EQ(raw.size(), 8u);
  // Position 1 is "memory", the engine that the desktop list above lacks.
  EXPECT_EQ(raw[1]["only"], json::Value(json::Array{"phone"}));
  EXPECT_TRUE(raw[0]["for"]["phone"].contains("about"));
  EXPECT_EQ(raw[6]["badge"].str(), "\xE2\x89\x88 $1 per game");
}

TEST(Readers, PaddleByDefaultAndSystemLabel) {
  const json::Value desktop = st::schema(SchemaPlatform::Desktop)["readers"];
  EXPECT_EQ(desktop["paddle_by_default"],
            obj(R"(["area:instructions","area:help","chat","bubble","page:pause_map","page:pause_map_box",
                    "page:place_lookup"])"));
  EXPECT_EQ(desktop["options"][0]["label"].str(), "System reader (faster)");
  for (SchemaPlatform p : {SchemaPlatform::Android, SchemaPlatform::Ios}) {
    const json::Value r = st::schema(p)["readers"];
    // Phones have one entry more than the seven on desktop, and the subtitles area stands first.
    EXPECT_EQ(r["paddle_by_default"].size(), 8u);
    EXPECT_EQ(r["paddle_by_default"][0].str(), "area:subtitles");
    EXPECT_EQ(r["options"][0]["label"].str(), "The phone's reader (faster)");
  }
}

TEST(Defaults, PlatformValues) {
  struct Case {
    const char* section;
    const char* key;
    json::Value desktop, phone;
  };
  // The phone column applies to Android and iOS alike. In the first row a desktop gets 60 captures
  // per second and a phone 12, while rows such as stable_ms expect the same value everywhere.
  const Case cases[] = {
      {"timing", "capture_fps", 60, 12},
      {"timing", "interval_ms", 16, 200},
      {"timing", "stable_ms", 80, 80},
      {"timing", "clear_after_ms", 300, 300},
      {"streaming", "stream_fps", 30, 30},
      {"streaming", "ps5_resolution", 1080, 720},
      {"streaming", "xbox_resolution", 1, 1},
      {"streaming", "stream_decoder", "hardware", "hardware"},  // the item's own default
      {"preview", "fps_corner", "top-right", "top-right"},
      {"style", "font_size", 26.0, 26.0},
  };
  for (const Case& c : cases) {
    // The schema needs a name of its own because the pointer from st::item() points into it. The
    // lookup helpers refuse temporaries for this reason.
    const json::Value desktop = st::schema(SchemaPlatform::Desktop);
    const json::Value* d = st::item(desktop, c.section, c.key);
    ASSERT_TRUE(d) << c.key;
    EXPECT_EQ((*d)["default"], c.desktop) << c.key;
    for (SchemaPlatform p : {SchemaPlatform::Android, SchemaPlatform::Ios}) {
      const json::Value phone = st::schema(p);
      const json::Value* i = st::item(phone, c.section, c.key);
      ASSERT_TRUE(i) << c.key;
      EXPECT_EQ((*i)["default"], c.phone) << c.key;
    }
  }
  // preview_fps lives on desktop only; its phone default (30) is never shown.
  const json::Value desktop = st::schema(SchemaPlatform::Desktop);
  const json::Value android = st::schema(SchemaPlatform::Android);
  EXPECT_EQ((*st::item(desktop, "timing", "preview_fps"))["default"], json::Value(60));
  // The item is dropped as a whole on a phone, so the lookup gives a null pointer and not an item
  // without a default.
  EXPECT_EQ(st::item(android, "timing", "preview_fps"), nullptr);
}

TEST(Defaults, FxItemsKeepOnlyTheirOwn) {
  // The section "fx" has no target record: its items carry exactly the defaults their group wrote.
  const json::Value schema = st::schema(SchemaPlatform::Desktop);
  const json::Value* fx = st::section(schema, "fx");
  ASSERT_TRUE(fx);
  for (const json::Value& i : (*fx)["items"].arr()) EXPECT_TRUE(i.contains("default")) << i["key"].str();
  EXPECT_EQ(settings_schema::fx_items()[6]["default"], json::Value(0));
  // Pins the kind of number too: the zero is stored as an integer and not as a double.
  EXPECT_FALSE(settings_schema::fx_items()[6]["default"].is_f64());
}

TEST(Sections, OrderAndTimingPerPlatform) {
  for (SchemaPlatform p : st::kPlatforms) {
    const json::Value s = st::schema(p);
    // The sections and their order are the same on each platform. Platforms differ in the items
    // inside them.
    EXPECT_EQ(ids(s["sections"]), (std::vector<std::string>{"engine_fields", "timing", "style", "fx", "snapshot",
                                                             "preview", "sharing", "streaming"}));
    EXPECT_EQ(s["platform"].str(), settings_schema::platform_word(p));
    EXPECT_EQ(s["version"], json::Value(1));
  }
  std::vector<std::string> keys;
  const json::Value ios = st::schema(SchemaPlatform::Ios);
  for (const json::Value& i : (*st::section(ios, "timing"))["items"].arr()) {
    keys.push_back(i["key"].str());
  }
  // Four of the six timing items in the unfinished schema are left on iOS, still in their order.
  EXPECT_EQ(keys, (std::vector<std::string>{"capture_fps", "interval_ms", "stable_ms", "clear_after_ms"}));
}

TEST(Sections, SnapshotLabelAndDecoderOptionsPerPlatform) {
  struct Case {
    SchemaPlatform p;
    const char* label;
    std::size_t decoders;
  };
  const Case cases[] = {
      {SchemaPlatform::Desktop, "Keep every snapshot in Pictures\\Tesmir\\snapshots", 2},
      {SchemaPlatform::Android, "Keep every snapshot in the phone's Pictures, in Tesmir", 2},
      {SchemaPlatform::Ios, "Keep every snapshot in Photos", 1},
  };
  for (const Case& c : cases) {
    const json::Value s = st::schema(c.p);
    EXPECT_EQ((*st::item(s, "snapshot", "snap_save"))["label"].str(), c.label);
    const json::Value& options = (*st::item(s, "streaming", "stream_decoder"))["options"];
    ASSERT_EQ(options.size(), c.decoders);
    // With two decoders "software" comes first. iOS offers one, and that one is "hardware", so the
    // option missing there is the software decoder.
    EXPECT_EQ(options[0]["value"].str(), c.decoders == 2 ? "software" : "hardware");
    // The count is seven whatever service is selected: items with an unmet "when" are still
    // delivered, and the condition is evaluated later against the current settings.
    EXPECT_EQ((*st::section(s, "snapshot"))["items"].size(), 7u);
  }
}

TEST(Sections, SnapshotConditionsAreSeparateEqualCopies) {
  const json::Value items = settings_schema::snapshot_items();
  // The first four items form two pairs, each pair depending on one snapshot service. The last
  // three have no condition.
  EXPECT_EQ(items[0]["when"], items[1]["when"]);
  EXPECT_EQ(items[2]["when"], items[3]["when"]);
  EXPECT_NE(items[0]["when"], items[2]["when"]);
  for (std::size_t i = 4; i < 7; ++i) EXPECT_FALSE(items[i].contains("when")) << i;
  // Changing one copy leaves the other as it was.
  json::Value copy = items;
  // Edits the nested list in place. If the two items shared one condition, the added "x" would
  // show up in item 1 as well and the next check would fail.
  copy[0]["when"][0]["in"].push_back("x");
  EXPECT_EQ(copy[1]["when"], items[1]["when"]);
}

TEST(Sections, UnfinishedSchemaHoldsThePlatformKeys) {
  const json::Value base = settings_schema::base_schema("");
  // Both keys are present in a finished schema, so they are added after this stage.
  EXPECT_FALSE(base.contains("platform"));
  EXPECT_FALSE(base.contains("readers"));
  EXPECT_EQ(base["engines"].size(), 8u);
  const json::Value* timing = st::section(base, "timing");
  ASSERT_TRUE(timing);
  EXPECT_EQ((*timing)["items"].size(), 6u);
  EXPECT_EQ((*timing)["items"][0]["only"], json::Value(json::Array{"desktop"}));
  // Defaults are not filled in at this stage either, so an item that wrote none of its own still
  // has none.
  EXPECT_FALSE((*timing)["items"][1].contains("default"));
}

}  // namespace
