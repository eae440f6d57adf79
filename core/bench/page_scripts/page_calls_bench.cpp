// Page-script calls, measured in one run:
// - a host function called from page code (`__w`, through the program's wrapper: argument kinds, the wall-clock
//   check, host-time counting) beside a bare native function of the engine on the same global doing nothing;
// - one page call round trip (context set up, `__call`, the answer's JSON text read back) beside reading the same
//   answer text alone;
// - a "present" over a 1080p frame (pixels at step 8 over the whole frame, runs over a band, sig and same) beside
//   the same host bodies called directly.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "pagescript/calls.h"
#include "pagescript/engine.h"
#include "pagescript/frame_pixels.h"
#include "pagescript/js/thread.h"
#include "pagescript/runtime.h"
#include "shared/captured_frame.h"

namespace {

constexpr int kCallsPerPage = 10000;

bool bare_native(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNumber(1920.0);
  return true;
}

const char* kScript = R"(
  pages.add({ id: 'host', present(f, n) { let s = 0; for (let i = 0; i < n; i++) s += __w(); return s; } });
  pages.add({ id: 'bare', present(f, n) { let s = 0; for (let i = 0; i < n; i++) s += __bare(); return s; } });
  const answer = { title_en: 'Mission failed', reason_en: 'You abandoned Lucia.',
                   buttons: [{ en: 'Retry', text_rect: { x: 0.8, y: 0.9, w: 0.1, h: 0.03 } },
                             { en: 'Quit', text_rect: { x: 0.8, y: 0.94, w: 0.1, h: 0.03 } }] };
  pages.add({ id: 'answer', present() { return answer; } });
  pages.add({ id: 'scan', present(f) {
    const lit = f.pixels({ x: 0, y: 0, w: 1920, h: 1080 }, { step: 8, bright: [200, 255] });
    const runs = f.runs({ x: 0, y: 900, w: 1920, h: 40 }, { bright: [200, 255] });
    const sig = f.sig({ x: 100, y: 100, w: 400, h: 100 });
    return lit.count + runs.length + (f.same({ x: 100, y: 100, w: 400, h: 100 }, sig) ? 1 : 0);
  } });
)";

struct Fixture {
  std::unique_ptr<pagescript::PageScripts> scripts;
  capture::CapturedFrame frame;
  capture::CapturedFrame noisy;  // 1080p of random bytes
  std::string answer_text;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    auto loaded = pagescript::new_runtime(kScript);
    if (!loaded) std::abort();
    out.scripts = std::make_unique<pagescript::PageScripts>(std::move(*loaded));
    auto& rt = out.scripts->impl();
    JSContext* cx = rt.thread->cx;
    JS::RootedObject global(cx, rt.global->get());
    JSAutoRealm realm(cx, global);
    if (!JS_DefineFunction(cx, global, "__bare", bare_native, 0, 0)) std::abort();
    out.frame.w = 1920;
    out.frame.h = 1080;
    out.frame.pixels.assign(std::size_t{1920} * 1080 * 4, 0);
    out.noisy = out.frame;
    std::mt19937 rng(5);
    for (auto& b : out.noisy.pixels) b = static_cast<std::uint8_t>(rng());
    out.answer_text = json::to_string(
        pagescript::call_page_function(*out.scripts, "answer", "present", out.frame, nullptr, nullptr));
    return out;
  }();
  return f;
}

void calls_from_page(benchmark::State& state, const char* page) {
  Fixture& f = fixture();
  for (auto _ : state) {
    json::Value v = pagescript::call_page_function(*f.scripts, page, "present", f.frame, nullptr,
                                                   json::Value(kCallsPerPage));
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerPage);
}

void BM_HostFunctionFromPage(benchmark::State& state) { calls_from_page(state, "host"); }
void BM_BareNativeFromPage(benchmark::State& state) { calls_from_page(state, "bare"); }

void BM_PageCallRoundTrip(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    json::Value v = pagescript::call_page_function(*f.scripts, "answer", "present", f.frame, nullptr, nullptr);
    benchmark::DoNotOptimize(v);
  }
}

void BM_ReadingTheAnswerAlone(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto v = json::parse(f.answer_text);
    benchmark::DoNotOptimize(v);
  }
}

void BM_ScanPresentFromPage(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    json::Value v = pagescript::call_page_function(*f.scripts, "scan", "present", f.noisy, nullptr, nullptr);
    benchmark::DoNotOptimize(v);
  }
}

// The same work as the "scan" page, its arguments read from the same texts, without the script.
void BM_ScanHostBodiesDirectly(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto whole = pagescript::read_px_rect(R"({"x":0,"y":0,"w":1920,"h":1080})");
    auto step8 = pagescript::read_px_opts(R"({"step":8,"bright":[200,255]})");
    auto band = pagescript::read_px_rect(R"({"x":0,"y":900,"w":1920,"h":40})");
    auto bright = pagescript::read_px_opts(R"({"bright":[200,255]})");
    auto box = pagescript::read_px_rect(R"({"x":100,"y":100,"w":400,"h":100})");
    auto lit = pagescript::count_pixels(f.noisy, *whole, *step8);
    auto runs = pagescript::row_runs(f.noisy, *band, bright->rule);
    const std::string sig = pagescript::area_signature(f.noisy, *box);
    const bool same = pagescript::same_signature(f.noisy, *box, sig);
    auto a = json::parse(*lit);
    auto b = json::parse(*runs);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(same);
  }
}

BENCHMARK(BM_HostFunctionFromPage);
BENCHMARK(BM_BareNativeFromPage);
BENCHMARK(BM_PageCallRoundTrip);
BENCHMARK(BM_ReadingTheAnswerAlone);
BENCHMARK(BM_ScanPresentFromPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanHostBodiesDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  pagescript::ScriptEngine engine;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture().scripts.reset();
  return 0;
}
