// End to end with the real system OCR (Tesseract): subtitle lines drawn with DejaVu (light text with a dark outline)
// over a busy 1920 x 1080 frame are cut out, read with the multi-pass reader and handed to the speaker detection,
// which must find the speaker, the spoken language and the bracket tags.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "english_engine/english_engine.h"
#include "fixtures.h"
#include "ocr/bottom_lines.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/picture.h"
#include "speaker/lines/detect.h"
#include "speaker/lines/tags.h"
#include "speaker/match.h"
#include "text_render/render.h"

namespace {

// A busy scene: a gradient with checks and stripes, and blocks of colour (some bright) across the subtitle band too.
ocr::RgbaPicture busy_frame(const std::string& line) {
  text_render::Canvas canvas(1920, 1080, {40, 60, 90});
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    for (std::uint32_t x = 0; x < canvas.width; ++x) {
      std::uint8_t* p = &canvas.rgba[(std::size_t{y} * canvas.width + x) * 4];
      p[0] = static_cast<std::uint8_t>(30 + (x * 90) / canvas.width + ((x / 37 + y / 23) % 2) * 25);
      p[1] = static_cast<std::uint8_t>(50 + (y * 80) / canvas.height + ((x / 11) % 3) * 12);
      p[2] = static_cast<std::uint8_t>(70 + ((x + 2 * y) % 97));
    }
  }
  const text_render::Rgb colours[] = {{180, 120, 60}, {60, 150, 80}, {200, 200, 170}, {90, 40, 110}, {150, 30, 30}};
  for (int i = 0; i < 24; ++i) {
    canvas.fill((i * 331) % 1800, (i * 547) % 1000, 60 + (i * 71) % 180, 40 + (i * 53) % 120, colours[i % 5]);
  }

  text_render::Font font(text_render::dejavu("DejaVuSans-Bold.ttf"));
  const int px = 44;
  const int x = (1920 - font.measure(line, px)) / 2;
  const int baseline = 960;
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) {
      if (dx * dx + dy * dy <= 10) font.draw(canvas, line, x + dx, baseline + dy, px, {10, 10, 10});
    }
  }
  font.draw(canvas, line, x, baseline, px, {240, 240, 240});
  return ocr_fixture::to_picture(std::move(canvas));
}

// The line as the reader gives it: the subtitle area cut out, read in up to three passes, its words joined.
std::string read_line(const std::string& line) {
  const ocr::RgbaPicture frame = busy_frame(line);
  const auto area = ocr::crop_area(frame.rgba.data(), frame.rgba.size(), frame.width, frame.height, 0.0, 0.82, 1.0, 0.12);
  EXPECT_TRUE(area.has_value());
  if (!area) return {};
  auto reading = ocr::read_area_text(ocr_fixture::english_engines(), *area);
  EXPECT_TRUE(reading.ok()) << reading.error().message;
  if (!reading.ok()) return {};
  std::string out;
  for (const auto& text : ocr_fixture::line_texts(reading.value().words, area->height)) {
    if (!out.empty()) out.push_back(' ');
    out += text;
  }
  return out;
}

TEST(SpeakerRealOcr, SpeakersLanguagesAndTagsOfReadLines) {
  const struct {
    std::string drawn;
    std::optional<std::string> speaker;   // find_speaker, by lookup_name when the name may be misread
    std::optional<std::string> language;  // unknown_language_line
    std::vector<std::string> leading;     // bracket tags before the text
    std::string bare;                     // strip_tags
  } cases[] = {
      {"JASON: Hey there", "Jason", std::nullopt, {}, "Hey there"},
      {"[laughing] LUCIA: Come here", "Lucia", std::nullopt, {"laughing"}, "Come here"},
      {"In Spanish: Hola amigo", std::nullopt, "Spanish", {}, "Hola amigo"},
      {"BAE LUXE: we go", "Bae-Luxe", std::nullopt, {}, "we go"},
  };
  for (const auto& c : cases) {
    const std::string read = read_line(c.drawn);
    SCOPED_TRACE(c.drawn + " read as " + read);
    const auto tags = speaker::split_bracket_tags(read);
    EXPECT_EQ(tags ? tags->leading : std::vector<std::string>{}, c.leading);
    const std::string untagged = tags ? tags->text : read;

    const auto found = speaker::find_speaker(untagged);
    ASSERT_EQ(found.has_value(), c.speaker.has_value());
    if (found) {
      // a misread letter is allowed only where the name still maps to the speaker
      const std::string name = found->name == *c.speaker ? found->name : speaker::lookup_name(found->name).value_or(found->name);
      EXPECT_EQ(name, *c.speaker);
    }
    const auto spoken = speaker::unknown_language_line(untagged);
    EXPECT_EQ(spoken ? std::optional<std::string>(spoken->language) : std::nullopt, c.language);
    EXPECT_EQ(speaker::strip_tags(read), c.bare);
  }
}

}  // namespace
