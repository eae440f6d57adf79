/*
 * Turns the recognised text lines of a phone screen into a conversation. read_phone filters, sorts
 * and joins the lines, asks the probes for emoji and photos, and hands everything to PhoneReader,
 * which groups lines into bubbles, takes the title off the top and gives each remaining group a
 * kind. Groups are read from top to bottom, since a kind can depend on the bubble before it.
 * Photos and loose emoji are placed last, when the bubbles are known and taken_ and used_ show
 * what is already spoken for. Nearly all distances are multiples of the typical line height H, so
 * the rules scale with the screen.
 */
#include "phone_read/conversation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/median.h"
#include "ocr/orderings.h"
#include "phone_read/emoji.h"
#include "phone_read/line_colours.h"
#include "phone_read/orderings.h"
#include "phone_read/system_lines.h"
#include "text/text.h"

namespace phone_read {

namespace {

using ocr::RecognizedLine;
using Group = std::vector<RecognizedLine>;

constexpr std::string_view kBullet = "\u2022";

// std::fmin and std::fmax return the other argument when one is NaN, so a NaN cannot take over a
// running bound.
double fmin_(double a, double b) { return std::fmin(a, b); }
double fmax_(double a, double b) { return std::fmax(a, b); }

// Trimmed, leading bullets removed, trimmed again.
std::string cleaned(std::string_view s) {
  // Only bullets touching each other are removed together: "•• Hi" gives "Hi", but "• • Hi" gives
  // "• Hi", since the blank ends the loop.
  std::string_view t = text::trim(s);
  while (t.starts_with(kBullet)) t.remove_prefix(kBullet.size());
  return std::string(text::trim(t));
}

std::size_t words(std::string_view s) { return text::split_whitespace(s).size(); }

double cx(const RecognizedLine& l) { return (l.x0 + l.x1) / 2; }

// y0 and y1 are the line's heights at its left and right ends, so a tilted line needs the smaller
// and the larger of them. Ends at 100 and 104 with height 20 give the band 86 to 118.
LineSpan band_of(const RecognizedLine& l) {
  return {fmin_(l.y0, l.y1) - 0.7 * l.height, fmax_(l.y0, l.y1) + 0.7 * l.height};
}

// The weight of the trailing run of '.' and '…' ('.' 1, '…' 3) and the byte length of that run.
std::pair<std::size_t, std::size_t> dot_run(std::string_view s) {
  // Read backwards by bytes; the ellipsis character takes three bytes in UTF-8. "Hi.…" gives
  // weight 4 and 4 bytes, while "Hi." gives 1 and 1.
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
  // The first character is skipped without a check, and an unreadable pair counts as 0 without
  // spoiling the others: "#ff8000" gives 255, 128, 0.
  if (s.size() != 7) return std::nullopt;
  auto pair = [&s](std::size_t at) {
    std::string_view p = s.substr(at, 2);
    for (char c : p) {
      if (static_cast<unsigned char>(c) >= 0x80) return 0;  // not on character boundaries: "00"
    }
    // std::from_chars does not accept a leading plus sign, so it is taken off here and "+f" reads
    // as 15.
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
  // This bound lies just under 2 to the 64th, beyond which the cast below would be undefined.
  if (r >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

// Tells whether a word starts like one of a heading, with a capital or a digit: all words of
// "Dinner 8pm" pass, the second of "Dinner at" does not. Words must not be empty, which
// split_whitespace ensures for the caller.
bool sentence_word_start(std::string_view w) {
  std::size_t pos = 0;
  const char32_t c = text::next_char(w, pos);
  return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || (c >= 192 && text::is_upper(c));
}

// A coordinate for the diagnostics: truncated, saturated at the 32-bit limits, NaN as 0.
std::int32_t debug_int(double v) {
  // Converting a NaN or a value out of range to an integer is undefined, so these cases are
  // settled before the cast.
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

// The bounds of one "msg" or "me" item, kept for judging the next group and for hanging photos. id
// is the item's stable id in Items, not its index, which insertions change.
struct Bubble {
  std::size_t id = 0;
  double left = 0, right = 0, top = 0, bottom = 0;
};

// The reading being built: items with stable ids so that later insertions find the items they follow.
struct Items {
  std::vector<ChatItem> items;
  // ids[i] belongs to items[i]; both vectors have to change together.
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
    // The comparison is strict, so an item goes behind those of equal height: with items at 100
    // and 200, a new one at 100 or 150 lands between them.
    std::size_t pos = 0;
    while (pos < items.size() && !(items[pos].y > item.y && items[pos].kind != "label")) ++pos;
    insert_at(pos, std::move(item));
  }
};

// The text with the names placed: each (line, cx, name) in order of line and cx.
using Placed = PlacedEmoji;

// Puts a name at the word boundary nearest to its place across the line, so that no word is split.
// For "good night all" from x 0 to 140 and a name at 60, the place is character 6, inside "night";
// the boundary before that word is 1 away and the one after it 4, giving "good", the name, "night
// all".
std::string insert_name(const std::string& line_text, const RecognizedLine& line, double at_x,
                        const std::string& name) {
  const std::u32string chars = text::chars(line_text);
  const std::size_t m = chars.size();
  // The width counts as at least 1, which keeps a line without width from dividing by zero.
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
    // On a tie the boundary to the left wins. Without any blank the line's start and end serve as
    // the boundaries.
    pos = q2 - p < p - q1 ? q2 : q1;
  }
  const std::string left = text::to_utf8(chars.substr(0, pos)), right = text::to_utf8(chars.substr(pos));
  return std::string(
      text::trim(std::string(text::trim_end(left)) + " " + name + " " + std::string(text::trim_start(right))));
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
  // A single full stop closes a text, but a longer run of dots means it was cut off: "Sam" and
  // "Sam.." are open, "Sam." is not.
  if (dot_run(t).first >= 2) return true;
  if (t.ends_with("\u2026")) return false;
  const char last = t.back();
  // Comparing the last byte is enough, as bytes of longer UTF-8 characters never equal an ASCII
  // mark.
  return !(last == ':' || last == ';' || last == '!' || last == ',' || last == '.' || last == '?');
}

std::vector<double> line_gaps(const std::vector<RecognizedLine>& lines, double line_height) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const double g = lines[i].y0 - lines[i - 1].y0;
    // Smaller steps are pieces of about the same row and larger ones are breaks between bubbles.
    // With a line height of 20, steps above 12 and up to 36 count.
    if (g > 0.6 * line_height && g <= 1.8 * line_height) gaps.push_back(g);
  }
  return gaps;
}

std::vector<std::size_t> free_emoji_hits(const std::vector<EmojiHit>& hits, const std::vector<bool>& taken,
                                         const LineSpan& first_band, const std::vector<LineSpan>& bands,
                                         double line_height) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // taken needs one entry for each hit. Besides the hits already given away, those level with
    // any text line and those near or above the top line are left out.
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
  // The lambdas hold cut by reference, so the cutout must outlive the returned probes.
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

namespace {

// The lines inside the phone, top to bottom; coordinates that are no numbers count as 0.
void keep_phone_lines(std::vector<RecognizedLine>& lines, double left, double right, double bottom) {
  const double width = right - left;
  for (auto& l : lines) {
    for (double* v : {&l.x0, &l.y0, &l.x1, &l.y1, &l.height}) {
      if (!std::isfinite(*v)) *v = 0.0;
    }
  }
  // The negated comparisons also drop a line when a limit is NaN. For a phone from 100 to 400 the
  // margin is 36, so lines may start at 64 and end at 436.
  std::erase_if(lines, [&](const RecognizedLine& l) {
    return text::char_count(text::trim(l.text)) < 2 || !(l.x0 >= left - 0.12 * width) ||
           !(l.x1 <= right + 0.12 * width) || !(l.y0 <= bottom);
  });
  // Joining, grouping and the search for the title all rely on this order.
  sort_boxes_by_top(lines);
}

// A leading word of no letters, digits or sentence marks is a bullet glyph: it becomes "• ".
void mark_bullet_glyphs(std::vector<RecognizedLine>& lines) {
  for (auto& l : lines) {
    const std::string t = std::string(text::trim(l.text));
    const std::size_t sp = t.find(' ');
    if (sp == std::string::npos) continue;
    const std::string_view head = std::string_view(t).substr(0, sp);
    // So ">> Hello" becomes "• Hello" while "Ok then" stays. A line without a blank was passed
    // over above, since nothing would be left behind the glyph.
    const bool glyph = !text::any_char(head, [](char32_t ch) {
      return text::is_alnum(ch) || ch == U'?' || ch == U'!' || ch == U'.' || ch == U'\u2026';
    });
    if (glyph) l.text = "\u2022 " + std::string(text::trim(std::string_view(t).substr(sp + 1)));
  }
}

// The median line height, at least 1.
double typical_height(const std::vector<RecognizedLine>& lines) {
  std::vector<double> hs;
  for (const auto& l : lines) hs.push_back(l.height);
  // The median keeps a few oversized lines from shifting the measure, and the floor of 1 keeps
  // later divisions by H defined. read_phone calls this only when there are lines.
  return std::max(base::upper_median(hs, ocr::cmp::f64_total{}), 1.0);
}

// Pieces of one row (a line starting where one of the last three ended, on its height) joined into that line.
std::vector<RecognizedLine> merge_row_pieces(std::vector<RecognizedLine>& lines, double H) {
  std::vector<RecognizedLine> merged;
  for (auto& l : lines) {
    RecognizedLine* into = nullptr;
    // Sorting by height can put pieces of neighbouring rows between two pieces of one row, so
    // looking at the last line alone would miss some joins.
    for (std::size_t back = 1; back <= 3 && back <= merged.size(); ++back) {
      RecognizedLine& e = merged[merged.size() - back];
      // The right end of the earlier piece is compared with the left end of the new one, which
      // lets tilted rows join. With H = 20 the heights must differ by less than 9, and the new
      // piece may start from under 6 before that end to under 64 past it.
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
    // The joined line now ends where this piece ends, so a third piece is measured from there.
    into->x1 = l.x1;
    into->y1 = l.y1;
    into->height = std::max(into->height, l.height);
  }
  return merged;
}

// Text whose middle lies inside a photo is part of the photo.
void drop_lines_in_photos(std::vector<RecognizedLine>& lines, const std::vector<PhotoBox>& photos) {
  std::erase_if(lines, [&photos](const RecognizedLine& l) {
    const double mx = (l.x0 + l.x1) / 2, my = (l.y0 + l.y1) / 2;
    return std::any_of(photos.begin(), photos.end(),
                       [&](const PhotoBox& p) { return p.x < mx && mx < p.x + p.w && p.y < my && my < p.y + p.h; });
  });
}

// The median gap between neighbouring lines, 1.3 H without any.
double line_pitch(const std::vector<RecognizedLine>& lines, double H) {
  // line_gaps leaves out the breaks between bubbles, so these do not stretch the pitch.
  std::vector<double> gaps = line_gaps(lines, H);
  if (gaps.empty()) return 1.3 * H;
  if (gaps.size() == 1) return gaps[0];
  return base::upper_median(gaps, ocr::cmp::f64_total{});
}

// The reader of one phone screen: its edges and measures, the emoji and photos found, and the items read so far.
class PhoneReader {
 public:
  PhoneReader(const PhoneProbes& probes, double left, double right, double H, double P, EmojiAndPhotos found)
      : probes_(probes),
        left_(left),
        right_(right),
        width_(right - left),
        H_(H),
        P_(P),
        hits_(std::move(found.first)),
        photos_(std::move(found.second)),
        taken_(hits_.size(), false),
        used_(photos_.size(), false),
        last_msg_x0_(left) {}

  ChatReading read(std::vector<RecognizedLine> lines) {
    // The measures are taken while the title is still in its group, so first_band_ is the band of
    // the topmost line. The title goes before the lines under it, which are found by its centre,
    // and the short edge pieces go after both, when the real message groups are at the edges.
    std::vector<Group> groups = group_bubbles(std::move(lines));
    measure_tints_and_bands(groups);
    ChatReading out;
    const std::optional<RecognizedLine> title_line = take_title(groups, out.title);
    if (title_line) take_lines_under_title(groups, *title_line);
    drop_short_edge_pieces(groups);
    for (std::size_t gi = 0; gi < groups.size(); ++gi) read_group(groups[gi], gi + 1 == groups.size());
    const bool debug = std::getenv("QUORVEL_EMOJI_DEBUG") != nullptr;
    if (debug) print_photo_debug();
    place_photos();
    add_emoji_rows(debug);
    // The items are moved out, so one reader serves for a single reading.
    out.items = std::move(items_.items);
    return out;
  }

 private:
  // Without a probe every tint is 0, so no line stands out and messages all get the kind "msg".
  double tint(const RecognizedLine& l) const { return probes_.bubble_tint ? probes_.bubble_tint(l) : 0.0; }
  std::string ink(const RecognizedLine& l) const { return probes_.name_ink ? probes_.name_ink(l) : std::string(); }
  bool known(std::string_view t) const { return probes_.is_known_name && probes_.is_known_name(t); }
  double middle() const { return (left_ + right_) / 2; }

  // Lines of one bubble: close below the last, of its tint, and aligned with it (or a short coloured name above).
  std::vector<Group> group_bubbles(std::vector<RecognizedLine> lines) const {
    std::vector<Group> groups;
    for (auto& l : lines) {
      if (!groups.empty()) {
        Group& g = groups.back();
        const RecognizedLine& gl = g.back();
        // Either the left edges match or both lines are centred on the screen. With H = 20 and a
        // width of 300 that means edges up to 24 apart, or centres less than 20 apart with the
        // upper one less than 24 from the middle.
        bool aligned = std::abs(l.x0 - gl.x0) <= 1.2 * H_ ||
                       (std::abs(cx(gl) - cx(l)) < H_ && std::abs(cx(gl) - middle()) < 0.08 * width_);
        // A sender's name stands further right than the message below it and would fail the
        // alignment test. It is let in by its colour: "#c04040" has a spread of 128 between its
        // channels, above the 40 needed, while a grey has 0.
        if (!aligned && g.size() == 1 && words(gl.text) <= 3 && gl.x0 > l.x0 && gl.x0 - l.x0 < 3.5 * H_) {
          const auto col = parse_colour(ink(gl));
          aligned = col && std::max({col->r, col->g, col->b}) - std::min({col->r, col->g, col->b}) > 40;
        }
        // The tighter of two limits applies: H = 20 and P = 26 allow min(36, 35.1) = 35.1 from
        // line to line. The tint must also stay within 12, so bubbles of different colours remain
        // apart even when close.
        if (l.y0 - gl.y0 <= std::min(1.8 * H_, 1.35 * P_) && std::abs(tint(gl) - tint(l)) <= 12 && aligned) {
          g.push_back(std::move(l));
          continue;
        }
      }
      groups.push_back({std::move(l)});
    }
    return groups;
  }

  // The lowest bubble tint of all lines and every line's vertical band.
  void measure_tints_and_bands(const std::vector<Group>& groups) {
    min_tint_ = std::numeric_limits<double>::infinity();
    for (const auto& g : groups) {
      for (const auto& l : g) {
        min_tint_ = fmin_(min_tint_, tint(l));
        bands_.push_back(band_of(l));
      }
    }
    // There is at least one line here, because read_phone returns early without any.
    first_band_ = bands_.front();
  }

  // A short open-ended top line that does not start with a digit is the conversation's title.
  static std::optional<RecognizedLine> take_title(std::vector<Group>& groups, std::string& title) {
    const RecognizedLine& top = groups[0].front();
    const std::string stripped(strip_leading(text::trim(top.text), U" (<\u2039\u2022"));
    const bool digit_start = !stripped.empty() && stripped[0] >= '0' && stripped[0] <= '9';
    if (!(words(stripped) <= 5 && is_open_ended(stripped) && !digit_start)) return std::nullopt;
    // A copy is needed: top refers into the group, and the erase below would leave it dangling.
    std::optional<RecognizedLine> title_line = top;
    const auto [weight, bytes] = dot_run(stripped);
    // A run of dots shrinks to one ellipsis: "Anna.." and "Anna..." both become "Anna…".
    title = weight >= 2 ? stripped.substr(0, stripped.size() - bytes) + "\u2026" : stripped;
    groups[0].erase(groups[0].begin());
    return title_line;
  }

  // Short open-ended lines centred under the title: notes, map pins or labels.
  void take_lines_under_title(std::vector<Group>& groups, const RecognizedLine& title_line) {
    // A title that stood alone has left its group empty, so the lines under it are in the next
    // one.
    Group& g = groups[0].empty() && groups.size() > 1 ? groups[1] : groups[0];
    while (!g.empty()) {
      const RecognizedLine& l = g.front();
      // The first line that is too long, closed by a mark or off the title's centre ends the run,
      // so later short lines stay messages.
      if (!(words(l.text) <= 3 && is_open_ended(l.text) && std::abs(cx(l) - cx(title_line)) < 1.5 * H_)) break;
      const std::string t = std::string(text::trim(l.text)), s = cleaned(t);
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
      items_.append(std::move(item));
      g.erase(g.begin());
    }
  }

  // Short pieces at the very top and bottom go, then the groups left empty.
  void drop_short_edge_pieces(std::vector<Group>& groups) const {
    for (auto& g : groups) {
      if (g.empty()) continue;
      // Only the outermost line of the first group that has any is tested, and the loop then
      // stops. With H = 20 a line under 15 high is dropped; the loop below does the same from the
      // other end.
      if (g.front().height < 0.75 * H_) g.erase(g.begin());
      break;
    }
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
      if (it->empty()) continue;
      if (it->back().height < 0.75 * H_) it->pop_back();
      break;
    }
    // Taking the title or the edge pieces can empty a group, and read_group calls front() on each
    // one it gets.
    std::erase_if(groups, [](const Group& g) { return g.empty(); });
  }

  // A short open-ended first line set off to the right of the next (or bulleted) is the sender's name: it leaves the
  // group into the item with its ink.
  bool take_sender_name(Group& g, ChatItem& item) const {
    const RecognizedLine& l0 = g.front();
    const std::string s = cleaned(l0.text);
    const bool bullet = l0.text.starts_with(kBullet);
    // A second line is required so that a message remains once the name is gone. With H = 20 the
    // name must start more than 16 and less than 70 to the right of that line, unless it has a
    // bullet.
    if (!(g.size() > 1 && words(s) <= 3 && is_open_ended(s) &&
          (bullet || (0.8 * H_ < l0.x0 - g[1].x0 && l0.x0 - g[1].x0 < 3.5 * H_)))) {
      return false;
    }
    item.from = s;
    RecognizedLine probe = l0;
    if (bullet) {
      const double m = std::max<double>(static_cast<double>(text::char_count(l0.text)), 0.0);
      const double mm = m < 4 ? 3.0 : m;
      // The probe starts behind the bullet and its blank, so that the ink is taken from the name
      // itself. For "• Sam", 5 characters on 100 pixels, the start moves by 40; y0 moves by the
      // same share to stay on a tilted line.
      probe.x0 += (probe.x1 - probe.x0) * 2.0 / mm;
      probe.y0 += (probe.y1 - probe.y0) * 2.0 / mm;
    }
    item.color = ink(probe);
    g.erase(g.begin());
    return true;
  }

  // The group's first line trimmed, its text without a leading marker ("• " or "1) ") and the second line joined
  // when there are two, and whether a marker was there.
  struct MessageText {
    std::string first;
    std::string text;
    bool marker = false;
  };

  static MessageText message_text(const Group& g) {
    MessageText m;
    m.first = std::string(text::trim(g.front().text));
    m.text = m.first;
    const std::string& t = m.first;
    const std::size_t sp = t.find(' ');
    // The bullet takes three bytes, so a blank at 3 directly follows it. The other form has its
    // closing bracket right before the blank: "1) Yes" gives "Yes" and "(12) Go" gives "Go".
    if (sp != std::string::npos &&
        ((sp == 3 && t.starts_with(kBullet)) || (sp >= 1 && sp <= 4 && (t[sp - 1] == ')' || t[sp - 1] == ']')))) {
      m.text = std::string(text::trim(std::string_view(t).substr(sp + 1)));
      m.marker = true;
    }
    // Longer groups keep just their first line here; read_group holds their whole text in joined.
    if (g.size() == 2) m.text += " " + cleaned(g[1].text);
    return m;
  }

  // What the kind of a group is decided on.
  struct GroupFlags {
    double left = 0, right = 0, top = 0, bottom = 0;
    std::size_t text_words = 0;
    bool title_case = false;
    std::optional<std::size_t> beside;  // the photo beside the group
    bool under_prev = false;            // under the previous bubble
    bool centred_blue = false;
    bool link_tail = false;
    bool handle = false;
  };

  GroupFlags group_flags(const Group& g, bool has_name, const MessageText& m) const {
    GroupFlags f;
    const std::size_t n = g.size();
    const RecognizedLine& L0 = g.front();
    f.left = std::numeric_limits<double>::infinity();
    f.right = -f.left;
    f.bottom = -f.left;
    for (const auto& l : g) {
      f.left = fmin_(f.left, l.x0);
      f.right = fmax_(f.right, l.x1);
      f.bottom = fmax_(f.bottom, fmax_(l.y0, l.y1) + 0.6 * l.height);
    }
    f.top = L0.y0 - 0.6 * L0.height;
    const auto text_words = text::split_whitespace(m.text);
    f.text_words = text_words.size();
    // A text like the name of a card or place: "Blue Harbour Cafe" fits, while "See you there"
    // fails at its second word.
    f.title_case = n <= 2 && text_words.size() <= 5 && is_open_ended(m.text) &&
                   std::all_of(text_words.begin(), text_words.end(), sentence_word_start);
    const RecognizedLine& last = g.back();
    for (std::size_t k = 0; k < photos_.size(); ++k) {
      const PhotoBox& p = photos_[k];
      // The photo must stand at the group's height and to the right of its first line. With H = 20
      // its rows may miss the text by less than 16, it must be under 100 high, and it may start up
      // to 10 before the line's end. The first photo that fits is taken.
      if (p.y < fmax_(last.y0, last.y1) + 0.8 * H_ && p.y + p.h > fmin_(L0.y0, L0.y1) - 0.8 * H_ && p.h < 5 * H_ &&
          p.x > L0.x1 - 0.5 * H_) {
        f.beside = k;
        break;
      }
    }
    // prev_ changes only with a "msg" or "me", so several cards in a row are all measured from the
    // same message. With H = 20 the left edge may lie from 10 before to under 80 past the
    // bubble's, and the top less than 60 below its bottom.
    f.under_prev =
        prev_ && f.left >= prev_->left - 0.5 * H_ && f.left < prev_->left + 4 * H_ && f.top - prev_->bottom < 3 * H_;
    if (!has_name && n == 1) {
      const auto col = parse_colour(ink(L0));
      f.centred_blue = words(m.first) <= 4 && L0.x1 - L0.x0 < 0.6 * width_ &&
                       std::abs(cx(L0) - middle()) < 0.07 * width_ && col && col->b - col->r > 40;
    }
    std::size_t group_words = 0;
    for (const auto& l : g) group_words += words(l.text);
    const std::string_view last_text = text::trim_end(last.text);
    const bool last_msg =
        !items_.items.empty() && (items_.items.back().kind == "msg" || items_.items.back().kind == "me");
    // A few words cut off by dots and set in from the message directly before them are taken as
    // the preview of a link. last_msg_x0_ holds the left end of that message's last line.
    f.link_tail = !has_name && f.under_prev && last_msg && n <= 4 && group_words >= 3 &&
                  L0.x0 - last_msg_x0_ > 0.8 * H_ && dot_run(last_text).first >= 2;
    f.handle = !has_name && n == 1 && f.under_prev && m.text.starts_with('@') && text_words.size() == 1;
    return f;
  }

  // The group's kind; a message's side comes from its tint against the palest one.
  std::string group_kind(const Group& g, bool has_name, const MessageText& m, const GroupFlags& f,
                         const std::string& joined) {
    // The tests run in order and the first that holds decides, so moving one changes the result
    // for groups that fit several. Groups without a special kind set tint_test and get their side
    // at the end.
    const std::size_t n = g.size();
    const RecognizedLine& L0 = g.front();
    std::string kind;
    bool tint_test = false;
    auto card_choice = [&]() -> std::string {
      // A card belongs to the bubble above it, or to the top of the screen while nothing has been
      // read; anywhere else it stands alone.
      if (f.under_prev) return "card";
      if (prev_) return "card_alone";
      return items_.items.empty() ? "card" : "card_alone";
    };
    if (!has_name && n <= 2 && system_line_kind(joined).kind != SystemLine::Kind::none) {
      kind = "note";
    } else if (probes_.is_light_on_blue && probes_.is_light_on_blue(L0)) {
      kind = "choice";
    } else if (f.link_tail || f.handle) {
      kind = "link";
    } else if (f.centred_blue) {
      kind = "note";
    } else if (has_name) {
      tint_test = true;
    } else if (n <= 2 && f.beside && f.text_words <= 4) {
      kind = f.under_prev ? "contact" : "contact_alone";
    } else if (m.text.size() >= 7 && m.text.starts_with("Map Pin")) {
      kind = card_choice();
    } else if (f.title_case) {
      // Capitalised short text alone does not make a card. A known name on one line is a message;
      // otherwise a marker, or an indent of more than 0.8 H from the bubble above, is needed.
      if (n == 1 && known(m.text)) tint_test = true;
      else if (m.marker) kind = card_choice();
      else if (f.under_prev && f.left - prev_->left > 0.8 * H_) kind = "card";
      else tint_test = true;
    } else {
      tint_test = true;
    }
    if (tint_test) {
      // With a palest tint of 30, a line of 45 is "me" and one of 44 is "msg".
      kind = tint(L0) - min_tint_ > 14 ? "me" : "msg";
      last_msg_x0_ = g.back().x0;
    }
    return kind;
  }

  // The item's text: a card or contact keeps its first line (a card of two far apart lines its left one), a handle
  // its text, every other kind all its lines.
  static std::string group_text(const Group& g, const std::string& kind, const MessageText& m, const GroupFlags& f,
                                const std::string& joined, double H) {
    if (kind == "card" || kind == "card_alone" || kind == "contact" || kind == "contact_alone") {
      // Two lines starting this far apart are separate columns, not one wrapped text. With H = 20,
      // starts at 100 and 170 keep just the text at 100.
      if (kind.starts_with("card") && g.size() == 2 && std::abs(g[0].x0 - g[1].x0) > 3 * H) {
        return cleaned(g[0].x0 <= g[1].x0 ? g[0].text : g[1].text);
      }
      return m.text;
    }
    if (kind == "link" && f.handle) return m.text;
    return joined;
  }

  void read_group(Group& g, bool last_group) {
    ChatItem item;
    // The place is taken before the name leaves the group, so the item starts at the name's line
    // when it has one.
    item.x = g.front().x0;
    item.y = g.front().y0 - 0.6 * g.front().height;
    const bool has_name = take_sender_name(g, item);
    // The text and flags come after the name is taken, as its words and its offset would distort
    // both the bounds and the word counts.
    const MessageText m = message_text(g);
    const GroupFlags f = group_flags(g, has_name, m);
    // a known name alone at the bottom is the game's label, no message
    if (!has_name && g.size() == 1 && last_group && known(m.text)) return;
    std::string joined;
    for (const auto& l : g) joined += (joined.empty() ? "" : " ") + cleaned(l.text);
    const std::string kind = group_kind(g, has_name, m, f, joined);
    item.kind = kind;
    item.text = group_text(g, kind, m, f, joined, H_);
    // This comes after group_text because named emoji make take_emoji write the item's text anew
    // from the lines.
    if (kind == "msg" || kind == "me" || kind == "choice") take_emoji(item, g);
    // Marking the photo keeps place_photos from adding it a second time as an item of its own.
    if ((kind == "contact" || kind == "contact_alone") && f.beside) used_[*f.beside] = true;
    const std::size_t id = items_.append(std::move(item));
    if (kind == "msg" || kind == "me") {
      bubbles_.push_back({id, f.left, f.right, f.top, f.bottom});
      prev_ = bubbles_.back();
    }
  }

  // The emoji of a message, written into its text where known.
  void take_emoji(ChatItem& item, const Group& g) {
    double top = std::numeric_limits<double>::infinity(), bottom = -top, left = top, right = -top;
    for (const auto& l : g) {
      top = fmin_(top, fmin_(l.y0, l.y1) - 0.7 * l.height);
      // The reach is longer below than above, so emoji wrapped onto a row of their own under the
      // last line still belong to the message.
      bottom = fmax_(bottom, fmax_(l.y0, l.y1) + 1.5 * l.height);
      left = fmin_(left, l.x0);
      right = fmax_(right, l.x1);
    }
    using Taken = BubbleEmoji;
    std::vector<Taken> got;
    for (std::size_t i = 0; i < hits_.size(); ++i) {
      if (taken_[i]) continue;
      const double hx = hits_[i].x + hits_[i].w / 2, hy = hits_[i].y + hits_[i].h / 2;
      if (hx > left - 0.3 * H_ && top < hy && hy < bottom && hx < right + 3 * H_) {
        // Marked at once, so that neither a later group nor add_emoji_rows can use the same emoji
        // again.
        taken_[i] = true;
        got.push_back({i, row_number(hy / H_), hx});
      }
    }
    sort_l932(got);
    const bool any_named = std::any_of(got.begin(), got.end(), [&](const Taken& t) { return hits_[t.hit].name; });
    if (!any_named) {
      // Without a single name there is nothing to write into the text, so it stays as it is and
      // the pictures are just listed.
      for (const auto& t : got) item.emojis.push_back({hits_[t.hit].image, hits_[t.hit].name});
      return;
    }
    std::vector<Placed> placed;
    std::vector<std::string> appended;
    for (const auto& t : got) {
      const EmojiHit& hit = hits_[t.hit];
      if (!hit.name) {
        item.emojis.push_back({hit.image, std::nullopt});
        continue;
      }
      std::size_t best = 0;
      double best_d = std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k < g.size(); ++k) {
        // The row is counted in line heights and turned back into pixels. With H = 20 an emoji
        // centred at 130 gets row 7, thus 140; a line at 132 is 8 away, within the 18 allowed
        // below. Names near no line go to the end of the text.
        const double d = std::abs(g[k].y0 - static_cast<double>(t.row) * H_);
        if (d < best_d) {
          best_d = d;
          best = k;
        }
      }
      if (best_d < 0.9 * H_) placed.push_back({best, t.cx, *hit.name});
      else appended.push_back(*hit.name);
    }
    std::vector<std::string> texts;
    for (const auto& l : g) texts.push_back(cleaned(l.text));
    // the last line first and the rightmost emoji first, so earlier insertions do not move later places
    sort_l954(placed);
    for (const auto& p : placed) texts[p.line] = insert_name(texts[p.line], g[p.line], p.cx, p.name);
    std::string t;
    for (const auto& s : texts) t += (t.empty() ? "" : " ") + s;
    for (const auto& s : appended) t += " " + s;
    item.text = squash_spaces(t);
  }

  void print_photo_debug() const {
    std::vector<std::vector<std::int64_t>> boxes, records;
    for (const PhotoBox& p : photos_) {
      boxes.push_back({debug_int(p.x), debug_int(p.y), debug_int(p.w), debug_int(p.h)});
    }
    for (const Bubble& r : bubbles_) {
      // Positions are looked up by id at this moment, before place_photos inserts anything.
      records.push_back({static_cast<std::int64_t>(items_.position_of(r.id)), debug_int(r.left), debug_int(r.right),
                         debug_int(r.top), debug_int(r.bottom)});
    }
    std::fprintf(stderr, "[photo] %s boxes %s\n", debug_list(boxes).c_str(), debug_list(records).c_str());
  }

  // The photos no contact took: inside the bubble they hang under (after its photos, contacts, links and cards), or
  // on their own by height, on the side they stand.
  void place_photos() {
    for (std::size_t k = 0; k < photos_.size(); ++k) {
      if (used_[k]) continue;
      const PhotoBox& box = photos_[k];
      ChatItem item;
      item.x = box.x;
      item.y = box.y;
      const Bubble* home = nullptr;
      // The search goes from the lowest bubble upwards, so a photo within reach of two bubbles
      // goes to the nearer one above it in reading order.
      for (auto it = bubbles_.rbegin(); it != bubbles_.rend(); ++it) {
        if (box.y >= it->top && box.y - it->bottom < 3 * H_ && box.x < it->right + 3 * H_ &&
            box.x + box.w > it->left - 3 * H_) {
          home = &*it;
          break;
        }
      }
      if (home != nullptr) {
        item.kind = "photo_in";
        // Looked up anew for each photo, because earlier insertions may have moved the bubble's
        // item.
        std::size_t pos = items_.position_of(home->id) + 1;
        while (pos < items_.items.size()) {
          const std::string& k2 = items_.items[pos].kind;
          if (k2 != "photo_in" && k2 != "contact" && k2 != "link" && k2 != "card") break;
          ++pos;
        }
        items_.insert_at(pos, std::move(item));
      } else {
        // For a phone from 100 to 400, a photo starting beyond 190 counts as one's own.
        item.kind = box.x > left_ + 0.3 * width_ ? "photo_me" : "photo";
        items_.insert_by_y(std::move(item));
      }
    }
  }

  void print_free_emoji_debug(const std::vector<std::size_t>& free) const {
    std::vector<std::vector<std::int64_t>> spans;
    for (const LineSpan& b : bands_) spans.push_back({debug_int(b.lo), debug_int(b.hi)});
    for (std::size_t i : free) {
      const EmojiHit& e = hits_[i];
      std::fprintf(stderr, "[emoji] not in a message: %d %d %s header %d bands %s\n", debug_int(e.x), debug_int(e.y),
                   e.name ? ("Some(\"" + *e.name + "\")").c_str() : "None", debug_int(first_band_.lo - 0.3 * H_),
                   debug_list(spans).c_str());
    }
  }

  // Emoji in no message, in rows of one height, each row a message of the side it stands on.
  void add_emoji_rows(bool debug) {
    // Runs after all groups have been read, when taken_ is complete.
    std::vector<std::size_t> free = free_emoji_hits(hits_, taken_, first_band_, bands_, H_);
    if (debug) print_free_emoji_debug(free);
    const std::vector<EmojiHit>& hits = hits_;
    sort_records_by_f64_b(free, hits);
    std::vector<std::vector<std::size_t>> rows;
    for (std::size_t i : free) {
      // Each hit is compared with the row's first one, not its latest, so a slanting sequence
      // cannot creep down into one endless row.
      if (!rows.empty() && std::abs(hits[i].y - hits[rows.back().front()].y) < 0.8 * H_) rows.back().push_back(i);
      else rows.push_back({i});
    }
    for (auto& row : rows) {
      sort_records_by_f64_a(row, hits);
      const EmojiHit& first = hits[row.front()];
      const EmojiHit& last = hits[row.back()];
      ChatItem item;
      // The middle of the whole row decides: from 300 to 360 it is 330, right of the middle 250 of
      // a phone from 100 to 400, so the row is "me".
      item.kind = (first.x + last.x + last.w) / 2 > middle() ? "me" : "msg";
      for (std::size_t i : row) item.emojis.push_back({hits[i].image, hits[i].name});
      item.y = first.y - 0.3 * H_;
      item.x = first.x;
      items_.insert_by_y(std::move(item));
    }
  }

  // Held by reference; the caller's probes must live as long as the reader.
  const PhoneProbes& probes_;
  const double left_, right_, width_;
  const double H_;  // the typical line height
  const double P_;  // the line pitch
  // hits_ and photos_ must stay declared before taken_ and used_, which are sized from them:
  // members are initialised in the order of declaration.
  std::vector<EmojiHit> hits_;
  std::vector<PhotoBox> photos_;
  std::vector<bool> taken_;  // emoji given to a message
  std::vector<bool> used_;   // photos given to a contact
  double min_tint_ = 0;
  std::vector<LineSpan> bands_;
  LineSpan first_band_;
  Items items_;
  std::vector<Bubble> bubbles_;
  std::optional<Bubble> prev_;  // the previous bubble: its left and bottom
  // Starts as the phone's left edge and then follows the last line of each "msg" or "me".
  double last_msg_x0_;
};

}  // namespace

ChatReading read_phone(std::vector<RecognizedLine> lines, double left, double right, double bottom,
                       const PhoneProbes& probes) {
  keep_phone_lines(lines, left, right, bottom);
  mark_bullet_glyphs(lines);
  if (lines.empty()) return {};
  const double H = typical_height(lines);
  std::vector<RecognizedLine> merged = merge_row_pieces(lines, H);
  std::vector<LineSpan> merged_bands;
  // The bands are made from the joined lines before any are dropped, since the search for photos
  // takes them as input.
  for (const auto& l : merged) merged_bands.push_back(band_of(l));
  EmojiAndPhotos found =
      probes.find_emoji_and_photos ? probes.find_emoji_and_photos(H, merged_bands) : EmojiAndPhotos{};
  // Text inside pictures goes before the pitch is measured, so that it affects neither the spacing
  // nor the grouping.
  drop_lines_in_photos(merged, found.second);
  // Checked a second time because the photos may have covered every line, and the reader needs at
  // least one.
  if (merged.empty()) return {};
  const double P = line_pitch(merged, H);
  return PhoneReader(probes, left, right, H, P, std::move(found)).read(std::move(merged));
}

}  // namespace phone_read
