// The phone screen reader and the engine pass's reading on a scripted recogniser: the crop, the blue second read, the
// tilt, the debug lines, the edge filter, map pins, the title and the lines under it, the Ok repair, the turn band
// with the choice between the first and the turned read, the pictures of a turned read without corners, and a phone
// rectangle reaching past the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

#include "ocr/prepare.h"
#include "paint.h"
#include "phone/screen_read.h"
#include "phone/screen_reader.h"

namespace {

using phone::Rgb;
using phone_test::Paint;

constexpr Rgb kScreen{235, 235, 235};
const phone::PhoneRect kPhone{50, 50, 300, 600};

ocr::RgbaPicture crop_of(const Paint& p, const phone::PhoneRect& r) {
  return *ocr::crop_area(p.px.data(), p.px.size(), p.w, p.h, double(r.x) / p.w, double(r.y) / p.h, double(r.w) / p.w,
                         double(r.h) / p.h);
}

// Words by preparation mode of the original crop (0 or 3); `other` for any other picture (the turned copy).
struct Script {
  std::vector<ocr::OcrWord> mode0, mode3, other;
};

class ScriptedRecognizer : public ocr::Recognizer {
 public:
  ScriptedRecognizer(const ocr::RgbaPicture& crop, Script script) : script_(std::move(script)) {
    for (const auto mode : {ocr::PrepMode::Brightest, ocr::PrepMode::Darkest}) {
      prepared_.push_back(ocr::prepare_for_recognizer(crop, mode, max_side()).rgba);
    }
  }
  ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t, std::uint32_t) const override {
    // On a grey screen both preparations give the same picture: it counts as the first read's.
    const std::vector<ocr::OcrWord>* words = &script_.other;
    if (std::equal(bgra.begin(), bgra.end(), prepared_[0].begin(), prepared_[0].end())) {
      words = &script_.mode0;
    } else if (std::equal(bgra.begin(), bgra.end(), prepared_[1].begin(), prepared_[1].end())) {
      words = &script_.mode3;
      ++mode3_calls;
    }
    std::vector<ocr::RecognizedWord> out;
    for (const auto& w : *words) out.push_back({w.text, double(w.x), double(w.y), double(w.w - 1), double(w.h - 1), w.line});
    return out;
  }
  std::uint32_t max_side() const override { return 4000; }
  ocr::LinesResult recognize_lines(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
    return std::vector<ocr::RecognizedLine>{};
  }
  bool is_ready() const override { return true; }
  mutable int mode3_calls = 0;

 private:
  Script script_;
  std::vector<std::vector<std::uint8_t>> prepared_;
};

// A dark frame with the light screen; a few grey marks so that prepared and turned pictures differ.
Paint screen_frame() {
  Paint p(400, 700, {30, 30, 30});
  p.rect(kPhone.x, kPhone.y, kPhone.w, kPhone.h, kScreen);
  p.rect(70, 640, 30, 5, {120, 120, 120});
  return p;
}

struct Reader {
  Paint frame = screen_frame();
  ocr::OcrEngines engines;
  const ScriptedRecognizer* rec = nullptr;
  void script(Script s, const phone::PhoneRect& r = kPhone) {
    auto owned = std::make_unique<ScriptedRecognizer>(crop_of(frame, r), std::move(s));
    rec = owned.get();
    engines.recognizer = std::move(owned);
    engines.is_secondary = true;  // one pass, so the script's words come back as they are
  }
  phone::PhoneRead read(const phone::PhoneRect& r = kPhone) {
    return phone::read_screen_items(engines, frame.px, frame.w, frame.h, r);
  }
};

ocr::OcrWord w(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t line, std::uint32_t width = 60,
               std::uint32_t h = 20) {
  return {std::move(text), x, y, width, h, line, 0};
}

std::vector<ocr::OcrWord> sentence(std::uint32_t y, std::uint32_t line, std::uint32_t x = 20) {
  return {w("Where", x, y, line), w("are", x + 70, y, line), w("you", x + 140, y, line)};
}

TEST(ScreenReader, SmallCropGivesNothing) {
  Reader r;
  r.script({sentence(100, 1), {}, {}});
  const auto read = r.read({50, 50, 7, 600});
  EXPECT_TRUE(read.items.empty());
  EXPECT_EQ(read.tilt, 0.0);
}

TEST(ScreenReader, BlueSecondRead) {
  // 50 x 100 samples of every 6th pixel: 100 blue samples are 2 %, 99 are 1.98 % (under 2 %).
  for (const int blue : {99, 100}) {
    Reader r;
    for (int i = 0; i < blue; ++i) r.frame.set(kPhone.x + 6 * (i % 50), kPhone.y + 6 * (60 + i / 50), {20, 60, 200});
    auto first = sentence(100, 1);
    // Touching the first read's "you" (x 160..219) on its right edge: kept; one pixel over "Where": dropped.
    const std::vector<ocr::OcrWord> second = {w("today", 220, 100, 1), w("Here", 79, 100, 1, 20)};
    r.script({first, second, {}});
    const auto read = r.read();
    EXPECT_EQ(r.rec->mode3_calls, blue == 100 ? 1 : 0) << blue;
    ASSERT_EQ(read.items.size(), 1u) << blue;
    EXPECT_EQ(read.items[0].text, blue == 100 ? "Where are you today" : "Where are you") << blue;
  }
}

TEST(ScreenReader, SecondReadLinesFollowTheFirstReadsLines) {
  // Both readings number their lines from 0: the blue bubble's line of the second reading stays a line of its own
  // instead of joining the first reading's line of the same number far above it.
  Reader r;
  for (int i = 0; i < 100; ++i) r.frame.set(kPhone.x + 6 * (i % 50), kPhone.y + 6 * (60 + i / 50), {20, 60, 200});
  const std::vector<ocr::OcrWord> second = {w("On", 150, 300, 1, 30), w("my", 190, 300, 1, 30),
                                            w("way", 230, 300, 1, 40)};
  r.script({sentence(100, 1), second, {}});
  const auto read = r.read();
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0].text, "Where are you");
  EXPECT_EQ(read.items[1].text, "On my way");
}

TEST(ScreenReader, LinesOfOneRowJoinInColumnOrder) {
  // A reading that cuts one row into lines: "Wher" (line 1), "you at?" (line 2) and "are" (line 3) read as one row.
  {
    Reader r;
    r.script(
        {{w("Where", 20, 100, 1), w("you", 160, 100, 2), w("at?", 230, 100, 2, 40), w("are", 90, 100, 3)}, {}, {}});
    const auto read = r.read();
    ASSERT_EQ(read.items.size(), 1u);
    EXPECT_EQ(read.items[0].text, "Where are you at?");
  }
  // m = 20: middles 10 apart are one row, 11 apart two; words over the same columns never share a row.
  struct Case {
    std::uint32_t dy, x;
    const char* text;
  };
  for (const Case& c : {Case{10, 20, "Where are"}, Case{11, 20, "are Where"}, Case{0, 60, "are Where"}}) {
    Reader r;
    r.script({{w("are", 90, 100, 1), w("Where", c.x, 100 + c.dy, 2)}, {}, {}});
    const auto read = r.read();
    ASSERT_EQ(read.items.size(), 1u) << c.dy << " " << c.x;
    EXPECT_EQ(read.items[0].text, c.text) << c.dy << " " << c.x;
  }
}

TEST(ScreenReader, TiltFromLines) {
  // m = 20: centres 78 apart (3.9 m) give no angle, 80 (4 m) give one; one line alone still gives 0.
  struct Case {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // (dx, dy) of each two-word line
    double tilt;
  };
  const double a8 = std::atan2(8.0, 80.0) * 57.29577951308232;
  for (const auto& c : {Case{{{78, 8}, {78, 8}}, 0.0}, Case{{{80, 8}}, 0.0}, Case{{{80, 8}, {100, 4}}, a8},
                        Case{{{100, 4}, {80, 8}, {78, 30}}, a8}}) {
    std::vector<ocr::OcrWord> words;
    std::uint32_t y = 100, line = 1;
    for (const auto& [dx, dy] : c.lines) {
      words.push_back(w("Hello", 20, y, line, 40));
      words.push_back(w("world", 20 + dx, y + dy, line, 40));
      y += 100;
      ++line;
    }
    Reader r;
    r.script({words, {}, {}});
    EXPECT_DOUBLE_EQ(r.read().tilt, c.tilt) << c.lines.size();
  }
}

TEST(ScreenReader, LevelLineOfMixedLetterShapes) {
  // One baseline at y 120, lower-case band 12 px high, capitals and descenders reaching 4 px (m = 16): every word's
  // band middle is 114 whatever its box, and a line from a capitalised word to a short one is level (its box
  // middles alone differ by 2 px over 100, a 1.1 degree slant).
  struct Case {
    const char* text;
    std::uint32_t y, h;
  };
  const double m = 16;
  // A comma or semicolon after a word reaches below the baseline as a descender does ("now" read as "no,").
  for (const auto& c : {Case{"now", 108, 12}, Case{"On", 104, 16}, Case{"my", 108, 16}, Case{"Bring", 104, 20},
                        Case{"9:41", 104, 16}, Case{"caf\u00e9", 104, 16}, Case{"no,", 108, 16},
                        Case{"Hi;", 104, 20}}) {
    EXPECT_DOUBLE_EQ(phone::band_middle(w(c.text, 0, c.y, 1, 40, c.h), m), 114.0) << c.text;
  }
  const ocr::OcrWord on = w("On", 20, 104, 1, 30, 16), now = w("now", 120, 108, 1, 30, 12),
                     no = w("no,", 120, 108, 1, 30, 16);
  for (const ocr::OcrWord* right : {&now, &no}) {
    const auto angle = phone::line_angle({&on, right}, m);
    ASSERT_TRUE(angle) << right->text;
    EXPECT_DOUBLE_EQ(*angle, 0.0) << right->text;
  }
}

TEST(ScreenReader, DebugLinesWithAnEmptyValue) {
  Reader r;
  r.script({sentence(100, 1), {}, {}});
  ::setenv("QRV_DISK_DEBUG", "", 1);
  testing::internal::CaptureStderr();
  r.read();
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("QRV_DISK_DEBUG");
  EXPECT_NE(err.find("[phone] lines turned 0.00\u00b0"), std::string::npos) << err;
  EXPECT_NE(err.find("[word] Where line 1 at (20, 100, 60, 20)"), std::string::npos) << err;
}

TEST(ScreenReader, EdgeFilterPinsAndRepair) {
  for (const std::uint32_t top : {4u, 5u}) {
    Reader r;
    r.script({sentence(top, 1), {}, {}});
    EXPECT_EQ(r.read().items.size(), top == 4 ? 0u : 1u) << top;
  }
  Reader r;
  r.script({{w("Where", 20, 200, 1), w("are", 90, 200, 1), w("you", 160, 200, 1), w("Map", 20, 300, 2),
             w("pin", 90, 300, 2), w("34", 160, 300, 2), w("meet", 20, 400, 3), w("me", 90, 400, 3),
             w("there", 160, 400, 3), w("0k.", 230, 400, 3)},
            {},
            {}});
  const auto read = r.read();
  ASSERT_EQ(read.items.size(), 3u);
  EXPECT_EQ(read.items[0].rect, (phone::Rect{70, 250, 200, 20})) << "frame pixels";
  EXPECT_FALSE(read.items[0].colours.pin);
  EXPECT_EQ(read.items[1].text, "Map pin 34");
  EXPECT_TRUE(read.items[1].colours.pin);
  EXPECT_FALSE(read.items[1].colours.own);
  EXPECT_EQ(read.items[2].text, "meet me there Ok.");
}

TEST(ScreenReader, TitleAndLinesUnderIt) {
  // Title at crop y 20 (H/9 = 66; grouping marks lines above H/8 = 75 already), 20 high: lines starting 0..25 below its bottom and lower than 32 px go (closer
  // than 16 px they join the title's group).
  struct Case {
    std::uint32_t title_y;
    std::uint32_t line_y;
    bool title;
    bool kept;
  };
  for (const auto& c : {Case{20, 60, true, false}, Case{20, 66, true, true}, Case{80, 124, false, true}}) {
    Reader r;
    r.script({{w("Lamar", 100, c.title_y, 1), w("Online", 40, c.line_y, 2), w("now", 110, c.line_y, 2),
               w("Where", 20, 300, 3), w("are", 90, 300, 3), w("you", 160, 300, 3)},
              {},
              {}});
    const auto read = r.read();
    ASSERT_FALSE(read.items.empty());
    EXPECT_EQ(read.items[0].header, c.title) << c.title_y << " " << c.line_y;
    EXPECT_EQ(read.items.size(), c.kept ? 3u : 2u) << c.title_y << " " << c.line_y;
  }
}

TEST(ScreenReader, FixZeroOk) {
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"0k.", "Ok."}, {"0kay!", "Okay!"}, {"a 0K, b", "a OK, b"}, {"0k0 10k", "0k0 10k"}, {"a  0k", "a  Ok"}}) {
    EXPECT_EQ(phone::fix_zero_ok(in), out) << in;
  }
}

TEST(ScreenReader, IconShape) {
  Paint p(100, 100, {200, 200, 200});
  EXPECT_TRUE(phone::detail::icon_shape(p.px, p.w, p.h, {10, 10, 8, 12}));
  EXPECT_FALSE(phone::detail::icon_shape(p.px, p.w, p.h, {10, 10, 8, 13}));
  p.rect(10, 10, 20, 20, {40, 40, 40});
  EXPECT_FALSE(phone::detail::icon_shape(p.px, p.w, p.h, {10, 10, 20, 20})) << "mostly dark";
}

// Two lines whose right words sit `dy` lower over 100 px: a tilt of atan(dy / 100).
std::vector<ocr::OcrWord> slanted(double dy, std::size_t lines) {
  std::vector<ocr::OcrWord> out;
  for (std::size_t i = 0; i < lines; ++i) {
    const auto y = static_cast<std::uint32_t>(100 + 60 * i);
    out.push_back(w("Where", 20, y, static_cast<std::uint32_t>(i + 1), 40));
    out.push_back(w("there", 120, static_cast<std::uint32_t>(y + dy), static_cast<std::uint32_t>(i + 1), 40));
  }
  return out;
}

TEST(ScreenRead, TurnedReadWinsUnlessTwoShort) {
  struct Case {
    std::size_t first, second;
    bool turned;
  };
  for (const auto& c : {Case{3, 2, true}, Case{3, 1, false}, Case{0, 0, true}}) {
    Reader r;
    Script s;
    s.mode0 = slanted(10, c.first);
    if (c.first == 0) {  // numbers only: no item, but a tilt
      s.mode0 = {w("12", 20, 100, 1, 40), w("34", 120, 110, 1, 40), w("56", 20, 200, 2, 40), w("78", 120, 210, 2, 40)};
    }
    s.other = slanted(0, c.second);
    r.script(std::move(s));
    const auto out = phone::read_phone_screen(r.engines, r.frame.px, r.frame.w, r.frame.h, kPhone);
    EXPECT_NEAR(out.tilt, 5.71, 0.01);
    EXPECT_EQ(out.turned.has_value(), c.turned) << c.first << " " << c.second;
    EXPECT_EQ(out.items.size(), c.turned ? c.second : c.first);
    EXPECT_EQ(out.screen.has_value(), c.turned);
    ASSERT_TRUE(out.quad);
    ASSERT_TRUE(out.read_quad);
    if (c.turned) {
      // The corners turned by -tilt about the rectangle's centre.
      const double t = -out.tilt * 0.017453292519943295, cx = 200, cy = 350;
      const auto p = out.quad->corners[0];
      EXPECT_NEAR(out.read_quad->corners[0].x, cx + (p.x - cx) * std::cos(t) - (p.y - cy) * std::sin(t), 1e-9);
      EXPECT_NEAR(out.read_quad->corners[0].y, cy + (p.x - cx) * std::sin(t) + (p.y - cy) * std::cos(t), 1e-9);
    } else {
      EXPECT_EQ(out.read_quad, out.quad);
    }
  }
}

TEST(ScreenRead, NotTurnedKeepsTheQuad) {
  Reader r;
  r.script({slanted(0, 3), {}, {}});
  const auto out = phone::read_phone_screen(r.engines, r.frame.px, r.frame.w, r.frame.h, kPhone);
  EXPECT_EQ(out.tilt, 0.0);
  EXPECT_FALSE(out.turned);
  EXPECT_EQ(out.read_quad, out.quad);
  ASSERT_TRUE(out.screen);
  EXPECT_EQ(out.items.size(), 3u);
}

TEST(ScreenRead, TurnedReadWithoutAQuadSearchesPicturesInTheTurnedPhoneRectangle) {
  // A dim screen (luma under 60) gives no corners. A red 36 px square left of the middle and below it moves, once
  // the picture is turned by -5.71 degrees about the rectangle's centre (200, 350), from its frame centre (250, 480)
  // to about (262.7, 474.4); the sticker is found there, in the turned picture.
  Reader r;
  r.frame.rect(kPhone.x, kPhone.y, kPhone.w, kPhone.h, {59, 59, 59});
  r.frame.rect(232, 462, 36, 36, {220, 40, 40});
  r.script({slanted(10, 3), {}, slanted(0, 3)});
  const auto out = phone::read_phone_screen(r.engines, r.frame.px, r.frame.w, r.frame.h, kPhone);
  EXPECT_NEAR(out.tilt, 5.71, 0.01);
  ASSERT_TRUE(out.turned);
  EXPECT_FALSE(out.quad);
  EXPECT_FALSE(out.read_quad);
  EXPECT_TRUE(out.screen);
  EXPECT_EQ(out.items.size(), 3u);
  ASSERT_EQ(out.stickers.size(), 1u);
  const auto& b = out.stickers[0];
  EXPECT_NEAR(b.x + b.w / 2.0, 262.7, 4.0);
  EXPECT_NEAR(b.y + b.h / 2.0, 474.4, 4.0);
}

TEST(ScreenRead, PhoneRectangleBeyondTheFrame) {
  // The rectangle reaches 150 px past the frame's right edge and 200 px past its bottom: every sample is checked
  // (the sanitizer build reads nothing out of the frame), and the crop holds the part inside the frame.
  const phone::PhoneRect beyond{150, 300, 400, 600};
  for (const bool turn : {false, true}) {
    Reader r;
    r.frame.rect(150, 300, 250, 400, kScreen);
    r.frame.rect(300, 640, 100, 60, {20, 60, 200});  // blue in the corner: the second read runs
    r.script({slanted(turn ? 10 : 0, 3), {}, slanted(0, 3)}, beyond);
    EXPECT_EQ(r.read(beyond).items.size(), 3u) << turn;
    EXPECT_EQ(r.rec->mode3_calls, 1) << turn;
    const auto out = phone::read_phone_screen(r.engines, r.frame.px, r.frame.w, r.frame.h, beyond);
    EXPECT_EQ(out.turned.has_value(), turn);
    EXPECT_EQ(out.items.size(), 3u) << turn;
  }
}

TEST(ScreenRead, TurnBand) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [tilt, turned] : std::vector<std::pair<double, bool>>{
           {1.0, true}, {-1.0, true}, {35.0, true}, {-35.0, true}, {0.999, false}, {35.001, false}, {nan, true}}) {
    EXPECT_EQ(phone::in_turn_band(tilt), turned) << tilt;
  }
}

TEST(TurnPicture, LevelsALineAndKeepsTheRest) {
  // A line through the rectangle's centre descending to the right at 10 degrees comes out level.
  Paint p(400, 400, {255, 255, 255});
  const phone::PhoneRect rect{100, 100, 200, 200};
  const double t = 10 * 0.017453292519943295;
  for (int k = -80; k <= 80; ++k) {
    const double x = 200 + k * std::cos(t), y = 200 + k * std::sin(t);
    p.rect(static_cast<std::int64_t>(std::floor(x)) - 1, static_cast<std::int64_t>(std::floor(y)) - 1, 3, 3, {0, 0, 0});
  }
  p.set(5, 5, {1, 2, 3});  // outside the region
  const auto out = phone::turn_picture(p.px, p.w, p.h, rect, 10.0);
  ASSERT_EQ(out.size(), p.px.size());
  auto dark = [&](int x, int y) { return out[(std::size_t(y) * p.w + x) * 4] < 128; };
  for (const int x : {130, 170, 230, 270}) {
    EXPECT_TRUE(dark(x, 200)) << x;
    EXPECT_FALSE(dark(x, 196)) << x;
    EXPECT_FALSE(dark(x, 204)) << x;
  }
  EXPECT_EQ(out[(5 * 400 + 5) * 4 + 1], 2);
  // A rectangle filling the frame, turned by 30 degrees: the corner (0, 0) samples (31.7, -18.3), outside the frame,
  // and keeps its pixel; the middle row is rewritten from other pixels.
  Paint q(100, 100, {9, 9, 9});
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) q.set(x, y, {std::uint32_t(x) * 2, std::uint32_t(y) * 2, 7});
  }
  const auto edge = phone::turn_picture(q.px, q.w, q.h, {0, 0, 100, 100}, 30.0);
  ASSERT_EQ(edge.size(), q.px.size());
  EXPECT_TRUE(std::equal(edge.begin(), edge.begin() + 4, q.px.begin()));
  const std::size_t middle = (50 * 100 + 20) * 4;
  EXPECT_NE(edge[middle + 1], q.px[middle + 1]);
}

TEST(QuadRect, ClampsAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  phone::PhoneQuad q{{{{10, 20}, {110, 22}, {112, 222}, {12, 220}}}};
  EXPECT_EQ(phone::quad_rect(q), (phone::Rect{11, 21, 100, 200}));
  q = phone::PhoneQuad{{{{nan, -5}, {nan, -5}, {1e12, 10}, {nan, 10}}}};
  EXPECT_EQ(phone::quad_rect(q), (phone::Rect{0, 0, 0, 15}));
}

}  // namespace
