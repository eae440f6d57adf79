// The LAN page server under the load of 50 phones: each client opens a connection, asks for /live.json and reads the
// answer to the close, then starts again (one request per connection, as the page makes them). Measured for a poll that
// finds no new line and for one that gets all 200 lines, beside a bare Beast HTTP server that echoes the request's
// target under the same load in the same run. Goal: the poll without new lines at half the echo server's rate or
// better, and its p99 under 10 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "config/types.h"
#include "lan_page/lan_server.h"
#include "lan_routes/route.h"
#include "shared/engine_shared.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr auto kRun = std::chrono::milliseconds(2000);

std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, {asio::ip::address_v4::loopback(), 0});
  return a.local_endpoint().port();
}

// One request on a new connection; false when the answer is not a 200.
bool one_request(std::uint16_t port, const std::string& request) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({asio::ip::address_v4::loopback(), port}, ec);
  if (ec) return false;
  asio::write(s, asio::buffer(request), ec);
  if (ec) return false;
  std::string got;
  char buf[16384];
  for (;;) {
    std::size_t n = s.read_some(asio::buffer(buf), ec);
    got.append(buf, n);
    if (ec) break;
  }
  return got.starts_with("HTTP/1.1 200");
}

struct LoadResult {
  double rps = 0;
  double p99_ms = 0;
  std::uint64_t failed = 0;
};

LoadResult load(std::uint16_t port, const std::string& target) {
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::vector<std::vector<double>> latencies(kClients);
  std::atomic<std::uint64_t> failed{0};
  auto end = Clock::now() + kRun;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      while (Clock::now() < end) {
        auto t0 = Clock::now();
        if (!one_request(port, request)) ++failed;
        latencies[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  }
  for (auto& t : clients) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  LoadResult r;
  r.rps = static_cast<double>(all.size()) / std::chrono::duration<double>(kRun).count();
  r.p99_ms = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
  r.failed = failed;
  return r;
}

void report(benchmark::State& state, const LoadResult& r) {
  state.counters["req_per_s"] = r.rps;
  state.counters["p99_ms"] = r.p99_ms;
  state.counters["failed"] = static_cast<double>(r.failed);
}

// The LAN page server with its real routes over a ring of 200 lines.
struct LanServer {
  capture::Guarded<config::Config> settings;
  std::shared_ptr<capture::EngineShared> shared = std::make_shared<capture::EngineShared>();
  lan_page::LanServerState state;
  lan_page::ServerContext server;
  lan_page::LanPageContext ctx;
  std::vector<lan_page::Route> routes;
  std::uint16_t port = free_port();
  std::jthread thread;

  LanServer() {
    settings.update([&](config::Config& c) {
      c.lan_page = true;
      c.lan_port = port;
    });
    shared->live.ring.update([](auto& ring) {
      for (std::uint64_t id = 1; id <= 200; ++id) {
        ring.push_back(json::Object{{"id", id},
                                    {"at", json::Value::u64(1'700'000'000'000ULL + id)},
                                    {"area", "subs"},
                                    {"en", "An English line of moderate length, number " + std::to_string(id)},
                                    {"text", "نص مترجم بطول متوسط، السطر رقم " + std::to_string(id)},
                                    {"en_segs", json::Array{json::Value(json::Array{"An English line", nullptr})}},
                                    {"segs", json::Array{json::Value(json::Array{"نص مترجم", nullptr})}}});
      }
    });
    ctx.settings = &settings;
    ctx.shared = shared;
    ctx.perf_report = [] { return json::Value(json::Object{{"pass_ms", 12.5}}); };
    ctx.run_stamp = std::make_shared<live::RunStamp>();
    routes.push_back([this](const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn) {
      return lan_page::route(ctx, req, std::move(conn), [](lan_page::Connection& c, std::string_view) {
        lan_page::reply(c, "404 Not Found", "text/plain", "not found");
      });
    });
    thread = std::jthread([this](std::stop_token st) {
      lan_page::run_server(
          settings, shared->live, state, server,
          [this](std::unique_ptr<lan_page::Connection> c) { lan_page::handle_connection(std::move(c), routes); }, st);
    });
    while (!state.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

// A bare Beast HTTP server: accepts on a few threads, reads one request, answers its target, closes.
struct EchoServer {
  asio::io_context io{4};
  asio::ip::tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
  std::vector<std::thread> threads;
  std::uint16_t port = acceptor.local_endpoint().port();

  EchoServer() {
    accept();
    for (int i = 0; i < 4; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~EchoServer() {
    io.stop();
    for (auto& t : threads) t.join();
  }
  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, asio::ip::tcp::socket s) {
      if (!ec) serve(std::make_shared<asio::ip::tcp::socket>(std::move(s)));
      accept();
    });
  }
  static void serve(std::shared_ptr<asio::ip::tcp::socket> s) {
    auto buf = std::make_shared<beast::flat_buffer>();
    auto req = std::make_shared<http::request<http::string_body>>();
    http::async_read(*s, *buf, *req, [s, buf, req](boost::system::error_code ec, std::size_t) {
      if (ec) return;
      auto res = std::make_shared<http::response<http::string_body>>(http::status::ok, 11);
      res->set(http::field::content_type, "text/plain");
      res->body() = std::string(req->target());
      res->keep_alive(false);
      res->prepare_payload();
      http::async_write(*s, *res, [s, res](boost::system::error_code, std::size_t) {
        boost::system::error_code ignored;
        s->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      });
    });
  }
};

void BM_LanLiveNoNewLine(benchmark::State& state) {
  LanServer server;
  for (auto _ : state) report(state, load(server.port, "/live.json?after=200"));
}
BENCHMARK(BM_LanLiveNoNewLine)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LanLive200Lines(benchmark::State& state) {
  LanServer server;
  for (auto _ : state) report(state, load(server.port, "/live.json"));
}
BENCHMARK(BM_LanLive200Lines)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BeastEcho(benchmark::State& state) {
  EchoServer server;
  for (auto _ : state) report(state, load(server.port, "/live.json?after=200"));
}
BENCHMARK(BM_BeastEcho)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
