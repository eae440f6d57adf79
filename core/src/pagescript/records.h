// Records that page scripts hand to the native side as JSON text: the page and switch lists, and the arguments of
// the host functions (rectangles in pixels, pixel options with their colour rule, search, median, colour and OCR
// options).
//
// Every reader takes the whole text of one answer or argument; texts longer than kMaxScriptText are refused before
// they are parsed. Texts such as a switch's name are kept as data: what shows them must insert them as text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "screens/rect.h"
#include "screens/rect_json.h"

namespace pagescript {

inline constexpr std::size_t kMaxScriptText = std::size_t{16} << 20;

// One page of a game's page script.
struct PageInfo {
  std::string id;
  std::string option;
  std::vector<std::string> any_of;
  std::uint64_t hold_ms = 0;
  bool end_when_dark = false;
  std::uint64_t reread_ms = 0;
  std::string follow;
  std::optional<screens::Rect> content;
  std::optional<screens::Rect> buttons;
  bool alongside = false;
  bool operator==(const PageInfo&) const = default;
};

// One switch of a game's page script. `name` and `about` are any JSON value, kept as read.
struct OptionInfo {
  std::string id;
  json::Value name;
  json::Value about;
  bool on = false;
  std::string inherits;
  std::string replaces;
  bool operator==(const OptionInfo&) const = default;
};

// A rectangle of the frame in pixels.
struct PxRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const PxRect&) const = default;
};

// The colour rule a pixel must pass; an absent test tests nothing.
using Range = std::array<std::int32_t, 2>;
struct PxRule {
  std::optional<Range> r, g, b, bright, low, spread, rg, rb, gb;
  std::optional<std::array<std::int32_t, 3>> near;
  std::optional<std::int32_t> tol;  // tolerance of `near`, 24 when absent
  bool operator==(const PxRule&) const = default;
  bool matches(int red, int green, int blue) const;
};

// Options of the pixel host functions; the rule's keys sit in the same JSON object.
struct PxOpts {
  std::optional<std::uint32_t> step;
  bool median = false;
  std::optional<std::string> axis;
  std::optional<std::uint32_t> gap;
  PxRule rule;
  bool operator==(const PxOpts&) const = default;
};

struct FindOpts {
  std::vector<double> scales;  // at most 32, each finite and above 0 (others are dropped)
  std::uint32_t step = 0;
  std::optional<double> min;
  bool operator==(const FindOpts&) const = default;
};

struct MedianOpts {
  std::optional<std::uint32_t> step_x;
  std::optional<std::uint32_t> step_y;
  std::optional<std::array<std::int64_t, 4>> exclude;  // left, top, right, bottom, bounds included
  bool operator==(const MedianOpts&) const = default;
};

struct Rgb {
  std::int32_t r = 0;
  std::int32_t g = 0;
  std::int32_t b = 0;
  bool operator==(const Rgb&) const = default;
};

struct OcrOpts {
  std::optional<std::uint32_t> scale;
  std::optional<std::uint32_t> shrink;
  std::optional<std::uint32_t> isolate;
  std::optional<std::string> filter;
  std::optional<std::string> prep;
  std::optional<std::int32_t> boost;
  bool raw = false;
  bool accurate = false;
  std::optional<std::string> part;
  bool operator==(const OcrOpts&) const = default;
};

const json::Record<PageInfo>& json_record(const PageInfo*);
const json::Record<OptionInfo>& json_record(const OptionInfo*);
const json::Record<PxRect>& json_record(const PxRect*);
const json::Record<PxRule>& json_record(const PxRule*);
const json::Record<PxOpts>& json_record(const PxOpts*);
const json::Record<FindOpts>& json_record(const FindOpts*);
const json::Record<MedianOpts>& json_record(const MedianOpts*);
const json::Record<Rgb>& json_record(const Rgb*);
const json::Record<OcrOpts>& json_record(const OcrOpts*);

// The answers of __list() and __option_list(): a JSON array, in array order.
json::Result<std::vector<PageInfo>> read_page_list(std::string_view text);
json::Result<std::vector<OptionInfo>> read_option_list(std::string_view text);
json::Result<PageInfo> read_page_info(json::Reader& r);
json::Result<OptionInfo> read_option_info(json::Reader& r);

// Host-function arguments, each the whole text of one argument.
json::Result<PxRect> read_px_rect(std::string_view text);  // a rectangle with a value that is not finite is empty
json::Result<PxOpts> read_px_opts(std::string_view text);
json::Result<FindOpts> read_find_opts(std::string_view text);
json::Result<MedianOpts> read_median_opts(std::string_view text);
json::Result<Rgb> read_rgb(std::string_view text);
json::Result<OcrOpts> read_ocr_opts(std::string_view text);

}  // namespace pagescript
