// The model reader on rendered game subtitles (outlines, shadows, busy backdrops), read through the engine's area
// read as the subtitle area's default reader on this platform.
#include <gtest/gtest.h>

#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr_paddle/models.h"
#include "ocr_paddle/recognizer.h"
#include "subtitle_frames/subtitle_frames.h"

using namespace ocr_paddle;

namespace {

TEST(ModelReaderSubtitles, RenderedSubtitlesReadAlmostPerfectlyAndTextureOnlyAreasReadEmpty) {
  // Declared before the engines that keep a pointer to it, so it is destroyed after them.
  PipelineSlot slot;
  std::atomic<bool> failed{false};
  LoaderTarget target{&slot, &failed, default_model_source()};
  target.source.pipeline.intra_op_threads = 2;
  std::vector<std::string> statuses;
  // The slot has to be filled by the time this call returns. The statuses are collected so that
  // the last one can explain a failed load.
  reader_status_thread(ModelFolder{source_tree_model_dir(), true}, [&](const std::string& t) { statuses.push_back(t); },
                       target);
  ASSERT_TRUE(slot.filled()) << (statuses.empty() ? "" : statuses.back());

  ocr::OcrEngines entry;
  entry.recognizer = std::make_unique<PaddleRecognizer>(&slot);
  entry.is_secondary = true;
  const auto area = [](const subtitle_frames::Frame& f) {
    // Cuts out the fixed subtitle area, so the reader is given that part of the frame only.
    return *ocr::crop_area(f.rgba.data(), f.rgba.size(), f.width, f.height, subtitle_frames::kAreaX,
                           subtitle_frames::kAreaY, subtitle_frames::kAreaW, subtitle_frames::kAreaH);
  };
  std::size_t errors = 0, characters = 0;
  for (const subtitle_frames::Spec& s : subtitle_frames::text_set(6)) {
    const auto frame = subtitle_frames::render(s);
    auto read = ocr::read_area_text_opt(entry, area(frame));
    ASSERT_TRUE(read.ok()) << read.error().message;
    const std::string text = ocr::words_to_text(read.value());
    const auto e = subtitle_frames::character_errors(frame.text, text);
    errors += e.errors;
    characters += e.characters;
    // At most 5 % wrong in a single frame, written as a product to stay in integers: 40 characters
    // allow 2 errors.
    EXPECT_LE(e.errors * 20, e.characters) << subtitle_frames::describe(s) << ": " << frame.text << " -> " << text;
  }
  // The limit over all frames together is tighter than the one for each frame: 1000 characters
  // allow 20 errors.
  EXPECT_LE(errors * 50, characters) << "2 % of the characters or more wrong";
  for (const subtitle_frames::Spec& s : subtitle_frames::texture_only_set(3)) {
    auto read = ocr::read_area_text_opt(entry, area(subtitle_frames::render(s)));
    ASSERT_TRUE(read.ok());
    // Texture may be misread as a stray mark or two, so up to two ink characters still pass as
    // empty.
    EXPECT_LE(subtitle_frames::ink_characters(ocr::words_to_text(read.value())), 2u) << subtitle_frames::describe(s);
  }
}

}  // namespace
