/*
 * Tests the life of a help view. build_help_view turns a box reading, its frame and the
 * translation memory into a JSON object; show_help emits that object and keeps it in the shared
 * state, bridges a short absence, then withdraws it with a null payload; clear_help withdraws it
 * at once. HelpSeen carries what earlier show_help calls saw to the next one, so a test passes the
 * same object throughout, with instants that do not go backwards.
 */
#include "engine/help_view.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "game_icons/picture_codec.h"
#include "memory/keys.h"

namespace {

using namespace std::chrono_literals;

struct Recorder : capture::EventSink {
  std::vector<std::pair<std::string, json::Value>> events;
  void emit(std::string name, json::Value payload) override { events.emplace_back(std::move(name), std::move(payload)); }
};

// The tests vary fg alone, so a comparison that looked just at the text under ar would miss the
// change.
json::Value view(const char* fg) {
  json::Value v = json::Value::object();
  v["ar"] = "T";
  v["fg"] = fg;
  return v;
}

TEST(HelpView, TheSameViewIsEmittedOnceAndAChangeAgain) {
  engine::HelpSeen seen;
  capture::EngineShared shared;
  Recorder sink;
  const engine::Instant t0{};
  engine::show_help(seen, shared, sink, view("#ffffff"), t0);
  engine::show_help(seen, shared, sink, view("#ffffff"), t0 + 100ms);
  engine::show_help(seen, shared, sink, view("#fffffe"), t0 + 200ms);
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[1].second, view("#fffffe"));
  EXPECT_EQ(shared.help.get(), view("#fffffe"));
}

TEST(HelpView, AnAbsenceOfFourTenthsKeepsTheViewAndLongerWithdrawsIt) {
  engine::HelpSeen seen;
  capture::EngineShared shared;
  Recorder sink;
  const engine::Instant t0{};
  engine::show_help(seen, shared, sink, view("#ffffff"), t0);
  engine::show_help(seen, shared, sink, std::nullopt, t0 + 400ms);
  EXPECT_EQ(sink.events.size(), 1u);
  // The limit is inclusive: at exactly 400 ms the view stays, and one nanosecond more takes it
  // down. The call at 900 ms finds it gone already and must not add a second null event.
  engine::show_help(seen, shared, sink, std::nullopt, t0 + 400ms + 1ns);
  engine::show_help(seen, shared, sink, std::nullopt, t0 + 900ms);
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[1], (std::pair<std::string, json::Value>{"help", json::Value()}));
  EXPECT_FALSE(shared.help.get());
}

TEST(HelpView, ClearHelpWithdrawsOnlyWhatIsShown) {
  capture::EngineShared shared;
  Recorder sink;
  // A cached box without a shown view: clear_help leaves the cache alone. Further down, with a
  // view set, the same call drops both.
  shared.help_box.set(capture::HelpBoxCache{{1, 2, 3}, std::nullopt});
  engine::clear_help(shared, sink);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(shared.help_box.get());

  shared.help.set(view("#ffffff"));
  engine::clear_help(shared, sink);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].second, json::Value());
  EXPECT_FALSE(shared.help_box.get());
  EXPECT_FALSE(shared.help.get());
}

TEST(HelpView, BuildsTheFiveKeysWithIconPictures) {
  const std::uint32_t W = 1920, H = 1080;
  std::vector<std::uint8_t> px(W * H * 4, 40);
  helpbox::HelpBoxRead read;
  read.text = "Press \u27E6" "1" "\u27E7 to jump";
  read.lines = {read.text};
  read.icons = {{100, 300, 24, 24}, {200, 300, 30, 20}, {300, 300, 3, 20}, {1910, 300, 20, 20}};
  read.rect = {32, 288, 400, 60};
  read.pitch = 33;
  // The channels 16 and 1 need two hex digits each, 10 and 01; without the padding the colour
  // would come out shorter than #ff1001.
  read.fg = {255, 16, 1};

  memory::TranslationMemory memory{{}, 5};
  memory::add_entry(memory, memory::normalize_key(read.text), memory::Entry{read.text, "J {1}", "deepl", {}, {}});
  capture::MenuTranslations answers;
  std::set<std::string, std::less<>> queued;
  std::uint64_t counter = 0;
  auto ch = engine::make_channel<engine::TranslateJob>();
  engine::MenuContext ctx{memory, answers, queued, counter, ch.first, engine::Instant{}};

  const auto v = engine::build_help_view(read, helpbox::Frame{px, W, H}, ctx);
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->is_object());
  EXPECT_EQ(v->as_object()->size(), 5u);
  EXPECT_EQ((*v)["ar"], json::Value("J {1}"));
  EXPECT_EQ((*v)["fg"], json::Value("#ff1001"));
  // The pitch and the heights are fractions of the frame's height, 33 / 1080 here, while x is a
  // fraction of its width, 32 / 1920.
  EXPECT_EQ((*v)["pitch"], json::Value(33.0 / H));
  const json::Array& rect = *(*v)["rect"].as_array();
  EXPECT_EQ(rect[0], json::Value(32.0 / W));
  EXPECT_EQ(rect[3], json::Value(60.0 / H));
  // The 3-pixel icon is left out; the one clipped to 10 pixels by the frame's edge stays.
  const json::Value& icons = (*v)["icons"];
  ASSERT_EQ(icons.as_array()->size(), 3u);
  for (const json::Value& url : *icons.as_array()) {
    const std::string s(*url.as_string());
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(s.starts_with(prefix));
    const auto png = base::base64_decode(s.substr(prefix.size()));
    ASSERT_TRUE(png);
    const auto pic = game_icons::decode_png(*png);
    ASSERT_TRUE(pic);
    // Icons read 24 and 20 pixels high all come out 40 high, the clipped one too.
    EXPECT_EQ(pic->height, 40u);
  }

  // An unknown text gives no view.
  read.text = "Nothing known here";
  read.lines = {read.text};
  EXPECT_FALSE(engine::build_help_view(read, helpbox::Frame{px, W, H}, ctx));
}

}  // namespace
