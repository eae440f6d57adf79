// The whole road on a rendered 1080p phone: cut out and enlarged, lines read by the system OCR, the conversation read
// with the probes over the cut-out.
#include <gtest/gtest.h>

#include <string>

#include "english_engine/english_engine.h"
#include "ocr/prepare.h"
#include "phone_read/conversation.h"
#include "phone_read/cutout.h"
#include "phone_scene/scene.h"
#include "text/text.h"

namespace {

std::size_t distance(std::string_view a, std::string_view b) { return text::levenshtein(text::chars(a), text::chars(b)); }

TEST(ReadPhoneScene, RenderedConversation) {
  const auto scene = phone_scene::render(phone_scene::Spec{});
  const auto& s = scene.truth.screen;
  const auto cut = phone_read::cut_out_phone(
      scene.canvas.rgba, scene.canvas.width, scene.canvas.height,
      {std::uint32_t(s.x), std::uint32_t(s.y), std::uint32_t(s.w), std::uint32_t(s.h)});
  ASSERT_TRUE(cut);
  const ocr::RgbaPicture big{cut->pixels, cut->width, cut->height};
  auto lines = ocr::recognize_lines_prepared(*ocr_fixture::english_engines().recognizer, big, ocr::PrepMode::Contrast);
  ASSERT_TRUE(lines);
  std::string seen;
  for (const auto& l : lines.value()) seen += "[" + l.text + "] ";
  const auto reading =
      phone_read::read_phone(lines.value(), cut->left, cut->right, cut->bottom, phone_read::cutout_probes(*cut));
  std::string got;
  for (const auto& i : reading.items) got += i.kind + ":" + i.from + ":" + i.text + " | ";
  SCOPED_TRACE("lines: " + seen + "\nitems: " + got);

  EXPECT_LE(distance(reading.title, "Lamar Davis"), 2u);
  // The system OCR reads the dark text of the grey and white bubbles (not the white text of the blue ones, nor the
  // small line under the title, which the reader drops as shorter than the text); the scene draws the group names
  // left of their bubbles' text, so they read as messages of their own.
  const struct {
    const char* kind;
    const char* text;
  } want[] = {{"msg", "Where are you at?"}, {"msg", "Bring the car"}, {"me", ""}, {"msg", "Hurry up"}};
  // The own blue bubble "See you soon" keeps only its emoji: it stands as a row of its own on the own side, between
  // the two messages it was drawn between.
  std::size_t at = 0;
  for (const auto& w : want) {
    bool found = false;
    for (; at < reading.items.size() && !found; ++at) {
      const auto& item = reading.items[at];
      found = item.kind == w.kind && distance(item.text, w.text) <= 2;
      if (found && item.kind == "me") { EXPECT_EQ(item.emojis.size(), 1u); }
    }
    EXPECT_TRUE(found) << w.kind << " " << w.text;
  }
  // emoji that are none of the built-in ones (the car, the sticker's face) stay pictures
  for (const auto& item : reading.items) {
    for (const auto& e : item.emojis) EXPECT_TRUE(e.image.starts_with("data:image/png;base64,"));
  }
}

}  // namespace
