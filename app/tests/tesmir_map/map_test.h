// What the map viewer's tests share: a scripted service on loopback, a data folder of the test's own, recorded waits
// and a file clock the test sets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "json/reader.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "tesmir_map/tesmir_map.h"

namespace map_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test a scripted service, a fresh folder and a map server built on first use. ask()
// sends a path through serve_scheme to that server, which fetches from the scripted service and
// caches under the test's folder; ask_json() also checks status and type and parses the body. The
// callbacks from options() point back into the fixture, so the server has to go before the members
// they read.
class MapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ok());
    // Suite and test name together make the folder's name, so two tests do not share a cache.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = test_support::fresh_dir(fs::temp_directory_path() /
                                  ("qv_map_" + std::string(info->test_suite_name()) + "_" + info->name()));
    cache = dir / "map-cache";
  }
  void TearDown() override {
    maps_.reset();  // a running download ends before its folder goes
    fs::remove_all(dir);
  }

  tesmir_map::Options options() {
    tesmir_map::Options o;
    o.service_base = [this] { return service.origin(); };
    // The User-Agent test expects tesmir-pc/0.2.16, without these blanks.
    o.version = " 0.2.16\n";
    o.fresh_timeout = 1500ms;
    o.long_timeout = 1500ms;
    o.tick_timeout = 1500ms;
    // Records the wait and returns at once, so a test can read back waits of 600 ms to 2400 ms
    // without spending them.
    o.sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(m);
      waits.push_back(d);
    };
    // Reads the field at each call, so this clock stands still until a test changes it.
    o.now = [this] { return now; };
    o.pages = [](std::string_view name) -> std::optional<std::string> {
      static const std::map<std::string, std::string, std::less<>> files = {
          {"index.html", "<!doctype html><p>map</p>"}, {"map.js", "//js"}, {"map.css", "/*css*/"},
          {"leaflet.esm.js", "//leaflet"}, {"fonts/BYekan.ttf", "ttf"},
          // carried beside the page's files, but none of them
          {"leaflet.js", "//old leaflet"}, {"leaflet-LICENSE.txt", "license"}};
      auto it = files.find(name);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    return o;
  }
  tesmir_map::MapServer& maps() {
    if (!maps_) maps_ = std::make_unique<tesmir_map::MapServer>(options());
    return *maps_;
  }
  tesmir_map::Answer ask(std::string_view path, std::string_view key = "k") {
    return tesmir_map::serve_scheme(maps(), dir, key, path);
  }
  json::Value ask_json(std::string_view path, std::string_view key = "k") {
    const auto a = ask(path, key);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.type, "application/json") << path;
    auto v = json::parse(a.body);
    return v ? *v : json::Value();
  }
  std::vector<std::chrono::milliseconds> recorded_waits() {
    std::lock_guard lock(m);
    return waits;
  }

  test_support::ScriptedServer service;
  fs::path dir, cache;
  fs::file_time_type now = fs::file_time_type::clock::now();
  std::mutex m;
  std::vector<std::chrono::milliseconds> waits;
  std::unique_ptr<tesmir_map::MapServer> maps_;
};

}  // namespace map_test
