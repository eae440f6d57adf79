// The LAN page server under the load of 50 and of 100 phones: each client opens a connection, asks for /live.json and
// reads the answer to the close, then starts again (one request per connection, as the page makes them). Each phone
// has an address of its own (127.0.0.2 on). Measured for a poll that finds no new line beside a bare Beast HTTP server
// that echoes the request's target under the same load: the two take turns in slices of half a second within one case,
// so that a machine whose load changes moves both alike. Goal: the poll's p99 at most twice the echo's at 50 and at 100
// clients, and its rate at half the echo's or better. Then a poll that gets all 200 lines, at 50 clients.
//
// Then the server under misuse, 60 s each:
// - 200 clients (one address each) polling /live.json back to back: every request is answered, 200 or 503, with a
//   p99 under 500 ms, and the process's memory and thread count stay flat.
// - 70 connections from one address that send nothing, opened again once a second as the server lets them go,
//   while a second address asks for /live.json twice a second: all 120 of its requests are answered 200.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "config/types.h"
#include "lan_page/lan_server.h"
#include "lan_page/routes/live_answers.h"
#include "lan_page/routes/route.h"
#include "shared/engine_shared.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr auto kRun = std::chrono::milliseconds(2000);
constexpr auto kSlice = std::chrono::milliseconds(500);  // one turn of a server beside the echo
constexpr int kTurns = 4;                                // turns of each, after a warm-up turn of each

std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, {asio::ip::address_v4::loopback(), 0});
  return a.local_endpoint().port();
}

// A TCP connection to 127.0.0.1:port from the loopback address `from`; -1 when it failed.
int connect_from(std::uint16_t port, const std::string& from) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);  // the port is picked at connect
  sockaddr_in b{};
  b.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &b.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

enum class Answer { Ok, Busy, Other, None };

// One request on a new connection from `from`, read to the close.
Answer one_request(std::uint16_t port, const std::string& request, const std::string& from = "127.0.0.1") {
  int fd = connect_from(port, from);
  if (fd < 0) return Answer::None;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return Answer::None;
  }
  std::string got;
  char buf[16384];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (got.starts_with("HTTP/1.1 200")) return Answer::Ok;
  if (got.starts_with("HTTP/1.1 503")) return Answer::Busy;
  return got.empty() ? Answer::None : Answer::Other;
}

std::string client_address(int i) { return "127.0." + std::to_string(i / 250) + "." + std::to_string(2 + i % 250); }

struct LoadResult {
  double rps = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  std::uint64_t failed = 0;
};

// Latencies of the requests made during one or more turns of a load.
struct Latencies {
  std::vector<double> ms;
  std::uint64_t failed = 0;
  Clock::duration ran{};

  LoadResult result() {
    std::sort(ms.begin(), ms.end());
    auto at = [&](std::size_t pct) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * pct / 100)]; };
    LoadResult r;
    r.rps = static_cast<double>(ms.size()) / std::chrono::duration<double>(ran).count();
    r.p50_ms = at(50);
    r.p99_ms = at(99);
    r.failed = failed;
    return r;
  }
};

// `clients` clients asking for `target` back to back for `span`; the latencies are added to `into`.
void load_into(Latencies& into, std::uint16_t port, const std::string& target, int clients, Clock::duration span) {
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  for (auto& l : latencies) l.reserve(4096);
  std::atomic<std::uint64_t> failed{0};
  const auto start = Clock::now();
  const auto end = start + span;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      while (Clock::now() < end) {
        auto t0 = Clock::now();
        if (one_request(port, request, client_address(i)) != Answer::Ok) ++failed;
        latencies[static_cast<std::size_t>(i)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  into.ran += Clock::now() - start;
  into.failed += failed;
  for (auto& l : latencies) into.ms.insert(into.ms.end(), l.begin(), l.end());
}

LoadResult load(std::uint16_t port, const std::string& target, int clients = kClients) {
  Latencies l;
  load_into(l, port, target, clients, kRun);
  return l.result();
}

void report(benchmark::State& state, const LoadResult& r, const std::string& prefix = "") {
  state.counters[prefix + "req_per_s"] = r.rps;
  state.counters[prefix + "p50_ms"] = r.p50_ms;
  state.counters[prefix + "p99_ms"] = r.p99_ms;
  state.counters[prefix + "failed"] = static_cast<double>(r.failed);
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
    shared->live.seq.store(200);
    ctx.settings = &settings;
    ctx.shared = shared;
    ctx.perf_report = [] { return json::Value(json::Object{{"pass_ms", 12.5}}); };
    ctx.run_stamp = std::make_shared<live::RunStamp>();
    ctx.answers = std::make_shared<lan_page::LiveAnswers>();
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

void BM_LanLive200Lines(benchmark::State& state) {
  LanServer server;
  for (auto _ : state) report(state, load(server.port, "/live.json"));
}
BENCHMARK(BM_LanLive200Lines)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The poll that finds no new line and the bare echo, taking turns under the same number of clients (the argument).
void BM_LanPollBesideEcho(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const std::string target = "/live.json?after=200";
  LanServer lan;
  EchoServer echo;
  for (auto _ : state) {
    Latencies ours, bare, warm;
    load_into(warm, lan.port, target, clients, kSlice / 2);
    load_into(warm, echo.port, target, clients, kSlice / 2);
    for (int turn = 0; turn < kTurns; ++turn) {
      load_into(ours, lan.port, target, clients, kSlice);
      load_into(bare, echo.port, target, clients, kSlice);
    }
    const LoadResult a = ours.result();
    const LoadResult b = bare.result();
    report(state, a);
    report(state, b, "echo_");
    state.counters["p99_x_echo"] = b.p99_ms > 0 ? a.p99_ms / b.p99_ms : 0;
    state.counters["rate_x_echo"] = b.rps > 0 ? a.rps / b.rps : 0;
  }
}
BENCHMARK(BM_LanPollBesideEcho)->Arg(50)->Arg(100)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr auto kAbuse = std::chrono::seconds(60);

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

double rss_mb() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// 200 clients, one address each, polling /live.json back to back for a minute.
void BM_LanLive200Clients(benchmark::State& state) {
  constexpr int kPollers = 200;
  LanServer server;
  const std::string request =
      "GET /live.json?after=200 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n";
  for (auto _ : state) {
    std::atomic<std::uint64_t> ok{0}, busy{0}, other{0}, none{0};
    // Latencies in 0.1 ms steps up to 10 s, in one table made before the run: the clients' own memory stays put.
    constexpr std::size_t kSteps = 100'001;
    auto histogram = std::make_unique<std::atomic<std::uint32_t>[]>(kSteps);
    std::vector<double> rss, threads;
    const std::size_t rest_threads = thread_count();
    auto end = Clock::now() + kAbuse;
    std::vector<std::thread> clients;
    for (int i = 0; i < kPollers; ++i) {
      clients.emplace_back([&, i] {
        while (Clock::now() < end) {
          auto t0 = Clock::now();
          switch (one_request(server.port, request, client_address(i))) {
            case Answer::Ok:
              ++ok;
              break;
            case Answer::Busy:
              ++busy;
              break;
            case Answer::Other:
              ++other;
              break;
            case Answer::None:
              ++none;
              break;
          }
          auto step =
              static_cast<std::size_t>(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() * 10);
          histogram[std::min(step, kSteps - 1)].fetch_add(1, std::memory_order_relaxed);
        }
      });
    }
    // Once a second while every client runs: the server's threads are the process's less the clients' and those at
    // rest.
    while (Clock::now() + std::chrono::milliseconds(1500) < end) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      rss.push_back(rss_mb());
      threads.push_back(static_cast<double>(thread_count()) - kPollers - static_cast<double>(rest_threads));
    }
    for (auto& t : clients) t.join();
    std::uint64_t count = 0;
    for (std::size_t k = 0; k < kSteps; ++k) count += histogram[k].load();
    double p99 = 0;
    for (std::uint64_t seen = 0, k = 0; k < kSteps; ++k) {
      seen += histogram[k].load();
      if (seen * 100 >= count * 99) {
        p99 = static_cast<double>(k) / 10.0;
        break;
      }
    }
    const double total = static_cast<double>(count);
    state.counters["requests"] = total;
    state.counters["ok_pct"] = 100.0 * static_cast<double>(ok.load()) / total;
    state.counters["busy_pct"] = 100.0 * static_cast<double>(busy.load()) / total;
    state.counters["unanswered_pct"] = 100.0 * static_cast<double>(none.load() + other.load()) / total;
    state.counters["p99_ms"] = p99;
    // Flat: the last 10 seconds' figures beside those of seconds 5 to 15.
    auto mean = [](const std::vector<double>& v, std::size_t from, std::size_t to) {
      double sum = 0;
      to = std::min(to, v.size());
      for (std::size_t k = from; k < to; ++k) sum += v[k];
      return to > from ? sum / static_cast<double>(to - from) : 0.0;
    };
    state.counters["rss_mb_early"] = mean(rss, 5, 15);
    state.counters["rss_mb_late"] = mean(rss, rss.size() - std::min<std::size_t>(rss.size(), 10), rss.size());
    state.counters["server_threads_early"] = mean(threads, 5, 15);
    state.counters["server_threads_late"] =
        mean(threads, threads.size() - std::min<std::size_t>(threads.size(), 10), threads.size());
    state.counters["server_threads_max"] = threads.empty() ? 0 : *std::max_element(threads.begin(), threads.end());
  }
}
BENCHMARK(BM_LanLive200Clients)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 70 silent connections from 127.0.0.2, opened again once a second as the server lets them go, while 127.0.0.3 asks
// for /live.json twice a second.
void BM_LanSilentAttack(benchmark::State& state) {
  constexpr std::size_t kSilent = 70;
  LanServer server;
  const std::string request =
      "GET /live.json?after=200 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n";
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> reopened{0};
    std::thread attacker([&] {
      std::vector<int> fds(kSilent, -1);
      while (!done.load()) {
        for (int& fd : fds) {
          if (fd >= 0) {
            // Let go when the server has answered (503) or closed it: opened again.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
              ::close(fd);
              fd = -1;
            }
          }
          if (fd < 0) {
            fd = connect_from(server.port, "127.0.0.2");
            ++reopened;
          }
        }
        for (int k = 0; k < 100 && !done.load(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      for (int fd : fds)
        if (fd >= 0) ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the attack is in place first
    std::uint64_t asked = 0, answered = 0;
    auto next = Clock::now();
    for (int k = 0; k < 120; ++k) {
      std::this_thread::sleep_until(next);
      next += std::chrono::milliseconds(500);
      ++asked;
      answered += one_request(server.port, request, "127.0.0.3") == Answer::Ok;
    }
    done = true;
    attacker.join();
    state.counters["asked"] = static_cast<double>(asked);
    state.counters["answered"] = static_cast<double>(answered);
    state.counters["silent_opened"] = static_cast<double>(reopened.load());
  }
}
BENCHMARK(BM_LanSilentAttack)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
