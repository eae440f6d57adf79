// The LAN page server: follows the settings `lan_page` and `lan_port` while the program runs, listens on every
// address of the machine while the page is on, and answers each connection on a thread of its own through a chain of
// routes. It also keeps the live lines' off flag in step with `live_translations`.
//
//   lan_page::LanServerState state;
//   lan_page::ServerContext ctx;
//   std::jthread t([&](std::stop_token st) {
//     lan_page::run_server(settings, shared.live, state, ctx, [&](auto conn) { handle_connection(std::move(conn), routes); }, st);
//   });
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "config/types.h"
#include "lan_page/exchange.h"
#include "lan_page/server.h"
#include "shared/engine_shared.h"
#include "shared/guarded.h"

namespace lan_page {

// What the server shows of itself to the rest of the program.
struct LanServerState {
  std::atomic<bool> running{false};                     // true exactly while a listening socket is open
  capture::Guarded<std::optional<std::string>> error;  // "port N: <system text>" of the last failed bind
};

struct ServerPauses {
  std::chrono::milliseconds listening{60};  // between two looks at the settings while listening
  std::chrono::milliseconds idle{500};      // while off or unable to bind
};

// The server thread's body: one pass after another until `stop` is requested (the program never asks). The
// connections' count lives in `ctx` (at most its max_connections at once); `serve` answers one connection.
void run_server(const capture::Guarded<config::Config>& settings, capture::LiveLines& live, LanServerState& state,
                ServerContext& ctx, Serve serve, std::stop_token stop = {}, ServerPauses pauses = {},
                ThreadStarter start = start_pooled);

// A route is offered a request it may answer: it returns nothing when it answered (and closed) the connection, or
// hands the connection back untouched when the request is not its.
using Route = std::function<std::unique_ptr<Connection>(const LanRequest&, std::unique_ptr<Connection>)>;

// The methods the LAN page's routes take; any other gets 405 with this list as its Allow header.
inline constexpr std::string_view kLanMethods = "GET, HEAD, POST";

// Answers one connection: an unreadable request closes it unanswered, a Host that is not this machine gets 403
// "not allowed", a method other than kLanMethods' gets 405, then each route in order is offered the request, and a
// request no route took gets 404 "not found".
void handle_connection(std::unique_ptr<Connection> conn, std::span<const Route> routes);

}  // namespace lan_page
