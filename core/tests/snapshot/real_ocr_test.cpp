// End to end with the system OCR: a rendered 1280 x 720 game screen with one blank area is translated from the
// reviewed lines of a memory loaded from files, and by the maker's service on loopback TLS; the result goes through
// the JSON writer. The recogniser is the one the snapshot command makes (windows_ocr::engine_factory), which reads
// every block of text on the screen.
#include <gtest/gtest.h>

#include "fixture.h"
#include "ocr_system/windows_ocr.h"
#include "json/reader.h"
#include "snapshot/result_json.h"
#include "text_render/render.h"

namespace snapshot_test {
namespace {

// A dark game screen: a title, a two-line briefing, a menu entry, and a secret line inside the blank area.
capture::CapturedFrame game_screen() {
  text_render::Canvas canvas(1280, 720, {28, 32, 44});
  text_render::Font font(text_render::dejavu("DejaVuSans.ttf"));
  text_render::Font bold(text_render::dejavu("DejaVuSans-Bold.ttf"));
  bold.draw(canvas, "MISSION PAUSED", 440, 110, 44, {240, 200, 60});
  bold.draw(canvas, "Deliver the car to the garage", 200, 300, 36, {235, 235, 235});
  bold.draw(canvas, "before the timer runs out.", 200, 348, 36, {235, 235, 235});
  bold.draw(canvas, "Options", 960, 500, 36, {250, 250, 250});
  bold.draw(canvas, "Secret agent notes", 120, 640, 36, {235, 235, 235});
  capture::CapturedFrame f;
  f.w = canvas.width;
  f.h = canvas.height;
  f.pixels = std::move(canvas.rgba);
  return f;
}

const std::vector<snapshot::BlankRect> kBlanks = {{0.05, 0.8, 0.4, 0.15}};

class RealOcrSnapshot : public SnapshotFixture {
 protected:
  void SetUp() override {
    SnapshotFixture::SetUp();
    auto made = windows_ocr::engine_factory();
    if (!made) throw std::runtime_error(made.error().text());
    real_ = std::make_shared<ocr::OcrEngines>(std::move(made.value()));
  }
  snapshot::Recognisers real() {
    return [this]() -> base::Result<std::shared_ptr<const ocr::OcrEngines>> { return real_; };
  }
  std::shared_ptr<const ocr::OcrEngines> real_;
};

std::vector<std::string> texts_of(const snapshot::SnapshotResult& r) {
  std::vector<std::string> out;
  for (const auto& b : r.blocks) out.push_back(b.en);
  return out;
}

TEST_F(RealOcrSnapshot, LocalFromReviewedLines) {
  fs::create_directories(root_ / "db");
  test_support::write_file(
      root_ / "db" / "reviewed.jsonl",
      R"({"en":"Mission paused","ar":"المهمة متوقفة","source":"reviewed"})"
      "\n"
      R"({"en":"Deliver the car to the garage before the timer runs out.","ar":"أوصل السيارة إلى المرآب قبل انتهاء الوقت.","source":"reviewed"})"
      "\n");
  test_support::write_file(root_ / "db" / "memory-ar.dat",
                           R"({"en":"Options","ar":"الخيارات","source":"deepl"})"
                           "\n");
  memory::MemoryContext memory(root_ / "db", "ar");
  snapshot::Snapshots snapshots{.services = ctx_.get()};
  settings_.snap_service = "local";
  const auto r = snapshot::take(snapshots, game_screen(), kBlanks, settings_, memory, real(), "real");
  ASSERT_TRUE(r) << r.error().text();
  // "MISSION PAUSED" is answered by its sentence-case form; "Options" has only a machine translation.
  ASSERT_EQ(texts_of(*r), (std::vector<std::string>{"MISSION PAUSED",
                                                    "Deliver the car to the garage before the timer runs out."}));
  EXPECT_EQ(r->blocks[0].segs.at(0).text, "المهمة متوقفة");
  EXPECT_EQ(r->blocks[0].align, "left");
  EXPECT_EQ(r->blocks[1].lines, 2u);
  EXPECT_EQ(r->blocks[1].fg, "#ebebeb");
  EXPECT_EQ(r->blocks[1].bg, "#1c202c");
  EXPECT_NEAR(r->blocks[1].rect[0], 200.0 / 1280, 0.01);
  EXPECT_NEAR(r->blocks[1].rect[1], 270.0 / 720, 0.02);

  const auto written = json::parse(snapshot::result_to_json(*r));
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)["id"].str(), "real");
  EXPECT_EQ((*written)["w"].get_u64(), 1280u);
  EXPECT_EQ((*written)["service"].str(), "local");
  EXPECT_TRUE((*written)["translated_image"].is_null());
  EXPECT_EQ((*written)["blocks"].arr().size(), 2u);
  EXPECT_EQ(json::to_string((*written)["blocks"][0]["segs"]), R"([["المهمة متوقفة",null]])");
}

TEST_F(RealOcrSnapshot, MakersService) {
  snap_reply_ = Reply{.body = R"({"lines":{"1":"المهمة متوقفة","2":"أوصل السيارة","3":"الخيارات"}})"};
  const auto r = snapshot::translate_picture(game_screen(), kBlanks,
                                             [&] {
                                               auto c = context();
                                               c.recognisers = real();
                                               return c;
                                             }(),
                                             "real");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->service, "tesmir");
  ASSERT_EQ(texts_of(*r), (std::vector<std::string>{"MISSION PAUSED",
                                                    "Deliver the car to the garage before the timer runs out.",
                                                    "Options"}));
  EXPECT_EQ(r->blocks[2].segs.at(0).text, "الخيارات");
  const auto sent = snaps();
  ASSERT_EQ(sent.size(), 1u);
  const auto body = json::parse(sent[0].body);
  ASSERT_TRUE(body);
  // The blank area's words were never sent.
  EXPECT_EQ(sent[0].body.find("Secret"), std::string::npos);
  EXPECT_EQ((*body)["lines"].arr().size(), 3u);
}

}  // namespace
}  // namespace snapshot_test
