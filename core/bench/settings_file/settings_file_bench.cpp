// config.json: load (read, check, upgrade, normalise) and save (text, atomic write with flush) of a full settings
// file, and its reader beside nlohmann-json on the same text, measured in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "config/defaults.h"
#include "config/load.h"
#include "config/normalize.h"
#include "config/records.h"
#include "json/reader.h"
#include "support/full_settings.h"

namespace {

namespace fs = std::filesystem;

config::Config full_config() { return bench::full_settings(); }

// Written once and kept, so calls inside the timed loops only fetch a reference to the finished
// text.
const std::string& full_text() {
  static const std::string text = config::config_to_text(full_config());
  return text;
}

// Created on the first call, which the disk benchmarks make before their loops. The process id in
// the name keeps two runs at the same time from writing to the same config.json.
fs::path bench_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qv-bench-settings-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Counts the text once per iteration, so a pass that both loads and saves is still credited with
// one file's size.
void bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * full_text().size()));
  state.counters["file_bytes"] = static_cast<double>(full_text().size());
}

void BM_LoadNormaliseSave(benchmark::State& state) {
  const fs::path path = bench_dir() / "config.json";
  // The file must exist before the first timed load. Its content goes through the text reader
  // first, so what is saved is a record as read back from text.
  if (auto saved = config::save(*config::config_from_text(full_text()), path); !saved) {
    state.SkipWithError(saved.error().text().c_str());
  }
  for (auto _ : state) {
    // From the second pass on, this reads the file that the previous pass saved.
    config::Config c = config::load(path);
    if (auto saved = config::save(c, path); !saved) state.SkipWithError(saved.error().text().c_str());
    benchmark::DoNotOptimize(c);
  }
  bytes(state);
}

// Only the load is timed: the file is written once before the loop and every pass reads it again.
void BM_Load(benchmark::State& state) {
  const fs::path path = bench_dir() / "config.json";
  if (auto saved = config::save(*config::config_from_text(full_text()), path); !saved) {
    state.SkipWithError(saved.error().text().c_str());
  }
  for (auto _ : state) {
    config::Config c = config::load(path);
    benchmark::DoNotOptimize(c);
  }
  bytes(state);
}

void BM_Save(benchmark::State& state) {
  const fs::path path = bench_dir() / "config.json";
  // Built outside the loop, so a pass costs only the save, which writes to the same path each
  // time.
  const config::Config c = full_config();
  for (auto _ : state) {
    if (auto saved = config::save(c, path); !saved) state.SkipWithError(saved.error().text().c_str());
  }
  bytes(state);
}

// The parts of a load and a save that do not touch the disk.
void BM_Normalise(benchmark::State& state) {
  const config::Config c = full_config();
  for (auto _ : state) {
    // normalize changes its argument in place, so each pass starts from a fresh copy, and the time
    // includes that copy. full_settings has already normalised the record, so this measures a pass
    // over settings that are in normal form.
    config::Config copy = c;
    config::normalize(copy);
    benchmark::DoNotOptimize(copy);
  }
}

void BM_ConfigToText(benchmark::State& state) {
  const config::Config c = full_config();
  for (auto _ : state) {
    std::string text = config::config_to_text(c);
    benchmark::DoNotOptimize(text);
  }
  bytes(state);
}

// The reader: our typed read straight into the record (every key checked), our value tree, and nlohmann-json's
// value tree of the same text.
void BM_Read_OursRecord(benchmark::State& state) {
  for (auto _ : state) {
    auto c = config::config_from_text(full_text());
    if (!c) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(c);
  }
  bytes(state);
}

void BM_Read_OursValue(benchmark::State& state) {
  for (auto _ : state) {
    auto v = json::parse(full_text());
    if (!v) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  bytes(state);
}

void BM_Read_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    // Without further arguments nlohmann's parse throws on bad text instead of returning a
    // failure, so there is no result to check here as in the two readers above.
    auto v = nlohmann::json::parse(full_text());
    benchmark::DoNotOptimize(v);
  }
  bytes(state);
}

BENCHMARK(BM_LoadNormaliseSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Normalise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConfigToText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read_OursRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read_OursValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read_Nlohmann)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN because the directory has to be removed after the last
// benchmark.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // With the error code argument a failed removal does not throw, and the run still ends with 0.
  // If the chosen benchmarks never touched the disk, bench_dir() creates the directory here just
  // before it is removed.
  fs::remove_all(bench_dir(), ec);
  return 0;
}
