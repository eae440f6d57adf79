#include "ocr/orderings.h"

#include <algorithm>

namespace ocr {

void sort_words_by_left(std::vector<OcrWord>& words) { std::stable_sort(words.begin(), words.end(), cmp::word_left{}); }
void sort_words_by_mid_y(std::vector<OcrWord>& words) {
  std::stable_sort(words.begin(), words.end(), cmp::word_mid_y{});
}
void sort_word_refs_by_left(std::vector<WordRef>& refs) { std::stable_sort(refs.begin(), refs.end(), cmp::ref_left{}); }
void sort_word_refs_by_mid_y(std::vector<WordRef>& refs) {
  std::stable_sort(refs.begin(), refs.end(), cmp::ref_mid_y{});
}

void sort_words_reading_order(std::vector<OcrWord>& words) {
  std::stable_sort(words.begin(), words.end(), cmp::reading_order{});
}
void sort_idx_by_mid_y_l1014(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_mid_y{&words});
}
void sort_rows_by_word_count_desc(std::vector<TextRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), cmp::row_word_count_desc{});
}
void sort_idx_by_mid_y_l1078(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_centre_desc{&words});
}
void sort_idx_by_left_l1104(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_left{&words});
}
void sort_idx_by_left_l1156(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_left{&words});
}
void sort_lines_by_median_mid_y(std::vector<LineGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), cmp::group_median_centre{});
}
void sort_idx_by_left_l794(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_left{&words});
}
void sort_idx_by_mid_y_l884(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_mid_y{&words});
}
void sort_idx_by_left_l923(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_left{&words});
}

void sort_boxes_by_left(std::vector<RecognizedWord>& words) {
  std::stable_sort(words.begin(), words.end(), cmp::recognized_left{});
}
void sort_idx_by_left_l1408(std::vector<std::size_t>& idx, const std::vector<OcrWord>& words) {
  std::stable_sort(idx.begin(), idx.end(), cmp::idx_left{&words});
}
void sort_lines_by_f64(std::vector<LineBox>& lines) {
  std::stable_sort(lines.begin(), lines.end(), cmp::line_box_top{});
}
void sort_f64_l2156(std::vector<double>& centres) {
  std::stable_sort(centres.begin(), centres.end(), cmp::f64_numeric{});
}
void sort_by_f64_l2164(std::vector<IconLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(), cmp::icon_line_centre{});
}
void sort_by_i32(std::vector<LineItem>& items) { std::stable_sort(items.begin(), items.end(), cmp::item_left{}); }
void sort_by_f64_l2369(std::vector<IconLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(), cmp::icon_line_centre{});
}
void sort_rgb_by_brightness_desc(std::vector<RgbI32>& pixels) {
  std::stable_sort(pixels.begin(), pixels.end(), cmp::rgb_brightness_desc{});
}

void sort_f64_total(std::vector<double>& values) {
  std::stable_sort(values.begin(), values.end(), cmp::f64_total{});
}

}  // namespace ocr
