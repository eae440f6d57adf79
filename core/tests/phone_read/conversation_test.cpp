#include "phone_read/conversation.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "env_var.h"

namespace {

using ocr::RecognizedLine;
using phone_read::ChatItem;
using phone_read::EmojiHit;
using phone_read::PhotoBox;

// A line of height 20 from x to x + w along y.
RecognizedLine L(std::string text, double x, double y, double w, double h = 20) {
  return {std::move(text), x, y, x + w, y, h};
}

// Scripted probes over a phone from x = 0 to 400, bottom 1000; lines are told apart by their text.
struct Script {
  std::map<std::string, double> tints;
  std::map<std::string, std::string> inks;
  std::set<std::string> light_on_blue;
  std::set<std::string> known;
  std::vector<EmojiHit> emoji;
  std::vector<PhotoBox> photos;

  phone_read::ChatReading read(std::vector<RecognizedLine> lines) const {
    phone_read::PhoneProbes p;
    p.bubble_tint = [this](const RecognizedLine& l) {
      auto it = tints.find(l.text);
      return it == tints.end() ? 0.0 : it->second;
    };
    p.name_ink = [this](const RecognizedLine& l) {
      auto it = inks.find(l.text);
      return it == inks.end() ? std::string("#202020") : it->second;
    };
    p.is_light_on_blue = [this](const RecognizedLine& l) { return light_on_blue.count(l.text) > 0; };
    p.find_emoji_and_photos = [this](double, const std::vector<phone_read::LineSpan>&) {
      return phone_read::EmojiAndPhotos{emoji, photos};
    };
    p.is_known_name = [this](std::string_view t) { return known.count(std::string(t)) > 0; };
    return phone_read::read_phone(std::move(lines), 0, 400, 1000, p);
  }
};

// kind:text of every item
std::vector<std::string> kinds(const phone_read::ChatReading& r) {
  std::vector<std::string> out;
  for (const auto& i : r.items) out.push_back(i.kind + ":" + i.text);
  return out;
}

using Strings = std::vector<std::string>;

TEST(PhoneConversation, EveryKind) {
  Script s;
  s.tints = {{"I'm fine thanks", 190}};
  s.inks = {{"Mike", "#2a9d4c"}};
  s.light_on_blue = {"1) Sure thing"};
  s.known = {"Franklin"};
  const auto r = s.read({
      L("< Anna", 170, 40, 60),
      L("online", 170, 66, 60),
      L("Hey there how are you", 20, 150, 200),
      L("I'm fine thanks", 180, 220, 200),
      L("Anna left the group", 110, 290, 180),
      L("1) Sure thing", 100, 360, 200),
      L("Mike", 40, 430, 40),
      L("see you at the docks", 20, 456, 200),
      L("Franklin", 20, 530, 80),
  });
  EXPECT_EQ(r.title, "Anna");
  EXPECT_EQ(kinds(r), (Strings{"label:online", "msg:Hey there how are you", "me:I'm fine thanks",
                               "note:Anna left the group", "choice:1) Sure thing", "msg:see you at the docks"}));
  ASSERT_EQ(r.items.size(), 6u);
  EXPECT_EQ(r.items[5].from, "Mike");
  EXPECT_EQ(r.items[5].color, "#2a9d4c");
  EXPECT_DOUBLE_EQ(r.items[1].x, 20);
  EXPECT_DOUBLE_EQ(r.items[1].y, 150 - 12);
  EXPECT_DOUBLE_EQ(r.items[0].y, 0);

  // the known name earlier in the list is a message
  const auto earlier =
      s.read({L("< Anna", 170, 40, 60), L("Franklin", 20, 150, 80), L("Hey there how are you", 20, 250, 200)});
  EXPECT_EQ(kinds(earlier), (Strings{"msg:Franklin", "msg:Hey there how are you"}));
}

TEST(PhoneConversation, NothingReadable) {
  Script s;
  EXPECT_TRUE(s.read({}).items.empty());
  EXPECT_TRUE(s.read({L("a", 20, 100, 10), L(" b ", 20, 200, 10)}).items.empty());
  s.photos = {{0, 0, 400, 400}};
  const auto r = s.read({L("noise in a photo", 20, 100, 200)});
  EXPECT_TRUE(r.title.empty());
  EXPECT_TRUE(r.items.empty());
}

TEST(PhoneConversation, Titles) {
  Script s;
  const std::pair<const char*, const char*> table[] = {
      {"< Anna", "Anna"},
      {"< 12:45", ""},
      {"Anna...", "Anna\u2026"},
      {"one two three four five six", ""},
      {"Messages are encrypted.", ""},
      {"(\u2039 Group Chat", "Group Chat"},
  };
  for (auto [top, title] : table) {
    const auto r = s.read({L(top, 100, 40, 200), L("Hello how are you doing today", 20, 200, 260)});
    EXPECT_EQ(r.title, title) << top;
  }
}

TEST(PhoneConversation, RowsBulletsAndGaps) {
  Script s;
  // the second piece starts 0.5 H after the first ends: one line; a bullet of the second piece is dropped
  auto r = s.read({L("Title", 170, 40, 60), L("* Hi", 20, 150, 40), L("\u2022 there", 70, 150, 60)});
  EXPECT_EQ(kinds(r), (Strings{"msg:Hi there"}));

  std::vector<RecognizedLine> one_gap = {L("a1", 0, 100, 10), L("b1", 0, 125, 10), L("c1", 0, 300, 10)};
  EXPECT_EQ(phone_read::line_gaps(one_gap, 20), (std::vector<double>{25}));
  EXPECT_TRUE(phone_read::line_gaps({L("a1", 0, 100, 10), L("b1", 0, 112, 10)}, 20).empty());  // 0.6 H exactly

  const std::pair<const char*, bool> open[] = {{"Wait..", true}, {"Wait...", true}, {"Wait\u2026", true},
                                               {"Wait.", false},  {"Hi!", false},    {"", true},
                                               {"Hi  ", true},    {"Hi:", false},    {"Why?", false}};
  for (auto [t, want] : open) EXPECT_EQ(phone_read::is_open_ended(t), want) << t;
}

TEST(PhoneConversation, MarkersNamesAndSystemNotes) {
  Script s;
  s.inks = {{"Anna", "#c03060"}};
  // a marker before a title-case text makes a card; a bracket deeper in the word keeps the whole text
  EXPECT_EQ(kinds(s.read({L("Chat", 170, 40, 60), L("1) Sure Thing", 20, 200, 200)})), (Strings{"card:Sure Thing"}));
  EXPECT_EQ(kinds(s.read({L("Chat", 170, 40, 60), L("Sure) Thing", 20, 200, 200)})), (Strings{"msg:Sure) Thing"}));
  // a sender name 1 H right of the line under it; at the same x there is none
  auto named = s.read({L("Chat", 170, 40, 60), L("Anna", 40, 200, 40), L("on my way now", 20, 226, 200)});
  ASSERT_EQ(named.items.size(), 1u);
  EXPECT_EQ(named.items[0].from, "Anna");
  EXPECT_EQ(named.items[0].color, "#c03060");
  EXPECT_EQ(named.items[0].text, "on my way now");
  auto plain = s.read({L("Chat", 170, 40, 60), L("Anna", 20, 200, 40), L("on my way now", 20, 226, 200)});
  EXPECT_EQ(kinds(plain), (Strings{"msg:Anna on my way now"}));
  // system notes of two lines, never of three
  EXPECT_EQ(kinds(s.read({L("Chat", 170, 40, 60), L("You have been added to", 20, 200, 220),
                          L("the group chat.", 20, 226, 150)})),
            (Strings{"note:You have been added to the group chat."}));
  EXPECT_EQ(kinds(s.read({L("Chat", 170, 40, 60), L("You have been added", 20, 200, 220),
                          L("to the group", 20, 226, 150), L("chat", 20, 252, 50)}))[0]
                .substr(0, 4),
            "msg:");
  // bubbles whose tints differ by more than 12 are two groups
  s.tints = {{"first line here", 0}, {"second line here", 13}};
  EXPECT_EQ(s.read({L("Chat", 170, 40, 60), L("first line here", 20, 200, 200), L("second line here", 20, 226, 200)})
                .items.size(),
            2u);
  s.tints["second line here"] = 12;
  EXPECT_EQ(s.read({L("Chat", 170, 40, 60), L("first line here", 20, 200, 200), L("second line here", 20, 226, 200)})
                .items.size(),
            1u);
}

TEST(PhoneConversation, LinksCardsAndPhotos) {
  Script s;
  const RecognizedLine title = L("Chat", 170, 40, 60), message = L("look at this place", 20, 200, 200);
  EXPECT_EQ(kinds(s.read({title, message, L("@anna", 20, 250, 60)})),
            (Strings{"msg:look at this place", "link:@anna"}));
  EXPECT_EQ(kinds(s.read({title, message, L("@anna smith", 20, 250, 120)})),
            (Strings{"msg:look at this place", "msg:@anna smith"}));
  // map pins: under a message, first of all, after a bubble it is not under
  EXPECT_EQ(kinds(s.read({title, message, L("Map Pin", 20, 250, 80)})),
            (Strings{"msg:look at this place", "card:Map Pin"}));
  EXPECT_EQ(kinds(s.read({title, L("Map Pin", 20, 200, 80)})), (Strings{"card:Map Pin"}));
  EXPECT_EQ(kinds(s.read({title, message, L("Map Pin", 20, 400, 80)})),
            (Strings{"msg:look at this place", "card_alone:Map Pin"}));

  // a photo under the message goes after it and after its link; others by their place and side
  s.photos = {{120, 240, 160, 120}, {250, 500, 120, 100}, {10, 700, 120, 100}};
  EXPECT_EQ(kinds(s.read({title, message, L("@anna", 20, 250, 60), L("and more words here", 20, 900, 200)})),
            (Strings{"msg:look at this place", "link:@anna", "photo_in:", "photo_me:", "photo:",
                     "msg:and more words here"}));
  // a photo beside a short line makes a contact and no photo item
  s.photos = {{200, 240, 40, 40}};
  EXPECT_EQ(kinds(s.read({title, message, L("Anna Lee", 20, 250, 80)})),
            (Strings{"msg:look at this place", "contact:Anna Lee"}));
}

TEST(PhoneConversation, EmojiPlacement) {
  Script s;
  const RecognizedLine title = L("Chat", 170, 40, 60);
  auto hit = [](double x, double y, std::optional<std::string> name) {
    return EmojiHit{"data:image/png;base64,AAAA", x, y, 20, 20, std::move(name)};
  };
  s.emoji = {hit(70, 190, "\U0001F44D")};
  auto r = s.read({title, L("Nice", 20, 200, 40)});
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].text, "Nice \U0001F44D");
  EXPECT_TRUE(r.items[0].emojis.empty());
  s.emoji = {hit(70, 190, std::nullopt)};
  r = s.read({title, L("Nice", 20, 200, 40)});
  EXPECT_EQ(r.items[0].text, "Nice");
  EXPECT_EQ(r.items[0].emojis.size(), 1u);

  // "See you there": f = 0.5 lands on the second space, f = 0.35 inside "you" goes back to position 4
  s.emoji = {hit(20 + 130 * 0.5 - 10, 190, "\U0001F600")};
  EXPECT_EQ(s.read({title, L("See you there", 20, 200, 130)}).items[0].text, "See you \U0001F600 there");
  s.emoji = {hit(20 + 130 * 0.35 - 10, 190, "\U0001F600")};
  EXPECT_EQ(s.read({title, L("See you there", 20, 200, 130)}).items[0].text, "See \U0001F600 you there");
  // a row far from every line: appended
  s.emoji = {hit(40, 215, "\U0001F600")};
  EXPECT_EQ(s.read({title, L("See you there", 20, 200, 130)}).items[0].text, "See you there \U0001F600");

  // two emoji alone on a row: one message of the side they stand on
  s.emoji = {hit(30, 400, std::nullopt), hit(70, 400, "\U0001F600")};
  r = s.read({title, L("See you there", 20, 200, 130)});
  EXPECT_EQ(kinds(r), (Strings{"msg:See you there", "msg:"}));
  EXPECT_EQ(r.items[1].emojis.size(), 2u);
  s.emoji = {hit(300, 400, std::nullopt), hit(340, 400, std::nullopt)};
  EXPECT_EQ(kinds(s.read({title, L("See you there", 20, 200, 130)})), (Strings{"msg:See you there", "me:"}));
  // level with the title, or inside a line's band: never an item
  s.emoji = {hit(300, 30, std::nullopt), hit(300, 195, std::nullopt)};
  EXPECT_EQ(kinds(s.read({title, L("See you there", 20, 200, 130)})), (Strings{"msg:See you there"}));
}

// QUORVEL_EMOJI_DEBUG: the photo boxes and bubble records before the photos are placed, then each emoji left out
// of every message with the title's band and the lines' bands.
TEST(PhoneConversation, PlacementDiagnostics) {
  Script s;
  s.photos = {{250, 500, 120, 100}};
  s.emoji = {EmojiHit{"data:image/png;base64,AAAA", 300, 400, 20, 20, std::nullopt}};
  const qv_test::EnvVar debug("QUORVEL_EMOJI_DEBUG", "1");
  testing::internal::CaptureStderr();
  const auto r = s.read({L("Chat", 170, 40, 60), L("See you there", 20, 200, 130)});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(kinds(r), (Strings{"msg:See you there", "me:", "photo_me:"}));
  EXPECT_NE(err.find("[photo] [(250, 500, 120, 100)] boxes [(0, 20, 150, 188, 212)]\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[emoji] not in a message: 300 400 None header "), std::string::npos) << err;
  EXPECT_NE(err.find(" bands [("), std::string::npos) << err;
}

TEST(PhoneConversation, StrayCoordinates) {
  Script s;
  RecognizedLine nan_line = L("Hello there friend", 20, 200, 200);
  nan_line.y1 = std::numeric_limits<double>::quiet_NaN();
  nan_line.height = std::numeric_limits<double>::infinity();
  const auto r = s.read({L("Chat", 170, 40, 60), nan_line, L("more text here now", 20, 300, 200)});
  EXPECT_FALSE(r.items.empty());
}

}  // namespace
