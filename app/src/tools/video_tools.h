#pragma once
// The video tools: "--read-video" reads the enabled areas of every sampled frame of a video into JSON rows, and
// "--translate-frames" goes to listed moments, reads and translates the enabled areas there, keeps each frame as a
// JPEG picture and writes one JSON row per moment.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "config/types.h"
#include "json/value.h"
#include "ocr/engines.h"
#include "tools/args.h"
#include "tools/error.h"
#include "tools/print.h"

namespace app {

// The areas of the settings whose `enabled` flag is set, in their stored order.
std::vector<config::Area> enabled_areas(const config::Config& settings);

// The rows of one frame of "--read-video" at the time `t`: one per area of `areas` holding text, in their order.
// A recogniser error ends it.
ToolResult<std::vector<json::Value>> read_video_rows(const ocr::OcrEngines& engines,
                                                    const std::vector<std::uint8_t>& frame, std::uint32_t w,
                                                    std::uint32_t h, const std::vector<config::Area>& areas,
                                                    double t);

// The numbers of a "--read-video" line whose video stands at `at` + 1 (`at` the flag's position): "--fps" (frames a
// second, above 0; 2 when absent), "--from" and "--to" (seconds from 0 on; 0 when absent, and a "--to" of 0 reads to
// the end), each a finite number in the argument after it, where the first occurrence counts. Fails, naming it, on
// an option without its value or with one out of its range, a "--to" not after "--from", and any other argument.
struct ReadVideoOptions {
  double fps = 2;
  double from = 0;
  double to = 0;
};
ToolResult<ReadVideoOptions> read_video_options(const Args& args, std::size_t at);

// Reads the video at `fps` frames a second from `from` (seconds; 0: the start) to `to` (when later than `from`),
// one row per enabled area holding text: {"area","cx","en","icons","parts","phrases","sure","t"}. Progress lines
// go to the diagnostics, and a last line says how many frames were read and, when no area held text, which areas
// were read. Fails before reading when no area is on, and when no frame lies between `from` and the end.
ToolStatus tool_read_video(const std::filesystem::path& video, double fps, double from, double to,
                           const ToolOutput& io);

// The wanted times of a times file: each line, trimmed, that reads as a finite number of at least 0 seconds (a NaN
// would match every frame, a negative time would seek before the video); in ascending order.
std::vector<double> wanted_times(std::string_view file_text);

// The walk of the frame translation over its wanted times (ascending). A frame at `t` serves the next time when it
// lies within 0.01 s; a time the frames have passed by more than 0.01 s is dropped, so that it does not hold up the
// later ones, and a served time takes every listed copy of itself along.
class WantedWalk {
 public:
  explicit WantedWalk(std::vector<double> times) : times_(std::move(times)) {}
  // Whether the frame at `t` serves a wanted time.
  bool serves(double t);
  bool done() const { return next_ >= times_.size(); }
  std::size_t total() const { return times_.size(); }

 private:
  std::vector<double> times_;
  std::size_t next_ = 0;
};

// The first wanted time rounded down to a multiple of 0.5 s; 0 without one.
double first_frame_time(const std::vector<double>& times);

// Translates the enabled areas at the times listed in `times_file` (two frames a second from the first of them),
// writing "{time:07.1}.jpg" into `out_dir` and one row per served time: {"areas","file","h","t","w"}.
ToolStatus tool_translate_frames(const std::filesystem::path& video, const std::filesystem::path& times_file,
                                 const std::filesystem::path& out_dir, const ToolOutput& io);

}  // namespace app
