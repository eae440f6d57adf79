#include "lan_page/server.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include <poll.h>

namespace lan_page {

namespace asio = boost::asio;

bool start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

namespace {

// Waits until the listener has a connection to take, or 200 ms have passed.
bool wait_readable(asio::ip::tcp::acceptor& acceptor) {
  pollfd p{acceptor.native_handle(), POLLIN, 0};
  return ::poll(&p, 1, 200) > 0;
}

}  // namespace

void accept_loop(asio::ip::tcp::acceptor& acceptor, ServerContext& ctx,
                 std::function<void(std::unique_ptr<Connection>)> serve, std::stop_token stop, ThreadStarter start) {
  auto shared_serve = std::make_shared<std::function<void(std::unique_ptr<Connection>)>>(std::move(serve));
  while (!stop.stop_requested()) {
    if (!wait_readable(acceptor)) continue;
    auto io = std::make_unique<asio::io_context>(1);
    asio::ip::tcp::socket socket(*io);
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) continue;
    auto conn = std::make_shared<std::unique_ptr<Connection>>(
        std::make_unique<Connection>(std::move(io), std::move(socket), ctx.limits));
    if (ctx.open.fetch_add(1) >= ctx.max_connections) {
      ctx.open.fetch_sub(1);
      continue;  // closed unanswered as it goes out of scope
    }
    bool started = start([&ctx, conn, shared_serve] {
      (*shared_serve)(std::move(*conn));
      ctx.open.fetch_sub(1);
    });
    if (!started) {
      conn->reset();
      ctx.open.fetch_sub(1);
    }
  }
}

}  // namespace lan_page
