#include "video_source/frame_source.h"

#include <algorithm>
#include <system_error>

#include "capture/frame_handler.h"
#include "image_decode/decode.h"
#include "json/writer.h"
#include "text/text.h"
#include "text/utf8.h"
#include "video_source/order.h"

namespace video_source {

namespace fs = std::filesystem;

std::string lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const text::Utf8Char c = text::decode_utf8(bytes, i);
    if (c.valid) {
      out.append(bytes.substr(i, c.len));
    } else {
      text::append_utf8(out, text::kReplacement);
    }
    i += c.len;
  }
  return out;
}

std::optional<std::uint64_t> stamp_of_stem(std::string_view stem) {
  if (const auto u = stem.rfind('_'); u != std::string_view::npos) stem.remove_prefix(u + 1);
  if (stem.size() < 2 || stem.substr(stem.size() - 2) != "ms") return std::nullopt;
  stem.remove_suffix(2);
  if (!stem.empty() && stem.front() == '+') stem.remove_prefix(1);
  if (stem.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char ch : stem) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(ch - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

namespace {

bool is_png_any_case(const fs::path& p) {
  const std::string ext = p.extension().string();  // with its dot; empty for ".png" alone
  if (ext.size() != 4) return false;
  return (ext[1] == 'p' || ext[1] == 'P') && (ext[2] == 'n' || ext[2] == 'N') && (ext[3] == 'g' || ext[3] == 'G');
}

}  // namespace

base::Result<FolderFiles> collect_folder_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return base::Error(ec.message());
  FolderFiles out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (!is_png_any_case(p)) continue;
    const std::string stem = p.stem().string();
    std::optional<std::uint64_t> ts;
    if (text::first_invalid_utf8(stem) == stem.size()) ts = stamp_of_stem(stem);
    if (!ts) out.all_stamped = false;
    out.files.push_back(FrameFile{ts.value_or(0), p});
  }
  return out;
}

// ---- the video file ----

base::Result<std::unique_ptr<VideoFileSource>> VideoFileSource::open(const std::string& path) {
  auto r = open_reader(path);
  if (!r) return r.error();
  return std::unique_ptr<VideoFileSource>(new VideoFileSource(std::move(*r)));
}

base::Status VideoFileSource::seek(std::uint64_t ms) { return seek_key(reader_, ms); }

base::Result<std::optional<SourceFrame>> VideoFileSource::next_frame() {
  auto pic = read_picture(reader_, std::move(recycled_));
  recycled_.clear();
  if (!pic) return pic.error();
  if (!*pic) return std::optional<SourceFrame>();
  VideoPicture& p = **pic;
  if (p.size_changed) {
    if (auto s = frame_size_and_stride(reader_); !s) return s.error();
  }
  SourceFrame f;
  f.w = reader_.width;
  f.h = reader_.height;
  f.ts_ms = p.time_us > 0 ? static_cast<std::uint64_t>(p.time_us) / 1000 : 0;
  const std::size_t words = static_cast<std::size_t>(f.w) * f.h;
  f.pixels.assign(words * 4, 0);
  // A picture shorter than the size leaves the frame all zero.
  const std::int64_t stride = p.stride;
  const auto need = static_cast<std::uint64_t>(stride < 0 ? -stride : stride) * f.h;
  if (p.width == f.w && p.height == f.h && stride >= static_cast<std::int64_t>(f.w) * 4 && p.bgrx.size() >= need) {
    capture::bgrx_to_rgba_rows(f.h, f.w, p.bgrx.data(), stride,
                               std::span<std::uint32_t>(reinterpret_cast<std::uint32_t*>(f.pixels.data()), words));
  }
  recycled_ = std::move(p.bgrx);
  return std::optional<SourceFrame>(std::move(f));
}

// ---- the recording ----

base::Result<std::unique_ptr<PngFolderSource>> PngFolderSource::open(const fs::path& folder) {
  auto c = collect_folder_files(folder);
  if (!c) return c.error();
  if (c->files.empty()) return base::Error("no PNG pictures in " + folder.string());
  auto path_of = [](const FrameFile& f) -> const fs::path& { return f.path; };
  if (c->all_stamped) {
    sort_by_key_then_path(c->files, [](const FrameFile& f) { return f.ts_ms; }, path_of);
  } else {
    sort_by_path(c->files, path_of);
    std::uint64_t t = 0;
    for (auto& f : c->files) {
      f.ts_ms = t;
      t += 100;
    }
  }
  return std::unique_ptr<PngFolderSource>(new PngFolderSource(std::move(c->files)));
}

base::Status PngFolderSource::seek(std::uint64_t ms) {
  const auto after = std::upper_bound(files_.begin(), files_.end(), ms,
                                      [](std::uint64_t t, const FrameFile& f) { return t < f.ts_ms; });
  const auto at_or_before = static_cast<std::size_t>(after - files_.begin());
  index_ = at_or_before == 0 ? 0 : at_or_before - 1;
  return {};
}

base::Result<std::optional<SourceFrame>> PngFolderSource::next_frame() {
  if (index_ >= files_.size()) return std::optional<SourceFrame>();
  const FrameFile& file = files_[index_++];
  auto pic = image_decode::decode_file(file.path);
  if (!pic) return base::Error(file.path.string(), pic.error());
  SourceFrame f;
  f.pixels = std::move(pic->rgba);
  f.w = pic->width;
  f.h = pic->height;
  f.ts_ms = file.ts_ms;
  return std::optional<SourceFrame>(std::move(f));
}

// ---- the recordings list ----

std::vector<Recording> collect_recordings(const fs::path& folder) {
  std::vector<Recording> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code dir_ec;
    if (!fs::is_directory(it->path(), dir_ec)) continue;
    std::uint64_t frames = 0;
    std::error_code list_ec;
    fs::directory_iterator inner(it->path(), list_ec);
    if (!list_ec) {
      for (; inner != fs::directory_iterator(); inner.increment(list_ec)) {
        if (list_ec) break;
        if (inner->path().extension() == ".png") ++frames;
      }
    }
    if (frames == 0) continue;
    out.push_back(Recording{lossy_text(it->path().filename().string()), lossy_text(it->path().string()), frames});
  }
  return out;
}

std::vector<Recording> list_recordings(const fs::path& folder) {
  auto list = collect_recordings(folder);
  sort_by_name_desc(list, [](const Recording& r) -> const std::string& { return r.name; });
  return list;
}

std::string recordings_json(const std::vector<Recording>& list) {
  std::string out;
  json::Writer w = json::Writer::compact(out);
  w.begin_array();
  for (const auto& r : list) {
    w.element();
    w.begin_array();
    w.element();
    w.string(r.name);
    w.element();
    w.string(r.path);
    w.element();
    w.u64(r.frames);
    w.end_array();
  }
  w.end_array();
  return out;
}

}  // namespace video_source
