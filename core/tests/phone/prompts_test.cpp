/*
 * Checks the way from words in the screen's corner to the decision that a phone is shown. Words
 * are filtered by is_capital_word, joined into lines by prompt_lines and judged by
 * prompts_show_phone, while find_mark_beside looks for the white key mark to the right of a line.
 * The first tests use hand-made words, lines and marks with exact results; the last one reads
 * rendered scenes through real text recognition and so allows a few pixels of error.
 */
#include "phone/prompts.h"

#include <gtest/gtest.h>

#include "english_engine/english_engine.h"
#include "paint.h"
#include "phone_scene/scene.h"

namespace {

using phone::PhoneRect;
using phone::PromptLine;
using phone_test::Paint;

TEST(CornerPrompts, CapitalWords) {
  // The cases fit one rule: at least two capital letters and no lower-case one, with digits and
  // punctuation ignored. L2 has one capital and fails, while A1B has two and passes.
  const std::pair<const char*, bool> cases[] = {
      {"SELECT", true}, {"OK", true},      {"Back", false},  {"A", false},      {"L2", false},   {"R2", false},
      {"(BACK)", true}, {"X-RAY", true},   {"ÉTÉ", true},    {"ÉtÉ", false},    {"NOª", false},  {"12", false},
      {"", false},      {"ΩΣ", true},      {"ΩΣα", false},   {"A1B", true},     {"ǅX", false},
  };
  for (const auto& [word, capital] : cases) EXPECT_EQ(phone::is_capital_word(word), capital) << word;
}

ocr::OcrWord word(const char* text, std::uint32_t x, std::uint32_t y, std::uint32_t w = 40, std::uint32_t h = 14) {
  return {text, x, y, w, h, 0, 0};
}

TEST(CornerPrompts, LinesFromWords) {
  // Two rows, read out of order, with lower-case and short words among them.
  const auto lines = phone::detail::prompt_lines(
      {word("BACK", 10, 45), word("Back", 60, 45), word("SELECT", 10, 5), word("A", 60, 5), word("L2", 80, 5),
       word("OK", 70, 8, 20, 12)},
      1651, 907);
  ASSERT_EQ(lines.size(), 2u);
  // A line's box spans its kept words, moved by the given origin. SELECT and OK cover x 10 to 90
  // and y 5 to 20, which gives 80 x 15 at 1651 + 10 and 907 + 5.
  EXPECT_EQ(lines[0], (PromptLine{1661, 912, 80, 15, "SELECT OK"}));
  EXPECT_EQ(lines[1], (PromptLine{1661, 952, 40, 14, "BACK"}));
  // A word joins the line while its centre lies within the first word's doubled half height.
  const auto same = phone::detail::prompt_lines({word("SELECT", 10, 5), word("BACK", 70, 12)}, 0, 0);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].text, "SELECT BACK");
  // With height 14 the first centre is at 12. A word at y = 12 has its centre at 19, 7 away and
  // just within the half height; at y = 13 it is 8 away and starts a line of its own.
  EXPECT_EQ(phone::detail::prompt_lines({word("SELECT", 10, 5), word("BACK", 70, 13)}, 0, 0).size(), 2u);
  EXPECT_TRUE(phone::detail::prompt_lines({word("Back", 1, 1)}, 0, 0).empty());
}

TEST(CornerPrompts, PhoneShown) {
  // Every line gets the same box, so the text alone decides the results below.
  auto lines = [](std::vector<std::string> texts) {
    std::vector<PromptLine> out;
    for (auto& t : texts) out.push_back({0, 0, 1, 1, t});
    return out;
  };
  EXPECT_TRUE(phone::prompts_show_phone(lines({"SELECT", "BACK"})));
  EXPECT_TRUE(phone::prompts_show_phone(lines({"BACK", "OK", "SELECT"})));
  // SELECT and BACK must be lines of their own, in either order; one line holding both does not
  // count. SEND likewise has to be the whole line, so SEND MESSAGE fails.
  EXPECT_FALSE(phone::prompts_show_phone(lines({"SELECT BACK"})));
  EXPECT_FALSE(phone::prompts_show_phone(lines({"SELECT"})));
  EXPECT_TRUE(phone::prompts_show_phone(lines({"SEND"})));
  EXPECT_TRUE(phone::prompts_show_phone(lines({"VIEW COMMENTS"})));
  EXPECT_TRUE(phone::prompts_show_phone(lines({"OPTIONS"})));
  EXPECT_TRUE(phone::prompts_show_phone(lines({"SCROLL"})));
  EXPECT_FALSE(phone::prompts_show_phone(lines({"SEND MESSAGE"})));
  EXPECT_FALSE(phone::prompts_show_phone({}));
  EXPECT_TRUE(phone::first_piece(lines({"SEND"})));
}

TEST(KeyMark, BesideALine) {
  struct Case {
    int mx, my, mw, mh;  // the white mark
    std::optional<PhoneRect> found;
  };
  const PhoneRect line{100, 100, 80, 20};  // the window: columns 182 .. 231, rows 90 .. 129
  // A found box is the mark grown by one pixel on each side: 20 x 20 at 186 becomes 22 x 22 at
  // 185. For the 40-wide mark the right square starts at 206, hence 205.
  const Case cases[] = {
      {186, 100, 20, 20, PhoneRect{185, 99, 22, 22}},
      {186, 100, 40, 20, PhoneRect{205, 99, 22, 22}},  // wider than 1.3 heights: its right square part
      {186, 100, 20, 15, std::nullopt},                // 15 rows: less than 0.8 of the line's height
      {186, 100, 20, 16, PhoneRect{185, 99, 22, 18}},
      {186, 100, 11, 20, std::nullopt},                // 11 columns: less than 0.6 of the height
      {186, 100, 12, 20, PhoneRect{185, 99, 14, 22}},
      {186, 100, 3, 3, std::nullopt},                  // 9 white pixels
  };
  for (const Case& c : cases) {
    Paint f(400, 300);
    f.rect(c.mx, c.my, c.mw, c.mh, {250, 250, 250});
    EXPECT_EQ(phone::find_mark_beside(f.px, f.w, f.h, line), c.found) << c.mw << "x" << c.mh;
  }
  // Off the frame's right edge, or a grey mark: nothing.
  Paint f(400, 300);
  f.rect(186, 100, 20, 20, {250, 250, 250});
  // This line ends at 398, so its window would start at column 400, just past the last one.
  EXPECT_FALSE(phone::find_mark_beside(f.px, f.w, f.h, {320, 100, 78, 20}));
  Paint g(400, 300);
  g.rect(186, 100, 20, 20, {250, 205, 200});  // spread over 40
  EXPECT_FALSE(phone::find_mark_beside(g.px, g.w, g.h, line));
  EXPECT_FALSE(phone::find_mark_beside(std::span(f.px).first(100), f.w, f.h, line));
}

// Real Tesseract on rendered 1920 x 1080 corners.
std::vector<PromptLine> read(const phone_scene::Scene& s) {
  return phone::read_corner_prompts(ocr_fixture::english_engines(), s.canvas.rgba, s.canvas.width, s.canvas.height);
}

phone_scene::Spec corner(std::vector<std::string> prompts) {
  phone_scene::Spec spec;
  spec.prompts = std::move(prompts);
  return spec;
}

TEST(CornerPromptsRead, RenderedCorners) {
  const auto two = phone_scene::render(corner({"SELECT", "BACK"}));
  const auto lines = read(two);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "SELECT");
  EXPECT_EQ(lines[1].text, "BACK");
  EXPECT_TRUE(phone::prompts_show_phone(lines));
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& truth = two.truth.prompts[i].box;
    EXPECT_NEAR(int(lines[i].x), truth.x, 3) << i;
    EXPECT_NEAR(int(lines[i].y), truth.y, 3) << i;
    // Right and bottom edges are compared instead of sizes, so each edge has its own tolerance of
    // 3 pixels.
    EXPECT_NEAR(int(lines[i].x + lines[i].w), truth.x + truth.w, 3) << i;
    EXPECT_NEAR(int(lines[i].y + lines[i].h), truth.y + truth.h, 3) << i;
    // The key mark beside each line.
    const auto mark = phone::find_mark_beside(two.canvas.rgba, two.canvas.width, two.canvas.height,
                                              {lines[i].x, lines[i].y, lines[i].w, lines[i].h});
    ASSERT_TRUE(mark) << i;
    const auto& m = *two.truth.prompts[i].mark;
    // The found mark includes its border of one pixel, so the drawn edges are moved outwards by 1
    // before comparing.
    EXPECT_NEAR(int(mark->x), m.x - 1, 2);
    EXPECT_NEAR(int(mark->x + mark->w), m.x + m.w + 1, 2);
  }

  const auto one_row = read(phone_scene::render(corner({"SELECT BACK"})));
  ASSERT_EQ(one_row.size(), 1u);
  EXPECT_EQ(one_row[0].text, "SELECT BACK");
  EXPECT_FALSE(phone::prompts_show_phone(one_row));

  const auto send = read(phone_scene::render(corner({"SEND"})));
  ASSERT_EQ(send.size(), 1u);
  EXPECT_TRUE(phone::prompts_show_phone(send));

  // The line with Back holds no capital word and disappears, leaving a single line.
  const auto mixed = read(phone_scene::render(corner({"Back", "OK BACK"})));
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].text, "OK BACK");

  EXPECT_TRUE(read(phone_scene::render(corner({}))).empty());
}

}  // namespace
