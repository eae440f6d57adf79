#include "lan_page/server.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace lan_page {

namespace asio = boost::asio;

void open_acceptor(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp& protocol, boost::system::error_code& ec) {
  int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) {
    ec.assign(errno, boost::system::system_category());
    return;
  }
  acceptor.assign(protocol, fd, ec);
  if (ec) ::close(fd);
}

bool start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

namespace {

// Waits until the listener has a connection to take, or `wait` has passed.
bool wait_readable(asio::ip::tcp::acceptor& acceptor, std::chrono::milliseconds wait) {
  pollfd p{acceptor.native_handle(), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace

std::size_t accept_pending(asio::ip::tcp::acceptor& acceptor, ServerContext& ctx, const std::shared_ptr<Serve>& serve,
                           std::chrono::milliseconds wait, const ThreadStarter& start) {
  if (!wait_readable(acceptor, wait)) return 0;
  boost::system::error_code ec;
  acceptor.non_blocking(true, ec);
  const asio::ip::tcp protocol = acceptor.local_endpoint(ec).protocol();
  std::size_t taken = 0;
  for (;;) {
    // accept4 rather than Boost's accept: the connection's descriptor is closed on exec as well.
    int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;  // normally: nothing more is pending
    auto io = std::make_unique<asio::io_context>(1);
    asio::ip::tcp::socket socket(*io);
    socket.assign(protocol, fd, ec);
    if (ec) {
      ::close(fd);
      continue;
    }
    ++taken;
    // The accepted socket starts in blocking mode; the connection waits on it with its own deadlines.
    auto conn = std::make_shared<std::unique_ptr<Connection>>(
        std::make_unique<Connection>(std::move(io), std::move(socket), ctx.limits));
    if (ctx.open.fetch_add(1) >= ctx.max_connections) {
      ctx.open.fetch_sub(1);
      continue;  // closed unanswered as it goes out of scope
    }
    bool started = start([&ctx, conn, serve] {
      // The count is given back however the handler ends; a handler that throws ends only its own connection.
      struct GiveBack {
        ServerContext& ctx;
        ~GiveBack() { ctx.open.fetch_sub(1); }
      } give_back{ctx};
      try {
        (*serve)(std::move(*conn));
      } catch (...) {
      }
    });
    if (!started) {
      conn->reset();
      ctx.open.fetch_sub(1);
    }
  }
  return taken;
}

void accept_loop(asio::ip::tcp::acceptor& acceptor, ServerContext& ctx,
                 std::function<void(std::unique_ptr<Connection>)> serve, std::stop_token stop, ThreadStarter start) {
  auto shared_serve = std::make_shared<Serve>(std::move(serve));
  while (!stop.stop_requested()) accept_pending(acceptor, ctx, shared_serve, std::chrono::milliseconds(200), start);
}

}  // namespace lan_page
