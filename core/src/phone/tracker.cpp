/*
 * Matches each new reading of the phone screen to remembered pieces, so that text and pictures
 * stay steady while single readings vary. track_phone_pieces first pairs the fresh items with the
 * caller's memory by place and key, then adds recently missed pieces where nothing covers them,
 * and forgets old ones last. That memory is the only state carried from call to call. The tilt
 * functions stand apart and just measure geometry.
 */
#include "phone/tracker.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "text/text.h"

namespace phone {

namespace {

constexpr double kDegrees = 57.29577951308232;

// Match keys of one piece, as characters: the full key (name and text) and the text's alone.
struct Keys {
  std::u32string full, text;
};

// The blank between name and text does not survive match_key: name "Ann" with text "Hi 5!" gives
// the full key "annhi5" and the text key "hi5".
Keys keys_of(const PhoneItem& item) {
  return {text::chars(match_key(item.name.value_or("") + " " + item.text)), text::chars(match_key(item.text))};
}

// Keys within 40 % of the longer one's length in edit distance; an empty remembered key matches nothing.
bool similar(const std::u32string& a, const std::u32string& b) {
  if (a.empty()) return false;
  const std::size_t longest = std::max(a.size(), b.size());
  // With a longer key of 7 characters the limit is 2: a distance of 2 passes (20 <= 28), 3 fails
  // (30 > 28).
  const std::size_t limit = 4 * longest / 10;
  const std::size_t d = text::levenshtein(a, b, limit);
  return 10 * d <= 4 * longest;
}

// The cheap part of the match test: not taken yet, within 30 px across, the same kind of line.
bool near_piece(const TrackedPiece& p, bool used, const PhoneItem& n, const PieceOffset& off) {
  return !used && std::abs(std::int64_t{p.offset.rel_x} - off.rel_x) <= 30 && p.item.header == n.header;
}

// The text part: the full keys alike, or, between two pictured items one of which has no name, the texts alike.
bool same_text(const TrackedPiece& p, const Keys& pk, const PhoneItem& n, const Keys& nk) {
  if (similar(pk.full, nk.full)) return true;
  return p.item.avatar && n.avatar && (!p.item.name || !n.name) && similar(pk.text, nk.text);
}

// Clamping comes before the narrowing, so a difference of two 32-bit unsigned coordinates cannot
// wrap to the other sign.
std::int32_t to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

std::string match_key(std::string_view text) {
  std::string out;
  for (char c : text::to_lower(text)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  return text::levenshtein(text::chars(a), text::chars(b));
}

int text_score(std::string_view text) {
  int score = 0;
  for (std::string_view word : text::split_whitespace(text)) {
    // Trimming first means "(Hello)" counts as a plain word and a lone "--" as nothing. "Hello
    // w0rld" scores 1 - 2 = -1.
    word = text::trim_chars(word, [](char32_t c) { return !text::is_alnum(c); });
    if (word.empty()) continue;
    bool foreign = false, digit = false, letter = false, case_step = false, prev_lower = false;
    for (std::size_t i = 0; i < word.size();) {
      const char32_t c = text::next_char(word, i);
      const bool alpha = text::is_alphabetic(c) || text::is_ascii_letter(c);
      if (alpha && c >= 0x80) foreign = true;
      if (text::is_ascii_digit(c)) digit = true;
      if (alpha) letter = true;
      if (prev_lower && text::is_upper(c)) case_step = true;
      prev_lower = text::is_lower(c);
    }
    score += (foreign || (digit && letter) || case_step) ? -2 : 1;
  }
  return score;
}

std::vector<PhoneItem> track_phone_pieces(PieceMemory& memory, std::vector<PhoneItem> items, const PhoneRect& phone,
                                          Instant now) {
  // used, keys and memory share their indices and must grow together. A piece added during this
  // call is marked used at once, so a later item of the same reading cannot match it and the loop
  // over missed pieces skips it.
  std::vector<bool> used(memory.size(), false);
  // Keys of the remembered pieces, made once per call (and again when a piece takes a new item).
  std::vector<Keys> keys;
  keys.reserve(memory.size() + items.size());
  for (const auto& p : memory) keys.push_back(keys_of(p.item));
  std::vector<PhoneItem> out;
  out.reserve(items.size() + memory.size());
  std::vector<std::pair<std::int64_t, std::size_t>> near;  // (distance down the screen, piece)
  near.reserve(memory.size() + items.size());
  for (auto& n : items) {
    const PieceOffset off{to_i32(std::int64_t{n.rect.x} - phone.x), to_i32(std::int64_t{n.rect.y} - phone.y), n.rect.w,
                          n.rect.h};
    const Keys nk = keys_of(n);
    // The match is the nearest piece down the screen (the first of equally near ones) whose text is alike: the
    // pieces are tried nearest first, so the edit distances are worked out only until one is alike.
    near.clear();
    for (std::size_t i = 0; i < memory.size(); ++i) {
      if (near_piece(memory[i], used[i], n, off))
        near.emplace_back(std::abs(std::int64_t{memory[i].offset.rel_y} - off.rel_y), i);
    }
    // Pairs sort by distance and then by index, so of two equally near pieces the one remembered
    // longer is tried first.
    std::sort(near.begin(), near.end());
    std::optional<std::size_t> match;
    for (const auto& [dy, i] : near) {
      if (same_text(memory[i], keys[i], n, nk)) {
        match = i;
        break;
      }
    }
    if (!match) {
      memory.push_back({n, now, off});
      keys.push_back(nk);
      used.push_back(true);
      out.push_back(std::move(n));
      continue;
    }
    // This reference stays valid because memory grows only in the branch above, which has already
    // gone on to the next item.
    TrackedPiece& p = memory[*match];
    used[*match] = true;
    p.offset = off;
    p.seen = now;
    const bool p_avatar = p.item.avatar.has_value(), n_avatar = n.avatar.has_value();
    // A remembered contact picture outranks any text: a reading without one never replaces it, and
    // a reading that gains one always does. Otherwise the new text must score at least 2 more
    // (against 3, a 4 is not enough, a 5 is), which stops two similar readings from taking turns.
    if (p_avatar && !n_avatar) {
      // kept
    } else if (!p_avatar && n_avatar) {
      p.item = n;
    } else if (text_score(n.text) > text_score(p.item.text) + 1) {
      p.item = n;
    }
    if (!p.item.name && n.name && n.avatar) p.item.name = n.name;
    if (n.picture) p.item.picture = n.picture;
    keys[*match] = keys_of(p.item);
    // When the fresh reading missed the contact picture, the whole remembered item is shown with
    // only its place and frame colour renewed. In the other case the fresh item is shown with the
    // remembered words.
    if (p.item.avatar && !n.avatar) {
      PhoneItem merged = p.item;
      merged.rect = n.rect;
      merged.colours.frame_present = n.colours.frame_present;
      merged.colours.frame = n.colours.frame;
      out.push_back(std::move(merged));
    } else {
      n.text = p.item.text;
      n.name = p.item.name;
      n.split = p.item.split;
      n.header = p.item.header;
      n.picture = p.item.picture;
      out.push_back(std::move(n));
    }
  }

  // The spans are taken before missed pieces are added, so only pieces of this reading can cover
  // one; missed pieces do not hide each other.
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (const auto& it : out) spans.emplace_back(it.rect.y, std::int64_t{it.rect.y} + it.rect.h);
  constexpr auto kShow = std::chrono::milliseconds(600);
  constexpr auto kForget = std::chrono::milliseconds(2400);
  for (std::size_t i = 0; i < memory.size(); ++i) {
    if (used[i] || now - memory[i].seen >= kShow) continue;
    const auto& p = memory[i];
    const std::int64_t x = std::max<std::int64_t>(std::int64_t{phone.x} + p.offset.rel_x, 0);
    const std::int64_t y = std::max<std::int64_t>(std::int64_t{phone.y} + p.offset.rel_y, 0);
    const std::int64_t end = y + p.offset.h;
    // Rows are half-open: a missed piece ending at 120 is not covered by one starting at 120.
    const bool covered = std::any_of(spans.begin(), spans.end(),
                                     [&](const auto& s) { return y < s.second && s.first < end; });
    if (covered) continue;
    PhoneItem shown = p.item;
    shown.rect = {static_cast<std::uint32_t>(std::min<std::int64_t>(x, UINT32_MAX)),
                  static_cast<std::uint32_t>(std::min<std::int64_t>(y, UINT32_MAX)), p.offset.w, p.offset.h};
    out.push_back(std::move(shown));
  }
  // Forgetting comes after the loop above because erasing would shift the indices that used relies
  // on.
  std::erase_if(memory, [&](const TrackedPiece& p) { return now - p.seen >= kForget; });
  sort_records_by_key(out);
  return out;
}

AvatarTilt avatar_column_tilt(const std::vector<PhoneItem>& items) {
  std::vector<std::pair<double, double>> centres;
  double size_sum = 0;
  for (const auto& it : items) {
    if (!it.avatar) continue;
    const double half = static_cast<double>(it.avatar->size) / 2;
    centres.emplace_back(static_cast<double>(it.rect.x) + it.avatar->dx + half,
                         static_cast<double>(it.rect.y) + it.avatar->dy + half);
    size_sum += it.avatar->size;
  }
  const double n = static_cast<double>(centres.size());
  if (centres.size() <= 2) return {};
  double mx = 0, my = 0;
  for (const auto& [x, y] : centres) {
    mx += x;
    my += y;
  }
  mx /= n;
  my /= n;
  double syy = 0, sxy = 0;
  for (const auto& [x, y] : centres) {
    syy += (y - my) * (y - my);
    sxy += (x - mx) * (y - my);
  }
  // Centres on practically one height give no slope down the column, and the division below would
  // blow up.
  if (syy < 1) return {};
  // x is fitted as a function of y, which keeps a vertical column finite. Centres (100, 0), (110,
  // 100) and (120, 200) give 2000 / 20000 = 0.1, an angle of about -5.7 degrees.
  const double g = sxy / syy;
  double residual = 0;
  for (const auto& [x, y] : centres) {
    const double r = x - mx - (y - my) * g;
    residual += r * r;
  }
  const double angle = std::atan(-g) * kDegrees;
  return {std::abs(angle) <= 30 && std::sqrt(residual / n) <= (size_sum / n) / 3, angle};
}

std::vector<double> phone_tilt_lines(const std::vector<ocr::RecognizedLine>& lines) {
  std::vector<double> out;
  for (const auto& l : lines) {
    const double dx = l.x1 - l.x0;
    if (dx > 3 * l.height) out.push_back(std::atan2(l.y1 - l.y0, dx) * 57.29577951308232);
  }
  return out;
}

}  // namespace phone
