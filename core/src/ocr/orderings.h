#pragma once
// The recogniser's orderings. Each one is a comparator (in namespace ocr::cmp, so that tests and callers can reuse the
// exact comparison) plus the sort that applies it in place. Every ordering here is a stable sort: elements whose keys
// compare equal keep the order in which the caller built the list. Integer keys compare unsigned unless a comment
// says signed; float keys compare either under IEEE 754 totalOrder (order/total_order.h) or numerically where the
// key can never be NaN. None of them keeps state, locks or fails.

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "ocr/recognizer.h"
#include "ocr/word.h"
#include "order/total_order.h"

namespace ocr {

// ---- records that the orderings sort (built by the line, block and icon readers) ----

// A row of `ocr::rows_from_words`: its centre (largest integer vertical centre of its words) and its word indices.
struct TextRow {
  std::uint32_t centre = 0;
  std::vector<std::size_t> words;
};

// A line group of `ocr::split_speakers`: its median float centre and the indices of its words.
struct LineGroup {
  double median_centre = 0.0;
  std::vector<std::size_t> words;
};

// A line box of `ocr::group_words_by_line_index`: smallest y, largest y + h and smallest x over the line's words, and
// the line's word indices.
struct LineBox {
  double top = 0.0;
  double bottom = 0.0;
  double left = 0.0;
  std::vector<std::size_t> words;
};

// An icon rectangle inside a text line, in pixels.
using IconRect = PixelRect;

// One item of an icon line: its left edge and either a word (its index) or an icon (its rectangle).
struct LineItem {
  std::uint32_t x = 0;
  std::variant<std::size_t, IconRect> what;
};

// A line of `ocr::read_block_with_icons`: its centre and its items.
struct IconLine {
  double centre = 0.0;
  std::vector<LineItem> items;
};

// One picture pixel with each channel (0..255) held as a signed 32-bit value.
struct RgbI32 {
  std::int32_t r = 0;
  std::int32_t g = 0;
  std::int32_t b = 0;
  bool operator==(const RgbI32&) const = default;
};

// ---- comparators: each answers whether a comes before b ----
namespace cmp {

struct word_left {
  bool operator()(const OcrWord& a, const OcrWord& b) const { return a.x < b.x; }
};
struct word_mid_y {
  bool operator()(const OcrWord& a, const OcrWord& b) const { return ocr::word_mid_y(a) < ocr::word_mid_y(b); }
};
struct ref_left {
  bool operator()(WordRef a, WordRef b) const { return a->x < b->x; }
};
struct ref_mid_y {
  bool operator()(WordRef a, WordRef b) const { return ocr::word_mid_y(*a) < ocr::word_mid_y(*b); }
};
// Line index first, then left edge.
struct reading_order {
  bool operator()(const OcrWord& a, const OcrWord& b) const {
    return a.line != b.line ? a.line < b.line : a.x < b.x;
  }
};
// Word indices into a word list that the comparator only reads.
struct idx_left {
  const std::vector<OcrWord>* words;
  bool operator()(std::size_t a, std::size_t b) const { return (*words)[a].x < (*words)[b].x; }
};
struct idx_mid_y {
  const std::vector<OcrWord>* words;
  bool operator()(std::size_t a, std::size_t b) const {
    return ocr::word_mid_y((*words)[a]) < ocr::word_mid_y((*words)[b]);
  }
};
// Descending float centre y + 0.5 h under totalOrder.
struct idx_centre_desc {
  const std::vector<OcrWord>* words;
  bool operator()(std::size_t a, std::size_t b) const {
    return order::total_less(word_centre((*words)[b]), word_centre((*words)[a]));
  }
};
struct row_word_count_desc {
  bool operator()(const TextRow& a, const TextRow& b) const { return a.words.size() > b.words.size(); }
};
struct group_median_centre {
  bool operator()(const LineGroup& a, const LineGroup& b) const {
    return order::total_less(a.median_centre, b.median_centre);
  }
};
struct recognized_left {
  bool operator()(const RecognizedWord& a, const RecognizedWord& b) const { return order::total_less(a.x, b.x); }
};
struct line_box_top {
  bool operator()(const LineBox& a, const LineBox& b) const { return order::total_less(a.top, b.top); }
};
// Plain numeric comparison, for keys that are never NaN.
struct f64_numeric {
  bool operator()(double a, double b) const { return a < b; }
};
struct icon_line_centre {
  bool operator()(const IconLine& a, const IconLine& b) const { return a.centre < b.centre; }
};
struct item_left {
  bool operator()(const LineItem& a, const LineItem& b) const { return a.x < b.x; }
};
// Descending R + G + B in signed 32-bit arithmetic (channels 0..255, so the sum cannot overflow).
struct rgb_brightness_desc {
  bool operator()(const RgbI32& a, const RgbI32& b) const { return a.r + a.g + a.b > b.r + b.g + b.b; }
};
struct f64_total {
  bool operator()(double a, double b) const { return order::total_less(a, b); }
};

}  // namespace cmp

// ---- shared word orderings ----
void sort_words_by_left(std::vector<OcrWord>& words);
void sort_words_by_mid_y(std::vector<OcrWord>& words);
void sort_word_refs_by_left(std::vector<WordRef>& refs);
void sort_word_refs_by_mid_y(std::vector<WordRef>& refs);

// ---- text rows and lines ----
void sort_words_reading_order(std::vector<OcrWord>& words);
void sort_idx_by_mid_y_l1014(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words);
void sort_rows_by_word_count_desc(std::vector<TextRow>& rows);
void sort_idx_by_mid_y_l1078(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words);
void sort_idx_by_left_l1104(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words);
void sort_idx_by_left_l1156(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words);
void sort_lines_by_median_mid_y(std::vector<LineGroup>& groups);
void sort_idx_by_left_l794(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words);
void sort_idx_by_mid_y_l884(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words);
void sort_idx_by_left_l923(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words);

// ---- recognised boxes, line boxes, icon lines and ink pixels ----
void sort_boxes_by_left(std::vector<RecognizedWord>& words);
void sort_idx_by_left_l1408(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words);
void sort_lines_by_f64(std::vector<LineBox>& lines);
void sort_f64_l2156(std::vector<double>& centres);
void sort_by_f64_l2164(std::vector<IconLine>& lines);
void sort_by_i32(std::vector<LineItem>& items);
void sort_by_f64_l2369(std::vector<IconLine>& lines);
void sort_rgb_by_brightness_desc(std::vector<RgbI32>& pixels);

// ---- plain values ----
// Floats ascending under IEEE 754 totalOrder (NaN and infinities included).
void sort_f64_total(std::vector<double>& values);

}  // namespace ocr
