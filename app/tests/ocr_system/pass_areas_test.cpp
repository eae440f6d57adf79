// The pass's area steps with the system OCR on a rendered frame: a two-line subtitle in the stacked "subtitles" area
// and a centred area whose line stands beside a stray column of HUD words.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../../core/tests/engine/support/pass_harness.h"
#include "english_engine/english_engine.h"
#include "text_render/render.h"

namespace {

using engine_test::PassHarness;
using engine_test::PassRow;

std::shared_ptr<capture::CapturedFrame> rendered_frame() {
  text_render::Font font(text_render::dejavu("DejaVuSans.ttf"));
  text_render::Canvas canvas(1920, 1080, {24, 30, 40});
  // The scenery ends at y 280, above the centred area, which starts at 0.3 × 1080 = 324, so it
  // adds background detail but touches neither area.
  canvas.fill(300, 120, 700, 160, {70, 90, 60});  // scenery above the text
  const auto centred = [&](const std::string& text, int baseline, int px) {
    font.draw(canvas, text, (1920 - font.measure(text, px)) / 2, baseline, px, {235, 235, 235});
  };
  // Both baselines fall inside the "subtitles" area, which spans y 842 to 1036 (0.78 to 0.96 of
  // 1080).
  centred("Where have you been all this time?", 930, 42);
  centred("I waited for hours at the old station.", 990, 42);
  centred("Meet me at the harbour tonight.", 420, 40);
  // Baselines 370 and 440 lie in the centred area's band, y 324 to 486, on either side of the
  // centred line at 420, so the area's OCR picks up these words too.
  font.draw(canvas, "Ammo", 60, 370, 30, {235, 235, 235});  // the stray column at the left edge
  font.draw(canvas, "Cash", 60, 440, 30, {235, 235, 235});
  auto f = std::make_shared<capture::CapturedFrame>();
  f->w = canvas.width;
  f->h = canvas.height;
  // The pixels are moved out, so nothing may be drawn on the canvas after this.
  f->pixels = std::move(canvas.rgba);
  f->seq = 1;
  return f;
}

TEST(PassAreas, RenderedSubtitleAndCentredLineReachTheLineSteps) {
  PassHarness h;
  h.start();
  h.edit([](config::Config& c) {
    config::Area centre = engine_test::area("center", 0.0, 0.3, 1.0, 0.15);
    centre.centered_only = true;
    c.areas = {engine_test::area("subtitles", 0.1, 0.78, 0.8, 0.18), centre};
  });
  h.run(PassRow().showing(rendered_frame()).reading_with(&ocr_fixture::english_engines()));

  // The indexing below depends on this count, so a mismatch has to end the test here.
  ASSERT_EQ(h.steps->reads.size(), 2u);
  const engine::AreaRead& subs = h.steps->reads[0];
  EXPECT_EQ(subs.area.id, "subtitles");
  EXPECT_TRUE(subs.stacked);
  EXPECT_EQ(subs.text, "Where have you been all this time? I waited for hours at the old station.");
  EXPECT_EQ(subs.line_texts,
            std::vector<std::string>({"Where have you been all this time?", "I waited for hours at the old station."}));
  const engine::AreaRead& centre = h.steps->reads[1];
  EXPECT_EQ(centre.area.id, "center");
  EXPECT_EQ(centre.text, "Meet me at the harbour tonight.");

  const auto records = h.engine->setup.shared->area_readings.get();
  ASSERT_EQ(records.count("center"), 1u);
  const std::string read = records.at("center")["read"].str();
  // "Ammo" must appear in the raw reading and be absent from "kept". Together the two checks show
  // that the stray word was recognised and then dropped, not merely missed by the OCR.
  EXPECT_NE(read.find("Ammo"), std::string::npos) << read;
  EXPECT_NE(read.find("harbour"), std::string::npos) << read;
  EXPECT_EQ(records.at("center")["kept"].str(), "Meet me at the harbour tonight.");
  ASSERT_EQ(records.count("subtitles"), 1u);
  EXPECT_EQ(records.at("subtitles")["kept"].str(), subs.text);
}

}  // namespace
