// The shell of a start in safe mode: its pages run with hardware acceleration off and keep their web data in the
// folder they were given.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "json/value.h"
#include "shell/dispatcher.h"
#include "webkit_shell/webkit_shell.h"
#include "windows.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;

// A page "/t.html" and its script "/t.js".
shell::PageSource two_files(std::string page, std::string script) {
  return [page = std::move(page), script = std::move(script)](std::string_view path) -> std::optional<shell::PageFile> {
    if (path == "/t.html") return shell::PageFile{page, "text/html; charset=utf-8", ""};
    if (path == "/t.js") return shell::PageFile{script, "text/javascript", ""};
    return std::nullopt;
  };
}

class SafeMode : public x11_test::XTest {};

TEST_F(SafeMode, PagesRunWithTheirWebDataInTheGivenFolder) {
  setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
  const fs::path data = fs::temp_directory_path() / ("qv-safe-web-" + std::to_string(::getpid())) / "EBWebView-safe";
  fs::remove_all(data.parent_path());
  const std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"t.js\"></script></head><body></body></html>";
  const std::string script =
      "localStorage.setItem('safe', 'yes'); invoke('report_results', {results: localStorage.getItem('safe')});";
  auto sh = shell::make_webkit_shell(two_files(page, script), {true, data});
  ASSERT_NE(sh, nullptr);
  std::string got;
  std::atomic<bool> stopped{false};
  shell::Runtime runtime(1, 1);
  std::vector<shell::Command> table;
  table.push_back({"report_results", shell::Kind::Sync, [&](shell::Call& c) {
                     auto v = c.arg<json::Value>("results");
                     if (!v) return;
                     c.reply_null();
                     got = v->is_string() ? v->str() : "";
                     stopped = true;
                     sh->exit(0);
                   }});
  shell::Dispatcher d(std::move(table), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& m) { return d.handle(m); });
  ASSERT_TRUE(sh->create_window({.label = "main", .page = "t.html", .title = "t"}));
  std::thread timer([&] {
    for (int i = 0; i < 3000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!stopped) sh->exit(1);
  });
  EXPECT_EQ(sh->run(), 0);
  stopped = true;
  timer.join();
  EXPECT_EQ(got, "yes");
  EXPECT_TRUE(fs::is_directory(data)) << data;
}

// The live preview's raw pictures are drawn with WebGL2, composited or painted without hardware acceleration (the safe
// mode, or a software GL): either way the page has it, and the last picture drawn stays in the window while the page
// changes over it.
class WebGl2 : public x11_test::XTest, public testing::WithParamInterface<bool> {};

TEST_P(WebGl2, TheLastPictureDrawnStaysInTheWindow) {
  setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
  const std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"t.js\"></script></head>"
      "<body style=\"margin:0\"></body></html>";
  // Ten pictures 33 ms apart (the first before the canvas was ever painted), then none, while a box over a corner of
  // the canvas moves back and forth.
  const std::string script = R"JS(
    addEventListener('DOMContentLoaded', () => {
      const c = document.createElement('canvas');
      c.width = c.height = 64;
      c.style.display = 'block';
      document.body.append(c);
      const gl = c.getContext('webgl2', {alpha: false, antialias: false, depth: false, desynchronized: true,
        preserveDrawingBuffer: false});
      if (!gl) return invoke('report_results', {results: 'no webgl2'});
      const box = document.createElement('div');
      box.style.cssText = 'position:absolute;left:40px;top:40px;width:16px;height:16px;background:blue';
      document.body.append(box);
      let k = 0;
      setInterval(() => { box.style.left = (40 + (++k % 2)) + 'px'; }, 50);
      let n = 0;
      const draw = () => {
        gl.clearColor(1, 0.5, 0, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        if (++n < 10) return setTimeout(draw, 33);
        invoke('report_results', {results: 'drawn'});
      };
      draw();
    });
  )JS";
  shell::WebKitOptions options;
  if (GetParam())
    options.gpu_off = true;
  else
    options.accelerate_software_gl = true;
  auto sh = shell::make_webkit_shell(two_files(page, script), options);
  ASSERT_NE(sh, nullptr);
  std::mutex m;
  std::string got;  // guarded by m
  std::atomic<bool> stopped{false};
  shell::Runtime runtime(1, 1);
  std::vector<shell::Command> table;
  table.push_back({"report_results", shell::Kind::Sync, [&](shell::Call& c) {
                     auto v = c.arg<json::Value>("results");
                     if (!v) return;
                     c.reply_null();
                     std::lock_guard lock(m);
                     got = v->is_string() ? v->str() : "?";
                   }});
  shell::Dispatcher d(std::move(table), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& msg) { return d.handle(msg); });
  ASSERT_TRUE(sh->create_window({.label = "main", .page = "t.html", .title = "t", .width = 200, .height = 150}));
  std::vector<std::uint8_t> shown;  // the window's pixel at (8, 8) a second after the last picture: B, G, R, unused
  std::thread driver([&] {
    x11_test::wait_until(
        [&] {
          std::lock_guard lock(m);
          return !got.empty();
        },
        std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    xcb_connection_t* c = xcb_connect(x11_test::server()->display().c_str(), nullptr);
    if (const auto id = sh->native_window("main"))
      x11_test::wait_until(
          [&] {
            shown = x11_test::pixels(c, static_cast<xcb_drawable_t>(*id), 8, 8, 1, 1);
            return shown.size() >= 3 && shown[0] <= 2 && std::abs(shown[1] - 128) <= 2 && shown[2] >= 253;
          },
          std::chrono::seconds(20));
    xcb_disconnect(c);
    stopped = true;
    sh->exit(0);
  });
  std::thread timer([&] {
    for (int i = 0; i < 12000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!stopped) sh->exit(1);
  });
  EXPECT_EQ(sh->run(), 0);
  stopped = true;
  driver.join();
  timer.join();
  EXPECT_EQ(got, "drawn");
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 3), (std::vector<int>{0, 128, 255}));
}

INSTANTIATE_TEST_SUITE_P(Acceleration, WebGl2, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Off" : "Composited"; });

}  // namespace
