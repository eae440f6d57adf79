#include "ocr/ink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "base/median.h"
#include "ocr/orderings.h"
#include "ocr/speakers.h"

namespace ocr {
namespace {

inline const std::uint8_t* pixel(const RgbaPicture& p, std::size_t x, std::size_t y) {
  return &p.rgba[(y * p.width + x) * 4];
}

// The columns x .. min(x + w, W) - 1 and rows y .. min(y + h, H) - 1 of a box.
struct Clip {
  std::size_t x0, x1, y0, y1;  // upper ends excluded
};

Clip clip(const RgbaPicture& p, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  const std::size_t x1 = static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{x} + w, p.width));
  const std::size_t y1 = static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{y} + h, p.height));
  return {x, std::max<std::size_t>(x1, x), y, std::max<std::size_t>(y1, y)};
}

inline std::uint8_t brightest(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}); }

// The ink of a word's box: its pixels brighter than 150 with a dark pixel (brightest channel below 70) at most 3
// columns and 3 rows away, in row order. Only the box and the 3 pixels around it are looked at: `near` is scratch.
void near_dark_ink(const RgbaPicture& p, const Clip& c, std::vector<std::uint8_t>& near, std::vector<RgbI32>& ink) {
  if (c.x0 >= c.x1 || c.y0 >= c.y1) return;
  const std::size_t W = p.width, H = p.height, bw = c.x1 - c.x0;
  const std::size_t ex0 = c.x0 >= 3 ? c.x0 - 3 : 0, ex1 = std::min(W, c.x1 + 3);
  const std::size_t ey0 = c.y0 >= 3 ? c.y0 - 3 : 0, ey1 = std::min(H, c.y1 + 3);
  // Per row of the widened box: a dark pixel within 3 columns of each box column.
  near.assign((ey1 - ey0) * bw, 0);
  for (std::size_t y = ey0; y < ey1; ++y) {
    const std::uint8_t* row = &p.rgba[y * W * 4];
    std::uint8_t* out = &near[(y - ey0) * bw];
    // Columns from the right end of the widened box down to the last dark one seen.
    std::size_t next = SIZE_MAX;  // the nearest dark column at or right of x, within [x, ex1)
    for (std::size_t x = ex1; x-- > c.x0;) {
      if (brightest(row + x * 4) < 70) next = x;
      if (x < c.x1 && next != SIZE_MAX && next - x <= 3) out[x - c.x0] = 1;
    }
    std::size_t last = SIZE_MAX;  // the nearest dark column at or left of x
    for (std::size_t x = ex0; x < c.x1; ++x) {
      if (brightest(row + x * 4) < 70) last = x;
      if (x >= c.x0 && last != SIZE_MAX && x - last <= 3) out[x - c.x0] = 1;
    }
  }
  // A marked row within 3 rows, then the bright pixels of the box that have one.
  for (std::size_t y = c.y0; y < c.y1; ++y) {
    const std::size_t r0 = (y >= ey0 + 3 ? y - 3 : ey0) - ey0, r1 = std::min(ey1, y + 4) - ey0;
    const std::uint8_t* row = &p.rgba[y * W * 4];
    for (std::size_t x = c.x0; x < c.x1; ++x) {
      const std::uint8_t* px = row + x * 4;
      if (brightest(px) <= 150) continue;
      bool found = false;
      for (std::size_t r = r0; r < r1 && !found; ++r) found = near[r * bw + (x - c.x0)] != 0;
      if (found) ink.push_back({px[0], px[1], px[2]});
    }
  }
}

// The value at index count / 2 of the sorted values counted in `at`.
std::int32_t counted_median(const std::array<std::uint32_t, 256>& at, std::size_t count) {
  std::size_t seen = 0;
  for (std::int32_t v = 0; v < 255; ++v) {
    seen += at[v];
    if (seen > count / 2) return v;
  }
  return 255;
}

// The word colour of analyse_ink, or none for a plain word: among the brightest quarter of its ink pixels (R + G + B,
// earlier pixels first among equals; at least 12), the channel medians of the coloured ones (chroma above 60) when
// they are at least half, scaled to full brightness. Counted, not sorted: channels are bytes.
std::optional<Rgb8> word_colour(const std::vector<RgbI32>& ink) {
  const std::size_t n = ink.size();
  if (n < 12) return std::nullopt;
  const std::size_t k = n >= 52 ? n / 4 : 12;
  std::array<std::uint32_t, 766> at_sum{};
  for (const RgbI32& p : ink) ++at_sum[p.r + p.g + p.b];
  std::int32_t cut = 765;  // the sum of the k-th brightest; those above it all count, the first `on_cut` on it
  std::size_t above = 0;
  while (above + at_sum[cut] < k) above += at_sum[cut--];
  std::size_t on_cut = k - above;
  std::array<std::uint32_t, 256> rs{}, gs{}, bs{};
  std::size_t coloured = 0;
  for (const RgbI32& p : ink) {
    const std::int32_t sum = p.r + p.g + p.b;
    if (sum < cut) continue;
    if (sum == cut) {
      if (on_cut == 0) continue;
      --on_cut;
    }
    if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 60) {
      ++rs[p.r];
      ++gs[p.g];
      ++bs[p.b];
      ++coloured;
    }
  }
  if (static_cast<double>(coloured) < static_cast<double>(k) * 0.5) return std::nullopt;
  const std::int32_t mr = counted_median(rs, coloured), mg = counted_median(gs, coloured),
                     mb = counted_median(bs, coloured);
  std::int32_t M = std::max({mr, mg, mb});
  if (M < 2) M = 1;
  const double f = 255.0 / M;
  auto scale = [f](std::int32_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<std::int64_t>(v * f), std::int64_t{0}, std::int64_t{255}));
  };
  return Rgb8{scale(mr), scale(mg), scale(mb)};
}

int sq_dist(const Rgb8& a, const Rgb8& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

int chroma(const Rgb8& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string colour_text(int r, int g, int b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
  return buf;
}

std::vector<std::pair<std::string, std::string>> analyse_ink(const RgbaPicture& picture,
                                                             const std::vector<OcrWord>& words) {
  std::vector<std::pair<std::string, std::string>> out;
  const bool usable = picture_fits(picture) && picture.width > 0 && picture.height > 0;

  // Word colours and groups.
  struct Group {
    std::vector<std::string_view> texts;
    Rgb8 colour;
  };
  std::optional<Group> open;
  auto emit = [&]() {
    if (!open) return;
    std::string phrase;
    for (std::size_t i = 0; i < open->texts.size(); ++i) {
      if (i) phrase.push_back(' ');
      phrase += open->texts[i];
    }
    out.emplace_back(std::move(phrase), colour_text(open->colour.r, open->colour.g, open->colour.b));
    open.reset();
  };
  std::vector<RgbI32> ink;
  std::vector<std::uint8_t> near;
  for (const OcrWord& w : words) {
    ink.clear();
    if (usable) near_dark_ink(picture, clip(picture, w.x, w.y, w.w, w.h), near, ink);
    const auto colour = word_colour(ink);
    if (!colour) {
      emit();
      continue;
    }
    if (open && sq_dist(open->colour, *colour) <= 6399) {
      open->texts.push_back(w.text);
      continue;
    }
    emit();
    open = Group{{w.text}, *colour};
  }
  emit();

  // A coloured speaker label that no phrase starts with goes first; phrases that start with the label turn vivid.
  if (const auto label = leading_label_colour(picture, words)) {
    const bool covered = std::any_of(out.begin(), out.end(), [&](const auto& p) { return starts_with(p.first, label->first); });
    if (!covered) out.insert(out.begin(), *label);
  }
  if (const auto label = leading_label(words)) {
    for (auto& [phrase, colour] : out)
      if (starts_with(phrase, label->text)) colour = vivid_colour(colour);
  }
  return out;
}

std::optional<Rgb8> ink_colour(const RgbaPicture& picture, const std::vector<PixelRect>& boxes) {
  if (!picture_fits(picture)) return std::nullopt;
  std::vector<RgbI32> px;
  for (const PixelRect& b : boxes) {
    const Clip c = clip(picture, b.x, b.y, b.w, b.h);
    for (std::size_t y = c.y0; y < c.y1; ++y) {
      for (std::size_t x = c.x0; x < c.x1; ++x) {
        const std::uint8_t* p = pixel(picture, x, y);
        if (std::max({p[0], p[1], p[2]}) >= 150) px.push_back({p[0], p[1], p[2]});
      }
    }
  }
  const std::size_t n = px.size();
  if (n < 12) return std::nullopt;
  sort_rgb_by_brightness_desc(px);
  const std::size_t k = std::max<std::size_t>(12, 2 * n / 5);
  std::vector<std::int32_t> rs, gs, bs;
  for (std::size_t i = 0; i < k; ++i) {
    rs.push_back(px[i].r);
    gs.push_back(px[i].g);
    bs.push_back(px[i].b);
  }
  return Rgb8{static_cast<std::uint8_t>(base::upper_median(rs)), static_cast<std::uint8_t>(base::upper_median(gs)),
              static_cast<std::uint8_t>(base::upper_median(bs))};
}

std::optional<std::pair<std::string, std::string>> leading_label_colour(const RgbaPicture& picture,
                                                                        const std::vector<OcrWord>& words) {
  const auto label = leading_label(words);
  if (!label) return std::nullopt;
  const auto colour = ink_colour(picture, {label->box});
  if (!colour) return std::nullopt;
  const int label_chroma = chroma(*colour);
  if (label_chroma < 22) return std::nullopt;

  const std::vector<WordRef> top = top_line_words(words);
  std::vector<PixelRect> rest;
  for (std::size_t i = label->words; i < top.size() && rest.size() < 4; ++i)
    rest.push_back({top[i]->x, top[i]->y, top[i]->w, top[i]->h});
  if (const auto rc = ink_colour(picture, rest)) {
    const int dmax = std::max({std::abs(colour->r - rc->r), std::abs(colour->g - rc->g), std::abs(colour->b - rc->b)});
    if (label_chroma - chroma(*rc) <= 14 && dmax <= 24) return std::nullopt;
  }
  return std::make_pair(label->text, colour_text(colour->r, colour->g, colour->b));
}

std::string vivid_colour(std::string_view colour) {
  std::string_view s = colour;
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return std::string(colour);
  int v[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::string(colour);
    v[i] = hi * 16 + lo;
  }
  const double hi = std::max({v[0], v[1], v[2]}), lo = std::min({v[0], v[1], v[2]});
  if (hi <= 0 || hi - lo < 8) return std::string(colour);
  const double sat = std::max((hi - lo) / hi, 0.45);
  const double base = (1 - sat) * 255;
  const double span = 255 - base;
  int c[3];
  for (int i = 0; i < 3; ++i)
    c[i] = static_cast<int>(std::clamp(std::round(base + span * (v[i] - lo) / (hi - lo)), 0.0, 255.0));
  return colour_text(c[0], c[1], c[2]);
}

}  // namespace ocr
