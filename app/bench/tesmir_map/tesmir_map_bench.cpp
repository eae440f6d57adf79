// Cached tiles served through the map scheme (name checks, the marker look-up, the cache read) beside reading the
// same files directly: 256 tiles of 12 KB in map-cache, asked in turn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tesmir_map/tesmir_map.h"

namespace {

namespace fs = std::filesystem;

// Builds the tile tree once and lists the request paths that both benchmarks cycle through; a path
// is the file's place under map-cache with a leading slash and no ".tsm".
struct Tiles {
  fs::path dir = fs::temp_directory_path() / "qv_bench_tesmir_map";
  std::vector<std::string> paths;
  Tiles() {
    // The folder name is fixed, so leftovers of a run that ended early are cleared first.
    fs::remove_all(dir);
    const std::string body(12 * 1024, 'j');
    for (int x = 0; x < 16; ++x) {
      for (int y = 0; y < 16; ++y) {
        const std::string name = "t/gta6/12/" + std::to_string(1000 + x) + "/" + std::to_string(2000 + y);
        fs::create_directories((dir / "map-cache" / name).parent_path());
        // The temporary stream closes at the end of this statement, so each tile is on file before
        // its path is listed.
        std::ofstream(dir / "map-cache" / (name + ".tsm"), std::ios::binary) << body;
        paths.push_back("/" + name);
      }
    }
  }
  ~Tiles() { fs::remove_all(dir); }
};

// Built on first use and shared; the folder is removed at program exit.
Tiles& tiles() {
  static Tiles t;
  return t;
}

void BM_ServeCachedTile(benchmark::State& state) {
  Tiles& t = tiles();
  tesmir_map::Options options;
  options.service_base = [] { return std::string("http://127.0.0.1:9"); };
  options.version = "0.2.16";
  tesmir_map::MapServer maps(std::move(options));
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    // The index wraps: request 17 asks for /t/gta6/12/1001/2001, request 256 for the first tile
    // again.
    tesmir_map::Answer a = tesmir_map::serve_scheme(maps, t.dir, "key", t.paths[i++ % t.paths.size()]);
    if (a.status != 200) state.SkipWithError("not served from the cache");
    bytes += a.body.size();
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ServeCachedTile);

// The floor: the same files opened and read whole.
void BM_ReadTileFile(benchmark::State& state) {
  Tiles& t = tiles();
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    // The leading slash must go: joining an absolute path would discard the folder before it.
    const fs::path p = t.dir / "map-cache" / (t.paths[i++ % t.paths.size()].substr(1) + ".tsm");
    std::FILE* f = std::fopen(p.c_str(), "rb");
    std::string out;
    // Larger than a tile, so one read takes all 12288 bytes and the next returns 0.
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadTileFile);

}  // namespace

BENCHMARK_MAIN();
