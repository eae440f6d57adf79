/*
 * Checks the Xbox settings file and the console records in it, as text, as a parsed JSON value and
 * on disk. The refresh token is the one sealed member: it goes through the vault on each write and
 * read, while the rest stays legible. Console records have two readers, one for text and one for
 * parsed values, and a shared table holds them to the same answers. The file tests follow a plain
 * token through load, save and reload, then have a bad file refused. The last test covers the
 * compact console list and needs no folder.
 */
#include "xbox/records/settings.h"

#include "json/reader.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using records_test::masked;

class XboxFile : public records_test::DataFolder {};

xbox_native::XboxSettings full() {
  xbox_native::XboxSettings s;
  s.refresh = "M.C105_BAY.0.U.-refresh*token!";
  s.gamertag = "Gämer\\Tag";
  s.console = xbox_native::Console{"F4000A1B2C3D", "غرفة المعيشة", "XboxSeriesX"};
  s.resolution = 720;
  s.sound_off = false;
  // Zero is a set volume and must come back as 0, not as the null that stands for an unset one.
  s.volume = 0;
  s.controllers_off = true;
  return s;
}

TEST_F(XboxFile, WritesEveryKeyPrettyWithTheTokenSealed) {
  auto empty = xbox_native::settings_to_json({}, vault());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty,
            "{\n  \"refresh\": \"\",\n  \"gamertag\": \"\",\n  \"console\": null,\n  \"resolution\": 0,\n"
            "  \"sound_off\": false,\n  \"volume\": null,\n  \"controllers_off\": false\n}");

  // Masking covers only the token, so the gamertag's doubled backslash and the Arabic name are
  // compared exactly as written.
  auto text = xbox_native::settings_to_json(full(), vault());
  ASSERT_TRUE(text);
  EXPECT_EQ(masked(*text),
            "{\n"
            "  \"refresh\": \"<sealed>\",\n"
            "  \"gamertag\": \"Gämer\\\\Tag\",\n"
            "  \"console\": {\n"
            "    \"id\": \"F4000A1B2C3D\",\n"
            "    \"name\": \"غرفة المعيشة\",\n"
            "    \"kind\": \"XboxSeriesX\"\n"
            "  },\n"
            "  \"resolution\": 720,\n"
            "  \"sound_off\": false,\n"
            "  \"volume\": 0,\n"
            "  \"controllers_off\": true\n"
            "}");
  // A piece from the middle of the token is enough to show that it wasn't written in plain form.
  EXPECT_EQ(text->find("refresh*token"), std::string::npos);
  EXPECT_EQ(*xbox_native::read_settings(*text, vault()), full());
  EXPECT_EQ(xbox_native::console_to_json(*full().console),
            "{\n  \"id\": \"F4000A1B2C3D\",\n  \"name\": \"غرفة المعيشة\",\n  \"kind\": \"XboxSeriesX\"\n}");
  // Keys of a value come out sorted, so "kind" precedes "name" here, while the text writer above
  // keeps the order id, name, kind.
  EXPECT_EQ(json::to_string(xbox_native::console_to_value(*full().console)),
            R"({"id":"F4000A1B2C3D","kind":"XboxSeriesX","name":"غرفة المعيشة"})");
}

TEST_F(XboxFile, ReaderEdgeCases) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Seven array elements fill every member and an eighth is refused. Null is accepted for the
  // console, which may be unset, but not for the token, which has to be a string. The console's
  // kind may be missing; its name may not.
  const Case cases[] = {
      {"", false},
      {" \t\n", false},
      {"\xEF\xBB\xBF{}", false},
      {"{}", true},
      {"[]", true},
      {R"(["t","g",["i","n"],1080,true,7,true])", true},
      {R"(["t","g",null,1080,true,7,true,0])", false},
      {R"({"volume":250})", true},
      {R"({"volume":-1})", false},
      {R"({"volume":50.0})", false},
      {R"({"volume":"50"})", false},
      {R"({"volume":1,"volume":1})", false},
      {R"({"resolution":-1})", false},
      {R"({"refresh":null})", false},
      {R"({"console":null})", true},
      {R"({"console":{"id":"i"}})", false},
      {R"({"console":["i","n"]})", true},
      {R"({"extra":{"deep":[[],{}]}})", true},
      {"{}x", false},
  };
  for (const Case& c : cases) {
    auto r = xbox_native::read_settings(c.text, vault());
    EXPECT_EQ(r.ok(), c.ok) << c.text << (r ? "" : " -> " + r.error().text());
  }
  auto arr = xbox_native::read_settings(R"(["t","g",["i","n"],1080,true,7,true])", vault());
  EXPECT_EQ(arr->refresh, "t");
  // The two-element console leaves kind empty.
  EXPECT_EQ(arr->console, (xbox_native::Console{"i", "n", ""}));
  EXPECT_EQ(arr->volume, 7u);
  EXPECT_TRUE(arr->controllers_off);
  EXPECT_EQ(xbox_native::read_settings(R"({"volume":250})", vault())->volume, 250u);
}

TEST_F(XboxFile, ConsoleFromTextAndFromAValue) {
  struct Case {
    const char* json;
    std::string error;  // "" when it reads
  };
  // The kind is optional in both forms, and unknown keys are skipped. Missing keys are reported in
  // member order: with only "kind" given, the error names `id`, not `name`.
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct Console with 3 elements"},
      {R"(["i"])", "invalid length 1, expected struct Console with 3 elements"},
      {R"(["i","n"])", ""},
      {R"(["i","n","k"])", ""},
      {"{}", "missing field `id`"},
      {R"({"kind":"k"})", "missing field `id`"},
      {R"({"id":"i"})", "missing field `name`"},
      {R"({"id":"i","name":null})", "invalid type: null, expected a string"},
      {R"({"id":"i","name":"n","other":1})", ""},
      {"null", "invalid type: null, expected struct Console"},
      {"\"i\"", "invalid type: string \"i\", expected struct Console"},
  };
  for (const Case& c : cases) {
    auto from_text = xbox_native::read_console(c.json);
    // Every case is well-formed JSON, so a failure below comes from the record's shape and not
    // from parsing.
    auto parsed = json::from_text<json::Value>(c.json);
    ASSERT_TRUE(parsed) << c.json;
    auto from_value = xbox_native::read_console_value(*parsed);
    EXPECT_EQ(from_text.ok(), c.error.empty()) << c.json;
    EXPECT_EQ(from_value.ok(), c.error.empty()) << c.json;
    if (!c.error.empty()) {
      // The guards keep a wrongly accepted case from being asked for an error it doesn't have; the
      // checks above have already reported it.
      if (!from_text) {
        EXPECT_EQ(from_text.error().message, c.error) << c.json;
      }
      if (!from_value) {
        // The value reader's full text equals the bare message, with no line or column. For the
        // text reader only the message part is compared.
        EXPECT_EQ(from_value.error().text(), c.error) << c.json;
      }
    }
  }
  EXPECT_EQ(*xbox_native::read_console(R"(["i","n"])"), (xbox_native::Console{"i", "n", ""}));
  // With one element too many, the value reader reports the actual length, 4, instead of ignoring
  // the surplus.
  auto long_one = json::from_text<json::Value>(R"(["i","n","k","x"])");
  EXPECT_EQ(xbox_native::read_console_value(*long_one).error().text(),
            "invalid length 4, expected fewer elements in array");
}

TEST_F(XboxFile, PlainTokenSealedAtTheNextSaveRefusedFileSetAside) {
  const fs::path path = xbox_native::settings_path(dir_);
  write(path, R"({"refresh":"plain-token","gamertag":"g"})");
  // An unsealed token loads unchanged and without a log line; the save seals it, and the reload
  // must open it to the same text.
  auto s = xbox_native::load_settings_file(path, vault(), env_);
  EXPECT_EQ(s.refresh, "plain-token");
  ASSERT_TRUE(xbox_native::save_settings_file(path, s, vault()));
  EXPECT_EQ(read(path).find("plain-token"), std::string::npos);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(xbox_native::load_settings_file(path, vault(), env_), s);
  EXPECT_TRUE(log_.empty());

  // A console without a name refuses the whole file: the token, though readable, is not kept
  // either, and the caller gets plain defaults.
  write(path, R"({"refresh":"tok","console":{"id":"i"}})");
  EXPECT_EQ(xbox_native::load_settings_file(path, vault(), env_), xbox_native::XboxSettings{});
  ASSERT_EQ(log_.size(), 1u);
  // The comparison stops after the line number, so the exact column isn't pinned.
  EXPECT_TRUE(log_[0].starts_with("[xbox] " + path.string() + " could not be read (missing field `name` at line 1"))
      << log_[0];
  EXPECT_TRUE(fs::exists(dir_ / "xbox.broken-1700000000.json"));
  // The refused file is moved, not copied, so the next load finds no file at the path.
  EXPECT_FALSE(fs::exists(path));
}

TEST(XboxHome, ConsoleListIsCompactInListOrder) {
  using xbox::home::HomeConsole;
  EXPECT_EQ(xbox::home::console_list_to_json({}), "[]");
  EXPECT_EQ(xbox::home::console_entry_to_json({"A", "B", "C", "D"}), R"({"id":"A","name":"B","kind":"C","power":"D"})");
  // An empty kind is still written, and the power word is passed on as it is, not turned into
  // flags.
  EXPECT_EQ(xbox::home::console_list_to_json(
                {HomeConsole{"F1", "Den \"1\"", "XboxOne", "On"}, HomeConsole{"F2", "Xbox", "", "ConnectedStandby"}}),
            R"([{"id":"F1","name":"Den \"1\"","kind":"XboxOne","power":"On"},)"
            R"({"id":"F2","name":"Xbox","kind":"","power":"ConnectedStandby"}])");
}

}  // namespace
