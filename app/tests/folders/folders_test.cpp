/*
 * Checks the folder rules, tree copy, opening of addresses and folders, moving of earlier folders
 * and forced settings, working on real files under the temp directory. Environment lookups,
 * program launches, renames and error lines go in as callables, so a test can answer, record or
 * refuse them without starting a program. Tests that need files take a directory of their own by
 * name and share none. The settings test is the exception to the injected environment: it sets a
 * real process variable, and its later steps build on the config left by earlier ones, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "config/load.h"
#include "folders/folders.h"
#include "folders/paths.h"
#include "folders/settings.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// The map sits behind a shared_ptr held by the lambda, so copies of the reader share it and the
// returned c_str() pointers live as long as one copy does. A missing name gives nullptr, as getenv
// does, while a name set to "" gives an empty string.
config::EnvReader env_of(std::map<std::string, std::string> vars) {
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(vars));
  return [shared](const char* name) -> const char* {
    auto it = shared->find(name);
    return it == shared->end() ? nullptr : it->second.c_str();
  };
}

// The process id keeps test runs going on at the same time apart; within one run only the name
// does, so two tests must not use the same one.
fs::path tmp(const char* name) {
  return test_support::fresh_dir(fs::temp_directory_path() / ("qv-folders-" + std::to_string(::getpid())) / name);
}

TEST(FolderRules, PicturesAndDocumentsFallBackToTheDataFolderWhichFallsBackToTheWorkingFolder) {
  // Each row holds the whole environment the reader knows. With APPDATA=/a and no Pictures,
  // snapshots land directly in the data folder, without the product level found under /p, while
  // the database stays under /d.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path data, snapshots, previews, db;
  } cases[] = {
      {"all set",
       {{"APPDATA", "/a"}, {"XDG_PICTURES_DIR", "/p"}, {"XDG_DOCUMENTS_DIR", "/d"}},
       "/a/com.tesmir.pc", "/p/Tesmir/snapshots", "/p/Tesmir/previews", "/d/Tesmir/translation-db"},
      {"no Pictures",
       {{"APPDATA", "/a"}, {"XDG_DOCUMENTS_DIR", "/d"}},
       "/a/com.tesmir.pc", "/a/com.tesmir.pc/snapshots", "/a/com.tesmir.pc/previews", "/d/Tesmir/translation-db"},
      {"APPDATA unset",
       {{"XDG_CONFIG_HOME", "/c"}},
       "/c/com.tesmir.pc", "/c/com.tesmir.pc/snapshots", "/c/com.tesmir.pc/previews",
       "/c/com.tesmir.pc/translation-db"},
      {"nothing known", {}, "./com.tesmir.pc", "./com.tesmir.pc/snapshots", "./com.tesmir.pc/previews",
       "./com.tesmir.pc/translation-db"},
  };
  for (const auto& c : cases) {
    const auto env = env_of(c.env);
    EXPECT_EQ(app::data_dir(env), c.data) << c.name;
    EXPECT_EQ(app::config_path(env), c.data / "config.json") << c.name;
    EXPECT_EQ(app::snapshots_dir(env), c.snapshots) << c.name;
    EXPECT_EQ(app::previews_dir(env), c.previews) << c.name;
    EXPECT_EQ(app::translation_db_dir(env), c.db) << c.name;
    // The model folder hangs off the data folder in every row, even when Documents is set, so it
    // needs no column of its own.
    EXPECT_EQ(app::local_model_dir(env), c.data / "models" / "opus-mt-en-ar") << c.name;
    // The collected paths must agree with the single functions given the same reader.
    const auto paths = app::app_paths(env);
    EXPECT_EQ(paths.data, c.data);
    EXPECT_EQ(paths.translation_db, c.db);
    EXPECT_EQ(paths.config, c.data / "config.json");
  }
}

TEST(CopyTree, ReproducesTwoLevelsAndReplacesAnExistingFile) {
  const fs::path d = tmp("copy");
  fs::create_directories(d / "src/a/b");
  test_support::write_file(d / "src/top.txt", "top");
  test_support::write_file(d / "src/a/mid.txt", "mid");
  test_support::write_file(d / "src/a/b/deep.txt", "deep");
  // The destination exists beforehand with one file that collides and one the source lacks. The
  // copy must merge: mid.txt goes from "old" to "mid", and mine.txt stays.
  fs::create_directories(d / "dst/a");
  test_support::write_file(d / "dst/a/mid.txt", "old");
  test_support::write_file(d / "dst/mine.txt", "kept");
  // A false result means success here, the reverse of open_folder below.
  EXPECT_FALSE(app::copy_dir_recursive(d / "src", d / "dst"));
  EXPECT_EQ(test_support::read_file(d / "dst/top.txt"), "top");
  EXPECT_EQ(test_support::read_file(d / "dst/a/mid.txt"), "mid");
  EXPECT_EQ(test_support::read_file(d / "dst/a/b/deep.txt"), "deep");
  EXPECT_EQ(test_support::read_file(d / "dst/mine.txt"), "kept");
  EXPECT_EQ(test_support::read_file(d / "src/a/mid.txt"), "mid");
  // A missing source has to be reported, not pass for an empty tree.
  EXPECT_TRUE(app::copy_dir_recursive(d / "missing", d / "dst2"));
}

TEST(ShellOpen, OnlyWebAddressesReachTheBrowserAsOneArgument) {
  std::vector<std::vector<std::string>> calls;
  // Program and arguments are flattened into one list, so an address split at its space ("a=b c")
  // would show as three entries instead of two.
  const app::Launcher stub = [&](const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> call{program};
    call.insert(call.end(), args.begin(), args.end());
    calls.push_back(call);
    return true;
  };
  struct Case {
    std::string text;
    bool opens;
  } cases[] = {
      {"https://tesmir.invalid/app", true},  {"http://192.168.1.4:8765/?a=b c", true},
      {"file:///etc/passwd", false},         {"/home/user/x.sh", false},
      {"javascript:alert(1)", false},        {"--help", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Without this, a launch recorded for the previous row would count against a refused one.
    calls.clear();
    const auto r = app::shell_open(c.text, stub);
    EXPECT_EQ(r.ok(), c.opens) << c.text;
    if (c.opens) {
      EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"xdg-open", c.text}}));
    } else {
      EXPECT_TRUE(calls.empty()) << c.text;
      EXPECT_EQ(r.error().text(), "could not open " + c.text);
    }
  }
  // A launcher that fails gives the same message as a refused address, so the text alone doesn't
  // tell the two apart.
  EXPECT_EQ(app::shell_open("https://x.invalid", [](auto&, auto&) { return false; }).error().text(),
            "could not open https://x.invalid");
}

TEST(OpenFolder, CreatesTheFolderOpensItAndRepliesItsPath) {
  const fs::path d = tmp("open");
  std::vector<std::string> seen;
  const app::Launcher stub = [&](const std::string& program, const std::vector<std::string>& args) {
    seen = {program};
    seen.insert(seen.end(), args.begin(), args.end());
    return true;
  };
  const auto r = app::open_folder(d / "Tesmir" / "snap shots", stub);
  // Stops the test on failure, since the next line dereferences the result.
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (d / "Tesmir" / "snap shots").string());
  EXPECT_TRUE(fs::is_directory(d / "Tesmir" / "snap shots"));
  EXPECT_EQ(seen, (std::vector<std::string>{"xdg-open", (d / "Tesmir" / "snap shots").string()}));

  // A regular file where the parent folder should be makes creating "sub" fail, and the launcher
  // must then not run at all.
  test_support::write_file(d / "file", "x");
  seen.clear();
  EXPECT_FALSE(app::open_folder(d / "file" / "sub", stub));
  EXPECT_TRUE(seen.empty());
  // This folder can be created, so the failure comes from the launcher alone.
  EXPECT_FALSE(app::open_folder(d / "other", [](auto&, auto&) { return false; }));
}

// A set of migration folders under one temp root. The constructor creates all but the data folder,
// because whether that one exists decides if an earlier folder is taken over.
struct Tree {
  fs::path root;
  app::MigrationFolders f;
  explicit Tree(const char* name) : root(tmp(name)) {
    f = {root / "appdata", root / "appdata" / "com.tesmir.pc", root / "Documents", root / "Pictures"};
    fs::create_directories(f.appdata);
    fs::create_directories(*f.documents);
    fs::create_directories(*f.pictures);
  }
  // The marker keeps the name its folder had when made, so after a move or copy its text still
  // tells where the content came from.
  void put(const fs::path& p) {
    fs::create_directories(p);
    test_support::write_file(p / "marker", p.filename().string());
  }
};

TEST(EarlierFolders, TheFirstEarlierProductWinsAndExistingFoldersAreLeftAlone) {
  {
    Tree t("both-old");
    t.put(t.f.appdata / "com.velbrook.app");
    t.put(t.f.appdata / "com.dunmarra.app");
    // Pictures holds only the second earlier name and it is still taken: the choice is made for
    // each folder separately, not once for all.
    t.put(*t.f.pictures / "Dunmarra");
    std::string err;
    app::migrate_old_folders(t.f, [&](const std::string& s) { err += s; });
    EXPECT_EQ(test_support::read_file(t.f.data / "marker"), "com.velbrook.app");
    EXPECT_TRUE(fs::exists(t.f.appdata / "com.dunmarra.app" / "marker"));
    // The chosen folder was renamed, so nothing is left under its earlier name.
    EXPECT_FALSE(fs::exists(t.f.appdata / "com.velbrook.app"));
    EXPECT_EQ(test_support::read_file(*t.f.pictures / "Tesmir" / "marker"), "Dunmarra");
    // With no earlier folder in Documents, no empty current one is made.
    EXPECT_FALSE(fs::exists(*t.f.documents / "Tesmir"));
    EXPECT_EQ(err, "");
  }
  {
    Tree t("current-exists");
    // Data and Pictures already exist under the current name and Documents does not, so only
    // Documents may change.
    t.put(t.f.data);
    t.put(t.f.appdata / "com.velbrook.app");
    t.put(*t.f.documents / "Velbrook");
    t.put(*t.f.pictures / "Tesmir");
    t.put(*t.f.pictures / "Velbrook");
    app::migrate_old_folders(t.f, [](const std::string&) {});
    EXPECT_EQ(test_support::read_file(t.f.data / "marker"), "com.tesmir.pc");
    EXPECT_TRUE(fs::exists(t.f.appdata / "com.velbrook.app" / "marker"));
    EXPECT_EQ(test_support::read_file(*t.f.documents / "Tesmir" / "marker"), "Velbrook");
    EXPECT_EQ(test_support::read_file(*t.f.pictures / "Tesmir" / "marker"), "Tesmir");
  }
}

TEST(EarlierFolders, AFailedRenameCopiesAndAFailedCopyPrintsItsLineAndGoesOn) {
  Tree t("fallbacks");
  t.put(t.f.appdata / "com.velbrook.app");
  t.put(*t.f.documents / "Velbrook");
  // Returns the error a real rename gives across file systems, which forces the copy path even
  // though everything here lies under one root.
  const auto refuse = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::cross_device_link); };
  std::string err;
  app::migrate_old_folders(t.f, [&](const std::string& s) { err += s; }, refuse);
  EXPECT_EQ(test_support::read_file(t.f.data / "marker"), "com.velbrook.app");
  EXPECT_TRUE(fs::exists(t.f.appdata / "com.velbrook.app" / "marker"));  // copied, not moved
  EXPECT_EQ(test_support::read_file(*t.f.documents / "Tesmir" / "marker"), "Velbrook");
  EXPECT_EQ(err, "");

  // A copy that fails: the destination's parent is a file.
  Tree u("copy-fails");
  u.put(u.f.appdata / "com.velbrook.app");
  u.put(*u.f.pictures / "Velbrook");
  fs::remove_all(*u.f.documents);
  // The data folder now lies below "blocker", a regular file, so no directory can be made there.
  u.f.data = u.root / "blocker" / "com.tesmir.pc";
  test_support::write_file(u.root / "blocker", "file");
  err.clear();
  app::migrate_old_folders(u.f, [&](const std::string& s) { err += s; }, refuse);
  // Only the start and the closing newline are checked; the reason in between is left open.
  EXPECT_TRUE(err.starts_with("could not copy " + (u.f.appdata / "com.velbrook.app").string() + " to " +
                              u.f.data.string() + ": "))
      << err;
  EXPECT_TRUE(err.ends_with("\n"));
  EXPECT_EQ(test_support::read_file(*u.f.pictures / "Tesmir" / "marker"), "Velbrook");  // the start went on
}

TEST(ForcedSettings, TheServiceValuesAreForcedAndSavedOnlyWhenSomethingChanged) {
  const fs::path d = tmp("forced");
  const fs::path path = d / "config.json";
  {
    // Two values differ from the forced ones, while the install id is already set and must
    // survive.
    config::Config c;
    c.engine = "deepl";
    c.target_lang = "ar";
    c.install_id = "kept-id";
    ASSERT_TRUE(config::save(c, path));
  }
  config::Config c = app::load_forced_settings(path);
  EXPECT_EQ(c.engine, "libre");
  EXPECT_EQ(c.libre_url, app::kMakerTranslateUrl);
  EXPECT_EQ(c.target_lang, "fa");
  EXPECT_EQ(c.ui_lang, "fa");
  EXPECT_EQ(c.install_id, "kept-id");
  // Read back from disk, because the checks above would also pass had the change stayed in memory.
  const config::Config saved = config::load(path);
  EXPECT_EQ(saved.engine, "libre");
  EXPECT_EQ(saved.libre_url, app::kMakerTranslateUrl);
  EXPECT_EQ(saved.target_lang, "fa");
  EXPECT_EQ(saved.ui_lang, "fa");

  // All four right, an install id, no upgrade mark: the file is not written again.
  const auto before = fs::last_write_time(path);
  const std::string text = test_support::read_file(path);
  // Moving the time back an hour exposes a rewrite that puts back the same bytes, or one that
  // falls within the clock's resolution.
  fs::last_write_time(path, before - std::chrono::hours(1));
  (void)app::load_forced_settings(path);
  EXPECT_EQ(fs::last_write_time(path), before - std::chrono::hours(1));
  EXPECT_EQ(test_support::read_file(path), text);

  // A kept source stays; a first start (no settings file) has none, and keeps none.
  EXPECT_EQ(c.window_title, config::Config{}.window_title);
  const fs::path fresh = d / "fresh" / "config.json";
  fs::create_directories(fresh.parent_path());
  // Looked at three ways: as the first start returns it, as it is on disk, and as a second start
  // returns it.
  EXPECT_EQ(app::load_forced_settings(fresh).window_title, "");
  EXPECT_EQ(config::load(fresh).window_title, "");
  EXPECT_EQ(app::load_forced_settings(fresh).window_title, "");

  // Frame saving alone is turned off without a save; a missing install id is made and saved.
  config::Config x = c;
  x.debug_save_frames = true;
  // The result tells whether a save is needed, not whether a field was touched: the flag is
  // cleared and the answer is still false.
  EXPECT_FALSE(app::force_service_settings(x));
  EXPECT_FALSE(x.debug_save_frames);
  x.install_id.clear();
  EXPECT_TRUE(app::force_service_settings(x));
  // The shape of a random UUID: 4 in the version place, then 8, 9, a or b for the variant.
  EXPECT_TRUE(std::regex_match(x.install_id,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << x.install_id;
  EXPECT_NE(app::new_install_id(), app::new_install_id());
  x.defaults_migrated = true;
  // The mark alone is reason enough to save, and it is cleared on the way.
  EXPECT_TRUE(app::force_service_settings(x));
  EXPECT_FALSE(x.defaults_migrated);

  // A test build's translation service in place of the maker's is forced like it, and the maker's comes back
  // without it.
  setenv("QUORVEL_TEST_TRANSLATE_URL", "http://127.0.0.1:9", 1);
  EXPECT_TRUE(app::force_service_settings(x));
  EXPECT_EQ(x.libre_url, "http://127.0.0.1:9");
  // A second call finds the override already in place, so the comparison is with the address now
  // in force, not with the constant.
  EXPECT_FALSE(app::force_service_settings(x));
  // The variable belongs to the whole process and would reach later tests if left set.
  unsetenv("QUORVEL_TEST_TRANSLATE_URL");
  EXPECT_TRUE(app::force_service_settings(x));
  EXPECT_EQ(x.libre_url, app::kMakerTranslateUrl);
}

}  // namespace
