// What a page script hands the native side, read from its JSON text: the page and option lists and the option
// records of the host functions. No crash; a list it reads has no more entries than the text has bytes, and a
// rectangle it reads has finite values, and picture-search scales are at most 32, finite and above 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pagescript/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto pages = pagescript::read_page_list(text); pages && pages->size() > size) std::abort();
  if (auto options = pagescript::read_option_list(text); options && options->size() > size) std::abort();
  if (auto rect = pagescript::read_px_rect(text)) {
    for (double v : {rect->x, rect->y, rect->w, rect->h})
      if (!std::isfinite(v)) std::abort();
  }
  if (auto px = pagescript::read_px_opts(text)) {
    for (int v : {0, 17, 128, 255}) (void)px->rule.matches(v, 255 - v, v / 2);
  }
  if (auto find = pagescript::read_find_opts(text)) {
    if (find->scales.size() > 32) std::abort();
    for (double s : find->scales)
      if (!std::isfinite(s) || s <= 0) std::abort();
  }
  (void)pagescript::read_median_opts(text);
  (void)pagescript::read_rgb(text);
  (void)pagescript::read_ocr_opts(text);
  return 0;
}
