#include "tools/capture_tools.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "capture/convert.h"
#include "capture/state.h"
#include "capture_x11/capture.h"
#include "capture_x11/windows.h"
#include "config/defaults.h"
#include "picture_find/picture_find.h"
#include "start/panic.h"

namespace app {

int tool_screen_copy(const std::string& title, const std::string& out, const ToolOutput& io) {
  const auto window = capture_windows::find_window(title);
  const auto rect = window ? capture_windows::client_rect_on_screen(*window) : std::nullopt;
  const auto pixels = rect ? capture_windows::grab_screen_rect(rect->x, rect->y, rect->w, rect->h) : std::nullopt;
  if (!pixels) {
    io.diag(std::string("screen copy failed: ") +
            (!window ? "no window titled \"" + title + "\" is open"
             : !rect ? std::string("the window is minimised or too small")
                     : std::string("the screen could not be read")));
    return 1;
  }
  capture::CapturedFrame frame;
  frame.pixels = *pixels;
  frame.w = static_cast<std::uint32_t>(rect->w);
  frame.h = static_cast<std::uint32_t>(rect->h);
  // A file that cannot be written is the user's error, not the program's: one line and exit 1, no panic.
  if (const auto st = capture::save_frame_png(frame, out); !st) {
    io.diag("error: save: " + st.error().text());
    return 1;
  }
  io.line("saved " + std::to_string(frame.w) + "x" + std::to_string(frame.h) + " screen copy to " + out);
  return 0;
}

int tool_grab(const std::string& title, const std::string& out, const ToolOutput& io) {
  const auto r = capture::grab_once(title);
  if (!r) {
    io.diag("error: " + r.error().text());
    return 1;
  }
  if (const auto st = capture::save_frame_png(**r, out); !st) {
    io.diag("error: " + st.error().text());
    return 1;
  }
  io.line("saved " + std::to_string((*r)->w) + "x" + std::to_string((*r)->h) + " frame to " + out);
  return 0;
}

int tool_find_picture(const std::string& title, const ToolOutput& io) {
  std::vector<ocr::RgbaPicture> pictures;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto r = capture::grab_once(title);
    if (!r) {
      io.diag("error: " + r.error().text());
      return 1;
    }
    pictures.push_back({(*r)->pixels, (*r)->w, (*r)->h});
  }
  const std::uint32_t w = pictures[0].width, h = pictures[0].height;
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const auto area = picture_find::find_moving_area(pictures);
  const auto crop = area ? config::valid_crop({area->x, area->y, area->w, area->h}) : std::nullopt;
  if (!crop) {
    io.line(size + ": nothing moved enough (or the whole window)");
    return 0;
  }
  const capture::PixelRect px = capture::crop_rect_px(w, h, *crop);
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s: x %.4f y %.4f w %.4f h %.4f = %s px", size.c_str(), crop->x, crop->y, crop->w,
                crop->h, rect_text(px.x, px.y, px.w, px.h).c_str());
  io.line(buf);
  return 0;
}

}  // namespace app
