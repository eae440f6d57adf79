#include "phone/screen_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/median.h"
#include "chat/icon_marks.h"
#include "ocr/multipass.h"
#include "ocr/orderings.h"
#include "ocr/picture.h"
#include "ocr/prepare.h"
#include "phone/colours.h"
#include "phone/finders.h"
#include "phone/probes.h"
#include "phone/tidy.h"
#include "text/text.h"

namespace phone {

namespace {

constexpr double kDegrees = 57.29577951308232;

using I64 = std::int64_t;

// On a level screen, lines of one row become one line: a reading may cut a row of words into several lines (the
// dark-on-light read cut "Where are you at?" into "Wher", "you at?" and "are" on a turned screen), and the grouping
// puts words together line by line, so the row's words came out of order. Lines are taken by their mean word middle,
// top first; a line whose middle lies within m/2 of an earlier row's middle (m the median height of the words with a
// letter or digit) and whose words share no column with that row's words joins the row's line number.
void join_row_lines(std::vector<ocr::OcrWord>& words) {
  std::vector<std::uint32_t> hs;
  for (const auto& w : words) {
    if (has_alnum(w)) hs.push_back(w.h);
  }
  if (hs.empty()) return;
  const std::uint32_t h = base::upper_median(hs);
  const double m = h < 7 ? 6.0 : h;
  struct Line {
    std::uint32_t index = 0;
    double mid = 0;
    std::vector<const ocr::OcrWord*> words;
  };
  std::map<std::uint32_t, Line> lines;
  for (const auto& w : words) {
    Line& l = lines[w.line];
    l.index = w.line;
    l.mid += w.y + w.h / 2.0;
    l.words.push_back(&w);
  }
  std::vector<Line*> order;
  for (auto& [index, l] : lines) {
    l.mid /= static_cast<double>(l.words.size());
    order.push_back(&l);
  }
  std::stable_sort(order.begin(), order.end(), [](const Line* a, const Line* b) { return a->mid < b->mid; });
  auto apart = [](const std::vector<const ocr::OcrWord*>& a, const std::vector<const ocr::OcrWord*>& b) {
    for (const auto* u : a) {
      for (const auto* v : b) {
        if (I64{u->x} < I64{v->x} + v->w && I64{v->x} < I64{u->x} + u->w) return false;
      }
    }
    return true;
  };
  std::vector<Line*> rows;
  std::map<std::uint32_t, std::uint32_t> renumber;
  for (Line* l : order) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const Line* r) {
      return std::abs(l->mid - r->mid) <= m / 2 && apart(l->words, r->words);
    });
    if (row == rows.end()) {
      rows.push_back(l);
      continue;
    }
    renumber[l->index] = (*row)->index;
    (*row)->words.insert((*row)->words.end(), l->words.begin(), l->words.end());
  }
  for (auto& w : words) {
    if (const auto to = renumber.find(w.line); to != renumber.end()) w.line = to->second;
  }
}

// A non-negative 64-bit value as u32 (saturated).
std::uint32_t u32(I64 v) { return static_cast<std::uint32_t>(std::clamp<I64>(v, 0, UINT32_MAX)); }
std::int32_t i32(I64 v) { return static_cast<std::int32_t>(std::clamp<I64>(v, INT32_MIN, INT32_MAX)); }
I64 pos(I64 v) { return v < 0 ? 0 : v; }

PhoneRect as_phone_rect(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

bool overlaps(const ocr::OcrWord& a, const ocr::OcrWord& b) {
  return I64{a.x} < I64{b.x} + b.w && I64{b.x} < I64{a.x} + a.w && I64{a.y} < I64{b.y} + b.h &&
         I64{b.y} < I64{a.y} + a.h;
}

std::size_t word_count(std::string_view s) { return text::split_whitespace(s).size(); }

// No split, or a split with a non-empty body.
bool body_kept(const PhoneItem& it) { return !it.split || !it.split->second.empty(); }

// A provisional picture: offsets of its right edge and bottom row, and its side.
struct Prov {
  I64 dx = 0, dy = 0, size = 0;
};

}  // namespace

double band_middle(const ocr::OcrWord& word, double m) {
  // A word's box reaches above the lower-case band by its capitals, digits and tall letters, and below it by its
  // descending letters (and by a comma or semicolon, which also reach below the baseline); each reach is about a
  // quarter of the median word height. Without this, a line whose left word starts with a capital and whose right
  // word is all short letters looks turned by a degree or more, and a slanted line read as "... no," measured 12.8
  // degrees for 12.
  bool tall = false, deep = false;
  for (const char c : word.text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) continue;
    tall = tall || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("bdfhiklt?!'\"#$%&@/\\").find(c) != std::string_view::npos;
    deep = deep || std::string_view("gjpqy,;").find(c) != std::string_view::npos;
  }
  const double reach = 0.25 * m;
  return word.y + word.h * 0.5 + (tall ? reach * 0.5 : 0.0) - (deep ? reach * 0.5 : 0.0);
}

std::optional<double> line_angle(const std::vector<ocr::WordRef>& line, double m) {
  if (line.size() < 2) return std::nullopt;
  const ocr::OcrWord* left = line.front();
  const ocr::OcrWord* right = line.front();
  for (const auto* w : line) {
    if (w->x < left->x) left = w;
    if (I64{w->x} + w->w >= I64{right->x} + right->w) right = w;
  }
  const double dx = (right->x + right->w * 0.5) - (left->x + left->w * 0.5);
  const double dy = band_middle(*right, m) - band_middle(*left, m);
  if (!(dx >= 4 * m)) return std::nullopt;
  return std::atan2(dy, dx) * kDegrees;
}

std::vector<double> line_angles(const std::vector<ocr::OcrWord>& words, double m) {
  std::map<std::uint32_t, std::vector<ocr::WordRef>> lines;
  for (const auto& w : words) lines[w.line].push_back(&w);
  std::vector<double> out;
  for (const auto& [index, line] : lines) {
    if (const auto a = line_angle(line, m)) out.push_back(*a);
  }
  ocr::sort_f64_total(out);
  return out;
}

std::string fix_zero_ok(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(' ', start);
    out += fix_ok_word(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    out += ' ';
    start = end + 1;
  }
  return out;
}

namespace detail {

bool icon_shape(Frame frame, std::uint32_t width, std::uint32_t height, const Rect& b) {
  if (b.w < 8 || b.h < 8 || 10 * I64{b.w} > 16 * I64{b.h} || 10 * I64{b.h} > 16 * I64{b.w}) return false;
  I64 samples = 0, dark = 0;
  const I64 x_end = std::min<I64>(I64{b.x} + b.w, width), y_end = std::min<I64>(I64{b.y} + b.h, height);
  for (I64 y = b.y; y < y_end; y += 2) {
    for (I64 x = b.x; x < x_end; x += 2) {
      const Rgb p = pixel_at(frame, width, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      ++samples;
      if (p.r + p.g + p.b < 210) ++dark;
    }
  }
  return samples == 0 || 2 * dark <= samples;
}

namespace {

std::uint32_t bubble_of(const PhoneItem& it) {
  return pack({it.colours.bubble[0], it.colours.bubble[1], it.colours.bubble[2]});
}

// The contact pictures of one screen's items: found beside the items, placed as squares, and the names and icons
// that go with them.
class PicturePlacer {
 public:
  PicturePlacer(std::vector<PhoneItem>& items, Frame frame, std::uint32_t width, std::uint32_t height,
                const PhoneRect& phone)
      : items_(items),
        frame_(frame),
        width_(width),
        height_(height),
        phone_(phone),
        W_(phone.w),
        H_(phone.h),
        px_(phone.x),
        py_(phone.y),
        n_(items.size()),
        prov_(n_),
        own_(n_, false) {}

  void place() {
    find_side_pictures();
    if (std::count_if(prov_.begin(), prov_.end(), [](const auto& p) { return p.has_value(); }) <= 1) {
      return;  // one picture alone is no column of contact pictures
    }
    measure_picture_column();
    find_column_pictures();
    const I64 common = common_offset();
    std::vector<std::optional<Disk>> disks = find_round_pictures();
    place_squares(disks, common);
    drop_items_beyond_phone();
    give_frame_colour();
    find_picture_icons();
    find_names_and_plain_icons();
  }

 private:
  std::uint32_t tone(I64 from, I64 to) const { return edge_tone(frame_, width_, height_, phone_, u32(from), u32(to)); }

  // Side pictures of the items whose bubble is not blue and that have a name or a split text.
  void find_side_pictures() {
    for (std::size_t i = 0; i < n_; ++i) {
      const auto& it = items_[i];
      const Rgb bubble{it.colours.bubble[0], it.colours.bubble[1], it.colours.bubble[2]};
      if (I64{bubble.b} - bubble.r > 100) continue;
      const bool blue = box_is_blue(frame_, width_, height_, as_phone_rect(it.rect));
      if (blue || (!it.split && !it.name)) continue;
      if (const auto s = find_side_picture(frame_, width_, height_, it.rect, pack(bubble), phone_)) {
        prov_[i] = Prov{s->dx, s->dy, s->size};
      }
    }
  }

  // The typical picture and the picture column (the median x of the items with one).
  void measure_picture_column() {
    std::vector<I64> xs;
    std::vector<PhoneAvatar> sizes;  // pixel offsets and sides, far inside 32 bits
    for (std::size_t i = 0; i < n_; ++i) {
      if (!prov_[i]) continue;
      xs.push_back(items_[i].rect.x);
      sizes.push_back({i32(prov_[i]->dx), i32(prov_[i]->dy), u32(prov_[i]->size)});
      own_[i] = true;
    }
    mx_ = base::upper_median(xs);
    sort_by_u32_at8(sizes);
    const PhoneAvatar typical = base::upper_median_of_sorted(sizes);
    typical_ = Prov{typical.dx, typical.dy, typical.size};
    S_ = typical_.size;
  }

  // Items in the picture column: a named or split item takes the typical picture; a short one looks for a round or
  // side picture below its line, and then for the picture block under it.
  void find_column_pictures() {
    for (std::size_t i = 0; i < n_; ++i) {
      if (prov_[i]) continue;
      auto& it = items_[i];
      const I64 x = it.rect.x, y = it.rect.y, h = it.rect.h;
      const std::uint32_t bubble = bubble_of(it);
      if (std::abs(x - mx_) > W_ / 30) continue;
      if (it.split || it.name) {
        prov_[i] = typical_;
        continue;
      }
      if (word_count(it.text) > 4) continue;
      if (const auto d =
              find_disk(frame_, width_, height_, x, y + h, bubble, tone(y, y + 2 * h), i32(S_), -1, i32(2 * S_))) {
        prov_[i] = Prov{d->cx - x + d->d / 2, d->cy - y + d->d / 2, d->d};
      } else if (const auto s = find_side_picture(frame_, width_, height_,
                                                  {it.rect.x, it.rect.y, it.rect.w, u32(2 * h)}, bubble, phone_)) {
        prov_[i] = Prov{s->dx, s->dy, s->size};
      } else {
        continue;
      }
      own_[i] = true;
      it.split.emplace(it.text, std::string());
      const Rect region{u32(x), u32(y + h + h / 5), u32(std::min<I64>(55 * W_ / 100, pos(px_ + W_ - x))),
                        u32(7 * h / 5)};
      const auto block = find_block(frame_, width_, height_, region, bubble, 70);
      if (block && I64{block->w} <= 4 * I64{block->h}) {
        it.picture = OffsetBox{i32(I64{block->x} - x), i32(I64{block->y} - y), block->w, block->h};
      } else {
        it.picture.reset();
      }
    }
  }

  // The common offset of the pictures found for their own item.
  I64 common_offset() const {
    std::vector<I64> offsets;
    for (std::size_t i = 0; i < n_; ++i) {
      if (own_[i] && prov_[i]) offsets.push_back(-prov_[i]->dx);
    }
    return offsets.empty() ? -(S_ / 4) : -base::upper_median(offsets);
  }

  // Round pictures beside every item with a picture, and their typical size (23/20 of the median).
  std::vector<std::optional<Disk>> find_round_pictures() {
    std::vector<std::optional<Disk>> disks(n_);
    std::vector<I64> heights;
    for (std::size_t i = 0; i < n_; ++i) {
      if (!prov_[i]) continue;
      const auto& it = items_[i];
      const I64 x = it.rect.x, y = it.rect.y, h = it.rect.h;
      const I64 l = body_kept(it) && !it.text.empty() ? h / 2 : 11 * h / 10;
      disks[i] = find_disk(frame_, width_, height_, x, y + l, bubble_of(it), tone(y, y + h), i32(S_), -1, i32(2 * S_));
      if (disks[i]) heights.push_back(disks[i]->d);
    }
    any_round_ = !heights.empty();
    D_ = heights.empty() ? 0 : 23 * base::upper_median(heights) / 20;
    return disks;
  }

  // The final squares: round pictures centred at their size, the others at the typical size from their own or the
  // common offset.
  void place_squares(const std::vector<std::optional<Disk>>& disks, I64 common) {
    for (std::size_t i = 0; i < n_; ++i) {
      if (!prov_[i]) continue;
      auto& it = items_[i];
      const I64 x = it.rect.x, y = it.rect.y, h = it.rect.h;
      if (any_round_ && disks[i]) {
        it.avatar = PhoneAvatar{i32(disks[i]->cx - x - D_ / 2), i32(disks[i]->cy - y - D_ / 2), u32(D_)};
        continue;
      }
      const I64 ax = own_[i] ? prov_[i]->dx : common;
      const I64 ay = own_[i] ? prov_[i]->dy - S_ / 2 : (body_kept(it) && !it.text.empty() ? h / 2 : 11 * h / 10);
      it.avatar = PhoneAvatar{i32(ax - S_ - S_ / 10), i32(ay - S_ / 2 - S_ / 10), u32(S_ + 2 * (S_ / 10))};
    }
  }

  // Pictures reaching well beyond the phone take their item with them.
  void drop_items_beyond_phone() {
    std::vector<PhoneItem> kept;
    for (std::size_t i = 0; i < n_; ++i) {
      const auto& it = items_[i];
      if (it.avatar) {
        const I64 top = I64{it.rect.y} + it.avatar->dy, size = it.avatar->size;
        if (top < py_ - size / 6 || top + size > py_ + H_ + size / 6) continue;
      }
      kept.push_back(std::move(items_[i]));
    }
    items_ = std::move(kept);
  }

  // The frame colour goes to the picture item nearest its bubble's edge.
  void give_frame_colour() {
    std::optional<std::size_t> nearest;
    std::optional<BubbleProbe> best;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      auto& it = items_[i];
      if (!it.avatar) continue;
      const auto r = bubble_around(frame_, width_, height_, as_phone_rect(it.rect), bubble_of(it), phone_);
      it.colours.frame_present = 0;
      it.colours.frame = {};
      if (r && (!best || r->distance < best->distance)) {
        best = r;
        nearest = i;
      }
    }
    if (nearest) {
      items_[*nearest].colours.frame_present = 1;
      items_[*nearest].colours.frame = bytes_of(best->colour);
    }
  }

  std::optional<OffsetBox> icon_in(const PhoneItem& it, const Rect& region, bool usable) const {
    const auto b = find_block(frame_, width_, height_, region, bubble_of(it), 40);
    if (!usable || !b || !icon_shape(frame_, width_, height_, *b)) return std::nullopt;
    return OffsetBox{i32(I64{b->x} - it.rect.x), i32(I64{b->y} - it.rect.y), b->w, b->h};
  }

  // Icons at the right of the picture items.
  void find_picture_icons() {
    for (auto& it : items_) {
      if (!it.avatar) continue;
      const I64 y = it.rect.y, h = it.rect.h;
      const I64 hh = it.split && it.split->second.empty() ? h : h / 2;
      const Rect region{u32(px_ + 4 * W_ / 5), u32(pos(y - hh / 4)), u32(pos(W_ - 4 * W_ / 5 - W_ / 10)),
                        u32(hh + hh / 4)};
      it.icon = icon_in(it, region, true);
    }
  }

  // Names (a picture item's split text becomes its name and text), and the icons of the items without a picture
  // (a leading word of less than two letters or digits is the icon's reading).
  void find_names_and_plain_icons() {
    for (auto& it : items_) {
      it.colours.own = false;
      it.header = false;
      const I64 x = it.rect.x, y = it.rect.y, h = it.rect.h;
      if (it.avatar) {
        if (it.split) {
          it.name = std::move(it.split->first);
          it.text = std::move(it.split->second);
          it.split.reset();
          if (text::trim(*it.name).empty()) it.name.reset();
        }
        it.colours.centred = false;
        continue;
      }
      it.name.reset();
      it.colours.centred = true;
      const auto words = text::split_whitespace(it.text);
      Rect region;
      bool usable = true;
      if (words.size() >= 2 && text::count_chars(words[0], text::is_alnum) < 2) {
        std::string rest;
        for (std::size_t k = 1; k < words.size(); ++k) {
          if (!rest.empty()) rest += ' ';
          rest += words[k];
        }
        it.text = std::move(rest);
        region = {u32(std::max<I64>(pos(x - h / 2), px_)), u32(pos(y - h / 4)), u32(2 * h), u32(h + h / 2)};
      } else {
        region = {u32(std::max<I64>(pos(x - 2 * h), px_)), u32(pos(y - h / 4)), u32(2 * h - 3), u32(h + h / 2)};
        usable = x > px_ + 3 * h / 2;
      }
      it.icon = icon_in(it, region, usable);
    }
  }

  std::vector<PhoneItem>& items_;
  const Frame frame_;
  const std::uint32_t width_, height_;
  const PhoneRect& phone_;
  const I64 W_, H_, px_, py_;  // the phone's size and corner
  const std::size_t n_;        // the items before any is dropped
  std::vector<std::optional<Prov>> prov_;
  std::vector<bool> own_;  // the picture was found for the item itself
  I64 mx_ = 0;             // the picture column
  Prov typical_;
  I64 S_ = 0;  // the typical picture's side
  bool any_round_ = false;
  I64 D_ = 0;  // the round pictures' side
};

}  // namespace

void place_pictures(std::vector<PhoneItem>& items, Frame frame, std::uint32_t width, std::uint32_t height,
                    const PhoneRect& phone) {
  PicturePlacer(items, frame, width, height, phone).place();
}

}  // namespace detail

namespace detail {

ScreenWords read_screen_words(const ocr::OcrEngines& engines, Frame frame, std::uint32_t width, std::uint32_t height,
                              const PhoneRect& phone) {
  ScreenWords out;
  if (!detail::frame_fits(frame, width, height) || width == 0 || height == 0 || !engines.recognizer) return out;
  const double fw = width, fh = height;
  auto crop = ocr::crop_area(frame.data(), frame.size(), width, height, phone.x / fw, phone.y / fh, phone.w / fw,
                             phone.h / fh);
  if (!crop) return out;
  auto first = ocr::read_area_text(engines, *crop);
  if (!first) return out;
  out.read = true;
  out.crop_width = crop->width;
  out.crop_height = crop->height;
  std::vector<ocr::OcrWord>& words = out.words;
  words = std::move(first->words);

  // A screen with blue bubbles is read a second time, prepared for dark text on light.
  const I64 x_end = std::min<I64>(I64{phone.x} + phone.w, width), y_end = std::min<I64>(I64{phone.y} + phone.h, height);
  I64 samples = 0, blue = 0;
  for (I64 y = phone.y; y < y_end; y += 6) {
    for (I64 x = phone.x; x < x_end; x += 6) {
      const Rgb p = pixel_at(frame, width, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      ++samples;
      if (I64{p.b} - p.r > 100) ++blue;
    }
  }
  if (samples > 0 && blue * 50 >= samples) {
    auto second = ocr::recognize_words_prepared(*engines.recognizer, *crop, ocr::PrepMode::Darkest);
    if (second) {
      const std::size_t first_count = words.size();
      // The second reading numbers its lines from 0 again: its lines go after the first reading's, so that a line
      // of one reading never takes in the words of a line of the other.
      std::uint32_t next_line = 0;
      for (const auto& w : words) next_line = std::max(next_line, w.line + 1);
      for (auto& w : *second) {
        if (!has_alnum(w)) continue;
        w.line += next_line;
        const bool clash =
            std::any_of(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(first_count),
                        [&](const ocr::OcrWord& f) { return overlaps(w, f); });
        if (!clash) words.push_back(std::move(w));
      }
    }
  }

  double m = 10;
  if (!words.empty()) {
    std::vector<std::uint32_t> hs;
    for (const auto& w : words) hs.push_back(w.h);
    const std::uint32_t h = base::upper_median(hs);
    m = h < 7 ? 6 : h;
  }
  const auto angles = line_angles(words, m);
  out.tilt = angles.size() < 2 ? 0.0 : base::upper_median_of_sorted(angles);

  if (std::getenv("QRV_DISK_DEBUG") != nullptr) {
    std::fprintf(stderr, "[phone] lines turned %.2f\u00b0\n", out.tilt);
    for (const auto& w : words) {
      std::fprintf(stderr, "[word] %s line %u at (%u, %u, %u, %u)\n", w.text.c_str(), w.line, w.x, w.y, w.w, w.h);
    }
  }
  return out;
}

std::vector<PhoneItem> screen_items(ScreenWords&& read, Frame frame, std::uint32_t width, std::uint32_t height,
                                    const PhoneRect& phone, const PhoneRect& screen) {
  std::vector<PhoneItem> items;
  if (!read.read || !detail::frame_fits(frame, width, height)) return items;
  std::vector<ocr::OcrWord>& words = read.words;
  if (std::abs(read.tilt) < 1.0) join_row_lines(words);
  // Items near the crop's top and bottom edges are cut-off lines; the rest move to frame pixels.
  for (auto& it : group_words(words, read.crop_width, read.crop_height)) {
    if (!(it.rect.y > 4 && I64{it.rect.y} + it.rect.h + 4 < read.crop_height)) continue;
    it.rect.x = u32(I64{it.rect.x} + phone.x);
    it.rect.y = u32(I64{it.rect.y} + phone.y);
    it.colours = piece_colours(frame, width, height, as_phone_rect(it.rect), screen);
    items.push_back(std::move(it));
  }

  for (auto& it : items) {
    if (it.header) continue;
    const std::string lower = text::to_lower(it.text);
    if (lower.size() >= 7 && lower.starts_with("map pin")) {
      it.colours.pin = true;
      it.colours.centred = false;
      it.colours.own = false;
    }
  }

  detail::place_pictures(items, frame, width, height, screen);

  // Pictures inside the text.
  const I64 W = screen.w, H = phone.h;
  const I64 s = W / 20 < 9 ? 8 : W / 20;
  for (auto& it : items) {
    if (it.header || it.colours.centred) continue;
    const I64 x = it.rect.x, y = it.rect.y;
    const I64 left = x <= 2 ? 0 : x - 2, top = y <= 2 ? 0 : y - 2;
    const I64 right = std::min<I64>(x + it.rect.w + 3 * s, I64{screen.x} + (it.avatar ? 4 * W / 5 : W - 4));
    const ocr::PixelRect box{u32(left), u32(top), u32(pos(right - left)), u32(I64{it.rect.h} + s + 4)};
    const chat::Rgb8 bg{it.colours.bubble[0], it.colours.bubble[1], it.colours.bubble[2]};
    const chat::Rgb8 fg{it.colours.ink[0], it.colours.ink[1], it.colours.ink[2]};
    it.boxes.clear();
    for (const auto& b : chat::find_icons(frame.data(), frame.size(), width, height, box, bg, fg, u32(s))) {
      it.boxes.push_back({b.x, b.y, b.w, b.h});
    }
  }

  // Small lines just under the title go.
  const auto title = std::find_if(items.begin(), items.end(), [](const PhoneItem& it) { return it.header; });
  if (title != items.end()) {
    const I64 ty = title->rect.y, th = title->rect.h;
    std::erase_if(items, [&](const PhoneItem& it) {
      const I64 y = it.rect.y;
      return !it.header && !it.split && ty + th <= y && y < ty + th + 13 * th / 10 && 5 * I64{it.rect.h} < 8 * th;
    });
  }

  // The title line, with a round picture right of it.
  const bool pictured = std::any_of(items.begin(), items.end(),
                                    [](const PhoneItem& it) { return it.avatar && !it.header; });
  if (!items.empty() && !pictured) {
    auto& f = items.front();
    if (I64{f.rect.y} < I64{phone.y} + H / 9 && !f.split && word_count(f.text) <= 5) {
      f.header = true;
      if (!f.avatar) {
        const I64 fx = f.rect.x, fy = f.rect.y, fw2 = f.rect.w, fh2 = f.rect.h;
        const std::uint32_t bubble = pack({f.colours.bubble[0], f.colours.bubble[1], f.colours.bubble[2]});
        const auto d = find_disk(frame, width, height, fx + fw2, fy + fh2 / 2, bubble,
                                 edge_tone(frame, width, height, screen, u32(fy), u32(fy + fh2)),
                                 i32(2 * std::max<I64>(fh2, 10)), 1, i32(pos(I64{screen.x} + W - (fx + fw2))));
        if (d) f.avatar = PhoneAvatar{i32(d->cx - fx - 23 * d->d / 40), i32(d->cy - fy - 23 * d->d / 40),
                                      u32(23 * d->d / 20)};
      }
    }
  }

  for (auto& it : items) {
    if (it.header || it.colours.centred || it.avatar) continue;
    const std::uint32_t bubble = pack({it.colours.bubble[0], it.colours.bubble[1], it.colours.bubble[2]});
    const I64 y = it.rect.y;
    it.outline = find_bubble_outline(frame, width, height, it.rect, bubble,
                                     edge_tone(frame, width, height, screen, u32(y), u32(y + it.rect.h)), screen);
  }

  for (auto& it : items) {
    it.text = fix_zero_ok(it.text);
    if (it.split) {
      it.split->first = fix_zero_ok(it.split->first);
      it.split->second = fix_zero_ok(it.split->second);
    }
  }
  return items;
}

}  // namespace detail

PhoneRead read_screen_items(const ocr::OcrEngines& engines, Frame frame, std::uint32_t width, std::uint32_t height,
                            const PhoneRect& phone) {
  detail::ScreenWords words = detail::read_screen_words(engines, frame, width, height, phone);
  PhoneRead out;
  out.tilt = words.tilt;
  out.items = detail::screen_items(std::move(words), frame, width, height, phone, phone);
  return out;
}

}  // namespace phone
