// Page-script calls, measured in one run:
// - a host function called from page code (`__w`, through the program's wrapper: argument kinds, the wall-clock
//   check, host-time counting) beside a bare native function of the engine on the same global doing nothing;
// - one page call round trip (context set up, `__call`, the answer's JSON text read back) beside reading the same
//   answer text alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "pagescript/calls.h"
#include "pagescript/engine.h"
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
)";

struct Fixture {
  std::unique_ptr<pagescript::PageScripts> scripts;
  capture::CapturedFrame frame;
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

BENCHMARK(BM_HostFunctionFromPage);
BENCHMARK(BM_BareNativeFromPage);
BENCHMARK(BM_PageCallRoundTrip);
BENCHMARK(BM_ReadingTheAnswerAlone);

}  // namespace

int main(int argc, char** argv) {
  pagescript::ScriptEngine engine;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture().scripts.reset();
  return 0;
}
