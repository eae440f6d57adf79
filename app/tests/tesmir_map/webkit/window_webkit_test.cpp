// The map window opened by the map viewer in the WebKit shell, on the program's own page files: index.html is asked
// through the "tsmap" scheme handler, then its entry module map.js and the packed Leaflet module that it imports; the
// page, told by its store to open a map, asks for that map's files and, given a small map, draws it with Leaflet,
// which asks for its tiles: the module graph loaded from the scheme and ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tsmap.h"
#include "tesmir_map/tesmir_map.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

namespace {

// A map with no places over the whole world, and a 1x1 picture as its icon atlas.
constexpr std::string_view kMapData =
    R"({"view":{"lat":0,"lng":0,"zoom":2,"min":0,"max":4,"native":4},"types":[],"sections":[],"markers":[]})";
constexpr char kAtlas[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x00\x02\x00\x00\x05\x00\x01\x7a\x5e"
    "\xab\x3f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

class MapWindowWebKit : public x11_test::XTest {};

TEST_F(MapWindowWebKit, TheWindowLoadsItsPageThroughTheScheme) {
  setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
  std::shared_ptr<shell::Shell> sh = shell::make_webkit_shell([](std::string_view) { return std::nullopt; });
  ASSERT_NE(sh, nullptr);

  tesmir_map::Options o;
  o.service_base = [] { return std::string("http://127.0.0.1:9"); };
  o.version = "0.2.16";
  // The built-in page, with its store set to reopen the map "gta6" before its module runs.
  o.pages = [](std::string_view name) -> std::optional<std::string> {
    auto f = tesmir_map::builtin_page_file(name);
    if (f && name == "index.html") {
      const auto head = f->find("<head>");
      if (head == std::string::npos) return std::nullopt;
      f->insert(head + 6, "<script>localStorage.setItem('tsmap.game', '\"gta6\"');</script>");
    }
    return f;
  };
  tesmir_map::MapServer maps(o);
  std::mutex m;
  std::vector<std::string> asked;
  std::atomic<bool> tile_asked{false};
  config::Config c;
  app::TsmapHandler handler(
      [&](const std::filesystem::path& dir, const std::string& key, const std::string& path) {
        {
          std::lock_guard lock(m);
          asked.push_back(path);
        }
        if (path == "/f/gta6/data.json") return app::MapAnswer{200, "application/json", std::string(kMapData)};
        if (path == "/f/gta6/desc.json") return app::MapAnswer{200, "application/json", "{}"};
        if (path == "/f/gta6/atlas.png") return app::MapAnswer{200, "image/png", std::string(kAtlas, sizeof kAtlas - 1)};
        if (path.starts_with("/t/gta6/") && !tile_asked.exchange(true)) sh->post([&] { sh->exit(0); });
        tesmir_map::Answer a = tesmir_map::serve_scheme(maps, dir, key, path);
        return app::MapAnswer{a.status, a.type, a.body};
      },
      std::make_shared<capture::SharedSettings>(c), std::filesystem::temp_directory_path() / "qv_map_webkit");
  sh->register_scheme("tsmap", [&](shell::SchemeRequest r, shell::SchemeReply reply) {
    handler.handle(std::move(r), std::move(reply));
  });

  ASSERT_TRUE(tesmir_map::open_window(*sh).ok());
  EXPECT_TRUE(sh->exists("tesmir-map"));
  // A second open brings the same window forward.
  ASSERT_TRUE(tesmir_map::open_window(*sh).ok());
  EXPECT_EQ(sh->labels(), std::vector<std::string>{"tesmir-map"});

  std::atomic<bool> done{false};
  std::thread timer([&] {
    for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) sh->exit(1);
  });
  const int code = sh->run();
  done = true;
  timer.join();
  std::lock_guard lock(m);
  std::string trail;
  for (const auto& a : asked) trail += a + " ";
  EXPECT_EQ(code, 0) << "the page never asked for a tile of its map; asked: " << trail;
  EXPECT_TRUE(tile_asked);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "/index.html");
  for (const char* file : {"/map.js", "/leaflet.esm.js", "/f/gta6/data.json", "/f/gta6/atlas.png"})
    EXPECT_NE(std::find(asked.begin(), asked.end(), file), asked.end()) << file << " not asked; asked: " << trail;
}

}  // namespace
