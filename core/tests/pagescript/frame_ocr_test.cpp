// `__ocr`: the crop, boost, border and resize that the options ask for, the recogniser choice, and the word boxes
// mapped back into frame pixels, through page code with a scripted recogniser.
#include "pagescript/frame_ocr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "json/writer.h"
#include "ocr/engines.h"
#include "pagescript/calls.h"
#include "resample/resample.h"
#include "support.h"

namespace pagescript {
namespace {

using testing_support::frame;
using testing_support::load;

// A recogniser with canned words that notes the size of every picture it is given.
class Scripted : public ocr::Recognizer {
 public:
  std::vector<ocr::RecognizedWord> words;
  bool ready = true;
  bool fails = false;
  mutable std::mutex lock;
  mutable int calls = 0;
  mutable std::uint32_t seen_w = 0, seen_h = 0;

  ocr::WordsResult recognize(ocr::PictureBytes, std::uint32_t w, std::uint32_t h) const override {
    std::lock_guard g(lock);
    ++calls;
    seen_w = w;
    seen_h = h;
    if (fails) return ocr::OcrError{"failed", {}};
    return words;
  }
  std::uint32_t max_side() const override { return 8192; }
  ocr::LinesResult recognize_lines(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
    return std::vector<ocr::RecognizedLine>{};
  }
  bool is_ready() const override { return ready; }
};

// The pair the program gives the core: the system recogniser first, the model-based one as its secondary.
struct Engines {
  Scripted* main = nullptr;
  Scripted* second = nullptr;
  ocr::OcrEngines pair;
  Engines() {
    auto m = std::make_unique<Scripted>();
    auto s = std::make_unique<Scripted>();
    main = m.get();
    second = s.get();
    ocr::OcrEngines head;
    head.recognizer = std::move(m);
    pair = ocr::attach_secondary(std::move(head), std::move(s));
  }
};

const char* kProbe = R"(
  pages.add({ id: 'probe', present(f, a) { return __ocr(a.r, a.o); } });
  pages.add({ id: 'frame', present(f, a) { return f.ocr(a.r, a.o); } });
)";

class FrameOcr : public ::testing::Test {
 protected:
  PageScripts s = load(kProbe);
  Engines e;
  void TearDown() override { ocr::reset_page_recognizers_for_tests(); }
  // The host's answer text for the rectangle and options texts.
  std::string ask(const capture::CapturedFrame& f, const std::string& r, const std::string& o,
                  const ocr::OcrEngines* engines) {
    json::Value arg = json::Object{{"r", json::Value(r)}, {"o", json::Value(o)}};
    auto v = call_page_function(s, "probe", "present", f, engines, arg);
    return v.is_string() ? *v.as_string() : "<not a text: " + json::to_string(v) + ">";
  }
};

ocr::RecognizedWord word(const char* text, double x, double y, double w, double h, std::uint32_t line = 0) {
  return {text, x, y, w, h, line};
}

TEST_F(FrameOcr, EmptyAnswersForBadArgumentsSmallAreasAndNoRecogniser) {
  auto f = frame(400, 300);
  e.main->words = {word("Continue", 10, 10, 60, 20)};
  const std::string empty = R"({"text":"","words":[]})";
  struct Case {
    const char* r;
    const char* o;
  };
  for (const Case& c : {
           Case{R"({"x":0,"y":0,"w":7,"h":100})", "{}"},       // 7 pixels wide
           Case{R"({"x":0,"y":0,"w":100,"h":7})", "{}"},       // 7 pixels high
           Case{R"({"x":500,"y":0,"w":100,"h":100})", "{}"},   // wholly outside
           Case{R"({"x":396,"y":0,"w":100,"h":100})", "{}"},   // 4 pixels left inside
           Case{R"({"x":0,"y":0,"w":100})", "{}"},             // missing key
           Case{R"({"x":0,"y":0,"w":100,"h":100})", R"({"scale":"2"})"},
           Case{R"({"x":0,"y":0,"w":100,"h":100})", R"({"scale":1.5})"},
           Case{R"({"x":0,"y":0,"w":100,"h":100})", R"({"raw":"yes"})"},
           Case{R"({"x":0,"y":0,"w":100,"h":100})", R"({"filter":3})"},
           Case{R"({"x":0,"y":0,"w":100,"h":100})", R"({"scale":1,"scale":2})"},
           Case{R"({"x":0,"y":0,"w":100,"h":100})", "not json"},
       }) {
    EXPECT_EQ(ask(f, c.r, c.o, &e.pair), empty) << c.r << " " << c.o;
  }
  EXPECT_EQ(e.main->calls, 0);
  EXPECT_EQ(ask(f, R"({"x":0,"y":0,"w":100,"h":100})", "{}", nullptr), empty);  // no recogniser
  e.main->fails = true;
  EXPECT_EQ(ask(f, R"({"x":0,"y":0,"w":100,"h":100})", R"({"prep":"brightest"})", &e.pair), empty);
  // Not a text: the engine's conversion error.
  auto v = call_page_function(s, "probe", "present", f, &e.pair, *json::parse(R"({"r":{"x":0},"o":"{}"})"));
  EXPECT_TRUE(v.is_null());
}

TEST_F(FrameOcr, AnswersTextAndWordsInFramePixels) {
  auto f = frame(400, 300);
  // One pass on a 100 x 80 crop at (50, 60): the recogniser's boxes come back in the crop's pixels (width and height
  // one more, as every prepared reading gives them), then moved by the crop's corner.
  e.main->words = {word("Continue", 10, 12, 60, 20, 0), word("game", 10, 40, 30, 20, 1)};
  EXPECT_EQ(ask(f, R"({"x":50,"y":60,"w":100,"h":80})", R"({"prep":"brightest","unknown":[1]})", &e.pair),
            R"({"text":"Continue game","words":[{"h":21,"line":0,"text":"Continue","w":61,"x":60,"y":72},)"
            R"({"h":21,"line":1,"text":"game","w":31,"x":60,"y":100}]})");
  EXPECT_EQ(e.main->seen_w, 100u);
  EXPECT_EQ(e.main->seen_h, 80u);
  // The same through the frame object, which parses the answer; with raw, the boxes as the picture has them.
  json::Value arg = json::Object{{"r", *json::parse(R"({"x":50,"y":60,"w":100,"h":80})")},
                                 {"o", *json::parse(R"({"prep":"brightest","raw":true,"isolate":500})")}};
  auto v = call_page_function(s, "frame", "present", f, &e.pair, arg);
  EXPECT_EQ(json::to_string(v),
            R"({"k":1,"pad":200,"text":"Continue game","words":[{"h":21,"line":0,"text":"Continue","w":61,"x":10,"y":12},)"
            R"({"h":21,"line":1,"text":"game","w":31,"x":10,"y":40}],"x0":50,"y0":60})");
  EXPECT_EQ(e.main->seen_w, 500u);
  EXPECT_EQ(e.main->seen_h, 480u);
}

TEST_F(FrameOcr, SizesOfThePreparedPicture) {
  struct Case {
    std::uint32_t fw, fh;
    const char* r;
    const char* o;
    std::uint32_t w, h, k, pad;
  };
  for (const Case& c : {
           Case{2000, 1100, R"({"x":0,"y":0,"w":2000,"h":1100})", R"({"scale":9})", 2000, 1100, 1, 0},
           Case{400, 300, R"({"x":0,"y":0,"w":100,"h":40})", R"({"scale":9})", 400, 160, 4, 0},
           Case{400, 300, R"({"x":0,"y":0,"w":100,"h":40})", R"({"scale":0})", 100, 40, 1, 0},
           Case{400, 300, R"({"x":0,"y":0,"w":100,"h":40})", R"({"scale":null})", 100, 40, 1, 0},
           Case{1920, 1080, R"({"x":0,"y":0,"w":1000,"h":1000})", R"({"scale":3})", 2000, 2000, 2, 0},
           Case{400, 300, R"({"x":0,"y":0,"w":200,"h":40})", R"({"shrink":20})", 100, 20, 0, 0},
           Case{400, 300, R"({"x":0,"y":0,"w":20,"h":100})", R"({"shrink":10})", 8, 10, 0, 0},
           Case{400, 300, R"({"x":0,"y":0,"w":100,"h":40})", R"({"shrink":7,"scale":2})", 200, 80, 2, 0},
           Case{400, 300, R"({"x":0,"y":0,"w":100,"h":40})", R"({"shrink":40,"scale":2})", 200, 80, 2, 0},
           Case{400, 300, R"({"x":0,"y":0,"w":100,"h":40})", R"({"isolate":500})", 500, 440, 1, 200},
           Case{400, 300, R"({"x":0,"y":0,"w":100,"h":40})", R"({"isolate":10,"scale":2})", 240, 120, 2, 10},
           Case{400, 300, R"({"x":-20,"y":290,"w":100,"h":40})", "{}", 80, 10, 1, 0},
       }) {
    auto f = frame(c.fw, c.fh);
    auto p = ocr_picture(f, *read_px_rect(c.r), *read_ocr_opts(c.o));
    ASSERT_TRUE(p) << c.r << " " << c.o;
    EXPECT_EQ(p->picture.width, c.w) << c.r << " " << c.o;
    EXPECT_EQ(p->picture.height, c.h) << c.r << " " << c.o;
    EXPECT_EQ(p->k, c.k) << c.r << " " << c.o;
    EXPECT_EQ(p->pad, c.pad) << c.r << " " << c.o;
  }
}

TEST_F(FrameOcr, FilterBoostAndBorder) {
  auto f = frame(64, 64);
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    const std::size_t px = i / 4;
    f.pixels[i] = static_cast<std::uint8_t>(px % 7 == 0 ? 90 : 200);
    f.pixels[i + 1] = static_cast<std::uint8_t>((px * 37) % 256);
    f.pixels[i + 2] = 3;
    f.pixels[i + 3] = 255;
  }
  const PxRect r{8, 8, 20, 10};
  auto crop = *ocr_picture(f, r, OcrOpts{});
  // The filter named by the options; a shrink that is not used still resizes with the triangle filter.
  struct Case {
    const char* o;
    resample::Filter filter;
  };
  for (const Case& c : {Case{R"({"scale":2,"filter":"triangle"})", resample::Filter::triangle},
                        Case{R"({"scale":2,"filter":"lanczos"})", resample::Filter::lanczos3},
                        Case{R"({"scale":2,"filter":"Lanczos"})", resample::Filter::catmull_rom},
                        Case{R"({"scale":2})", resample::Filter::catmull_rom},
                        Case{R"({"scale":2,"shrink":7,"filter":"lanczos"})", resample::Filter::triangle}}) {
    auto p = ocr_picture(f, r, *read_ocr_opts(c.o));
    EXPECT_EQ(p->picture.rgba, resample::resize(crop.picture.rgba, 20, 10, 4, 40, 20, c.filter)) << c.o;
  }
  // Boost 3: 90 -> 252, 200 -> 255, 3 -> 0, alpha kept; 0 and below change nothing.
  auto boosted = *ocr_picture(f, r, *read_ocr_opts(R"({"boost":3})"));
  for (std::size_t i = 0; i < crop.picture.rgba.size(); i += 4) {
    const std::uint8_t red = crop.picture.rgba[i];
    ASSERT_EQ(boosted.picture.rgba[i], red == 90 ? 252 : 255);
    ASSERT_EQ(boosted.picture.rgba[i + 2], 0);
    ASSERT_EQ(boosted.picture.rgba[i + 3], 255);
  }
  for (const char* o : {R"({"boost":0})", R"({"boost":-4})"})
    EXPECT_EQ(ocr_picture(f, r, *read_ocr_opts(o))->picture.rgba, crop.picture.rgba) << o;
  // A boost that would overflow a 32-bit product is 255 all the same.
  auto huge = *ocr_picture(f, r, *read_ocr_opts(R"({"boost":2147483647})"));
  EXPECT_EQ(huge.picture.rgba[0], 255);
  // The border: opaque black around the crop, the crop copied inside.
  auto framed = *ocr_picture(f, r, *read_ocr_opts(R"({"isolate":3})"));
  ASSERT_EQ(framed.picture.width, 26u);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 26; ++x) {
      const std::uint8_t* p = &framed.picture.rgba[(std::size_t{y} * 26 + x) * 4];
      const bool inside = x >= 3 && x < 23 && y >= 3 && y < 13;
      if (!inside) {
        ASSERT_EQ(p[0] + p[1] + p[2], 0);
        ASSERT_EQ(p[3], 255);
      } else {
        ASSERT_EQ(std::memcmp(p, &crop.picture.rgba[(std::size_t{y - 3} * 20 + (x - 3)) * 4], 4), 0);
      }
    }
}

TEST_F(FrameOcr, WordBoxesMapBackIntoTheFrame) {
  auto f = frame(1000, 600);
  const std::vector<ocr::OcrWord> words = {{"one", 100, 60, 41, 21, 0, 0}, {"two", 5, 3, 10, 10, 1, 0}};
  struct Case {
    const char* r;
    const char* o;
    std::vector<std::array<std::uint32_t, 4>> want;
  };
  for (const Case& c : {
           // no resize: moved by the corner
           Case{R"({"x":50,"y":40,"w":300,"h":100})", "{}", {{150, 100, 41, 21}, {55, 43, 10, 10}}},
           // enlarged twice: divided by 2
           Case{R"({"x":50,"y":40,"w":300,"h":100})", R"({"scale":2})", {{100, 70, 20, 10}, {52, 41, 5, 5}}},
           // border 10 and enlarged twice: divided, the border taken off (not below 0), then moved
           Case{R"({"x":50,"y":40,"w":300,"h":100})", R"({"scale":2,"isolate":10})", {{90, 60, 20, 10}, {50, 40, 5, 5}}},
           // shrunk from 300 x 100 to 60 x 20: times 5 across and down
           Case{R"({"x":50,"y":40,"w":300,"h":100})", R"({"shrink":20})", {{550, 340, 205, 105}, {75, 55, 50, 50}}},
       }) {
    auto p = *ocr_picture(f, *read_px_rect(c.r), *read_ocr_opts(c.o));
    auto mapped = words_in_frame(words, p);
    ASSERT_EQ(mapped.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ((std::array<std::uint32_t, 4>{mapped[i].x, mapped[i].y, mapped[i].w, mapped[i].h}), c.want[i])
          << c.o << " word " << i;
      EXPECT_EQ(mapped[i].line, words[i].line);
    }
  }
  // A shrink whose ratio is not whole: multiplied in floating point and cut.
  auto p = *ocr_picture(f, PxRect{0, 0, 100, 30}, *read_ocr_opts(R"({"shrink":20})"));
  ASSERT_EQ(p.picture.width, 66u);
  auto m = words_in_frame({{"w", 10, 10, 10, 10, 0, 0}}, p);
  EXPECT_EQ(m[0].x, 15u);  // 10 * 100 / 66 = 15.15
  EXPECT_EQ(m[0].y, 15u);  // 10 * 30 / 20
}

TEST_F(FrameOcr, RawAfterAShrinkReportsKZero) {
  auto f = frame(400, 300);
  e.main->words = {word("Continue", 4, 4, 30, 6)};
  const std::string answer = ask(f, R"({"x":10,"y":20,"w":200,"h":40})", R"({"shrink":20,"raw":true,"prep":"brightest"})", &e.pair);
  // The 100 x 20 picture is doubled for the recogniser (lower than 60 rows) and its boxes halved back.
  EXPECT_EQ(answer, R"({"k":0,"pad":0,"text":"Continue","words":[{"h":4,"line":0,"text":"Continue","w":16,"x":2,"y":2}],"x0":10,"y0":20})");
  EXPECT_EQ(e.main->seen_w, 200u);
  EXPECT_EQ(e.main->seen_h, 40u);
}

TEST_F(FrameOcr, AccurateChoosesTheModelBasedRecogniserAsThePreferencesAllow) {
  auto f = frame(400, 300);
  e.main->words = {word("System", 1, 1, 20, 10)};
  e.second->words = {word("Model", 1, 1, 20, 10)};
  const std::string r = R"({"x":0,"y":0,"w":100,"h":80})";
  auto text_of = [&](const char* o) {
    auto v = json::parse(ask(f, r, o, &e.pair));
    return v && v->is_object() ? *v->find("text")->as_string() : std::string("?");
  };
  ocr::set_page_recognizers({{"menu", "system"}, {"map", "paddle"}});
  ocr::recognizer_for_pages(e.pair, {"menu"});  // the page call's page prefers the system recogniser
  EXPECT_EQ(text_of(R"({"prep":"brightest"})"), "System");
  EXPECT_EQ(text_of(R"({"accurate":true,"prep":"brightest"})"), "System");
  EXPECT_EQ(text_of(R"({"accurate":true,"part":"other","prep":"brightest"})"), "Model");
  EXPECT_EQ(text_of(R"({"accurate":true,"part":"menu","prep":"brightest"})"), "System");
  ocr::recognizer_for_pages(e.pair, {"other"});  // no preference for this page
  EXPECT_EQ(text_of(R"({"accurate":true,"prep":"brightest"})"), "Model");
  EXPECT_EQ(text_of(R"({"accurate":false,"prep":"brightest"})"), "System");
  e.second->ready = false;
  EXPECT_EQ(text_of(R"({"accurate":true,"prep":"brightest"})"), "System");
  EXPECT_EQ(text_of(R"({"accurate":true,"part":"other","prep":"brightest"})"), "System");
}

}  // namespace
}  // namespace pagescript
