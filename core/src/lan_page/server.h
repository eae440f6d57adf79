// The accept loop of a local page server: one thread per connection, at most a given number at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include <boost/asio/ip/tcp.hpp>

#include "lan_page/exchange.h"

namespace lan_page {

// What one server keeps for the whole run: its count of open connections.
struct ServerContext {
  std::uint64_t max_connections = 64;
  Limits limits;
  std::atomic<std::uint64_t> open{0};
};

// Opens `acceptor` for `protocol` with a descriptor that is closed on exec, so that no child program (the web views'
// processes, anything the program starts) holds the server's socket. Boost's own open() does not ask for that.
void open_acceptor(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp& protocol,
                   boost::system::error_code& ec);

// Starts a thread for one connection; false when it could not be started. Tests inject a refusing one.
using ThreadStarter = std::function<bool(std::function<void()>)>;
// A detached std::thread; false when the system refuses a thread.
bool start_detached(std::function<void()> body);

// Accepts connections until `stop` is requested (checked at least every 200 ms). For each one: over the cap, or when
// its thread cannot be started, the connection is closed unanswered and the count given back; otherwise `serve` runs on
// a thread of its own and the count is given back when it returns. A failed accept is ignored.
void accept_loop(boost::asio::ip::tcp::acceptor& acceptor, ServerContext& ctx,
                 std::function<void(std::unique_ptr<Connection>)> serve, std::stop_token stop = {},
                 ThreadStarter start = start_detached);

// One round of the same: waits up to `wait` for a connection, then takes every pending one (the listener is switched
// to non-blocking accepts) until the accept call reports anything else. Returns how many were taken.
using Serve = std::function<void(std::unique_ptr<Connection>)>;
std::size_t accept_pending(boost::asio::ip::tcp::acceptor& acceptor, ServerContext& ctx,
                           const std::shared_ptr<Serve>& serve, std::chrono::milliseconds wait,
                           const ThreadStarter& start = start_detached);

}  // namespace lan_page
