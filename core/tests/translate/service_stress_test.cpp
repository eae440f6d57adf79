// The service host choice under load: readers of the base, re-checks from many threads, the watch and a moving clock
// at once, then the context's end while probes run (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/http_server/server.h"
#include "translate/context.h"

using namespace std::chrono_literals;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

TEST(ServiceHostsStress, ReadersRechecksAndTheWatchTogether) {
  std::atomic<int> n{0};
  ScriptedServer service("127.0.0.1");
  ScriptedServer maker("127.0.0.2");
  service.handle([&](const Recorded&) { return Reply{.status = (n++ % 2) == 0 ? 503 : 404}; });
  maker.reply(Reply{.status = 200});
  std::atomic<std::uint64_t> now{1'700'000'000};
  translate::ContextOptions o;
  o.origins.service = service.origin();
  o.origins.maker = maker.origin();
  o.now = [&] { return now.load(); };
  o.watch_period = 5ms;
  o.probe_timeout = 2s;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  {
    translate::Context ctx(o);
    ctx.start_service_watch();
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      while (!stop) {
        now += 7;
        std::this_thread::sleep_for(1ms);
      }
    });
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        while (!stop) {
          const std::string_view base = ctx.service_base();
          if (base != service.origin() && base != maker.origin()) ++wrong;
          ctx.recheck_service_soon();
          std::this_thread::sleep_for(1ms);
        }
      });
    }
    // At least 400 ms of it, and on a loaded machine until the watch and the re-checks have reached the service a few
    // times.
    std::this_thread::sleep_for(400ms);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (service.request_count() <= 3u && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    stop = true;
    for (auto& t : threads) t.join();
    ctx.recheck_service_soon();  // still running when the context ends
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(service.request_count(), 3u);
  const std::size_t seen = service.request_count() + maker.request_count();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(service.request_count() + maker.request_count(), seen);
}
