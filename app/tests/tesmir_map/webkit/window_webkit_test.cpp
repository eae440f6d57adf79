// The map window opened by the map viewer in the WebKit shell: the page index.html is asked through the "tsmap"
// scheme handler, and the page's own script (map.js) is then asked as well, so the page was parsed and ran.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/tsmap.h"
#include "tesmir_map/tesmir_map.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

namespace {

class MapWindowWebKit : public x11_test::XTest {};

TEST_F(MapWindowWebKit, TheWindowLoadsItsPageThroughTheScheme) {
  setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
  std::shared_ptr<shell::Shell> sh = shell::make_webkit_shell([](std::string_view) { return std::nullopt; });
  ASSERT_NE(sh, nullptr);

  tesmir_map::Options o;
  o.service_base = [] { return std::string("http://127.0.0.1:9"); };
  o.version = "0.2.16";
  o.pages = [](std::string_view name) -> std::optional<std::string> {
    if (name == "index.html") return "<!doctype html><title>m</title><script src=\"map.js\"></script>";
    if (name == "map.js") return "document.title = 'ran';";
    return std::nullopt;
  };
  tesmir_map::MapServer maps(o);
  std::mutex m;
  std::vector<std::string> asked;
  std::atomic<bool> script_asked{false};
  config::Config c;
  app::TsmapHandler handler(
      [&](const std::filesystem::path& dir, const std::string& key, const std::string& path) {
        {
          std::lock_guard lock(m);
          asked.push_back(path);
        }
        tesmir_map::Answer a = tesmir_map::serve_scheme(maps, dir, key, path);
        if (path == "/map.js") {
          script_asked = true;
          sh->post([&] { sh->exit(0); });
        }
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
  EXPECT_EQ(code, 0) << "the page's script was never asked for";
  EXPECT_TRUE(script_asked);
  std::lock_guard lock(m);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "/index.html");
}

}  // namespace
