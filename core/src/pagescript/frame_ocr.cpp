/*
 * Turns a rectangle of the frame into recognised text and word boxes, answered as JSON.
 * read_frame_text picks the recogniser, has ocr_picture cut and prepare the pixels, runs the
 * recogniser and writes the answer. The preparation goes in a fixed order (crop, boost, border,
 * resize), and OcrPicture records the numbers of it that words_in_frame needs to undo the resize,
 * then the border, then the crop. A change to one of the two functions needs the matching change
 * in the other.
 */
#include "pagescript/frame_ocr.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "json/writer.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/prepare.h"
#include "pagescript/frame_pixels.h"
#include "resample/resample.h"

namespace pagescript {
namespace {

// Used three ways: the least side of a crop, the least height a shrink may ask for, and the least
// width a shrink leaves.
constexpr std::uint32_t kMinSide = 8;

// An unknown or unset name gives catmull_rom.
resample::Filter filter_of(const OcrOpts& opts) {
  if (opts.filter == "triangle") return resample::Filter::triangle;
  if (opts.filter == "lanczos") return resample::Filter::lanczos3;
  return resample::Filter::catmull_rom;
}

// The crop's colour bytes c become min(255, boost * max(c - 6, 0)); alpha stays.
void apply_boost(ocr::RgbaPicture& p, std::int32_t boost) {
  // With boost 3, a value of 6 or less becomes 0, 50 becomes 132 and 91 or more becomes 255. The
  // product is taken in 64 bits so a large boost cannot overflow; the caller passes only boosts
  // above 0.
  std::uint8_t table[256];
  for (int c = 0; c < 256; ++c)
    table[c] = static_cast<std::uint8_t>(std::min<std::int64_t>(255, std::int64_t{boost} * std::max(c - 6, 0)));
  for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
    p.rgba[i] = table[p.rgba[i]];
    p.rgba[i + 1] = table[p.rgba[i + 1]];
    p.rgba[i + 2] = table[p.rgba[i + 2]];
  }
}

// The picture drawn over opaque black, `pad` pixels in from every side (source over: an opaque pixel is copied).
ocr::RgbaPicture with_border(const ocr::RgbaPicture& p, std::uint32_t pad) {
  ocr::RgbaPicture out;
  out.width = p.width + 2 * pad;
  out.height = p.height + 2 * pad;
  out.rgba.assign(std::size_t{out.width} * out.height * 4, 0);
  for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* s = p.rgba.data() + std::size_t{y} * p.width * 4;
    std::uint8_t* d = out.rgba.data() + (std::size_t{y + pad} * out.width + pad) * 4;
    for (std::uint32_t x = 0; x < p.width; ++x, s += 4, d += 4) {
      const std::uint32_t a = s[3];
      // Adding 127 rounds the division to the nearest value: 200 at alpha 128 gives 100, and at
      // alpha 255 the value is unchanged. The alpha written stays 255 from the fill above.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * a + 127) / 255);
    }
  }
  return out;
}

// The test is written as !(v > 0) so that NaN also gives 0; converting NaN or a value beyond the
// range to an integer would be undefined.
std::uint32_t clamp_u32(double v) {
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(v, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

void write_words(json::Writer& w, const std::vector<ocr::OcrWord>& words) {
  w.key("words");
  w.begin_array();
  for (const ocr::OcrWord& word : words) {
    w.element();
    w.begin_object();
    w.key("h");
    w.u64(word.h);
    w.key("line");
    w.u64(word.line);
    w.key("text");
    w.string(word.text);
    w.key("w");
    w.u64(word.w);
    w.key("x");
    w.u64(word.x);
    w.key("y");
    w.u64(word.y);
    w.end_object();
  }
  w.end_array();
}

}  // namespace

std::optional<OcrPicture> ocr_picture(const capture::CapturedFrame& frame, const PxRect& rect, const OcrOpts& opts) {
  const FittedArea a = fit_rect(rect, frame);
  // The size is tested on the fitted area, so a large rectangle that only just touches the frame
  // is refused too.
  if (a.empty() || a.x1 - a.x0 < kMinSide || a.y1 - a.y0 < kMinSide) return std::nullopt;
  OcrPicture out;
  out.x0 = a.x0;
  out.y0 = a.y0;
  ocr::RgbaPicture crop;
  crop.width = a.x1 - a.x0;
  crop.height = a.y1 - a.y0;
  crop.rgba.resize(std::size_t{crop.width} * crop.height * 4);
  for (std::uint32_t y = a.y0; y < a.y1; ++y) {
    const std::uint8_t* s = frame.pixels.data() + (std::size_t{y} * frame.w + a.x0) * 4;
    std::copy(s, s + std::size_t{crop.width} * 4, crop.rgba.data() + std::size_t{y - a.y0} * crop.width * 4);
  }
  if (opts.boost && *opts.boost > 0) apply_boost(crop, *opts.boost);
  if (opts.isolate && *opts.isolate != 0) {
    out.pad = std::min(*opts.isolate, kMaxOcrPad);
    crop = with_border(crop, out.pad);
  }
  out.w = crop.width;
  out.h = crop.height;
  std::uint32_t tw = out.w, th = out.h;
  // A shrink applies only below the height with its border; otherwise scale gets its turn. A 400 x
  // 100 picture with shrink 40 becomes 160 x 40.
  if (opts.shrink && *opts.shrink >= kMinSide && *opts.shrink < out.h) {
    th = *opts.shrink;
    tw = std::max<std::uint32_t>(kMinSide, static_cast<std::uint32_t>(std::uint64_t{out.w} * th / out.h));
    out.shrunk = true;
    out.k = 0;
  } else if (opts.scale && *opts.scale != 0) {
    // Takes the largest factor that keeps within kMaxOcrPixels. For 1920 x 1080 a scale of 4 ends
    // at 2, which gives exactly 8,294,400 pixels; when no factor above 1 fits, k stays 1.
    const std::uint64_t area = std::uint64_t{out.w} * out.h;
    for (std::uint32_t k = std::min(*opts.scale, kMaxOcrScale); k > 1; --k) {
      if (area * k * k <= kMaxOcrPixels) {
        out.k = k;
        break;
      }
    }
    tw = out.w * out.k;
    th = out.h * out.k;
  }
  if (tw != out.w || th != out.h) {
    // A set shrink selects triangle even where it was not below the height and scale enlarged the
    // picture instead; the filter option counts only without it.
    const resample::Filter f = opts.shrink ? resample::Filter::triangle : filter_of(opts);
    crop.rgba = resample::resize(crop.rgba, crop.width, crop.height, 4, tw, th, f);
    crop.width = tw;
    crop.height = th;
  }
  if (out.shrunk) out.k = tw / std::max<std::uint32_t>(out.w, 1);
  out.picture = std::move(crop);
  return out;
}

// Without accurate the given engines read. With it, a named part decides first, then the page's
// mark, then whether the secondary is ready; the given engines are the fallback. The result can
// refer to the secondary that engines owns, so engines must outlive it.
const ocr::OcrEngines& ocr_recognizer(const ocr::OcrEngines& engines, const OcrOpts& opts) {
  if (!opts.accurate) return engines;
  if (opts.part) return ocr::recognizer_for_page(engines, *opts.part);
  if (ocr::page_reader_mark() == 1) return engines;  // the page's preference names the system recogniser
  const ocr::OcrEngines* second = engines.secondary.get();
  if (second != nullptr && second->recognizer != nullptr && second->recognizer->is_ready()) return *second;
  return engines;
}

// With k 2, pad 20 and x0 100, a word at x 60 goes to 30, then 10, then 110, and its width is only
// halved. After a shrink from 400 to 160 wide the factor is 2.5, taken from the sizes and not from
// k. A corner inside the border lands on the crop's edge.
std::vector<ocr::OcrWord> words_in_frame(std::vector<ocr::OcrWord> words, const OcrPicture& p) {
  const double sx = p.shrunk ? static_cast<double>(p.w) / p.picture.width : 1.0;
  const double sy = p.shrunk ? static_cast<double>(p.h) / p.picture.height : 1.0;
  for (ocr::OcrWord& word : words) {
    if (p.shrunk) {
      word.x = clamp_u32(word.x * sx);
      word.w = clamp_u32(word.w * sx);
      word.y = clamp_u32(word.y * sy);
      word.h = clamp_u32(word.h * sy);
    } else if (p.k > 1) {
      word.x /= p.k;
      word.y /= p.k;
      word.w /= p.k;
      word.h /= p.k;
    }
    // Back from the border into the crop, then into the frame; the sums stay within 32 bits.
    word.x = clamp_u32(static_cast<double>(word.x > p.pad ? word.x - p.pad : 0) + p.x0);
    word.y = clamp_u32(static_cast<double>(word.y > p.pad ? word.y - p.pad : 0) + p.y0);
  }
  return words;
}

std::optional<std::string> read_frame_text(const capture::CapturedFrame& frame, const ocr::OcrEngines& engines,
                                           const PxRect& rect, const OcrOpts& opts) {
  const ocr::OcrEngines& chosen = ocr_recognizer(engines, opts);
  if (chosen.recognizer == nullptr) return std::nullopt;
  std::optional<OcrPicture> prepared = ocr_picture(frame, rect, opts);
  if (!prepared) return std::nullopt;
  std::vector<ocr::OcrWord> words;
  // This mode gives the picture straight to the chosen recogniser and bypasses read_area_text.
  if (opts.prep == "brightest") {
    auto read = ocr::recognize_words_prepared(*chosen.recognizer, prepared->picture, ocr::PrepMode::Brightest);
    if (!read) return std::nullopt;
    words = std::move(*read);
  } else {
    auto read = ocr::read_area_text(chosen, prepared->picture);
    if (!read) return std::nullopt;
    words = std::move(read->words);
  }
  // The text is built before the words are moved into words_in_frame below.
  const std::string text = ocr::words_to_text(words);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  // A raw answer leaves the boxes in pixels of the prepared picture and adds the enlargement,
  // border and corner beside them.
  if (opts.raw) {
    w.key("k");
    w.u64(prepared->k);
    w.key("pad");
    w.u64(prepared->pad);
    w.key("text");
    w.string(text);
    write_words(w, words);
    w.key("x0");
    w.u64(prepared->x0);
    w.key("y0");
    w.u64(prepared->y0);
  } else {
    w.key("text");
    w.string(text);
    write_words(w, words_in_frame(std::move(words), *prepared));
  }
  w.end_object();
  return out;
}

}  // namespace pagescript
