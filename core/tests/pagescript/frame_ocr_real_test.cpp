// `frame.ocr` end to end with the real system OCR (Tesseract): rendered text on a frame is read through page code,
// and the answered word boxes lie on the rendered words.
#include <gtest/gtest.h>

#include "english_engine/english_engine.h"
#include "json/writer.h"
#include "pagescript/calls.h"
#include "support.h"
#include "text_render/render.h"

namespace pagescript {
namespace {

using testing_support::load;

TEST(FrameOcrReal, ReadsRenderedTextWithBoxesOnTheWords) {
  PageScripts s = load(R"(pages.add({ id: 'read', present(f, a) { return f.ocr(a.r, a.o); } });)");
  text_render::Canvas canvas(1280, 720, {18, 22, 30});
  text_render::Font font(text_render::dejavu());
  const auto ink = font.draw(canvas, "Continue the story", 400, 500, 30, {235, 235, 235});
  capture::CapturedFrame f;
  f.w = canvas.width;
  f.h = canvas.height;
  f.seq = 1;
  f.pixels = canvas.rgba;
  for (const char* options : {R"({})", R"({"scale":2,"filter":"lanczos"})", R"({"scale":3,"isolate":20})",
                              R"({"shrink":40,"prep":"brightest"})"}) {
    SCOPED_TRACE(options);
    auto arg = json::parse(std::string(R"({"r":{"x":380,"y":460,"w":420,"h":60},"o":)") + options + "}");
    auto v = call_page_function(s, "read", "present", f, &ocr_fixture::english_engines(), *arg);
    ASSERT_TRUE(v.is_object()) << json::to_string(v);
    EXPECT_EQ(*v.find("text")->as_string(), "Continue the story") << json::to_string(v);
    const auto* words = v.find("words")->as_array();
    ASSERT_EQ(words->size(), ink.size()) << json::to_string(v);
    for (std::size_t i = 0; i < ink.size(); ++i) {
      const json::Value& w = (*words)[i];
      const int x = static_cast<int>(*w.find("x")->as_u64()), y = static_cast<int>(*w.find("y")->as_u64());
      const int bw = static_cast<int>(*w.find("w")->as_u64()), bh = static_cast<int>(*w.find("h")->as_u64());
      // The box's centre on the word's ink, and the two boxes mostly the same.
      const int cx = x + bw / 2, cy = y + bh / 2;
      EXPECT_TRUE(cx >= ink[i].x && cx < ink[i].x + ink[i].w && cy >= ink[i].y && cy < ink[i].y + ink[i].h)
          << ink[i].text << ": " << json::to_string(w);
      EXPECT_GT(text_render::iou(ink[i], x, y, bw, bh), 0.5) << ink[i].text << ": " << json::to_string(w);
    }
  }
}

}  // namespace
}  // namespace pagescript
