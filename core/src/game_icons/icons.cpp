/*
 * Finds which built-in button a rectangle of a picture resembles. The embedded PNG files are
 * decoded once into a static table of 32 x 32 brightness and alpha grids. score_icon tightens the
 * rectangle around its foreground, tries 48 slightly enlarged variants of it, turns each into a
 * grid and hands it to correlate_templates, keeping the best score per name. The scores are then
 * sorted, which accepted_match depends on when it compares the first two.
 */
#include "game_icons/icons.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/median.h"
#include "game_icons/embedded.h"
#include "game_icons/picture_codec.h"
#include "resample/resample.h"
#include "text/utf8.h"

namespace game_icons {
namespace {

// Three views of the same decoded pictures. The map has no order of its own, so names keeps the
// stored order and templates repeats the entries in it.
struct Table {
  IconTable icons;
  std::vector<std::string> names;
  TemplateTable templates;  // in the order of names
};

Table build_table() {
  Table t;
  for (const EmbeddedIcon& e : embedded_icons()) {
    const auto pic = decode_png(e.png);
    // A picture that fails to decode enters neither icons nor names, so the lookup by name further
    // down finds each name it asks for.
    if (!pic) continue;
    const auto small = resize_triangle(pic->rgba, pic->width, pic->height, kGrid, kGrid);
    IconTemplate tpl;
    tpl.url = png_data_url(e.png);
    tpl.luma.resize(kCells);
    tpl.alpha.resize(kCells);
    for (int i = 0; i < kCells; ++i) {
      const std::uint8_t* p = &small[static_cast<std::size_t>(i) * 4];
      // Brightness is stored without applying alpha, because the background to blend with is known
      // only per candidate. The weights must stay equal to those in luminance(), or templates and
      // candidates would be on different scales.
      tpl.luma[i] = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
      tpl.alpha[i] = p[3] / 255.0f;
    }
    // Taken from the original size, since the scaled grid is square for each picture and has lost
    // its proportions.
    tpl.aspect = static_cast<float>(pic->width) / static_cast<float>(std::max<std::uint32_t>(pic->height, 1));
    t.icons.emplace(e.name, std::move(tpl));
    t.names.emplace_back(e.name);
  }
  std::vector<std::pair<std::string, IconTemplate>> templates;
  for (const std::string& name : t.names) templates.emplace_back(name, t.icons.at(name));
  t.templates = TemplateTable(std::move(templates));
  return t;
}

// The static local is built on the first call, and C++ makes concurrent first callers wait for it.
// The references handed out by the builtin_ functions point into it and stay valid while the
// program runs.
const Table& table() {
  static const Table t = build_table();
  return t;
}

float luminance(const std::uint8_t* p) { return (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f; }

std::string float_text(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // Whole numbers get a decimal part, so 1 prints as 1.0. The letters e and n in the set leave
  // forms such as 1e-05, nan and inf as they are.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

void debug_line(std::int64_t cx, std::int64_t cy, std::int64_t cw, std::int64_t ch,
                const std::vector<IconScore>& scores) {
  const char* v = std::getenv("QRV_ICON_DEBUG");
  // Prints only when the variable is set and its value is valid UTF-8. A line looks like ICONDBG
  // (10, 20, 30, 28) -> [("X", 0.91), ("CIRCLE", 0.4)], with at most the first three scores, so
  // the list must be sorted beforehand.
  if (v == nullptr || !text::is_valid_utf8(v)) return;
  std::string line = "ICONDBG (" + std::to_string(cx) + ", " + std::to_string(cy) + ", " + std::to_string(cw) +
                     ", " + std::to_string(ch) + ") -> [";
  for (std::size_t i = 0; i < scores.size() && i < 3; ++i) {
    if (i) line += ", ";
    line += "(\"" + scores[i].name + "\", " + float_text(scores[i].score) + ")";
  }
  line += "]\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

std::vector<std::uint8_t> resize_triangle(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
                                          std::uint32_t out_w, std::uint32_t out_h) {
  return resample::resize(rgba, w, h, 4, out_w, out_h);
}

std::vector<std::uint8_t> resize_triangle_pixels(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                                 std::uint32_t h, std::uint32_t channels, std::uint32_t out_w,
                                                 std::uint32_t out_h, std::uint32_t out_channels) {
  return resample::resize(pixels, w, h, channels, out_w, out_h, resample::Filter::triangle, out_channels);
}

TemplateTable::TemplateTable(std::vector<std::pair<std::string, IconTemplate>> templates) {
  for (auto& [name, tpl] : templates) {
    Item it;
    it.name = std::move(name);
    it.tpl = std::move(tpl);
    const std::size_t m = it.tpl.luma.size();
    // Lists of different or zero length stay unprepared, and correlate_templates blends them cell
    // by cell instead.
    it.prepared = m == it.tpl.alpha.size() && m > 0;
    if (it.prepared) {
      it.pc.resize(m);
      it.qc.resize(m);
      double pm = 0, qm = 0;
      for (std::size_t i = 0; i < m; ++i) {
        // With p = 1 - alpha and q = luma * alpha, the template over a fill F is F * p + q.
        // Subtracting means is linear, so the centred blend is F * pc + qc and its sum of squares
        // is F * F * spp + 2 * F * spq + sqq. These sums don't depend on F, so one preparation
        // serves each candidate's background.
        it.pc[i] = 1.0 - it.tpl.alpha[i];
        it.qc[i] = static_cast<double>(it.tpl.luma[i]) * it.tpl.alpha[i];
        pm += it.pc[i];
        qm += it.qc[i];
      }
      pm /= static_cast<double>(m);
      qm /= static_cast<double>(m);
      // Needs a second pass, because the means are known only after the first has seen all cells.
      for (std::size_t i = 0; i < m; ++i) {
        it.pc[i] -= pm;
        it.qc[i] -= qm;
        it.spp += it.pc[i] * it.pc[i];
        it.spq += it.pc[i] * it.qc[i];
        it.sqq += it.qc[i] * it.qc[i];
      }
    }
    items_.push_back(std::move(it));
  }
}

std::vector<std::pair<std::string, float>> correlate_templates(const TemplateTable& table, float aspect, float fill,
                                                               std::span<const float> s) {
  std::vector<std::pair<std::string, float>> out;
  const std::size_t n = s.size();
  // The centred grid, made when the first template of the grid's own length is met.
  thread_local std::vector<double> centred;
  double sxx = 0;
  bool centred_ready = false;
  for (const TemplateTable::Item& it : table.items()) {
    // The difference is relative to the candidate: a template of 1.75 is tried for candidates from
    // about 1.30 to 2.69. Written as a negated comparison, so a NaN ratio is skipped too.
    if (!(std::abs(it.tpl.aspect / aspect - 1.0f) < 0.35f)) continue;
    float score = 0.0f;
    if (it.prepared && it.pc.size() == n) {
      // Both lists of one length: the correlation of the grid with F * p + q from the prepared sums.
      if (!centred_ready) {
        double mean = 0;
        for (float v : s) mean += v;
        mean /= static_cast<double>(n);
        centred.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
          centred[i] = s[i] - mean;
          sxx += centred[i] * centred[i];
        }
        centred_ready = true;
      }
      // Two dot products per template are all that depends on the grid; the fill then combines
      // them into sxy without blending a single cell.
      double gp = 0, gq = 0;
      for (std::size_t i = 0; i < n; ++i) {
        gp += centred[i] * it.pc[i];
        gq += centred[i] * it.qc[i];
      }
      const double f = fill;
      const double sxy = f * gp + gq;
      const double syy = f * f * it.spp + 2 * f * it.spq + it.sqq;
      // A nearly even grid or blend has no pattern to compare. Returning 0 also keeps the division
      // away from a zero root.
      score = (syy <= 1e-6 || sxx <= 1e-6) ? 0.0f : static_cast<float>(sxy / std::sqrt(syy * sxx));
    } else {
      // Lists of unequal length: blended values over the shorter list, means over n, sums over min(n, m).
      const std::size_t m = std::min(it.tpl.luma.size(), it.tpl.alpha.size());
      float sum_s = 0.0f, sum_b = 0.0f;
      for (float v : s) sum_s += v;
      for (std::size_t j = 0; j < m; ++j) sum_b += it.tpl.luma[j] * it.tpl.alpha[j] + (1.0f - it.tpl.alpha[j]) * fill;
      const float ms = sum_s / static_cast<float>(n);
      const float mb = sum_b / static_cast<float>(n);
      float xy = 0.0f, xx = 0.0f, yy = 0.0f;
      for (std::size_t j = 0; j < std::min(n, m); ++j) {
        const float ds = s[j] - ms;
        const float db = it.tpl.luma[j] * it.tpl.alpha[j] + (1.0f - it.tpl.alpha[j]) * fill - mb;
        xy += ds * db;
        xx += ds * ds;
        yy += db * db;
      }
      score = (yy <= 0.000001f || xx <= 0.000001f) ? 0.0f : xy / std::sqrt(yy * xx);
    }
    out.emplace_back(it.name, score);
  }
  return out;
}

const TemplateTable& builtin_templates() { return table().templates; }

const IconTable& builtin_icons() { return table().icons; }

const std::vector<std::string>& builtin_icon_names() { return table().names; }

std::optional<std::vector<IconScore>> score_icon(const ocr::RgbaPicture& picture, std::uint32_t x, std::uint32_t y,
                                                 std::uint32_t w, std::uint32_t h) {
  const std::int64_t W = picture.width, H = picture.height;
  if (w < 6 || h < 6) return std::nullopt;
  // Added in 64 bits, because a 32-bit sum could wrap: x = 4294967290 with w = 10 would become 4
  // and pass as inside.
  if (std::int64_t{x} + w > W || std::int64_t{y} + h > H) return std::nullopt;
  if (!ocr::picture_fits(picture)) return std::nullopt;
  const std::uint8_t* px = picture.rgba.data();
  // Does no range check of its own, so the loops below clamp their coordinates to the picture
  // before calling it.
  auto at = [&](std::int64_t cx, std::int64_t cy) { return px + (cy * W + cx) * 4; };

  // Grown box and its background colour (per-channel median of the outer rows and columns).
  const std::int64_t m = std::max<std::int64_t>(h / 8, 2);
  // The four bounds are inclusive and cut to the picture. For x = 10, w = 30, h = 40 the margin m
  // is 5 and the columns run from 5 to 45.
  const std::int64_t gx0 = std::max<std::int64_t>(std::int64_t{x} - m, 0);
  const std::int64_t gx1 = std::min<std::int64_t>(std::int64_t{x} + w + m, W - 1);
  const std::int64_t gy0 = std::max<std::int64_t>(std::int64_t{y} - m, 0);
  const std::int64_t gy1 = std::min<std::int64_t>(std::int64_t{y} + h + m, H - 1);
  std::vector<std::uint8_t> ch[3];
  auto take = [&](std::int64_t cx, std::int64_t cy) {
    const std::uint8_t* p = at(cx, cy);
    for (int c = 0; c < 3; ++c) ch[c].push_back(p[c]);
  };
  for (std::int64_t cx = gx0; cx <= gx1; ++cx) {
    take(cx, gy0);
    take(cx, gy1);
  }
  for (std::int64_t cy = gy0; cy <= gy1; ++cy) {
    take(gx0, cy);
    take(gx1, cy);
  }
  int bg[3];
  // A median ignores a minority of border pixels in another colour, such as a neighbouring letter,
  // where a mean would be shifted by them.
  for (int c = 0; c < 3; ++c) bg[c] = base::upper_median(ch[c]);

  // Foreground box: the pixels that differ from the background by more than 70 (sum over the channels).
  std::int64_t fx0 = INT64_MAX, fy0 = INT64_MAX, fx1 = -1, fy1 = -1;
  for (std::int64_t cy = gy0; cy <= gy1; ++cy) {
    for (std::int64_t cx = gx0; cx <= gx1; ++cx) {
      const std::uint8_t* p = at(cx, cy);
      // On a background of (20, 20, 20), a pixel of (45, 45, 45) differs by 75 and counts, while
      // (43, 43, 43) differs by 69 and doesn't.
      if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 70) {
        fx0 = std::min(fx0, cx);
        fx1 = std::max(fx1, cx);
        fy0 = std::min(fy0, cy);
        fy1 = std::max(fy1, cy);
      }
    }
  }
  // The caller's rectangle stays in force when no foreground is found or its size is refused
  // below.
  std::int64_t cx = x, cy = y, cw = w, chh = h;
  if (fx1 >= 0) {
    const std::int64_t fw = fx1 - fx0 + 1, fh = fy1 - fy0 + 1;
    // A foreground that fills the whole uncut grown box is refused, as it says nothing about where
    // the icon ends: with w = 30 and m = 5 that box has 41 columns and the limit is 40. Below 6
    // pixels a side it is too small to match.
    if (fw <= std::int64_t{w} + 2 * m && fh <= std::int64_t{h} + 2 * m && fw >= 6 && fh >= 6) {
      cx = fx0;
      cy = fy0;
      cw = fw;
      chh = fh;
    }
  }

  const Table& tab = table();
  std::vector<IconScore> scores;
  std::vector<float> ring;
  std::vector<float> grid(kCells);
  // K adds columns on the left, c on the right and N rows both above and below, giving 4 * 4 * 3 =
  // 48 variants. Correlation is sensitive to small shifts, so the best alignment is searched for.
  for (std::int64_t K = 0; K <= 3; ++K) {
    for (std::int64_t c = 0; c <= 3; ++c) {
      for (std::int64_t N = 0; N <= 2; ++N) {
        const std::int64_t left = std::max<std::int64_t>(cx - K, 0);
        const std::int64_t width = std::min<std::int64_t>(cw + K + c, W - left);
        const std::int64_t top = std::max<std::int64_t>(cy - N, 0);
        const std::int64_t height = std::min<std::int64_t>(chh + 2 * N, H - top);
        if (width < 6 || height < 6) continue;

        // Background level: the median luminance of the one-pixel ring around the variant.
        ring.clear();
        // The ring lies just outside the variant: left + width is the first column to its right.
        // At the picture's edge the clamping makes it fall on the variant's own outer pixels.
        const std::int64_t rx0 = std::max<std::int64_t>(left - 1, 0), rx1 = std::min(left + width, W - 1);
        const std::int64_t ry0 = std::max<std::int64_t>(top - 1, 0), ry1 = std::min(top + height, H - 1);
        for (std::int64_t rx = rx0; rx <= rx1; ++rx) {
          ring.push_back(luminance(at(rx, ry0)));
          ring.push_back(luminance(at(rx, ry1)));
        }
        for (std::int64_t ry = ry0; ry <= ry1; ++ry) {
          ring.push_back(luminance(at(rx0, ry)));
          ring.push_back(luminance(at(rx1, ry)));
        }
        // upper_median_of_sorted takes the list as already ordered, so this must come first.
        sort_border_lumas(ring);
        const float U = base::upper_median_of_sorted(ring);

        // 32 x 32 grid of mean luminances.
        for (std::int64_t r = 0; r < kGrid; ++r) {
          // Each cell gets at least one row. With height 20, rows 0 and 1 of the grid both read
          // the variant's first pixel row; with height 64, each grid row averages two.
          const std::int64_t ya = height * r / kGrid + top;
          const std::int64_t yb = std::min(std::max(height * (r + 1) / kGrid + top, ya + 1), H);
          for (std::int64_t q = 0; q < kGrid; ++q) {
            const std::int64_t xa = width * q / kGrid + left;
            const std::int64_t xb = std::min(std::max(width * (q + 1) / kGrid + left, xa + 1), W);
            float sum = 0.0f;
            std::int64_t n = 0;
            for (std::int64_t py = ya; py < yb; ++py)
              for (std::int64_t qx = xa; qx < xb; ++qx, ++n) sum += luminance(at(qx, py));
            grid[static_cast<std::size_t>(r * kGrid + q)] = n > 0 ? sum / static_cast<float>(n) : U;
          }
        }
        const float a = static_cast<float>(width) / static_cast<float>(height);
        // U is the fill, so a template's transparent cells take on the candidate's background. The
        // aspect changes with the variant, so a template may be scored in some variants and
        // skipped in others.
        for (auto& [name, score] : correlate_templates(tab.templates, a, U, grid)) {
          auto it =
              std::find_if(scores.begin(), scores.end(), [&key = name](const IconScore& s) { return s.name == key; });
          // Names enter in the order they are first scored; one whose aspect never fits gets no
          // entry. Later variants only raise a score, and a number replaces a stored NaN but not
          // the reverse.
          if (it == scores.end()) {
            scores.push_back({std::move(name), score});
          } else if (!std::isnan(score) && (std::isnan(it->score) || score > it->score)) {
            it->score = score;
          }
        }
      }
    }
  }
  // Puts the best score first, as debug_line and accepted_match expect.
  sort_scores_desc(scores);
  debug_line(cx, cy, cw, chh, scores);
  return scores;
}

std::optional<std::string> accepted_match(const std::vector<IconScore>& scores) {
  // The negated comparison turns down a NaN score along with those below 0.7.
  if (scores.empty() || !(scores[0].score >= 0.7f)) return std::nullopt;
  // Two buttons that score almost alike leave the choice open: 0.82 against 0.75 is accepted, 0.82
  // against 0.79 is not.
  if (scores.size() > 1 && !(scores[0].score - scores[1].score >= 0.05f)) return std::nullopt;
  return scores[0].name;
}

}  // namespace game_icons
