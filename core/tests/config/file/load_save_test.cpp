// Loading config.json (byte-order marks, setting an unreadable file aside, the derived keys, the upgrades) and
// saving it (atomic, private, byte-stable), the redacted copy and the UTF-8 check.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/defaults.h"
#include "config/load.h"
#include "config/normalize.h"
#include "config/records.h"
#include "support/files.h"

using namespace config;
namespace fs = std::filesystem;

namespace {

// The same value is spelled out in the expected names below, such as
// config.broken-1700000000.json, so the two have to change together. Being fixed, it also puts two
// loads of one test in the same second.
constexpr std::uint64_t kNow = 1700000000;

// Tests that call this once per table row rely on getting an empty folder back under the same
// name: a set-aside file left by the row before would push the next one to a name ending in -1,
// and the expected path would be wrong.
fs::path fresh_dir(const std::string& name) { return test_support::appdata_dir("load-" + name); }
using test_support::read_file;

void write_file(const fs::path& p, const std::string& bytes, mode_t mode = 0644) {
  test_support::write_file(p, bytes);
  ::chmod(p.c_str(), mode);
}

using test_support::mode_of;

std::string fixture(const char* name) { return read_file(fs::path(QV_TEST_DATA_DIR) / name); }

// A clock fixed at kNow and a log that keeps its lines.
struct Recorder {
  std::vector<std::string> lines;
  // The log callback captures this, so a Recorder has to stay where it was built: a copy would go
  // on writing into the lines of the first one. The string_view is turned into a string of its
  // own, since the text it points at may be gone once the callback returns.
  FileEnv env{[] { return kNow; }, [this](std::string_view l) { lines.emplace_back(l); }};
};

// What a first start gives: the defaults with phone_bubble taken from phone_text, normalised.
Config first_start() {
  Config c = default_config();
  c.phone_bubble = c.phone_text;
  normalize(c);
  return c;
}

TEST(Load, MissingFileGivesNormalisedDefaultsAndWritesNothing) {
  const fs::path dir = fresh_dir("missing");
  Recorder rec;
  const Config c = load(dir / "config.json", rec.env);
  EXPECT_EQ(c, first_start());
  EXPECT_TRUE(c.phone_bubble.value_or(false));
  EXPECT_FALSE(c.unreadable_at_start);
  EXPECT_FALSE(c.defaults_migrated);
  EXPECT_TRUE(rec.lines.empty());
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(Load, ByteOrderMarksAreSkipped) {
  const fs::path dir = fresh_dir("bom");
  const std::string body = R"({"theme":"light","defaults_version":9})";
  for (int marks : {1, 2, 5}) {
    std::string text;
    // The mark is the three bytes EF BB BF, so five of them put fifteen bytes in front of the
    // opening brace. Skipping one mark and handing the rest to the JSON reader would pass the
    // first round of the loop and fail the other two.
    for (int i = 0; i < marks; ++i) text += "\xEF\xBB\xBF";
    write_file(dir / "config.json", text + body);
    Recorder rec;
    const Config c = load(dir / "config.json", rec.env);
    EXPECT_EQ(c.theme, "light") << marks;
    EXPECT_TRUE(rec.lines.empty()) << marks;
    EXPECT_TRUE(fs::exists(dir / "config.json"));
  }
}

struct Broken {
  const char* what;
  std::string bytes;
  std::string reason;  // as logged
};

// Every unreadable file (one that is not JSON, or not an object of settings) is moved aside under a name of its own,
// private, and one "[config]" line tells where; the line names positions and kinds, never text of the file. Every
// setting is reset.
TEST(Load, UnreadableFilesAreSetAside) {
  // The prefix takes six columns, so bracket 127 stands at column 6 + 127 = 133, where the read
  // stops: with the object as the first level, that bracket opens level 128. A reader without such
  // a limit could run out of stack on a million levels.
  const std::string deep = R"({"zz":)" + std::string(1000000, '[');
  // Positions in the UTF-8 errors are byte indexes from 0, those in the JSON errors are columns
  // from 1. In the first row sixteen bytes come before the FF byte, hence index 16. In the
  // trailing-text row the object ends at column 16, a space follows, and the first stray letter is
  // column 18. Under the known key the bracket at column 13 opens the list and the one at column
  // 14 stands where a string is expected, so the type error comes long before the depth limit.
  const std::vector<Broken> rows = {
      {"bad UTF-8", "{\"theme\":\"secret\xff\"}", "invalid UTF-8 sequence from index 16"},
      {"cut short", R"({"theme":"sk-secret","lan_port":80)", "EOF while parsing an object at line 1 column 34"},
      {"random bytes", std::string("\x93\x0f\xc7\x1b\xff\x00\x81", 7), "invalid UTF-8 sequence from index 0"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"trailing text", R"({"theme":"dark"} tok-secret)", "trailing characters at line 1 column 18"},
      {"not JSON", "<secret>", "expected value at line 1 column 1"},
      {"misspelt literal", "tok-secret", "expected ident at line 1 column 2"},
      {"a million levels under an unknown key", deep, "recursion limit exceeded at line 1 column 133"},
      {"a million levels under a known key", R"({"profiles":)" + std::string(1000000, '['),
       "invalid type: sequence, expected a string at line 1 column 14"},
  };
  for (const Broken& row : rows) {
    const fs::path dir = fresh_dir("broken");
    const fs::path path = dir / "config.json";
    write_file(path, row.bytes, 0644);
    Recorder rec;
    const Config c = load(path, rec.env);
    const fs::path aside = dir / "config.broken-1700000000.json";
    // The defaults, and where the old file went, for the main window to tell.
    Config expected = first_start();
    expected.set_aside_as = aside.string();
    EXPECT_EQ(c, expected) << row.what;
    // The flag stays clear because the move worked: with the old bytes kept elsewhere, the path is
    // free to be written, as the save at the end of the loop shows.
    EXPECT_FALSE(c.unreadable_at_start) << row.what;

    EXPECT_FALSE(fs::exists(path)) << row.what;
    EXPECT_EQ(read_file(aside), row.bytes) << row.what;
    EXPECT_EQ(mode_of(aside), 0600u) << row.what;
    ASSERT_EQ(rec.lines.size(), 1u) << row.what;
    EXPECT_EQ(rec.lines[0], "[config] " + path.string() + " could not be read (" + row.reason + "); kept as " +
                                aside.string())
        << row.what;
    // Several rows hold the word secret in a value, in trailing text or next to a broken byte, so
    // a reason that quoted the file would be caught here.
    EXPECT_EQ(rec.lines[0].find("secret"), std::string::npos) << row.what;

    // The set-aside file is not in the way of the next save.
    EXPECT_TRUE(save(c, path).ok()) << row.what;
    EXPECT_EQ(read_file(path), config_to_text(c)) << row.what;
  }
}

// A file that reads as JSON keeps every setting that reads: only the wrong ones take their defaults and are named for
// the notice, and the file is set aside as it was. A setting given twice keeps its last copy, as JSON readers do, and
// is named too. A file that is not JSON is handled as above, and what reads whole (an empty array, an unknown key) is
// taken as it is.
TEST(Load, AFileThatReadsAsJsonKeepsEverySettingThatReads) {
  struct Row {
    const char* what;
    std::string bytes;
    // Expected in alphabetical order and not in the order of the file: obs_page_port, style and
    // areas come back as areas, obs_page_port, style.
    std::vector<std::string> reset;  // named in the notice
    bool set_aside;
    std::function<void(const Config&)> kept;  // what of the file was kept
    std::vector<std::string> doubled = {};     // named in the notice, their last copy kept
  };
  const Config d = first_start();
  const std::vector<Row> rows = {
      {"cut short", R"({"theme":"light","lan_port":8080)", {}, true, [&](const Config& c) { EXPECT_EQ(c.theme, d.theme); }},
      {"random bytes", std::string("\xd7\x13\xfe\x80\x00\x41", 6), {}, true,
       [&](const Config& c) {
         Config without = c;
         without.set_aside_as.clear();
         EXPECT_EQ(without, d);
       }},
      {"empty", "", {}, true, [&](const Config& c) { EXPECT_EQ(c.theme, d.theme); }},
      {"an empty array", "[]", {}, false, [&](const Config& c) { EXPECT_EQ(c.theme, d.theme); }},
      {"a wrong type", R"({"theme":"light","lan_port":"notanumber","deepl_key":"sk-secret","lan_page":true})",
       {"lan_port"}, true,
       [&](const Config& c) {
         EXPECT_EQ(c.theme, "light");
         EXPECT_EQ(c.deepl_key, "sk-secret");
         EXPECT_TRUE(c.lan_page);
         EXPECT_EQ(c.lan_port, d.lan_port);
       }},
      {"an out-of-range number and a wrong nested value",
       R"({"obs_page_port":70000,"lan_port":9100,"style":{"font_size":"big"},"areas":5,"google_key":"g-secret"})",
       {"areas", "obs_page_port", "style"}, true,
       [&](const Config& c) {
         // Two kinds of error in one file: 70000 is above 65535, the highest port, and two other
         // values have the wrong type. A wrong value inside style resets style as a whole, and the
         // notice names the outer key.
         EXPECT_EQ(c.lan_port, 9100);
         EXPECT_EQ(c.google_key, "g-secret");
         EXPECT_EQ(c.obs_page_port, d.obs_page_port);
         EXPECT_EQ(c.style, d.style);
         EXPECT_EQ(c.areas, d.areas);
       }},
      {"an unknown key", R"({"theme":"light","no_such_setting":1})", {}, false,
       [&](const Config& c) { EXPECT_EQ(c.theme, "light"); }},
      {"a byte-order mark", "\xEF\xBB\xBF" R"({"theme":"light","lan_port":-1})", {"lan_port"}, true,
       [&](const Config& c) { EXPECT_EQ(c.theme, "light"); }},
      // Twice: the first copy wrong once reset every setting (ports, the LAN page, keys).
      {"a key twice, its first copy wrong",
       R"({"lan_port":"x","lan_page":true,"obs_page_port":9300,"deepl_key":"sk-secret","lan_port":9100})", {}, true,
       [&](const Config& c) {
         // A strict reader would refuse the second lan_port as a duplicate field. Here the last
         // copy, 9100, holds, the wrong first copy costs nothing, and the key is named as doubled
         // but not as reset.
         EXPECT_EQ(c.lan_port, 9100);
         EXPECT_TRUE(c.lan_page);
         EXPECT_EQ(c.obs_page_port, 9300);
         EXPECT_EQ(c.deepl_key, "sk-secret");
       },
       {"lan_port"}},
      {"a key twice, its last copy wrong", R"({"lan_port":9100,"theme":"light","lan_port":"x"})", {"lan_port"}, true,
       [&](const Config& c) {
         // The last copy decides even when it is wrong: the port goes to its default and not back
         // to the earlier 9100. The key is therefore named in both lists, reset and doubled.
         EXPECT_EQ(c.lan_port, d.lan_port);
         EXPECT_EQ(c.theme, "light");
       },
       {"lan_port"}},
      {"the same copy twice", R"({"libre_key":"tok-secret","libre_key":"tok-secret"})", {}, true,
       [&](const Config& c) { EXPECT_EQ(c.libre_key, "tok-secret"); }, {"libre_key"}},
      // A key and its other name are one setting: the later one holds, either way round.
      {"a key, then its other name", R"({"ps5_resolution":720,"stream_resolution":1080,"theme":"light"})", {}, true,
       [&](const Config& c) {
         // Both names end in the field ps5_resolution. The doubled list holds the spelling that
         // came last in the file: stream_resolution here, ps5_resolution in the row after.
         EXPECT_EQ(c.ps5_resolution, 1080);
         EXPECT_EQ(c.theme, "light");
       },
       {"stream_resolution"}},
      {"a name, then the key", R"({"stream_resolution":1080,"ps5_resolution":720})", {}, true,
       [&](const Config& c) { EXPECT_EQ(c.ps5_resolution, 720); }, {"ps5_resolution"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path dir = fresh_dir("partly");
    const fs::path path = dir / "config.json";
    write_file(path, row.bytes);
    Recorder rec;
    const Config c = load(path, rec.env);
    row.kept(c);
    EXPECT_EQ(c.reset_at_start, row.reset);
    EXPECT_EQ(c.doubled_at_start, row.doubled);
    EXPECT_FALSE(c.unreadable_at_start);
    const fs::path aside = dir / "config.broken-1700000000.json";
    if (!row.set_aside) {
      EXPECT_TRUE(c.set_aside_as.empty());
      EXPECT_TRUE(rec.lines.empty());
      EXPECT_EQ(read_file(path), row.bytes);
      continue;
    }
    EXPECT_EQ(c.set_aside_as, aside.string());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read_file(aside), row.bytes);  // as it was, the wrong values too
    EXPECT_EQ(mode_of(aside), 0600u);
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0].find("secret"), std::string::npos) << rec.lines[0];
    // Stopping after the word "invalid" lets both "invalid type" and "invalid value" match, so the
    // check holds for a word in place of a port and for a port out of range.
    for (const std::string& key : row.reset) EXPECT_NE(rec.lines[0].find(key + ": invalid "), std::string::npos);
    for (const std::string& key : row.doubled) {
      EXPECT_NE(rec.lines[0].find(key + ": given more than once, the last copy kept"), std::string::npos);
    }
    // The word sets two log forms apart: "could not be read whole (" when the file was read in
    // part, "could not be read (" when it was not JSON. Comparing two booleans checks both
    // directions, so a file that is not JSON must not get the partial wording.
    EXPECT_EQ(rec.lines[0].find(" whole ") != std::string::npos, !row.reset.empty() || !row.doubled.empty())
        << rec.lines[0];
  }
}

// The names tried are the plain one, then -1, -2 and so on until one is free. With two taken,
// "third" lands in -2, and the second load below finds three taken and goes on to -3.
TEST(Load, SettingAsideNeverReplacesAnEarlierCopy) {
  const fs::path dir = fresh_dir("clash");
  const fs::path path = dir / "config.json";
  write_file(dir / "config.broken-1700000000.json", "first");
  write_file(dir / "config.broken-1700000000-1.json", "second");
  write_file(path, "third");
  Recorder rec;
  load(path, rec.env);
  EXPECT_EQ(read_file(dir / "config.broken-1700000000.json"), "first");
  EXPECT_EQ(read_file(dir / "config.broken-1700000000-1.json"), "second");
  EXPECT_EQ(read_file(dir / "config.broken-1700000000-2.json"), "third");
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_NE(rec.lines[0].find("kept as " + (dir / "config.broken-1700000000-2.json").string()), std::string::npos);

  // A quick relaunch in the same second with a file broken again.
  write_file(path, "fourth");
  load(path, rec.env);
  EXPECT_EQ(read_file(dir / "config.broken-1700000000-3.json"), "fourth");
}

// Just the last extension is replaced: a.b.json keeps a.b, and a name without an extension gets
// .json all the same. The counter defaults to 0, which adds no suffix, while a time of 0 is
// written out.
TEST(Load, SetAsideNames) {
  EXPECT_EQ(broken_file_path("/d/config.json", 5), fs::path("/d/config.broken-5.json"));
  EXPECT_EQ(broken_file_path("/d/config.json", 5, 2), fs::path("/d/config.broken-5-2.json"));
  EXPECT_EQ(broken_file_path("/d/settings", 0), fs::path("/d/settings.broken-0.json"));
  EXPECT_EQ(broken_file_path("/d/a.b.json", 7), fs::path("/d/a.b.broken-7.json"));
}

// A file that cannot be moved aside (here every name is taken) is never written over in this run.
TEST(Load, FileThatCannotBeSetAsideIsNeverWrittenOver) {
  const fs::path dir = fresh_dir("stuck");
  const fs::path path = dir / "config.json";
  // These 1001 files, the plain name and the suffixes 1 to 1000, cover the names load tries before
  // it gives up. Raising that limit in the loader means raising it here, or the file would find a
  // free name and the test would no longer reach the refusal.
  for (unsigned n = 0; n <= 1000; ++n) write_file(broken_file_path(path, kNow, n), "taken");
  // The closing brace is missing, so nothing of this file is kept. The reason still names the
  // wrong type and not the missing end, because the read stops at the 5 in column 11.
  write_file(path, R"({"theme": 5, "lan_port": 9000)");
  Recorder rec;
  Config c = load(path, rec.env);
  EXPECT_TRUE(c.unreadable_at_start);
  EXPECT_FALSE(c.defaults_migrated);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0], "[config] " + path.string() +
                              " could not be read (invalid type: integer, expected a string at line 1 column 11) nor "
                              "kept aside (File exists): not saved over this time");
  // Read in part, the same.
  write_file(path, R"({"theme": 5, "lan_port": 9000})");
  rec.lines.clear();
  c = load(path, rec.env);
  EXPECT_TRUE(c.unreadable_at_start);
  EXPECT_EQ(c.lan_port, 9000);
  EXPECT_EQ(c.reset_at_start, std::vector<std::string>{"theme"});
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0], "[config] " + path.string() +
                              " could not be read whole (theme: invalid type: integer, expected a string): those "
                              "settings were reset to their defaults, the others kept, and it could not be kept aside "
                              "(File exists): not saved over this time");

  // The refusal travels in the record itself: a copy with an edited setting still carries
  // unreadable_at_start, so save turns it down and the one copy of the old bytes stays in place.
  Config copy = c;
  copy.theme = "light";
  const auto saved = save(copy, path);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text(),
            "the settings file couldn't be read when the app started: it isn't written over (restart the app)");
  EXPECT_EQ(read_file(path), R"({"theme": 5, "lan_port": 9000})");
  EXPECT_TRUE(redacted_copy(copy).unreadable_at_start);
}

TEST(Load, UnreadableFileIsSetAsideWithTheSystemError) {
  const fs::path dir = fresh_dir("folder");
  const fs::path path = dir / "config.json";
  fs::create_directories(path / "inside");  // reading a folder fails with the system's error text
  Recorder rec;
  const Config c = load(path, rec.env);
  EXPECT_FALSE(c.unreadable_at_start);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_NE(rec.lines[0].find("could not be read (Is a directory); kept as"), std::string::npos) << rec.lines[0];
  EXPECT_TRUE(fs::is_directory(dir / "config.broken-1700000000.json" / "inside"));
}

struct Derived {
  const char* what;
  std::string keys;
  // Compared with an optional in the record, so an unset timing_custom fails against false as
  // well: load has to fill it in, not leave it open.
  bool timing_custom;
  std::uint64_t interval_ms;
  bool phone_bubble;
};

// timing_custom and phone_bubble come back unset when the file lacks them; the loader derives them.
TEST(Load, TimingCustomAndPhoneBubbleAreDerived) {
  // At version 9 with the three area flags set, neither the upgrades nor the one-shot area steps
  // run. Otherwise the upgrade from version 5 or lower would reset the timing, the area steps
  // could change the phone switches, and the rows would no longer test the derivation alone.
  const std::string current =
      R"("defaults_version":9,"tesmir_lite_areas":true,"tesmir_lite_areas2":true,"tesmir_all_areas":true)";
  // Timing counts as own when it differs from 16, 80 and 300 in one value: a clear time of 301 is
  // enough. In the row with an explicit false, 33 would count as own, but the given false stands
  // and normalisation puts the interval back to 16. With null the flag is derived, and 33 stays.
  const std::vector<Derived> rows = {
      {"default timing", R"("interval_ms":16,"stable_ms":80,"clear_after_ms":300)", false, 16, true},
      {"own interval", R"("interval_ms":33,"stable_ms":80,"clear_after_ms":300)", true, 33, true},
      {"own clear time", R"("clear_after_ms":301)", true, 16, true},
      {"explicit false wins", R"("interval_ms":33,"timing_custom":false)", false, 16, true},
      {"null counts as absent", R"("interval_ms":33,"timing_custom":null)", true, 33, true},
      {"phone text off", R"("phone_text":false)", false, 16, false},
      {"phone bubble given", R"("phone_text":false,"phone_bubble":true)", false, 16, true},
  };
  for (const Derived& row : rows) {
    const fs::path dir = fresh_dir("derived");
    write_file(dir / "config.json", "{" + current + "," + row.keys + "}");
    Recorder rec;
    const Config c = load(dir / "config.json", rec.env);
    EXPECT_TRUE(rec.lines.empty()) << row.what;
    EXPECT_EQ(c.timing_custom, row.timing_custom) << row.what;
    EXPECT_EQ(c.interval_ms, row.interval_ms) << row.what;
    EXPECT_EQ(c.phone_bubble, row.phone_bubble) << row.what;
  }
}

TEST(Load, UpgradesRunOnceAndFlagTheRecord) {
  const fs::path dir = fresh_dir("migrated");
  const fs::path path = dir / "config.json";
  write_file(path, fixture("old_v3.json"));
  Recorder rec;
  const Config c = load(path, rec.env);
  EXPECT_TRUE(rec.lines.empty());
  EXPECT_TRUE(c.defaults_migrated);
  EXPECT_EQ(c.defaults_version, 9u);
  EXPECT_TRUE(save(c, path).ok());
  const Config again = load(path, rec.env);
  EXPECT_FALSE(again.defaults_migrated);
  // defaults_migrated tells of one load and does not come back from the file, so it is the single
  // field evened out before the records are compared.
  Config same = again;
  same.defaults_migrated = true;
  EXPECT_EQ(same, c);
}

TEST(Save, SaveLoadSaveGivesTheSameBytes) {
  for (const char* name : {"old_v3.json", "player.json"}) {
    const fs::path dir = fresh_dir("stable");
    const fs::path path = dir / "nested" / "folder" / "config.json";
    fs::create_directories(path.parent_path());
    write_file(path, fixture(name));
    Recorder rec;
    const Config first = load(path, rec.env);
    // Removing the whole tree makes save build both folder levels itself. It also takes away the
    // fixture's 0644 file, so the modes checked below come from save.
    fs::remove_all(dir / "nested");
    ASSERT_TRUE(save(first, path).ok()) << name;  // creates the missing folders
    const std::string bytes = read_file(path);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(dir / "nested"), 0700u);
    EXPECT_EQ(mode_of(dir / "nested" / "folder"), 0700u);
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
    EXPECT_NE(bytes.back(), '\n');
    EXPECT_EQ(bytes, config_to_text(first));

    const Config second = load(path, rec.env);
    ASSERT_TRUE(save(second, path).ok()) << name;
    EXPECT_EQ(read_file(path), bytes) << name;
    EXPECT_TRUE(rec.lines.empty()) << name;
    // One entry in the folder means that nothing used for writing is left next to config.json.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), {}), 1) << name;
  }
}

TEST(Save, ReplacesAPublicFileWithAPrivateOne) {
  const fs::path dir = fresh_dir("private");
  const fs::path path = dir / "config.json";
  // Writing into the existing file would keep its 0644, so ending with 0600 shows that a save over
  // an old file sets the mode too.
  write_file(path, "{}", 0644);
  ASSERT_TRUE(save(first_start(), path).ok());
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(Save, ReportsTheSystemError) {
  const fs::path dir = fresh_dir("save-error");
  // A plain file in the place of a folder fails with ENOTDIR whoever runs the test; a folder
  // without write permission would not stop root.
  write_file(dir / "file", "x");
  const auto saved = save(first_start(), dir / "file" / "config.json");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text(), "Not a directory");
}

TEST(RedactedCopy, EmptiesEverySecretAndKeepsTheRest) {
  Config c = first_start();
  // The same ten fields are listed again below for the expected record. A new secret setting
  // belongs in both lists: left out, it would be empty in both records and the comparison would
  // say nothing about it.
  for (std::string* s : {&c.deepl_key, &c.azure_key, &c.google_key, &c.libre_key, &c.claude_key, &c.openai_key,
                         &c.snap_azure_key, &c.snap_gemini_key, &c.obs_password, &c.install_id}) {
    *s = "secret";
  }
  c.azure_region = "westeurope";
  c.libre_url = "https://mt.example";
  c.snap_azure_endpoint = "https://vision.example";
  c.low_end_pc = true;
  c.defaults_migrated = true;
  const Config r = redacted_copy(c);
  EXPECT_EQ(config_to_text(r).find("secret"), std::string::npos);
  Config want = c;
  for (std::string* s : {&want.deepl_key, &want.azure_key, &want.google_key, &want.libre_key, &want.claude_key,
                         &want.openai_key, &want.snap_azure_key, &want.snap_gemini_key, &want.obs_password,
                         &want.install_id}) {
    s->clear();
  }
  EXPECT_EQ(r, want);
  EXPECT_EQ(c.deepl_key, "secret");
}

TEST(Utf8, FirstInvalidByte) {
  // The offset is that of the first byte of the bad sequence, not of the byte that shows it to be
  // bad: E2 82 followed by a space is reported at 3, where E2 stands, and not at 5. In the row of
  // twenty letters, two steps of eight cover 16 bytes and four more letters pass before FF at 20.
  // F5 cannot start a sequence, since its code point would lie above U+10FFFF.
  const struct {
    std::string bytes;
    std::optional<std::size_t> at;
  } rows[] = {
      {"", std::nullopt},
      {"plain ascii text that is longer than eight bytes", std::nullopt},
      {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xE2\x80\x8C \xF0\x9F\x8E\xAE \xEF\xBB\xBF", std::nullopt},
      {"\xF4\x8F\xBF\xBF", std::nullopt},                      // U+10FFFF
      {"abcdefghijklmnopqrst\xFF", 20},                        // after the eight-byte steps
      {"\x80", 0},                                             // lone continuation byte
      {"a\xC0\x80", 1},                                        // overlong NUL
      {"ab\xE0\x80\x80", 2},                                   // overlong three-byte form
      {"\xED\xA0\x80", 0},                                     // surrogate
      {"\xF4\x90\x80\x80", 0},                                 // above U+10FFFF
      {"\xF0\x80\x80\x80", 0},                                 // overlong four-byte form
      {"ok \xE2\x82", 3},                                      // cut sequence at the end
      {"ok \xE2\x82 more text", 3},                            // cut sequence in the middle
      {"\xF5\x80\x80\x80", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(utf8_error_offset(row.bytes), row.at) << row.bytes;
}

TEST(LoggableReadError, NamesTheKindOfTheValueOnly) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {R"(invalid type: string "tok, expected u16 at line 1 column 2", expected u16 at line 3 column 9)",
       "invalid type: string, expected u16 at line 3 column 9"},
      {"invalid type: integer `5`, expected a string at line 1 column 2",
       "invalid type: integer, expected a string at line 1 column 2"},
      {"invalid type: floating point `1.5`, expected u16", "invalid type: floating point, expected u16"},
      {"invalid value: integer `70000`, expected u16", "invalid value: integer, expected u16"},
      {"invalid type: boolean `true`, expected a string", "invalid type: boolean, expected a string"},
      {"invalid type: null, expected struct Config at line 1 column 4",
       "invalid type: null, expected struct Config at line 1 column 4"},
      {"invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
      {"duplicate field `theme` at line 1 column 20", "duplicate field `theme` at line 1 column 20"},
      {"EOF while parsing an object at line 9 column 1", "EOF while parsing an object at line 9 column 1"},
  };
  for (const auto& row : rows) EXPECT_EQ(loggable_read_error(row.in), row.out) << row.in;
}

}  // namespace

