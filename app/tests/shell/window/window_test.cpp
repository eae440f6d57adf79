// The real program under a private X server with a temporary APPDATA: its main window is found by title and size,
// its tab panel has the theme's background, and closing it ends the program with 0.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "windows.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;

using x11_test::Box;

// The first window titled `title`, with its size.
std::optional<Box> find_window(xcb_connection_t* c, const std::string& title) {
  std::vector<Box> all = x11_test::windows_titled(c, title);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// A pixel of the open tab's panel, which shows the page's background (the window's centre holds the preview, black
// until a picture comes), as 0xRRGGBB.
std::optional<std::uint32_t> panel_pixel(xcb_connection_t* c, const Box& f) {
  auto* img = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, f.id, f.w * 7 / 10, f.h * 5 / 8, 1, 1, ~0u), nullptr);
  if (!img) return std::nullopt;
  std::uint32_t px = 0;
  std::memcpy(&px, xcb_get_image_data(img), 4);
  free(img);
  return px & 0xffffffu;
}

class MainWindowTest : public x11_test::XTest, public ::testing::WithParamInterface<std::pair<const char*, std::uint32_t>> {};

TEST_P(MainWindowTest, OpensWithTheThemeAndClosingItEndsTheProgramWithZero) {
  const auto [theme, colour] = GetParam();
  const fs::path appdata = fs::path(std::getenv("APPDATA")) / theme;
  fs::create_directories(appdata / "com.tesmir.pc");
  std::ofstream(appdata / "com.tesmir.pc" / "config.json") << R"({"theme": ")" << theme << R"("})";
  setenv("APPDATA", appdata.c_str(), 1);

  auto child = x11_test::Child::spawn({QUORVEL_BIN}, x11_test::server()->display(), false);
  ASSERT_TRUE(child) << child.error().text();

  xcb_connection_t* c = xcb_connect(x11_test::server()->display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  std::optional<Box> win;
  ASSERT_TRUE(x11_test::wait_until([&] { return (win = find_window(c, "Tesmir 0.2.16")).has_value(); },
                                   std::chrono::seconds(60)));
  EXPECT_EQ(win->w, 1000);
  EXPECT_EQ(win->h, 640);
  std::optional<std::uint32_t> px;
  EXPECT_TRUE(x11_test::wait_until([&] { return (px = panel_pixel(c, *win)) == colour; }, std::chrono::seconds(60)))
      << std::hex << (px ? *px : 0);

  x11_test::send_close_request(c, win->id);
  const auto status = child->wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  xcb_disconnect(c);
}

INSTANTIATE_TEST_SUITE_P(Themes, MainWindowTest,
                         ::testing::Values(std::pair<const char*, std::uint32_t>{"light", 0xf7f3fa},
                                           std::pair<const char*, std::uint32_t>{"dark", 0x0f0b17}),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
