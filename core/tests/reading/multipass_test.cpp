// The multi-pass area read on a scripted recogniser: the canned words of each preparation mode (the recogniser tells
// the modes apart by the prepared picture it is given), which passes run, the choice of the result, its flag, the
// fill-up, both label repairs and the errors of each pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "helpers.h"
#include "ocr/multipass.h"
#include "ocr/prepare.h"

namespace {

using reading_test::texts;

// A picture with some texture, so that the three preparation modes give three different prepared pictures.
ocr::RgbaPicture textured() {
  ocr::RgbaPicture p;
  p.width = 300;
  p.height = 80;
  p.rgba.resize(std::size_t{p.width} * p.height * 4);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    for (std::uint32_t x = 0; x < p.width; ++x) {
      std::uint8_t* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
      const bool ink = (x / 7 + y / 9) % 3 == 0;
      px[0] = static_cast<std::uint8_t>(ink ? 230 : (x + y) % 90);
      px[1] = static_cast<std::uint8_t>(ink ? 220 : (2 * x) % 70);
      px[2] = static_cast<std::uint8_t>(ink ? 200 : y % 50);
      px[3] = 255;
    }
  }
  return p;
}

// What one pass gives: words (their boxes as they should come out of the read) or an error.
struct Pass {
  std::vector<ocr::OcrWord> words;
  std::optional<std::string> error;
};

class ScriptedRecognizer : public ocr::Recognizer {
 public:
  ScriptedRecognizer(const ocr::RgbaPicture& picture, std::map<int, Pass> passes) : passes_(std::move(passes)) {
    for (int mode = 0; mode < 4; ++mode) {
      prepared_.push_back(ocr::prepare_for_recognizer(picture, static_cast<ocr::PrepMode>(mode), max_side()).rgba);
    }
  }

  ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t, std::uint32_t) const override {
    int mode = -1;
    for (int m = 0; m < static_cast<int>(prepared_.size()); ++m) {
      if (std::equal(bgra.begin(), bgra.end(), prepared_[m].begin(), prepared_[m].end())) mode = m;
    }
    std::lock_guard g(lock_);
    modes_.push_back(mode);
    auto it = passes_.find(mode);
    if (it == passes_.end()) return std::vector<ocr::RecognizedWord>{};
    if (it->second.error) return ocr::OcrError{*it->second.error, "cause"};
    std::vector<ocr::RecognizedWord> out;
    for (const auto& w : it->second.words) {
      // The read maps a box back as ceil(w) + 1 and ceil(h) + 1.
      out.push_back({w.text, double(w.x), double(w.y), double(w.w - 1), double(w.h - 1), w.line});
    }
    return out;
  }
  std::uint32_t max_side() const override { return 2600; }
  ocr::LinesResult recognize_lines(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
    return std::vector<ocr::RecognizedLine>{};
  }
  bool is_ready() const override { return true; }

  std::vector<int> modes() const {
    std::lock_guard g(lock_);
    return modes_;
  }
  const std::vector<std::vector<std::uint8_t>>& prepared() const { return prepared_; }

 private:
  std::map<int, Pass> passes_;
  std::vector<std::vector<std::uint8_t>> prepared_;
  mutable std::mutex lock_;
  mutable std::vector<int> modes_;
};

// Words of one line at y = 20, 20 high, 10 pixels a character with 10-pixel gaps from x = 10.
std::vector<ocr::OcrWord> line(std::string_view s, std::uint32_t index = 0) {
  return reading_test::line_words(s, 20, 20, index);
}

struct Run {
  ocr::OcrResult<ocr::AreaReading> result;
  std::vector<int> modes;
};

Run read(std::map<int, Pass> passes, bool model_based = false) {
  const auto picture = textured();
  ocr::OcrEngines engine;
  auto rec = std::make_unique<ScriptedRecognizer>(picture, std::move(passes));
  const ScriptedRecognizer* seen = rec.get();
  engine.recognizer = std::move(rec);
  engine.is_secondary = model_based;
  auto result = ocr::read_area_text(engine, picture);
  return {std::move(result), seen->modes()};
}

TEST(MultiPass, TheModesGiveDifferentPictures) {
  const auto picture = textured();
  ScriptedRecognizer rec(picture, {});
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) EXPECT_NE(rec.prepared()[a], rec.prepared()[b]) << a << " " << b;
  }
}

TEST(MultiPass, ScoreWords) {
  struct Case {
    const char* text;
    ocr::WordScore score;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Hello,", {5, 0}},
           {"HeLLo", {0, 5}},
           {"wOrd", {0, 4}},
           {"HELLO", {5, 0}},
           {"don't", {5, 0}},
           {"$1,000", {6, 0}},
           {"-", {0, 0}},
           {"A", {1, 0}},
           {"7", {1, 0}},
           {"café", {0, 4}},
           {"\"quoted\"", {6, 0}},
           {"(...)", {0, 0}},
           {"x-ray", {0, 5}},
       }) {
    EXPECT_EQ(ocr::score_words(reading_test::texts_only({c.text})), c.score) << c.text;
  }
  EXPECT_EQ(ocr::score_words(reading_test::texts_only({"Hello", "w0rld", "!"})).value(), 5 - 2 * 5);
}

TEST(MultiPass, SharedWordChars) {
  EXPECT_EQ(ocr::shared_word_chars(reading_test::texts_only({"Hello,", "(World)", "xyz", "..."}), "hello world! abc ..."),
            10u);
  EXPECT_EQ(ocr::shared_word_chars(reading_test::texts_only({"Straße"}), "STRASSE straße"), 6u);
  EXPECT_EQ(ocr::shared_word_chars({}, "a b"), 0u);
}

TEST(MultiPass, ModelBasedRecognizerReadsOnce) {
  auto run = read({{0, {line("Press A to start"), {}}}, {1, {line("other"), {}}}}, true);
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "Press A to start");
  EXPECT_TRUE(run.result.value().confirmed);
  EXPECT_EQ(run.modes, std::vector<int>{0});
}

TEST(MultiPass, AgreeingCleanPassesSkipPassThree) {
  auto run = read({{0, {line("Press A to start"), {}}}, {1, {line("Press A to start."), {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "Press A to start");
  EXPECT_TRUE(run.result.value().confirmed);
  EXPECT_EQ(run.modes, (std::vector<int>{0, 1}));
}

TEST(MultiPass, PassesThatDisagreeRunPassThree) {
  // Pass 1 reads nothing and pass 2 reads OK: clean 2 is under 6 and 2 is under 0 + 3, so the empty pass 1 stays the
  // best; an empty best is not filled up.
  auto run = read({{1, {line("OK"), {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.modes, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(run.result.value().words.empty());
  EXPECT_FALSE(run.result.value().confirmed);

  // A pass 3 that scores 2 more than the empty best, in order and with support, is taken.
  run = read({{1, {line("OK"), {}}}, {2, {line("OK fine"), {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "OK fine");
  EXPECT_FALSE(run.result.value().confirmed);

  // Six clean characters that read as language are enough to take pass 2 over an empty pass 1.
  run = read({{1, {line("Go home"), {}}}, {2, {{}, {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "Go home");
  EXPECT_FALSE(run.result.value().confirmed);
}

TEST(MultiPass, DirtyOrBackwardsBestRunsPassThree) {
  auto run = read({{0, {line("Hel1o there"), {}}}, {1, {line("Hel1o there"), {}}}});
  EXPECT_EQ(run.modes, (std::vector<int>{0, 1, 2}));
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "Hel1o there");
  EXPECT_TRUE(run.result.value().confirmed);  // nothing added: the flag is the agreement of passes 1 and 2

  auto backwards = line("Hello there");
  std::swap(backwards[0], backwards[1]);
  run = read({{0, {backwards, {}}}, {1, {backwards, {}}}});
  EXPECT_EQ(run.modes, (std::vector<int>{0, 1, 2}));
}

TEST(MultiPass, PassThreeTakenWithScoreOrderAndSupport) {
  auto run = read({{0, {line("Hel1o world"), {}}}, {1, {line("Hello wor1d"), {}}}, {2, {line("Hello world"), {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "Hello world");
  EXPECT_FALSE(run.result.value().confirmed);

  // The same pass 3 without support from passes 1 and 2 (its words appear in neither) is not taken.
  run = read({{0, {line("Hel1o wor1d"), {}}}, {1, {line("Hel1o wor1d"), {}}}, {2, {line("Hello world"), {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "Hel1o wor1d");
}

TEST(MultiPass, BackwardsPassThreeIsNotTakenTheBestIsFilledUp) {
  auto third = line("Hel1o there friend");
  third[0].text = "Hello";
  std::swap(third[0], third[1]);  // "there" then "Hello", which lies wholly left of it
  auto run = read({{0, {line("Hel1o there"), {}}}, {1, {line("Hel1o there"), {}}}, {2, {third, {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "Hel1o there friend");
  EXPECT_FALSE(run.result.value().confirmed);  // a word was added, although passes 1 and 2 agreed
}

TEST(MultiPass, FillUpRules) {
  using reading_test::word;
  const std::vector<ocr::OcrWord> best = line("Hel1o there");  // x 10..60 and 70..130, y 20..40
  const std::vector<ocr::OcrWord> third = {
      word("ok", 150, 25, 20, 20, 4),     // clean 2, free, on the row: added with the row's line
      word("x", 180, 20, 10, 20, 4),      // clean 1: skipped
      word("w0rd", 200, 20, 40, 20, 4),   // dirty: skipped
      word("below", 250, 36, 50, 20, 4),  // overlaps each row by less than half its height: skipped
      word("Hello", 40, 20, 50, 20, 4),   // overlaps a word of the result: skipped
      word("again", 400, 20, 50, 40, 4),  // its half-height band reaches the row
  };
  auto run = read({{0, {best, {}}}, {1, {best, {}}}, {2, {third, {}}}});
  ASSERT_TRUE(run.result.ok());
  const auto& words = run.result.value().words;
  EXPECT_EQ(texts(words), "Hel1o there ok again");
  for (const auto& w : words) EXPECT_EQ(w.line, 0u);

  // Words of pass 2 fill the best up only when the best is pass 1.
  auto second = line("Hel1o there");
  second.push_back(word("more", 150, 20, 40, 20, 0));
  run = read({{0, {best, {}}}, {1, {second, {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "Hel1o there more");
}

TEST(MultiPass, LostColonIsPutBack) {
  // Pass 2 wins on score (14 against 10 - 2 x 4) and agrees with pass 1; its label lost the colon.
  auto run = read({{0, {line("GUARD: St0p there"), {}}}, {1, {line("GUARD Stop there"), {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.modes, (std::vector<int>{0, 1}));
  EXPECT_EQ(texts(run.result.value().words), "GUARD: Stop there");
  EXPECT_TRUE(run.result.value().confirmed);
}

TEST(MultiPass, LostLabelIsInsertedWhenItsPlaceIsFree) {
  // Pass 1 holds "GUARD:" at x 10..70 and junk; pass 2 reads only "Stop there", further right, and wins on score.
  auto first = line("GUARD: Stop there x1y2z3");
  auto second = line("Stop there", 3);
  for (auto& w : second) w.x += 70;  // Stop starts at 80, right of the label box
  auto run = read({{0, {first, {}}}, {1, {second, {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.modes, (std::vector<int>{0, 1}));
  const auto& words = run.result.value().words;
  EXPECT_EQ(texts(words), "GUARD: Stop there");
  EXPECT_EQ(words[0].line, 3u);  // the line index of "Stop"
  EXPECT_EQ(words[0].x, 10u);

  // A word of the result that starts left of the label's right edge keeps the label out.
  second = line("Stop there", 3);
  for (auto& w : second) w.x += 40;
  run = read({{0, {first, {}}}, {1, {second, {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "Stop there");
}

TEST(MultiPass, AnErrorInAnyPassFailsTheRead) {
  for (int failing = 0; failing < 3; ++failing) {
    std::map<int, Pass> passes = {{0, {line("Hel1o there"), {}}}, {1, {line("Hello thera"), {}}}, {2, {line("x"), {}}}};
    passes[failing] = {{}, "OCR failed: pass " + std::to_string(failing + 1)};
    auto run = read(passes);
    ASSERT_FALSE(run.result.ok()) << failing;
    EXPECT_EQ(run.result.error().message, "OCR failed: pass " + std::to_string(failing + 1));
    EXPECT_EQ(run.modes.size(), static_cast<std::size_t>(failing + 1));
  }
  ocr::OcrEngines engine;
  engine.recognizer = std::make_unique<ScriptedRecognizer>(textured(), std::map<int, Pass>{{0, {{}, "down"}}});
  auto opt = ocr::read_area_text_opt(engine, textured());
  ASSERT_FALSE(opt.ok());
  EXPECT_EQ(opt.error().message, "down");
}

TEST(MultiPass, DebugLinesWhenAsked) {
  ::setenv("QUORVEL_DEBUG", "", 1);  // presence is enough
  ::testing::internal::CaptureStderr();
  auto run = read({{0, {line("Hel1o world"), {}}}, {1, {line("Hello wor1d"), {}}}, {2, {line("Hello world"), {}}}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("QUORVEL_DEBUG");
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(err,
            "[ocr] pass1 Hel1o world (score -5) | pass2 Hello wor1d (score -5)\n"
            "[ocr] pass3 Hello world (score 10)\n");
}

TEST(MultiPass, NoiseWordsAreDroppedFromEveryPass) {
  auto words = line("Press A to start");
  words.push_back(reading_test::word("'ok'", 200, 20, 40, 20));
  auto run = read({{0, {words, {}}}, {1, {words, {}}}});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(texts(run.result.value().words), "Press A to start");
}

}  // namespace
