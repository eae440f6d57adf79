// The TV page's long poll: one check of a waiting TV (the live view built with 20 areas and every engine slot filled,
// written as compact JSON, its change key taken) beside the change key alone over the same bytes; and the CPU that
// 20 TVs cost while they wait on the long poll for 10 s against the real route over loopback, each building its own
// documents and sharing them (goal: under 1 % of a core per waiting TV).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "config/types.h"
#include "json/writer.h"
#include "lan_page/lan_server.h"
#include "lan_page/server.h"
#include "live/view.h"
#include "shared/engine_shared.h"
#include "tv/store.h"
#include "tv_server/route.h"
#include "tv_server/state_key.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

json::Value line_event(int i) {
  json::Array segs;
  for (int s = 0; s < 3; ++s) segs.push_back(json::Array{"نص مترجم للسطر رقم " + std::to_string(i), nullptr});
  return json::Object{{"area", "area" + std::to_string(i)},
                      {"text", "A translated line of moderate length for area " + std::to_string(i)},
                      {"en", "An English line of moderate length for area " + std::to_string(i)},
                      {"segments", std::move(segs)},
                      {"x", 0.1 * i},
                      {"y", 0.2},
                      {"w", 0.5},
                      {"h", 0.1},
                      {"at", json::Value::u64(1'700'000'000'000ULL + static_cast<std::uint64_t>(i))}};
}

std::string key_of(int i) { return std::string(63, 'k') + static_cast<char>('a' + i); }

// 20 areas with their lines and covers, every slot of the engine filled, and 20 paired TVs.
struct Setup {
  capture::Guarded<config::Config> settings;
  capture::EngineShared shared;
  live::RunStamp stamp;
  tv::TvStore store;
  tv_server::StateCache cache;
  tv_server::TvPageContext ctx{&settings, &shared, &store, &stamp};

  Setup() {
    settings.update([](config::Config& c) {
      c.areas.clear();
      for (int i = 0; i < 20; ++i) {
        config::Area a;
        a.id = "area" + std::to_string(i);
        a.name = "Area " + std::to_string(i);
        c.areas.push_back(a);
        config::AreaFx fx;
        fx.fade_ms = 400;
        fx.ride = i % 2 == 0;
        c.area_fx[a.id] = fx;
        c.fx_defaults[a.id] = config::FxDefaults{300};
      }
    });
    std::map<std::string, json::Value> shown, covers;
    for (int i = 0; i < 20; ++i) {
      shown["area" + std::to_string(i)] = line_event(i);
      covers["area" + std::to_string(i)] = json::Object{{"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.05}};
    }
    shared.shown.set(shown);
    shared.covers.set(covers);
    json::Array items;
    for (int i = 0; i < 12; ++i) items.push_back(line_event(i));
    shared.phone.set(json::Value(json::Object{{"items", std::move(items)}, {"x", 0.7}}));
    shared.help.set(line_event(40));
    shared.buttons.set(json::Value(json::Array{line_event(41), line_event(42), line_event(43)}));
    shared.screen_layout.set(json::Value(json::Object{{"items", json::Array{line_event(50), line_event(51)}}}));
    shared.screen_reason.set(json::Array{json::Value(json::Array{"سبب الشاشة", nullptr})});
    for (int i = 0; i < 20; ++i) tv::add_paired(store, {"tv-" + std::to_string(i), "TV", key_of(i), i == 3});
  }
};

void BM_LongPollCheck(benchmark::State& st) {
  Setup s;
  const std::string key = key_of(19);
  std::size_t bytes = 0;
  for (auto _ : st) {
    std::string body = tv_server::state_body(s.ctx, key);
    std::string state = tv_server::change_key(body);
    bytes = body.size();
    benchmark::DoNotOptimize(state);
  }
  st.counters["doc_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LongPollCheck)->Unit(benchmark::kMicrosecond);

void BM_ChangeKeyAlone(benchmark::State& st) {
  Setup s;
  const std::string body = tv_server::state_body(s.ctx, key_of(19));
  for (auto _ : st) {
    std::string state = tv_server::change_key(body);
    benchmark::DoNotOptimize(state);
  }
  st.counters["doc_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ChangeKeyAlone)->Unit(benchmark::kMicrosecond);

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One GET on a new connection; the whole answer.
std::string fetch(std::uint16_t port, const std::string& target) {
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  boost::system::error_code ec;
  sock.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return {};
  const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  asio::write(sock, asio::buffer(req), ec);
  std::string out;
  char buf[16384];
  for (;;) {
    std::size_t n = sock.read_some(asio::buffer(buf), ec);
    out.append(buf, n);
    if (ec) break;
  }
  return out;
}

// 20 TVs, each asking again as soon as its wait ends, for 10 s; the process's CPU time over the wall time, per TV.
// Argument 1: the TVs share the documents built in the last 20 ms (as the program runs them); 0: each builds its own.
void BM_TwentyWaitingTvs(benchmark::State& st) {
  Setup s;
  if (st.range(0) == 1) s.ctx.cache = &s.cache;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  acceptor.open(asio::ip::tcp::v4());
  acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
  acceptor.listen();
  const auto port = acceptor.local_endpoint().port();
  std::vector<lan_page::Route> routes;
  routes.push_back([&](const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn) {
    return tv_server::route(req, std::move(conn), s.ctx, [](lan_page::Connection&, std::string_view) {});
  });
  lan_page::ServerContext server_ctx;
  std::jthread server([&](std::stop_token stop) {
    lan_page::accept_loop(acceptor, server_ctx,
                          [&](std::unique_ptr<lan_page::Connection> c) { lan_page::handle_connection(std::move(c), routes); },
                          stop);
  });
  constexpr int kTvs = 20;
  // Every TV starts from the state it would hold: the first answer's key.
  std::vector<std::string> states;
  for (int i = 0; i < kTvs; ++i) {
    const std::string first = fetch(port, "/tv.json?t=" + key_of(i) + "&h=");
    const auto at = first.find("X-State: ");
    states.push_back(at == std::string::npos ? "" : first.substr(at + 9, 16));
  }
  for (auto _ : st) {
    std::atomic<long> waits{0};
    const auto end = std::chrono::steady_clock::now() + 10s;
    const double cpu0 = cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    {
      std::vector<std::jthread> tvs;
      for (int i = 0; i < kTvs; ++i) {
        tvs.emplace_back([&, i] {
          while (std::chrono::steady_clock::now() < end) {
            fetch(port, "/tv.json?t=" + key_of(i) + "&h=" + states[static_cast<std::size_t>(i)]);
            ++waits;
          }
        });
      }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double share = (cpu_seconds() - cpu0) / wall;
    st.counters["cpu_per_tv_pct"] = 100.0 * share / kTvs;
    st.counters["cpu_all_pct"] = 100.0 * share;
    st.counters["waits"] = static_cast<double>(waits.load());
  }
  server.request_stop();
  server.join();
  for (int i = 0; i < 500 && server_ctx.open.load() > 0; ++i) std::this_thread::sleep_for(10ms);
}
BENCHMARK(BM_TwentyWaitingTvs)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
