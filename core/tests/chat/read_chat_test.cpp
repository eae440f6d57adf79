// The chat panel read with the system OCR on rendered panels.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "chat/panel.h"
#include "english_engine/english_engine.h"
#include "phone_scene/scene.h"
#include "text_render/render.h"

namespace {

using ocr::PixelRect;
using text_render::Canvas;
using text_render::Font;
using text_render::Rgb;

constexpr Rgb kPanel{235, 235, 237}, kInk{30, 30, 36}, kNameInk{30, 80, 50};
const PixelRect kBox{1540, 870, 360, 140};

// Holds a full frame with the panel box already painted, so a test only adds text and icons before
// it reads. Drawing after a read has no effect on the message already returned.
struct PanelFrame {
  Canvas frame{1920, 1080, {40, 50, 45}};
  Font regular{text_render::dejavu("DejaVuSans.ttf")};
  Font bold{text_render::dejavu("DejaVuSans-Bold.ttf")};
  PanelFrame() { frame.fill(kBox.x, kBox.y, kBox.w, kBox.h, kPanel); }
  // A first line at the name's place, then the message lines below it.
  void name(const std::string& text) { bold.draw(frame, text, kBox.x + 64, kBox.y + 36, 24, kNameInk); }
  // Rows are 34 apart, at 948 and 982 for rows 0 and 1; row 2 would be at 1016, below the box's
  // bottom edge at 1010.
  void line(int row, const std::string& text, int x = 16) {
    regular.draw(frame, text, kBox.x + x, kBox.y + 78 + 34 * row, 24, kInk);
  }
  // Skips the panel search and reads the known box, for scenes without the text that the search
  // needs.
  std::optional<chat::ChatMessage> read_box() {
    return chat::read_chat(ocr_fixture::english_engines(), frame.rgba, frame.width, frame.height, kBox);
  }
  std::optional<chat::ChatMessage> read() {
    const auto panel = chat::find_chat_panel(frame.rgba, frame.width, frame.height);
    EXPECT_TRUE(panel);
    // EXPECT_TRUE records a failure but carries on, so this return keeps the empty optional from
    // being dereferenced below.
    if (!panel) return std::nullopt;
    return chat::read_chat(ocr_fixture::english_engines(), frame.rgba, frame.width, frame.height, *panel);
  }
};

TEST(ReadChat, NameAndMessage) {
  PanelFrame p;
  p.name("Mia");
  p.line(0, "see you at 8");
  const auto msg = p.read();
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->name, "Mia");
  EXPECT_EQ(msg->message, "see you at 8");
  ASSERT_TRUE(msg->avatar);
  // No picture is drawn, yet an avatar area is expected: it goes with a recognised name and must
  // end no further right than the name's first column, 1604.
  EXPECT_LE(msg->avatar->x + msg->avatar->w, kBox.x + 64u);
  EXPECT_TRUE(msg->emoji.empty());
  EXPECT_FALSE(msg->badge);
  EXPECT_GT(msg->bg.r, 225);
  EXPECT_LT(msg->fg.r, 90);
  EXPECT_GT(msg->name_fg.g, msg->name_fg.r);  // the name's green
}

TEST(ReadChat, FirstLinesThatAreNoName) {
  // a full stop, or a lower-case start (a first line of under 4 letters is no text and is left out)
  for (const char* first : {"Okay.", "mia rossi"}) {
    PanelFrame p;
    p.name(first);
    p.line(0, "see you at 8");
    const auto msg = p.read();
    ASSERT_TRUE(msg) << first;
    EXPECT_FALSE(msg->name) << first;
    EXPECT_FALSE(msg->avatar) << first;
    // The rejected name is not lost: it becomes the start of the message, joined to the next line
    // by a space.
    EXPECT_EQ(msg->message, std::string(first) + " see you at 8");
  }
  PanelFrame one;
  one.line(0, "see you at the docks");
  const auto msg = one.read();
  ASSERT_TRUE(msg);
  EXPECT_FALSE(msg->name);
  EXPECT_EQ(msg->message, "see you at the docks");
}

TEST(ReadChat, IconsInPlaceAndBadge) {
  PanelFrame p;
  p.name("Mia");
  p.line(0, "see you");
  // The trailing space is measured too, so the icon starts clear of the last letter; "there"
  // begins 38 pixels after the icon's left edge, leaving 12 beyond its size of 26.
  const int after = p.regular.measure("see you ", 24);
  ASSERT_TRUE(phone_scene::draw_emoji(p.frame, U'\U0001F600', kBox.x + 16 + after + 4, kBox.y + 56, 26));
  p.line(0, "there", 16 + after + 42);
  // This red patch must come back as the badge only; the single entry expected in emoji shows that
  // it is not counted as an icon as well.
  p.frame.fill(kBox.x + kBox.w - 30, kBox.y + 8, 12, 14, {220, 40, 40});
  const auto msg = p.read();
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->message, "see you \u27E61\u27E7 there");
  ASSERT_EQ(msg->emoji.size(), 1u);
  ASSERT_TRUE(msg->badge);
  EXPECT_EQ(*msg->badge, (PixelRect{kBox.x + kBox.w - 31, kBox.y + 7, 14, 16}));
}

TEST(ReadChat, IconsAloneAreNoMessage) {
  PanelFrame p;
  ASSERT_TRUE(phone_scene::draw_emoji(p.frame, U'\U0001F600', kBox.x + 60, kBox.y + 56, 26));
  ASSERT_TRUE(phone_scene::draw_emoji(p.frame, U'\U0001F525', kBox.x + 100, kBox.y + 56, 26));
  // Called on the box directly, so the empty result comes from the reading and not from a failed
  // panel search.
  EXPECT_FALSE(p.read_box());
}

}  // namespace
