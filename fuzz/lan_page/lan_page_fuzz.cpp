// The local page servers' request reader over any bytes, sent through a loopback connection whose sending side then
// closes: no crash, no wait for bytes that can't come, and a request it reads keeps its own limits (a body of at most
// 4096 bytes, a user agent of at most 512 characters). The query and header helpers read the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "lan_page/exchange.h"
#include "text/text.h"

namespace {

namespace asio = boost::asio;

// The listening side, made once for the fuzzing process.
struct Listener {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Listener* listener = new Listener;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)lan_page::query_value(bytes, "after");
  (void)lan_page::host_allowed(bytes);
  (void)lan_page::parse_unsigned(bytes);

  asio::io_context client_io;
  asio::ip::tcp::socket client(client_io);
  boost::system::error_code ec;
  client.connect(listener->acceptor.local_endpoint(), ec);
  if (ec) return 0;
  auto io = std::make_unique<asio::io_context>();
  asio::ip::tcp::socket server(*io);
  listener->acceptor.accept(server, ec);
  if (ec) return 0;
  asio::write(client, asio::buffer(bytes.data(), bytes.size()), ec);
  client.shutdown(asio::ip::tcp::socket::shutdown_send, ec);

  lan_page::Limits limits;
  limits.read_timeout = std::chrono::milliseconds(2000);
  limits.request_deadline = std::chrono::milliseconds(3000);
  lan_page::Connection conn(std::move(io), std::move(server), limits);
  const auto request = lan_page::read_request(conn);
  // Closed with a reset, so no connection lingers in TIME_WAIT between inputs.
  client.set_option(asio::socket_base::linger(true, 0), ec);
  client.close(ec);
  if (!request) return 0;
  if (request->body.size() > 4096) std::abort();
  if (text::char_count(request->user_agent) > 512) std::abort();
  return 0;
}
