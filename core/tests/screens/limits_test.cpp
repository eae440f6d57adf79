/*
 * Checks that screens::limit_layout brings a ScreenLayout, in place, down to fixed list lengths,
 * value ranges and text forms. The hand-written cases sit at the edges: a list one entry too long,
 * a text of exactly 262144 bytes and one of 262145, a rectangle value on or beyond its bound. For
 * the last test, Gen draws layouts from a seeded generator and expect_within_limits checks what
 * limit_layout made of them, then a second pass must change nothing. The limits are written out
 * here as numbers, so a changed limit has to be changed in the cases, in the checker and, where
 * its sizes no longer cross it, in Gen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "screens/limits.h"
#include "text/text.h"

namespace {

using screens::Rect;
using screens::ScreenLayout;

const std::string kPng = "data:image/png;base64,";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The argument is the length of the whole URL, prefix included: png(262144) is 22 bytes of prefix
// and 262122 of 'A'. It must be at least 22, as the subtraction is unsigned.
std::string png(std::size_t bytes) { return kPng + std::string(bytes - kPng.size(), 'A'); }

TEST(LimitLayout, CutsListsToTheirLengths) {
  ScreenLayout l;
  l.menu.resize(301);
  l.labels.resize(49);
  l.cards.resize(9);
  l.buttons.resize(17);
  // Numbering the entries shows which end is cut: with "299" last after the call, the entry that
  // went was "300", the last one.
  for (std::size_t i = 0; i < l.menu.size(); ++i) l.menu[i].en = std::to_string(i);
  l.player.emplace();
  l.player->en.assign(10, "line");
  l.player->ar.assign(9, "سطر");
  l.cards[0].sub.resize(9);
  l.cards[0].rows.resize(17);
  screens::limit_layout(l);
  EXPECT_EQ(l.menu.size(), 300u);
  EXPECT_EQ(l.menu.back().en, "299");
  EXPECT_EQ(l.labels.size(), 48u);
  EXPECT_EQ(l.cards.size(), 8u);
  EXPECT_EQ(l.buttons.size(), 16u);
  EXPECT_EQ(l.player->en.size(), 8u);
  EXPECT_EQ(l.player->ar.size(), 8u);
  EXPECT_EQ(l.cards[0].sub.size(), 8u);
  EXPECT_EQ(l.cards[0].rows.size(), 16u);
}

// A picture that fails is emptied while its card or line stays in the list; in a list of icons the
// failing entries are taken out instead. The prefix is compared by exact case.
TEST(LimitLayout, PicturesMustBeBoundedPngDataUrls) {
  struct Case {
    std::string pic;
    bool kept;
  };
  const Case cases[] = {
      {kPng, true},                                // exactly the 22-byte prefix
      {png(262144), true},
      {png(262145), false},
      {"data:image/jpeg;base64,/9j/4AAQ", false},
      {"DATA:IMAGE/PNG;BASE64,AAAA", false},
      {"", false},
  };
  for (const auto& c : cases) {
    ScreenLayout l;
    l.cards.resize(1);
    l.cards[0].pic = c.pic;
    l.cards[0].sub.resize(1);
    l.cards[0].sub[0].icon = c.pic;
    screens::limit_layout(l);
    EXPECT_EQ(l.cards[0].pic, c.kept ? c.pic : "") << c.pic.size();
    EXPECT_EQ(l.cards[0].sub[0].icon, c.kept ? c.pic : "") << c.pic.size();
  }

  // ten PNG data URLs and two other texts: the first eight PNG ones, in order
  ScreenLayout l;
  l.menu.resize(1);
  l.cards.resize(1);
  l.cards[0].rows.resize(1);
  std::vector<std::string> icons;
  for (int i = 0; i < 10; ++i) {
    icons.push_back(kPng + std::to_string(i));
    // The two GIFs land at places 2 and 6 of twelve. Cutting to 8 before filtering would leave six
    // PNG icons (0 to 5), so the expected 0 to 7 holds just when the filter runs first.
    if (i == 1 || i == 4) icons.push_back("data:image/gif;base64,R0lG");
  }
  l.menu[0].icons = icons;
  l.cards[0].rows[0].value_icons = icons;
  screens::limit_layout(l);
  std::vector<std::string> want;
  for (int i = 0; i < 8; ++i) want.push_back(kPng + std::to_string(i));
  EXPECT_EQ(l.menu[0].icons, want);
  EXPECT_EQ(l.cards[0].rows[0].value_icons, want);

  // a button icon is only bounded in size; more_icons drops long ones before the cut to 4
  ScreenLayout b;
  b.buttons.resize(2);
  b.buttons[0].icon = std::string(300000, 'x');
  b.buttons[1].icon = "not a data URL";
  // Without the 262145-byte text the list is a, b, y..., c, d, and the cut to 4 drops d. Cutting
  // first would keep a, the long one, b and y..., and end with three.
  b.buttons[0].more_icons = {"a", std::string(262145, 'x'), "b", std::string(262144, 'y'), "c", "d"};
  screens::limit_layout(b);
  // An icon that is too long becomes absent, not an empty string, because a button's icon is
  // optional.
  EXPECT_FALSE(b.buttons[0].icon.has_value());
  EXPECT_EQ(b.buttons[1].icon, "not a data URL");
  EXPECT_EQ(b.buttons[0].more_icons, (std::vector<std::string>{"a", "b", std::string(262144, 'y'), "c"}));
}

// A name that is too long is emptied, not shortened, and its length counts characters, not bytes.
// The colour is judged apart from the name: "Lucia" stays when its colour is dropped. The bad
// colours each break one rule: "12ab9F0" has the right 7 bytes but no "#", "#12ab9G" has a digit
// that is not hex, and the one with a trailing space has 8 bytes.
TEST(LimitLayout, NamesAndNameColours) {
  struct Case {
    std::string name, name_fg;
    std::string want_name, want_fg;
  };
  std::string arabic40, arabic41;
  for (int i = 0; i < 40; ++i) arabic40 += "ب";
  arabic41 = arabic40 + "ب";
  const Case cases[] = {
      {arabic40, "#12ab9F", arabic40, "#12ab9F"},  // 40 characters in 80 bytes stay
      {arabic41, "#12ab9", "", ""},                // 41 characters; 6 bytes
      {"Lucia", "12ab9F0", "Lucia", ""},           // no "#"
      {"Lucia", "#12ab9G", "Lucia", ""},
      {"Lucia", "#12ab9F ", "Lucia", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    ScreenLayout l;
    l.menu.resize(1);
    l.menu[0].name = c.name;
    l.menu[0].name_fg = c.name_fg;
    screens::limit_layout(l);
    EXPECT_EQ(l.menu[0].name, c.want_name);
    EXPECT_EQ(l.menu[0].name_fg, c.want_fg) << c.name_fg;
  }
}

TEST(LimitLayout, RectangleValuesBecomeFiniteWithinMinusOneToTwo) {
  struct Case {
    double in, out;
  };
  // Infinity becomes 0 like NaN, not the nearest bound, so the finite test has to come before the
  // clamping. The bounds 2 and -1 themselves are allowed.
  const Case cases[] = {{2.5, 2}, {-3, -1}, {kInf, 0}, {-kInf, 0}, {kNaN, 0}, {0.25, 0.25}, {2, 2}, {-1, -1}};
  for (const auto& c : cases) {
    ScreenLayout l;
    const Rect r{c.in, c.in, c.in, c.in}, want{c.out, c.out, c.out, c.out};
    l.title = r;
    l.reason = l.buttons_row = l.content_rect = l.buttons_rect = r;
    l.buttons.resize(1);
    l.buttons[0].text_rect = r;
    l.buttons[0].icon_rect = r;
    l.labels.resize(1);
    l.labels[0].rect = r;
    l.cards.resize(1);
    l.cards[0].rect = r;
    l.menu.resize(1);
    l.menu[0].rect = r;
    l.menu[0].line_h = l.menu[0].size = l.reason_line_h = c.in;
    l.player.emplace();
    l.player->rect = r;
    screens::limit_layout(l);
    for (const Rect& got : {l.title, *l.reason, *l.buttons_row, *l.content_rect, *l.buttons_rect,
                            l.buttons[0].text_rect, *l.buttons[0].icon_rect, l.labels[0].rect, l.cards[0].rect,
                            l.menu[0].rect, l.player->rect}) {
      EXPECT_EQ(got, want) << c.in;
    }
    // line heights and sizes are only made finite
    const double finite = std::isfinite(c.in) ? c.in : 0;
    // Here 2.5 stays 2.5 and -3 stays -3, although the same inputs in a rectangle come out as 2
    // and -1.
    EXPECT_EQ(l.menu[0].line_h, finite);
    EXPECT_EQ(l.menu[0].size, finite);
    EXPECT_EQ(l.reason_line_h, finite);
  }
  // absent rectangles stay absent
  ScreenLayout l;
  screens::limit_layout(l);
  EXPECT_FALSE(l.reason || l.buttons_row || l.content_rect || l.buttons_rect || l.player);
}

// ---- random layouts -----------------------------------------------------------------------------------------------

struct Gen {
  std::mt19937_64 rng;
  // Both ends are possible: n(12) gives 0 to 12. The maxima in layout() are picked with that in
  // mind, to reach past the limits.
  std::size_t n(std::size_t max) { return rng() % (max + 1); }
  bool coin() { return rng() & 1; }
  // One draw in eight is NaN, one an infinity, and one a number from -500 to 499 scaled by a power
  // of two between -20 and 19. The other five in eight lie between -1.5 and 2.499, a little past
  // both bounds of a rectangle value.
  double number() {
    switch (rng() % 8) {
      case 0: return kNaN;
      case 1: return coin() ? kInf : -kInf;
      case 2: return std::ldexp(double(rng() % 1000) - 500, int(rng() % 40) - 20);
      default: return double(rng() % 4000) / 1000.0 - 1.5;
    }
  }
  Rect rect() { return {number(), number(), number(), number()}; }
  // The rectangle is wrapped by hand because the two branches of ?: need a common type, which Rect
  // and std::nullopt do not have.
  std::optional<Rect> maybe_rect() { return coin() ? std::optional<Rect>(rect()) : std::nullopt; }
  // Picks 0 and 1 of 100 give the texts around 262144 bytes, kept rare because a layout can hold
  // hundreds of texts. The rest go by pick % 5: 7 gives 2, a name of up to 45 characters. The same
  // mix fills pictures, names and colours, so each field also meets texts meant for another.
  std::string text() {
    const std::uint64_t pick = rng() % 100;
    if (pick == 0) return png(262144 + rng() % 2);  // the longest PNG data URL, or one byte over
    if (pick == 1) return std::string(262144 + rng() % 2, 'x');
    switch (pick % 5) {
      case 0: return kPng + std::string(n(40), 'A');
      case 1: return "data:image/jpeg;base64,AA";
      case 2: {
        std::string s;
        // Mixes two-byte and one-byte characters, so a limit of 40 counted in bytes would differ
        // from one counted in characters.
        for (std::size_t i = n(45); i > 0; --i) s += coin() ? "ش" : "a";
        return s;
      }
      case 3: {
        static const char hex[] = "0123456789abcdefABCDEFgG#";
        std::string s = coin() ? "#" : "";
        // Five to seven digits, with or without "#", put the length on both sides of the 7 bytes a
        // colour needs; g, G and # in the table are the wrong digits. The - 1 leaves out the
        // array's terminating zero.
        for (std::size_t i = 5 + n(2); i > 0; --i) s += hex[rng() % (sizeof hex - 1)];
        return s;
      }
      default: return "";
    }
  }
  std::vector<std::string> texts(std::size_t max) {
    std::vector<std::string> v(n(max));
    for (auto& t : v) t = text();
    return v;
  }

  // The scale sets just the menu and label counts. At 120 they reach 360 and 60, past the limits
  // of 300 and 48; at 8 they stop at 24 and 4, which keeps most rounds quick. The other lists can
  // pass their limits at either scale, such as 12 cards against 8.
  ScreenLayout layout(std::size_t scale) {
    ScreenLayout l;
    l.title = rect();
    l.reason = maybe_rect();
    l.buttons_row = maybe_rect();
    l.content_rect = maybe_rect();
    l.buttons_rect = maybe_rect();
    l.reason_line_h = number();
    l.menu.resize(n(scale * 3));
    for (auto& m : l.menu) {
      m.rect = rect();
      m.icons = texts(12);
      m.name = text();
      m.name_fg = text();
      m.line_h = number();
      m.size = number();
    }
    l.labels.resize(n(scale / 2));
    for (auto& lb : l.labels) lb.rect = rect();
    l.cards.resize(n(12));
    for (auto& c : l.cards) {
      c.rect = rect();
      c.pic = text();
      c.sub.resize(n(12));
      for (auto& s : c.sub) s.icon = text();
      c.rows.resize(n(20));
      for (auto& r : c.rows) r.value_icons = texts(12);
    }
    l.buttons.resize(n(20));
    for (auto& b : l.buttons) {
      b.text_rect = rect();
      if (coin()) b.icon_rect = rect();
      if (coin()) b.icon = text();
      b.more_icons = texts(7);
    }
    if (coin()) {
      l.player.emplace();
      l.player->rect = rect();
      l.player->en = texts(12);
      l.player->ar = texts(12);
    }
    return l;
  }
};

bool in_range(const Rect& r) {
  for (double v : {r.x, r.y, r.w, r.h}) {
    // The finite test is needed for NaN, which is neither below -1 nor above 2 and would otherwise
    // pass.
    if (!std::isfinite(v) || v < -1 || v > 2) return false;
  }
  return true;
}

// rfind with position 0 can match just at the start, so it tests the prefix without searching the
// rest of a long text.
bool is_png(const std::string& s) { return s.size() >= 22 && s.size() <= 262144 && s.rfind(kPng, 0) == 0; }

// The ASSERT macros return from the function they stand in, so this must return void, and a
// failure here ends this check but not the calling test. The text in where names the layout in the
// failure message.
void expect_within_limits(const ScreenLayout& l, const std::string& where) {
  ASSERT_LE(l.menu.size(), 300u) << where;
  ASSERT_LE(l.labels.size(), 48u) << where;
  ASSERT_LE(l.cards.size(), 8u) << where;
  ASSERT_LE(l.buttons.size(), 16u) << where;
  ASSERT_TRUE(in_range(l.title)) << where;
  // Limiting may leave an optional rectangle absent, so absence passes and a present one must be
  // in range.
  for (const auto& r : {l.reason, l.buttons_row, l.content_rect, l.buttons_rect}) {
    ASSERT_TRUE(!r || in_range(*r)) << where;
  }
  ASSERT_TRUE(std::isfinite(l.reason_line_h)) << where;
  for (const auto& m : l.menu) {
    ASSERT_TRUE(in_range(m.rect)) << where;
    ASSERT_LE(m.icons.size(), 8u) << where;
    for (const auto& i : m.icons) ASSERT_TRUE(is_png(i)) << where;
    ASSERT_LE(text::char_count(m.name), 40u) << where;
    ASSERT_TRUE(m.name_fg.empty() || (m.name_fg.size() == 7 && m.name_fg[0] == '#' &&
                                      m.name_fg.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos))
        << where << " " << m.name_fg;
    ASSERT_TRUE(std::isfinite(m.line_h) && std::isfinite(m.size)) << where;
  }
  for (const auto& lb : l.labels) ASSERT_TRUE(in_range(lb.rect)) << where;
  for (const auto& c : l.cards) {
    ASSERT_TRUE(in_range(c.rect)) << where;
    ASSERT_TRUE(c.pic.empty() || is_png(c.pic)) << where;
    ASSERT_LE(c.sub.size(), 8u) << where;
    ASSERT_LE(c.rows.size(), 16u) << where;
    for (const auto& s : c.sub) ASSERT_TRUE(s.icon.empty() || is_png(s.icon)) << where;
    for (const auto& r : c.rows) {
      ASSERT_LE(r.value_icons.size(), 8u) << where;
      for (const auto& i : r.value_icons) ASSERT_TRUE(is_png(i)) << where;
    }
  }
  for (const auto& b : l.buttons) {
    ASSERT_TRUE(in_range(b.text_rect)) << where;
    ASSERT_TRUE(!b.icon_rect || in_range(*b.icon_rect)) << where;
    // No PNG test here, unlike for cards and menu items: a button's icons are limited by length
    // alone.
    ASSERT_TRUE(!b.icon || b.icon->size() <= 262144) << where;
    ASSERT_LE(b.more_icons.size(), 4u) << where;
    for (const auto& i : b.more_icons) ASSERT_LE(i.size(), 262144u) << where;
  }
  if (l.player) {
    ASSERT_TRUE(in_range(l.player->rect)) << where;
    ASSERT_LE(l.player->en.size(), 8u) << where;
    ASSERT_LE(l.player->ar.size(), 8u) << where;
  }
}

TEST(LimitLayout, RandomLayoutsComeOutWithinEveryLimitAndStayThere) {
  Gen gen{std::mt19937_64(138)};
  for (int i = 0; i < 300; ++i) {
    // Rounds 0, 10, 20 and so on use the large scale, 30 of the 300.
    ScreenLayout l = gen.layout(i % 10 == 0 ? 120 : 8);
    const std::string where = "layout " + std::to_string(i);
    screens::limit_layout(l);
    expect_within_limits(l, where);
    // A failed ASSERT inside expect_within_limits has only left that function; without this the
    // loop would go on with a layout already known to be wrong.
    if (HasFatalFailure()) return;
    // a layout within the limits comes out unchanged (NaN is gone, so == holds)
    const ScreenLayout once = l;
    screens::limit_layout(l);
    ASSERT_EQ(l, once) << where;
  }
}

}  // namespace
