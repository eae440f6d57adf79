// The first line sent to a web translation service by a fresh translator, as at the program's start: with its
// connection opened ahead (the worker does that at start, before the first line) beside today's cold start, against
// a loopback HTTP/2 stand-in of the service whose TLS handshake waits 150 ms (a far service's round trips). The
// warmed line should save about that wait; it still pays its own request's round trip.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/files.h"
#include "support/h2_server/h2_server.h"
#include "translate/translator.h"
#include "translate/warm_up.h"
#include "translate/web.h"

namespace {

namespace fs = std::filesystem;
constexpr std::chrono::milliseconds kHandshakeDelay{150};

struct Service {
  fs::path dir = test_support::fresh_dir(fs::temp_directory_path() / ("bench-warm-" + std::to_string(::getpid())));
  test_support::TestCa ca{dir};
  test_support::H2Server server{ca, R"({"data":{"translations":[{"translatedText":"سلام"}]}})", kHandshakeDelay};
  std::unique_ptr<translate::Context> context;
  config::Config settings;

  Service() {
    translate::ContextOptions o;
    o.origins.google = server.origin();
    o.origins.ca_file = ca.ca_pem.string();
    context = std::make_unique<translate::Context>(o);
    settings.engine = "google";
    settings.google_key = "key";
    settings.target_lang = "ar";
  }
  ~Service() { fs::remove_all(dir); }
};

Service& service() {
  static Service s;
  return s;
}

void BM_FirstServiceLine(benchmark::State& state) {
  const bool warmed = state.range(0) != 0;
  Service& s = service();
  if (!s.server.ok()) {
    state.SkipWithError("the stand-in service did not start (node)");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto t = translate::new_translator(*s.context, "/nonexistent/models");
    if (!t) {
      state.SkipWithError("no translator");
      return;
    }
    if (warmed && !translate::warm_up_service(*t, s.settings).ok()) {
      state.SkipWithError("the warm-up failed");
      return;
    }
    state.ResumeTiming();
    auto got = translate::translate_batch(*t, s.settings, {"Hello"}, {});
    if (!got) {
      state.SkipWithError(got.error().text().c_str());
      return;
    }
  }
  state.SetLabel(warmed ? "opened ahead" : "today: cold start");
  state.counters["handshake_delay_ms"] = static_cast<double>(kHandshakeDelay.count());
}
BENCHMARK(BM_FirstServiceLine)->Arg(0)->Arg(1)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
