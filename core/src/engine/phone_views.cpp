/*
 * Judges phone readings held as JSON and turns stickers into JSON items. The two reading tests
 * share one lookup of the "items" array, so a missing or malformed array counts as an empty list
 * in both. Stickers are cut out as PNG data URLs and placed in fractions of the chat's screen.
 * Nothing here keeps state between calls.
 */
#include "engine/phone_views.h"

#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "ocr/text_tests.h"
#include "phone/cut_image.h"
#include "text/text.h"

namespace engine {

namespace {

// The pointer refers into the value passed in, so it must not outlive that value.
const json::Array* items_of(const json::Value& v) {
  const json::Value* items = v.find("items");
  return items ? items->as_array() : nullptr;
}

std::vector<std::string> compared_texts(const json::Value& v) {
  std::vector<std::string> out;
  if (const json::Array* items = items_of(v)) {
    for (const json::Value& item : *items) {
      const json::Value* en = item.find("en");
      const std::string* s = en ? en->as_string() : nullptr;
      // An entry without a text still adds an empty string, so later entries keep their positions
      // in the pairwise comparison.
      out.push_back(s ? text::to_lower(*s) : std::string());
    }
  }
  // Four entries leave the middle two, while a list of two is compared whole, since trimming it
  // would leave nothing.
  if (out.size() >= 3) {
    out.pop_back();
    out.erase(out.begin());
  }
  return out;
}

}  // namespace

bool phone_items_ok(const json::Value& phone) {
  const json::Array* items = items_of(phone);
  if (!items) return true;
  for (const json::Value& item : *items) {
    const json::Value* failed = item.find("failed");
    if (failed && failed->as_bool() == true) return false;
  }
  return true;
}

bool phone_items_same(const json::Value& a, const json::Value& b) {
  const std::vector<std::string> x = compared_texts(a);
  const std::vector<std::string> y = compared_texts(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i] && !ocr::similar_text(x[i], y[i])) return false;
  }
  return true;
}

std::optional<json::Value> sticker_item(const std::optional<std::array<PhonePoint, 4>>& quad,
                                        std::span<const std::uint8_t> picture, std::uint32_t w, std::uint32_t h,
                                        const PixelRect& sticker) {
  if (!quad) return std::nullopt;
  const auto& p = *quad;
  // Each side is the mean of its two corners, so a slightly tilted quad becomes an upright
  // rectangle.
  const double left = (p[0].x + p[3].x) / 2;
  const double top = (p[0].y + p[1].y) / 2;
  const double width = (p[1].x + p[2].x) / 2 - left;
  const double height = (p[2].y + p[3].y) / 2 - top;
  // Written as a negated test so that NaN fails too; it also keeps the divisions below away from
  // zero.
  if (!(width >= 8) || !(height >= 8)) return std::nullopt;
  auto png = phone::cut_phone_image(picture, w, h, sticker.x, sticker.y, 0, 0, sticker.w, sticker.h, 48);
  if (!png) return std::nullopt;
  json::Array uv;
  // With the screen at (100, 50) sized 200 x 400, a 50 x 40 sticker at (150, 250) gives [0.25,
  // 0.5, 0.25, 0.1].
  uv.emplace_back((sticker.x - left) / width);
  uv.emplace_back((sticker.y - top) / height);
  uv.emplace_back(sticker.w / width);
  uv.emplace_back(sticker.h / height);
  json::Object item;
  item.emplace("uv", json::Value(std::move(uv)));
  item.emplace("png", json::Value("data:image/png;base64," + base::base64_encode(*png)));
  return json::Value(std::move(item));
}

json::Array sticker_items(const std::optional<std::array<PhonePoint, 4>>& quad, std::span<const std::uint8_t> picture,
                          std::uint32_t w, std::uint32_t h, const std::vector<PixelRect>& stickers) {
  json::Array out;
  for (const PixelRect& s : stickers) {
    // Skipped stickers leave no gap, so output positions need not match input positions.
    if (auto item = sticker_item(quad, picture, w, h, s)) out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace engine
