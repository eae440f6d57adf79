// The step-by-step phone reader through the phone modules and the system OCR on a rendered 1080p phone: the phone
// found, its screen read and the view published with the title, the owner's bubbles and the pictures where they
// were drawn; texts nothing translates yet are shown in English and asked once.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/phone_pieces.h"
#include "engine/phone_step.h"
#include "english_engine/english_engine.h"
#include "phone_scene/scene.h"
#include "speaker/written.h"
#include "support/pass_harness.h"

namespace {

using engine_test::PassHarness;
using engine_test::PassRow;

TEST(PhonePiecesScene, ARenderedPhoneGivesItsView) {
  engine::DebugSwitches debug;
  debug.phone_pieces = true;
  PassHarness h(std::move(debug));
  h.start();
  h.state().last_target_lang = h.engine->setup.settings->with([](const config::Config& c) { return c.target_lang; });
  h.engine->setup.context->seams.phone = std::make_shared<engine::PhonePassReaders>(engine::phone_step_readers());
  h.steps->does["phone_pieces"] = [&](engine::PassRun& r) { h.steps->pieces_find_phone = engine::read_phone_pieces_step(r); };
  h.steps->does["phone_view"] = [](engine::PassRun& r) { engine::phone_pieces_view(r); };

  const phone_scene::Scene s = phone_scene::render(phone_scene::Spec{});
  auto frame = std::make_shared<capture::CapturedFrame>();
  frame->w = s.canvas.width;
  frame->h = s.canvas.height;
  frame->pixels = s.canvas.rgba;
  h.run(PassRow().showing(frame).after(std::chrono::milliseconds(10)).reading_with(&ocr_fixture::english_engines()));

  std::vector<json::Value> views;
  std::size_t jobs = 0;
  for (const std::string& l : h.log->take()) {
    if (l.starts_with("event phone ")) views.push_back(json::parse(l.substr(12)).value());
    jobs += l.starts_with("job __menu ");
  }
  ASSERT_EQ(views.size(), 1u);
  const json::Value& view = views[0];
  const double W = frame->w, H = frame->h;

  // The screen's corners in the frame, within a few pixels.
  const json::Array& quad = *view.find("quad")->as_array();
  ASSERT_EQ(quad.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(*quad[2 * i].as_f64() * W, s.truth.corners[i].x, 5) << i;
    EXPECT_NEAR(*quad[2 * i + 1].as_f64() * H, s.truth.corners[i].y, 5) << i;
  }

  // The title first, then the bubbles in English (pending), the owner's at the row's end.
  const json::Array& pieces = *view.find("pieces")->as_array();
  ASSERT_GE(pieces.size(), 5u);
  EXPECT_TRUE(*pieces[0].find("title")->as_bool());
  EXPECT_EQ(*pieces[0].find("ar")->as_string(), speaker::name_in_lang("ar", "Lamar Davis"));
  const auto piece = [&](const std::string& text) -> const json::Value* {
    for (const json::Value& p : pieces) {
      if (p.find("ar") && p.find("ar")->as_string() && *p.find("ar")->as_string() == text) return &p;
    }
    return nullptr;
  };
  for (const char* own : {"On my way now", "See you soon"}) {
    const json::Value* p = piece(own);
    ASSERT_NE(p, nullptr) << own;
    EXPECT_TRUE(*p->find("pending")->as_bool()) << own;
    EXPECT_TRUE(*p->find("end")->as_bool()) << own;
    EXPECT_TRUE(*p->find("boxed")->as_bool()) << own;
  }
  const json::Value* hurry = piece("Hurry up");
  ASSERT_NE(hurry, nullptr);
  EXPECT_FALSE(*hurry->find("end")->as_bool());
  EXPECT_GE(jobs, 4u);  // each English text asked once

  // The photo where it was drawn, in the screen's uv.
  const json::Array& photos = *view.find("photos")->as_array();
  bool photo = false;
  for (const auto& item : s.truth.items) {
    if (item.kind != phone_scene::ItemKind::Photo) continue;
    const double u = double(item.box.x) / s.truth.screen.w, v = double(item.box.y) / s.truth.screen.h;
    for (const json::Value& p : photos) {
      const json::Array& a = *p.as_array();
      photo = photo || (std::abs(*a[0].as_f64() - u) < 0.02 && std::abs(*a[1].as_f64() - v) < 0.02);
    }
  }
  EXPECT_TRUE(photo);
}

}  // namespace
