/*
 * Takes one area of a saved picture through cropping, recognition, ink and icon analysis, speaker
 * splitting and translation, printing what each stage finds. tool_test_image drives the stages in
 * that order. The words returned by test_image_ocr are shared by the later picture analyses, which
 * work on the same crop, so a change to those words reaches all of them. Only the game box is
 * moved from crop to frame pixels for printing. A failed step ends the run, leaving the lines
 * printed before it.
 */
#include "tools/test_image.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/base64.h"
#include "engine/jobs.h"
#include "json/writer.h"
#include "memory/segments.h"
#include "ocr/block_icons.h"
#include "ocr/blocks.h"
#include "ocr/ink.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/speakers.h"
#include "ocr/text_bands.h"
#include "text/text.h"
#include "tools/frames.h"
#include "tools/setup.h"
#include "tools/speaker_report.h"
#include "tools/translation.h"
#include "text_routines/text_routines.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

std::string ms_since(Clock::time_point start) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

constexpr std::string_view kPngDataUrl = "data:image/png;base64,";

}  // namespace

// The phrase is quoted and its colour written bare; an empty list gives "[]".
std::string phrases_text(const std::vector<std::pair<std::string, std::string>>& phrases) {
  std::string out = "[";
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    if (i > 0) out += ", ";
    out += "(" + text::quote(phrases[i].first) + ", " + phrases[i].second + ")";
  }
  return out + "]";
}

// An entry is read as a height ratio, a bar and a data URL, so "1.2|data:image/png;base64,..."
// prints 1.2 and saves the decoded rest. An entry without a bar prints "?" and saves nothing; a
// URL of another kind is passed over as well. Bad Base64 or a failed write stops the loop, and
// files written before it remain.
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
    // The number is the entry's place in the list, so a skipped entry leaves a gap: the second
    // icon of shot.png is shot_icon2.png even if the first wasn't saved.
    const auto path = dir / (picture.stem().string() + "_icon" + n + ".png");
    if (auto w = write_file(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size())); !w) return ToolError("could not write " + path.string(), w.error());
  }
  return {};
}

std::string speaker_parts_text(const std::vector<ocr::SpeakerSegment>& parts) {
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ", ";
    char certainty[32];
    std::snprintf(certainty, sizeof certainty, "%.2f", parts[i].brightness);
    out += "(" + text::quote(parts[i].text) + ", " + certainty + ")";
  }
  return out + "]";
}

// Hands back a copy of the first match, so the caller can change its edges without touching the
// settings.
std::optional<config::Area> find_area(const config::Config& settings, std::string_view id) {
  const auto it = std::find_if(settings.areas.begin(), settings.areas.end(),
                               [&](const config::Area& a) { return a.id == id; });
  if (it == settings.areas.end()) return std::nullopt;
  return *it;
}

// NaN is sorted out first because clamp would let it through and its conversion to an integer is
// undefined. The result is cut, not rounded: 0.25 of 1366 is 341.5 and gives 341.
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
  // Printed before any grouping, so these are the words as the recogniser gave them.
  if (debug != nullptr) debug->diag("[ocr] words: " + word_boxes_text(stage.words));
  if (area.centered_only) {
    // The area's left edge in frame pixels, with its fraction kept: x 0.25 in a 1366 px frame
    // gives 341.5. With the frame's width it tells the grouping where the crop lies in the frame.
    const double left = (std::isnan(area.x) ? 0.0 : std::clamp(area.x, 0.0, 1.0)) * frame_width;
    stage.words = ocr::group_words_into_blocks(stage.words, left, static_cast<double>(frame_width));
  }
  // Built after the grouping so that the text and the words agree.
  stage.text = ocr::words_to_text(stage.words);
  return stage;
}

ToolStatus tool_test_image(const TestImageOptions& o, const ToolOutput& io) {
  const config::Config settings = load_tool_settings();
  auto area = find_area(settings, o.area_id);
  if (!area) return ToolError("no area " + o.area_id);
  // Only the four edges are replaced; the id and centered_only still come from the settings, so
  // the choice of reader and the grouping stay those of the named area.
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
  // Started once the recognisers are loaded, so the printed time covers the reading and the ink
  // analysis but not the load.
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
    // With no words there is no median to take, so a height of 20 is used.
    const std::uint32_t text_height = ocr_read.words.empty() ? 20 : ocr::median_height(ocr_read.words);
    std::string line = "None";
    if (const auto box = ocr::find_game_box(*crop, *block.rect, text_height)) {
      // The box is found in crop pixels, so the area's top left corner is added: with x 0.25 in a
      // 1920 px frame, left is 480 and a box at 35 prints as 515.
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

  auto translation = tool_translation(settings);
  if (!translation) return std::move(translation).error();
  ToolTranslation& t = **translation;
  // Taken before the speaker split, so the printed time includes it.
  const auto translate_start = Clock::now();
  std::vector<ocr::SpeakerSegment> parts;
  // The report turns each part into one plain text segment, with no place for icons, so a block
  // with icons isn't split. An empty parts makes the report treat the line as a whole.
  if (block.icons.empty() && area->centered_only) parts = ocr::split_speakers(*crop, ocr_read.words);
  if (parts.size() > 1) io.line("Speakers: " + speaker_parts_text(parts));
  // With two or more parts the report works from those alone, and the block's text, its icon
  // segments and the highlighted phrases go unused.
  auto segments = report_read_line(t, block.text, engine::icon_segments(block.text, block.icons), highlighted, parts,
                                   [&io](const std::string& line) { io.line(line); });
  if (!segments) return std::move(segments).error();
  io.line("Segments: " + json::to_string(live::segments_json(*segments)));
  io.line("Translation (" + ms_since(translate_start) + " ms, " + t.settings.engine + "): " + segments_text(*segments));
  return {};
}

}  // namespace app
