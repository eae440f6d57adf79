// Loading 100k translation-memory lines into entries: our record reader beside nlohmann-json (parse, then take the
// same fields with the same checks), measured in the same run. Counters: lines/s and bytes/s.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "memory/entry.h"
#include "support/nlohmann_entry.h"

namespace {

// Joins 3 to 12 words drawn with repeats from one list. The English word "Boss" carries its own
// quotation marks, so some lines make both readers handle escaped quotes.
std::string words(std::mt19937& rng, bool arabic) {
  static const char* en[] = {"the", "mission", "go", "to", "Lucia", "car", "press", "X", "hold", "sprint", "now",
                             "meet", "Jason", "at", "docks", "\"Boss\"", "money", "drive", "police", "phone"};
  static const char* ar[] = {"اذهب", "إلى", "السيارة", "اضغط", "الآن", "قابل", "جيسون", "الشرطة", "الهاتف", "المال"};
  std::uniform_int_distribution<int> n(3, 12);
  std::string s;
  for (int i = 0, k = n(rng); i < k; ++i) {
    if (i) s += ' ';
    s += arabic ? ar[rng() % std::size(ar)] : en[rng() % std::size(en)];
  }
  return s;
}

// Built on the first call and then shared, so both readers get identical lines; the benchmarks
// call it before their loops, which keeps the generation out of the timing. The fixed seed repeats
// the same draws on every run with the same standard library.
const std::vector<std::string>& lines() {
  static const std::vector<std::string> out = [] {
    std::mt19937 rng(5);
    std::vector<std::string> v;
    v.reserve(100000);
    static const char* sources[] = {"deepl", "google", "local", "reviewed", "claude"};
    for (int i = 0; i < 100000; ++i) {
      memory::Entry e{words(rng, false), words(rng, true), sources[i % 5], std::nullopt, {}};
      if (i % 7 == 0) e.n = static_cast<std::uint64_t>(rng());
      if (i % 11 == 0) e.alt.push_back(memory::Alt{words(rng, true), {words(rng, false)}});
      v.push_back(memory::entry_to_line(e));
    }
    return v;
  }();
  return out;
}

// Counts one byte more than each string's length, as for a line break.
std::size_t total_bytes() {
  std::size_t n = 0;
  for (const auto& l : lines()) n += l.size() + 1;
  return n;
}

void report(benchmark::State& state) {
  // The library multiplies this counter by the iterations itself, so it takes the lines of one
  // pass, while SetBytesProcessed needs the total over all passes.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines().size()), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}

void BM_Ours(benchmark::State& state) {
  const auto& ls = lines();
  for (auto _ : state) {
    std::size_t ok = 0;
    for (const auto& l : ls) {
      auto e = memory::entry_from_line(l);
      ok += e.ok();
      benchmark::DoNotOptimize(e);
    }
    // One rejected line voids the run, since a reader that gives up early would look faster.
    if (ok != ls.size()) state.SkipWithError("a line failed");
  }
  report(state);
}


void BM_Nlohmann(benchmark::State& state) {
  const auto& ls = lines();
  for (auto _ : state) {
    std::size_t ok = 0;
    for (const auto& l : ls) {
      auto e = bench_support::nlohmann_entry(l);
      ok += e.has_value();
      benchmark::DoNotOptimize(e);
    }
    if (ok != ls.size()) state.SkipWithError("a line failed");
  }
  report(state);
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
