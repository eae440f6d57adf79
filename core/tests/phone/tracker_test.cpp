// The piece tracker on scripted readings and an injected clock, the text score and the two tilt estimates.
#include <gtest/gtest.h>

#include <cmath>

#include "phone/tracker.h"

namespace {

using namespace std::chrono_literals;
using phone::PhoneItem;

// Reading times below are this instant plus an offset, so each age is exact and no test has to
// sleep.
const phone::Instant kT0{std::chrono::seconds(1000)};
// Left, top, width, height. An item at (150, 200) therefore lies 50 right of and 150 below the
// phone's corner, the form in which pieces are remembered.
const phone::PhoneRect kPhone{100, 50, 400, 800};

// Width is fixed at 200, so only the text, the place and the height can tell two items apart.
// Avatar, name and colours keep their defaults.
PhoneItem item(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t h = 30) {
  PhoneItem it;
  it.text = std::move(text);
  it.rect = {x, y, 200, h};
  return it;
}

// Keeps the order of the items, so comparing the result checks the top-to-bottom order as well as
// the texts.
std::vector<std::string> texts(const std::vector<PhoneItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.text);
  return out;
}

TEST(PieceTracker, MissedBubbleShownThenForgotten) {
  phone::PieceMemory memory;
  auto first = phone::track_phone_pieces(memory, {item("Where are you", 150, 200), item("At the docks", 150, 300)},
                                         kPhone, kT0);
  EXPECT_EQ(texts(first), (std::vector<std::string>{"Where are you", "At the docks"}));
  // 0.3 s later the second bubble is missed: shown at its old place.
  auto again = phone::track_phone_pieces(memory, {item("Where are you", 150, 200)}, kPhone, kT0 + 300ms);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].text, "At the docks");
  // The phone stands still, so the remembered offset gives back exactly the first rectangle.
  EXPECT_EQ(again[1].rect, (phone::Rect{150, 300, 200, 30}));
  // Unless a read piece overlaps its rows.
  auto overlapped = phone::track_phone_pieces(memory, {item("Where are you", 150, 200), item("Something else", 150, 290)},
                                              kPhone, kT0 + 400ms);
  // "Something else" covers rows 290 to 320 and the remembered "At the docks" 300 to 330, so the
  // old piece is held back. Its entry stays in the memory, as the count of 3 below shows.
  EXPECT_EQ(texts(overlapped), (std::vector<std::string>{"Where are you", "Something else"}));
  // 0.6 s after its last match it is gone; at 2.4 s it is forgotten.
  auto gone = phone::track_phone_pieces(memory, {}, kPhone, kT0 + 600ms);
  // Both were last matched at 400 ms and are 200 ms old here. "At the docks" was last matched at 0
  // ms, and being shown at 300 ms did not renew it.
  EXPECT_EQ(texts(gone), (std::vector<std::string>{"Where are you", "Something else"}));
  EXPECT_EQ(memory.size(), 3u);
  phone::track_phone_pieces(memory, {}, kPhone, kT0 + 2400ms);
  // Only "At the docks" has reached 2400 ms; the other two are 2000 ms old.
  EXPECT_EQ(memory.size(), 2u);
  // Written as a sum because the remaining two entries count from their last match at 400 ms.
  phone::track_phone_pieces(memory, {}, kPhone, kT0 + 400ms + 2400ms);
  EXPECT_TRUE(memory.empty());
}

TEST(PieceTracker, BestTextKept) {
  phone::PieceMemory memory;
  phone::track_phone_pieces(memory, {item("Walk this wav", 150, 200)}, kPhone, kT0);
  auto out = phone::track_phone_pieces(memory, {item("Walk this way", 150, 202)}, kPhone, kT0 + 100ms);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "Walk this wav") << "equal scores keep the remembered text";
  EXPECT_EQ(out[0].rect.y, 202u) << "the place comes from the new reading";

  phone::PieceMemory m2;
  phone::track_phone_pieces(m2, {item("Meet at 5pm", 150, 200)}, kPhone, kT0);
  // "5 pm" scores 4 against 0 for "5pm" (see TextScore), so the later text replaces the remembered
  // one. Match keys drop spaces, so both readings still share one entry.
  out = phone::track_phone_pieces(m2, {item("Meet at 5 pm", 150, 200)}, kPhone, kT0 + 100ms);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "Meet at 5 pm");
  EXPECT_EQ(m2.size(), 1u);
}

TEST(PieceTracker, MatchingRules) {
  phone::PieceMemory memory;
  phone::track_phone_pieces(memory, {item("See you soon", 150, 200)}, kPhone, kT0);
  // Two items near the one piece: the first takes it, the second becomes a new entry.
  phone::track_phone_pieces(memory, {item("See you soon", 150, 205), item("See you soon!", 150, 200)}, kPhone,
                            kT0 + 100ms);
  EXPECT_EQ(memory.size(), 2u);
  // 205 - 50 = 155: the entry moved to the first item, although the second stood exactly on the
  // remembered place. An entry taken once in a reading is not offered again.
  EXPECT_EQ(memory[0].offset.rel_y, 155);
  // An empty key matches nothing.
  phone::PieceMemory empty;
  // Dots leave no letters or digits for the key, so even the same text at the same place adds a
  // second entry.
  phone::track_phone_pieces(empty, {item("...", 150, 200)}, kPhone, kT0);
  phone::track_phone_pieces(empty, {item("...", 150, 200)}, kPhone, kT0 + 100ms);
  EXPECT_EQ(empty.size(), 2u);
  // More than 30 pixels across: no match.
  phone::PieceMemory across;
  phone::track_phone_pieces(across, {item("See you soon", 150, 200)}, kPhone, kT0);
  // 181 - 150 = 31, one pixel past the limit. Text and height on the screen are unchanged, so only
  // the sideways distance can prevent the match.
  phone::track_phone_pieces(across, {item("See you soon", 181, 200)}, kPhone, kT0 + 100ms);
  EXPECT_EQ(across.size(), 2u);
}

TEST(PieceTracker, PhoneShiftedAndEmptyReading) {
  phone::PieceMemory memory;
  phone::track_phone_pieces(memory, {item("Hello there", 150, 200), item("Who is this", 150, 400)}, kPhone, kT0);
  // The phone moved 60 px right and 40 down (less than a fifth): the same places on its screen still match.
  const phone::PhoneRect moved{160, 90, 400, 800};
  // 210 - 160 = 50 and 240 - 90 = 150, the same offsets as in the first reading.
  auto out = phone::track_phone_pieces(memory, {item("Hello there", 210, 240)}, moved, kT0 + 100ms);
  EXPECT_EQ(memory.size(), 2u);
  ASSERT_EQ(out.size(), 2u);
  // The missed piece follows the phone: its offset (50, 350) added to the new corner (160, 90)
  // gives (210, 440).
  EXPECT_EQ(out[1].rect, (phone::Rect{210, 440, 200, 30}));
  // An empty reading adds nothing and shows the recent pieces in top order.
  out = phone::track_phone_pieces(memory, {}, moved, kT0 + 200ms);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"Hello there", "Who is this"}));
  EXPECT_EQ(memory.size(), 2u);
}

TEST(PieceTracker, AvatarPiecesKeepTheirItem) {
  phone::PieceMemory memory;
  PhoneItem with = item("On my way", 150, 200);
  with.avatar = phone::PhoneAvatar{-50, 0, 40};
  with.name = "Lamar";
  phone::track_phone_pieces(memory, {with}, kPhone, kT0);
  PhoneItem without = item("On my way", 152, 203);
  without.name = "Lamar";
  without.colours.frame_present = 1;
  without.colours.frame = {1, 2, 3};
  // The result mixes two readings: the avatar survives from the first, while the rectangle and the
  // frame colour come from the second.
  auto out = phone::track_phone_pieces(memory, {without}, kPhone, kT0 + 100ms);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].avatar);
  EXPECT_EQ(out[0].name, "Lamar");
  EXPECT_EQ(out[0].rect, without.rect);
  EXPECT_EQ(out[0].colours.frame, without.colours.frame);
}

TEST(TextScore, Words) {
  EXPECT_EQ(phone::text_score("Meet at 5pm"), 0);
  EXPECT_EQ(phone::text_score("Meet at 5 pm"), 4);
  EXPECT_EQ(phone::text_score("heLLo (yes) ..."), -1);
  EXPECT_EQ(phone::text_score("café ok"), -1);
  EXPECT_EQ(phone::edit_distance("wav", "way"), 1u);
  // Counted in characters: over UTF-8 bytes the two-byte é would cost 2.
  EXPECT_EQ(phone::edit_distance("café", "cafe"), 1u);
  // The key is lower case without spaces or punctuation, and Ü is dropped, not turned into u.
  EXPECT_EQ(phone::match_key("Hi, Über 5!"), "hiber5");
}

TEST(Tilt, LineAngles) {
  const auto angles = phone::phone_tilt_lines(
      {{"a", 0, 0, 90, 0, 30}, {"b", 0, 0, 91, 0, 30}, {"c", 0, 0, 100, 10, 20}});
  // "a" is 90 long, exactly three times its height of 30, and gives no angle; "b" at 91 does.
  ASSERT_EQ(angles.size(), 2u);
  EXPECT_DOUBLE_EQ(angles[0], 0.0);
  // "c" rises by 10 over 100: atan(0.1) = 5.71 degrees.
  EXPECT_NEAR(angles[1], 5.71, 0.005);
}

TEST(Tilt, AvatarColumn) {
  // With size 30 the offset of -15 puts the avatar's centre on the given point. Centres must be
  // whole and not negative, since the cast to unsigned drops fractions.
  auto avatars = [](std::vector<std::pair<double, double>> centres, std::uint32_t size = 30) {
    std::vector<PhoneItem> items;
    for (const auto& [x, y] : centres) {
      PhoneItem it;
      it.rect = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 100, 20};
      it.avatar = phone::PhoneAvatar{-15, -15, size};
      items.push_back(it);
    }
    return phone::avatar_column_tilt(items);
  };
  auto t = avatars({{100, 100}, {103, 200}, {106, 300}});
  EXPECT_TRUE(t.ok);
  // The column drifts 3 to the right per 100 down: atan(0.03) = 1.72 degrees, negative for this
  // direction.
  EXPECT_NEAR(t.angle, -1.72, 0.005);
  EXPECT_FALSE(avatars({{100, 100}, {103, 200}}).ok);
  EXPECT_FALSE(avatars({{100, 100}, {200, 100}, {300, 100}}).ok) << "one row";
  // Upright but straying: residuals 12, -24, 12 -> RMS 16.97 > 10.
  EXPECT_FALSE(avatars({{112, 100}, {76, 200}, {112, 300}}).ok);
  // Residuals 4, -8, 4 give an RMS of 5.66, within the limit of 10.
  EXPECT_TRUE(avatars({{104, 100}, {92, 200}, {104, 300}}).ok);
}

}  // namespace
