// The pass's step-by-step phone reader on scripted phone readers and a manual clock: the pause page's clear, the
// steady rectangle and the pieces cache, the title gate, the corner hold, buttons and pieces translated (one "__menu"
// job per text, icon marks, the sender's remembered line), the view emitted only on a change, and one whole view
// with its pictures decoded.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/chat_step.h"
#include "engine/phone_pieces.h"
#include "memory/keys.h"
#include "memory/memory.h"
#include "speaker/written.h"
#include "support/data_uri.h"
#include "support/pass_harness.h"

namespace {

using engine::PhonePiece;
using engine::PhoneReading;
using engine::PixelRect;
using engine_test::all_of_colour;
using engine_test::decoded_uri;
using engine_test::PassHarness;
using engine_test::PassRow;
using std::chrono::milliseconds;

// Phone readers answering scripted values; they note the rectangles they are asked about.
struct ScriptedPieces final : engine::PhoneReaders {
  std::optional<PixelRect> body = PixelRect{800, 100, 400, 800};
  std::optional<PixelRect> scan;
  std::vector<engine::PhoneTextBox> boxes;
  bool first = false;
  std::optional<PhoneReading> reading;
  std::optional<double> upright;
  std::optional<PixelRect> icon;
  std::vector<PixelRect> asked;  // the rectangles find_phone_quad was given
  int forgets = 0;
  int resets = 0;

  std::optional<PixelRect> find_phone_body(engine::Pixels) override { return body; }
  std::optional<PixelRect> scan_phone(engine::Pixels, std::uint8_t brightness, bool portrait, bool wide,
                                      std::uint32_t spread) override {
    EXPECT_EQ(brightness, 175);
    EXPECT_FALSE(portrait || wide);
    EXPECT_EQ(spread, 30u);
    return scan;
  }
  std::vector<engine::PhoneTextBox> phone_text_boxes(const ocr::OcrEngines*, engine::Pixels) override { return boxes; }
  bool first_piece(const std::vector<engine::PhoneTextBox>&) override { return first; }
  std::optional<PhoneReading> find_phone_quad(const ocr::OcrEngines*, engine::Pixels, PixelRect rect) override {
    asked.push_back(rect);
    return reading;
  }
  std::optional<double> phone_is_upright(const std::vector<PhonePiece>&) override { return upright; }
  // The cache's answer: the first pieces unless a test scripts the final ones.
  std::optional<std::vector<PhonePiece>> final_pieces;
  std::vector<PhonePiece> read_phone_pieces(const std::vector<PhonePiece>& first, PixelRect, engine::Instant) override {
    return final_pieces ? *final_pieces : first;
  }
  std::optional<PixelRect> scan_beside_phone(engine::Pixels, const engine::PhoneTextBox&) override { return icon; }
  engine::Rgb phone_in_frame(engine::Pixels, PixelRect, std::uint32_t, std::uint32_t) override {
    return {236, 236, 238};
  }
  void forget_pieces() override { ++forgets; }
  void reset_phone_pass() override { ++resets; }
};

// A grey 1920 x 1080 frame with coloured blocks where the scripted pictures are.
capture::FramePtr painted_frame() {
  auto f = std::make_shared<capture::CapturedFrame>();
  f->w = 1920;
  f->h = 1080;
  f->pixels.assign(std::size_t{1920} * 1080 * 4, 120);
  const auto fill = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, engine::Rgb c) {
    for (std::uint32_t yy = y; yy < y + h; ++yy) {
      for (std::uint32_t xx = x; xx < x + w; ++xx) {
        std::uint8_t* p = &f->pixels[(std::size_t{yy} * 1920 + xx) * 4];
        p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
      }
    }
  };
  fill(810, 300, 40, 40, {200, 30, 30});    // an avatar
  fill(900, 400, 20, 20, {30, 200, 30});    // an emoji
  fill(1000, 500, 80, 80, {30, 30, 200});   // a sticker
  fill(1300, 1000, 30, 30, {250, 250, 0});  // a button's icon
  return f;
}

PhonePiece title_piece() {
  PhonePiece p;
  p.text = "Lamar Davis";
  p.rect = {860, 120, 140, 20};
  p.title = true;
  p.bg = {236, 236, 238};
  p.fg = {30, 30, 36};
  return p;
}

PhonePiece message(std::string text, std::uint32_t y) {
  PhonePiece p;
  p.text = std::move(text);
  p.rect = {860, y, 200, 20};
  p.bg = {210, 212, 218};
  p.fg = {30, 30, 36};
  return p;
}

// A reading of the phone at (800, 100, 400, 800) with its corners found and usable.
PhoneReading reading_of(std::vector<PhonePiece> pieces) {
  PhoneReading r;
  r.frame_corners = {{{800, 100}, {1200, 100}, {1200, 900}, {800, 900}}};
  r.picture_corners = r.frame_corners;
  r.frame_corners_ok = r.picture_corners_ok = true;
  r.first_pieces = std::move(pieces);
  return r;
}

class PhonePieces : public ::testing::Test {
 protected:
  PhonePieces() : h(debug()) {
    h.start();
    // The target language counts as set already, so that the first pass keeps the memory and menu answers below.
    h.state().last_target_lang = h.engine->setup.settings->with([](const config::Config& c) { return c.target_lang; });
    readers = std::make_shared<ScriptedPieces>();
    h.engine->setup.context->seams.phone = readers;
    h.steps->does["phone_pieces"] = [this](engine::PassRun& r) {
      accepted = engine::read_phone_pieces_step(r);
      h.steps->pieces_find_phone = accepted;
    };
    h.steps->does["phone_view"] = [](engine::PassRun& r) { engine::phone_pieces_view(r); };
    h.steps->does["end_phone"] = [](engine::PassRun& r) { engine::end_phone_step(r); };
    h.steps->does["chat"] = [](engine::PassRun& r) { engine::chat_panel_step(r, false); };
    h.steps->does["recognise_screen"] = [this](engine::PassRun& r) { r.state.shown_screen = screen; };
    readers->reading = reading_of({title_piece(), message("Where are you", 200)});
  }
  static engine::DebugSwitches debug() {
    engine::DebugSwitches d;
    d.phone_pieces = true;
    return d;
  }
  void hold(const std::string& en, const std::string& ar, const std::string& source) {
    auto m = h.engine->setup.memory->lock();
    memory::add_entry(*m, memory::normalize_key(en), memory::Entry{"", ar, source, {}, {}});
  }
  void menu_answer(const std::string& en, const std::string& ar) {
    h.engine->setup.shared->menu_translations.update([&](capture::MenuTranslations& t) { t.texts[en] = ar; });
  }
  void pass(milliseconds after) { h.run(PassRow().showing(frame).after(after).reading_with(&engines)); }
  // The log lines of the given start since the last call for them.
  std::vector<std::string> taken(std::string_view start) {
    for (std::string& l : h.log->take()) lines.push_back(std::move(l));
    std::vector<std::string> out;
    std::erase_if(lines, [&](std::string& l) {
      if (!l.starts_with(start)) return false;
      out.push_back(l.substr(start.size()));
      return true;
    });
    return out;
  }
  // The "phone" events of the passes since the last call, as parsed values (null for a clear).
  std::vector<json::Value> phone_events() {
    std::vector<json::Value> out;
    for (const std::string& l : taken("event phone ")) out.push_back(json::parse(l).value());
    return out;
  }
  std::size_t menu_jobs() { return taken("job __menu ").size(); }
  // The pieces of the last view emitted.
  const json::Array& pieces_of(const json::Value& view) { return *view.find("pieces")->as_array(); }

  PassHarness h;
  std::shared_ptr<ScriptedPieces> readers;
  capture::FramePtr frame = painted_frame();
  ocr::OcrEngines engines;  // never asked: the readers are scripted
  std::optional<screens::ScreenLayout> screen;
  bool accepted = false;
  std::vector<std::string> lines;  // log lines not yet looked at
};

TEST_F(PhonePieces, ThePausePageClearsAHeldViewOnceAndNothingWhenNoneIsHeld) {
  screen = engine_test::screen_layout("gta6_pause");
  pass(milliseconds(10));
  EXPECT_TRUE(phone_events().empty());
  EXPECT_EQ(readers->resets, 1);

  screen.reset();
  menu_answer("Where are you", "أين أنت");
  pass(milliseconds(10));
  ASSERT_EQ(phone_events().size(), 1u);
  EXPECT_TRUE(h.engine->setup.shared->phone_shown.load());
  {
    base::MutexLock lock(h.engine->setup.context->chat.lock);
    h.engine->setup.context->chat.record = engine::ChatRecord{};
  }
  screen = engine_test::screen_layout("gta6_pause");
  pass(milliseconds(10));
  const auto cleared = phone_events();
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_TRUE(cleared[0].is_null());
  EXPECT_FALSE(h.engine->setup.shared->phone_shown.load());
  EXPECT_FALSE(h.engine->setup.shared->phone_seen_at.get().has_value());
  {
    base::MutexLock lock(h.engine->setup.context->chat.lock);
    EXPECT_FALSE(h.engine->setup.context->chat.record.has_value());
  }
  pass(milliseconds(10));
  EXPECT_TRUE(phone_events().empty());
  EXPECT_EQ(readers->resets, 3);
}

TEST_F(PhonePieces, ASmallerRectangleInsideTheLastIsIgnoredFor1200ms) {
  pass(milliseconds(10));
  readers->body = PixelRect{810, 110, 380, 760};  // wholly inside, smaller
  pass(milliseconds(1199));
  pass(milliseconds(1));
  ASSERT_EQ(readers->asked.size(), 3u);
  EXPECT_EQ(readers->asked[1], (PixelRect{800, 100, 400, 800}));
  EXPECT_EQ(readers->asked[2], (PixelRect{810, 110, 380, 760}));
}

TEST_F(PhonePieces, AMoveOfMoreThanAFifthEmptiesThePiecesCache) {
  pass(milliseconds(10));
  readers->body = PixelRect{880, 100, 400, 800};  // a fifth of the width to the right
  pass(milliseconds(10));
  EXPECT_EQ(readers->forgets, 0);
  readers->body = PixelRect{961, 100, 400, 800};  // one pixel more than a fifth
  pass(milliseconds(10));
  EXPECT_EQ(readers->forgets, 1);
  readers->body = PixelRect{961, 261, 400, 800};  // down by a fifth of the height and one
  pass(milliseconds(10));
  EXPECT_EQ(readers->forgets, 2);
}

TEST_F(PhonePieces, ThePhoneComesFromTheScanOnlyWhenItsTextBoxesShowAFirstPiece) {
  readers->body.reset();
  readers->scan = PixelRect{700, 90, 420, 820};
  pass(milliseconds(10));
  EXPECT_FALSE(accepted);
  readers->first = true;
  pass(milliseconds(10));
  EXPECT_TRUE(accepted);
  ASSERT_EQ(readers->asked.size(), 1u);
  EXPECT_EQ(readers->asked[0], *readers->scan);
}

TEST_F(PhonePieces, TheTitleGateHolds3sAndAListRowEndsIt) {
  const auto without_title = reading_of({message("Where are you", 200)});
  struct Step {
    milliseconds after;
    std::optional<PhoneReading> reading;
    bool accepted;
  } steps[] = {
      {milliseconds(10), without_title, false},                          // no title seen yet
      {milliseconds(10), readers->reading, true},                        // the title
      {milliseconds(2999), without_title, true},                         // within 3 s of it
      {milliseconds(1), without_title, false},                           // 3 s
      {milliseconds(10), readers->reading, true},                        // the title again
      {milliseconds(10), reading_of({[] {                                // a contact list row
         PhonePiece p = message("Franklin", 300);
         p.avatar = engine::PhoneSquare{-50, 0, 40};
         return p;
       }()}),
       false},
      {milliseconds(10), without_title, false},                          // the title forgotten
      {milliseconds(10), reading_of({}), false},                         // no pieces
  };
  int i = 0;
  for (const Step& s : steps) {
    readers->reading = s.reading;
    pass(s.after);
    EXPECT_EQ(accepted, s.accepted) << "step " << i;
    ++i;
  }
}

TEST_F(PhonePieces, LostCornersAreHeld1400msButNot1500ms) {
  menu_answer("Where are you", "أين أنت");
  pass(milliseconds(10));
  const json::Value first = phone_events().at(0);
  ASSERT_FALSE(first.find("quad")->is_null());
  auto lost = *readers->reading;
  lost.frame_corners_ok = lost.picture_corners_ok = false;
  lost.frame_corners = {};
  readers->reading = lost;
  pass(milliseconds(1400));
  EXPECT_TRUE(phone_events().empty());  // the held corners give the same view
  pass(milliseconds(100));
  const auto events = phone_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].find("quad")->is_null());
  EXPECT_TRUE((*events[0].find("pieces")->as_array())[0].find("uv")->is_null());
}

TEST_F(PhonePieces, AButtonNoSourceTranslatesSendsOneMenuJobInTheRun) {
  menu_answer("Where are you", "أين أنت");
  readers->boxes = {{PixelRect{1340, 1000, 80, 30}, "Reply"}, {PixelRect{1340, 1040, 80, 30}, "Send   it"}};
  menu_answer("Send it", "أرسل!!");
  readers->icon = PixelRect{1300, 1000, 30, 30};
  for (int i = 0; i < 3; ++i) pass(milliseconds(10));
  EXPECT_EQ(menu_jobs(), 1u);
  EXPECT_TRUE(h.state().requested.contains("Reply"));
  // The translated box: its text as read, the translation without its closing marks, its icon cut at 40.
  const json::Value view = h.engine->setup.shared->phone.get().value();
  const json::Array& buttons = *view.find("buttons")->as_array();
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(*buttons[0].find("en")->as_string(), "Send   it");
  EXPECT_EQ(*buttons[0].find("ar")->as_string(), "أرسل");
  EXPECT_DOUBLE_EQ(*(*buttons[0].find("icon_rect")->as_array())[0].as_f64(), 1300 / 1920.0);
  const auto icon = decoded_uri(*buttons[0].find("icon"));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->height, 40u);
  EXPECT_EQ(icon->width, 40u);
  EXPECT_TRUE(all_of_colour(*icon, {250, 250, 0}));
}

TEST_F(PhonePieces, PiecesTranslatedPendingOrLeftOut) {
  PhonePiece emoji = message("Nice one", 240);
  emoji.emoji = {{900, 400, 20, 20}, {1919, 10, 20, 20}};  // the second cannot be cut
  PhonePiece braced = message("Look here", 280);
  braced.emoji = {{900, 400, 20, 20}};
  PhonePiece blank = message("  ", 320);
  PhonePiece unknown = message("Bring the car", 360);
  PhonePiece cut_off = message("Meet me at the pier aft...", 400);
  readers->reading = reading_of({title_piece(), emoji, braced, blank, unknown, cut_off});
  menu_answer("Nice one", "رائع");
  menu_answer("Look here", "انظر {1} هنا");
  menu_answer("Meet me at the pier", "قابلني عند الرصيف...");
  pass(milliseconds(10));
  const auto events = phone_events();
  ASSERT_EQ(events.size(), 1u);
  const json::Array& pieces = pieces_of(events[0]);
  ASSERT_EQ(pieces.size(), 5u);  // the blank piece gives nothing
  EXPECT_EQ(*pieces[0].find("ar")->as_string(), speaker::name_in_lang("ar", "Lamar Davis"));
  EXPECT_EQ(*pieces[1].find("ar")->as_string(), "رائع {1}{2}");
  EXPECT_EQ(pieces[1].find("emoji")->as_array()->size(), 1u);
  EXPECT_EQ(*pieces[2].find("ar")->as_string(), "انظر {1} هنا");
  EXPECT_EQ(*pieces[3].find("ar")->as_string(), "Bring the car");
  EXPECT_TRUE(*pieces[3].find("pending")->as_bool());
  // No translation of the cut-off text: its prefix key's ("Meet me at the pier") with an ellipsis.
  EXPECT_EQ(*pieces[4].find("ar")->as_string(), "قابلني عند الرصيف…");
  EXPECT_FALSE(*pieces[4].find("pending")->as_bool());
  EXPECT_EQ(menu_jobs(), 1u);
  pass(milliseconds(10));
  EXPECT_TRUE(phone_events().empty());  // the same view again
  EXPECT_EQ(menu_jobs(), 0u);            // and the pending text is not asked twice
}

TEST_F(PhonePieces, ASendersLineKeepsItsTranslationThroughSlips) {
  // A sender's line with its picture comes from the pieces cache (a first reading with one would be a list).
  PhonePiece line = message("Meet me at the docks tonight", 300);
  line.avatar = engine::PhoneSquare{-50, 0, 40};
  line.name = "Lamar";
  hold("Meet me at the docks tonight", "قابلني عند الأرصفة الليلة", "deepl");
  readers->final_pieces = std::vector<PhonePiece>{title_piece(), line};
  pass(milliseconds(10));
  const auto first = phone_events();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(*pieces_of(first[0])[1].find("ar")->as_string(), "قابلني عند الأرصفة الليلة");
  // A slip with a translation of its own that is not reviewed: the remembered line of the sender stands in.
  hold("Meet me at the docks tonite", "ترجمة أخرى", "deepl");
  line.text = "Meet me at the docks tonite";
  readers->final_pieces = std::vector<PhonePiece>{title_piece(), line};
  pass(milliseconds(10));
  EXPECT_TRUE(phone_events().empty());
  // Another line of the sender that nothing translates: an avatar piece without text, and one job.
  line.text = "Bring two cars and a boat";
  readers->final_pieces = std::vector<PhonePiece>{title_piece(), line};
  pass(milliseconds(10));
  const auto other = phone_events();
  ASSERT_EQ(other.size(), 1u);
  EXPECT_TRUE(*other[0].find("list")->as_bool());
  const json::Value& piece = pieces_of(other[0])[1];
  EXPECT_EQ(*piece.find("ar")->as_string(), "");
  EXPECT_EQ(piece.find("pending"), nullptr);
  EXPECT_EQ(menu_jobs(), 1u);
  // A reviewed translation replaces the remembered line.
  hold("Meet me at the docks tonite", "قابلني الليلة", "reviewed");
  line.text = "Meet me at the docks tonite";
  readers->final_pieces = std::vector<PhonePiece>{title_piece(), line};
  pass(milliseconds(10));
  const auto reviewed = phone_events();
  ASSERT_EQ(reviewed.size(), 1u);
  EXPECT_EQ(*pieces_of(reviewed[0])[1].find("ar")->as_string(), "قابلني الليلة");
  base::MutexLock lock(h.engine->setup.context->contacts.lock);
  EXPECT_EQ(h.engine->setup.context->contacts.names.at("Lamar").second, "قابلني الليلة");
}

// One whole view for one scripted reading: every key, the uv values, colours, the quad and the pictures (decoded).
TEST_F(PhonePieces, GoldenView) {
  PhonePiece title = title_piece();
  title.avatar = engine::PhoneSquare{-50, 180, 40};  // at (810, 300): the red block
  PhonePiece line = message("Where are you", 200);
  line.box = PixelRect{850, 190, 220, 40};
  line.end = true;
  line.boxed = true;
  line.edge = engine::Rgb{1, 2, 3};
  line.emoji = {{900, 400, 20, 20}};
  line.badge = engine::PieceBox{1100, 0, 30, 30};  // right of the frame: no picture
  PhoneReading r = reading_of({title, line});
  r.turn_degrees = 2.5;
  r.stickers = {{1000, 500, 80, 80}};
  r.photos = {{900, 300, 100, 200}};
  r.lit = PixelRect{810, 110, 380, 780};
  readers->reading = r;
  readers->upright = -1.72;
  menu_answer("Where are you", "أين أنت");
  pass(milliseconds(10));
  const auto events = phone_events();
  ASSERT_EQ(events.size(), 1u);
  const json::Value& view = events[0];

  // Plain values, written with the pictures taken out.
  json::Value plain = view;
  std::vector<json::Value> pictures;
  const auto take = [&](json::Value& holder, const char* key) {
    json::Value* v = holder.as_object()->find(key) == holder.as_object()->end() ? nullptr
                                                                                : &holder.as_object()->at(key);
    if (v == nullptr || v->is_null()) return;
    pictures.push_back(*v);
    *v = json::Value("picture");
  };
  json::Array& pieces = *plain.as_object()->at("pieces").as_array();
  take(pieces[0], "avatar");
  json::Array& emoji = *pieces[1].as_object()->at("emoji").as_array();
  ASSERT_EQ(emoji.size(), 1u);
  pictures.push_back(emoji[0]);
  emoji[0] = json::Value("picture");
  json::Array& stickers = *plain.as_object()->at("stickers").as_array();
  ASSERT_EQ(stickers.size(), 1u);
  take(stickers[0], "png");
  const std::string golden =
      R"({"buttons":[],"list":false,"photos":[[0.25,0.25,0.25,0.25]],"pieces":[{"ar":")" +
      speaker::name_in_lang("ar", "Lamar Davis") +
      R"(","avatar":"picture","bg":"#ececee","box_uv":null,"fg":"#1e1e24","rect":[0.4479166666666667,0.1111111111111111,0.07291666666666667,0.018518518518518517],"title":true,"uv":[0.15,0.025,0.35,0.025]},)"
      R"({"ar":"أين أنت {1}","avatar":null,"badge":null,"bg":"#d2d4da","box_uv":[0.125,0.1125,0.55,0.05],"boxed":true,"edge":"#010203","emoji":["picture"],"end":true,"fg":"#1e1e24","label":false,"name":null,"pending":false,"preview":null,"rect":[0.4479166666666667,0.18518518518518517,0.10416666666666667,0.018518518518518517],"uv":[0.15,0.125,0.5,0.025]}],)"
      R"("quad":[0.4166666666666667,0.09259259259259259,0.625,0.09259259259259259,0.625,0.8333333333333334,0.4166666666666667,0.8333333333333334],)"
      R"("screen":[0.4166666666666667,0.09259259259259259,0.20833333333333334,0.7407407407407407],"screen_bg":"#ececee","screen_own":[0.421875,0.10185185185185185,0.19791666666666666,0.7222222222222222],"slant":-1.72,)"
      R"("stickers":[{"png":"picture","uv":[0.5,0.5,0.2,0.1]}],"turn":2.5})";
  EXPECT_EQ(json::to_string(plain), golden);

  // The pictures: the avatar at 56, the emoji at 40, the sticker at 48, each of its block's colour.
  ASSERT_EQ(pictures.size(), 3u);
  const struct {
    std::uint32_t size;
    engine::Rgb colour;
  } want[] = {{56, {200, 30, 30}}, {40, {30, 200, 30}}, {48, {30, 30, 200}}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto p = decoded_uri(pictures[i]);
    ASSERT_TRUE(p) << i;
    EXPECT_EQ(p->height, want[i].size) << i;
    EXPECT_EQ(p->width, want[i].size) << i;
    EXPECT_TRUE(all_of_colour(*p, want[i].colour)) << i;
  }
}

}  // namespace
