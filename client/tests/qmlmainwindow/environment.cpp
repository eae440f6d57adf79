// The private X server of a window test program (1280x720) and the window pixels read back from it.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "fixture.h"

namespace window_test {
namespace {
const bool kInstalled = (x11_test::install_environment({.width = 1280, .height = 720}), true);
}

std::uint32_t window_pixel(std::uint32_t window, int x, int y) {
  xcb_connection_t* c = xcb_connect(x11_test::server()->display().c_str(), nullptr);
  std::uint32_t value = 0xdeadbeef;
  if (auto* r = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u), nullptr)) {
    std::memcpy(&value, xcb_get_image_data(r), 4);
    value &= 0xffffff;
    free(r);
  }
  xcb_disconnect(c);
  return value;
}

}  // namespace window_test
