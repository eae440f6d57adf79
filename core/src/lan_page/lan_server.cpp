#include "lan_page/lan_server.h"

#include <cstdint>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace lan_page {

namespace asio = boost::asio;

namespace {

struct Listener {
  asio::io_context io{1};
  asio::ip::tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
};

// A listener on 0.0.0.0:port, or the system's text for why there is none. SO_REUSEADDR lets a port that was left a
// moment ago be taken again; the system still refuses a port that another socket listens on.
std::unique_ptr<Listener> bind_listener(std::uint16_t port, std::string& error) {
  auto l = std::make_unique<Listener>();
  boost::system::error_code ec;
  open_acceptor(l->acceptor, asio::ip::tcp::v4(), ec);
  if (!ec) l->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) l->acceptor.bind({asio::ip::address_v4::any(), port}, ec);
  if (!ec) l->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) l->acceptor.non_blocking(true, ec);
  if (ec) {
    error = ec.message();
    return nullptr;
  }
  l->port = port;
  return l;
}

}  // namespace

void run_server(const capture::Guarded<config::Config>& settings, capture::LiveLines& live, LanServerState& state,
                ServerContext& ctx, Serve serve, std::stop_token stop, ServerPauses pauses, ThreadStarter start) {
  auto shared_serve = std::make_shared<Serve>(std::move(serve));
  std::unique_ptr<Listener> listener;
  auto idle = [&] {
    auto end = std::chrono::steady_clock::now() + pauses.idle;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  while (!stop.stop_requested()) {
    bool on = false;
    std::uint16_t port = 0;
    settings.with([&](const config::Config& c) {
      on = c.lan_page;
      port = c.lan_port;
      live.off.store(!c.live_translations, std::memory_order_relaxed);
    });
    if (!on) {
      listener.reset();
      turn_away_door(ctx);
      state.running.store(false);
      idle();
      continue;
    }
    if (!listener || listener->port != port) {
      // The old socket stays open until the new port has been tried, and is closed either way. The state changes in
      // the order a reader may rely on: a failure shows only once the old socket is closed and the server no longer
      // counts as running, a success only once the error of the last attempt is gone.
      std::string error;
      listener = bind_listener(port, error);
      if (!listener) {
        turn_away_door(ctx);
        state.running.store(false);
        state.error.set("port " + std::to_string(port) + ": " + error);
        idle();
        continue;
      }
      state.error.set(std::nullopt);
    }
    state.running.store(true);
    // A pending connection is taken as soon as it arrives; the settings are looked at again after the pause.
    accept_pending(listener->acceptor, ctx, shared_serve, pauses.listening, start);
  }
  listener.reset();
  turn_away_door(ctx);
  state.running.store(false);
}

void handle_connection(std::unique_ptr<Connection> conn, std::span<const Route> routes) {
  // The head and the body leave as two writes: without Nagle's wait the body never waits for the head's ack.
  conn->set_no_delay();
  auto req = read_request(*conn);
  if (!req) return;
  if (!host_allowed(req->host)) return reply(*conn, "403 Forbidden", "text/plain", "not allowed");
  if (!method_allowed(req->method, kLanMethods)) return reply_method_not_allowed(*conn, kLanMethods);
  for (const Route& route : routes) {
    conn = route(*req, std::move(conn));
    if (!conn) return;
  }
  reply(*conn, "404 Not Found", "text/plain", "not found");
}

}  // namespace lan_page
