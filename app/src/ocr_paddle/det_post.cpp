/*
 * Turns a text detector's probability map into ordered quads in picture coordinates. db_boxes
 * drives the work: it thresholds the map, fits a rectangle to each contour, scores it, grows it
 * with unclip, fits it again, scales it and finally has sort_boxes put the results in reading
 * order. Sizes and scores are judged in map pixels until the scaling step, and in picture pixels
 * after it. collect_boxes stands apart and reduces outlines to padded upright boxes.
 */
#include "ocr_paddle/det_post.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <polyclipping/clipper.hpp>

namespace ocr_paddle {
namespace {

// The minimum-area rectangle of the points with its corners in the order top-left, top-right, bottom-right,
// bottom-left, and its shorter side.
Quad mini_box(const std::vector<cv::Point2f>& pts, float* short_side) {
  const cv::RotatedRect rect = cv::minAreaRect(pts);
  cv::Point2f c[4];
  rect.points(c);
  // After the sort the first two corners are the left pair and the last two the right pair; within
  // each pair the smaller y is the top. Corners (12,4), (0,5), (10,0), (2,9) come out as (0,5),
  // (10,0), (12,4), (2,9).
  std::stable_sort(c, c + 4, [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
  int i1 = 0, i4 = 1, i2 = 2, i3 = 3;
  if (c[1].y > c[0].y) {
    i1 = 0;
    i4 = 1;
  } else {
    i1 = 1;
    i4 = 0;
  }
  if (c[3].y > c[2].y) {
    i2 = 2;
    i3 = 3;
  } else {
    i2 = 3;
    i3 = 2;
  }
  *short_side = std::min(rect.size.width, rect.size.height);
  return Quad{PointF{c[i1].x, c[i1].y}, PointF{c[i2].x, c[i2].y}, PointF{c[i3].x, c[i3].y}, PointF{c[i4].x, c[i4].y}};
}

// Mean probability inside the box (its bounding rectangle, masked by the box).
float box_score(const cv::Mat& prob, const Quad& box) {
  const int w = prob.cols, h = prob.rows;
  float fx0 = box[0].x, fx1 = box[0].x, fy0 = box[0].y, fy1 = box[0].y;
  for (const PointF& p : box) {
    fx0 = std::min(fx0, p.x);
    fx1 = std::max(fx1, p.x);
    fy0 = std::min(fy0, p.y);
    fy1 = std::max(fy1, p.y);
  }
  // Clamping to the last column and row keeps the rectangle inside the map even when a corner of
  // the box lies outside. Both ends are inclusive, hence the +1 in the sizes, which are therefore
  // at least 1.
  const int x0 = std::clamp(static_cast<int>(std::floor(fx0)), 0, w - 1);
  const int x1 = std::clamp(static_cast<int>(std::ceil(fx1)), 0, w - 1);
  const int y0 = std::clamp(static_cast<int>(std::floor(fy0)), 0, h - 1);
  const int y1 = std::clamp(static_cast<int>(std::ceil(fy1)), 0, h - 1);
  cv::Mat mask = cv::Mat::zeros(y1 - y0 + 1, x1 - x0 + 1, CV_8UC1);
  std::vector<cv::Point> poly;
  poly.reserve(4);
  // The mask begins at (x0, y0), so the corners are shifted to match it.
  for (const PointF& p : box) poly.emplace_back(static_cast<int>(p.x - x0), static_cast<int>(p.y - y0));
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(1));
  return static_cast<float>(cv::mean(prob(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1)), mask)[0]);
}

}  // namespace

// Pushes the outline outwards by area * ratio / perimeter, with rounded corners. A 100 x 20 box at
// ratio 1.5 has area 2000 and perimeter 240, so it grows by 12.5 on each side. The result is empty
// for a box without a perimeter, or when the offset doesn't give exactly one polygon; db_boxes
// then drops the candidate.
std::vector<PointF> unclip(const Quad& box, float ratio) {
  double area = 0.0, length = 0.0;
  for (int i = 0; i < 4; ++i) {
    const PointF& a = box[i];
    const PointF& b = box[(i + 1) % 4];
    area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    length += std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
  }
  // The sum's sign depends on the direction in which the corners run, so only its size is used.
  area = std::abs(area) / 2.0;
  if (!(length > 0.0)) return {};
  const double distance = area * ratio / length;
  ClipperLib::Path path;
  for (const PointF& p : box) {
    // Clipper works on integer coordinates, so the corners are rounded before the offset.
    path.emplace_back(static_cast<ClipperLib::cInt>(std::lround(p.x)), static_cast<ClipperLib::cInt>(std::lround(p.y)));
  }
  ClipperLib::ClipperOffset offset;
  offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  offset.Execute(out, distance);
  if (out.size() != 1) return {};
  std::vector<PointF> pts;
  pts.reserve(out[0].size());
  for (const ClipperLib::IntPoint& p : out[0]) pts.push_back(PointF{static_cast<float>(p.X), static_cast<float>(p.Y)});
  return pts;
}

// Splits the corners into left and right pairs by x, then takes the smaller y of each pair as the
// top. Corners with equal x keep their input order.
Quad order_clockwise(const Quad& q) {
  Quad s = q;
  std::stable_sort(s.begin(), s.end(), [](const PointF& a, const PointF& b) { return a.x < b.x; });
  PointF tl = s[0], bl = s[1], tr = s[2], br = s[3];
  if (bl.y < tl.y) std::swap(tl, bl);
  if (br.y < tr.y) std::swap(tr, br);
  return Quad{tl, tr, br, bl};
}

void sort_boxes(std::vector<Quad>& boxes) {
  std::stable_sort(boxes.begin(), boxes.end(), [](const Quad& a, const Quad& b) {
    if (a[0].y != b[0].y) return a[0].y < b[0].y;
    return a[0].x < b[0].x;
  });
  const std::size_t n = boxes.size();
  // Boxes whose tops differ by less than 10 pixels count as one line and are put left to right:
  // (300,100) followed by (20,104) is swapped. This can't be part of the sort's comparison,
  // because closeness doesn't carry over: 100 is near 108 and 108 near 116, but 100 isn't near
  // 116.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The decrement sits in the condition, so the body starts at j = i and ends after 0 without
    // the unsigned index being used below zero.
    for (std::size_t j = i + 1; j-- > 0;) {
      if (std::abs(boxes[j + 1][0].y - boxes[j][0].y) < 10.0f && boxes[j + 1][0].x < boxes[j][0].x) {
        std::swap(boxes[j], boxes[j + 1]);
      } else {
        break;
      }
    }
  }
}

std::vector<Quad> db_boxes(const float* prob_data, int map_w, int map_h, int dest_w, int dest_h,
                           const PipelineSettings& settings) {
  std::vector<Quad> result;
  if (prob_data == nullptr || map_w <= 0 || map_h <= 0 || dest_w <= 0 || dest_h <= 0) return result;
  // Wraps the caller's memory without a copy. The cast only satisfies the constructor; `prob` must
  // stay read-only.
  const cv::Mat prob(map_h, map_w, CV_32FC1, const_cast<float*>(prob_data));
  cv::Mat bitmap;
  cv::compare(prob, settings.det_pixel_threshold, bitmap, cv::CMP_GT);  // 255 where above

  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(bitmap, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  // Contours past the limit are ignored in the order they were found, whatever their size or
  // score.
  const std::size_t count = std::min<std::size_t>(contours.size(), settings.max_candidates);
  constexpr float kMinSize = 3.0f;
  // Width and height have their own factors, since the map need not have the picture's
  // proportions.
  const float sx = static_cast<float>(dest_w) / static_cast<float>(map_w);
  const float sy = static_cast<float>(dest_h) / static_cast<float>(map_h);
  std::vector<cv::Point2f> pts;
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<cv::Point>& c = contours[i];
    if (c.size() < 3) continue;
    pts.assign(c.begin(), c.end());
    float sside = 0.0f;
    const Quad box = mini_box(pts, &sside);
    if (sside < kMinSize) continue;
    // Scored before the box is grown, so the weaker margin that unclip adds doesn't pull the mean
    // down.
    if (box_score(prob, box) < settings.det_box_threshold) continue;
    const std::vector<PointF> grown = unclip(box, settings.unclip_ratio);
    if (grown.size() < 3) continue;
    pts.clear();
    for (const PointF& p : grown) pts.emplace_back(p.x, p.y);
    const Quad big = mini_box(pts, &sside);
    // The grown box has to reach 5 map pixels on its short side, against 3 before growing.
    if (sside < kMinSize + 2.0f) continue;
    Quad out;
    for (int k = 0; k < 4; ++k) {
      out[k].x = std::clamp(std::round(big[k].x * sx), 0.0f, static_cast<float>(dest_w));
      out[k].y = std::clamp(std::round(big[k].y * sy), 0.0f, static_cast<float>(dest_h));
    }
    // Corners in clockwise order, inside the picture; boxes of 3 pixels or less on a side are dropped.
    out = order_clockwise(out);
    for (PointF& p : out) {
      // The first clamp lets a corner sit on the picture's edge; this one moves it to the last
      // pixel, for example from 1280 to 1279 at width 1280.
      p.x = std::clamp(p.x, 0.0f, static_cast<float>(dest_w - 1));
      p.y = std::clamp(p.y, 0.0f, static_cast<float>(dest_h - 1));
    }
    // The lengths are cut to whole numbers, so a side of 3.9 counts as 3 and the box is dropped; a
    // side needs at least 4.
    const int rw = static_cast<int>(std::hypot(out[0].x - out[1].x, out[0].y - out[1].y));
    const int rh = static_cast<int>(std::hypot(out[0].x - out[3].x, out[0].y - out[3].y));
    if (rw <= 3 || rh <= 3) continue;
    result.push_back(out);
  }
  sort_boxes(result);
  return result;
}

// Gives {x, y, width, height} for each outline, in order. Only the position moves by 16; the size
// stays that of the outline, at least 1. Points with x from 100 to 180 and y from 40 to 60 give
// {84, 24, 80, 20}.
std::vector<std::array<double, 4>> collect_boxes(const std::vector<Polygon>& outlines) {
  std::vector<std::array<double, 4>> out;
  out.reserve(outlines.size());
  constexpr double kMax = std::numeric_limits<double>::max();
  for (const Polygon& p : outlines) {
    // An outline with no usable coordinate on an axis keeps these start values: the size there
    // becomes 1 and the position stays at the largest double.
    double min_x = kMax, min_y = kMax, max_x = -kMax, max_y = -kMax;
    for (const PointF& pt : p) {
      // Each coordinate is tested by itself, so a point with only one NaN still counts on its
      // other axis.
      if (!std::isnan(pt.x)) {
        min_x = std::min(min_x, static_cast<double>(pt.x));
        max_x = std::max(max_x, static_cast<double>(pt.x));
      }
      if (!std::isnan(pt.y)) {
        min_y = std::min(min_y, static_cast<double>(pt.y));
        max_y = std::max(max_y, static_cast<double>(pt.y));
      }
    }
    out.push_back({min_x - 16.0, min_y - 16.0, std::max(max_x - min_x, 1.0), std::max(max_y - min_y, 1.0)});
  }
  return out;
}

}  // namespace ocr_paddle
