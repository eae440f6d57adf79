// The whole-map download: its routes, the job with its four workers against the scripted service, the record, and
// the tile ranges walked without a list.
#include <atomic>
#include <climits>
#include <thread>

#include "json/writer.h"
#include "map_test.h"
#include "text_routines/text_routines.h"

namespace map_test {
namespace {

using tesmir_map::Answer;

// "dl/start?g=...&n=...&z=..." with the ranges URL-encoded as the page sends them.
std::string start_path(std::string_view map, std::uint64_t n, std::string_view ranges) {
  // The count and the ranges travel separately, so a test has to keep them in step: [[5,0,9,0,9]]
  // is 10 columns by 10 rows and goes with 100.
  return "/dl/start?g=" + std::string(map) + "&n=" + std::to_string(n) + "&mb=1&z=" +
         tesmir_map::percent_encode(ranges);
}

// Watches the job from outside, through the state route and the files in the cache, since the work
// runs on other threads.
class DownloadTest : public MapTest {
 protected:
  // Waits until the job is no longer running (or 60 s passed).
  bool wait_idle(std::string_view map) {
    // 6000 rounds of 10 ms make the 60 s. A job that never started also counts as idle, so the
    // tests check the answer to the start first.
    for (int i = 0; i < 6000; ++i) {
      const json::Value s = ask_json("/dl/state?g=" + std::string(map));
      if (const auto* r = s.find("running"); r && r->is_bool() && !*r->as_bool()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // A missing or broken record gives an empty value, so the comparison in the test fails instead
  // of an empty result being read.
  json::Value record(std::string_view map) {
    auto v = json::parse(test_support::read_file(cache / ("dl-" + std::string(map) + ".json")));
    return v ? *v : json::Value();
  }
  // The suffix decides what the file means: ".tsm" is a stored tile, ".none" a marker for a tile
  // the service doesn't have. The content plays no part in whether it counts as present.
  void put_tile(const std::string& name, std::string_view suffix) {
    fs::create_directories((cache / name).parent_path());
    test_support::write_file(cache / (name + std::string(suffix)), "x");
  }
};

// The refused ids are 1 and 13 characters long, or hold a capital, a hyphen or an encoded slash.
// The id becomes part of file and folder names, so "gta6/.." must not get through. Each route
// refuses in its own way: 403 for a start, 404 for the state, 409 for a drop.
TEST_F(DownloadTest, MapIdsAndKeysOfTheRoutes) {
  for (const char* bad : {"a", "abcdefghijklm", "Gta6", "gt-a", "", "gta6%2F.."}) {
    SCOPED_TRACE(bad);
    const std::string g(bad);
    EXPECT_EQ(ask(start_path(g, 1, "[]")), (Answer{403, "text/plain", ""}));
    EXPECT_EQ(ask("/dl/state?g=" + g), (Answer{404, "text/plain", ""}));
    EXPECT_EQ(ask("/dl/drop?g=" + g), (Answer{409, "text/plain", ""}));
  }
  EXPECT_EQ(ask("/dl/state"), (Answer{404, "text/plain", ""}));  // no "g"
  EXPECT_EQ(ask(start_path("gta6", 1, "[]"), ""), (Answer{403, "text/plain", ""}));
  EXPECT_EQ(ask("/dl/other?g=gta6"), (Answer{404, "text/plain", ""}));
  // Stopping is accepted even when no job runs.
  EXPECT_EQ(ask("/dl/stop").body, "{\"ok\":true}");
  // 2 and 12 bytes are map ids; the state of a map never downloaded is all empty.
  EXPECT_EQ(json::to_string(ask_json("/dl/state?g=ab")),
            "{\"done\":false,\"error\":\"\",\"free\":-1,\"got\":0,\"running\":false,\"total\":0}");
  EXPECT_EQ(ask("/dl/state?g=abcdefghijkl").status, 200);
  EXPECT_EQ(service.request_count(), 0u);
}

// The total of 4 comes from 2 columns by 2 rows; the range at zoom 21 adds nothing because that
// level is left out. The marker counts toward "got" like a tile.
TEST_F(DownloadTest, EveryTilePresentIsDoneAtOnce) {
  // Zoom 3, columns 1-2, rows 4-5: tiles and markers (of any age) count as present.
  put_tile("t/gta6/3/1/4", ".tsm");
  put_tile("t/gta6/3/1/5", ".none");
  put_tile("t/gta6/3/2/4", ".tsm");
  put_tile("t/gta6/3/2/5", ".tsm");
  EXPECT_EQ(ask(start_path("gta6", 4, "[[3,1,2,4,5],[21,0,0,0,0]]")).body, "{\"ok\":true}");
  ASSERT_TRUE(wait_idle("gta6"));
  EXPECT_EQ(json::to_string(record("gta6")), "{\"done\":true,\"got\":4,\"total\":4}");
  EXPECT_EQ(json::to_string(ask_json("/dl/state?g=gta6")),
            "{\"done\":true,\"error\":\"\",\"free\":-1,\"got\":4,\"running\":false,\"total\":4}");
  EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(DownloadTest, MissingTilesAreFetchedAndMarked) {
  put_tile("t/gta6/2/0/0", ".tsm");
  service.handle([](const test_support::Recorded& r) {
    // Rows ending in 1 are answered with 404. The other answers repeat the request's path, so a
    // file's content shows which tile was written to it.
    return r.path.ends_with("/1") ? test_support::Reply{.status = 404} : test_support::Reply{.body = r.path};
  });
  EXPECT_EQ(ask(start_path("gta6", 4, "[[2,0,1,0,1]]")).body, "{\"ok\":true}");
  ASSERT_TRUE(wait_idle("gta6"));
  EXPECT_EQ(json::to_string(record("gta6")), "{\"done\":true,\"got\":4,\"total\":4}");
  // Of the four tiles one is already there, so three are requested. The two 404 answers become
  // markers and still count as got, which is why the job ends as done.
  EXPECT_EQ(service.request_count(), 3u);
  EXPECT_EQ(test_support::read_file(cache / "t/gta6/2/1/0.tsm"), "/map/t/gta6/2/1/0");
  EXPECT_TRUE(fs::exists(cache / "t/gta6/2/0/1.none"));
  EXPECT_TRUE(fs::exists(cache / "t/gta6/2/1/1.none"));
  for (const auto& r : service.requests()) EXPECT_EQ(*r.header("User-Agent"), "tesmir-pc/0.2.16");
}

TEST_F(DownloadTest, OneJobAtATimeAndStop) {
  auto o = options();
  o.long_timeout = 60s;  // the service holds its answers until released
  maps_ = std::make_unique<tesmir_map::MapServer>(o);
  std::atomic<bool> release{false};
  service.handle([&](const test_support::Recorded&) {
    // The wait is bounded at 2000 times 5 ms, about 10 s. That stays under the 60 s timeout set
    // above, so a held answer doesn't turn into a failed fetch.
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(5ms);
    return test_support::Reply{.body = "t"};
  });
  EXPECT_EQ(ask(start_path("gta6", 100, "[[5,0,9,0,9]]")).body, "{\"ok\":true}");
  // Once a request has arrived, a worker is surely busy, so the job can't end during the checks
  // that follow.
  ASSERT_TRUE(service.wait_requests(1));
  // A second start, for this map or another, changes nothing.
  EXPECT_EQ(ask(start_path("rdr2", 7, "[[1,0,0,0,0]]")).body, "{\"ok\":false}");
  EXPECT_EQ(ask(start_path("gta6", 7, "[]")).body, "{\"ok\":false}");
  const json::Value running = ask_json("/dl/state?g=gta6");
  EXPECT_EQ(*running.find("running")->as_bool(), true);
  EXPECT_EQ(*running.find("total")->as_u64(), 100u);
  EXPECT_EQ(*ask_json("/dl/state?g=rdr2").find("running")->as_bool(), false);
  // Dropping the running map is refused and deletes nothing.
  put_tile("t/gta6/9/9/9", ".tsm");
  EXPECT_EQ(ask("/dl/drop?g=gta6").status, 409);
  EXPECT_TRUE(fs::exists(cache / "t/gta6/9/9/9.tsm"));

  // The stop has to come before the release; the other way round, the workers could fetch many
  // more tiles, or all of them, before they see it.
  EXPECT_EQ(ask("/dl/stop").body, "{\"ok\":true}");
  release = true;
  ASSERT_TRUE(wait_idle("gta6"));
  const json::Value state = ask_json("/dl/state?g=gta6");
  EXPECT_EQ(*state.find("done")->as_bool(), false);
  EXPECT_EQ(*state.find("error")->as_string(), "");
  EXPECT_LT(*state.find("got")->as_u64(), 100u);
  // The bound allows two fetches for each of the four workers.
  EXPECT_LE(service.request_count(), 8u);  // the workers finished their fetch and stopped
  EXPECT_EQ(*record("gta6").find("done")->as_bool(), false);

  // A new start runs again (the stop flag is cleared) and skips what is present.
  release = true;
  EXPECT_EQ(ask(start_path("gta6", 100, "[[5,0,9,0,9]]")).body, "{\"ok\":true}");
  ASSERT_TRUE(wait_idle("gta6"));
  // The count of 100 includes the tiles left by the stopped run, which are found in the cache and
  // not fetched again.
  EXPECT_EQ(json::to_string(record("gta6")), "{\"done\":true,\"got\":100,\"total\":100}");
}

// The 400 tiles leave plenty of work, so the job ends because of the failures and not because it
// runs out of tiles.
TEST_F(DownloadTest, ThirtyFailuresInARowEndTheJob) {
  service.reply({.status = 503});
  EXPECT_EQ(ask(start_path("gta6", 400, "[[6,0,19,0,19]]")).body, "{\"ok\":true}");
  ASSERT_TRUE(wait_idle("gta6"));
  const json::Value state = ask_json("/dl/state?g=gta6");
  EXPECT_EQ(*state.find("error")->as_string(), tesmir_map::kCutOffText);
  EXPECT_EQ(*state.find("got")->as_u64(), 0u);
  EXPECT_GE(service.request_count(), 30u);
  // Workers that are already fetching when the count reaches 30 still finish, so a few requests
  // more than 30 are allowed.
  EXPECT_LE(service.request_count(), 34u);  // the four workers see the count pass 29
  // Each failure rested a second (recorded, not slept).
  const auto waits = recorded_waits();
  // One wait of 1000 ms for each request. The cast is there because the standard count is signed
  // and the request count isn't.
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000ms), static_cast<long>(service.request_count()));
  EXPECT_EQ(json::to_string(record("gta6")), "{\"done\":false,\"got\":0,\"total\":400}");

  // The state of another map comes from its record; the job's error belongs to its own map.
  fs::create_directories(cache);
  test_support::write_file(cache / "dl-rdr2.json", "{\"done\":true,\"got\":5,\"total\":7}");
  EXPECT_EQ(json::to_string(ask_json("/dl/state?g=rdr2")),
            "{\"done\":true,\"error\":\"\",\"free\":-1,\"got\":5,\"running\":false,\"total\":7}");
  // A field of the wrong type falls back to its default: 1 is no bool, -5 is negative and 7.5 is
  // no integer. Text that isn't JSON, or JSON that isn't an object, reads like a map that was
  // never downloaded.
  for (const char* broken : {"{\"done\":1,\"got\":-5,\"total\":7.5}", "not json", "[1]"}) {
    test_support::write_file(cache / "dl-rdr2.json", broken);
    EXPECT_EQ(json::to_string(ask_json("/dl/state?g=rdr2")),
              "{\"done\":false,\"error\":\"\",\"free\":-1,\"got\":0,\"running\":false,\"total\":0}")
        << broken;
  }
  // A new start clears the error.
  service.reply({.body = "t"});
  EXPECT_EQ(ask(start_path("gta6", 1, "[[0,0,0,0,0]]")).body, "{\"ok\":true}");
  ASSERT_TRUE(wait_idle("gta6"));
  EXPECT_EQ(*ask_json("/dl/state?g=gta6").find("error")->as_string(), "");
}

// The map "gta60" begins with the same letters, so a delete by name prefix would take its tiles
// too. The files under "f" and "i" belong to the same map but are no tiles and stay.
TEST_F(DownloadTest, DropDeletesOnlyTheTilesAndTheRecord) {
  put_tile("t/gta6/1/1/1", ".tsm");
  put_tile("t/gta6/1/1/2", ".none");
  put_tile("t/gta60/1/1/1", ".tsm");
  put_tile("f/gta6/data.json", ".tsm");
  put_tile("i/gta6/3.jpg", ".tsm");
  test_support::write_file(cache / "dl-gta6.json", "{}");
  EXPECT_EQ(ask("/dl/drop?g=gta6").body, "{\"ok\":true}");
  EXPECT_FALSE(fs::exists(cache / "t/gta6"));
  EXPECT_FALSE(fs::exists(cache / "dl-gta6.json"));
  EXPECT_TRUE(fs::exists(cache / "t/gta60/1/1/1.tsm"));
  EXPECT_TRUE(fs::exists(cache / "f/gta6/data.json.tsm"));
  EXPECT_TRUE(fs::exists(cache / "i/gta6/3.jpg.tsm"));
  EXPECT_EQ(ask("/dl/drop?g=gta6").body, "{\"ok\":true}");  // nothing left to delete
}

// Zooms up to 20 count, and end minus start may be at most 4096, which is 4097 tiles a side. The
// difference must not be taken in plain signed arithmetic: from the largest to the smallest value
// it would wrap to 1 and pass for two columns.
TEST(TileWalk, RangesAreBoundedAndCountedWithoutOverflow) {
  constexpr std::int64_t kMin = INT64_MIN, kMax = INT64_MAX;
  struct Case {
    const char* what;
    std::vector<tesmir_map::ZoomRange> ranges;
    std::uint64_t size;
  };
  const std::vector<Case> cases = {
      {"one tile", {{0, 0, 0, 0, 0}}, 1},
      {"zoom 21 left out, 20 kept", {{21, 0, 0, 0, 0}, {20, 0, 1, 0, 0}}, 2},
      {"span 4096 kept", {{20, 0, 4096, 5, 5}}, 4097},
      {"span 4097 left out", {{20, 0, 4097, 0, 0}, {20, 0, 0, -10, 4087}}, 0},
      {"end before start is empty", {{3, 5, 4, 0, 0}, {3, 0, 0, 9, 8}}, 0},
      {"the whole signed range", {{0, kMin, kMax, 0, 0}, {0, 0, 0, kMin, kMax}}, 0},
      {"wrapping spans", {{0, kMax, kMin, 0, 0}, {0, -2, kMax, 0, 0}}, 0},
      {"at the extremes", {{0, kMax - 1, kMax, kMin, kMin + 1}}, 4},
      {"the largest range", {{20, 0, 4096, 0, 4096}}, 4097ull * 4097ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tesmir_map::TileWalk("gta6", c.ranges).size(), c.size) << c.what;
  }
  // Takes the row "at the extremes" by its position, so a row added above it shifts the index. The
  // names show the order: rows change first, then columns, so index 1 is the second row of the
  // first column.
  const tesmir_map::TileWalk extremes("m1", cases[7].ranges);
  EXPECT_EQ(extremes.name(0), "t/m1/0/9223372036854775806/-9223372036854775808");
  EXPECT_EQ(extremes.name(1), "t/m1/0/9223372036854775806/-9223372036854775807");
  EXPECT_EQ(extremes.name(3), "t/m1/0/9223372036854775807/-9223372036854775807");

  // Thousands of ranges (and thousands of the largest) are walked, not listed.
  std::vector<tesmir_map::ZoomRange> many;
  // Neighbouring ranges overlap in one column, and the shared tiles count twice: 5000 ranges of 2
  // tiles give 10000. Index 9999 is the second tile of the last range, column 5000.
  for (std::int64_t i = 0; i < 5000; ++i) many.push_back({7, i, i + 1, 3, 3});
  const tesmir_map::TileWalk walk("gta6", many);
  EXPECT_EQ(walk.size(), 10000u);
  EXPECT_EQ(walk.name(0), "t/gta6/7/0/3");
  EXPECT_EQ(walk.name(9999), "t/gta6/7/5000/3");
  std::vector<tesmir_map::ZoomRange> huge(3000, {20, 0, 4096, 0, 4096});
  // About 50 billion tiles, well past 32 bits, so both the sum and the index have to be 64 bits
  // wide.
  EXPECT_EQ(tesmir_map::TileWalk("gta6", huge).size(), 3000ull * 4097ull * 4097ull);
  EXPECT_EQ(tesmir_map::TileWalk("gta6", huge).name(3000ull * 4097ull * 4097ull - 1), "t/gta6/20/4096/4096");
}

// An entry needs exactly the shape of five integers: zoom, first and last column, first and last
// row. One with a fraction, a negative zoom, four numbers or a value over the signed 64-bit range
// is dropped alone, and the rest are kept. The span isn't limited here: the last entry is kept,
// and TileWalk is what leaves out a range that wide.
TEST(TileWalk, RangesAsThePageSendsThem) {
  const auto r = tesmir_map::parse_ranges(
      "[[1,2,3,4,5],[1.5,0,0,0,0],[-1,0,0,0,0],\"x\",[1,2,3,4],[2,18446744073709551615,0,0,0],"
      "[3,-9223372036854775808,-1,0,0]]");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].z, 1u);
  EXPECT_EQ(r[0].x0, 2);
  EXPECT_EQ(r[0].y1, 5);
  EXPECT_EQ(r[1].x0, INT64_MIN);
  // Text that isn't JSON, or whose top level is no array, gives an empty list and not an error.
  EXPECT_TRUE(tesmir_map::parse_ranges("not json").empty());
  EXPECT_TRUE(tesmir_map::parse_ranges("{\"z\":1}").empty());
}

}  // namespace
}  // namespace map_test
