/*
 * Reads a picture with the pipeline held in a slot and turns the detected regions into words or
 * text lines. run_pipeline is the shared first step: it checks the slot and the byte count, copies
 * the picture into a larger R, G, B buffer with a border, and has the slot run on it. The regions
 * come back in the bordered picture's coordinates, so both converters subtract kPad. Words are
 * grouped into rows whose index becomes their line number, while lines keep the regions' order.
 * The class at the end forwards to the free functions with its own slot.
 */
#include "ocr_paddle/recognizer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "config/text.h"
#include "ocr_paddle/order.h"
#include "text/text.h"

namespace ocr_paddle {
namespace {

struct Box {
  double x = 0.0, y = 0.0, w = 1.0, h = 1.0;
};

// minx, miny and the extents of a polygon (points whose coordinate is not a number ignored), moved back by the pad;
// the extents are at least 1.
Box box_of(const Polygon& poly) {
  // The minimums start at infinity and the maximums at minus infinity, so an axis without a single
  // number still has its minimum above its maximum after the loop and is set to 0. An empty
  // polygon therefore gives x -16, y -16 and extents of 1.
  double minx = std::numeric_limits<double>::infinity(), maxx = -minx, miny = minx, maxy = -minx;
  for (const PointF& p : poly) {
    if (!std::isnan(p.x)) {
      minx = std::min(minx, static_cast<double>(p.x));
      maxx = std::max(maxx, static_cast<double>(p.x));
    }
    if (!std::isnan(p.y)) {
      miny = std::min(miny, static_cast<double>(p.y));
      maxy = std::max(maxy, static_cast<double>(p.y));
    }
  }
  if (minx > maxx) minx = maxx = 0.0;
  if (miny > maxy) miny = maxy = 0.0;
  return Box{minx - kPad, miny - kPad, std::max(maxx - minx, 1.0), std::max(maxy - miny, 1.0)};
}

bool blank(const std::string& s) { return config::text::trim(s).empty(); }

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): the two bytes C3 A9 count as
// one.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

double non_negative(double v) { return std::isnan(v) || v < 0.0 ? 0.0 : v; }

// A row keeps the vertical span of the line that opened it; lines added later do not widen it.
struct Row {
  double top = 0.0;
  double bottom = 0.0;
  std::vector<LineRecord> lines;
};

}  // namespace

// The slot is checked before the picture, so an empty slot answers kNotReady even for a picture of
// the wrong size.
ocr::OcrResult<std::vector<TextRegion>> run_pipeline(PipelineSlot& slot, ocr::PictureBytes bgra, std::uint32_t width,
                                                     std::uint32_t height) {
  if (!slot.filled()) return ocr::OcrError{kNotReady, {}};
  if (!ocr::picture_fits(bgra.size(), width, height)) return ocr::OcrError{ocr::kBadPictureSize, {}};
  // A picture without pixels has no first pixel and nothing to read.
  if (width == 0 || height == 0) return std::vector<TextRegion>{};
  // The padded sides are computed in 64 bits so that neither the sums nor the byte count wrap at
  // 32. A 100 x 50 picture becomes 132 x 82, or 32472 bytes.
  const std::uint64_t pw = std::uint64_t{width} + 2 * kPad, ph = std::uint64_t{height} + 2 * kPad;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(pw * ph * 3);
  // Reading the first pixel relies on the zero-size return above. The bytes are swapped to R, G, B
  // here, as they are for the picture's own pixels below.
  const std::uint8_t pad[3] = {bgra[2], bgra[1], bgra[0]};
  const auto pad_run = [&](std::uint64_t pixels) {
    for (std::uint64_t i = 0; i < pixels; ++i) rgb.insert(rgb.end(), pad, pad + 3);
  };
  pad_run(pw * kPad);
  for (std::uint32_t r = 0; r < height; ++r) {
    pad_run(kPad);
    const std::uint8_t* row = bgra.data() + std::uint64_t{r} * width * 4;
    for (std::uint32_t c = 0; c < width; ++c) {
      const std::uint8_t* p = row + std::uint64_t{c} * 4;
      rgb.push_back(p[2]);
      rgb.push_back(p[1]);
      rgb.push_back(p[0]);
    }
    pad_run(kPad);
  }
  pad_run(pw * kPad);
  if (rgb.size() != pw * ph * 3) return ocr::OcrError{ocr::kBadPictureSize, {}};
  std::optional<PipelineResult> res =
      slot.run(rgb, static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph));
  if (!res) return ocr::OcrError{kNotReady, {}};
  if (!res->ok()) return ocr::OcrError{res->error, {}};
  // The regions are a member of a local, which a plain return would copy, hence the explicit move.
  return std::move(res->regions);
}

std::vector<ocr::RecognizedWord> words_from_regions(const std::vector<TextRegion>& regions) {
  std::vector<LineRecord> lines;
  for (const TextRegion& region : regions) {
    if (!region.text || blank(*region.text)) continue;
    const std::string& text = *region.text;
    const Box rb = box_of(region.polygon);
    const std::size_t n = code_points(text);
    std::vector<Box> chars;
    // Character boxes are looked up by code point index below, so they are used only when there is
    // exactly one for each code point of the text, spaces included. Otherwise the words share out
    // the line's box by character count.
    if (!region.char_boxes.empty() && region.char_boxes.size() == n) {
      chars.reserve(n);
      for (const Polygon& p : region.char_boxes) chars.push_back(box_of(p));
    }
    LineRecord line{rb.x, rb.y, rb.w, rb.h, {}};
    std::size_t k = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      const std::string_view piece(text.data() + start, end - start);
      const std::size_t m = code_points(piece);
      if (m > 0) {
        ocr::RecognizedWord w;
        w.text = std::string(piece);
        if (!chars.empty()) {
          const Box& first = chars[k];
          const Box& last = chars[k + m - 1];
          w.x = first.x;
          w.y = std::min(first.y, last.y);
          // The word's box spans its first and last characters; the ones between them are not
          // consulted.
          w.w = last.x + last.w - first.x;
          w.h = std::max(first.y + first.h, last.y + last.h) - w.y;
        } else {
          const double nn = static_cast<double>(n);
          w.x = rb.x + static_cast<double>(k) * rb.w / nn;
          w.w = static_cast<double>(m) * rb.w / nn;
          w.y = rb.y;
          w.h = rb.h;
        }
        line.words.push_back(std::move(w));
      }
      // The extra 1 is the space that ended the piece. Two spaces in a row give an empty piece,
      // which adds no word but still moves k on, keeping it in step with the character boxes.
      k += m + 1;
      if (end == text.size()) break;
      start = end + 1;
    }
    lines.push_back(std::move(line));
  }
  // Rows are numbered in the order they are opened, so this sort has to come before the grouping.
  sort_lines_by_mid_y(lines);
  std::vector<Row> rows;
  for (LineRecord& line : lines) {
    const double centre = line.top + line.bh / 2.0;
    Row* row = nullptr;
    for (Row& r : rows) {
      // A line joins the first row whose span strictly contains its vertical centre. With a row
      // from 10 to 30, a line at top 14 and height 20 (centre 24) joins it, while one at top 25
      // (centre 35) opens a new row.
      if (r.top < centre && r.bottom > centre) {
        row = &r;
        break;
      }
    }
    if (row == nullptr) {
      rows.push_back(Row{line.top, line.top + line.bh, {}});
      // Adding a row may move the others in memory, so this pointer is used only within the
      // current pass of the loop.
      row = &rows.back();
    }
    row->lines.push_back(std::move(line));
  }
  std::vector<ocr::RecognizedWord> words;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    sort_row_by_left(rows[i].lines);
    for (LineRecord& line : rows[i].lines) {
      for (ocr::RecognizedWord& w : line.words) {
        // Taking the pad off can leave a box that began in the border with a negative corner. The
        // corner is clamped only now, after the sorting and grouping have used the unclamped
        // values.
        w.x = non_negative(w.x);
        w.y = non_negative(w.y);
        w.line = static_cast<std::uint32_t>(i);
        words.push_back(std::move(w));
      }
    }
  }
  return words;
}

std::vector<ocr::RecognizedLine> lines_from_regions(const std::vector<TextRegion>& regions) {
  std::vector<ocr::RecognizedLine> out;
  for (const TextRegion& region : regions) {
    // At least four points are needed, so that the two leftmost and the two rightmost are
    // different points.
    if (!region.text || blank(*region.text) || region.polygon.size() <= 3) continue;
    std::vector<Point64> pts;
    pts.reserve(region.polygon.size());
    for (const PointF& p : region.polygon) {
      pts.push_back(Point64{static_cast<double>(p.x) - kPad, static_cast<double>(p.y) - kPad});
    }
    // Once sorted by x, the first two points form the left edge and the last two the right edge.
    // Corners (0,0), (100,0), (100,20), (0,20) after the pad is removed give a line from (0,10) to
    // (100,10) with height 20, the mean of the two edge lengths.
    sort_points_by_x(pts);
    const Point64& l0 = pts[0];
    const Point64& l1 = pts[1];
    const Point64& r0 = pts[pts.size() - 2];
    const Point64& r1 = pts[pts.size() - 1];
    ocr::RecognizedLine line;
    line.text = *region.text;
    line.x0 = (l0.x + l1.x) / 2.0;
    line.y0 = (l0.y + l1.y) / 2.0;
    line.x1 = (r0.x + r1.x) / 2.0;
    line.y1 = (r0.y + r1.y) / 2.0;
    line.height = (std::hypot(l0.x - l1.x, l0.y - l1.y) + std::hypot(r0.x - r1.x, r0.y - r1.y)) / 2.0;
    out.push_back(std::move(line));
  }
  return out;
}

ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height, PipelineSlot& slot) {
  const auto start = std::chrono::steady_clock::now();
  auto regions = run_pipeline(slot, bgra, width, height);
  if (!regions) return regions.error();
  std::vector<ocr::RecognizedWord> words = words_from_regions(regions.value());
  if (std::getenv("QUORVEL_TIMING") != nullptr) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::string out = "[paddle] " + std::to_string(width) + "x" + std::to_string(height) + ": " +
                      std::to_string(words.size()) + " words in " + std::to_string(ms) + " ms\n";
    // The word list is printed only when the timing variable is set as well.
    if (std::getenv("QUORVEL_PADDLE_WORDS") != nullptr) {
      char buf[160];
      for (const ocr::RecognizedWord& w : words) {
        out += "    line " + std::to_string(w.line) + " " + text::quote(w.text);
        // Only the numbers go through the fixed buffer; the word's text is appended to the string
        // directly, so its length does not matter here.
        std::snprintf(buf, sizeof buf, " x %.0f y %.0f w %.0f h %.0f\n", w.x, w.y, w.w, w.h);
        out += buf;
      }
    }
    std::fputs(out.c_str(), stderr);
  }
  return words;
}

ocr::LinesResult recognize_lines(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height,
                                 PipelineSlot& slot) {
  auto regions = run_pipeline(slot, bgra, width, height);
  if (!regions) return regions.error();
  return lines_from_regions(regions.value());
}

bool is_ready(const PipelineSlot& slot) { return slot.filled(); }

ocr::WordsResult PaddleRecognizer::recognize(ocr::PictureBytes bgra, std::uint32_t width,
                                             std::uint32_t height) const {
  // The namespace is spelled out because the member of the same name would hide the free function.
  return ocr_paddle::recognize(bgra, width, height, *slot_);
}

ocr::LinesResult PaddleRecognizer::recognize_lines(ocr::PictureBytes bgra, std::uint32_t width,
                                                   std::uint32_t height) const {
  return ocr_paddle::recognize_lines(bgra, width, height, *slot_);
}

// The object reads the process-wide slot, so it can be made before the pipeline is loaded; until
// then is_ready is false and reads return kNotReady.
std::unique_ptr<ocr::Recognizer> new_recognizer() { return std::make_unique<PaddleRecognizer>(); }

}  // namespace ocr_paddle
