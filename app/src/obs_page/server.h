// The stream-recording page server: a small HTTP server on 127.0.0.1 at the obs_page_port setting. It serves obs.html
// and the other embedded assets, the state document the page draws the translations from ("/state"), the newest
// preview picture as JPEG or raw YUY2 ("/preview", "/preview.jpg": a poll of up to one second for a picture other than
// the one the client has) and the preview as an MJPEG stream ("/preview.mjpg", at most kStreamShare of them at once).
//
//   obs_page::Context ctx;                                  // made once: the connection count, the run stamp
//   std::thread([&] { obs_page::run_server({host, settings, capture, ctx}); }).detach();
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "capture/state.h"
#include "lan_page/exchange.h"
#include "lan_page/server.h"
#include "live/view.h"

namespace obs_page {

// One embedded asset: its bytes and MIME type.
struct Asset {
  std::string bytes;
  std::string type;
};

// What the server needs of the shell: its embedded-asset lookup and the three origins (plain HTTP, HTTPS and the custom
// scheme) under which it serves the program's own web interface.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual std::optional<Asset> asset(std::string_view name) const = 0;
  virtual std::vector<std::string> origins() const = 0;
};

// The slots that preview streams may hold at once, of the server's 64: the others stay for the state document, the
// pages and the frame poll while viewers watch. A stream over it is answered "503 Service Unavailable".
inline constexpr std::uint64_t kStreamShare = 48;

// What the server keeps for the whole run, made once; the clock and the waits can be changed by tests.
struct Context {
  // Only this machine reaches the server, so every client has the same address: no share per peer.
  Context() { server.max_per_peer = 0; }
  lan_page::ServerContext server;  // at most 64 connections at once
  live::RunStamp stamp;
  std::function<std::uint64_t()> now_ms = capture::process_ms;  // the last-demand clock
  std::chrono::milliseconds poll_window{1000};                  // the frame poll's wait for a new picture
  std::chrono::milliseconds poll_step{3};
  std::chrono::milliseconds stream_step{4};
  std::chrono::milliseconds stream_repeat{1000};  // the same picture again, to keep the stream alive
  std::atomic<std::uint64_t> streams{0};          // preview streams open now, at most kStreamShare
  std::function<void(std::uint16_t)> on_listening;  // told the bound port (tests bind port 0)
};

struct Server {
  const PageHost& host;
  capture::SharedSettings& settings;
  capture::CaptureState& capture;
  Context& ctx;
};

// The server thread's body: binds 127.0.0.1 at the obs_page_port setting (read once) and serves until `stop`. A port
// that cannot be bound gives "OBS page: port {} unavailable: {}" on standard error and the function returns.
void run_server(const Server& s, std::stop_token stop = {});

// Answers one connection and closes it; `port` is the port the server was bound with.
void serve_connection(const Server& s, lan_page::Connection& conn, std::uint16_t port);

// The state document as compact JSON: the live view with "overlays" false when obs_overlays is off, and "status",
// "frame" and "preview".
std::string state_json(const Server& s);

// Answers with the embedded asset of that name (200 with its type), or 404 "not found". Callers strip the leading
// slashes and refuse ".." before calling.
void reply_asset(const PageHost& host, lan_page::Connection& conn, std::string_view name);

// The frame poll's `after`: the first query piece that begins with "after="; 0 when absent or not a number.
std::uint64_t after_value(std::string_view query);

}  // namespace obs_page
