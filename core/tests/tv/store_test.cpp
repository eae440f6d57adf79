// The paired TV store in a temporary data folder: loading tvs.json, the changes and what each writes, the key checks,
// the seen list's "online", and a save that fails.
#include "tv/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_clock.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::write_file;
using tv::PairedTv;

// Each test gets a folder named from the process id and the test's name, so tests running side by
// side keep separate tvs.json files. The store reads its time from the fixture's TestClock, so a
// test moves time by hand instead of sleeping. The constructor does not load a list; a test that
// expects saves must call load_list first, because that call gives the store its file.
class TvStoreTest : public ::testing::Test {
 protected:
  TvStoreTest()
      : dir(test_support::fresh_dir(fs::temp_directory_path() /
                                    ("tv_store_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name()))),
        file(dir / "tvs.json"),
        store(clock.clock()) {}
  ~TvStoreTest() override { fs::remove_all(dir); }

  // Ids in the order list_view reports them, so a comparison checks the order of the entries as
  // well as which ones are there.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& v : tv::list_view(store)) out.push_back(v.id);
    return out;
  }

  // Members are built in this order: file is made from dir, and store takes its clock from clock,
  // so each must stand after what it uses.
  fs::path dir;
  fs::path file;
  test_support::TestClock clock;
  tv::TvStore store;
};

TEST_F(TvStoreTest, LoadKeepsWhatTheFileHolds) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<PairedTv> want;
  };
  // An entry with an empty token is dropped alone and its neighbours stay, while a document of the
  // wrong shape, or one with a field of the wrong type, gives an empty list.
  const Case cases[] = {
      {"empty token dropped", R"([{"id":"a","name":"A","token":""},{"id":"b","name":"B","token":"kb"}])",
       {{"b", "B", "kb", false}}},
      {"only entry without token", R"([{"id":"a","name":"A","token":""}])", {}},
      {"no off is on; off read", R"([{"id":"a","name":"A","token":"ka"},{"id":"b","name":"B","token":"kb","off":true}])",
       {{"a", "A", "ka", false}, {"b", "B", "kb", true}}},
      {"an object", R"({"id":"a","name":"A","token":"ka"})", {}},
      {"not JSON", "[{", {}},
      {"a field of another type", R"([{"id":"a","name":"A","token":7}])", {}},
  };
  for (const Case& c : cases) {
    // The same store is loaded again for every row, so the rows also show that a load replaces the
    // old list: b from the first row must be gone in the second.
    write_file(file, c.bytes);
    tv::load_list(store, file);
    // The lock ends with each pass of the loop, before the next load_list replaces the list it
    // guards.
    base::MutexLock lock(store.paired.m);
    EXPECT_EQ(store.paired.value, c.want) << c.what;
  }
  fs::remove(file);
  tv::load_list(store, file);
  EXPECT_TRUE(tv::list_view(store).empty());
  EXPECT_FALSE(fs::exists(file));  // loading writes nothing
}

TEST_F(TvStoreTest, ChangesAreSavedPrettyWithOffOnlyWhenSwitchedOff) {
  tv::load_list(store, file);
  tv::add_paired(store, {"tv-1", "Living room", "k1", false});
  tv::add_paired(store, {"tv-2", "Bedroom", "k2", false});
  tv::add_paired(store, {"tv-3", "Kitchen", "k3", false});
  EXPECT_TRUE(tv::set_on(store, "tv-2", false));
  // The whole text is compared, so indentation, the order id, name, token, and the missing newline
  // after the last bracket are all fixed here. Only tv-2 carries "off".
  EXPECT_EQ(read_file(file),
            "[\n"
            "  {\n    \"id\": \"tv-1\",\n    \"name\": \"Living room\",\n    \"token\": \"k1\"\n  },\n"
            "  {\n    \"id\": \"tv-2\",\n    \"name\": \"Bedroom\",\n    \"token\": \"k2\",\n    \"off\": true\n  },\n"
            "  {\n    \"id\": \"tv-3\",\n    \"name\": \"Kitchen\",\n    \"token\": \"k3\"\n  }\n"
            "]");
  // The file holds the TVs' keys, so only its owner may read or write it.
  EXPECT_EQ(test_support::mode_of(file), 0600u);
  // Only tvs.json is left in the folder: no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A listed id added again replaces its entry and moves to the end.
  tv::add_paired(store, {"tv-1", "Hall", "k4", false});
  EXPECT_EQ(ids(), (std::vector<std::string>{"tv-2", "tv-3", "tv-1"}));
  // The old key goes with the replaced entry: tv-1 now answers to k4 alone.
  EXPECT_FALSE(tv::is_connected(store, "k1"));
  EXPECT_TRUE(tv::is_connected(store, "k4"));

  ASSERT_TRUE(tv::remove(store, "tv-3"));
  // The entry is found by its token. k4 belongs to the re-added tv-1, so with tv-3 already removed
  // only tv-2 is left in the file.
  EXPECT_TRUE(tv::forget_token(store, "k4"));
  EXPECT_EQ(read_file(file), "[\n  {\n    \"id\": \"tv-2\",\n    \"name\": \"Bedroom\",\n    \"token\": \"k2\",\n"
                             "    \"off\": true\n  }\n]");
  ASSERT_TRUE(tv::remove(store, "tv-2"));
  // Removing the last TV writes an empty JSON list; the file is neither deleted nor left blank.
  EXPECT_EQ(read_file(file), "[]");
}

TEST_F(TvStoreTest, NoChangeWritesNothing) {
  write_file(file, R"([{"id":"a","name":"A","token":"ka","off":true}])");
  tv::load_list(store, file);
  // The file's bytes as they were written, so a rewrite would show as the pretty form.
  const std::string before = read_file(file);
  const auto time_before = fs::last_write_time(file);
  // The time is moved an hour back so that a rewrite shows even where file times are coarse. It is
  // then read back, because the file system may round the value it was given.
  fs::last_write_time(file, time_before - 1h);
  const auto stamped = fs::last_write_time(file);

  // The result says whether the id is listed, not whether anything changed: true here although the
  // switch already stood at off.
  EXPECT_TRUE(tv::set_on(store, "a", false));  // already off
  EXPECT_FALSE(tv::set_on(store, "nobody", true));
  EXPECT_FALSE(tv::remove(store, "nobody"));
  EXPECT_FALSE(tv::forget_token(store, "kz"));
  EXPECT_FALSE(tv::forget_token(store, ""));
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(fs::last_write_time(file), stamped);

  EXPECT_TRUE(tv::set_on(store, "a", true));
  // A real change does rewrite the file, which shows that the comparisons above would have noticed
  // a save.
  EXPECT_NE(read_file(file), before);
  EXPECT_TRUE(tv::is_switched_on(store, "ka"));
}

TEST_F(TvStoreTest, NothingIsSavedBeforeTheListIsLoaded) {
  // Without load_list the store has been given no file, so the TV is connected in memory and the
  // folder stays empty.
  tv::add_paired(store, {"a", "A", "ka", false});
  EXPECT_TRUE(tv::is_connected(store, "ka"));
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(TvStoreTest, KeyChecks) {
  tv::load_list(store, file);
  tv::add_paired(store, {"a", "A", "ka", false});
  tv::add_paired(store, {"b", "B", "kb", true});

  EXPECT_FALSE(tv::is_connected(store, ""));
  // Keys match only as a whole: "k" is a prefix of "ka" and "kaa" extends it, and both are
  // refused.
  EXPECT_FALSE(tv::is_connected(store, "k"));
  EXPECT_FALSE(tv::is_connected(store, "kaa"));
  // A TV that is switched off is still connected; the two answers are independent.
  EXPECT_TRUE(tv::is_connected(store, "kb"));
  EXPECT_TRUE(tv::is_switched_on(store, "ka"));
  EXPECT_FALSE(tv::is_switched_on(store, "kb"));
  // A key that belongs to no paired TV counts as switched on. The answer therefore means "not
  // switched off" and does not replace is_connected.
  EXPECT_TRUE(tv::is_switched_on(store, "unknown"));
  EXPECT_TRUE(tv::is_switched_on(store, ""));

  // An empty device key matches nothing, not even the empty token.
  for (const char* token : {"", "ka", "device"}) EXPECT_FALSE(tv::is_device_key(store, token)) << token;
  tv::set_device_key(store, "device");
  EXPECT_TRUE(tv::is_device_key(store, "device"));
  EXPECT_TRUE(tv::is_connected(store, "device"));
  EXPECT_FALSE(tv::is_device_key(store, "ka"));
  EXPECT_FALSE(tv::forget_token(store, "device"));  // connected, but no paired TV to remove
}

TEST_F(TvStoreTest, OnlineWhileSeenWithinSixWholeSeconds) {
  tv::load_list(store, file);
  tv::add_paired(store, {"a", "A", "ka", false});
  tv::add_paired(store, {"b", "B", "kb", true});
  tv::mark_seen(store, "ka");
  tv::mark_seen(store, "nobody");
  auto views = [&] { return tv::list_view(store); };
  EXPECT_EQ(views(), (std::vector<tv::TvView>{{"a", "A", true, true}, {"b", "B", false, false}}));
  // The age is counted in whole seconds and must stay below six: 5999 ms counts as 5, so the TV is
  // online, and one millisecond more makes 6, so it is not.
  clock.advance(5999ms);
  EXPECT_TRUE(views()[0].online);
  clock.advance(1ms);
  EXPECT_FALSE(views()[0].online);
  tv::mark_seen(store, "ka");  // the newer time replaces the entry
  EXPECT_TRUE(views()[0].online);
  // One entry is left: the second mark for "ka" replaced the first, and "nobody", which is no
  // paired key, left none.
  base::MutexLock lock(store.seen.m);
  EXPECT_EQ(store.seen.value.size(), 1u);
}

TEST_F(TvStoreTest, AFailedSaveIsReportedWithoutTheKeyAndTheChangeStays) {
  // The data folder's place is taken by a file, so nothing can be written below it.
  write_file(dir / "blocked", "");
  // A path below a regular file cannot be created whatever the user's rights, so the save fails
  // even for root, which permission bits would not ensure.
  const fs::path blocked = dir / "blocked" / "tvs.json";
  tv::load_list(store, blocked);
  ::testing::internal::CaptureStderr();
  tv::add_paired(store, {"a", "A", "secret-key-123", false});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The report is a single line that starts with the module's tag and names the file, but must not
  // contain the token being saved.
  EXPECT_EQ(err.rfind("[tv] ", 0), 0u) << err;
  EXPECT_NE(err.find("tvs.json"), std::string::npos) << err;
  EXPECT_EQ(err.find("secret-key-123"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_TRUE(tv::is_connected(store, "secret-key-123"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
