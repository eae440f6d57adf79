#pragma once
// Video files as the video tools read them: the frame size from "ffprobe" and raw RGBA frames from "ffmpeg", both
// found through the search path and started with an argument vector (never through a shell).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "tools/error.h"

namespace app {

// A number in the shortest decimal form that reads back to the same value (2, 0.5, 12.25).
std::string shortest_number(double v);

// The frame size of the first video stream in ffprobe's "csv=p=0" output "W,H": both halves trimmed, unsigned 32-bit
// decimal numbers with an optional "+". None otherwise.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_video_size(std::string_view output);

// Runs ffprobe on the video and reads its size; "no video size in {output}" (trimmed) when it gives none, the start
// error when ffprobe cannot be started.
ToolResult<std::pair<std::uint32_t, std::uint32_t>> probe_video_size(const std::filesystem::path& video);

// ffmpeg's arguments after the program name: "-v error", "-ss {from}" when from > 0, "-i {video}", "-t {to - from}"
// when to > from, then "-an -vf fps={fps} -f rawvideo -pix_fmt rgba -".
std::vector<std::string> ffmpeg_args(const std::string& video, double fps, double from, double to);

// One ffmpeg child whose standard output is read frame by frame.
class FrameReader {
 public:
  FrameReader() = default;
  ~FrameReader();  // ends ffmpeg when it still runs
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Starts ffmpeg with the arguments; the start error, or "no ffmpeg output" without a pipe.
  ToolStatus start(const std::vector<std::string>& args);
  // Fills the whole buffer with the next frame; false at the first short read (end of stream or error).
  bool next(std::vector<std::uint8_t>& frame);
  // Waits for ffmpeg to end.
  void wait();
  // Ends ffmpeg (its exit code is of no interest).
  void terminate();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace app
