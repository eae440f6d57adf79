/*
 * Checks how preferences and the account name are written, read back, loaded from a folder and set
 * aside when refused. Texts go through the strict readers first; the file tests then run the same
 * readers through load and write calls in the test's own folder. The fixture's fixed clock makes
 * the names of set-aside files predictable, and its log vector shows which loads complained.
 */
#include "app_records/prefs.h"

#include "support.h"

namespace {

namespace fs = std::filesystem;

class PrefsFile : public records_test::DataFolder {};

TEST_F(PrefsFile, CompactTexts) {
  // The expected text also pins the defaults that the reader and loader fall back on for missing
  // values.
  EXPECT_EQ(tesmir::prefs_to_json({}),
            R"({"auto_update":true,"ps5_resolution":1080,"ps5_fps":30,"fps30_done":true,"ps5_app":"tesmir"})");
  EXPECT_EQ(tesmir::prefs_to_json({false, 720, 60, false, "so\"ny"}),
            R"({"auto_update":false,"ps5_resolution":720,"ps5_fps":60,"fps30_done":false,"ps5_app":"so\"ny"})");
  EXPECT_EQ(tesmir::account_to_json({}), R"({"name":""})");
  EXPECT_EQ(tesmir::account_to_json({"Zahra \\ \"Z\"\n"}), R"({"name":"Zahra \\ \"Z\"\n"})");
}

TEST_F(PrefsFile, PrefsReader) {
  struct Case {
    const char* text;
    bool ok;
    tesmir::Prefs want = {};
  };
  // An array fills the members by position and leaves the rest at their defaults, so [false,720]
  // still has 30 and "tesmir"; a sixth element is refused. Unknown keys are skipped, but null, a
  // wrong type, a repeated key or anything after the value refuses the whole text.
  const Case cases[] = {
      {"", false},
      {"\xEF\xBB\xBF{}", false},
      {" {} ", true},
      {R"({"auto_update":false})", true, {false, 1080, 30, true, "tesmir"}},
      {"[false,720]", true, {false, 720, 30, true, "tesmir"}},
      {R"([true,1080,60,false,"sony"])", true, {true, 1080, 60, false, "sony"}},
      {R"([true,1080,60,false,"sony",1])", false},
      {R"({"ps5_app":"SONY","x":{"y":[]}})", true, {true, 1080, 30, true, "SONY"}},
      {R"({"ps5_app":null})", false},
      {R"({"ps5_fps":-30})", false},
      {R"({"ps5_fps":30.5})", false},
      {R"({"fps30_done":"false"})", false},
      {R"({"auto_update":true,"auto_update":false})", false},
      {R"({} 1)", false},
      {"true", false},
  };
  for (const Case& c : cases) {
    auto r = tesmir::read_prefs(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    // Both conditions are needed: a failed result has no value to compare, and a refused case has
    // no expected one.
    if (r && c.ok) {
      EXPECT_EQ(*r, c.want) << c.text;
    }
  }
}

TEST_F(PrefsFile, LoadingMigratesOnceAndOtherwiseWritesNothing) {
  const fs::path path = tesmir::prefs_path(dir_);
  // No file, and an empty one: the defaults, nothing written.
  EXPECT_EQ(tesmir::load_prefs(dir_, env_), tesmir::Prefs{});
  EXPECT_TRUE(files().empty());

  // A missing fps30_done counts as true, so this short file needs no migration and keeps its text,
  // absent keys included.
  write(path, R"({"auto_update":false})");
  EXPECT_EQ(tesmir::load_prefs(dir_, env_), (tesmir::Prefs{false, 1080, 30, true, "tesmir"}));
  EXPECT_EQ(read(path), R"({"auto_update":false})") << "no migration, nothing written";

  // With fps30_done false, 60 is lowered to 30 and the flag turns true, which stops the next load
  // from migrating again. The rewrite also drops the unknown "gone" key.
  write(path, R"({"ps5_fps":60,"fps30_done":false,"ps5_app":"sony","gone":1})");
  const tesmir::Prefs migrated = tesmir::load_prefs(dir_, env_);
  EXPECT_EQ(migrated, (tesmir::Prefs{true, 1080, 30, true, "sony"}));
  EXPECT_EQ(read(path), tesmir::prefs_to_json(migrated));
  EXPECT_TRUE(log_.empty());

  // A file that exists but is empty is refused, unlike a missing one. It is renamed with the fixed
  // time, and no default file takes its place.
  write(path, "");
  EXPECT_EQ(tesmir::load_prefs(dir_, env_), tesmir::Prefs{});
  EXPECT_EQ(files(), (std::vector<std::string>{"tesmir-prefs.broken-1700000000.json"}));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_TRUE(log_[0].starts_with("[prefs] ")) << log_[0];
}

TEST_F(PrefsFile, WritePrefsReportsItsError) {
  ASSERT_TRUE(tesmir::write_prefs(dir_, {false, 1, 2, true, "sony"}));
  EXPECT_EQ(*tesmir::read_prefs(read(tesmir::prefs_path(dir_))), (tesmir::Prefs{false, 1, 2, true, "sony"}));
  // A folder with the file's name stands in the way, so the write has to fail and say which file
  // it was.
  fs::create_directories(dir_ / "file" / "tesmir-prefs.json" / "x");
  auto st = tesmir::write_prefs(dir_ / "file", {});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().text().starts_with("couldn't save tesmir-prefs.json: ")) << st.error().text();
}

TEST_F(PrefsFile, AccountReaderAndStoredName) {
  struct Case {
    const char* text;
    bool ok;
    const char* name = "";
  };
  const Case cases[] = {
      {"{}", true},
      {"[]", true},
      {R"(["Ali"])", true, "Ali"},
      {R"(["Ali","x"])", false},
      {R"({"name":"Ali","plan":{"pro":true}})", true, "Ali"},
      {R"({"name":42})", false},
      {R"({"name":null})", false},
      {R"({"name":"a","name":"b"})", false},
      {R"( {"name":"Ali"} )", true, "Ali"},
      {R"({"name":"Ali"}])", false},
      {"42", false},
  };
  for (const Case& c : cases) {
    auto r = tesmir::read_account(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r) {
      EXPECT_EQ(r->name, c.name) << c.text;
    }
  }

  EXPECT_EQ(tesmir::stored_account_name(dir_, env_), "");
  ASSERT_TRUE(tesmir::write_account(dir_, {"Ali"}));
  EXPECT_EQ(read(tesmir::account_path(dir_)), R"({"name":"Ali"})");
  EXPECT_EQ(tesmir::stored_account_name(dir_, env_), "Ali");
  // The log line may tell that the name was refused, but must not quote the stored value.
  write(tesmir::account_path(dir_), R"({"name":42})");
  EXPECT_EQ(tesmir::stored_account_name(dir_, env_), "");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_TRUE(log_[0].starts_with("[account] ")) << log_[0];
  EXPECT_EQ(log_[0].find("42"), std::string::npos) << log_[0];
  ASSERT_TRUE(tesmir::write_account(dir_, {"Sara"}));
  // Forgetting removes the current account file only; the copy set aside by the refused load above
  // stays.
  tesmir::forget_account(dir_);
  EXPECT_FALSE(fs::exists(tesmir::account_path(dir_)));
  EXPECT_TRUE(fs::exists(dir_ / "tesmir-account.broken-1700000000.json"));
}

}  // namespace
