// The page bridge and events against bare WebKit, and the asset table against Brotli per request and a plain copy.
//
// Round trip: a page awaits 300 calls one after the other (timed as 6 batches of 50), through invoke() and the dispatcher (a command that
// replies its argument) beside a bare script-message handler that echoes the message. Events: one event to the main
// window and 10 overlay windows, 60 a second for 2 s, through the shell's emit beside a bare evaluate_javascript into
// the same 11 views; each page measures the delay from the send time carried in the payload. Per-call and per-event
// figures come as p50/p95 counters (milliseconds).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "shell/dispatcher.h"
#include "web_assets/assets.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

namespace {

// Milliseconds since the Unix epoch, because the event pages subtract this from
// performance.timeOrigin + performance.now(), which counts from the same zero. A steady clock has
// no zero in common with the page.
double now_epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Nearest rank on a sorted copy: 60 samples at p = 0.95 give 0.95 * 59 + 0.5 = 56.55, cut to index
// 56. An empty list gives 0, which reads like a real figure, so the "n" counter is reported beside
// it.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// Must run before gtk_init_check, which looks for DISPLAY. A display already set in the
// environment wins; otherwise the static pointer keeps the started server alive until the process
// ends, so the benchmarks share it. After a failed start DISPLAY stays unset and the next
// benchmark tries again.
void ensure_display() {
  static std::unique_ptr<x11_test::XServer> server;
  if (std::getenv("DISPLAY") || server) return;
  auto started = x11_test::XServer::start({.composite = true, .window_manager = false});
  if (!started) return;
  server = std::move(started).value();
  setenv("DISPLAY", server->display().c_str(), 1);
}

// The first 20 calls warm the path up and are not timed. The result is six means per call in
// milliseconds, not batch totals, which is why the callers multiply by 50 again.
const char* kRoundTripJs = R"JS(
  window.runBench = async (bare) => {
    const post = bare ? (m) => window.webkit.messageHandlers.echo.postMessage(m) : (m) => invoke('echo_value_cmd', {v: m});
    for (let i = 0; i < 20; i++) await post('x');
    // The page's clock has a coarse step: calls are timed in batches of 50, each batch giving its mean per call.
    const t = [];
    for (let b = 0; b < 6; b++) {
      const s = performance.now();
      for (let i = 0; i < 50; i++) await post('x');
      t.push((performance.now() - s) / 50);
    }
    return t;
  };
)JS";

// A page in a bare web view (no shell): the same page text, with a bare echo handler.
struct BareView {
  GtkWidget* win = nullptr;
  WebKitWebView* view = nullptr;
  explicit BareView(const std::string& html, bool echo) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    if (echo) {
      // The page awaits the promise that postMessage returns, so the handler has to be of the kind
      // that replies. The name here, the signal detail below and the name used in runBench must
      // agree.
      webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "echo", nullptr);
      g_signal_connect(ucm, "script-message-with-reply-received::echo",
                       G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* r, gpointer) {
                         webkit_script_message_reply_return_value(r, v);
                         return TRUE;
                       }),
                       nullptr);
    }
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
    // The view holds its own reference to the manager by now, so ours is dropped.
    g_object_unref(ucm);
    win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 300, 200);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show_all(win);
    // Only starts the load: wait_loaded() has to come before call(), or the page's functions may
    // not exist yet.
    webkit_web_view_load_html(view, html.c_str(), "http://bench.invalid/");
  }
  // The view belongs to the window's container and goes with it.
  ~BareView() { gtk_widget_destroy(win); }
  // Runs a script that returns a value (awaiting a promise) and gives its JSON.
  std::string call(const std::string& body) {
    // Lives on this stack frame while the callback writes to it through a pointer. That holds
    // because call() does not return before `done` is set.
    struct Out {
      std::string json;
      bool done = false;
    } out;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* o, GAsyncResult* res, gpointer p) {
          auto* out = static_cast<Out*>(p);
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), res, nullptr);
          // A script that throws gives null here and leaves the JSON empty.
          if (v) {
            gchar* j = jsc_value_to_json(v, 0);
            out->json = j ? j : "";
            g_free(j);
            g_object_unref(v);
          }
          // Set on failure too, otherwise the loop below would wait for ever.
          out->done = true;
        },
        &out);
    while (!out.done) g_main_context_iteration(nullptr, TRUE);
    return out.json;
  }
  void wait_loaded() {
    while (webkit_web_view_is_loading(view)) g_main_context_iteration(nullptr, TRUE);
  }
};

// The shell with its own page set and a dispatcher whose commands the benchmarks use.
struct ShellRig {
  // Members are destroyed in reverse order, so the dispatcher goes before the runtime it refers
  // to. The command lambdas keep `this`, so a rig must stay where it was built.
  std::unique_ptr<shell::Shell> sh;
  std::unique_ptr<shell::Runtime> rt;
  std::unique_ptr<shell::Dispatcher> d;
  // JSON of the latest bench_report only; the next report overwrites it, so read it after each
  // run().
  std::string result;
  ShellRig(const std::string& page_js) {
    // The page text is captured by value, since the lambda is kept for requests that come after
    // the constructor's argument may be gone.
    sh = shell::make_webkit_shell([page_js](std::string_view p) -> std::optional<shell::PageFile> {
      if (p == "/b.html" || p == "b.html")
        return shell::PageFile{"<!doctype html><html><head><script src=\"b.js\"></script></head><body></body></html>",
                               "text/html", web_assets::csp("")};
      if (p == "/b.js" || p == "b.js") return shell::PageFile{page_js, "text/javascript", ""};
      return std::nullopt;
    });
    rt = std::make_unique<shell::Runtime>(2, 2);
    std::vector<shell::Command> t;
    t.push_back({"echo_value_cmd", shell::Kind::Sync, [](shell::Call& c) {
                   auto v = c.arg<json::Value>("v");
                   if (!v) return;
                   c.reply(*v);
                 }});
    // Ends one measurement: the result is stored before exit() makes the benchmark's run() return
    // and read it.
    t.push_back({"bench_report", shell::Kind::Sync, [this](shell::Call& c) {
                   auto v = c.arg<json::Value>("r");
                   if (!v) return;
                   result = json::to_string(*v);
                   c.reply_null();
                   sh->exit(0);
                 }});
    // Counts the pages that have come up and leaves the loop at the last one. With want_ready at
    // 11, the first ten calls only get their reply.
    t.push_back({"page_is_ready", shell::Kind::Sync, [this](shell::Call& c) {
                   c.reply_null();
                   if (++ready >= want_ready) sh->exit(0);
                 }});
    d = std::make_unique<shell::Dispatcher>(std::move(t), *rt);
    sh->set_invoke_handler([this](shell::InvokeMessage& m) { return d->handle(m); });
  }
  int ready = 0;
  int want_ready = 1;
};

// Text that does not parse, or is not an array, gives an empty list, and elements that are not
// numbers are skipped. A failed run therefore shows as a low "n".
std::vector<double> numbers(const std::string& json_text) {
  std::vector<double> out;
  auto v = json::parse(json_text);
  if (v && v->is_array())
    for (const auto& x : v->arr())
      if (auto d = x.as_f64()) out.push_back(*d);
  return out;
}

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["n"] = static_cast<double>(ms.size());
}

void BM_InvokeRoundTrip(benchmark::State& state) {
  ensure_display();
  gtk_init_check(nullptr, nullptr);
  ShellRig rig(std::string(kRoundTripJs) +
               "invoke('page_is_ready', {}); listen('go', async () => invoke('bench_report', {r: await runBench(false)}));");
  (void)rig.sh->create_window({.label = "main", .page = "b.html", .title = "bench"});
  rig.sh->run();  // until the page is up
  std::vector<double> all;
  for (auto _ : state) {
    rig.sh->emit_all("go", json::Value());
    rig.sh->run();
    auto t = numbers(rig.result);
    double sum = 0;
    // Turns each batch mean back into its total: six means of 0.2 ms give 6 * 0.2 * 50 = 60 ms,
    // set as 0.06 s. The iteration time thus covers the 300 timed calls without the warm-up.
    for (double x : t) sum += x * 50;
    state.SetIterationTime(sum / 1000.0);
    all.insert(all.end(), t.begin(), t.end());
  }
  report(state, all);
}

void BM_BareScriptMessageEcho(benchmark::State& state) {
  ensure_display();
  gtk_init_check(nullptr, nullptr);
  BareView v(std::string("<!doctype html><script>") + kRoundTripJs + "</script>", true);
  v.wait_loaded();
  std::vector<double> all;
  for (auto _ : state) {
    auto t = numbers(v.call("return await runBench(true);"));
    double sum = 0;
    for (double x : t) sum += x * 50;
    state.SetIterationTime(sum / 1000.0);
    all.insert(all.end(), t.begin(), t.end());
  }
  report(state, all);
}

const char* kEventJs = R"JS(
  window.delays = [];
  window.onTick = (p) => { window.delays.push(performance.timeOrigin + performance.now() - p.t); };
)JS";

// The benchmark below also writes the labels ov-0 to ov-9 out by hand, so a change here must be
// made there too.
constexpr int kOverlays = 10;
constexpr int kEvents = 120;  // 2 s at 60 a second

void BM_EventToMainAnd10Overlays(benchmark::State& state) {
  ensure_display();
  gtk_init_check(nullptr, nullptr);
  ShellRig rig(std::string(kEventJs) +
               "listen('tick', onTick); listen('done', () => invoke('bench_report', {r: window.delays.splice(0)}));"
               "invoke('page_is_ready', {});");
  // Set before run(): with the default of 1 the loop would end at the first page, and ticks would
  // go out while others are not yet listening.
  rig.want_ready = kOverlays + 1;
  (void)rig.sh->create_window({.label = "main", .page = "b.html", .title = "bench"});
  for (int i = 0; i < kOverlays; ++i)
    (void)rig.sh->create_window({.label = "ov-" + std::to_string(i), .page = "b.html", .title = "ov", .width = 300,
                                 .height = 200});
  rig.sh->run();
  std::vector<double> all;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEvents; ++i) {
      rig.sh->emit_all("tick", json::Object{{"t", now_epoch_ms()}});
      // Each deadline counts from the start, not from the previous event, so one late event does
      // not shift the rest: the first falls at 16,667 us, the last at 2,000,040 us.
      const auto until = start + std::chrono::microseconds(16667 * (i + 1));
      while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    }
    // Every page reports its delays; the overlays' reports come through the main window's loop too.
    std::vector<double> iter;
    // One window at a time, because `result` holds a single report. The page's splice(0) also
    // empties its list for the next iteration.
    for (const char* label : {"main", "ov-0", "ov-1", "ov-2", "ov-3", "ov-4", "ov-5", "ov-6", "ov-7", "ov-8", "ov-9"}) {
      rig.sh->emit_to(label, "done", json::Value());
      rig.sh->run();
      auto t = numbers(rig.result);
      iter.insert(iter.end(), t.begin(), t.end());
    }
    // Includes the 2 s of pacing and the collecting, so the delays are to be compared by the
    // percentile counters, not by this time.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    all.insert(all.end(), iter.begin(), iter.end());
  }
  report(state, all);
  // The nominal pace, not a measured one.
  state.counters["events_per_s_each"] = 60;
}

void BM_BareEvaluateJavascript11Views(benchmark::State& state) {
  ensure_display();
  gtk_init_check(nullptr, nullptr);
  std::vector<std::unique_ptr<BareView>> views;
  // `<=` makes 11 views, to match the main window and its 10 overlays.
  for (int i = 0; i <= kOverlays; ++i) {
    views.push_back(std::make_unique<BareView>(std::string("<!doctype html><script>") + kEventJs + "</script>", false));
  }
  for (auto& v : views) v->wait_loaded();
  std::vector<double> all;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEvents; ++i) {
      // Built once per event, so all views share one send time and a later view's delay includes
      // the wait for the earlier ones.
      const std::string script = "onTick({t: " + json::format_f64(now_epoch_ms()) + "});";
      for (auto& v : views)
        webkit_web_view_evaluate_javascript(v->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      const auto until = start + std::chrono::microseconds(16667 * (i + 1));
      while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    }
    for (auto& v : views) {
      auto t = numbers(v->call("return window.delays.splice(0);"));
      all.insert(all.end(), t.begin(), t.end());
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, all);
}

// ---- assets ----

void BM_AssetsCached(benchmark::State& state) {
  const auto paths = web_assets::paths();
  // A first lookup of every path, so that one-time work in find() stays out of the timed loop.
  for (auto p : paths) (void)web_assets::find(p);
  for (auto _ : state)
    for (auto p : paths) benchmark::DoNotOptimize(web_assets::find(p)->bytes->size());
}

void BM_AssetsBrotliPerRequest(benchmark::State& state) {
  const auto paths = web_assets::paths();
  for (auto _ : state)
    for (auto p : paths) {
      auto pk = web_assets::packed(p);
      // One iteration unpacks the whole set, as the other two asset benchmarks cover the whole
      // set, so their times compare directly.
      benchmark::DoNotOptimize(web_assets::brotli_decompress(pk->packed, pk->size)->size());
    }
}

void BM_AssetsPlainCopy(benchmark::State& state) {
  const auto paths = web_assets::paths();
  std::vector<std::string> plain;
  // Taken before timing, so the loop measures only the allocation and the copy.
  for (auto p : paths) plain.push_back(*web_assets::find(p)->bytes);
  for (auto _ : state)
    for (const auto& s : plain) {
      std::string copy = s;
      benchmark::DoNotOptimize(copy.data());
    }
}

}  // namespace

// Manual time reports what SetIterationTime was given. Ten iterations of six batches make 60
// samples for the percentiles.
BENCHMARK(BM_InvokeRoundTrip)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareScriptMessageEcho)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
// Three iterations suffice, as each gives up to 120 * 11 = 1,320 delays and lasts over 2 s.
BENCHMARK(BM_EventToMainAnd10Overlays)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEvaluateJavascript11Views)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssetsCached);
BENCHMARK(BM_AssetsBrotliPerRequest);
BENCHMARK(BM_AssetsPlainCopy);
BENCHMARK_MAIN();
