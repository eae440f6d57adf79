// The phrasebook on a generated 2,000-entry book: a line that matches nothing and a line one letter off the last
// template (every entry is compared), beside the comparison form of the line alone. The goal is under 1 ms a line.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "translate/phrasebook.h"

namespace {

constexpr int kEntries = 2000;

struct Book {
  phrasebook::Phrasebook book;
  std::string miss;
  std::string near;

  Book() {
    std::mt19937 rng(20240611);
    const char* letters = "abcdefghijklmnoprstuvwyaeiouaeioulnrst";
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      const int len = 2 + static_cast<int>(rng() % 8);
      for (int k = 0; k < len; ++k) w.push_back(letters[rng() % 38]);
      words.push_back(w);
    }
    const auto sentence = [&] {
      std::string s;
      const int n = 4 + static_cast<int>(rng() % 8);
      for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += rng() % 12 == 0 ? "{X}" : words[rng() % words.size()];
      }
      return s + (rng() % 2 ? "." : "!");
    };
    std::vector<phrasebook::Entry> entries;
    for (int i = 0; i < kEntries; ++i) entries.emplace_back(sentence(), "ترجمة " + std::to_string(i) + " {1}");
    // a line that matches the last template with one letter changed, its icons written as the reader writes them
    std::string last = entries.back().first;
    for (std::size_t at = last.find("{X}"); at != std::string::npos; at = last.find("{X}")) last.replace(at, 3, "⟦1⟧");
    const std::size_t letter = last.find_first_of("abcdefghijklmnopqrstuvwxyz");
    last[letter] = last[letter] == 'z' ? 'y' : 'z';
    near = "  " + last + "  ";
    miss = "Meet me at the docks, I have something for you.";
    book.install("gta5", "ar", std::move(entries));
  }
};

const Book& book() {
  static const Book b;
  return b;
}

void BM_MatchLine_Miss(benchmark::State& state) {
  const Book& b = book();
  const std::vector<std::string> icons = {"cross"};
  for (auto _ : state) benchmark::DoNotOptimize(b.book.match_line("gta5", "ar", b.miss, icons));
  state.counters["goal_us"] = 1000;
  state.counters["answered"] = b.book.match_line("gta5", "ar", b.miss, icons).has_value();
}
BENCHMARK(BM_MatchLine_Miss)->Unit(benchmark::kMicrosecond);

void BM_MatchLine_NearHit(benchmark::State& state) {
  const Book& b = book();
  const std::vector<std::string> icons = {"cross"};
  for (auto _ : state) benchmark::DoNotOptimize(b.book.match_line("gta5", "ar", b.near, icons));
  state.counters["goal_us"] = 1000;
  state.counters["answered"] = b.book.match_line("gta5", "ar", b.near, icons).has_value();
}
BENCHMARK(BM_MatchLine_NearHit)->Unit(benchmark::kMicrosecond);

void BM_Normalize_LineAlone(benchmark::State& state) {
  const Book& b = book();
  for (auto _ : state) benchmark::DoNotOptimize(phrasebook::normalize(b.near));
}
BENCHMARK(BM_Normalize_LineAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
