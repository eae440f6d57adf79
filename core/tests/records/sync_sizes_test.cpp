// Content-sync state (sync-state.json) and text-size locks (text-sizes.json).
#include <gtest/gtest.h>

#include <filesystem>

#include "content_sync/state.h"
#include "engine/text_sizes.h"
#include "helpers.h"
#include "support/files.h"

namespace {

using content_sync::State;
using engine::PictureSize;
using engine::SizeLock;

std::filesystem::path temp_dir(const char* name) { return test_support::temp_dir("qv-records", name); }
using test_support::read_file;
using test_support::write_file;

// The state text may be an object or a positional array. Unknown keys are ignored and a missing
// `versions` means an empty map, though `null` in its place is an error.
TEST(SyncState, Reads) {
  for (const char* t : {"{}", "[]", R"({"versions":{},"extra":1})"}) {
    auto s = content_sync::state_from_text(t);
    ASSERT_TRUE(s) << t;
    EXPECT_TRUE(s->versions.empty());
  }
  // Repeats are judged by level: a key repeated inside the map keeps its last value, here "def",
  // while the struct field `versions` given twice is an error in the table below.
  auto dup = content_sync::state_from_text(R"({"versions":{"layout/games":"abc","layout/games":"def"}})");
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->versions.at("layout/games"), "def");
  EXPECT_EQ(content_sync::state_from_text(R"([{"a":"b"}])")->versions.at("a"), "b");
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"versions":{"layout/games":null}})", "invalid type: null, expected a string"},
      {R"({"versions":null})", "invalid type: null, expected a map"},
      {R"({"versions":{},"versions":{}})", "duplicate field `versions`"},
      {R"([{},{}])", "trailing characters"},
      {R"({} {})", "trailing characters"},
      {"7", "invalid type: integer `7`, expected struct State"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_sync::state_from_text(c.text).error().message, c.message) << c.text;
}

TEST(SyncState, GoldenTextSaveAndLoad) {
  EXPECT_EQ(content_sync::state_to_text(State{}), "{\n  \"versions\": {}\n}");
  // The keys go in out of order and come out sorted, "layout/games" before "layout/gta6".
  State s{{{"layout/gta6", "x-1"}, {"layout/games", "abc"}}};
  EXPECT_EQ(content_sync::state_to_text(s),
            "{\n  \"versions\": {\n    \"layout/games\": \"abc\",\n    \"layout/gta6\": \"x-1\"\n  }\n}");
  const auto dir = temp_dir("sync");
  const auto file = dir / "sync-state.json";
  EXPECT_EQ(content_sync::load_state(file), State{});
  ASSERT_FALSE(content_sync::save_state(file, s));
  EXPECT_EQ(content_sync::load_state(file), s);
  // state_from_text reports this null as an error, but load_state answers with an empty State: the
  // good state saved above does not linger.
  write_file(file, R"({"versions":{"a":null}})");
  EXPECT_EQ(content_sync::load_state(file), State{});
  // The byte 0xFF cannot occur in UTF-8, so this text is rejected too. A raw string would keep
  // \xff as four characters, hence the plain literal.
  write_file(file, "{\"versions\":{\"a\":\"\xff\"}}");
  EXPECT_EQ(content_sync::load_state(file), State{});
  std::filesystem::remove_all(dir);
}

// `locked` is required while `res` may be absent or null, which is why "{}" and "[]" fail here but
// pass for State.
TEST(SizeLockRecord, Reads) {
  auto empty = engine::size_lock_from_text(R"({"locked":{}})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, SizeLock{});
  // The integer 1 is accepted for a double, but not the reverse: 1920.0 is refused for a u32 in
  // the table below.
  auto res = engine::size_lock_from_text(R"({"locked":{"a":1},"res":[1920,1080]})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->locked.at("a"), 1.0);
  EXPECT_EQ(res->res, (PictureSize{1920, 1080}));
  EXPECT_FALSE(engine::size_lock_from_text(R"({"locked":{},"res":null})")->res);
  EXPECT_EQ(*engine::size_lock_from_text(R"([{"a":0.1}])"), (SizeLock{{{"a", 0.1}}, std::nullopt}));
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"{}", "missing field `locked`"},
      {"[]", "invalid length 0, expected struct SizeLock with 2 elements"},
      {R"({"locked":{},"res":[1920]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"locked":{},"res":[1920,1080,1]})", "trailing characters"},
      {R"({"locked":{},"res":[1920.0,1080]})", "invalid type: floating point `1920.0`, expected u32"},
      {R"({"locked":{},"res":[-1,1080]})", "invalid value: integer `-1`, expected u32"},
      {R"({"locked":{},"res":{"w":1}})", "invalid type: map, expected a tuple of size 2"},
      {R"({"locked":{"a":null}})", "invalid type: null, expected f64"},
      {R"({"locked":null})", "invalid type: null, expected a map"},
      {R"({"locked":{},"locked":{}})", "duplicate field `locked`"},
      {R"([{},null,1])", "trailing characters"},
      {R"({"locked":{}} {"locked":{}})", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::size_lock_from_text(c.text).error().message, c.message) << c.text;
}

TEST(SizeLockRecord, GoldenText) {
  // An unset `res` is written as null, not left out, and the reader takes null back as unset.
  EXPECT_EQ(engine::size_lock_to_text(SizeLock{}), "{\n  \"locked\": {},\n  \"res\": null\n}");
  SizeLock l{{{"a", 0.5}, {"b", 1.0}}, PictureSize{1920, 1080}};
  EXPECT_EQ(engine::size_lock_to_text(l),
            "{\n  \"locked\": {\n    \"a\": 0.5,\n    \"b\": 1.0\n  },\n  \"res\": [\n    1920,\n    1080\n  ]\n}");
  EXPECT_EQ(*engine::size_lock_from_text(engine::size_lock_to_text(l)), l);
  EXPECT_EQ(json::to_string(json::to_value(l)), R"({"locked":{"a":0.5,"b":1.0},"res":[1920,1080]})");
}

TEST(TextSizes, LoadFiltersAndSave) {
  const auto dir = temp_dir("sizes");
  const auto file = dir / "text-sizes.json";
  engine::TextSizes missing = engine::parse_text_sizes(file);
  EXPECT_TRUE(missing.lock.locked.empty());
  EXPECT_EQ(missing.path, file);

  // Loading drops unusable sizes one by one and keeps the rest: 0, -0.1, 0.7 and 1 go, 0.02 and
  // 0.5 stay.
  write_file(file, R"({"locked":{"a":0.02,"b":0,"c":0.7,"d":-0.1,"e":0.5,"f":1},"res":[1280,720]})");
  engine::TextSizes t = engine::parse_text_sizes(file);
  EXPECT_EQ(t.lock.locked, (std::map<std::string, double>{{"a", 0.02}, {"e", 0.5}}));
  EXPECT_EQ(t.lock.res, (PictureSize{1280, 720}));

  // The size 0.1 would pass the filter, so the empty result comes from the second value spoiling
  // the whole text.
  write_file(file, R"({"locked":{"a":0.1}} {"locked":{}})");  // a second JSON value
  EXPECT_TRUE(engine::parse_text_sizes(file).lock.locked.empty());
  write_file(file, "{}");
  EXPECT_TRUE(engine::parse_text_sizes(file).lock.locked.empty());

  ASSERT_FALSE(engine::save_text_sizes(t));
  EXPECT_EQ(read_file(file), engine::size_lock_to_text(t.lock));
  EXPECT_EQ(engine::parse_text_sizes(file).lock, t.lock);
  engine::TextSizes nowhere;
  nowhere.lock = t.lock;
  EXPECT_FALSE(engine::save_text_sizes(nowhere));  // no path: nothing written, no error
  // This test has not made "a" or "b", so the save has to create the parent directories.
  engine::TextSizes deep = t;
  deep.path = dir / "a" / "b" / "text-sizes.json";
  ASSERT_FALSE(engine::save_text_sizes(deep));
  EXPECT_TRUE(std::filesystem::exists(deep.path));
  std::filesystem::remove_all(dir);
}

TEST(TextSizes, PictureSizeChanges) {
  engine::TextSizes t;
  // A zero side is not taken as a picture size; the first real size is stored and reported as a
  // change.
  EXPECT_FALSE(engine::note_picture_size(t, 0, 1080));
  EXPECT_TRUE(engine::note_picture_size(t, 1920, 1080));
  EXPECT_EQ(t.lock.res, (PictureSize{1920, 1080}));
  t.lock.locked["a"] = 0.1;
  t.runs["b"].samples = {0.2};
  // Both sides differ by 4, which still counts as the same picture, so the lock stays.
  EXPECT_FALSE(engine::note_picture_size(t, 1924, 1076));
  EXPECT_EQ(t.lock.locked.size(), 1u);
  // The width is now 5 off 1920, so sizes and runs from the old picture are cleared. The stored
  // size must have stayed 1920x1080 through the previous call: measured from 1924x1076 the
  // differences would be 1 and 4, still within tolerance.
  EXPECT_TRUE(engine::note_picture_size(t, 1925, 1080));
  EXPECT_TRUE(t.lock.locked.empty());
  EXPECT_TRUE(t.runs.empty());
  EXPECT_EQ(t.lock.res, (PictureSize{1925, 1080}));
}

}  // namespace
