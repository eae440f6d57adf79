// The help box step inside the pass: cleared at once when it does not apply, the stored reading reused while the
// box looks the same and translated every pass, a vanished view kept for 400 ms, and the view's icons and measures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/help_step.h"
#include "helpbox/reader.h"
#include "memory/keys.h"
#include "memory/memory.h"
#include "screens/frame_tests.h"
#include "support/data_uri.h"
#include "support/pass_harness.h"

namespace {

using engine_test::PassHarness;
using engine_test::PassRow;
using std::chrono::milliseconds;

class CountingRecognizer final : public ocr::Recognizer {
 public:
  ocr::WordsResult recognize(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
    ++reads;
    return std::vector<ocr::RecognizedWord>{};
  }
  std::uint32_t max_side() const override { return 4096; }
  ocr::LinesResult recognize_lines(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
    ++reads;
    return std::vector<ocr::RecognizedLine>{};
  }
  bool is_ready() const override { return true; }
  mutable std::atomic<int> reads{0};
};

// A 1920 x 1080 frame with the game's dark help panel and bright strokes in it; `blank` leaves the panel out.
capture::FramePtr panel_frame(bool blank = false) {
  auto f = std::make_shared<capture::CapturedFrame>();
  f->w = 1920;
  f->h = 1080;
  f->pixels.assign(std::size_t{1920} * 1080 * 4, 120);
  const auto fill = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    for (std::uint32_t yy = y; yy < y + h; ++yy) {
      for (std::uint32_t xx = x; xx < x + w; ++xx) {
        std::uint8_t* p = &f->pixels[(std::size_t{yy} * 1920 + xx) * 4];
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
    }
  };
  if (!blank) {
    fill(32, 288, 445, 200, 20);
    for (std::uint32_t i = 0; i < 8; ++i) fill(50 + 30 * i, 300, 6, 20, 240);
    fill(60, 400, 30, 30, 200);  // an icon
  }
  return f;
}

class HelpStep : public ::testing::Test {
 protected:
  HelpStep() {
    auto r = std::make_unique<CountingRecognizer>();
    recogniser = r.get();
    engines.recognizer = std::move(r);
    h.steps->does["help_box"] = [](engine::PassRun& run) { engine::help_box_step(run); };
    h.run(PassRow().editing([](config::Config& c) { c.areas.push_back(engine_test::area("help", 0, 0.2, 0.3, 0.3)); }));
    h.log->take();
    {
      auto m = h.engine->setup.memory->lock();
      memory::add_entry(*m, memory::normalize_key("Press to open the map"),
                        memory::Entry{"", "اضغط لفتح الخريطة", "reviewed", {}, {}});
    }
  }
  // The reading stored as if it had been read from this frame's box.
  void store_reading(const capture::FramePtr& f, helpbox::HelpBoxRead read) {
    const auto box = helpbox::probe_box(helpbox::Frame{f->pixels, f->w, f->h});
    ASSERT_TRUE(box);
    const screens::Look small = screens::crop_small(
        screens::FrameView{f->pixels, f->w, f->h},
        screens::Rect{box->x / 1920.0, box->y / 1080.0, box->w / 1920.0, box->h / 1080.0});
    h.engine->setup.shared->help_box.set(capture::HelpBoxCache{small, std::move(read)});
  }
  static helpbox::HelpBoxRead reading() {
    helpbox::HelpBoxRead r;
    r.text = "Press to open the map";
    r.lines = {r.text};
    r.rect = {40, 290, 430, 180};
    r.pitch = 27;
    r.fg = {255, 255, 255};
    r.icons = {{60, 400, 30, 30}, {1918, 400, 30, 30}};  // the second has 2 px left in the frame
    return r;
  }
  std::vector<std::string> help_events() {
    std::vector<std::string> out;
    for (const std::string& l : h.log->take()) {
      if (l.starts_with("event help ")) out.push_back(l.substr(11));
    }
    return out;
  }
  PassRow row(capture::FramePtr f) { return PassRow().showing(std::move(f)).reading_with(&engines); }

  PassHarness h;
  CountingRecognizer* recogniser = nullptr;
  ocr::OcrEngines engines;
};

TEST_F(HelpStep, TheStoredReadingIsTranslatedEveryPassWithoutReadingAgain) {
  const auto f = panel_frame();
  store_reading(f, reading());
  h.run(row(f).after(milliseconds(50)));
  const auto events = help_events();
  ASSERT_EQ(events.size(), 1u);
  const json::Value view = json::parse(events[0]).value();
  EXPECT_EQ(*view.find("ar")->as_string(), "اضغط لفتح الخريطة");
  EXPECT_DOUBLE_EQ(*view.find("pitch")->as_f64(), 0.025);
  const json::Array& rect = *view.find("rect")->as_array();
  EXPECT_DOUBLE_EQ(*rect[0].as_f64(), 40 / 1920.0);
  EXPECT_DOUBLE_EQ(*rect[3].as_f64(), 180 / 1080.0);
  const json::Array& icons = *view.find("icons")->as_array();
  ASSERT_EQ(icons.size(), 1u);  // the icon that cannot be cut is left out
  const auto icon = engine_test::decoded_uri(icons[0]);  // the 30 x 30 block at 40 pixels high
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 40u);
  EXPECT_EQ(icon->height, 40u);
  EXPECT_TRUE(engine_test::all_of_colour(*icon, {200, 200, 200}));
  EXPECT_EQ(*view.find("fg")->as_string(), "#ffffff");
  // the same view again: no event; the stored reading stays (a new reading of this recogniser would be none)
  h.run(row(f).after(milliseconds(50)));
  EXPECT_TRUE(help_events().empty());
  EXPECT_EQ(h.engine->setup.shared->help_box.get()->read, reading());
}

TEST_F(HelpStep, AViewMissingBriefly) {
  const auto f = panel_frame();
  store_reading(f, reading());
  h.run(row(f).after(milliseconds(50)));
  ASSERT_EQ(help_events().size(), 1u);
  h.run(row(panel_frame(true)).after(milliseconds(300)));  // no box: kept
  EXPECT_TRUE(help_events().empty());
  h.run(row(f).after(milliseconds(100)));  // back within 400 ms: nothing new
  EXPECT_TRUE(help_events().empty());
  h.run(row(panel_frame(true)).after(milliseconds(400)));  // exactly 400 ms: still kept
  EXPECT_TRUE(help_events().empty());
  h.run(row(panel_frame(true)).after(milliseconds(1)));
  EXPECT_EQ(help_events(), (std::vector<std::string>{"null"}));
}

TEST_F(HelpStep, AChangedBoxIsReadAgain) {
  const auto f = panel_frame();
  store_reading(f, reading());
  auto changed = std::make_shared<capture::CapturedFrame>(*f);
  for (std::uint32_t y = 330; y < 480; ++y) {  // a different text in the box
    for (std::uint32_t x = 100; x < 460; ++x) changed->pixels[(std::size_t{y} * 1920 + x) * 4 + 1] = 250;
  }
  h.run(row(changed).after(milliseconds(50)));
  EXPECT_FALSE(h.engine->setup.shared->help_box.get()->read.has_value());  // read as nothing, and kept so
}

TEST_F(HelpStep, ClearedAtOnceWhenTheStepDoesNotApply) {
  const auto f = panel_frame();
  const struct {
    const char* why;
    std::function<void(config::Config&)> edit;
    bool recogniser;
  } cases[] = {
      {"no help area", [](config::Config& c) { std::erase_if(c.areas, [](auto& a) { return a.id == "help"; }); },
       true},
      {"help area off",
       [](config::Config& c) {
         for (auto& a : c.areas) a.enabled = a.id != "help";
       },
       true},
      {"no recogniser", [](config::Config&) {}, false},
  };
  for (const auto& c : cases) {
    store_reading(f, reading());
    h.run(row(f).after(milliseconds(50)).editing([](config::Config& cfg) {
      if (std::none_of(cfg.areas.begin(), cfg.areas.end(), [](auto& a) { return a.id == "help"; })) {
        cfg.areas.push_back(engine_test::area("help", 0, 0.2, 0.3, 0.3));
      }
      for (auto& a : cfg.areas) a.enabled = true;
    }));
    ASSERT_EQ(help_events().size(), 1u) << c.why;
    PassRow next = PassRow().showing(f).after(milliseconds(10)).editing(c.edit);
    if (c.recogniser) next.reading_with(&engines);
    h.run(next);
    EXPECT_EQ(help_events(), (std::vector<std::string>{"null"})) << c.why;
    EXPECT_FALSE(h.engine->setup.shared->help.get().has_value());
    EXPECT_FALSE(h.engine->setup.shared->help_box.get().has_value());
  }
}

}  // namespace
