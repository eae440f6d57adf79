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
#include "tools/print.h"

namespace app {

// A number in the shortest decimal form that reads back to the same value (2, 0.5, 12.25).
std::string shortest_number(double v);

// The frame size of the first video stream in ffprobe's "csv=p=0" output "W,H": both halves trimmed, unsigned 32-bit
// decimal numbers with an optional "+". None otherwise.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_video_size(std::string_view output);

// What ffprobe's or ffmpeg's standard error says went wrong: the first line of the program's own (not one of a
// library part's "[name @ 0x…] …" lines), else the last line with its "[name @ 0x…]" cut off; trimmed.
std::string main_complaint(std::string_view text);

// Whether an input file (a video, a times file, a script) can be opened for reading: "could not read {path}" with
// the system's reason when it cannot (missing, a folder, no permission).
ToolStatus check_input_file(const std::filesystem::path& path);

// Runs ffprobe on the video and reads its size; "no video size in {output}" (trimmed) when it gives none, or a size
// with no pixels or more than 16384 x 16384 of them, with ffprobe's last complaint as the cause ("ffprobe: …"); the
// start error when ffprobe cannot be started; "could not read {path}" when the file cannot be opened. What ffprobe
// writes to its standard error is read back, not passed through.
ToolResult<std::pair<std::uint32_t, std::uint32_t>> probe_video_size(const std::filesystem::path& video);

// ffmpeg's arguments after the program name: "-v error", "-ss {from}" when from > 0, "-i {video}", "-t {to - from}"
// when to > from, then "-an -vf fps={fps} -f rawvideo -pix_fmt rgba -".
std::vector<std::string> ffmpeg_args(const std::string& video, double fps, double from, double to);

// One ffmpeg child whose standard output is read frame by frame; its standard error is kept aside and told at the end.
class FrameReader {
 public:
  FrameReader() = default;
  ~FrameReader();  // ends ffmpeg when it still runs
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Starts ffmpeg with the arguments; the start error, or "no ffmpeg output" without a pipe.
  ToolStatus start(const std::vector<std::string>& args);
  // Fills the whole buffer with the next frame; false at the first short read (end of stream or error) and for an
  // empty buffer.
  bool next(std::vector<std::uint8_t>& frame);
  // Waits for ffmpeg to end; its exit code (-1 when it did not end normally).
  int wait();
  // Ends ffmpeg (its exit code is of no interest).
  void terminate();
  // The end of a reading after `frames` frames: waits for ffmpeg. Without a single frame, when ffmpeg failed or
  // complained, the error "could not decode {video}" with its main complaint ("ffmpeg: …"); after some frames, a
  // complaint (a cut or damaged video, whose later frames are missing) is the error "could not decode all of {video}
  // ({frames} frames read)" with it. Success otherwise, also for no frame at all (the caller says why).
  ToolStatus finish(std::uint64_t frames, const std::filesystem::path& video);

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int err_fd_ = -1;
  int exit_code_ = -1;
  std::string complaints_;
};

}  // namespace app
