#pragma once
// Post-processing of the text detection model's probability map: thresholded pixels, contours, minimum-area boxes,
// the mean score inside each box, box offsetting (unclip) and the reading order of the boxes.

#include <array>
#include <cstdint>
#include <vector>

#include "ocr_paddle/pipeline.h"

namespace ocr_paddle {

using Quad = std::array<PointF, 4>;  // top-left, top-right, bottom-right, bottom-left

// One box per detected outline, as x, y, width, height: the smallest x and y less 16, the spans at least 1.
// Coordinates that are not numbers are skipped; an empty outline gives the largest finite double less 16 and 1 x 1.
std::vector<std::array<double, 4>> collect_boxes(const std::vector<Polygon>& outlines);

// The text boxes of a map_w x map_h probability map (row-major, values 0..1), scaled to a dest_w x dest_h picture,
// each with its corners in the order top-left, top-right, bottom-right, bottom-left, in reading order. At most
// settings.max_candidates contours are looked at.
std::vector<Quad> db_boxes(const float* prob, int map_w, int map_h, int dest_w, int dest_h,
                           const PipelineSettings& settings);

// The polygon pushed outwards by area * ratio / perimeter with round joins; empty when the offset does not give
// exactly one polygon.
std::vector<PointF> unclip(const Quad& box, float ratio);

// Corners in the order top-left, top-right, bottom-right, bottom-left: the two leftmost points (by x) give the left
// pair, each pair split by y.
Quad order_clockwise(const Quad& q);

// Reading order: by top-left y, then x; neighbours whose top-left y differ by less than 10 are ordered by x.
void sort_boxes(std::vector<Quad>& boxes);

}  // namespace ocr_paddle
