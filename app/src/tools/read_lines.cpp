/*
 * Reads one settings area on each frame of a folder and prints the lines, the boxes and the text
 * that survives the filters. A frame is loaded, read with or without stacking, printed line by
 * line, then filtered by one of two routes when the area needs a box: near the area's own anchor,
 * or inside a game panel. LinesMemory links the frames, so their sorted order matters to the
 * result. Word positions are relative to the picture that was read, and are shifted by the area's
 * left and top edge to get frame pixels.
 */
#include "tools/read_lines.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "config/access.h"
#include "config/defaults.h"
#include "engine/area_reading.h"
#include "ocr/blocks.h"
#include "ocr/bottom_lines.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/text_tests.h"
#include "text/text.h"
#include "tools/frames.h"
#include "tools/setup.h"
#include "tools/test_image.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

bool strip_suffix(std::string_view& s, std::string_view tail) {
  if (s.size() < tail.size() || s.substr(s.size() - tail.size()) != tail) return false;
  s.remove_suffix(tail.size());
  return true;
}

// Right-aligned, so 7 in width 3 gives two spaces and "7". A longer number is printed whole, and
// the buffer has room for the 20 digits of the largest value.
std::string padded(std::uint64_t v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*llu", width, static_cast<unsigned long long>(v));
  return buf;
}

// Widened to signed 64 bits first, because unsigned 3 minus 5 would wrap instead of giving a
// distance of 2.
std::int64_t gap(std::uint32_t a, std::uint32_t b) { return std::llabs(std::int64_t(a) - std::int64_t(b)); }

// What the reading carries from one frame to the next.
struct LinesMemory {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> block_first;  // left and top of the last block's first word
  std::optional<ocr::PixelRect> text_frame;                            // the row builder's last text frame
  std::string kept_text;                                               // the last text kept at a game panel
  std::optional<std::pair<ocr::PixelRect, std::uint64_t>> kept_at;     // that panel and the frame time it was kept
};

constexpr std::uint64_t kPanelMemoryMs = 14999;

}  // namespace

// Takes the end of the name apart from the outside in. "a_+500ms.png" loses ".png", then "ms",
// then "+", and 500 is left. With strip_jpg off, "a_500ms.jpg" gives 0, since the suffix stays and
// digits must fill the rest.
std::uint64_t frame_time_ms(std::string_view name, bool strip_jpg) {
  const std::size_t bar = name.rfind('_');
  if (bar == std::string_view::npos) return 0;
  std::string_view s = name.substr(bar + 1);
  strip_suffix(s, ".png");
  if (strip_jpg) strip_suffix(s, ".jpg");
  strip_suffix(s, "ms");
  // from_chars does not accept a leading plus, so it is removed by hand.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Empty text, a number too large for 64 bits and left-over characters all give 0, so 0 can mean
  // either a real zero or no time.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

ToolStatus tool_read_lines(const std::filesystem::path& folder, const std::string& area_id, const ToolOutput& io) {
  const config::Config settings = load_tool_settings();
  const auto area = find_area(settings, area_id);
  if (!area) return ToolError("no area " + area_id);
  const config::AreaFx fx = config::area_effects(settings, area_id);
  // The area's own setting wins; only when it is unset does the id decide.
  const bool stacked = fx.stack_up.value_or(area_id == "subtitles");
  const config::Area read_area = stacked ? config::stretch_area_up(*area, true) : *area;
  const auto anchor = config::area_box(*area);

  auto engines = system_recognizers();
  if (!engines) return std::move(engines).error();
  auto frames = collect_frame_pictures(folder);
  if (!frames) return std::move(frames).error();

  LinesMemory memory;
  for (const auto& path : *frames) {
    auto loaded = load_picture(path);
    if (!loaded) return std::move(loaded).error();
    const ocr::RgbaPicture& frame = *loaded;
    const auto start = Clock::now();

    std::vector<ocr::OcrWord> words;
    std::optional<ocr::RgbaPicture> picture;
    if (stacked) {
      engine::AreaReading reading =
          engine::read_area_text(*engines, frame.rgba, frame.width, frame.height, *area, read_area);
      words = std::move(reading.words);
      picture = std::move(reading.picture);
    } else {
      // A crop that gives no picture leaves the words empty, and the frame still prints its name
      // and an empty result.
      picture = ocr::crop_area(frame.rgba.data(), frame.rgba.size(), frame.width, frame.height, area->x, area->y,
                               area->w, area->h);
      if (picture) {
        auto read = ocr::read_area_text(*engines, *picture);
        if (!read.ok()) return tool_error(read.error());
        words = std::move(read).value().words;
      }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (area->centered_only) {
      // NaN is replaced first because clamp would let it through. An x of 0.25 on a frame 1920
      // wide gives 480.
      const double left = (std::isnan(area->x) ? 0.0 : std::clamp(area->x, 0.0, 1.0)) * frame.width;
      words = ocr::group_words_into_blocks(words, left, static_cast<double>(frame.width));
    }
    const std::string name = frame_name(path);
    io.line(name + " (" + std::to_string(ms) + " ms)");

    const std::uint32_t left_px = area_edge_px(read_area.x, frame.width);
    const std::uint32_t top_px = area_edge_px(read_area.y, frame.height);
    // The map orders the lines by number. It holds pointers into words, so it must not be used
    // once words is replaced further down.
    std::map<std::uint32_t, std::vector<const ocr::OcrWord*>> lines;
    for (const auto& w : words) lines[w.line].push_back(&w);
    for (const auto& [index, line] : lines) {
      std::uint64_t centres = 0;
      std::uint32_t height = 0;
      std::string texts;
      for (const ocr::OcrWord* w : line) {
        // Averages y + h / 2 over the line: words at 10 and 14, both 20 high, give 20 and 24, so
        // 22, and with a top edge of 800 the line prints y 822.
        centres += std::uint64_t(w->y) + w->h / 2;
        height = std::max(height, w->h);
        texts += (texts.empty() ? "" : " ") + w->text;
      }
      io.line("   y " + padded(top_px + centres / line.size(), 4) + " h " + padded(height, 3) + "  " + texts);
    }

    if (stacked && !words.empty() && picture) {
      const double limit = picture->height;
      auto built = ocr::lines_from_words(words, limit);
      // If no rows can be built, the plain words above the limit are used instead of losing the
      // reading.
      words = built.empty() ? ocr::lines_above_limit(words, limit) : std::move(built);
    }
    const std::uint64_t time = frame_time_ms(name);

    if (anchor && area->needs_box && !words.empty()) {
      const auto round_px = [](double v) { return std::uint32_t(std::clamp(std::round(v), 0.0, 4294967295.0)); };
      const std::uint32_t ax = round_px(anchor->x * frame.width), ay = round_px(anchor->y * frame.height);
      const double width = std::trunc(anchor->w * frame.width);
      const std::uint32_t aw = std::uint32_t(std::clamp(std::isnan(width) ? 0.0 : width, 0.0, 4294967295.0));
      // Moves the anchor from frame to picture pixels. An anchor left of or above the picture
      // becomes 0, as the unsigned subtraction would wrap.
      auto block = ocr::pick_block_near(words, ax > left_px ? ax - left_px : 0, ay > top_px ? ay - top_px : 0, aw);
      if (!block) {
        words.clear();
        // Forgotten so that a block appearing in a later frame cannot count as still.
        memory.block_first.reset();
      } else {
        const std::uint32_t fx = block->words.empty() ? 0 : block->words.front().x;
        const std::uint32_t fy = block->words.empty() ? 0 : block->words.front().y;
        // Both limits allow a shift of up to 3 pixels from the block of the frame before.
        const bool still = memory.block_first && gap(fx, memory.block_first->first) <= 3 &&
                           gap(fy, memory.block_first->second) < 4;
        std::optional<ocr::GameBoxWords> rows;
        if (picture) rows = ocr::words_in_game_box(*picture, block->words, memory.text_frame);
        // Replaced only on success, so the last good frame stays as the hint.
        if (rows) memory.text_frame = rows->box;
        const bool edges = rows && gap(rows->box.x, block->rect.x) <= 12 && gap(rows->box.y, block->rect.y) <= 12;
        std::uint64_t right = 0, bottom = 0;
        for (const auto& w : block->words) {
          right = std::max<std::uint64_t>(right, std::uint64_t(w.x) + w.w);
          bottom = std::max<std::uint64_t>(bottom, std::uint64_t(w.y) + w.h);
        }
        io.line("   box " + rect_text(block->rect) + " edges " + bool_text(edges) + " text right " +
                std::to_string(right) + " bottom " + std::to_string(bottom) + (still ? " still" : ""));
        // A block passes if it stood still or its box edges match. One without edges is dropped
        // when first seen, but its position is stored below, so it can pass on the next frame.
        words = (still || edges) ? std::move(block->words) : std::vector<ocr::OcrWord>();
        memory.block_first = std::pair{fx, fy};
      }
    } else if (area->needs_box && !words.empty()) {
      std::optional<ocr::PixelRect> hint;
      // An earlier time than the stored one also keeps the hint, and testing it first stops the
      // unsigned subtraction from wrapping. A panel kept at 1000 is still a hint at 15999, not at
      // 16000.
      if (memory.kept_at && (time < memory.kept_at->second || time - memory.kept_at->second <= kPanelMemoryMs))
        hint = memory.kept_at->first;
      std::optional<ocr::GameBoxWords> rows;
      if (picture) rows = ocr::words_in_game_box(*picture, words, hint);
      if (!rows) {
        words.clear();
      } else if (rows->from_picture) {
        io.line("   game box " + rect_text(rows->box));
        // Memory is renewed only for a box found in the picture itself. A box accepted from the
        // hint below does not extend it, so the hint runs out.
        memory.kept_text = ocr::words_to_text(rows->words);
        memory.kept_at = std::pair{rows->box, time};
        words = std::move(rows->words);
      } else {
        std::map<std::uint32_t, bool> indices;
        for (const auto& w : rows->words) indices[w.line] = true;
        // A box known only from its old place needs more proof: text like the one kept there, or
        // words on at least two lines.
        if (ocr::similar_text(ocr::words_to_text(rows->words), memory.kept_text) || indices.size() >= 2) {
          io.line("   game box " + rect_text(rows->box) + " (where it was found last)");
          words = std::move(rows->words);
        } else {
          words.clear();
        }
      }
    }

    std::string text = ocr::words_to_text(words);
    // Last filter for areas that need a box: mostly capitals is dropped, and with an anchor so is
    // text that does not end a sentence.
    if (area->needs_box && (ocr::is_mostly_caps(text) || (anchor && !ocr::ends_sentence(text)))) text.clear();
    io.line("   => " + text::quote(text));
  }
  return {};
}

}  // namespace app
