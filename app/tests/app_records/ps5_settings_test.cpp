/*
 * Checks the console settings file from text to disk: its pretty layout, the reader's limits, the
 * sealing of the two keys and the handling of refused files. Settings pass through a vault when
 * they are written and again when they are read, so the same key file must be present for the keys
 * to open. The fixture supplies that vault, a fixed clock and a log vector, and each test works on
 * its own folder. File modes are compared too, since the settings and the vault key should be
 * readable by their owner only.
 */
#include "ps5/records/settings.h"

#include "app_records/data_folder.h"

#include "support.h"

namespace {

namespace fs = std::filesystem;
using records_test::masked;
using namespace std::string_literals;

class Ps5File : public records_test::DataFolder {};

constexpr const char* kRegist = "AAECAwQFBgcICQoLDA0ODw==";
constexpr const char* kRp = "EBESExQVFhcYGRobHB0eHw==";

// Every member differs from its default, so a member lost in writing or reading makes the round
// trip unequal. Quotes and non-ASCII letters test the escaping.
ps5::Ps5Settings full() {
  ps5::Ps5Settings s;
  s.account_id = "AAAAAAAAAAE=";
  s.account_name = "Ünïcode \"name\"";
  s.console = ps5::Console{"192.168.1.20", "سونی PS5", kRegist, kRp, "AAECAwQF"};
  s.resolution = 1080;
  s.sound_off = true;
  s.volume = 40;
  return s;
}

TEST_F(Ps5File, WritesEveryKeyPrettyWithTheKeysSealed) {
  // An unset console and volume are written as null and not left out, so the file has the same
  // top-level keys whatever is set.
  auto empty = ps5::settings_to_json(ps5::Ps5Settings{}, vault());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty,
            "{\n  \"account_id\": \"\",\n  \"account_name\": \"\",\n  \"console\": null,\n  \"resolution\": 0,\n"
            "  \"sound_off\": false,\n  \"volume\": null\n}");

  // Sealed values change with each call, so they are masked before the whole text can be compared.
  auto text = ps5::settings_to_json(full(), vault());
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(masked(*text),
            "{\n"
            "  \"account_id\": \"AAAAAAAAAAE=\",\n"
            "  \"account_name\": \"Ünïcode \\\"name\\\"\",\n"
            "  \"console\": {\n"
            "    \"host\": \"192.168.1.20\",\n"
            "    \"nickname\": \"سونی PS5\",\n"
            "    \"regist_key\": \"<sealed>\",\n"
            "    \"rp_key\": \"<sealed>\",\n"
            "    \"mac\": \"AAECAwQF\"\n"
            "  },\n"
            "  \"resolution\": 1080,\n"
            "  \"sound_off\": true,\n"
            "  \"volume\": 40\n"
            "}");
  // The masked comparison hides what a sealed value holds; these searches show that neither key
  // appears in it as plain text.
  EXPECT_EQ(text->find(kRegist), std::string::npos);
  EXPECT_EQ(text->find(kRp), std::string::npos);
  auto back = ps5::read_settings(*text, vault());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, full());
}

TEST_F(Ps5File, ReaderEdgeCases) {
  const std::string console = R"({"host":"h","regist_key":"k","rp_key":"r","mac":"m"})";
  struct Case {
    std::string text;
    bool ok;
    std::string error = "";  // start of the message when it fails
  };
  // Arrays fill the members by position: four elements leave sound_off and volume at their
  // defaults, while a seventh is refused. The volume is an unsigned 32-bit whole number, so 250
  // passes and 4294967296, one above the maximum, fails. Keys are case-sensitive, which makes
  // "Volume" an unknown key that is skipped. In a console object only the nickname may be missing,
  // though it can't be null, and a console array needs exactly five elements.
  const Case cases[] = {
      {"", false},
      {"  \n ", false},
      {"\xEF\xBB\xBF{}", false},
      {"{}", true},
      {" {} \n", true},
      {"{} x", false, "trailing characters"},
      {"[]", true},
      {R"(["id","name",null,720])", true},
      {R"(["id","name",null,720,false,5,"extra"])", false, "trailing characters"},
      {R"({"volume":250})", true},
      {R"({"volume":-1})", false},
      {R"({"volume":50.0})", false},
      {R"({"volume":"50"})", false},
      {R"({"volume":1e2})", false},
      {R"({"volume":4294967296})", false},
      {R"({"volume":5,"volume":6})", false, "duplicate field `volume`"},
      {R"({"Volume":5})", true},
      {R"({"console":null})", true},
      {R"({"console":)" + console + "}", true},
      {R"({"console":{"host":"h","regist_key":"k","rp_key":"r"}})", false, "missing field `mac`"},
      {R"({"console":{"host":"h","nickname":null,"regist_key":"k","rp_key":"r","mac":"m"}})", false},
      {R"({"console":["h","n","k","r","m"]})", true},
      {R"({"console":["h","n","k","r"]})", false},
      {R"({"console":["h","n","k","r","m","x"]})", false},
      {R"({"console":"h"})", false},
      {R"({"other":{"a":[1,{"b":null}]},"account_id":"x"})", true},
      {R"({"other":{"a":[1,}})", false},
  };
  for (const Case& c : cases) {
    auto r = ps5::read_settings(c.text, vault());
    EXPECT_EQ(r.ok(), c.ok) << c.text << (r ? "" : " -> " + r.error().text());
    // The message is compared only for cases that name one; the others just have to fail.
    if (!r && !c.error.empty()) {
      EXPECT_TRUE(r.error().message.starts_with(c.error)) << r.error().text();
    }
  }

  auto vol = ps5::read_settings(R"({"volume":250})", vault());
  EXPECT_EQ(vol->volume, 250u);
  auto arr = ps5::read_settings(R"(["id","name",null,720])", vault());
  EXPECT_EQ(arr->account_name, "name");
  EXPECT_EQ(arr->resolution, 720u);
  // A volume that isn't given stays unset, which differs from a volume of 0.
  EXPECT_FALSE(arr->volume);
  auto no_nick = ps5::read_settings(R"({"console":)" + console + "}", vault());
  ASSERT_TRUE(no_nick->console);
  EXPECT_EQ(no_nick->console->nickname, "");
  EXPECT_EQ(*ps5::read_settings("{}", vault()), ps5::Ps5Settings{});
}

TEST_F(Ps5File, PlainKeysAreTakenAndSealedAtTheNextSave) {
  const fs::path path = ps5::settings_path(dir_);
  // The s suffix makes the first piece a std::string; without it the + would join two character
  // pointers, which doesn't compile.
  write(path, R"({"console":{"host":"h","nickname":"n","regist_key":")"s + kRegist + R"(","rp_key":")" + kRp +
                  R"(","mac":"AAECAwQF"}})");
  // Keys that aren't sealed are accepted as they stand and without a log line, so an unsealed file
  // still loads. The save that follows replaces them with sealed ones.
  const ps5::Ps5Settings s = ps5::load_settings_file(path, vault(), env_);
  ASSERT_TRUE(s.console);
  EXPECT_EQ(s.console->regist_key, kRegist);
  EXPECT_EQ(s.console->rp_key, kRp);
  ASSERT_TRUE(ps5::save_settings_file(path, s, vault()));
  const std::string saved = read(path);
  EXPECT_EQ(saved.find(kRegist), std::string::npos);
  EXPECT_EQ(saved.find(kRp), std::string::npos);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(dir_ / "user.key"), 0600u);
  EXPECT_EQ(ps5::load_settings_file(path, vault(), env_), s);
  EXPECT_TRUE(log_.empty());

  // Each save seals anew: two saves of one record differ only in the sealed values.
  const std::string again = *ps5::settings_to_json(s, vault());
  EXPECT_NE(again, saved);
  EXPECT_EQ(records_test::masked(again), records_test::masked(saved));
}

TEST_F(Ps5File, TheUsersVaultAndANewDataFolderArePrivate) {
  const fs::path folder = dir_ / "new" / "com.tesmir.pc";
  // Neither the folder nor the key file exists when the vault is made. The save has to create
  // both, with modes 0700 and 0600.
  const data_protect::Vault v(folder / "user.key");
  ASSERT_TRUE(ps5::save_settings_file(ps5::settings_path(folder), full(), v));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "user.key"), 0600u);
  EXPECT_EQ(mode_of(folder / "ps5.json"), 0600u);

  // The program's own vault keeps its key in the data folder.
  const std::string appdata = dir_.string();
  // The lambda returns a pointer into appdata, so that string has to outlive every use of env.
  // Other names give null, as for an unset variable.
  const config::EnvReader env = [&](const char* name) -> const char* {
    return std::string_view(name) == "APPDATA" ? appdata.c_str() : nullptr;
  };
  EXPECT_EQ(app::data_folder(env), dir_ / "com.tesmir.pc");
  EXPECT_EQ(app::user_vault(env).key_file(), dir_ / "com.tesmir.pc" / "user.key");
}

TEST_F(Ps5File, KeysThatDoNotOpenStayAsReadAndAreWrittenBackUnchanged) {
  const fs::path path = ps5::settings_path(dir_);
  ps5::Ps5Settings s = full();
  // The keys are sealed with a key file that is then deleted, so the fixture's vault, which uses
  // user.key, can't open them.
  ASSERT_TRUE(ps5::save_settings_file(path, s, data_protect::Vault(dir_ / "gone.key")));
  const std::string written = read(path);
  fs::remove(dir_ / "gone.key");

  const ps5::Ps5Settings read_back = ps5::load_settings_file(path, vault(), env_);
  ASSERT_TRUE(read_back.console);
  // The sealed text itself is kept in the key members, and its recognisable form lets the next
  // save leave it alone. The other members load as usual.
  EXPECT_TRUE(data_protect::is_sealed(read_back.console->regist_key));
  EXPECT_TRUE(data_protect::is_sealed(read_back.console->rp_key));
  EXPECT_EQ(read_back.account_name, s.account_name);
  ASSERT_TRUE(ps5::save_settings_file(path, read_back, vault()));
  EXPECT_EQ(read(path), written) << "a value that didn't open is never sealed twice";
}

TEST_F(Ps5File, MissingFileGivesDefaultsSilentlyARefusedOneIsSetAside) {
  const fs::path path = ps5::settings_path(dir_);
  EXPECT_EQ(ps5::load_settings_file(path, vault(), env_), ps5::Ps5Settings{});
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(files().empty());

  // The volume is a string where a number belongs. The reported column 44 is the closing quote of
  // "50": the text up to and including the second colon takes 40 characters, and the string takes
  // four more.
  const std::string broken = R"({"account_id":"secret-account","volume":"50"})";
  write(path, broken);
  EXPECT_EQ(ps5::load_settings_file(path, vault(), env_), ps5::Ps5Settings{});
  EXPECT_EQ(files(), (std::vector<std::string>{"ps5.broken-1700000000.json"}));
  // The refused file keeps its bytes under the new name, so its contents can still be recovered by
  // hand.
  EXPECT_EQ(read(dir_ / "ps5.broken-1700000000.json"), broken);
  EXPECT_EQ(mode_of(dir_ / "ps5.broken-1700000000.json"), 0600u);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "[ps5] " + path.string() +
                         " could not be read (invalid type: string, expected u32 at line 1 column 44); kept as " +
                         (dir_ / "ps5.broken-1700000000.json").string());

  // A second refused file never replaces the first one set aside.
  write(path, "{} {}");
  // The clock still gives the same second, so the name is taken and "-1" is added. That name is
  // listed first because '-' (0x2D) sorts before '.' (0x2E).
  ps5::load_settings_file(path, vault(), env_);
  EXPECT_EQ(files(), (std::vector<std::string>{"ps5.broken-1700000000-1.json", "ps5.broken-1700000000.json"}));
  EXPECT_EQ(read(dir_ / "ps5.broken-1700000000.json"), broken);
  // Neither log line may carry the account id that the first refused file contained.
  for (const std::string& line : log_) EXPECT_EQ(line.find("secret-account"), std::string::npos);
}

TEST_F(Ps5File, SavingReplacesTheFileWhole) {
  const fs::path path = ps5::settings_path(dir_);
  // The old file is far longer than the new text, so leftover bytes would show if it were
  // overwritten in place without being cut.
  write(path, std::string(4096, ' ') + "{}");
  ASSERT_TRUE(ps5::save_settings_file(path, ps5::Ps5Settings{}, vault()));
  EXPECT_EQ(read(path), *ps5::settings_to_json(ps5::Ps5Settings{}, vault()));
  EXPECT_EQ(files(), (std::vector<std::string>{"ps5.json"})) << "no temporary file left behind";

  // A folder where the file should be: the error is reported and the folder stays.
  const fs::path blocked = dir_ / "blocked.json";
  fs::create_directories(blocked / "x");
  auto st = ps5::save_settings_file(blocked, full(), vault());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().text().starts_with("couldn't save blocked.json: ")) << st.error().text();
  EXPECT_TRUE(fs::is_directory(blocked / "x"));
}

}  // namespace
