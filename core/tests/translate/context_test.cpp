// The choice of the maker's service host on an injected clock, with scripted loopback origins.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "support/files.h"
#include "support/http_server/server.h"
#include "translate/context.h"

using namespace std::chrono_literals;
using test_support::Recorded;
using test_support::Reply;
using test_support::ScriptedServer;

namespace {

// Probes of the status page seen by a server.
std::size_t probes(const ScriptedServer& s) {
  std::size_t n = 0;
  for (const Recorded& r : s.requests()) n += r.method == "GET" && r.path == "/dl/min.json" ? 1 : 0;
  return n;
}

class ServiceHosts : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kStart = 1'700'000'000;

  translate::ContextOptions options() {
    translate::ContextOptions o;
    o.origins.service = service_.origin();
    o.origins.maker = maker_.origin();
    o.now = [this] { return now_.load(); };
    o.probe_timeout = 2s;
    return o;
  }
  void answer(ScriptedServer& s, int status) { s.reply(Reply{.status = status}); }

  std::atomic<std::uint64_t> now_{kStart};
  ScriptedServer service_{"127.0.0.1"};
  ScriptedServer maker_{"127.0.0.2"};
};

TEST_F(ServiceHosts, WhatCountsAsAnAnswer) {
  translate::Context ctx(options());
  struct Case {
    int status;
    bool answers;
  };
  for (const Case& c : {Case{404, true}, Case{200, true}, Case{499, true}, Case{503, false}, Case{500, false}}) {
    SCOPED_TRACE(c.status);
    answer(service_, c.status);
    EXPECT_EQ(ctx.service_answers(service_.origin()), c.answers);
  }
  EXPECT_EQ(service_.requests().back().path, "/dl/min.json");
  int port = 0;
  {
    ScriptedServer gone("127.0.0.3");
    port = gone.port();
  }
  EXPECT_FALSE(ctx.service_answers("http://127.0.0.3:" + std::to_string(port)));  // refused
}

TEST_F(ServiceHosts, FallbackWindowOpensMovesClosesAndEnds) {
  translate::Context ctx(options());
  EXPECT_EQ(ctx.service_base(), service_.origin());  // before any probe

  answer(service_, 503);
  answer(maker_, 404);
  ctx.check_service(false);
  EXPECT_EQ(ctx.fallback_until(), kStart + 3600);
  EXPECT_EQ(ctx.service_base(), maker_.origin());
  now_ = kStart + 3599;
  EXPECT_EQ(ctx.service_base(), maker_.origin());

  // A later probe with the same outcome moves the end to 3600 s after itself.
  now_ = kStart + 1800;
  ctx.check_service(false);
  EXPECT_EQ(ctx.fallback_until(), kStart + 1800 + 3600);
  now_ = kStart + 3600 + 100;
  EXPECT_EQ(ctx.service_base(), maker_.origin());

  // The window ends by itself when no probe happens.
  now_ = kStart + 1800 + 3600;
  EXPECT_EQ(ctx.service_base(), service_.origin());

  // Reopened, then closed at once by a probe that finds the second host answering.
  now_ = kStart + 10'000;
  ctx.check_service(false);
  EXPECT_EQ(ctx.service_base(), maker_.origin());
  answer(service_, 404);
  now_ = kStart + 10'061;
  ctx.check_service(false);
  EXPECT_EQ(ctx.fallback_until(), 0u);
  EXPECT_EQ(ctx.service_base(), service_.origin());
}

TEST_F(ServiceHosts, BothSilentChangesNothing) {
  answer(service_, 503);
  maker_.reply(Reply{.no_answer = true});
  translate::Context ctx(options());
  ctx.check_service(false);
  EXPECT_EQ(ctx.service_base(), service_.origin());
  EXPECT_EQ(probes(service_), 1u);
  EXPECT_EQ(probes(maker_), 1u);

  // An open window stays open while neither answers.
  answer(maker_, 200);
  now_ += 61;
  ctx.check_service(false);
  const std::uint64_t until = ctx.fallback_until();
  ASSERT_GT(until, 0u);
  maker_.reply(Reply{.no_answer = true});
  now_ += 61;
  ctx.check_service(false);
  EXPECT_EQ(ctx.fallback_until(), until);
  EXPECT_EQ(ctx.service_base(), maker_.origin());
}

TEST_F(ServiceHosts, RechecksWithinAMinuteProbeOnce) {
  answer(service_, 404);
  translate::Context ctx(options());
  ctx.recheck_service_soon();
  ctx.wait_rechecks();
  now_ += 59;
  ctx.recheck_service_soon();
  ctx.recheck_service_soon();
  ctx.wait_rechecks();
  EXPECT_EQ(probes(service_), 1u);
  now_ += 1;  // 60 s after the probe
  ctx.recheck_service_soon();
  ctx.wait_rechecks();
  EXPECT_EQ(probes(service_), 2u);
  // A clock that went back counts as no time passed.
  now_ -= 1000;
  ctx.recheck_service_soon();
  ctx.wait_rechecks();
  EXPECT_EQ(probes(service_), 2u);
}

TEST_F(ServiceHosts, RecheckWhileTheWatchProbesReturnsAtOnce) {
  // the stall is long, so that "at once" has a sanitizer build's room on a busy machine and is still told from it
  service_.reply(Reply{.status = 404, .stall = 8s});
  translate::ContextOptions o = options();
  o.watch_period = 50ms;
  translate::Context ctx(o);
  ctx.start_service_watch();
  ctx.start_service_watch();  // once only
  ASSERT_TRUE(service_.wait_requests(1));
  now_ += 120;  // past the minute, so only the running probe holds the re-check back
  const auto start = std::chrono::steady_clock::now();
  ctx.check_service(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_EQ(service_.request_count(), 1u);
}

TEST_F(ServiceHosts, WatchProbesAtOnceAndThenEveryPeriodUntilTheContextEnds) {
  answer(service_, 503);
  answer(maker_, 200);
  translate::ContextOptions o = options();
  o.watch_period = 100ms;
  {
    translate::Context ctx(o);
    ctx.start_service_watch();
    ASSERT_TRUE(service_.wait_requests(3));  // the watch ignores the minute between re-checks
    EXPECT_EQ(ctx.service_base(), maker_.origin());
    service_.reply(Reply{.status = 404, .stall = 3s});
    ASSERT_TRUE(service_.wait_requests(service_.request_count() + 1));
  }  // leaving the scope cuts the stalled probe short and ends the watch
  const std::size_t seen = service_.request_count();
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(service_.request_count(), seen);  // no thread of the context is left
}

TEST_F(ServiceHosts, ContextEndsPromptlyDuringAStalledProbe) {
  service_.reply(Reply{.status = 404, .stall = 12s});
  const auto start = std::chrono::steady_clock::now();
  {
    translate::Context ctx(options());
    ctx.recheck_service_soon();
    ASSERT_TRUE(service_.wait_requests(1));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);  // long before the probe's stall ends
}

TEST_F(ServiceHosts, ARecheckThatCannotStartIsSkippedWithOneLogLine) {
  translate::ContextOptions o = options();
  o.spawn = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  translate::Context ctx(o);
  testing::internal::CaptureStderr();
  ctx.recheck_service_soon();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(service_.request_count(), 0u);
}

TEST(ServiceHostsTls, OneProbeOfEachOriginOverTls) {
  const auto dir = test_support::fresh_dir(std::filesystem::temp_directory_path() /
                                           ("svc-tls-" + std::to_string(::getpid())));
  test_support::TestCa ca(dir);
  ASSERT_TRUE(ca.ok);
  ScriptedServer service(ca, "127.0.0.1");
  ScriptedServer maker(ca, "127.0.0.2");
  service.reply(Reply{.status = 502});
  maker.reply(Reply{.status = 404});
  translate::ContextOptions o;
  o.origins.service = service.origin();
  o.origins.maker = maker.origin();
  o.origins.ca_file = ca.ca_pem.string();
  translate::Context ctx(o);
  ctx.check_service(true);
  EXPECT_EQ(service.request_count(), 1u);
  EXPECT_EQ(maker.request_count(), 1u);
  EXPECT_EQ(ctx.service_base(), maker.origin());
  EXPECT_GT(ctx.fallback_until(), ctx.now() + 3500);
  std::filesystem::remove_all(dir);
}

}  // namespace
