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

#include "xserver.h"

namespace {

namespace fs = std::filesystem;

// The program runs as a child process and is watched from outside through the X server. A walk of
// the window tree by title yields a Found, whose id and size then serve to read one pixel of the
// window. Both steps are polled, because the window and its painting appear some time after the
// start. The close request goes to the same id, and the exit status is read last.
struct Found {
  xcb_window_t id = 0;
  int w = 0, h = 0;
};

// Gives an empty string when an atom or the property can't be had, so such a window just fails to
// match.
std::string title_of(xcb_connection_t* c, xcb_window_t w) {
  xcb_intern_atom_reply_t* utf8 = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "UTF8_STRING"), nullptr);
  xcb_intern_atom_reply_t* name = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_NET_WM_NAME"), nullptr);
  std::string out;
  if (utf8 && name) {
    // The length counts 4-byte units, so at most 1024 bytes of title are read.
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name->atom, utf8->atom, 0, 256), nullptr);
    if (r) {
      out.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
      free(r);
    }
  }
  free(utf8);
  free(name);
  return out;
}

// Searches depth first below root, without testing root itself, and stops at the first match.
// Going down the tree matters because a window manager may put the window inside a frame of its
// own.
std::optional<Found> find_window(xcb_connection_t* c, xcb_window_t root, const std::string& title) {
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return std::nullopt;
  std::optional<Found> out;
  const xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !out; ++i) {
    if (title_of(c, kids[i]) == title) {
      // A window can vanish between the two requests; the search then goes on with its siblings.
      auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
      if (g) {
        out = Found{kids[i], g->width, g->height};
        free(g);
      }
    } else {
      out = find_window(c, kids[i], title);
    }
  }
  free(tree);
  return out;
}

// A pixel of the open tab's panel, which shows the page's background (the window's centre holds the preview, black
// until a picture comes), as 0xRRGGBB.
std::optional<std::uint32_t> panel_pixel(xcb_connection_t* c, const Found& f) {
  // For a window of 1000 by 640 this is the point 700, 400. Multiplying before dividing keeps the
  // integer fractions exact enough.
  auto* img = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, f.id, f.w * 7 / 10, f.h * 5 / 8, 1, 1, ~0u), nullptr);
  if (!img) return std::nullopt;
  std::uint32_t px = 0;
  std::memcpy(&px, xcb_get_image_data(img), 4);
  free(img);
  // The top byte is not part of the colour: 0xfff7f3fa becomes 0xf7f3fa.
  return px & 0xffffffu;
}

class MainWindowTest : public x11_test::XTest, public ::testing::WithParamInterface<std::pair<const char*, std::uint32_t>> {};

TEST_P(MainWindowTest, OpensWithTheThemeAndClosingItEndsTheProgramWithZero) {
  const auto [theme, colour] = GetParam();
  const fs::path appdata = fs::path(std::getenv("APPDATA")) / theme;
  fs::create_directories(appdata / "com.tesmir.pc");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program starts.
  std::ofstream(appdata / "com.tesmir.pc" / "config.json") << R"({"theme": ")" << theme << R"("})";
  setenv("APPDATA", appdata.c_str(), 1);

  auto child = x11_test::Child::spawn({QUORVEL_BIN}, x11_test::server()->display(), false);
  ASSERT_TRUE(child) << child.error().text();

  xcb_connection_t* c = xcb_connect(x11_test::server()->display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::optional<Found> win;
  ASSERT_TRUE(x11_test::wait_until([&] { return (win = find_window(c, root, "Tesmir 0.2.16")).has_value(); },
                                   std::chrono::seconds(60)));
  EXPECT_EQ(win->w, 1000);
  EXPECT_EQ(win->h, 640);
  std::optional<std::uint32_t> px;
  // An empty px never equals the colour, so a failed read just leads to another try. The last
  // value read stays in px for the failure message.
  EXPECT_TRUE(x11_test::wait_until([&] { return (px = panel_pixel(c, *win)) == colour; }, std::chrono::seconds(60)))
      << std::hex << (px ? *px : 0);

  x11_test::send_close_request(c, win->id);
  const auto status = child->wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value());
  // The exit code below means something only after a normal exit, not after death by a signal.
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  xcb_disconnect(c);
}

INSTANTIATE_TEST_SUITE_P(Themes, MainWindowTest,
                         ::testing::Values(std::pair<const char*, std::uint32_t>{"light", 0xf7f3fa},
                                           std::pair<const char*, std::uint32_t>{"dark", 0x0f0b17}),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
