// The real detection and recognition models on text drawn with DejaVu faces at several sizes, on light and dark
// panels: the text read back and where each word is.
#include <gtest/gtest.h>

#include <algorithm>

#include "ocr_paddle/recognizer.h"
#include "ocr_paddle/models.h"
#include "text_page.h"

using namespace ocr_paddle;

namespace {

// The build has to define this macro, which fixes the model folder at compile time.
const std::filesystem::path kAssets = QV_OCR_MODELS_DIR;

class RealModels : public ::testing::Test {
 protected:
  // Loads the models once for all tests of the fixture. A failed assertion returns from here
  // before the slot is created, which leaves slot_ null.
  static void SetUpTestSuite() {
    ModelSource source = default_model_source();
    source.pipeline.intra_op_threads = 4;
    EnsureResult b = load_installed_models(kAssets, source);
    ASSERT_TRUE(b) << b.error.text();
    slot_ = new PipelineSlot;
    slot_->set(b.pipeline);
  }
  static void TearDownTestSuite() {
    delete slot_;
    // Clearing the pointer leaves nothing dangling should the suite be set up again in the same
    // process.
    slot_ = nullptr;
  }
  static inline PipelineSlot* slot_ = nullptr;
};

struct Extent {
  double x0, y0, x1, y1;
  // Both ends are inclusive, so a centre exactly on the edge still belongs to the line.
  bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Needs at least one word. The first word is enough for top and height because make_text_page
// gives all words of a line the same vertical extent.
Extent line_extent(const fixture::DrawnLine& l) {
  const fixture::DrawnWord& a = l.words.front();
  const fixture::DrawnWord& b = l.words.back();
  return Extent{static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(b.x + b.w),
                static_cast<double>(a.y + a.h)};
}

TEST_F(RealModels, RenderedPageReadsBackWithWordsInTheirBoxes) {
  ASSERT_NE(slot_, nullptr);
  const fixture::TextPage page = fixture::make_text_page(1280, 720);
  ASSERT_GE(page.lines.size(), 8u);
  const std::vector<std::uint8_t> bgra = page.bgra();
  PaddleRecognizer rec(slot_);
  auto result = rec.recognize(bgra, page.canvas.width, page.canvas.height);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const std::vector<ocr::RecognizedWord>& words = result.value();

  // Marks the words claimed by some drawn line; what stays unmarked is charged as an error after
  // the loop.
  std::vector<bool> used(words.size(), false);
  std::size_t errors = 0, total = 0;
  for (const fixture::DrawnLine& line : page.lines) {
    const Extent e = line_extent(line);
    std::string got;
    std::uint32_t line_no = 0;
    bool first = true;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const ocr::RecognizedWord& w = words[i];
      // A word belongs to the line that holds its centre, so a box slightly larger than the ink
      // still matches.
      if (!e.holds(w.x + w.w / 2, w.y + w.h / 2)) continue;
      used[i] = true;
      // Words are joined in the order they were returned, so a wrong order within a line shows up
      // as edit errors.
      if (!got.empty()) got += ' ';
      got += w.text;
      if (first) line_no = w.line;
      EXPECT_EQ(w.line, line_no) << "words of one drawn line share a line number: " << line.text;
      first = false;
      // The word lies inside the drawn box of the word it overlaps most, give or take a few pixels.
      const fixture::DrawnWord* best = nullptr;
      double best_overlap = 0.0;
      for (const fixture::DrawnWord& d : line.words) {
        const double ox = std::min(w.x + w.w, double(d.x + d.w)) - std::max(w.x, double(d.x));
        const double oy = std::min(w.y + w.h, double(d.y + d.h)) - std::max(w.y, double(d.y));
        // Both overlaps have to be positive on their own: two negative ones would multiply to a
        // positive area for boxes that do not touch.
        if (ox > 0 && oy > 0 && ox * oy > best_overlap) {
          best_overlap = ox * oy;
          best = &d;
        }
      }
      ASSERT_NE(best, nullptr) << w.text;
      // The slack grows with the font: 5.4 pixels at size 18 and 10.8 at size 36. The floor of 4
      // takes over below about 13 pixels.
      const double tol = std::max(4.0, 0.3 * line.px);
      EXPECT_GE(w.x, best->x - tol) << w.text << " drawn as " << best->text;
      EXPECT_GE(w.y, best->y - tol) << w.text << " drawn as " << best->text;
      EXPECT_LE(w.x + w.w, best->x + best->w + tol) << w.text << " drawn as " << best->text;
      EXPECT_LE(w.y + w.h, best->y + best->h + tol) << w.text << " drawn as " << best->text;
    }
    const std::size_t e_line = fixture::edit_distance(line.text, got);
    if (e_line != 0) std::printf("  [%s] read as [%s]\n", line.text.c_str(), got.c_str());
    // A line that was not read at all leaves got empty and costs its full length.
    errors += e_line;
    total += line.text.size();
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!used[i]) {
      ADD_FAILURE() << "word outside every drawn line: " << words[i].text;
      // Invented text counts with all its bytes, so it raises the error rate as well as failing
      // the test.
      errors += words[i].text.size();
    }
  }
  const double cer = static_cast<double>(errors) / static_cast<double>(total);
  std::printf("character error rate %.2f %% (%zu of %zu)\n", 100.0 * cer, errors, total);
  EXPECT_LT(cer, 0.05);
}

TEST_F(RealModels, LinesRunAlongTheDrawnBaselines) {
  const fixture::TextPage page = fixture::make_text_page(1280, 720);
  const std::vector<std::uint8_t> bgra = page.bgra();
  auto result = recognize_lines(bgra, page.canvas.width, page.canvas.height, *slot_);
  ASSERT_TRUE(result.ok()) << result.error().message;
  std::size_t matched = 0;
  for (const ocr::RecognizedLine& l : result.value()) {
    for (const fixture::DrawnLine& d : page.lines) {
      const Extent e = line_extent(d);
      // The midpoint between the line's two ends picks the drawn line, so small errors at either
      // end do not affect the match.
      if (!e.holds((l.x0 + l.x1) / 2, (l.y0 + l.y1) / 2)) continue;
      ++matched;
      EXPECT_NEAR(l.x0, e.x0, 0.5 * d.px) << d.text;
      EXPECT_NEAR(l.x1, e.x1, 0.5 * d.px) << d.text;
      EXPECT_NEAR(l.y0, l.y1, 2.0) << d.text;  // level text
      // For size 18 the accepted height runs from 10.8 to 28.8 pixels.
      EXPECT_GT(l.height, 0.6 * d.px) << d.text;
      EXPECT_LT(l.height, 1.6 * d.px) << d.text;
    }
  }
  // Every match counts, so a missed line lowers the sum and a line returned in two pieces raises
  // it.
  EXPECT_EQ(matched, page.lines.size());
}

}  // namespace

// Recognition runs side by side read a page of many lines exactly as runs one after another do.
TEST(RealModelsRuns, RunsAtOnceReadAsRunsInTurn) {
  // This test loads two pipelines of its own because their settings have to differ, which the
  // fixture's shared slot does not allow.
  ModelSource in_turn = default_model_source();
  in_turn.pipeline.intra_op_threads = 2;
  in_turn.pipeline.rec_runs = 1;
  in_turn.pipeline.rec_batch = 2;  // several runs on the page
  // Copied after the common settings are in place, so the two sources differ in rec_runs alone.
  ModelSource at_once = in_turn;
  at_once.pipeline.rec_runs = 3;
  EnsureResult a = load_installed_models(kAssets, in_turn);
  EnsureResult b = load_installed_models(kAssets, at_once);
  ASSERT_TRUE(a) << a.error.text();
  ASSERT_TRUE(b) << b.error.text();
  const fixture::TextPage page = fixture::make_text_page(1280, 720);
  // The pipeline is run directly here and is given three bytes a pixel, unlike the recognizer
  // above, which is given BGRA.
  const std::vector<std::uint8_t> rgb = page.rgb();
  const PipelineResult ra = a.pipeline->run(rgb, page.canvas.width, page.canvas.height);
  const PipelineResult rb = b.pipeline->run(rgb, page.canvas.width, page.canvas.height);
  ASSERT_TRUE(ra.ok()) << ra.error;
  ASSERT_TRUE(rb.ok()) << rb.error;
  ASSERT_GE(ra.regions.size(), page.lines.size());
  // Has to stop the test on a mismatch, since the loop below indexes both lists with one counter.
  // Comparing by index also requires the same region order.
  ASSERT_EQ(ra.regions.size(), rb.regions.size());
  for (std::size_t i = 0; i < ra.regions.size(); ++i) {
    EXPECT_EQ(ra.regions[i].text, rb.regions[i].text);
    EXPECT_EQ(ra.regions[i].char_boxes.size(), rb.regions[i].char_boxes.size());
  }
}
