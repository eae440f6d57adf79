// One phone reading of 12 pieces that the translation memory answers, translated the worker way (one thread and one
// translator per piece) beside the same pieces in order on one thread with one translator (the local engine's way).
// Read the cost per piece as the time per iteration / 12; the goal is under 2 ms a piece.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/phone_chat.h"
#include "memory/keys.h"
#include "memory/memory.h"

namespace {

// Fills a fresh memory with a dozen English lines and their Arabic entries, then times
// translate_phone_chat over pieces made from the same lines. Bench owns the temporary directory,
// the memory, the engine context and the pieces, and run picks the engine by name and keeps Bench
// and the settings alive around the timed loop. The translator here gives its text back unchanged,
// so a piece that did reach it would add almost no time of its own.
class NullTranslator final : public engine::LineTranslator {
 public:
  base::Result<std::vector<memory::Segment>> translate_text(const config::Config&, std::string_view text,
                                                            const std::vector<memory::Segment>&,
                                                            const std::vector<std::string>&,
                                                            const engine::StatusCallback&) override {
    return std::vector<memory::Segment>{{std::string(text), std::nullopt}};
  }
  std::vector<memory::Segment> translate_segments(const config::Config&, std::vector<memory::Segment> s,
                                                  const std::vector<memory::Segment>&,
                                                  const engine::StatusCallback&) override {
    return s;
  }
  std::uint64_t lines() const override { return 0; }
  double cost() const override { return 0; }
};

struct Bench {
  Bench() {
    // The process id keeps two runs at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("qv-phone-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    memory = std::make_shared<memory::MemoryContext>(dir, "ar");
    const char* lines[] = {"Where are you at?",        "Bring the car to the docks", "Hurry up, we are late",
                           "I will be there in five",  "Did you get the money?",     "Meet me behind the club",
                           "The cops are everywhere",  "Keep your phone on",         "We need another driver",
                           "Call me when you land",    "Not tonight, maybe later",   "Lucia is waiting outside"};
    // Held to the end of the constructor: the entries go in under one lock, which is released
    // before the timed calls use the memory.
    auto m = memory->lock();
    for (const char* l : lines) {
      // The key is made from the same string that becomes the piece's text below; if the two drift
      // apart, the memory may no longer answer the piece.
      memory::add_entry(*m, memory::normalize_key(l), memory::Entry{"", std::string("ترجمة ") + l, "deepl", {}, {}});
      engine::PhoneChatPiece p;
      p.kind = "msg";
      p.text = l;
      p.from = "Lucia";
      pieces.push_back(std::move(p));
    }
  }
  ~Bench() {
    // With an error_code remove_all reports a failure instead of throwing, which would end the
    // process from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  engine::PhoneChatWork work(const config::Config& settings) {
    // The factory makes a new translator at each call, so threads that each call it share none.
    return {context, settings, *memory, [] {
              return base::Result<std::unique_ptr<engine::LineTranslator>>(
                  std::unique_ptr<engine::LineTranslator>(std::make_unique<NullTranslator>()));
            }};
  }
  std::filesystem::path dir;
  engine::EngineContext context;
  std::shared_ptr<memory::MemoryContext> memory;
  std::vector<engine::PhoneChatPiece> pieces;
};

void run(benchmark::State& state, const char* engine_name) {
  Bench b;
  config::Config settings;
  settings.engine = engine_name;
  settings.target_lang = "ar";
  const engine::PhoneChatWork work = b.work(settings);
  for (auto _ : state) {
    auto r = engine::translate_phone_chat(work, "Lucia", b.pieces);
    // This marks the run as failed but does not leave the loop body; the loop ends at its next
    // check.
    if (!r) state.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
  // The 12 must follow the number of lines in Bench: 500 iterations count as 6000 pieces.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 12);
}

void BM_PhoneChat12_ThreadPerPiece(benchmark::State& state) { run(state, "deepl"); }
void BM_PhoneChat12_InOrderOneThread(benchmark::State& state) { run(state, "local"); }

// Wall time is needed here, since the main thread's CPU time leaves out work done on other
// threads.
BENCHMARK(BM_PhoneChat12_ThreadPerPiece)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhoneChat12_InOrderOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
