// Test media made at test time: clips from the ffmpeg program (picture n a flat grey of level 16 + 8 * (n % 28), so
// its number reads back from its pixels) and recordings of PNG pictures whose red level is their number.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/convert.h"

namespace test_media {

namespace fs = std::filesystem;

// Runs the ffmpeg program with the arguments (paths made by the tests, no outside text); true on success.
inline bool ffmpeg(const std::string& args) {
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y " + args;
  return std::system(cmd.c_str()) == 0;
}

inline std::string grey_source(int w, int h, int fps, int frames) {
  return "-f lavfi -i \"color=c=black:s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::to_string(fps) +
         ",geq=lum='16+8*mod(N\\,28)':cb=128:cr=128\" -frames:v " + std::to_string(frames) + " ";
}

// `frames` pictures of w x h at `fps`, grey level by number, encoded with `codec` into `out` (its container from the
// file's extension; ".h264" is a raw stream without time stamps or duration).
inline bool grey_clip(const fs::path& out, int w, int h, int fps, int frames,
                      const std::string& codec = "-c:v libx264 -g 5 -bf 0 -pix_fmt yuv420p") {
  return ffmpeg(grey_source(w, h, fps, frames) + codec + " '" + out.string() + "'");
}

// The same clip written as Matroska to a pipe: it has time stamps but no duration (the writer can't go back to note
// it).
inline bool grey_clip_streamed(const fs::path& out, int w, int h, int fps, int frames) {
  return ffmpeg(grey_source(w, h, fps, frames) + "-c:v libx264 -g 5 -bf 0 -pix_fmt yuv420p -f matroska - > '" +
                out.string() + "'");
}

// The number of a grey picture from an RGBA pixel (limited-range luma stretched to full range).
inline int number_of_rgba(const std::vector<std::uint8_t>& rgba, std::size_t pixel = 0) {
  return static_cast<int>(std::lround(rgba[pixel * 4] * 219.0 / 255.0 / 8.0));
}

// A w x h PNG picture whose red level is `red` (green 50, blue 200).
inline void write_png(const fs::path& path, std::uint8_t red, std::uint32_t w = 8, std::uint32_t h = 6) {
  capture::CapturedFrame f;
  f.w = w;
  f.h = h;
  for (std::uint32_t i = 0; i < w * h; ++i) f.pixels.insert(f.pixels.end(), {red, 50, 200, 255});
  ASSERT_TRUE(static_cast<bool>(capture::save_frame_png(f, path))) << path;
}

}  // namespace test_media
