/*
 * Draws small button pictures by sampling shapes given as functions of a point. draw_icon takes a
 * picture's size from icon_list, gets a Shape from shape_of and averages 64 samples of it into
 * each pixel. A Shape answers with a colour, or with none outside the button, so it decides both
 * the colour and the transparency. Symbols and letters are polylines, and a point is inked when
 * its distance to one is at most half the stroke width. A name in icon_list needs its branch in
 * shape_of as well, since the sampling loop calls the Shape without testing it.
 */
#include "art/art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>

namespace game_icon_art {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb kLight{248, 248, 248};
constexpr Rgb kRim{34, 34, 38};
constexpr Rgb kInk{26, 26, 30};
constexpr Rgb kGrey{132, 132, 136};

struct Pt {
  double x, y;
};

// The colour at a point of the picture (pixel units, y down), or none outside the button.
using Shape = std::function<std::optional<Rgb>(double, double)>;

// Projects p onto the line through a and b and clamps the foot to the segment, which gives strokes
// round ends. For a (0, 0), b (4, 0) and p (5, 3), t = 20 / 16 is cut to 1 and the distance is
// hypot(1, 3), about 3.16. When a and b coincide, t is 0 and the result is the distance to that
// point.
double seg_dist(Pt p, Pt a, Pt b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

using Polyline = std::vector<Pt>;

double polyline_dist(Pt p, const Polyline& line) {
  // An empty polyline keeps this large value, so no stroke width reaches it and nothing is inked.
  double d = 1e9;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) d = std::min(d, seg_dist(p, line[i], line[i + 1]));
  // One point makes no segment, so the loop above leaves d untouched and the point itself is
  // measured here.
  if (line.size() == 1) d = std::hypot(p.x - line[0].x, p.y - line[0].y);
  return d;
}

// An elliptic arc as a polyline: centre, radii, angles in degrees (0 = right, 90 = down).
Polyline arc(Pt c, double rx, double ry, double from_deg, double to_deg, int steps = 32) {
  Polyline out;
  // Both ends are included, giving steps + 1 points. With y down, growing angles run clockwise on
  // screen: -90 to 90 goes from the top through the right to the bottom.
  for (int i = 0; i <= steps; ++i) {
    const double a = (from_deg + (to_deg - from_deg) * i / steps) * std::numbers::pi / 180.0;
    out.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
  }
  return out;
}

// Neighbouring points form segments, so the last point of a and the first of b get linked by a
// straight line. The glyphs rely on this, for instance for the slanted stroke of the 2.
Polyline join(Polyline a, const Polyline& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The strokes of one character of the line font, in a unit box (x 0..1 right, y 0..1 down).
std::vector<Polyline> glyph(char c) {
  // Holds just the characters that shape_of puts on buttons. Any other character yields no
  // strokes, but text_strokes still advances by its width, leaving a blank.
  switch (c) {
    case 'L':
      return {{{0.0, 0.0}, {0.0, 1.0}, {0.9, 1.0}}};
    case 'R':
      return {join(join({{0.0, 1.0}, {0.0, 0.0}, {0.45, 0.0}}, arc({0.45, 0.26}, 0.47, 0.26, -90, 90)),
                   {{0.45, 0.52}, {0.0, 0.52}}),
              {{0.42, 0.52}, {0.95, 1.0}}};
    case '1':
      return {{{0.12, 0.25}, {0.55, 0.0}, {0.55, 1.0}}, {{0.12, 1.0}, {0.98, 1.0}}};
    case '2':
      return {join(arc({0.5, 0.28}, 0.46, 0.28, -170, 25), {{0.0, 1.0}, {1.0, 1.0}})};
    case '3':
      return {arc({0.48, 0.25}, 0.44, 0.25, -160, 90), arc({0.5, 0.73}, 0.48, 0.27, -90, 160)};
    default:
      return {};
  }
}

// The strokes of a text set in a box (left, top, letter width, height, gap between letters), in pixels.
std::vector<Polyline> text_strokes(std::string_view text, double left, double top, double cw, double ch,
                                   double gap) {
  std::vector<Polyline> out;
  double x = left;
  for (char c : text) {
    for (const Polyline& unit : glyph(c)) {
      Polyline px;
      for (Pt p : unit) px.push_back({x + p.x * cw, top + p.y * ch});
      out.push_back(std::move(px));
    }
    x += cw + gap;
  }
  return out;
}

// Strokes of text centred on (cx, cy) with letters ch high and cw wide.
std::vector<Polyline> centred_text(std::string_view text, double cx, double cy, double cw, double ch, double gap) {
  const double n = static_cast<double>(text.size());
  // n letters have n - 1 gaps between them: two letters 8 wide with a gap of 4 take 20, so the
  // text starts 10 left of cx.
  const double total = n * cw + (n - 1) * gap;
  return text_strokes(text, cx - total / 2, cy - ch / 2, cw, ch, gap);
}

bool near_strokes(Pt p, const std::vector<Polyline>& strokes, double half_width) {
  for (const Polyline& s : strokes)
    if (polyline_dist(p, s) <= half_width) return true;
  return false;
}

// Signed distance to a rectangle with rounded corners (negative inside). Corner radii: top-left, top-right,
// bottom-right, bottom-left.
double rounded_rect(Pt p, double x0, double y0, double x1, double y1, std::array<double, 4> r) {
  // The point's quadrant picks the radius, then qx and qy are measured from the centre of that
  // corner's circle. In a 10 x 10 square with radius 2, the centre gives qx = qy = 0 - 5 + 2 = -3
  // and a result of -3 - 2 = -5; the sharp corner gives hypot(2, 2) - 2, about 0.83, and so lies
  // outside.
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
  const double qx0 = p.x - cx, qy0 = p.y - cy;
  double rad;
  if (qx0 < 0)
    rad = qy0 < 0 ? r[0] : r[3];
  else
    rad = qy0 < 0 ? r[1] : r[2];
  const double qx = std::abs(qx0) - hx + rad, qy = std::abs(qy0) - hy + rad;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - rad;
}

bool in_convex(Pt p, const std::vector<Pt>& poly) {
  // Points given clockwise on screen (y down): every edge keeps the point on its right.
  for (std::size_t i = 0; i < poly.size(); ++i) {
    // The modulo links the last point back to the first. A cross product of 0 passes, so points on
    // an edge count as inside; a list in the opposite order would reject its own interior.
    const Pt a = poly[i], b = poly[(i + 1) % poly.size()];
    if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0) return false;
  }
  return true;
}

// Repeats the first point so that polyline_dist also sees the side from last to first. The list
// must not be empty, because front() is read.
Polyline closed(std::vector<Pt> pts) {
  pts.push_back(pts.front());
  return pts;
}

constexpr double kStroke = 2.7;  // symbol strokes of the face buttons, in pixels

// A face button: light disc, dark rim, dark symbol.
Shape face_button(double w, double h, std::vector<Polyline> symbol) {
  // The half pixel taken off keeps the disc's edge inside the picture: 35 x 33 gives centre (17.5,
  // 16.5) and r = 16.
  const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2 - 0.5;
  // Captures by value, because the Shape is called after this function has returned and its locals
  // are gone.
  return [=](double x, double y) -> std::optional<Rgb> {
    const double d = std::hypot(x - cx, y - cy);
    if (d > r) return std::nullopt;
    // Tested before the symbol, so a stroke that reached the outer 2.3 pixels would be hidden by
    // the rim.
    if (d > r - 2.3) return kRim;
    if (near_strokes({x, y}, symbol, kStroke / 2)) return kInk;
    return kLight;
  };
}

// A light disc with dark letters and no rim (the stick presses).
Shape letter_disc(double w, double h, std::string_view text) {
  const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2 - 0.5;
  const bool one = text.size() == 1;
  const double ch = one ? r * 1.05 : r * 0.98;
  const double cw = one ? ch * 0.62 : ch * 0.55;
  const double half = (one ? 3.4 : 3.0) / 2;
  // The letters become strokes here, once, and the returned function keeps those strokes and not
  // the string_view, whose text need not outlive the call.
  const auto strokes = centred_text(text, cx + (one ? 0.0 : 0.3), cy, cw, ch, ch * 0.22);
  return [=](double x, double y) -> std::optional<Rgb> {
    if (std::hypot(x - cx, y - cy) > r) return std::nullopt;
    if (near_strokes({x, y}, strokes, half)) return kInk;
    return kLight;
  };
}

// A shoulder or trigger plate with dark letters: `corners` are the plate's corner radii.
Shape plate(double w, double h, std::array<double, 4> corners, std::string_view text, double text_cy) {
  const double ch = h * 0.46, cw = ch * 0.58;
  const auto strokes = centred_text(text, w / 2, text_cy, cw, ch, ch * 0.28);
  return [=](double x, double y) -> std::optional<Rgb> {
    if (rounded_rect({x, y}, 0.5, 0.5, w - 0.5, h - 0.5, corners) > 0) return std::nullopt;
    if (near_strokes({x, y}, strokes, 1.5)) return kInk;
    return kLight;
  };
}

Shape touchpad(double w, double h) {
  return [=](double x, double y) -> std::optional<Rgb> {
    // One signed distance serves both tests: above 0 is outside, and from 0 down to -2.3 is the
    // rim, which therefore follows the rounded corners.
    const double d = rounded_rect({x, y}, 0.5, 0.5, w - 0.5, h - 0.5, {3.5, 3.5, 3.5, 3.5});
    if (d > 0) return std::nullopt;
    if (d > -2.3) return kRim;
    return kLight;
  };
}

enum class Arm { up, down, left, right };

// The direction pad: a cross with dark rims, each arm's inside pointing to the centre; the chosen arm light.
Shape dpad(double w, double h, Arm lit) {
  const double cx = w / 2, cy = h / 2;
  // Rounded to whole pixels: 33 * 0.19 = 6.27 becomes 6, so an arm is 12 wide and its inside 2 *
  // (6 - 2.2) = 7.6.
  const double half = std::round(std::min(w, h) * 0.19);  // half the arm width
  const double rim = 2.2;
  auto arm_poly = [&](Arm a) {
    // The up arm, then turned for the others (all clockwise on screen).
    const double in = half - rim;  // inner half width
    const double tip = rim + 0.5;  // outer end's inside
    const double base = half;      // where the inside starts to narrow to the centre
    // Each inside is a pentagon whose point stops 1.8 short of the centre, which leaves dark lines
    // between the arms. The points must stay clockwise for in_convex.
    switch (a) {
      case Arm::up:
        return std::vector<Pt>{{cx - in, tip}, {cx + in, tip}, {cx + in, cy - base}, {cx, cy - 1.8}, {cx - in, cy - base}};
      case Arm::down:
        return std::vector<Pt>{{cx + in, h - tip}, {cx - in, h - tip}, {cx - in, cy + base}, {cx, cy + 1.8}, {cx + in, cy + base}};
      case Arm::left:
        return std::vector<Pt>{{tip, cy + in}, {tip, cy - in}, {cx - base, cy - in}, {cx - 1.8, cy}, {cx - base, cy + in}};
      case Arm::right:
        return std::vector<Pt>{{w - tip, cy - in}, {w - tip, cy + in}, {cx + base, cy + in}, {cx + 1.8, cy}, {cx + base, cy - in}};
    }
    return std::vector<Pt>{};
  };
  // The order must match the enumerators of Arm, because the index into this array is cast back to
  // Arm to find the lit one.
  const std::array<std::vector<Pt>, 4> arms = {arm_poly(Arm::up), arm_poly(Arm::down), arm_poly(Arm::left),
                                               arm_poly(Arm::right)};
  return [=](double x, double y) -> std::optional<Rgb> {
    const bool vbar = rounded_rect({x, y}, cx - half, 0.5, cx + half, h - 0.5, {2, 2, 2, 2}) <= 0;
    const bool hbar = rounded_rect({x, y}, 0.5, cy - half, w - 0.5, cy + half, {2, 2, 2, 2}) <= 0;
    // Inside the cross, whatever no arm's pentagon covers falls through to the rim colour, the
    // middle included.
    if (!vbar && !hbar) return std::nullopt;
    for (int i = 0; i < 4; ++i)
      if (in_convex({x, y}, arms[static_cast<std::size_t>(i)])) return static_cast<Arm>(i) == lit ? kLight : kGrey;
    return kRim;
  };
}

Shape shape_of(std::string_view name, double w, double h) {
  // The same radius as in face_button, so the symbols below scale with the disc they are drawn on.
  const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2 - 0.5;
  if (name == "X") {
    const double a = r * 0.42;
    return face_button(w, h, {{{cx - a, cy - a}, {cx + a, cy + a}}, {{cx - a, cy + a}, {cx + a, cy - a}}});
  }
  if (name == "CIRCLE") return face_button(w, h, {arc({cx, cy}, r * 0.4, r * 0.4, 0, 360, 48)});
  if (name == "SQUARE") {
    const double a = r * 0.47;
    return face_button(w, h, {closed({{cx - a, cy - a}, {cx + a, cy - a}, {cx + a, cy + a}, {cx - a, cy + a}})});
  }
  if (name == "TRIANGLE") {
    const double a = r * 0.5;
    return face_button(w, h, {closed({{cx, cy - a * 1.02}, {cx + a, cy + a * 0.66}, {cx - a, cy + a * 0.66}})});
  }
  // The text sits above the middle here, where the bottom corners are the rounder ones, and below
  // the middle for L2 and R2, where the top corners are.
  if (name == "L1" || name == "R1") return plate(w, h, {3, 3, 11, 11}, name, h * 0.45);
  if (name == "L2" || name == "R2") return plate(w, h, {12, 12, 3, 3}, name, h * 0.56);
  if (name == "L3" || name == "R3") return letter_disc(w, h, name);
  if (name == "LEFT-STICK") return letter_disc(w, h, "L");
  if (name == "RIGHT-STICK") return letter_disc(w, h, "R");
  if (name == "TOUCHPAD") return touchpad(w, h);
  if (name == "DPAD-UP") return dpad(w, h, Arm::up);
  if (name == "DPAD-DOWN") return dpad(w, h, Arm::down);
  if (name == "DPAD-LEFT") return dpad(w, h, Arm::left);
  if (name == "DPAD-RIGHT") return dpad(w, h, Arm::right);
  // Makes an empty std::function, and calling that throws std::bad_function_call.
  return nullptr;
}

}  // namespace

const std::vector<IconArt>& icon_list() {
  static const std::vector<IconArt> list = {
      {"X", "x.png", 35, 33},
      {"CIRCLE", "circle.png", 35, 33},
      {"SQUARE", "square.png", 34, 33},
      {"TRIANGLE", "triangle.png", 35, 33},
      {"L1", "l1.png", 35, 27},
      {"R1", "r1.png", 35, 27},
      {"L2", "l2.png", 36, 34},
      {"R2", "r2.png", 35, 33},
      {"L3", "l3.png", 35, 33},
      {"R3", "r3.png", 34, 34},
      {"TOUCHPAD", "touchpad.png", 35, 20},
      {"DPAD-UP", "dpad-up.png", 35, 33},
      {"DPAD-DOWN", "dpad-down.png", 35, 33},
      {"DPAD-LEFT", "dpad-left.png", 35, 33},
      {"DPAD-RIGHT", "dpad-right.png", 35, 34},
      {"LEFT-STICK", "left-stick.png", 35, 34},
      {"RIGHT-STICK", "right-stick.png", 35, 33},
  };
  return list;
}

Picture draw_icon(std::string_view name) {
  const auto& list = icon_list();
  const auto it = std::find_if(list.begin(), list.end(), [&](const IconArt& a) { return name == a.name; });
  if (it == list.end()) return {};
  Picture pic;
  pic.width = it->width;
  pic.height = it->height;
  // Starts with all pixels transparent, so those without a covered sample can be skipped later.
  // The cast makes the product std::size_t from the first factor on.
  pic.rgba.assign(static_cast<std::size_t>(pic.width) * pic.height * 4, 0);
  const Shape shape = shape_of(name, it->width, it->height);
  constexpr int kSamples = 8;
  for (std::uint32_t py = 0; py < pic.height; ++py) {
    for (std::uint32_t px = 0; px < pic.width; ++px) {
      int covered = 0, r = 0, g = 0, b = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples lie at the centres of an 8 x 8 subgrid, at offsets 1/16, 3/16 up to 15/16 of a
          // pixel.
          const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
          if (const auto c = shape(x, y)) {
            ++covered;
            r += c->r;
            g += c->g;
            b += c->b;
          }
        }
      }
      std::uint8_t* out = &pic.rgba[(static_cast<std::size_t>(py) * pic.width + px) * 4];
      if (covered == 0) continue;  // fully transparent pixels stay 0, 0, 0, 0
      // Divides by the covered samples and not by 64, so an edge pixel keeps the button's full
      // colour and only its alpha drops. Adding covered / 2 rounds to nearest: a sum of 500 over 3
      // samples gives 501 / 3 = 167.
      out[0] = static_cast<std::uint8_t>((r + covered / 2) / covered);
      out[1] = static_cast<std::uint8_t>((g + covered / 2) / covered);
      out[2] = static_cast<std::uint8_t>((b + covered / 2) / covered);
      // Alpha is the covered share, rounded: 32 of 64 samples give (8160 + 32) / 64 = 128, and all
      // 64 give 255.
      out[3] = static_cast<std::uint8_t>((covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
    }
  }
  return pic;
}

}  // namespace game_icon_art
