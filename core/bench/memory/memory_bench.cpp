// The translation memory on a generated 100k-entry store: exact lookups, look-alike lookups (per-lookup
// percentiles as counters; the goal is under 1 ms at the 95th) and loading the store file, beside loading the same
// lines with nlohmann-json into the same tables; the readings in pieces (two lines run together, a line cut off, a
// fragment of a longer line), each for a hit and a miss beside the look-alike search on the same readings; and the
// fragment search and the completion on memories of 1k, 10k, 100k and 1M lines beside the look-alike search on the
// same readings (goal for the fragment search: p99 under 1 ms at 100k, under 2 ms at 1M).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "memory/entry.h"
#include "support/corpus.h"
#include "support/nlohmann_entry.h"
#include "memory/keys.h"
#include "memory/memory.h"
#include "memory/partial.h"
#include "memory/similar.h"
#include "memory/store.h"

namespace {

namespace fs = std::filesystem;
using bench_support::Corpus;
constexpr int kEntries = 100000;

// A reading with one or two recogniser slips: look-alike letters or a wrong letter.
std::string misread(std::string s, std::mt19937& rng) {
  const int slips = 1 + static_cast<int>(rng() % 2);
  for (int k = 0; k < slips; ++k) {
    const std::size_t at = rng() % s.size();
    const char c = s[at];
    if (c == 'o') s[at] = '0';
    else if (c == 'l') s[at] = '1';
    else if (c == 's') s[at] = '5';
    else if (c == 'm') s.replace(at, 1, "rn");
    else if (c >= 'a' && c <= 'z') s[at] = static_cast<char>('a' + (c - 'a' + 1) % 26);
  }
  return s;
}

struct Fixture {
  fs::path folder;
  std::vector<std::string> lines;  // the English lines, in file order
  std::vector<std::string> file_lines;
  std::size_t file_bytes = 0;
  memory::TranslationMemory memory;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "qv-memory-bench-XXXXXX").string();
    folder = ::mkdtemp(tmpl.data());
    Corpus corpus;
    static const char* sources[] = {"deepl", "google", "openai", "reviewed", "claude", "libre", "phrasebook"};
    std::ofstream out(folder / "memory-ar.dat", std::ios::binary);
    for (int i = 0; i < kEntries; ++i) {
      std::string en = corpus.line();
      // the translation names the entry in Arabic letters (no digits, so that look-alike answers carry over)
      std::string ar = "\u062A\u0631\u062C\u0645\u0629 ";
      for (int v = i; v > 0; v /= 10) ar.append(std::string_view("\u0627\u0628\u062A\u062B\u062C\u062D\u062E\u062F\u0630\u0631").substr(2 * (v % 10), 2));
      memory::Entry e{en, ar, sources[i % 7], std::nullopt, {}};
      if (i % 9 == 0) e.n = static_cast<std::uint64_t>(i);
      if (i % 13 == 0) e.alt.push_back(memory::Alt{"\u0628\u062F\u064A\u0644", {corpus.line()}});
      std::string l = memory::entry_to_line(e);
      out << l << '\n';
      file_bytes += l.size() + 1;
      file_lines.push_back(std::move(l));
      lines.push_back(std::move(en));
    }
    out.close();
    memory = memory::load_files(folder, "ar");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * static_cast<double>(us.size())))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p95_us"] = at(0.95);
  state.counters["p99_us"] = at(0.99);
  state.counters["goal_p95_us"] = 1000;
}

// A line on screen: the same 1000 lines asked again and again (the look-alike answers are cached).
void BM_ExactLookupWarm(benchmark::State& state) {
  auto& f = fixture();
  std::size_t i = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    auto hit = memory::lookup(f.memory, f.lines[(i++ % 1000) * 97], {}, {});
    found += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  if (found != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a held line was not found");
}
BENCHMARK(BM_ExactLookupWarm);

// A held line seen for the first time: a machine translation also looks for a trusted look-alike.
void BM_ExactLookupCold(benchmark::State& state) {
  auto& f = fixture();
  std::mt19937 rng(7);
  std::vector<double> us;
  for (auto _ : state) {
    f.memory.similar_cache.clear();
    const auto& l = f.lines[rng() % f.lines.size()];
    const auto t0 = std::chrono::steady_clock::now();
    auto hit = memory::lookup(f.memory, l, {}, {});
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(hit);
  }
  percentiles(state, us);
}
BENCHMARK(BM_ExactLookupCold);

// Runs `ask` over the readings, one reading a round, with the per-call percentiles and the share answered.
template <class Ask>
void time_asks(benchmark::State& state, const std::vector<std::string>& readings, Ask&& ask) {
  auto& f = fixture();
  std::vector<double> us;
  std::size_t found = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    f.memory.similar_cache.clear();
    const auto& r = readings[i++ % readings.size()];
    const auto t0 = std::chrono::steady_clock::now();
    const bool answered = ask(f.memory, r);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    found += answered;
  }
  percentiles(state, us);
  state.counters["answered"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// A misread line not in the memory: the full look-alike search, uncached.
void BM_LookAlikeLookup(benchmark::State& state) {
  auto& f = fixture();
  std::mt19937 rng(11);
  std::vector<std::string> readings;
  for (int i = 0; i < 4096; ++i) readings.push_back(misread(f.lines[rng() % f.lines.size()], rng));
  time_asks(state, readings, [](memory::TranslationMemory& m, const std::string& r) {
    return memory::lookup(m, r, {}, {}).has_value();
  });
}
BENCHMARK(BM_LookAlikeLookup);

void bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().file_bytes));
}

// Loading the store file into a memory: read, parse, key, index.
void BM_LoadFile_Ours(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto m = memory::load_files(f.folder, "ar");
    if (m.entries.size() < kEntries / 2) state.SkipWithError("too few entries");
    benchmark::DoNotOptimize(m);
  }
  bytes(state);
}
BENCHMARK(BM_LoadFile_Ours)->Unit(benchmark::kMillisecond);


// The same load with nlohmann-json as the line reader; keys and index built the same way.
void BM_LoadFile_Nlohmann(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    memory::TranslationMemory m;
    const auto data = memory::read_file(f.folder / "memory-ar.dat");
    for (std::string_view line : memory::split_lines(*data)) {
      auto e = bench_support::nlohmann_entry(line);
      if (!e) continue;
      std::string key = memory::normalize_key(e->en);
      if (const auto* held = m.entries.find(key);
          held && memory::engine_kind(held->source) > memory::engine_kind(e->source)) {
        continue;
      }
      memory::add_entry(m, std::move(key), std::move(*e));
    }
    if (m.entries.size() < kEntries / 2) state.SkipWithError("too few entries");
    benchmark::DoNotOptimize(m);
  }
  bytes(state);
}
BENCHMARK(BM_LoadFile_Nlohmann)->Unit(benchmark::kMillisecond);

// The line readers alone on the same lines.
void BM_ParseLines_Ours(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    for (const auto& l : f.file_lines) benchmark::DoNotOptimize(memory::entry_from_line(l));
  }
  bytes(state);
}
BENCHMARK(BM_ParseLines_Ours)->Unit(benchmark::kMillisecond);

void BM_ParseLines_Nlohmann(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    for (const auto& l : f.file_lines) benchmark::DoNotOptimize(bench_support::nlohmann_entry(l));
  }
  bytes(state);
}
BENCHMARK(BM_ParseLines_Nlohmann)->Unit(benchmark::kMillisecond);

// ---- Readings in pieces, each beside the look-alike search on the same reading ----

std::vector<std::string_view> words_of(const std::string& key) { return memory::split_spaces(key); }

std::string joined(const std::vector<std::string_view>& w, std::size_t from, std::size_t to) {
  return memory::join_spaces(w, from, to);
}

// 2048 readings of each kind, made from the memory's own lines (hits) or from lines it does not hold (misses).
struct PieceReadings {
  std::vector<std::string> two_lines, two_lines_miss;      // two held lines run together (a name between some)
  std::vector<std::string> cut_off, cut_off_miss;          // a held line cut in its last word, "…" after it
  std::vector<std::string> fragment, fragment_miss;        // a held line without its first word

  PieceReadings() {
    auto& f = fixture();
    std::mt19937 rng(31);
    Corpus fresh;
    fresh.rng.seed(77);  // other lines than the memory's
    const auto held = [&](std::size_t min_words) {
      while (true) {
        const std::string k = memory::normalize_key(f.lines[rng() % f.lines.size()]);
        if (words_of(k).size() >= min_words && f.memory.entries.find(k)) return k;
      }
    };
    const auto unheld = [&](std::size_t min_words) {
      while (true) {
        const std::string k = memory::normalize_key(fresh.line());
        if (words_of(k).size() >= min_words && !f.memory.entries.find(k)) return k;
      }
    };
    while (two_lines.size() < 2048) {
      const std::string a = held(3), b = held(3);
      two_lines.push_back(a + (two_lines.size() % 2 ? " lucia " : " ") + b);
      two_lines_miss.push_back(unheld(4) + " " + unheld(3));
    }
    const auto cut = [](const std::string& k, bool keep) {
      auto w = words_of(k);
      std::string last(w.back().substr(0, std::max<std::size_t>(1, w.back().size() / 2)));
      if (!keep) last = "zq";
      return joined(w, 0, w.size() - 1) + " " + last + "\u2026";
    };
    while (cut_off.size() < 2048) {
      cut_off.push_back(cut(held(5), true));
      cut_off_miss.push_back(cut(unheld(5), false));
    }
    while (fragment.size() < 2048) {
      const std::string k = held(7);
      const auto w = words_of(k);
      fragment.push_back(joined(w, 1, w.size()));
      fragment_miss.push_back(unheld(6));
    }
  }
};

PieceReadings& piece_readings() {
  static PieceReadings r;
  return r;
}

const memory::NameTest kNames = [](std::string_view w) { return w == "lucia" || w == "jason"; };

bool sentences(memory::TranslationMemory& m, const std::string& r) {
  return memory::lookup_sentences(m, r, kNames).has_value();
}
bool completion(memory::TranslationMemory& m, const std::string& r) { return memory::complete_line(m, r).has_value(); }
bool longer_line(memory::TranslationMemory& m, const std::string& r) {
  return memory::find_in_longer_line(m, r).has_value();
}
bool similar(memory::TranslationMemory& m, const std::string& r) {
  return memory::find_similar(m, memory::normalize_key(r), false).has_value();
}

void BM_LookupSentences_Hit(benchmark::State& s) { time_asks(s, piece_readings().two_lines, sentences); }
void BM_LookupSentences_Miss(benchmark::State& s) { time_asks(s, piece_readings().two_lines_miss, sentences); }
void BM_LookupSentences_FindSimilarHit(benchmark::State& s) { time_asks(s, piece_readings().two_lines, similar); }
void BM_LookupSentences_FindSimilarMiss(benchmark::State& s) { time_asks(s, piece_readings().two_lines_miss, similar); }
void BM_CompleteLine_Hit(benchmark::State& s) { time_asks(s, piece_readings().cut_off, completion); }
void BM_CompleteLine_Miss(benchmark::State& s) { time_asks(s, piece_readings().cut_off_miss, completion); }
void BM_CompleteLine_FindSimilarHit(benchmark::State& s) { time_asks(s, piece_readings().cut_off, similar); }
void BM_CompleteLine_FindSimilarMiss(benchmark::State& s) { time_asks(s, piece_readings().cut_off_miss, similar); }
void BM_FindInLongerLine_Hit(benchmark::State& s) { time_asks(s, piece_readings().fragment, longer_line); }
void BM_FindInLongerLine_Miss(benchmark::State& s) { time_asks(s, piece_readings().fragment_miss, longer_line); }
void BM_FindInLongerLine_FindSimilarHit(benchmark::State& s) { time_asks(s, piece_readings().fragment, similar); }
void BM_FindInLongerLine_FindSimilarMiss(benchmark::State& s) { time_asks(s, piece_readings().fragment_miss, similar); }
BENCHMARK(BM_LookupSentences_Hit);
BENCHMARK(BM_LookupSentences_FindSimilarHit);
BENCHMARK(BM_LookupSentences_Miss);
BENCHMARK(BM_LookupSentences_FindSimilarMiss);
BENCHMARK(BM_CompleteLine_Hit);
BENCHMARK(BM_CompleteLine_FindSimilarHit);
BENCHMARK(BM_CompleteLine_Miss);
BENCHMARK(BM_CompleteLine_FindSimilarMiss);
BENCHMARK(BM_FindInLongerLine_Hit);
BENCHMARK(BM_FindInLongerLine_FindSimilarHit);
BENCHMARK(BM_FindInLongerLine_Miss);
BENCHMARK(BM_FindInLongerLine_FindSimilarMiss);

// ---- The longer-line search by the memory's size, beside the look-alike search on the same readings ----

// A memory of `n` generated lines (held in memory only) and 2048 readings: a line's words without its first or last
// word, a quarter of them as they are, half with one or two recogniser slips, and a quarter from lines it does not
// hold.
struct SizedMemory {
  memory::TranslationMemory memory;
  std::vector<std::string> readings;

  explicit SizedMemory(int n) {
    Corpus corpus;
    std::vector<std::string> keys;
    memory.entries.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      std::string en = corpus.line();
      std::string key = memory::normalize_key(en);
      keys.push_back(key);
      static const char* sources[] = {"deepl", "google", "openai", "reviewed", "claude", "libre", "phrasebook"};
      memory::add_entry(memory, std::move(key), memory::Entry{en, "t", sources[i % 7], std::nullopt, {}});
    }
    std::mt19937 rng(31);
    Corpus fresh;
    fresh.rng.seed(77);
    while (readings.size() < 2048) {
      const std::size_t kind = readings.size() % 4;
      if (kind == 3) {
        readings.push_back(memory::normalize_key(fresh.line()));
        continue;
      }
      const auto w = words_of(keys[rng() % keys.size()]);
      if (w.size() < 6) continue;
      std::string r = rng() % 2 ? joined(w, 1, w.size()) : joined(w, 0, w.size() - 1);
      if (kind >= 1) r = misread(r, rng);
      readings.push_back(std::move(r));
    }
  }
};

SizedMemory& sized_memory(int n) {
  static std::map<int, std::unique_ptr<SizedMemory>> made;
  auto& m = made[n];
  if (!m) {
    made.clear();  // one size at a time: the 1M memory alone takes about a gigabyte
    made[n] = std::make_unique<SizedMemory>(n);
    return *made[n];
  }
  return *m;
}

template <class Ask>
void time_sized(benchmark::State& state, Ask&& ask) {
  auto& s = sized_memory(static_cast<int>(state.range(0)));
  std::vector<double> us;
  std::size_t found = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    s.memory.similar_cache.clear();
    const auto& r = s.readings[i++ % s.readings.size()];
    const auto t0 = std::chrono::steady_clock::now();
    found += ask(s.memory, r);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  percentiles(state, us);
  state.counters["answered"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.counters["goal_p99_us"] = state.range(0) >= 1000000 ? 2000 : 1000;
}

void BM_FindInLongerLine_BySize(benchmark::State& s) { time_sized(s, longer_line); }
void BM_FindInLongerLine_BySize_FindSimilar(benchmark::State& s) { time_sized(s, similar); }
void BM_CompleteLine_BySize(benchmark::State& s) {
  time_sized(s, [](memory::TranslationMemory& m, const std::string& r) {
    return memory::complete_line(m, r.substr(0, r.size() - 2)).has_value();
  });
}
// size by size, so that each memory is made once
#define QV_BY_SIZE(n)                                               \
  BENCHMARK(BM_FindInLongerLine_BySize)->Arg(n)->Iterations(4096);  \
  BENCHMARK(BM_FindInLongerLine_BySize_FindSimilar)->Arg(n)->Iterations(4096); \
  BENCHMARK(BM_CompleteLine_BySize)->Arg(n)->Iterations(4096)
QV_BY_SIZE(1000);
QV_BY_SIZE(10000);
QV_BY_SIZE(100000);
QV_BY_SIZE(1000000);

}  // namespace

BENCHMARK_MAIN();
