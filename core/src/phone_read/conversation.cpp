#include "phone_read/conversation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "phone_read/emoji.h"
#include "phone_read/line_colours.h"
#include "phone_read/system_lines.h"
#include "text/text.h"

namespace phone_read {

namespace {

using ocr::RecognizedLine;
using Group = std::vector<RecognizedLine>;

constexpr std::string_view kBullet = "\u2022";

double fmin_(double a, double b) { return std::fmin(a, b); }
double fmax_(double a, double b) { return std::fmax(a, b); }

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// Trimmed, leading bullets removed, trimmed again.
std::string cleaned(std::string_view s) {
  std::string_view t = text::trim(s);
  while (t.starts_with(kBullet)) t.remove_prefix(kBullet.size());
  return trimmed(t);
}

std::size_t words(std::string_view s) { return text::split_whitespace(s).size(); }

double cx(const RecognizedLine& l) { return (l.x0 + l.x1) / 2; }

LineSpan band_of(const RecognizedLine& l) {
  return {fmin_(l.y0, l.y1) - 0.7 * l.height, fmax_(l.y0, l.y1) + 0.7 * l.height};
}

// The weight of the trailing run of '.' and '…' ('.' 1, '…' 3) and the byte length of that run.
std::pair<std::size_t, std::size_t> dot_run(std::string_view s) {
  std::size_t weight = 0, end = s.size();
  while (end > 0) {
    if (s[end - 1] == '.') {
      weight += 1;
      end -= 1;
    } else if (end >= 3 && s.substr(end - 3, 3) == "\u2026") {
      weight += 3;
      end -= 3;
    } else {
      break;
    }
  }
  return {weight, s.size() - end};
}

// Removes leading characters of the set.
std::string_view strip_leading(std::string_view s, std::u32string_view set) {
  while (!s.empty()) {
    std::size_t next = 0;
    const char32_t c = text::next_char(s, next);
    if (set.find(c) == std::u32string_view::npos) break;
    s.remove_prefix(next);
  }
  return s;
}

struct Colour3 {
  int r = 0, g = 0, b = 0;
};

// A colour text of exactly 7 bytes read as three hexadecimal pairs; none for any other length.
std::optional<Colour3> parse_colour(std::string_view s) {
  if (s.size() != 7) return std::nullopt;
  auto pair = [&s](std::size_t at) {
    std::string_view p = s.substr(at, 2);
    for (char c : p) {
      if (static_cast<unsigned char>(c) >= 0x80) return 0;  // not on character boundaries: "00"
    }
    if (!p.empty() && p.front() == '+') p.remove_prefix(1);
    int v = 0;
    const auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), v, 16);
    return ec == std::errc{} && ptr == p.data() + p.size() ? v : 0;
  };
  return Colour3{pair(1), pair(3), pair(5)};
}

// Rounds halves away from zero into a row number; negative and NaN give 0.
std::uint64_t row_number(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  if (r >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

bool sentence_word_start(std::string_view w) {
  std::size_t pos = 0;
  const char32_t c = text::next_char(w, pos);
  return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || (c >= 192 && text::is_upper(c));
}

// A coordinate for the diagnostics: truncated, saturated at the 32-bit limits, NaN as 0.
std::int32_t debug_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

std::string debug_list(const std::vector<std::vector<std::int64_t>>& rows) {
  std::string out = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += i == 0 ? "(" : ", (";
    for (std::size_t k = 0; k < rows[i].size(); ++k) out += (k == 0 ? "" : ", ") + std::to_string(rows[i][k]);
    out += ")";
  }
  return out + "]";
}

struct Bubble {
  std::size_t id = 0;
  double left = 0, right = 0, top = 0, bottom = 0;
};

// The reading being built: items with stable ids so that later insertions find the items they follow.
struct Items {
  std::vector<ChatItem> items;
  std::vector<std::size_t> ids;
  std::size_t next_id = 0;
  std::size_t append(ChatItem item) {
    items.push_back(std::move(item));
    ids.push_back(next_id);
    return next_id++;
  }
  void insert_at(std::size_t pos, ChatItem item) {
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(pos), next_id++);
  }
  std::size_t position_of(std::size_t id) const {
    return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
  }
  // Before the first item below y that is no label, or at the end.
  void insert_by_y(ChatItem item) {
    std::size_t pos = 0;
    while (pos < items.size() && !(items[pos].y > item.y && items[pos].kind != "label")) ++pos;
    insert_at(pos, std::move(item));
  }
};

// The text with the names placed: each (line, cx, name) in order of line and cx.
struct Placed {
  std::size_t line = 0;
  double cx = 0;
  std::string name;
};

std::string insert_name(const std::string& line_text, const RecognizedLine& line, double at_x,
                        const std::string& name) {
  const std::u32string chars = text::chars(line_text);
  const std::size_t m = chars.size();
  const double f = std::clamp((at_x - line.x0) / std::max(line.x1 - line.x0, 1.0), 0.0, 1.0);
  const auto p = static_cast<std::size_t>(std::round(static_cast<double>(m) * (std::isnan(f) ? 0.0 : f)));
  std::size_t pos = m;
  if (!(f > 0.97 || p >= m)) {
    std::size_t q1 = 0;
    for (std::size_t k = p; k > 0; --k) {
      if (chars[k - 1] == U' ') {
        q1 = k;
        break;
      }
    }
    std::size_t q2 = m;
    for (std::size_t k = p; k < m; ++k) {
      if (chars[k] == U' ') {
        q2 = k;
        break;
      }
    }
    pos = q2 - p < p - q1 ? q2 : q1;
  }
  const std::string left = text::to_utf8(chars.substr(0, pos)), right = text::to_utf8(chars.substr(pos));
  return trimmed(std::string(text::trim_end(left)) + " " + name + " " + std::string(text::trim_start(right)));
}

std::string squash_spaces(std::string_view s) {
  std::string out;
  for (std::string_view w : text::split_whitespace(s)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

bool is_open_ended(std::string_view text) {
  const std::string_view t = text::trim_end(text);
  if (t.empty()) return true;
  if (dot_run(t).first >= 2) return true;
  if (t.ends_with("\u2026")) return false;
  const char last = t.back();
  return !(last == ':' || last == ';' || last == '!' || last == ',' || last == '.' || last == '?');
}

std::vector<double> line_gaps(const std::vector<RecognizedLine>& lines, double line_height) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const double g = lines[i].y0 - lines[i - 1].y0;
    if (g > 0.6 * line_height && g <= 1.8 * line_height) gaps.push_back(g);
  }
  return gaps;
}

std::vector<std::size_t> free_emoji_hits(const std::vector<EmojiHit>& hits, const std::vector<bool>& taken,
                                         const LineSpan& first_band, const std::vector<LineSpan>& bands,
                                         double line_height) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (taken[i]) continue;
    const double cy = hits[i].y + hits[i].h / 2;
    if (!(cy > first_band.hi + 0.5 * line_height)) continue;
    const bool in_band =
        std::any_of(bands.begin(), bands.end(), [cy](const LineSpan& b) { return b.lo < cy && cy < b.hi; });
    if (!in_band) out.push_back(i);
  }
  return out;
}

PhoneProbes cutout_probes(const PhoneCutout& cut) {
  PhoneProbes p;
  p.bubble_tint = [&cut](const RecognizedLine& l) { return bubble_tint(cut, l); };
  p.name_ink = [&cut](const RecognizedLine& l) { return name_ink(cut, l); };
  p.is_light_on_blue = [&cut](const RecognizedLine& l) { return is_light_on_blue(cut, l); };
  p.find_emoji_and_photos = [&cut](double h, const std::vector<LineSpan>& spans) {
    return EmojiAndPhotos{find_emoji(cut, h), find_photo_boxes(cut, h, spans)};
  };
  p.is_known_name = [](std::string_view) { return false; };
  return p;
}

ChatReading read_phone(std::vector<RecognizedLine> lines, double a, double b, double c, const PhoneProbes& probes) {
  const double W = b - a;
  // 1-2: lines inside the phone, top to bottom; coordinates that are no numbers count as 0
  for (auto& l : lines) {
    for (double* v : {&l.x0, &l.y0, &l.x1, &l.y1, &l.height}) {
      if (!std::isfinite(*v)) *v = 0.0;
    }
  }
  std::erase_if(lines, [&](const RecognizedLine& l) {
    return text::char_count(text::trim(l.text)) < 2 || !(l.x0 >= a - 0.12 * W) || !(l.x1 <= b + 0.12 * W) ||
           !(l.y0 <= c);
  });
  std::stable_sort(lines.begin(), lines.end(),
                   [](const RecognizedLine& x, const RecognizedLine& y) { return x.y0 < y.y0; });
  // 3: bullet glyphs
  for (auto& l : lines) {
    const std::string t = trimmed(l.text);
    const std::size_t sp = t.find(' ');
    if (sp == std::string::npos) continue;
    const std::string_view head = std::string_view(t).substr(0, sp);
    const bool glyph = !text::any_char(head, [](char32_t ch) {
      return text::is_alnum(ch) || ch == U'?' || ch == U'!' || ch == U'.' || ch == U'\u2026';
    });
    if (glyph) l.text = "\u2022 " + trimmed(std::string_view(t).substr(sp + 1));
  }
  if (lines.empty()) return {};
  // 5: typical height
  std::vector<double> hs;
  for (const auto& l : lines) hs.push_back(l.height);
  std::sort(hs.begin(), hs.end());
  const double H = std::max(hs[hs.size() / 2], 1.0);
  // 6: pieces of one row
  std::vector<RecognizedLine> merged;
  for (auto& l : lines) {
    RecognizedLine* into = nullptr;
    for (std::size_t back = 1; back <= 3 && back <= merged.size(); ++back) {
      RecognizedLine& e = merged[merged.size() - back];
      if (std::abs(e.y1 - l.y0) < 0.45 * H && l.x0 > e.x1 - 0.3 * H && l.x0 - e.x1 < 3.2 * H) {
        into = &e;
        break;
      }
    }
    if (into == nullptr) {
      merged.push_back(std::move(l));
      continue;
    }
    into->text = std::string(text::trim_end(into->text)) + " " + cleaned(l.text);
    into->x1 = l.x1;
    into->y1 = l.y1;
    into->height = std::max(into->height, l.height);
  }
  // 7-8: emoji and photos; text inside a photo goes
  std::vector<LineSpan> merged_bands;
  for (const auto& l : merged) merged_bands.push_back(band_of(l));
  EmojiAndPhotos found = probes.find_emoji_and_photos ? probes.find_emoji_and_photos(H, merged_bands)
                                                      : EmojiAndPhotos{};
  std::vector<EmojiHit>& hits = found.first;
  std::vector<PhotoBox>& photos = found.second;
  std::erase_if(merged, [&photos](const RecognizedLine& l) {
    const double mx = (l.x0 + l.x1) / 2, my = (l.y0 + l.y1) / 2;
    return std::any_of(photos.begin(), photos.end(), [&](const PhotoBox& p) {
      return p.x < mx && mx < p.x + p.w && p.y < my && my < p.y + p.h;
    });
  });
  if (merged.empty()) return {};
  // 9: line pitch
  std::vector<double> gaps = line_gaps(merged, H);
  double P = 1.3 * H;
  if (gaps.size() == 1) {
    P = gaps[0];
  } else if (gaps.size() >= 2) {
    std::sort(gaps.begin(), gaps.end());
    P = gaps[gaps.size() / 2];
  }

  auto tint = [&probes](const RecognizedLine& l) { return probes.bubble_tint ? probes.bubble_tint(l) : 0.0; };
  auto ink = [&probes](const RecognizedLine& l) { return probes.name_ink ? probes.name_ink(l) : std::string(); };
  auto known = [&probes](std::string_view t) { return probes.is_known_name && probes.is_known_name(t); };

  // 10: bubbles
  std::vector<Group> groups;
  for (auto& l : merged) {
    if (!groups.empty()) {
      Group& g = groups.back();
      const RecognizedLine& gl = g.back();
      bool aligned = std::abs(l.x0 - gl.x0) <= 1.2 * H ||
                     (std::abs(cx(gl) - cx(l)) < H && std::abs(cx(gl) - (a + b) / 2) < 0.08 * W);
      if (!aligned && g.size() == 1 && words(gl.text) <= 3 && gl.x0 > l.x0 && gl.x0 - l.x0 < 3.5 * H) {
        const auto col = parse_colour(ink(gl));
        aligned = col && std::max({col->r, col->g, col->b}) - std::min({col->r, col->g, col->b}) > 40;
      }
      if (l.y0 - gl.y0 <= std::min(1.8 * H, 1.35 * P) && std::abs(tint(gl) - tint(l)) <= 12 && aligned) {
        g.push_back(std::move(l));
        continue;
      }
    }
    groups.push_back({std::move(l)});
  }
  // 11
  double min_tint = std::numeric_limits<double>::infinity();
  std::vector<LineSpan> bands;
  for (const auto& g : groups) {
    for (const auto& l : g) {
      min_tint = fmin_(min_tint, tint(l));
      bands.push_back(band_of(l));
    }
  }
  const LineSpan first_band = bands.front();

  ChatReading out;
  Items items;
  // 12: title
  std::optional<RecognizedLine> title_line;
  {
    const RecognizedLine& top = groups[0].front();
    const std::string stripped(strip_leading(text::trim(top.text), U" (<\u2039\u2022"));
    const bool digit_start = !stripped.empty() && stripped[0] >= '0' && stripped[0] <= '9';
    if (words(stripped) <= 5 && is_open_ended(stripped) && !digit_start) {
      title_line = top;
      const auto [weight, bytes] = dot_run(stripped);
      out.title = weight >= 2 ? stripped.substr(0, stripped.size() - bytes) + "\u2026" : stripped;
      groups[0].erase(groups[0].begin());
    }
  }
  // 13: lines under the title
  if (title_line) {
    Group& g = groups[0].empty() && groups.size() > 1 ? groups[1] : groups[0];
    while (!g.empty()) {
      const RecognizedLine& l = g.front();
      if (!(words(l.text) <= 3 && is_open_ended(l.text) && std::abs(cx(l) - cx(*title_line)) < 1.5 * H)) break;
      const std::string t = trimmed(l.text), s = cleaned(t);
      ChatItem item;
      if (system_line_kind(t).kind != SystemLine::Kind::none) {
        item.kind = "note";
        item.text = std::string(strip_leading(t, U" &@\u2022"));
      } else if (s.starts_with("Map Pin")) {
        item.kind = "card";
        item.text = s;
      } else {
        item.kind = "label";
        item.text = t;
      }
      items.append(std::move(item));
      g.erase(g.begin());
    }
  }
  // 14: short pieces at the very top and bottom
  for (auto& g : groups) {
    if (g.empty()) continue;
    if (g.front().height < 0.75 * H) g.erase(g.begin());
    break;
  }
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    if (it->empty()) continue;
    if (it->back().height < 0.75 * H) it->pop_back();
    break;
  }
  std::erase_if(groups, [](const Group& g) { return g.empty(); });
  const std::size_t N = groups.size();

  std::vector<bool> taken(hits.size(), false);
  std::vector<bool> used(photos.size(), false);
  std::vector<Bubble> bubbles;
  std::optional<Bubble> prev;  // the previous bubble: its left and bottom
  double last_msg_x0 = a;

  // The emoji of a message: those found beside its lines, written into its text where their place is known.
  auto take_emoji = [&](ChatItem& item, const Group& g) {
    double top = std::numeric_limits<double>::infinity(), bottom = -top, left = top, right = -top;
    for (const auto& l : g) {
      top = fmin_(top, fmin_(l.y0, l.y1) - 0.7 * l.height);
      bottom = fmax_(bottom, fmax_(l.y0, l.y1) + 1.5 * l.height);
      left = fmin_(left, l.x0);
      right = fmax_(right, l.x1);
    }
    struct Taken {
      std::size_t hit;
      std::uint64_t row;
      double cx;
    };
    std::vector<Taken> got;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      if (taken[i]) continue;
      const double hx = hits[i].x + hits[i].w / 2, hy = hits[i].y + hits[i].h / 2;
      if (hx > left - 0.3 * H && top < hy && hy < bottom && hx < right + 3 * H) {
        taken[i] = true;
        got.push_back({i, row_number(hy / H), hx});
      }
    }
    std::stable_sort(got.begin(), got.end(),
                     [](const Taken& x, const Taken& y) { return x.row != y.row ? x.row < y.row : x.cx < y.cx; });
    const bool any_named = std::any_of(got.begin(), got.end(), [&](const Taken& t) { return hits[t.hit].name; });
    if (!any_named) {
      for (const auto& t : got) item.emojis.push_back({hits[t.hit].image, hits[t.hit].name});
      return;
    }
    std::vector<Placed> placed;
    std::vector<std::string> appended;
    for (const auto& t : got) {
      const EmojiHit& hit = hits[t.hit];
      if (!hit.name) {
        item.emojis.push_back({hit.image, std::nullopt});
        continue;
      }
      std::size_t best = 0;
      double best_d = std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k < g.size(); ++k) {
        const double d = std::abs(g[k].y0 - static_cast<double>(t.row) * H);
        if (d < best_d) {
          best_d = d;
          best = k;
        }
      }
      if (best_d < 0.9 * H) placed.push_back({best, t.cx, *hit.name});
      else appended.push_back(*hit.name);
    }
    std::vector<std::string> texts;
    for (const auto& l : g) texts.push_back(cleaned(l.text));
    // the last line first and the rightmost emoji first, so earlier insertions do not move later places
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) {
      return x.line != y.line ? x.line > y.line : x.cx > y.cx;
    });
    for (const auto& p : placed) texts[p.line] = insert_name(texts[p.line], g[p.line], p.cx, p.name);
    std::string t;
    for (const auto& s : texts) t += (t.empty() ? "" : " ") + s;
    for (const auto& s : appended) t += " " + s;
    item.text = squash_spaces(t);
  };

  for (std::size_t gi = 0; gi < N; ++gi) {
    Group& g = groups[gi];
    const bool last_group = gi + 1 == N;
    // 15
    ChatItem item;
    item.x = g.front().x0;
    item.y = g.front().y0 - 0.6 * g.front().height;
    // 16: sender name
    bool has_name = false;
    {
      const RecognizedLine& l0 = g.front();
      const std::string s = cleaned(l0.text);
      const bool bullet = l0.text.starts_with(kBullet);
      if (g.size() > 1 && words(s) <= 3 && is_open_ended(s) &&
          (bullet || (0.8 * H < l0.x0 - g[1].x0 && l0.x0 - g[1].x0 < 3.5 * H))) {
        has_name = true;
        item.from = s;
        RecognizedLine probe = l0;
        if (bullet) {
          const double m = std::max<double>(static_cast<double>(text::char_count(l0.text)), 0.0);
          const double mm = m < 4 ? 3.0 : m;
          probe.x0 += (probe.x1 - probe.x0) * 2.0 / mm;
          probe.y0 += (probe.y1 - probe.y0) * 2.0 / mm;
        }
        item.color = ink(probe);
        g.erase(g.begin());
      }
    }
    const std::size_t n = g.size();
    const RecognizedLine& L0 = g.front();
    // 17: message text and its marker
    const std::string t = trimmed(L0.text);
    std::string t0 = t;
    bool marker = false;
    const std::size_t sp = t.find(' ');
    if (sp != std::string::npos &&
        ((sp == 3 && t.starts_with(kBullet)) || (sp >= 1 && sp <= 4 && (t[sp - 1] == ')' || t[sp - 1] == ']')))) {
      t0 = trimmed(std::string_view(t).substr(sp + 1));
      marker = true;
    }
    if (n == 2) t0 += " " + cleaned(g[1].text);
    // 18: flags
    double left = std::numeric_limits<double>::infinity(), right = -left, bottom = -left;
    for (const auto& l : g) {
      left = fmin_(left, l.x0);
      right = fmax_(right, l.x1);
      bottom = fmax_(bottom, fmax_(l.y0, l.y1) + 0.6 * l.height);
    }
    const double top = L0.y0 - 0.6 * L0.height;
    const auto t0_words = text::split_whitespace(t0);
    const bool title_case = n <= 2 && t0_words.size() <= 5 && is_open_ended(t0) &&
                            std::all_of(t0_words.begin(), t0_words.end(), sentence_word_start);
    const RecognizedLine& last = g.back();
    std::optional<std::size_t> beside;
    for (std::size_t k = 0; k < photos.size(); ++k) {
      const PhotoBox& p = photos[k];
      if (p.y < fmax_(last.y0, last.y1) + 0.8 * H && p.y + p.h > fmin_(L0.y0, L0.y1) - 0.8 * H && p.h < 5 * H &&
          p.x > L0.x1 - 0.5 * H) {
        beside = k;
        break;
      }
    }
    const bool under_prev =
        prev && left >= prev->left - 0.5 * H && left < prev->left + 4 * H && top - prev->bottom < 3 * H;
    bool centred_blue = false;
    if (!has_name && n == 1) {
      const auto col = parse_colour(ink(L0));
      centred_blue = words(t) <= 4 && L0.x1 - L0.x0 < 0.6 * W && std::abs(cx(L0) - (a + b) / 2) < 0.07 * W && col &&
                     col->b - col->r > 40;
    }
    std::size_t group_words = 0;
    for (const auto& l : g) group_words += words(l.text);
    const std::string_view last_text = text::trim_end(last.text);
    const bool last_msg = !items.items.empty() && (items.items.back().kind == "msg" || items.items.back().kind == "me");
    const bool link_tail = !has_name && under_prev && last_msg && n <= 4 && group_words >= 3 &&
                           L0.x0 - last_msg_x0 > 0.8 * H && dot_run(last_text).first >= 2;
    const bool handle = !has_name && n == 1 && under_prev && t0.starts_with('@') && t0_words.size() == 1;
    // 19: the kind
    if (!has_name && n == 1 && last_group && known(t0)) continue;
    std::string joined;
    for (const auto& l : g) joined += (joined.empty() ? "" : " ") + cleaned(l.text);
    std::string kind;
    bool tint_test = false;
    auto card_choice = [&]() -> std::string {
      if (under_prev) return "card";
      if (prev) return "card_alone";
      return items.items.empty() ? "card" : "card_alone";
    };
    if (!has_name && n <= 2 && system_line_kind(joined).kind != SystemLine::Kind::none) {
      kind = "note";
    } else if (probes.is_light_on_blue && probes.is_light_on_blue(L0)) {
      kind = "choice";
    } else if (link_tail || handle) {
      kind = "link";
    } else if (centred_blue) {
      kind = "note";
    } else if (has_name) {
      tint_test = true;
    } else if (n <= 2 && beside && t0_words.size() <= 4) {
      kind = under_prev ? "contact" : "contact_alone";
    } else if (t0.size() >= 7 && t0.starts_with("Map Pin")) {
      kind = card_choice();
    } else if (title_case) {
      if (n == 1 && known(t0)) tint_test = true;
      else if (marker) kind = card_choice();
      else if (under_prev && left - prev->left > 0.8 * H) kind = "card";
      else tint_test = true;
    } else {
      tint_test = true;
    }
    if (tint_test) {
      kind = tint(L0) - min_tint > 14 ? "me" : "msg";
      last_msg_x0 = last.x0;
    }
    item.kind = kind;
    // 20: the text
    if (kind == "card" || kind == "card_alone" || kind == "contact" || kind == "contact_alone") {
      item.text = t0;
      if (kind.starts_with("card") && n == 2 && std::abs(g[0].x0 - g[1].x0) > 3 * H) {
        item.text = cleaned(g[0].x0 <= g[1].x0 ? g[0].text : g[1].text);
      }
    } else if (kind == "link" && handle) {
      item.text = t0;
    } else {
      item.text = joined;
    }
    if (kind == "msg" || kind == "me" || kind == "choice") take_emoji(item, g);
    // 21: bookkeeping
    if ((kind == "contact" || kind == "contact_alone") && beside) used[*beside] = true;
    const std::size_t id = items.append(std::move(item));
    if (kind == "msg" || kind == "me") {
      bubbles.push_back({id, left, right, top, bottom});
      prev = bubbles.back();
    }
  }

  const bool debug = std::getenv("QUORVEL_EMOJI_DEBUG") != nullptr;
  if (debug) {
    std::vector<std::vector<std::int64_t>> boxes, records;
    for (const PhotoBox& p : photos) boxes.push_back({debug_int(p.x), debug_int(p.y), debug_int(p.w), debug_int(p.h)});
    for (const Bubble& r : bubbles) {
      records.push_back({static_cast<std::int64_t>(items.position_of(r.id)), debug_int(r.left), debug_int(r.right),
                         debug_int(r.top), debug_int(r.bottom)});
    }
    std::fprintf(stderr, "[photo] %s boxes %s\n", debug_list(boxes).c_str(), debug_list(records).c_str());
  }

  // photos
  for (std::size_t k = 0; k < photos.size(); ++k) {
    if (used[k]) continue;
    const PhotoBox& box = photos[k];
    ChatItem item;
    item.x = box.x;
    item.y = box.y;
    const Bubble* home = nullptr;
    for (auto it = bubbles.rbegin(); it != bubbles.rend(); ++it) {
      if (box.y >= it->top && box.y - it->bottom < 3 * H && box.x < it->right + 3 * H &&
          box.x + box.w > it->left - 3 * H) {
        home = &*it;
        break;
      }
    }
    if (home != nullptr) {
      item.kind = "photo_in";
      std::size_t pos = items.position_of(home->id) + 1;
      while (pos < items.items.size()) {
        const std::string& k2 = items.items[pos].kind;
        if (k2 != "photo_in" && k2 != "contact" && k2 != "link" && k2 != "card") break;
        ++pos;
      }
      items.insert_at(pos, std::move(item));
    } else {
      item.kind = box.x > a + 0.3 * W ? "photo_me" : "photo";
      items.insert_by_y(std::move(item));
    }
  }

  // rows of emoji alone
  std::vector<std::size_t> free = free_emoji_hits(hits, taken, first_band, bands, H);
  if (debug) {
    std::vector<std::vector<std::int64_t>> spans;
    for (const LineSpan& b : bands) spans.push_back({debug_int(b.lo), debug_int(b.hi)});
    for (std::size_t i : free) {
      const EmojiHit& e = hits[i];
      std::fprintf(stderr, "[emoji] not in a message: %d %d %s header %d bands %s\n", debug_int(e.x), debug_int(e.y),
                   e.name ? ("Some(\"" + *e.name + "\")").c_str() : "None", debug_int(first_band.lo - 0.3 * H),
                   debug_list(spans).c_str());
    }
  }
  std::stable_sort(free.begin(), free.end(), [&hits](std::size_t x, std::size_t y) { return hits[x].y < hits[y].y; });
  std::vector<std::vector<std::size_t>> rows;
  for (std::size_t i : free) {
    if (!rows.empty() && std::abs(hits[i].y - hits[rows.back().front()].y) < 0.8 * H) rows.back().push_back(i);
    else rows.push_back({i});
  }
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [&hits](std::size_t x, std::size_t y) { return hits[x].x < hits[y].x; });
    const EmojiHit& first = hits[row.front()];
    const EmojiHit& lastHit = hits[row.back()];
    ChatItem item;
    item.kind = (first.x + lastHit.x + lastHit.w) / 2 > (a + b) / 2 ? "me" : "msg";
    for (std::size_t i : row) item.emojis.push_back({hits[i].image, hits[i].name});
    item.y = first.y - 0.3 * H;
    item.x = first.x;
    items.insert_by_y(std::move(item));
  }

  out.items = std::move(items.items);
  return out;
}

}  // namespace phone_read
