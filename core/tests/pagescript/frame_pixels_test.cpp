// The host functions that look at the frame's pixels, called from page code on synthetic frames.
#include "pagescript/frame_pixels.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "pagescript/calls.h"
#include "support.h"

namespace pagescript {
namespace {

using testing_support::frame;
using testing_support::load;

// A page whose "present" calls one host function with the given arguments and answers the host's raw answer.
const char* kProbe = R"(
  pages.add({ id: 'probe', present(f, a) { return globalThis[a.fn](...a.args); } });
  pages.add({ id: 'nan', present(f, a) { return __contrast('[0,0,10,10]', '[255,255,255]', { inf: Infinity, less: -Infinity }[a] ?? NaN); } });
  pages.add({ id: 'frame', present(f, a) { return f[a.fn](...a.args); } });
)";

// Four bytes per pixel, rows packed without padding: in a frame 200 wide, pixel (30, 50) starts at
// byte (50 * 200 + 30) * 4 = 40120. The fourth byte keeps what frame() gave it. Nothing checks x
// and y, so callers must stay inside the frame.
void paint(capture::CapturedFrame& f, std::uint32_t x, std::uint32_t y, int r, int g, int b) {
  std::uint8_t* p = f.pixels.data() + (std::size_t{y} * f.w + x) * 4;
  // The casts keep only the low eight bits, so channel values must be 0 to 255 to arrive
  // unchanged.
  p[0] = static_cast<std::uint8_t>(r);
  p[1] = static_cast<std::uint8_t>(g);
  p[2] = static_cast<std::uint8_t>(b);
}

// The far edges are exclusive: x = 30 with w = 10 paints columns 30 to 39. The whole rectangle
// must lie in the frame, because paint does not clip.
void fill(capture::CapturedFrame& f, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, int r, int g,
          int b) {
  for (std::uint32_t j = y; j < y + h; ++j)
    for (std::uint32_t i = x; i < x + w; ++i) paint(f, i, j, r, g, b);
}

// Gives each test a fresh script runtime holding the three pages of kProbe, so that the host
// functions are reached through page code. The raw functions take rectangles and options as JSON
// text, hence the doubly escaped arguments in the tests.
class FramePixels : public ::testing::Test {
 protected:
  testing_support::RoomyLimits roomy;  // before the runtime, which reads the limits
  PageScripts s = load(kProbe);
  // The host's answer as compact JSON text (a text answer comes back quoted).
  std::string call(const capture::CapturedFrame& f, const std::string& fn, const std::string& args,
                   const char* page = "probe") {
    // args is spliced in as it stands, so it must already be a JSON array. For __run it might be
    // ["[0,0,7,1]","{}"], whose two elements are themselves JSON texts.
    auto arg = json::parse("{\"fn\":\"" + fn + "\",\"args\":" + args + "}");
    EXPECT_TRUE(arg) << args;
    return json::to_string(call_page_function(s, page, "present", f, nullptr, *arg));
  }
  // The text answer itself.
  std::string text(const capture::CapturedFrame& f, const std::string& fn, const std::string& args) {
    auto arg = json::parse("{\"fn\":\"" + fn + "\",\"args\":" + args + "}");
    auto v = call_page_function(s, "probe", "present", f, nullptr, *arg);
    // An answer of another type becomes a marker text that matches no expected answer and shows
    // the real value in the failure message.
    if (!v.is_string()) return "<not a text: " + json::to_string(v) + ">";
    return *v.as_string();
  }
};

TEST_F(FramePixels, RectanglesAreFittedToTheFrame) {
  auto f = frame(1920, 1080);
  fill(f, 0, 0, 1920, 1080, 255, 255, 255);
  struct Case {
    const char* rect;
    const char* answer;
  };
  // Clipping, in numbers: x -50 with w 100 leaves columns 0 to 49, so 50 pixels; x 1900 with w 50
  // leaves 20 columns by 20 rows, so 400. With x 10.9 and w 5.2 the right edge is 16.1, and
  // columns 10 to 15 count. A rectangle that is unusable or wholly outside gives a text with
  // "count" first, and the comparison depends on that order.
  for (const Case& c : {
           Case{R"({"x":-50,"y":10,"w":100,"h":1})", R"({"box":{"h":1,"w":50,"x":0,"y":10},"count":50,"median":null})"},
           Case{R"({"x":1900,"y":0,"w":50,"h":20})", R"({"box":{"h":20,"w":20,"x":1900,"y":0},"count":400,"median":null})"},
           Case{R"({"x":1920,"y":0,"w":50,"h":20})", R"({"count":0,"box":null,"median":null})"},
           Case{R"({"x":10.9,"y":0,"w":5.2,"h":1})", R"({"box":{"h":1,"w":6,"x":10,"y":0},"count":6,"median":null})"},
           Case{R"([0,0,10,10])", R"({"box":{"h":10,"w":10,"x":0,"y":0},"count":100,"median":null})"},
           Case{R"({"x":0,"y":0,"w":10})", R"({"count":0,"box":null,"median":null})"},
           Case{R"(null)", R"({"count":0,"box":null,"median":null})"},
       }) {
    // Serialising the rectangle as a JSON string escapes its quotes for the argument list. The
    // empty options set no rule, so every pixel passes and the count equals the clipped area.
    EXPECT_EQ(text(f, "__pixels", std::string("[") + json::to_string(json::Value(c.rect)) + ",\"{}\"]"), c.answer)
        << c.rect;
  }
}

TEST_F(FramePixels, StepsSampleAGrid) {
  auto f = frame(200, 200);
  fill(f, 0, 0, 200, 200, 255, 255, 255);
  struct Case {
    const char* opts;
    int count;
  };
  // 10 x 1 area: step 3 samples columns 0, 3, 6, 9; step 100 counts as 64
  for (const Case& c : {Case{R"({"step":0})", 10}, Case{R"({"step":3})", 4}, Case{R"({})", 10}, Case{R"({"step":100})", 1}}) {
    // The box reaches from the first to the last sampled pixel that passes, not to the end of the
    // last step. Columns 0, 3, 6 and 9 therefore still give width 10, while the single sample at
    // column 0 gives width 1. Step 0 behaves like step 1.
    EXPECT_EQ(text(f, "__pixels", std::string(R"(["[0,0,10,1]",)") + json::to_string(json::Value(c.opts)) + "]"),
              R"({"box":{"h":1,"w":)" + std::string(c.count == 10 ? "10" : c.count == 4 ? "10" : "1") +
                  R"(,"x":0,"y":0},"count":)" + std::to_string(c.count) + R"(,"median":null})")
        << c.opts;
  }
  // Step 100 becomes 64, so columns 0, 64, 128 and 192 are sampled: four pixels, and a box 193
  // wide.
  EXPECT_EQ(call(f, "__pixels", R"(["[0,0,200,1]","{\"step\":100}"])"),
            R"("{\"box\":{\"h\":1,\"w\":193,\"x\":0,\"y\":0},\"count\":4,\"median\":null}")");
}

TEST(PixelTest, TheRuleOfTheOptions) {
  struct Case {
    const char* opts;
    int r, g, b;
    bool passes;
  };
  // Limits are inclusive. Without "tol" a channel may differ from "near" by 24: 239 against 215
  // passes, 240 does not. "rg" is signed: 100 - 80 = 20 passes, 80 - 100 = -20 fails. A reversed
  // range such as [255,0] admits nothing, and "tol" without "near" restricts nothing.
  for (const Case& c : {
           Case{R"({"bright":[225,255],"spread":[0,40]})", 230, 235, 240, true},
           Case{R"({"bright":[225,255],"spread":[0,40]})", 230, 235, 190, false},
           Case{R"({"near":[215,48,56]})", 239, 72, 80, true},
           Case{R"({"near":[215,48,56]})", 240, 48, 56, false},
           Case{R"({"near":[215,48,56],"tol":0})", 215, 48, 56, true},
           Case{R"({"near":[215,48,56],"tol":0})", 216, 48, 56, false},
           Case{R"({"rg":[20,255]})", 100, 80, 0, true},
           Case{R"({"rg":[20,255]})", 80, 100, 0, false},
           Case{R"({"r":[255,0]})", 128, 0, 0, false},
           Case{R"({"tol":0})", 1, 2, 3, true},
       }) {
    // The parser and the rule are called directly here, with no frame or page code between them.
    auto opts = read_px_opts(c.opts);
    ASSERT_TRUE(opts) << c.opts;
    EXPECT_EQ(pixel_matches(opts->rule, c.r, c.g, c.b), c.passes) << c.opts << " " << c.r << "," << c.g << "," << c.b;
  }
  // A fractional bound makes the whole options text unreadable; it is not rounded.
  EXPECT_FALSE(read_px_opts(R"({"r":[0.5,255]})"));
}

TEST_F(FramePixels, CountsBoxesAndMedians) {
  auto f = frame(200, 200);
  fill(f, 30, 50, 10, 4, 250, 250, 250);
  // The backslashes are literal characters in this raw string, because the options end up as a
  // JSON string inside the argument array.
  const std::string rule = R"(\"bright\":[200,255])";
  EXPECT_EQ(text(f, "__pixels", R"(["[0,0,100,100]","{)" + rule + R"(}"])"),
            R"({"box":{"h":4,"w":10,"x":30,"y":50},"count":40,"median":null})");
  // Sampling starts at the area's corner, so rows 0, 3, ... 51 are read and only row 51 meets the
  // block in rows 50 to 53. Columns 30, 33, 36 and 39 pass, which makes four pixels in a box 10
  // wide and 1 high.
  EXPECT_EQ(text(f, "__pixels", R"(["[0,0,100,100]","{)" + rule + R"(,\"step\":3}"])"),
            R"({"box":{"h":1,"w":10,"x":30,"y":51},"count":4,"median":null})");
  // nothing passes: the computed answer, members sorted
  EXPECT_EQ(text(f, "__pixels", R"(["[100,100,50,50]","{)" + rule + R"(}"])"),
            R"({"box":null,"count":0,"median":null})");
  auto g = frame(4, 1);
  // Reds are 10, 20, 30, 40 and greens 40, 39, 38, 37. Each channel is sorted by itself and an
  // even count takes the upper middle value, giving red 30 and green 39, a pair that no single
  // pixel has.
  for (int i = 0; i < 4; ++i) paint(g, i, 0, 10 * (i + 1), 40 - i, 7);
  EXPECT_EQ(text(g, "__pixels", R"(["[0,0,4,1]","{\"median\":true}"])"),
            R"({"box":{"h":1,"w":4,"x":0,"y":0},"count":4,"median":{"b":7,"g":39,"r":30}})");
}

TEST_F(FramePixels, RunsAndBlobs) {
  auto f = frame(120, 3);
  const char* rows[] = {"0110", "0000", "1101"};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      if (rows[y][x] == '1') paint(f, 100 + x, y, 255, 255, 255);
  const std::string bright = R"(\"bright\":[200,255])";
  // Each row answers the start and length of its longest run, the start counted in frame columns.
  // "1101" at column 100 gives [100,2]; a row with no passing pixel gives [0,0], not the area's
  // left edge.
  EXPECT_EQ(text(f, "__runs", R"(["[100,0,4,3]","{)" + bright + R"(}"])"), "[[101,2],[0,0],[100,2]]");
  // The area starts past the 120 columns of the frame, so there are no rows to list.
  EXPECT_EQ(call(f, "__runs", R"(["[200,0,4,3]","{}"])"), R"("[]")");

  auto r = frame(14, 2);
  for (int x : {0, 1, 3, 4, 5}) paint(r, x, 0, 255, 255, 255);  // 1101110
  for (int x : {12, 13}) paint(r, x, 0, 255, 255, 255);         // row 0 ends passing, row 1 starts passing
  for (int x : {0, 1}) paint(r, x, 1, 255, 255, 255);
  EXPECT_EQ(call(r, "__run", R"(["[0,0,7,1]","{)" + bright + R"(}"])"), "3");
  // Row 0 ends with two passing pixels and row 1 begins with two. A run carried over the row end
  // would be 4, so the answer 3 proves that counting restarts on each row.
  EXPECT_EQ(call(r, "__run", R"(["[0,0,14,2]","{)" + bright + R"(}"])"), "3");

  // column flags 1 1 0 1 1 with the strokes at different heights
  auto b = frame(5, 6);
  for (int x : {0, 1}) paint(b, x, 1, 255, 255, 255);
  for (int x : {3, 4}) paint(b, x, 4, 255, 255, 255);
  struct Case {
    const char* gap;
    const char* answer;
  };
  // "gap" is the number of empty columns a blob may bridge. Column 2 alone is empty, so gap 0
  // splits the strokes and gap 1 joins them into one box from row 1 to row 4, 4 high.
  for (const Case& c : {
           Case{"0", R"([{"h":1,"w":2,"x":0,"y":1},{"h":1,"w":2,"x":3,"y":4}])"},
           Case{"1", R"([{"h":4,"w":5,"x":0,"y":1}])"},
           Case{"3", R"([{"h":4,"w":5,"x":0,"y":1}])"},
       }) {
    EXPECT_EQ(text(b, "__blobs", R"(["[0,0,5,6]","{\"gap\":)" + std::string(c.gap) + "," + bright + R"(}"])"),
              c.answer)
        << c.gap;
  }
  // four empty columns apart with the default gap: two blobs, the last ending at the area's last column
  auto d = frame(7, 1);
  for (int x : {0, 6}) paint(d, x, 0, 255, 255, 255);
  EXPECT_EQ(text(d, "__blobs", R"(["[0,0,7,1]","{)" + bright + R"(}"])"),
            R"([{"h":1,"w":1,"x":0,"y":0},{"h":1,"w":1,"x":6,"y":0}])");
}

TEST_F(FramePixels, NullAndMissingRectangles) {
  auto f = frame(8, 8);
  // The frame's own method takes and returns values instead of JSON text, so the answer is an
  // object and is written without outer quotes.
  EXPECT_EQ(call(f, "pixels", "[null]", "frame"), R"({"box":null,"count":0,"median":null})");
  EXPECT_TRUE(call_page_function(s, "frame", "present", f, nullptr, *json::parse(R"({"fn":"pixels","args":[]})"))
                  .is_null());  // the conversion error stops the call
  EXPECT_EQ(call(f, "contrast", R"([[0,0,8,8],null])", "frame"), "null");
  EXPECT_TRUE(
      call_page_function(s, "frame", "present", f, nullptr, *json::parse(R"({"fn":"contrast","args":[[0,0,8,8]]})"))
          .is_null());
}

TEST_F(FramePixels, MeansAndMedians) {
  auto f = frame(4, 2);
  fill(f, 0, 0, 4, 1, 255, 0, 0);
  paint(f, 0, 1, 10, 20, 30);
  paint(f, 1, 1, 0, 0, 1);
  // Pure red averages 255, so a pixel counts by its brightest channel and not by the mean of the
  // three.
  EXPECT_EQ(call(f, "__mean", R"(["[0,0,4,1]","{}"])"), "255");
  // The brightest channels are 30 and 1; their mean of 15.5 is cut to 15.
  EXPECT_EQ(call(f, "__mean", R"(["[0,1,2,1]","{}"])"), "15");
  auto m = frame(200, 1);
  const int reds[] = {5, 1, 9, 7};
  for (int i = 0; i < 4; ++i) paint(m, i, 0, reds[i], 0, 0);
  // The reds sorted are 1, 5, 7, 9, and the upper of the two middle values is 7.
  EXPECT_EQ(text(m, "__median", R"(["[0,0,4,1]","{}"])"), R"({"b":0,"g":0,"r":7})");
  // "exclude" names the first and last column and row, both included, so [0,0,3,0] covers all four
  // pixels and leaves none to take a median of. Read as a width and height it would cover nothing.
  EXPECT_EQ(text(m, "__median", R"(["[0,0,4,1]","{\"exclude\":[0,0,3,0]}"])"), "null");
  EXPECT_EQ(text(m, "__median", R"(["[0,0,4,1]","{\"exclude\":[0,0,0,0]}"])"), R"({"b":0,"g":0,"r":7})");
  // step_x 100 samples columns 0, 64 and 128
  paint(m, 64, 0, 9, 0, 0);
  paint(m, 128, 0, 9, 0, 0);
  // The sampled reds are 5, 9 and 9. A real step of 100 would read columns 0 and 100 instead, with
  // reds 5 and 0.
  EXPECT_EQ(text(m, "__median", R"(["[0,0,200,1]","{\"step_x\":100}"])"), R"({"b":0,"g":0,"r":9})");
}

TEST_F(FramePixels, ContrastColour) {
  auto f = frame(10, 10);
  fill(f, 0, 0, 10, 10, 255, 255, 255);
  fill(f, 0, 9, 10, 1, 0, 0, 0);  // 10 % black
  const std::string white = R"(\"r\":255,\"g\":255,\"b\":255)";
  // The share reaches past the ten black pixels, to 12.5 of 100, and the answer is still pure
  // black, so the chosen colours are not averaged.
  EXPECT_EQ(text(f, "__contrast", R"(["[0,0,10,10]","{)" + white + R"(}",0.125])"), R"({"b":0,"g":0,"r":0})");
  // Even a share of 0 yields a colour, the one farthest from the reference.
  EXPECT_EQ(text(f, "__contrast", R"(["[0,0,10,10]","{)" + white + R"(}",0])"), R"({"b":0,"g":0,"r":0})");
  // A share above 1 counts as the whole area, where white has 90 of 100 pixels.
  EXPECT_EQ(text(f, "__contrast", R"(["[0,0,10,10]","{)" + white + R"(}",2])"), R"({"b":255,"g":255,"r":255})");
  // a share that is not a number counts as none, infinities clamp
  struct Odd {
    const char* share;
    const char* answer;
  };
  // JSON cannot carry NaN or infinities, so the "nan" page turns these keywords into them. Null
  // matches no keyword and becomes NaN.
  for (const Odd& c : {Odd{"null", R"("{\"b\":0,\"g\":0,\"r\":0}")"},  // NaN
                       Odd{"\"inf\"", R"("{\"b\":255,\"g\":255,\"r\":255}")"},
                       Odd{"\"less\"", R"("{\"b\":0,\"g\":0,\"r\":0}")"}}) {
    EXPECT_EQ(json::to_string(call_page_function(s, "nan", "present", f, nullptr, *json::parse(c.share))), c.answer)
        << c.share;
  }
  // A reference colour lacking a channel gives the text "null", not a default for that channel.
  EXPECT_EQ(text(f, "__contrast", R"(["[0,0,10,10]","{\"r\":255,\"g\":255}",0.125])"), "null");
}

TEST(ColourOrder, FarthestFirstStable) {
  using C = PixelColour;
  struct Case {
    Rgb ref;
    std::vector<C> in, out;
  };
  // Red and green at 255 both have a squared distance of 65025 from black, so they must keep their
  // input order. In the last case a channel differs by about 2^31; three such squares add up to
  // about 1.4e19, too much for a signed 64-bit integer but not for an unsigned one.
  for (const Case& c : {
           Case{{0, 0, 0}, {}, {}},
           Case{{0, 0, 0}, {{1, 2, 3}}, {{1, 2, 3}}},
           Case{{0, 0, 0}, {{10, 10, 10}, {200, 0, 0}, {0, 0, 255}}, {{0, 0, 255}, {200, 0, 0}, {10, 10, 10}}},
           Case{{0, 0, 0}, {{255, 0, 0}, {0, 255, 0}}, {{255, 0, 0}, {0, 255, 0}}},
           Case{{40, 40, 40}, {{40, 40, 40}, {30, 60, 40}, {250, 250, 250}}, {{250, 250, 250}, {30, 60, 40}, {40, 40, 40}}},
           // far outside the channels' range the distance still does not overflow
           Case{{INT32_MIN, INT32_MIN, INT32_MIN}, {{0, 0, 0}, {255, 255, 255}}, {{255, 255, 255}, {0, 0, 0}}},
       }) {
    // The sort works in place, and the case is const, so a copy is sorted.
    auto v = c.in;
    sort_colours_by_distance(v, c.ref);
    EXPECT_EQ(v, c.out);
  }
}

TEST_F(FramePixels, SignaturesAndSameness) {
  auto f = frame(64, 36);
  // The gradient gives each place its own colours, and its peaks of 252 and 245 still fit a byte.
  // Moving the area by 12 columns and 6 rows raises red by 48 and green by 42, which __same must
  // notice.
  for (std::uint32_t y = 0; y < 36; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) paint(f, x, y, int(x * 4), int(y * 7), 90);
  const std::string sig = text(f, "__sig", R"(["[8,4,40,20]"])");
  // 192 base64 characters hold 144 bytes.
  EXPECT_EQ(sig.size(), 192u);
  EXPECT_EQ(text(f, "__sig", R"(["[8,4,40,20]"])"), sig);
  EXPECT_EQ(call(f, "__same", R"(["[8,4,40,20]",")" + sig + "\"]"), "true");
  EXPECT_EQ(call(f, "__same", R"(["[20,10,40,20]",")" + sig + "\"]"), "false");
  EXPECT_EQ(call(f, "__same", R"(["[8,4,40,20]",""])"), "false");
  EXPECT_EQ(call(f, "__same", R"(["[8,4,40,20]"," )" + sig + "\"]"), "false");  // white space is not removed
  // 72 bytes: the first 72 samples, divided by 72
  const std::string half = sig.substr(0, 96);
  EXPECT_EQ(call(f, "__same", R"(["[8,4,40,20]",")" + half + "\"]"), "true");
  EXPECT_EQ(call(f, "sig", R"([[8,4,40,20]])", "frame"), "\"" + sig + "\"");
  EXPECT_EQ(call(f, "same", R"([[8,4,40,20],")" + sig + "\"]", "frame"), "true");
}

TEST_F(FramePixels, InkProfiles) {
  auto f = frame(200, 4);
  // Ink lies in columns 1 and 2 of rows 1 and 2, so a 4 x 4 area has the same profile along both
  // axes. The 5 x 3 area below tells them apart by the length of the list.
  fill(f, 1, 1, 2, 2, 255, 255, 255);
  const std::string bright = R"(\"bright\":[200,255])";
  EXPECT_EQ(text(f, "__profile", R"(["[0,0,4,4]","{)" + bright + R"(}"])"), "[0,2,2,0]");
  EXPECT_EQ(text(f, "__profile", R"(["[0,0,4,4]","{)" + bright + R"(,\"axis\":\"cols\"}"])"), "[0,2,2,0]");
  EXPECT_EQ(text(f, "__profile", R"(["[0,0,5,3]","{)" + bright + R"(,\"axis\":\"cols\"}"])"), "[0,2,2,0,0]");
  // The axis name is case-sensitive; an unknown one falls back to rows, hence three entries.
  EXPECT_EQ(text(f, "__profile", R"(["[0,0,5,3]","{)" + bright + R"(,\"axis\":\"COLS\"}"])"), "[0,2,2]");
  fill(f, 64, 0, 1, 4, 255, 255, 255);
  // The step of 100 counts as 64 in both directions: columns 0, 64, 128 and 192 are read, but only
  // row 0. The painted column 64 therefore counts 1 and not 4.
  EXPECT_EQ(text(f, "__profile", R"(["[0,0,200,4]","{)" + bright + R"(,\"axis\":\"cols\",\"step\":100}"])"),
            "[0,1,0,0]");
  EXPECT_EQ(text(f, "__profile", R"(["[300,0,5,3]","{}"])"), "[]");
}

TEST_F(FramePixels, LetterHeights) {
  auto f = frame(40, 40);
  fill(f, 5, 8, 10, 14, 230, 230, 230);  // text rows 8 to 21 of a 30-row rectangle
  EXPECT_EQ(call(f, "__letter_height", R"(["[0,0,20,30]"])"), "14");
  EXPECT_EQ(call(f, "__letter_height", R"(["[20,0,20,30]"])"), "29");  // one colour
  // With no rows to measure, 29 can only come from the requested height of 30. The area of one
  // colour above gives the same fallback.
  EXPECT_EQ(call(f, "__letter_height", R"(["[0,50,20,30]"])"), "29");  // below the frame: no rows
  EXPECT_EQ(call(f, "__letter_height", R"(["[0,0,20,0]"])"), "0");
  EXPECT_EQ(call(f, "__letter_height", R"(["[0,0,1e300,30]"])"), "14");  // the right edge saturates
}

TEST_F(FramePixels, LettersAndContractions) {
  auto f = frame(4, 4);
  // Digits, spaces and punctuation, the underscore included, are dropped, while accented letters
  // are kept and lower-cased.
  EXPECT_EQ(call(f, "__letters", R"(["Ça va? 123 ÉTÉ_Straße"])"), "\"çavaétéstraße\"");
  // Text beyond the length limit gives an empty answer; the next line shows that 4096 characters
  // are still accepted.
  EXPECT_EQ(call(f, "__letters", "[\"" + std::string(5000, 'a') + "\"]"), "\"\"");
  EXPECT_EQ(call(f, "__letters", "[\"" + std::string(4096, 'A') + "\"]"), "\"" + std::string(4096, 'a') + "\"");
  const std::string long_text(5000, 'x');
  // Here an overlong text comes back unchanged, not emptied as by __letters, so the caller loses
  // nothing.
  EXPECT_EQ(call(f, "__fix_contractions", "[\"" + long_text + "\"]"), "\"" + long_text + "\"");
}

}  // namespace
}  // namespace pagescript
