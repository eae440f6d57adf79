// The stream-recording page server for browser tests: port 0, fixture assets, the shell origin given with --origin.
// Prints "port N", then answers commands on standard input, one a line:
//   frame W H   stores a one-colour W x H JPEG in the preview slot     -> "ok"
//   raw W H     stores a W x H YUY2 picture (BT.709, limited range)    -> "ok"
//   clients     the MJPEG client count                                -> "clients N"
//   quit
#include <cstdio>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game_icons/picture_codec.h"
#include "capture/state.h"
#include "obs_page/server.h"

namespace {

class Host : public obs_page::PageHost {
 public:
  explicit Host(std::vector<std::string> origins) : origins_(std::move(origins)) {}
  std::optional<obs_page::Asset> asset(std::string_view name) const override {
    if (name == "obs.html") return obs_page::Asset{"<!doctype html><title>obs</title>", "text/html; charset=utf-8"};
    return std::nullopt;
  }
  std::vector<std::string> origins() const override { return origins_; }

 private:
  std::vector<std::string> origins_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> origins;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--origin") origins.push_back(argv[i + 1]);
  }
  Host host(origins);
  capture::SharedSettings settings;
  settings.update([](config::Config& c) { c.obs_page_port = 0; });
  capture::CaptureState state{capture::new_shared_state()};
  obs_page::Context ctx;
  std::promise<std::uint16_t> bound;
  ctx.on_listening = [&](std::uint16_t p) { bound.set_value(p); };
  std::jthread server([&](std::stop_token st) { obs_page::run_server({host, settings, state, ctx}, st); });
  std::cout << "port " << bound.get_future().get() << std::endl;

  game_icons::JpegEncoder jpeg;
  std::string line;
  std::uint8_t shade = 40;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    std::uint32_t w = 0, h = 0;
    in >> cmd >> w >> h;
    if (cmd == "quit") break;
    if (cmd == "frame") {
      shade = static_cast<std::uint8_t>(shade + 50);
      std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, shade);
      auto bytes = jpeg.encode(rgba, w, h, 80);
      if (!bytes) {
        std::cout << "error" << std::endl;
        continue;
      }
      capture::store_preview_jpeg(state, std::move(*bytes));
      std::cout << "ok" << std::endl;
    } else if (cmd == "raw") {
      capture::store_raw_frame(state, capture::RawFrame{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 2, 128),
                                                        w, h, true, false});
      std::cout << "ok" << std::endl;
    } else if (cmd == "clients") {
      std::cout << "clients " << state.full_picture_clients.load() << std::endl;
    } else {
      std::cout << "unknown" << std::endl;
    }
  }
  server.request_stop();
  server.join();
  // Connection threads still streaming end when their client goes; the process exits without waiting for them.
  std::cout.flush();
  std::_Exit(0);
}
