// The content packs on generated data, each beside the figure it is measured against in the same run:
//  - load_pack_lines on a 100k-line pack pair (~15 MB) beside the JSON module's parse of the same bytes alone
//    (goal: at most 3x);
//  - read_shared_pack of a 100k-entry shared pack beside zlib's bare inflate of the same file (goal: within 1.5x);
//  - how long install_shared_pack of 100k entries holds the memory's mutex beside save_store of them alone
//    (goal: within 1.2x), both seen by a second thread that waits for the mutex.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content_sync/packs.h"
#include "content_sync/shared_pack.h"
#include "json/reader.h"
#include "memory/entry.h"
#include "memory/learn.h"
#include "memory/memory.h"
#include "support/corpus.h"
#include "support/gzip/gzip.h"
#include "support/lock_wait.h"

namespace {

namespace fs = std::filesystem;
constexpr int kLines = 100000;

std::string persian_line(bench_support::Corpus& c) {
  static const char* words[] = {"سلام", "کجا", "رفتی", "بیا", "اینجا", "ماشین", "پول", "خانه", "دوست", "کار"};
  std::string s;
  const int n = 3 + static_cast<int>(c.rng() % 8);
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += words[c.rng() % 10];
  }
  return s;
}

std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

struct Data {
  fs::path folder = fs::temp_directory_path() / ("qv-bench-packs-" + std::to_string(::getpid()));
  std::string qv, main;  // the pack pair
  std::string shared;    // the shared pack file's bytes
  std::size_t shared_plain = 0;
  std::vector<memory::Entry> entries;  // the shared pack's entries

  Data() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    bench_support::Corpus corpus;
    std::string lines[2];
    std::string shared_text;
    for (int i = 0; i < kLines; ++i) {
      std::string en = corpus.line();
      en += ' ';
      en += corpus.line();
      const std::string ar = persian_line(corpus);
      std::string& to = lines[i % 2];
      if (!to.empty()) to += ",\n";
      to += '[';
      to += json_text(en);
      to += ',';
      to += json_text(ar);
      to += ']';
      shared_text += "{\"en\":";
      shared_text += json_text(en);
      shared_text += ",\"ar\":";
      shared_text += json_text(ar);
      shared_text += ",\"source\":\"x\"}\n";
    }
    qv = "{\"v\":\"qv-all-v42\",\"lines\":[";
    qv += lines[0];
    qv += "]}";
    main = "{\"lines\":[";
    main += lines[1];
    main += "]}";
    write(folder / "tesmir-pack-qv-gta6.bin", qv);
    write(folder / "tesmir-pack-gta6.bin", main);
    shared_plain = shared_text.size();
    shared = test_support::gzip(shared_text, Z_DEFAULT_COMPRESSION);
    entries = content_sync::read_shared_pack(shared)->entries();
  }
  ~Data() { fs::remove_all(folder); }
};

Data& data() {
  static Data d;
  return d;
}

void BM_LoadPackLines(benchmark::State& state) {
  Data& d = data();
  content_sync::PackStatus status(std::make_shared<std::atomic<bool>>(false));
  std::size_t n = 0;
  for (auto _ : state) {
    n = content_sync::load_pack_lines(status, d.folder, "gta6").size();
    benchmark::DoNotOptimize(n);
  }
  state.counters["entries"] = static_cast<double>(n);
  state.counters["MB"] = static_cast<double>(d.qv.size() + d.main.size()) / 1e6;
}

void BM_JsonParseOfThePackPair(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    auto a = json::parse(d.qv);
    auto b = json::parse(d.main);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}

void BM_ReadSharedPack(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    auto e = content_sync::read_shared_pack(d.shared);
    benchmark::DoNotOptimize(e);
  }
  state.counters["entries"] = static_cast<double>(d.entries.size());
}

void BM_BareInflateOfTheSharedPack(benchmark::State& state) {
  Data& d = data();
  std::string out(d.shared_plain, '\0');
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(d.shared.data());
    z.avail_in = static_cast<uInt>(d.shared.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    benchmark::DoNotOptimize(inflate(&z, Z_FINISH));
    inflateEnd(&z);
  }
}

// The longest time a second thread waited for the memory's mutex while `work` ran (which takes it once).
template <class F>
double longest_wait_ms(memory::MemoryContext& m, F work) {
  return bench_support::longest_wait_ms([&m] { auto held = m.lock(); }, work);
}

// Each run starts from a memory without the lines (and without a store file), so that both take in 100k new lines.
std::unique_ptr<memory::MemoryContext> fresh_memory(const fs::path& folder) {
  fs::remove_all(folder);
  return std::make_unique<memory::MemoryContext>(folder, "fa");
}

void BM_MutexHeldByInstallSharedPack(benchmark::State& state) {
  Data& d = data();
  const fs::path file = d.folder / "shared-gta6-fa.bin";
  double held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    write(file, d.shared);
    auto memory = fresh_memory(d.folder / "db-install");
    state.ResumeTiming();
    held = longest_wait_ms(*memory, [&] { content_sync::install_shared_pack(*memory, d.folder, "gta6", "fa"); });
    state.SetIterationTime(held / 1000.0);
    state.PauseTiming();
    memory.reset();
    state.ResumeTiming();
  }
  state.counters["held_ms"] = held;
}

void BM_MutexHeldBySaveStoreAlone(benchmark::State& state) {
  Data& d = data();
  double held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto memory = fresh_memory(d.folder / "db-save");
    std::vector<memory::Entry> copy = d.entries;
    state.ResumeTiming();
    held = longest_wait_ms(*memory, [&] { memory::save_store(*memory->lock(), "fa", std::move(copy)); });
    state.SetIterationTime(held / 1000.0);
    state.PauseTiming();
    memory.reset();
    state.ResumeTiming();
  }
  state.counters["held_ms"] = held;
}

BENCHMARK(BM_LoadPackLines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JsonParseOfThePackPair)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadSharedPack)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareInflateOfTheSharedPack)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MutexHeldByInstallSharedPack)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_MutexHeldBySaveStoreAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
