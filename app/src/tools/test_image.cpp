#include "tools/test_image.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/base64.h"
#include "ocr/block_icons.h"
#include "ocr/blocks.h"
#include "ocr/ink.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/text_bands.h"
#include "text/text.h"
#include "tools/frames.h"
#include "tools/setup.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

std::string ms_since(Clock::time_point start) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

constexpr std::string_view kPngDataUrl = "data:image/png;base64,";

// Writes the bytes as the whole file; the system's error text on failure.
base::Status write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  const auto system_error = [](int err) { return base::Error(std::error_code(err, std::generic_category()).message()); };
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return system_error(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int write_errno = errno;
  if (std::fclose(f) != 0 && written) return system_error(errno);
  if (!written) return system_error(write_errno);
  return {};
}

}  // namespace

std::string phrases_text(const std::vector<std::pair<std::string, std::string>>& phrases) {
  std::string out = "[";
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    if (i > 0) out += ", ";
    out += "(" + text::quote(phrases[i].first) + ", " + phrases[i].second + ")";
  }
  return out + "]";
}

ToolStatus write_icons(const std::vector<std::string>& icons, const std::filesystem::path& picture,
                       const std::filesystem::path& dir, const ToolOutput& io) {
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string_view entry = icons[i];
    const std::size_t bar = entry.find('|');
    io.line("icon " + n + ": " + std::string(bar == std::string_view::npos ? "?" : entry.substr(0, bar)) +
            " x the text height");
    if (bar == std::string_view::npos) continue;
    const std::string_view url = entry.substr(bar + 1);
    if (url.substr(0, kPngDataUrl.size()) != kPngDataUrl) continue;
    const auto png = base::base64_decode(url.substr(kPngDataUrl.size()));
    if (!png) return ToolError("icon " + n, "invalid Base64");
    const auto path = dir / (picture.stem().string() + "_icon" + n + ".png");
    if (auto w = write_file(path, *png); !w) return ToolError("could not write " + path.string(), w.error());
  }
  return {};
}

std::optional<config::Area> find_area(const config::Config& settings, std::string_view id) {
  const auto it = std::find_if(settings.areas.begin(), settings.areas.end(),
                               [&](const config::Area& a) { return a.id == id; });
  if (it == settings.areas.end()) return std::nullopt;
  return *it;
}

std::uint32_t area_edge_px(double fraction, std::uint32_t side) {
  if (std::isnan(fraction)) return 0;
  const double px = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(side);
  return static_cast<std::uint32_t>(std::min(px, 4294967295.0));
}

ToolResult<OcrStage> test_image_ocr(const ocr::OcrEngines& engines, const ocr::RgbaPicture& crop,
                                    const config::Area& area, std::uint32_t frame_width, const ToolOutput* debug) {
  auto read = ocr::read_area_text_opt(engines, crop);
  if (!read.ok()) return tool_error(read.error());
  OcrStage stage;
  stage.words = std::move(read).value();
  if (debug != nullptr) debug->diag("[ocr] words: " + word_boxes_text(stage.words));
  if (area.centered_only) {
    const double left = (std::isnan(area.x) ? 0.0 : std::clamp(area.x, 0.0, 1.0)) * frame_width;
    stage.words = ocr::group_words_into_blocks(stage.words, left, static_cast<double>(frame_width));
  }
  stage.text = ocr::words_to_text(stage.words);
  return stage;
}

ToolStatus tool_test_image(const TestImageOptions& o, const ToolOutput& io) {
  const config::Config settings = load_tool_settings();
  auto area = find_area(settings, o.area_id);
  if (!area) return ToolError("no area " + o.area_id);
  if (o.region) {
    area->x = (*o.region)[0];
    area->y = (*o.region)[1];
    area->w = (*o.region)[2];
    area->h = (*o.region)[3];
  }

  auto loaded = load_picture(o.picture);
  if (!loaded) return std::move(loaded).error();
  const ocr::RgbaPicture& frame = *loaded;
  const auto crop = ocr::crop_area(frame.rgba.data(), frame.rgba.size(), frame.width, frame.height, area->x, area->y,
                                   area->w, area->h);
  if (!crop) return ToolError("empty crop");

  auto engines = reading_recognizers(io);
  if (!engines) return std::move(engines).error();
  // The area is read by the recogniser the engine would choose for it (the settings' reader map and this platform's
  // default, the model reader only once it is ready).
  const ocr::OcrEngines& reader =
      ocr::recognizer_for_reader_key(*engines, settings, "area:" + area->id);
  const auto ocr_start = Clock::now();
  auto stage = test_image_ocr(reader, *crop, *area, frame.width, o.debug_words ? &io : nullptr);
  if (!stage) return std::move(stage).error();
  const OcrStage& ocr_read = *stage;
  const auto highlighted = ocr::analyse_ink(*crop, ocr_read.words);
  io.line("OCR (" + ms_since(ocr_start) + " ms): " + text::quote(ocr_read.text));

  const auto block_start = Clock::now();
  const ocr::BlockRead block = ocr::read_block_with_icons(*crop, ocr_read.words);
  io.line("Text block (crop px): " + optional_rect_text(block.rect));
  if (block.rect) {
    const std::uint32_t text_height = ocr_read.words.empty() ? 20 : ocr::median_height(ocr_read.words);
    std::string line = "None";
    if (const auto box = ocr::find_game_box(*crop, *block.rect, text_height)) {
      const std::uint64_t left = area_edge_px(area->x, frame.width), top = area_edge_px(area->y, frame.height);
      line = "Some(" + rect_text(box->x + left, box->y + top, box->w, box->h) + ")";
    }
    io.line("Game box (frame px): " + line);
  }
  if (o.icon_dir) {
    if (auto w = write_icons(block.icons, o.picture, *o.icon_dir, io); !w) return w;
  }
  io.line("With icons (" + ms_since(block_start) + " ms, " + std::to_string(block.icons.size()) +
          " icon(s)): " + text::quote(block.text));
  if (!highlighted.empty()) io.line("Highlighted: " + phrases_text(highlighted));
  // (The speaker report and the translation of the line come after this point with the translation module.)
  return {};
}

}  // namespace app
