// The asynchronous frame's reply writer on a snapshot-sized reply: an object whose "img" is a 4 MB JPEG data address,
// written compactly as a command's reply (through the responder, as a task hands it over) beside a plain copy of the
// same bytes (the floor).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "json/value.h"
#include "json/writer.h"
#include "webview/shell.h"

namespace {

json::Value snapshot_reply() {
  std::string img = "data:image/jpeg;base64,";
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  while (img.size() < 4u * 1024 * 1024) img += alphabet[img.size() % 64];
  return json::Value(json::Object{{"w", json::Value(std::uint64_t{3840})},
                                  {"h", json::Value(std::uint64_t{2160})},
                                  {"img", std::move(img)}});
}

void BM_ReplyWriter(benchmark::State& state) {
  const json::Value v = snapshot_reply();
  std::size_t bytes = 0;
  for (auto _ : state) {
    shell::Responder r([&bytes](bool, std::string text) { bytes = text.size(); });
    r.resolve(v);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReplyWriter)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state) {
  const json::Value v = snapshot_reply();
  const std::string& src = v.find("img")->str();
  for (auto _ : state) {
    std::string copy(src.size(), '\0');
    std::memcpy(copy.data(), src.data(), src.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
