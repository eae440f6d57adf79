#pragma once
// The 17 built-in controller-button pictures and the matcher that compares a rectangle of a game picture with them.
// Matching looks at brightness only, on a 32 x 32 grid, with each template laid over the candidate's own background,
// so it depends neither on the game's colours nor on the icon's size.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game_icons/orderings.h"
#include "ocr/types/picture.h"

namespace game_icons {

inline constexpr int kGrid = 32;
inline constexpr int kCells = kGrid * kGrid;

// One built-in button, prepared for matching.
struct IconTemplate {
  std::string url;                // "data:image/png;base64,..." of the embedded PNG file exactly as stored
  std::vector<float> luma;        // 32 x 32, rows first: (0.299 R + 0.587 G + 0.114 B) / 255 of the scaled picture
  std::vector<float> alpha;       // 32 x 32: A / 255 of the scaled picture
  float aspect = 1.0f;            // PNG width / height (height taken as at least 1)
};

using IconTable = std::unordered_map<std::string, IconTemplate>;

// Named templates in a fixed order, each with the sums that its correlation with a grid of its own length needs,
// prepared once (the template blended over a fill F is F * (1 - alpha) + luma * alpha).
class TemplateTable {
 public:
  struct Item {
    std::string name;
    IconTemplate tpl;
    bool prepared = false;       // luma and alpha of one length
    std::vector<double> pc, qc;  // 1 - alpha and luma * alpha, each minus its mean
    double spp = 0, spq = 0, sqq = 0;
  };
  TemplateTable() = default;
  explicit TemplateTable(std::vector<std::pair<std::string, IconTemplate>> templates);
  const std::vector<Item>& items() const noexcept { return items_; }

 private:
  std::vector<Item> items_;
};

// The built-in buttons as a template table, in the order of builtin_icon_names().
const TemplateTable& builtin_templates();

// How well a candidate grid `s` (n values, row by row) matches each template whose aspect is within 35 % of the
// candidate's aspect `aspect`: the template's values blended over the fill `fill` by its alpha (over the shorter of
// the two lists), both means taken over n, and the correlation over the first min(n, m) cells; 0 when either side
// is (nearly) even. One (name, score) per template scored, in the table's order.
std::vector<std::pair<std::string, float>> correlate_templates(const TemplateTable& table, float aspect, float fill,
                                                               std::span<const float> s);

// The table of built-in buttons by upper-case name ("X", "CIRCLE", ..., "RIGHT-STICK"), built on first use from the
// embedded pictures (a picture that does not decode is left out) and read-only afterwards.
const IconTable& builtin_icons();

// The names of the built-in buttons in the order their pictures are stored (those that decoded).
const std::vector<std::string>& builtin_icon_names();

// How well the rectangle (x, y, w, h) of the picture matches each built-in button: at most one score in [-1, 1] per
// name, best first (totalOrder, stable). None when w or h is below 6 or the rectangle does not lie wholly inside the
// picture; the list is empty when no template's aspect is close enough to the candidate's.
std::optional<std::vector<IconScore>> score_icon(const ocr::RgbaPicture& picture, std::uint32_t x, std::uint32_t y,
                                                 std::uint32_t w, std::uint32_t h);

// The recognised button of a score list: the first name when its score is at least 0.7 and it is the only entry or
// exceeds the second score by at least 0.05; otherwise none.
std::optional<std::string> accepted_match(const std::vector<IconScore>& scores);

// Scales an RGBA picture to exactly out_w x out_h with the triangle (bilinear) filter of resample::resize.
std::vector<std::uint8_t> resize_triangle(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
                                          std::uint32_t out_w, std::uint32_t out_h);
// The same for pictures of 1 to 8 bytes a pixel (RGB pictures: 3); the result keeps the first `out_channels` of every
// pixel (0: all), so an RGBA picture can be scaled straight into RGB.
std::vector<std::uint8_t> resize_triangle_pixels(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                                 std::uint32_t h, std::uint32_t channels, std::uint32_t out_w,
                                                 std::uint32_t out_h, std::uint32_t out_channels = 0);
}  // namespace game_icons
