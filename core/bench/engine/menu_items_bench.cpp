// The menu items step of a recognised screen on a 50-item menu, against 5,000 menu translations and 5,000 requested
// texts: every item unknown (each is looked for in both lists, the memory asked and a "__menu" job sent) beside every
// item an exact hit among the menu translations. Goal: under 16 ms for the unknown menu.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "config/defaults.h"
#include "engine/pass.h"
#include "engine/screen_show.h"
#include "shared/engine_shared.h"
#include "shared/event_sink.h"

namespace {

struct NullSink final : capture::EventSink {
  void emit(std::string, json::Value) override {}
};

// Texts of 1 to 8 words (about 8 to 70 bytes), all different: the known and requested ones from one word list, the
// menu's unknown ones from another, so that no unknown text is similar to a listed one.
std::string text_of(const char* what, int i) {
  static const char* listed[] = {"north", "garage", "vehicle", "weapon", "contact", "mission", "stock", "property",
                                 "online", "player", "session", "armour", "ammo", "jacket", "trophy", "radio"};
  static const char* other[] = {"quiz", "bexy", "wombat", "fjord", "zephyr", "kiwi", "glyph", "vortex",
                                "jumbo", "oxbow", "pixie", "quartz", "yacht", "crypt", "dwarf", "sphinx"};
  const bool known = what[0] != 'N';
  std::string out = what;
  for (int k = 0, n = 1 + i % 8, v = i; k < n; ++k, v /= 3) {
    out += ' ';
    out += (known ? listed : other)[(v + k * 5) % 16];
  }
  return out + " " + std::to_string(i);
}

struct Bench {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qv-menu-bench-" + std::to_string(::getpid()));
  std::unique_ptr<engine::Engine> e;
  std::optional<engine::Receiver<engine::TranslateJob>> jobs;
  std::optional<engine::Receiver<engine::CoverJob>> covers;
  config::Config settings = config::default_config();
  config::Timing timing;
  std::string game = "gta6";
  capture::CapturedFrame frame;
  std::set<std::string, std::less<>> requested;

  Bench() {
    std::filesystem::create_directories(dir / "db");
    engine::EngineSetup setup;
    setup.paths = {dir, dir / "db", dir / "settings.json"};
    setup.settings = std::make_shared<engine::SharedSettings>(config::default_config());
    setup.shared = std::make_shared<capture::EngineShared>();
    setup.memory = std::make_shared<memory::MemoryContext>(dir / "db", "ar");
    setup.sink = std::make_shared<NullSink>();
    setup.context = std::make_shared<engine::EngineContext>();
    auto [tx, trx] = engine::make_channel<engine::TranslateJob>();
    auto [cx, crx] = engine::make_channel<engine::CoverJob>();
    jobs.emplace(std::move(trx));
    covers.emplace(std::move(crx));
    e.reset(new engine::Engine{{}, std::move(tx), std::move(cx), std::nullopt, std::move(setup),
                               std::make_shared<engine::LatestJobs>(), 0});
    e->pass = engine::load_text_sizes(dir, *e->setup.context);
    settings.target_lang = "ar";
    frame.w = 1920;
    frame.h = 1080;
    std::map<std::string, std::string, std::less<>> known;
    for (int i = 0; i < 5000; ++i) {
      known[text_of("Known", i)] = "ترجمة";
      requested.insert(text_of("Asked", i));
    }
    e->setup.shared->menu_translations.update([&](capture::MenuTranslations& t) {
      t.lang = "ar";
      t.texts = std::move(known);
    });
  }
  ~Bench() {
    e.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  screens::ScreenLayout menu(const char* what) const {
    screens::ScreenLayout l;
    l.id = "menu";
    for (int i = 0; i < 50; ++i) {
      screens::MenuText t;
      t.en = text_of(what, i * 97 + 13);
      t.rect = {0.1, 0.1 + i * 0.015, 0.3, 0.014};
      t.item = true;
      l.menu.push_back(std::move(t));
    }
    return l;
  }

  void run(benchmark::State& st, const char* what) {
    const screens::ScreenLayout layout = menu(what);
    for (auto _ : st) {
      e->pass->requested = requested;
      screens::ScreenLayout l = layout;
      engine::PassRun run{*e, *e->pass, settings, timing, game, frame, nullptr, engine::Instant{}};
      engine::translate_menu_items(run, l);
      benchmark::DoNotOptimize(l);
      st.PauseTiming();
      sent = 0;
      std::optional<engine::TranslateJob> drained;
      while (jobs->try_recv(drained) == engine::RecvStatus::Message) ++sent;
      st.ResumeTiming();
    }
    st.counters["jobs"] = static_cast<double>(sent);
  }
  int sent = 0;
};

// The same 50 unknown items tested one by one against both lists, as the step did before its look-alike index.
void BM_PlainScanOfBothLists(benchmark::State& st) {
  Bench b;
  const screens::ScreenLayout layout = b.menu("Never");
  const auto known = b.e->setup.shared->menu_translations.with([](const capture::MenuTranslations& t) { return t.texts; });
  for (auto _ : st) {
    int similar = 0;
    for (const auto& item : layout.menu) {
      for (const auto& [en, ar] : known) similar += engine::similar_menu_text(en, item.en);
      for (const auto& r : b.requested) similar += engine::similar_menu_text(r, item.en);
    }
    benchmark::DoNotOptimize(similar);
  }
}
BENCHMARK(BM_PlainScanOfBothLists)->Unit(benchmark::kMillisecond);

void BM_MenuItemsAllUnknown(benchmark::State& st) { Bench().run(st, "Never"); }
BENCHMARK(BM_MenuItemsAllUnknown)->Unit(benchmark::kMillisecond);

void BM_MenuItemsAllExactHits(benchmark::State& st) { Bench().run(st, "Known"); }
BENCHMARK(BM_MenuItemsAllExactHits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
