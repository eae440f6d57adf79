#pragma once
// The orderings of the game pages' reader: polygon points by x, line records by their vertical centre, and the
// lines of one row by their left edge. Each is a stable sort under the totalOrder of 64-bit floats.

#include <string>
#include <vector>

#include "ocr/recognizer.h"

namespace ocr_paddle {

struct Point64 {
  double x = 0.0;
  double y = 0.0;
};

// One detected line inside the word building: its region box and its words.
struct LineRecord {
  double left = 0.0;
  double top = 0.0;
  double bw = 0.0;
  double bh = 0.0;
  std::vector<ocr::RecognizedWord> words;  // text, x, y, w, h (line set when emitted)
};

// Ascending x.
void sort_points_by_x(std::vector<Point64>& points);
// Ascending top + bh / 2.
void sort_lines_by_mid_y(std::vector<LineRecord>& lines);
// Ascending left edge.
void sort_row_by_left(std::vector<LineRecord>& lines);

}  // namespace ocr_paddle
