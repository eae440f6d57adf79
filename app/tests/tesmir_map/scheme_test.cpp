// The scheme's answers: the page's files, refused names, the tick route, and map data, pictures and tiles through the
// cache against the scripted service.
#include <thread>

#include "map_test.h"

namespace map_test {
namespace {

using tesmir_map::Answer;

TEST_F(MapTest, PageFilesAndRefusedNames) {
  const Answer page{200, "text/html; charset=utf-8", "<!doctype html><p>map</p>"};
  for (const char* path : {"/index.html", "index.html", "//index.html", "/", "", "/index.html?x=1", "/?base=x"})
    EXPECT_EQ(ask(path), page) << path;
  EXPECT_EQ(ask("/map.js"), (Answer{200, "application/javascript; charset=utf-8", "//js"}));
  EXPECT_EQ(ask("/map.css").type, "text/css; charset=utf-8");
  // Leaflet's module build, which map.js imports: a module script needs a JavaScript type.
  EXPECT_EQ(ask("/leaflet.esm.js"), (Answer{200, "application/javascript; charset=utf-8", "//leaflet"}));
  EXPECT_EQ(ask("/fonts/BYekan.ttf"), (Answer{200, "font/ttf", "ttf"}));
  // A file of the table that the program does not carry, files it carries that are no page files, and names of no
  // route.
  const std::string long_name = "t/gta6/" + std::string(58, '1');  // 65 bytes
  ASSERT_EQ(long_name.size(), 65u);
  for (std::string path : {std::string("/leaflet.css"), std::string("/leaflet.js"), std::string("/leaflet-LICENSE.txt"),
                           std::string("/Index.html"), std::string("/T/gta6/3/4/5"),
                           std::string("/t/GTA6/3/4/5"), std::string("/t//../x"), std::string("/x/abc"),
                           std::string("/t/gta6/3_4"), std::string("/f/a b"), std::string("/tx"),
                           std::string("/f/..x"), "/" + long_name}) {
    EXPECT_EQ(ask(path), (Answer{404, "text/plain", ""})) << path;
  }
  EXPECT_EQ(service.request_count(), 0u);
  // Without an account key, data, pictures and tiles are refused before the network.
  for (const char* path : {"/f/gta6/data.json", "/i/gta6/3.jpg", "/t/gta6/3/4/5"})
    EXPECT_EQ(ask(path, ""), (Answer{403, "text/plain", ""})) << path;
  EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(MapTest, ContentTypesAndTheServicesRequest) {
  service.reply({.body = "bytes"});
  EXPECT_EQ(ask("/f/gta6/atlas.png"), (Answer{200, "image/png", "bytes"}));
  EXPECT_EQ(ask("/f/gta6/data.json?r=2"), (Answer{200, "application/json", "bytes"}));
  EXPECT_EQ(ask("/i/gta6/3.jpg"), (Answer{200, "image/jpeg", "bytes"}));
  EXPECT_EQ(ask("/t/gta6/3/4/5"), (Answer{200, "image/jpeg", "bytes"}));
  // The longest name allowed goes through.
  const std::string longest = "t/gta6/" + std::string(57, '1');
  EXPECT_EQ(ask("/" + longest).status, 200);
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].target, "/map/f/gta6/data.json");  // the query stays with the page
  EXPECT_EQ(seen[4].path, "/map/" + longest);
  for (const auto& r : seen) {
    ASSERT_NE(r.header("User-Agent"), nullptr);
    EXPECT_EQ(*r.header("User-Agent"), "tesmir-pc/0.2.16");
  }
  EXPECT_EQ(test_support::read_file(cache / "t/gta6/3/4/5.tsm"), "bytes");
}

TEST_F(MapTest, TickRoute) {
  const std::string key = "a.b~c\xC3\xA9 d";
  EXPECT_EQ(ask("/done?game=gta6", ""), (Answer{403, "application/json", ""}));
  EXPECT_EQ(ask("/done?game=gta6&key=a", key), (Answer{400, "application/json", ""}));
  EXPECT_EQ(ask("/done?xkey=1", key).status, 400);  // "key=" anywhere
  EXPECT_EQ(service.request_count(), 0u);

  service.reply({.status = 201, .body = "{\"m\":[1]}"});
  testing::internal::CaptureStderr();
  EXPECT_EQ(ask("/done?game=gta6&kind=m&on=1&id=1&id=2", key), (Answer{201, "application/json", "{\"m\":[1]}"}));
  service.reply({.status = 500, .body = "oops"});
  EXPECT_EQ(ask("/done?game=gta6", key), (Answer{500, "application/json", "oops"}));
  service.reply({.no_answer = true});
  EXPECT_EQ(ask("/done?game=gta6", key), (Answer{503, "application/json", ""}));
  service.reply({.stall = 5s});
  EXPECT_EQ(ask("/done?game=gta6", key), (Answer{503, "application/json", ""}));
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged.find("a.b"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("a%2Eb"), std::string::npos) << logged;

  const auto seen = service.requests();
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/map/done");
  EXPECT_EQ(seen[0].query, "key=a%2Eb%7Ec%C3%A9%20d&game=gta6&kind=m&on=1&id=1&id=2");
}

TEST_F(MapTest, DataFilesAreAskedFreshAndFallBackToTheCache) {
  // Nothing cached and the service refuses: the status of the second fetch, and no marker for a data file.
  int n = 0;
  service.handle([&](const test_support::Recorded&) { return test_support::Reply{.status = ++n == 1 ? 503 : 404}; });
  EXPECT_EQ(ask("/f/gta6/data.json"), (Answer{404, "text/plain", ""}));
  EXPECT_EQ(service.request_count(), 2u);
  EXPECT_FALSE(fs::exists(cache / "f/gta6/data.json.none"));

  service.reply({.body = "v1"});
  EXPECT_EQ(ask("/f/gta6/data.json").body, "v1");
  service.reply({.body = "v2"});
  EXPECT_EQ(ask("/f/gta6/data.json").body, "v2");  // asked every time, the cache follows
  EXPECT_EQ(test_support::read_file(cache / "f/gta6/data.json.tsm"), "v2");
  EXPECT_EQ(service.request_count(), 4u);

  // The service down (an error status, no answer at all, or silence past the time-out): the cached copy.
  for (const test_support::Reply& down : {test_support::Reply{.status = 503}, test_support::Reply{.no_answer = true},
                                          test_support::Reply{.stall = 5s}}) {
    service.reply(down);
    EXPECT_EQ(ask("/f/gta6/data.json"), (Answer{200, "application/json", "v2"}));
  }
  // Neither the service nor the cache: 0 for no answer.
  service.reply({.no_answer = true});
  EXPECT_EQ(ask("/f/rdr2/data.json"), (Answer{0, "text/plain", ""}));
}

TEST_F(MapTest, TileMarkersAndAbsentTiles) {
  service.reply({.status = 404});
  // A 404 tile leaves an empty marker; a 404 picture leaves none.
  EXPECT_EQ(ask("/t/gta6/3/4/5").status, 404);
  ASSERT_TRUE(fs::exists(cache / "t/gta6/3/4/5.none"));
  EXPECT_EQ(fs::file_size(cache / "t/gta6/3/4/5.none"), 0u);
  EXPECT_EQ(ask("/i/gta6/7.jpg").status, 404);
  EXPECT_FALSE(fs::exists(cache / "i/gta6/7.jpg.none"));
  const std::size_t asked = service.request_count();

  // Marked 2 days ago, or in the future: 404 at once, no request.
  const fs::path marker = cache / "t/gta6/3/4/5.none";
  for (auto age : {std::chrono::hours(48), std::chrono::hours(-1), std::chrono::hours(0)}) {
    fs::last_write_time(marker, now - age);
    EXPECT_EQ(ask("/t/gta6/3/4/5"), (Answer{404, "text/plain", ""}));
  }
  EXPECT_EQ(service.request_count(), asked);
  EXPECT_TRUE(fs::exists(marker));

  // Marked 4 days ago: the marker goes and the tile is fetched.
  fs::last_write_time(marker, now - std::chrono::hours(96));
  service.reply({.body = "tile"});
  EXPECT_EQ(ask("/t/gta6/3/4/5"), (Answer{200, "image/jpeg", "tile"}));
  EXPECT_EQ(service.request_count(), asked + 1);
  EXPECT_FALSE(fs::exists(marker));
  // Cached now: served without the service.
  service.reply({.status = 500});
  EXPECT_EQ(ask("/t/gta6/3/4/5").body, "tile");
  EXPECT_EQ(service.request_count(), asked + 1);
}

TEST_F(MapTest, TooManyRequestsIsRetriedFourTimes) {
  service.reply({.status = 429});
  EXPECT_EQ(ask("/t/gta6/1/1/1"), (Answer{429, "text/plain", ""}));
  EXPECT_EQ(service.request_count(), 5u);
  EXPECT_EQ(recorded_waits(), (std::vector<std::chrono::milliseconds>{600ms, 1200ms, 1800ms, 2400ms}));

  int n = 0;
  service.handle([&](const test_support::Recorded&) {
    return ++n <= 2 ? test_support::Reply{.status = 429} : test_support::Reply{.body = "late"};
  });
  EXPECT_EQ(ask("/t/gta6/1/1/2").body, "late");
  EXPECT_EQ(n, 3);
}

TEST_F(MapTest, ABodyThatBreaksOffIsNotStored) {
  service.reply({.body = "0123456789", .close_after = 4});
  EXPECT_EQ(ask("/t/gta6/1/1/1").status, 0);
  EXPECT_FALSE(fs::exists(cache / "t/gta6/1/1/1.tsm"));
}

TEST_F(MapTest, TwoWritersOfOneTileLeaveOneWholeBody) {
  const fs::path tsm = cache / "t/gta6/1/2/3.tsm", none = cache / "t/gta6/1/2/3.none";
  http::Response a, b;
  a.status = b.status = 200;
  a.body = std::string(300'000, 'a');
  b.body = std::string(200'000, 'b');
  for (int round = 0; round < 40; ++round) {
    std::thread t1([&] { tesmir_map::store_answer(a, "t/gta6/1/2/3", tsm, none); });
    std::thread t2([&] { tesmir_map::store_answer(b, "t/gta6/1/2/3", tsm, none); });
    t1.join();
    t2.join();
    const std::string got = test_support::read_file(tsm);
    ASSERT_TRUE(got == a.body || got == b.body) << "round " << round << ": " << got.size() << " bytes";
  }
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(tsm.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary left behind
}

}  // namespace
}  // namespace map_test
