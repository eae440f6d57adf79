#pragma once
// The video-file reader: the first video stream of a file, decoded and handed over as 32-bit B, G, R, X pictures
// (the memory layout of RGB32), with the file's duration and the picture's size and row stride. The video player
// pulls pictures from it, seeks in it and asks for the size and stride again when the pictures change size.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace video_source {

// The text before the demuxer's or decoder's message when a file cannot be opened as a video.
inline constexpr const char* kCannotOpen = "Windows can't open this video: ";

struct ReaderState;  // the demuxer, the decoder and the converter

// An opened file. Move-only; closing it releases everything it holds. Used on one thread (the player's).
struct VideoReader {
  std::unique_ptr<ReaderState> reader;
  std::uint64_t duration_ms = 0;  // 0 when the file does not tell
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t stride = 0;  // bytes from one row to the next; pictures are stored top down

  VideoReader();
  VideoReader(VideoReader&&) noexcept;
  VideoReader& operator=(VideoReader&&) noexcept;
  ~VideoReader();
};

// One decoded picture: width x height pixels of 4 bytes (B, G, R, X), `stride` bytes a row, and its presentation
// time in microseconds from the start of the stream.
struct VideoPicture {
  std::vector<std::uint8_t> bgrx;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t stride = 0;
  std::int64_t time_us = 0;
  // The picture's size differs from the reader's width and height (the media type changed): the player calls
  // frame_size_and_stride.
  bool size_changed = false;
};

// There are no system libraries to look for on this platform: always true.
bool media_foundation_available();

// Opens the file's first video stream with its decoder. A file that cannot be read as a video (missing, not a
// video, no video stream, no decoder) fails with kCannotOpen followed by the library's message.
base::Result<VideoReader> open_reader(const std::string& path);

// Reads the size of the pictures now decoded (the last one read; before the first, the stream's) into width, height
// and stride (width x 4).
base::Status frame_size_and_stride(VideoReader& reader);

// The next picture in presentation order; none at the end of the stream. A decoding error fails with its message.
// The pixels of an earlier picture may be handed back in `recycled` to be filled again.
base::Result<std::optional<VideoPicture>> read_picture(VideoReader& reader, std::vector<std::uint8_t> recycled = {});

// Moves to `ms` from the start: the next read_picture gives the first picture whose time is at or after it (the
// last picture when the position lies beyond the end).
base::Status seek(VideoReader& reader, std::uint64_t ms);

// Moves to the key picture at or before `ms`: the next read_picture gives the pictures from there on, none skipped
// (the caller reads forward to the time it wants).
base::Status seek_key(VideoReader& reader, std::uint64_t ms);

}  // namespace video_source
