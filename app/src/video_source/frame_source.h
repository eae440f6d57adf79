// Picture sources the video player plays: a video file (through the video-file reader) or a recording, a folder of
// PNG pictures whose names end in their time in milliseconds ("..._1200ms.png"). Both give RGBA frames with their
// time stamps one after another and can jump to a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "video_source/reader.h"

namespace video_source {

// One decoded frame: w x h RGBA pixels, rows top down without gaps.
struct SourceFrame {
  std::vector<std::uint8_t> pixels;
  std::uint64_t ts_ms = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Milliseconds; 0 when the source does not tell.
  virtual std::uint64_t duration_ms() = 0;
  virtual base::Status seek(std::uint64_t ms) = 0;
  // The next frame; none at the end of the source.
  virtual base::Result<std::optional<SourceFrame>> next_frame() = 0;
};

// A PNG file of a recording and its time.
struct FrameFile {
  std::uint64_t ts_ms = 0;
  std::filesystem::path path;
};

// The time in a frame file's name without its extension: the part after the last "_" (the whole name without one)
// must be an unsigned decimal number (one "+" before it allowed) followed by "ms". None otherwise.
std::optional<std::uint64_t> stamp_of_stem(std::string_view stem);

struct FolderFiles {
  std::vector<FrameFile> files;  // in the order the folder lists them
  bool all_stamped = true;       // every file had a time in its name (files without one got 0)
};
// The folder's files whose extension is "png" in any case. Entries that can't be read are skipped; a folder that
// can't be listed fails with the system's text.
base::Result<FolderFiles> collect_folder_files(const std::filesystem::path& folder);

// A video file: its pictures in RGBA with their presentation times.
class VideoFileSource final : public FrameSource {
 public:
  // The errors of open_reader.
  static base::Result<std::unique_ptr<VideoFileSource>> open(const std::string& path);

  std::uint64_t duration_ms() override { return reader_.duration_ms; }
  // Positions at the key picture at or before `ms`; the frames from there come next (the player reads forward).
  base::Status seek(std::uint64_t ms) override;
  base::Result<std::optional<SourceFrame>> next_frame() override;

 private:
  explicit VideoFileSource(VideoReader reader) : reader_(std::move(reader)) {}
  VideoReader reader_;
  std::vector<std::uint8_t> recycled_;  // the last picture's B, G, R, X buffer, filled again by the next read
};

// A recording: its PNG pictures in the order of their times, or in path order 100 ms apart when a name has no time.
class PngFolderSource final : public FrameSource {
 public:
  // "no PNG pictures in {path}" when the folder holds none.
  static base::Result<std::unique_ptr<PngFolderSource>> open(const std::filesystem::path& folder);

  std::uint64_t duration_ms() override { return files_.empty() ? 0 : files_.back().ts_ms; }
  // The next frame is the last file stamped at or before `ms` (the first file when none is). Never fails.
  base::Status seek(std::uint64_t ms) override;
  // A file that can't be decoded fails with its path and the decoder's error as cause; the next call goes on with
  // the following file.
  base::Result<std::optional<SourceFrame>> next_frame() override;

  const std::vector<FrameFile>& files() const { return files_; }

 private:
  explicit PngFolderSource(std::vector<FrameFile> files) : files_(std::move(files)) {}
  std::vector<FrameFile> files_;
  std::size_t index_ = 0;
};

// One playable recording folder.
struct Recording {
  std::string name;  // the folder's own name (invalid UTF-8 replaced by U+FFFD)
  std::string path;  // its full path, the same way
  std::uint64_t frames = 0;  // its entries ending in ".png" (lower case)
};

// The folders inside `folder` that hold at least one ".png" entry, in listing order. Never fails (a folder that
// can't be listed gives none).
std::vector<Recording> collect_recordings(const std::filesystem::path& folder);
// The same, sorted by name descending (byte order of the UTF-8 names).
std::vector<Recording> list_recordings(const std::filesystem::path& folder);
// [["name","path",frames],...]
std::string recordings_json(const std::vector<Recording>& list);

// The bytes as UTF-8 text, each malformed sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

}  // namespace video_source
