// Speaker labels and the speaker split, the dash marks of labels, and the memory's noise filter.
#include <gtest/gtest.h>

#include <optional>

#include "helpers.h"
#include "memory/noise_lines.h"
#include "ocr/speakers.h"
#include "speaker/marks.h"

namespace {

using reading_test::word;

// A dark picture on which each box is filled with one grey level.
struct Painter {
  // RGBA, four bytes a pixel. Tests read it directly and may copy it to damage the copy.
  ocr::RgbaPicture p;
  // Zeroes every byte, then sets each fourth one, the alpha, to 255. Whatever no box covers is
  // thus opaque black with brightness 0.
  Painter(std::uint32_t w, std::uint32_t h) {
    p.width = w;
    p.height = h;
    p.rgba.assign(std::size_t{w} * h * 4, 0);
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
  }
  // Paints over what is there, so the order of calls matters where boxes overlap. Both loops stop
  // at the picture's edge, so a box may reach beyond it.
  void fill(const ocr::OcrWord& b, std::uint8_t level) {
    for (std::uint32_t y = b.y; y < b.y + b.h && y < p.height; ++y) {
      for (std::uint32_t x = b.x; x < b.x + b.w && x < p.width; ++x) {
        std::uint8_t* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
        px[0] = level;
        // The three channels differ on purpose. The brightness tests expect the full level back,
        // for example 250 from a pixel of 250, 125, 0, so a mean or a weighted grey value would
        // fail them.
        px[1] = static_cast<std::uint8_t>(level / 2);
        px[2] = 0;
      }
    }
  }
};

std::vector<std::string_view> split(std::string_view s) { return text::split_whitespace(s); }

TEST(SpeakerLabels, LabelWordCount) {
  struct Case {
    const char* line;
    std::optional<std::uint32_t> count;
  };
  // The count runs from the first word up to and including the one with the colon, so "Hey GUARD:
  // you" gives 2. Without a label the result is nullopt, not 0.
  for (const Case& c : std::initializer_list<Case>{
           {"GUARD: Stop", 1},
           {"Sgt. Major: At ease", 2},
           {"Night \u2013 Owl: Hoo", 3},   // an en dash as the middle word
           {"Night -- Owl:", 3},
           {"Big 'Un: Oi", 2},             // the leading apostrophe is skipped for the test
           {"Hey GUARD: you", 2},
           {"Zoë: hi", 1},                 // non-ASCII letters are name characters
           {"guard: stop", std::nullopt},  // small first letter
           {"A: stop", std::nullopt},      // one character before the colon
           {"GUARD stop", std::nullopt},   // no colon
           {"guard GUARD:", std::nullopt}, // the first word is not name-like
           {"GUARD::", std::nullopt},
           {"GUARD", std::nullopt},
           {"J0HN: hi", std::nullopt},     // a digit is no name character
           {"", std::nullopt},
       }) {
    EXPECT_EQ(ocr::label_word_count(split(c.line)), c.count) << c.line;
  }
}

TEST(SpeakerLabels, NameHelpers) {
  EXPECT_EQ(ocr::name_before_colon("O'Neil:"), "O'Neil");
  // A bare colon has no name before it, which gives nullopt instead of an empty name.
  EXPECT_EQ(ocr::name_before_colon(":"), std::nullopt);
  // The whole run of leading marks goes, curly and straight apostrophe and hyphen alike, while the
  // colon at the end stays.
  EXPECT_EQ(ocr::trim_leading_marks("\u2019'-Un:"), "Un:");
  EXPECT_EQ(ocr::trim_leading_marks(".Un"), ".Un");  // the full stop is no leading mark
  EXPECT_TRUE(ocr::is_dash_token("\u2014"));
  // Different dash characters may be mixed in one token, but a single other character spoils it.
  EXPECT_TRUE(ocr::is_dash_token("-\uFF0D"));
  EXPECT_FALSE(ocr::is_dash_token("-a"));
  EXPECT_FALSE(ocr::is_dash_token(""));
}

TEST(SpeakerLabels, SplitLeadingCapsName) {
  struct Case {
    const char* line;
    std::optional<std::pair<std::string, std::string>> out;
  };
  // The label comes back with its colon, its marks unified and its words one space apart. A label
  // with nothing after it still counts and gives an empty second part.
  for (const Case& c : std::initializer_list<Case>{
           {"GUARD: Let's go.", std::pair<std::string, std::string>{"GUARD:", "Let's go."}},
           {"Night \u2013 Owl:   Hoo hoo", std::pair<std::string, std::string>{"Night-Owl:", "Hoo hoo"}},
           {"Big \u2019Un: Oi", std::pair<std::string, std::string>{"Big'Un:", "Oi"}},
           {"  Sgt.  Major:", std::pair<std::string, std::string>{"Sgt. Major:", ""}},
           {"Let's go.", std::nullopt},
       }) {
    EXPECT_EQ(ocr::split_leading_caps_name(c.line), c.out) << c.line;
  }
}

TEST(SpeakerLabels, LeadingLabelOfTheTopLine) {
  // The top line stands last in the list, so the label has to be found by position. Its box is the
  // union of both words: x from 10 to 45 + 50 = 95, so 85 wide, and y from 48 to 72, so 24 high.
  const auto words = std::vector<ocr::OcrWord>{word("Stop", 100, 50, 40, 20, 1), word("there", 150, 50, 50, 20, 1),
                                               word("Sgt.", 10, 48, 30, 24, 0), word("Major:", 45, 49, 50, 20, 0),
                                               word("Next", 10, 90, 40, 20, 2)};
  const auto label = ocr::leading_label(words);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text, "Sgt. Major:");
  EXPECT_EQ(label->words, 2u);
  EXPECT_EQ(label->box, (ocr::PixelRect{10, 48, 85, 24}));
  // "GUARD:" sits 40 pixels lower and so is not on the top line. On the same line the two would
  // make a label of two words, as "Hey GUARD:" does.
  EXPECT_FALSE(ocr::leading_label({word("Stop", 0, 0, 10, 10), word("GUARD:", 20, 40, 10, 10)}));
  EXPECT_FALSE(ocr::leading_label({}));
}

// Spaces next to a dash or an apostrophe mark go with the unifying, even between two dashes, and
// the grave and acute accents become apostrophes. Spaces between plain words stay as they are,
// double ones included.
TEST(SpeakerMarks, DashMarks) {
  EXPECT_EQ(speaker::dash_marks("Bae - Luxe"), "Bae-Luxe");
  EXPECT_EQ(speaker::dash_marks("O \u2019Neil"), "O'Neil");
  EXPECT_EQ(speaker::dash_marks("Night \u2013 Owl:"), "Night-Owl:");
  EXPECT_EQ(speaker::dash_marks("a \u2212\uFE63 b` \u00B4c"), "a--b''c");
  EXPECT_EQ(speaker::dash_marks("Zoë  Ann"), "Zoë  Ann");
  EXPECT_EQ(speaker::dash_marks(""), "");
  // The text put in beforehand shows that unify_marks appends and does not clear its output.
  std::string out = "x";
  speaker::unify_marks("\u02BC\u2010\xFF", out);  // a malformed byte is copied as it is
  EXPECT_EQ(out, "x'-\xFF");
}

TEST(SpeakerSplit, WordBrightnessIsTheNinetiethPercentile) {
  Painter p(40, 20);
  const auto w = word("x", 0, 0, 10, 10);
  p.fill(w, 200);
  p.fill(word("", 0, 0, 10, 1), 250);  // the top row, 10 of 100 pixels, is brighter
  EXPECT_EQ(ocr::word_brightness(p.p, w), 250.0);  // index 90 of 100 values
  // The row goes back to 200 first, because painting nine pixels would otherwise leave the tenth
  // at 250 and the result unchanged.
  p.fill(word("", 0, 0, 10, 1), 200);
  p.fill(word("", 0, 0, 9, 1), 250);   // 9 brighter pixels: index 90 holds 200
  EXPECT_EQ(ocr::word_brightness(p.p, w), 200.0);
  EXPECT_EQ(ocr::word_brightness(p.p, word("x", 35, 15, 100, 100)), 0.0);  // clipped to the picture, all dark
  EXPECT_EQ(ocr::word_brightness(p.p, word("x", 40, 0, 5, 5)), 0.0);       // no pixels
  ocr::RgbaPicture bad = p.p;
  // The size fields still say 40 x 20, which needs 3200 bytes. A buffer that does not match them
  // gives 0.
  bad.rgba.resize(10);
  EXPECT_EQ(ocr::word_brightness(bad, w), 0.0);
}

struct SplitCase {
  const char* name;
  std::vector<std::pair<std::string, std::uint8_t>> rows;  // row text and its ink level
  // Brightness here is relative to the brightest row. An empty list means that no split is
  // expected.
  std::vector<ocr::SpeakerSegment> expected;
};

// Rows start 30 pixels apart with words 16 high, so their centres lie well beyond the row
// tolerance of 8 and each entry becomes a row of its own.
std::vector<ocr::SpeakerSegment> split_rows(const SplitCase& c) {
  Painter p(400, 200);
  std::vector<ocr::OcrWord> words;
  std::uint32_t y = 20, index = 0;
  for (const auto& [line, level] : c.rows) {
    for (auto& w : reading_test::line_words(line, y, 16, index)) {
      p.fill(w, level);
      words.push_back(std::move(w));
    }
    y += 30;
    ++index;
  }
  return ocr::split_speakers(p.p, words);
}

TEST(SpeakerSplit, SegmentsByBrightnessAndSentenceBreaks) {
  // Levels are divided by the top one, so 150 under 240 gives 0.625. In the case of three rows the
  // first segment counts as 240 and not as the mean 235, since "Hi." comes out at 120 / 240.
  // Dropping the segment of punctuation leaves a single one, and that yields an empty list.
  const std::vector<SplitCase> cases = {
      {"dimmer row", {{"Where were you?", 240}, {"Out.", 150}}, {{"Where were you?", 1.0}, {"Out.", 0.625}}},
      {"similar rows after a full stop and a capital",
       {{"Where were you?", 240}, {"Out there.", 200}},
       {{"Where were you?", 1.0}, {"Out there.", 200.0 / 240.0}}},
      {"similar rows going on in lower case", {{"Where were you.", 240}, {"out there.", 200}}, {}},
      {"closing quote after the full stop", {{"He said \"go.\u201D", 240}, {"Fine.", 200}},
       {{"He said \"go.\u201D", 1.0}, {"Fine.", 200.0 / 240.0}}},
      {"closing bracket after the full stop", {{"(Go.)", 240}, {"Fine.", 220}}, {{"(Go.)", 1.0}, {"Fine.", 220.0 / 240.0}}},
      {"comma joins whatever comes next", {{"Well,", 240}, {"Fine then", 200}}, {}},
      {"dark rows: the top stays at least 1.0", {{"Go now.", 0}, {"Fine.", 0}}, {{"Go now.", 0.0}, {"Fine.", 0.0}}},
      {"contractions in the segment text", {{"dont go.", 240}, {"Im here", 100}}, {{"don't go.", 1.0}, {"I'm here", 100.0 / 240.0}}},
      {"punctuation-only segment dropped", {{"Hello there.", 240}, {"...", 100}}, {}},
      {"three rows, two segments", {{"Hello there,", 240}, {"my friend.", 230}, {"Hi.", 120}},
       {{"Hello there, my friend.", 1.0}, {"Hi.", 120.0 / 240.0}}},
  };
  for (const auto& c : cases) {
    const auto got = split_rows(c);
    // Has to stop the test on a mismatch, as the loop below indexes the expected list by the size
    // of the result.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.expected[i].text) << c.name;
      EXPECT_NEAR(got[i].brightness, c.expected[i].brightness, 1e-12) << c.name;
    }
  }
}

TEST(SpeakerSplit, RowsFromCloseLineCentres) {
  Painter p(400, 200);
  // Two recogniser lines 7 pixels apart with words 16 high (tolerance 8) form one row: no split.
  auto words = reading_test::concat(reading_test::line_words("Hello there.", 20, 16, 0), reading_test::line_words("Out", 27, 16, 1, 200));
  p.fill(words[0], 240);
  p.fill(words[1], 240);
  p.fill(words[2], 100);
  EXPECT_TRUE(ocr::split_speakers(p.p, words).empty());
  // 9 pixels apart they are two rows.
  words[2].y = 29;
  // The box has moved down by two pixels, so its lowest two rows are still black until it is
  // painted again.
  p.fill(words[2], 100);
  EXPECT_EQ(ocr::split_speakers(p.p, words).size(), 2u);
  // Low words (median height below 5) use a tolerance of 2 pixels: centres 21 and 22.5 share a row.
  auto low = reading_test::concat(reading_test::line_words("Hello there.", 20, 2, 0), reading_test::line_words("Out", 21, 3, 1, 200));
  // Half the median height of 2 would be 1, less than the 1.5 between the centres. Without the
  // minimum of 2 these would be two rows and split like the pair above.
  Painter q(400, 200);
  q.fill(low[0], 240);
  q.fill(low[1], 240);
  q.fill(low[2], 100);
  EXPECT_TRUE(ocr::split_speakers(q.p, low).empty());
  // One line, or a single word, gives nothing.
  EXPECT_TRUE(ocr::split_speakers(p.p, reading_test::line_words("Hello there friend", 20, 16, 0)).empty());
  EXPECT_TRUE(ocr::split_speakers(p.p, std::vector<ocr::OcrWord>{words[0]}).empty());
}

TEST(NoiseLines, DropNoiseLines) {
  // Two letters with such marks around or between them go, as in 'ok' and a|b, while three stay,
  // as in 'yes'. The last entry shows that characters are counted, not bytes. Blank text is kept,
  // hence the five spaces in the joined result.
  const auto kept = memory::drop_noise_lines(reading_test::texts_only(
      {"'ok'", "a|b", "'yes'", "ab|cd", "   ", "it's", "don'", "\u201Cno", "\u201Cyes", "_", "plain", "'", "é|ü|ö"}));
  EXPECT_EQ(reading_test::texts(kept), "'yes' ab|cd     it's don' \u201Cyes plain é|ü|ö");
}

}  // namespace
