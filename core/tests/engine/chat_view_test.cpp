// The chat panel's view (translation choice, icon marks, pictures) and its step in the pass (reuse of the last
// reading, publication on "phone", the 300 ms clear), with the small text utilities of the phone views.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/chat_step.h"
#include "engine/chat_view.h"
#include "memory/keys.h"
#include "memory/memory.h"
#include "speaker/written.h"
#include "support/data_uri.h"
#include "support/pass_harness.h"

namespace {

using engine_test::PassHarness;
using engine_test::PassRow;
using std::chrono::milliseconds;

TEST(ChatText, TranslationUsable) {
  const struct {
    const char* en;
    const char* tr;
    bool usable;
  } cases[] = {
      {"Press", "{1} 12 }{", false}, {"Press", "", false},   {"Press", "اضغط {1}", true},
      {"123", "", true},             {"", "", true},         {"12:30", "{1}", true},
  };
  // A text without letters, such as "12:30", accepts any of these translations, even an empty one.
  // A text with letters needs letters back: "{1} 12 }{" holds just marks and digits and is
  // refused, while one Arabic word beside the mark is enough.
  for (const auto& c : cases) EXPECT_EQ(engine::translation_usable(c.en, c.tr), c.usable) << c.en << " / " << c.tr;
  EXPECT_EQ(engine::word_set("Go  go GO now"), (std::set<std::string>{"go", "now"}));
}

TEST(ChatText, NamesKeepATrailingEllipsis) {
  config::Config ar;
  // The ellipsis at the end is set aside, the bare name converted and the ellipsis put back. One
  // inside the name stays part of what is converted.
  EXPECT_EQ(engine::chat_name_in_lang(ar, "Lucia…"), speaker::name_in_lang("ar", "Lucia") + "…");
  EXPECT_EQ(engine::chat_name_in_lang(ar, "Lu…cia"), speaker::name_in_lang("ar", "Lu…cia"));
}

// A chat reader that answers a scripted panel and message and counts its reads.
struct ScriptedChat final : engine::PhoneReaders {
  std::optional<engine::PixelRect> panel = engine::PixelRect{1400, 700, 400, 120};
  std::optional<engine::ChatReading> message;
  // Tells a reused reading from a fresh one: the count stays put when the step takes the stored
  // reading.
  int reads = 0;
  bool handles = false;
  std::optional<engine::PixelRect> find_chat_panel(engine::Pixels) override { return panel; }
  std::optional<engine::ChatReading> read_chat(const ocr::OcrEngines*, engine::Pixels, engine::PixelRect) override {
    ++reads;
    return message;
  }
  bool run_phone_pass(const engine::EngineSetup&, const config::Config&, const capture::CapturedFrame&,
                      const ocr::OcrEngines*) override {
    return handles;
  }
};

// Each byte of the frame gets the same value, so a picture cut from anywhere and scaled to any
// size must still be that one grey.
capture::FramePtr grey_frame(std::uint8_t v = 120) {
  auto f = std::make_shared<capture::CapturedFrame>();
  f->w = 1920;
  f->h = 1080;
  f->pixels.assign(std::size_t{1920} * 1080 * 4, v);
  return f;
}

// Drives chat_panel_step through the pass harness with a scripted reader, and build_chat_view
// directly through view_of. The frame, the queued set and the counter live as long as the test, so
// repeated calls see the same picture and the jobs already requested.
class ChatStep : public ::testing::Test {
 protected:
  ChatStep() {
    chat = std::make_shared<ScriptedChat>();
    h.engine->setup.context->seams.phone = chat;
    h.steps->does["chat"] = [](engine::PassRun& r) { engine::chat_panel_step(r, false); };
    h.steps->does["chat phone_handled"] = [](engine::PassRun& r) { engine::chat_panel_step(r, true); };
    engine::ChatReading m;
    m.text = "Where are you";
    m.rect = *chat->panel;
    m.name = "Lucia";
    m.bg = {250, 250, 250};
    m.fg = {10, 10, 10};
    m.name_fg = {200, 0, 0};
    chat->message = m;
    hold("Where are you", "أين أنت", "reviewed");
    // Empties the log, so a test starts with no events left over from the setup.
    h.log->take();
  }
  void hold(const std::string& en, const std::string& ar, const std::string& source) {
    auto m = h.engine->setup.memory->lock();
    memory::add_entry(*m, memory::normalize_key(en), memory::Entry{"", ar, source, {}, {}});
  }
  // Taking the log also empties it, so each call returns the events since the previous one. The 12
  // characters cut off are "event phone ", leaving the JSON value, or "null" for a clear.
  std::vector<std::string> phone_events() {
    std::vector<std::string> out;
    for (const std::string& l : h.log->take()) {
      if (l.starts_with("event phone ")) out.push_back(l.substr(12));
    }
    return out;
  }
  PassRow row(milliseconds after) { return PassRow().showing(frame).after(after).reading_with(&engines); }
  // The view built for a message text (nothing: no view).
  std::optional<json::Value> view_of(engine::ChatReading reading) {
    // The context refers to the locked memory, so the lock has to be held until the view is built.
    auto m = h.engine->setup.memory->lock();
    capture::MenuTranslations translations;
    engine::MenuContext ctx{*m, translations, queued, counter, h.engine->translate, engine::Instant{}};
    return engine::build_chat_view(ctx, "ar", *frame, std::move(reading));
  }

  PassHarness h;
  ocr::OcrEngines engines;  // never asked: the chat reader is scripted
  std::shared_ptr<ScriptedChat> chat;
  capture::FramePtr frame = grey_frame();
  std::set<std::string, std::less<>> queued;
  std::uint64_t counter = 0;
};

TEST_F(ChatStep, TheViewIsPublishedOnceAndTheSameViewEmitsNothing) {
  h.run(row(milliseconds(10)));
  const auto events = phone_events();
  ASSERT_EQ(events.size(), 1u);
  const json::Value v = json::parse(events[0]).value();
  const json::Value& view = *v.find("chat");
  EXPECT_EQ(*view.find("ar")->as_string(), "أين أنت");
  EXPECT_EQ(*view.find("name")->as_string(), speaker::name_in_lang("ar", "Lucia"));
  // The name colour {200, 0, 0} is written in hex, 200 being c8. The rectangle is published as
  // fractions of the frame, so x is 1400 / 1920, about 0.73.
  EXPECT_EQ(*view.find("name_fg")->as_string(), "#c80000");
  EXPECT_DOUBLE_EQ(*(*view.find("rect")->as_array())[0].as_f64(), 1400 / 1920.0);
  EXPECT_TRUE(view.find("avatar")->is_null());
  h.run(row(milliseconds(10)));
  EXPECT_TRUE(phone_events().empty());
  EXPECT_EQ(chat->reads, 1);
}

TEST_F(ChatStep, AMovedPanelReusesItsReadingUpTo12Pixels) {
  h.run(row(milliseconds(10)));
  chat->panel = engine::PixelRect{1412, 712, 412, 108};  // 12 px in every coordinate, same picture
  h.run(row(milliseconds(10)));
  EXPECT_EQ(chat->reads, 1);
  // The comparison is with the rectangle of the stored reading, not with the panel last seen: 1413
  // is 1 pixel from the previous panel but 13 from the stored 1400, so it is read again. A slow
  // drift therefore cannot carry an old reading along.
  chat->panel = engine::PixelRect{1413, 700, 400, 120};  // 13 px from the stored one in one coordinate
  h.run(row(milliseconds(10)));
  EXPECT_EQ(chat->reads, 2);
}

// "No message" is stored as a result too; otherwise a panel without readable text would be read
// again on each pass.
TEST_F(ChatStep, AStoredEmptyReadingIsNotReadAgain) {
  chat->message.reset();
  h.run(row(milliseconds(10)));
  h.run(row(milliseconds(10)));
  EXPECT_EQ(chat->reads, 1);
  EXPECT_TRUE(phone_events().empty());
}

TEST_F(ChatStep, BubblesOffReadsNothingAndClearsAShownValueAfter300ms) {
  h.run(row(milliseconds(10)));
  ASSERT_EQ(phone_events().size(), 1u);
  const auto off = [](config::Config& c) {
    c.phone_bubble = false;
    c.phone_text = true;
  };
  // Exactly 300 ms is not yet enough to clear. The next pass, 1 ms later, crosses the limit and
  // publishes "null".
  h.run(row(milliseconds(300)).editing(off));
  EXPECT_TRUE(phone_events().empty());
  h.run(row(milliseconds(1)).editing(off));
  EXPECT_EQ(phone_events(), (std::vector<std::string>{"null"}));
  EXPECT_EQ(chat->reads, 1);
  EXPECT_FALSE(h.engine->setup.shared->phone_shown.load());
}

TEST_F(ChatStep, APhoneHandledByThePhonePassNeverClearsIt) {
  h.run(row(milliseconds(10)));
  ASSERT_EQ(phone_events().size(), 1u);
  chat->handles = true;
  // 5000 ms is far past the 300 ms limit, so the value survives because the phone pass reported
  // the phone as handled, not because too little time went by.
  h.run(row(milliseconds(5000)));
  EXPECT_TRUE(phone_events().empty());
  EXPECT_TRUE(h.engine->setup.shared->phone.get().has_value());
}

TEST_F(ChatStep, CompletionIconMarksAndRequests) {
  hold("Meet me at the pier after dark", "قابلني عند الرصيف بعد الظلام", "deepl");
  engine::ChatReading r = *chat->message;
  r.text = "Meet me at the pier aft...";
  auto cut = view_of(r);
  ASSERT_TRUE(cut);  // nothing found by the lookup: the completion cut to the visible share
  EXPECT_FALSE(cut->find("ar")->as_string()->empty());
  // three emoji and a translation without braces get the marks; a translation with one is left alone
  hold("Nice one", "رائع", "reviewed");
  hold("Look at {1}", "انظر إلى {1}", "reviewed");
  r.text = "Nice one";
  // The third rectangle starts at x 1919 and runs past the 1920 pixel wide frame. The marks count
  // the emoji that were read, giving {1}{2}{3}, while the list of pictures holds the two that
  // could be cut.
  r.emoji = {{10, 10, 20, 20}, {40, 10, 20, 20}, {1919, 10, 20, 20}};
  auto marked = view_of(r);
  ASSERT_TRUE(marked);
  EXPECT_EQ(*marked->find("ar")->as_string(), "رائع {1}{2}{3}");
  EXPECT_EQ(marked->find("emoji")->as_array()->size(), 2u);  // the last cannot be cut
  for (const json::Value& uri : *marked->find("emoji")->as_array()) {
    const auto emoji = engine_test::decoded_uri(uri);  // 20 x 20 of the grey frame at 40 pixels high
    ASSERT_TRUE(emoji);
    EXPECT_EQ(emoji->width, 40u);
    EXPECT_EQ(emoji->height, 40u);
    EXPECT_TRUE(engine_test::all_of_colour(*emoji, {120, 120, 120}));
  }
  // the avatar at 56 pixels high, the badge at 28, each its whole rectangle
  r.avatar = engine::PixelRect{100, 100, 40, 40};
  // Pictures keep their proportions: the badge is scaled from 20 to 28 pixels high, a factor of
  // 1.4, so its width goes from 40 to 56.
  r.badge = engine::PixelRect{200, 100, 40, 20};
  auto pictured = view_of(r);
  ASSERT_TRUE(pictured);
  const auto avatar = engine_test::decoded_uri(*pictured->find("avatar"));
  const auto badge = engine_test::decoded_uri(*pictured->find("badge"));
  ASSERT_TRUE(avatar && badge);
  EXPECT_EQ(avatar->width, 56u);
  EXPECT_EQ(avatar->height, 56u);
  EXPECT_EQ(badge->width, 56u);
  EXPECT_EQ(badge->height, 28u);
  EXPECT_TRUE(engine_test::all_of_colour(*avatar, {120, 120, 120}));
  EXPECT_TRUE(engine_test::all_of_colour(*badge, {120, 120, 120}));
  r.avatar.reset();
  r.badge.reset();
  // The mark read as ⟦1⟧ finds the entry stored with {1}. Its translation already has a brace, so
  // no second mark is added for the emoji.
  r.text = "Look at ⟦1⟧";
  r.emoji = {{10, 10, 20, 20}};
  auto braced = view_of(r);
  ASSERT_TRUE(braced);
  EXPECT_EQ(braced->find("ar")->as_string()->find("{1}{1}"), std::string::npos);
  // unknown text: one "__menu" job, once
  r.text = "Bring   the car";
  r.emoji.clear();
  // An unknown text gives no view but queues a job under its text with the spaces collapsed. The
  // second call finds that key in the queued set, so the counter stays at 1.
  EXPECT_FALSE(view_of(r));
  EXPECT_FALSE(view_of(r));
  EXPECT_EQ(counter, 1u);
  EXPECT_TRUE(queued.contains("Bring the car"));
}

}  // namespace
