// Contact pictures, picture blocks, frame colours and icons of the phone items on drawn screens: the lone picture,
// the blue bubble, the picture column's reach, sender-name lines, the squares from the round-picture heights, items
// pushed off the phone, the frame-colour tie and the bullet word before the icon search.
#include <gtest/gtest.h>

#include "paint.h"
#include "phone/screen_reader.h"

namespace {

using phone::PhoneItem;
using phone::Rgb;
using phone_test::Paint;

constexpr Rgb kBack{235, 235, 235};
constexpr Rgb kBubble{150, 160, 180};
constexpr Rgb kPicture{200, 40, 40};
const phone::PhoneRect kPhone{0, 0, 400, 400};

struct Screen {
  Paint p{400, 400, kBack};
  std::vector<PhoneItem> items;
  // A named message at (x, y), 200 x 30, with a square picture of `side` whose right edge is at x - 7 (none for 0).
  PhoneItem& named(std::uint32_t x, std::uint32_t y, std::uint32_t side, Rgb bubble = kBubble) {
    PhoneItem it;
    it.text = "Where are you";
    it.name = "Lamar";
    it.rect = {x, y, 200, 30};
    it.colours.bubble = phone::bytes_of(bubble);
    p.rect(x, y, 200, 30, bubble);
    if (side > 0) p.rect(std::int64_t{x} - 7 - side, std::int64_t{y} + 15 - side / 2, side, side, kPicture);
    items.push_back(it);
    return items.back();
  }
  void place() { phone::detail::place_pictures(items, p.px, p.w, p.h, kPhone); }
};

TEST(ContactPictures, LonePictureTakenAway) {
  Screen s;
  s.named(100, 50, 32);
  s.named(100, 150, 0);
  s.items[1].split.emplace("Lamar", "Where are you");
  s.items[1].name.reset();
  s.place();
  EXPECT_FALSE(s.items[0].avatar);
  EXPECT_FALSE(s.items[1].avatar);
  EXPECT_EQ(s.items[1].split->first, "Lamar") << "names stay in split";
}

TEST(ContactPictures, SquaresFromTheRoundPictureHeights) {
  // Disks (here squares) of 30, 32 and 40: every item gets a square of 23 * 32 / 20 = 36 centred on its own.
  Screen s;
  s.named(100, 50, 30);
  s.named(100, 150, 32);
  s.named(100, 250, 40);
  s.place();
  ASSERT_EQ(s.items.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& it = s.items[i];
    ASSERT_TRUE(it.avatar) << i;
    EXPECT_EQ(it.avatar->size, 36u) << i;
    const int side = std::vector<int>{30, 32, 40}[i];
    const double centre_x = -7 - side / 2.0, centre_y = 15;  // offsets from the item
    EXPECT_NEAR(it.avatar->dx + 18, centre_x, 1.5) << i;
    EXPECT_NEAR(it.avatar->dy + 18, centre_y, 1.5) << i;
    EXPECT_EQ(it.name, "Lamar");
    EXPECT_FALSE(it.colours.centred);
  }
}

TEST(ContactPictures, BlueBubbleAndTheColumnsReach) {
  // W / 30 = 13: an item 13 px off the column joins it (the typical picture), 14 px off does not.
  for (const std::uint32_t off : {13u, 14u}) {
    Screen s;
    s.named(100, 50, 32);
    s.named(100, 150, 32);
    s.named(100 + off, 250, 0);
    s.named(200, 330, 32, {100, 150, 201});  // B - R = 101: never a picture of its own, and off the column
    s.place();
    ASSERT_EQ(s.items.size(), 4u);
    EXPECT_EQ(s.items[2].avatar.has_value(), off == 13) << off;
    EXPECT_FALSE(s.items[3].avatar);
    EXPECT_FALSE(s.items[3].name) << "items without a picture lose their name";
    EXPECT_TRUE(s.items[3].colours.centred);
  }
}

TEST(ContactPictures, SenderNameLines) {
  // A line of up to 4 words in the column, with a picture beside it, is a sender's name; 5 words are not.
  for (const char* text : {"Lamar Davis is here", "Lamar Davis is here now"}) {
    Screen s;
    s.named(100, 50, 32);
    s.named(100, 150, 32);
    PhoneItem& line = s.named(100, 250, 32);
    line.name.reset();
    line.text = text;
    s.place();
    ASSERT_EQ(s.items.size(), 3u);
    const bool name_line = std::string(text) == "Lamar Davis is here";
    EXPECT_EQ(s.items[2].avatar.has_value(), name_line) << text;
    if (name_line) {
      EXPECT_EQ(s.items[2].name, text);
      EXPECT_EQ(s.items[2].text, "");
    }
  }
}

TEST(ContactPictures, PictureAboveThePhoneRemovesTheItem) {
  Screen s;
  s.named(100, 150, 32);
  s.named(100, 250, 32);
  s.named(100, 2, 32);
  s.p.rect(100 - 7 - 40, 0, 40, 30, kPicture);  // a picture cut by the frame's top, far above the phone's
  const phone::PhoneRect low{0, 40, 400, 360};
  phone::detail::place_pictures(s.items, s.p.px, s.p.w, s.p.h, low);
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].rect.y, 150u);
}

TEST(ContactPictures, FrameColourTieGoesToTheFirst) {
  Screen s;
  s.named(100, 50, 32);
  s.named(100, 150, 32);
  s.named(100, 250, 32);
  s.place();
  ASSERT_EQ(s.items.size(), 3u);
  EXPECT_EQ(s.items[0].colours.frame_present, 1);
  EXPECT_EQ(s.items[1].colours.frame_present, 0);
  EXPECT_EQ(s.items[2].colours.frame_present, 0);
}

TEST(ContactPictures, BulletWordDroppedBeforeTheIconSearch) {
  for (const bool bullet : {true, false}) {
    Screen s;
    s.named(100, 50, 32);
    s.named(100, 150, 32);
    PhoneItem& line = s.named(220, 300, 0, kBack);
    line.name.reset();
    line.text = bullet ? "\u2022 Buy some milk now" : "Buy some milk now";
    s.p.rect(220 - 14, 302, 12, 12, kPicture);
    s.place();
    ASSERT_EQ(s.items.size(), 3u);
    const auto& it = s.items[2];
    EXPECT_EQ(it.text, "Buy some milk now");
    EXPECT_TRUE(it.colours.centred);
    if (bullet) {
      ASSERT_TRUE(it.icon);
      EXPECT_EQ(*it.icon, (phone::OffsetBox{-16, 0, 16, 16}));
    } else {
      // Searched from 2h left (x - 60 .. x - 3), where the icon also lies.
      ASSERT_TRUE(it.icon);
      EXPECT_EQ(it.icon->dx, -16);
    }
  }
}

}  // namespace
