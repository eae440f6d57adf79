// `--read-video` on a 60 s 720p clip (encoded here by ffmpeg, a subtitle changing every 5 s) beside its two halves
// on the same clip in the same run: ffmpeg decoding it to raw frames alone, and the area reads of those frames in
// process alone. The tool decodes and reads at once (ffmpeg works on the next frame while a frame is read), so its
// goal is to take within 10 % of the larger half (tool_per_larger <= 1.10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/setup.h"
#include "tools/video.h"
#include "tools/video_tools.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The clip and an empty data folder (the tool reads the default settings from it).
struct Clip {
  fs::path dir;
  fs::path file;
  Clip() {
    dir = fs::temp_directory_path() / ("bench-read-video-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    file = dir / "clip.mp4";
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    const char* lines[] = {"Where have you been all this time?", "We waited for hours at the old station.",
                           "Meet me at the docks tonight.", "The bridge is closed, take the tunnel."};
    std::string filters;
    for (int i = 0; i < 12; ++i) {
      if (!filters.empty()) filters += ",";
      filters += "drawtext=fontfile=" + font + ":text='" + lines[i % 4] +
                 "':fontcolor=0xf5f5eb:borderw=3:bordercolor=black:fontsize=32:x=(w-tw)/2:y=630:enable='between(t," +
                 std::to_string(i * 5) + "," + std::to_string(i * 5 + 4.9) + ")'";
    }
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1280x720:d=60:r=30 -vf \"" + filters +
                                "\" -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the clip");
    setenv("APPDATA", dir.c_str(), 1);
  }
  ~Clip() { fs::remove_all(dir); }
};

void BM_ReadVideo(benchmark::State& state) {
  Clip clip;
  const auto size = app::probe_video_size(clip.file);
  if (!size) {
    state.SkipWithError(size.error().text().c_str());
    return;
  }
  const auto [w, h] = *size;
  auto engines = app::system_recognizers();
  if (!engines) {
    state.SkipWithError(engines.error().text().c_str());
    return;
  }
  // The areas the tool reads: the enabled areas of the settings it loads (the defaults, from the empty data folder).
  const auto areas = app::enabled_areas(app::load_tool_settings());
  const auto args = app::ffmpeg_args(clip.file.string(), 2, 0, 0);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  double decode_s = 0, reads_s = 0, tool_s = 0;
  std::uint64_t frames = 0, rows = 0;
  for (auto _ : state) {
    // ffmpeg alone.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 4);
    {
      app::FrameReader reader;
      const auto start = Clock::now();
      if (!reader.start(args)) throw std::runtime_error("ffmpeg did not start");
      for (frames = 0; reader.next(frame); ++frames) {
      }
      reader.wait();
      decode_s = seconds_since(start);
    }
    // The area reads alone, on the same frames.
    {
      app::FrameReader reader;
      if (!reader.start(args)) throw std::runtime_error("ffmpeg did not start");
      reads_s = 0;
      rows = 0;
      for (std::uint64_t i = 0; reader.next(frame); ++i) {
        const auto start = Clock::now();
        auto r = app::read_video_rows(*engines, frame, w, h, areas, i / 2.0);
        reads_s += seconds_since(start);
        if (r) rows += r->size();
      }
      reader.wait();
    }
    // The tool.
    const auto start = Clock::now();
    const auto status = app::tool_read_video(clip.file, 2, 0, 0, app::ToolOutput{devnull, devnull});
    tool_s = seconds_since(start);
    if (!status) state.SkipWithError(status.error().text().c_str());
  }
  std::fclose(devnull);
  state.counters["areas"] = static_cast<double>(areas.size());
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["decode_s"] = decode_s;
  state.counters["reads_s"] = reads_s;
  state.counters["tool_s"] = tool_s;
  state.counters["tool_per_larger"] = tool_s / std::max(decode_s, reads_s);
}

}  // namespace

BENCHMARK(BM_ReadVideo)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
