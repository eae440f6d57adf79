#pragma once
// The pass's area steps: which configured areas a pass reads, how their words are got, the words dropped under the
// in-game phone and the stray letters of the instructions, and the shaping of the words into the area's text for this
// pass (the centred column, the bottom lines, unknown capitals, bubbles, text tests, clock lines, the game's text box)
// with each area's reading record. Each area read is then handed to the line steps.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/types.h"
#include "engine/clock.h"
#include "engine/pass.h"
#include "memory/memory.h"
#include "ocr/picture.h"
#include "ocr/word.h"
#include "shared/engine_shared.h"

namespace engine {

// What every area's shaping reads of the pass.
struct AreaPassValues {
  bool phone_text = false;                    // the "phone" area has a line
  std::string reference_id;                   // the first enabled centred area ("" when there is none)
  std::optional<std::string> reference_text;  // its line and last text, lower-cased; taken again after its reading
  double reference_top = 0.0;                 // that area's top, 0..1
};

// One area's reading of this pass as it goes from step to step.
struct AreaRead {
  config::Area area;  // as configured, or its copy stretched up (stacked areas)
  bool stacked = false;
  std::chrono::milliseconds wait{0};
  std::vector<ocr::OcrWord> words;  // relative to the picture
  std::optional<ocr::RgbaPicture> picture;
  bool sure = true;
  Instant now{};
  // Set by the shaping.
  std::string text;
  std::vector<std::string> line_texts;
  ocr::PixelRect text_box;
  bool box_found = false;
};

// What the shaping works with besides the area itself.
struct AreaShaping {
  std::uint32_t frame_w = 0;
  std::uint32_t frame_h = 0;
  std::string_view game;
  memory::MemoryContext& memory;
  std::optional<ClockLineMemo>& clock_line;
  capture::EngineShared& shared;
  WallTime wall_now{};
  AreaPassValues values;
};

// One trimmed letter (ASCII, or alphabetic above U+00A9) other than a, A and I.
bool is_stray_letter(std::string_view text);
// Once trimmed of everything but ASCII digits and ":": one or two digits, ":", two digits.
bool is_clock_time(std::string_view word);

// The "instructions" boxes of the model reader shrunk to 0.7 of their height around their middle (at least 1).
void shrink_word_boxes(std::vector<ocr::OcrWord>& words);
// Drops the rows of words that sit on a flat background (the phone's screen) and the words whose centre lies in the
// phone's rectangle (frame pixels, edges included); `left` and `top` place the picture in the frame.
std::vector<ocr::OcrWord> keep_words_off_phone(const std::vector<ocr::OcrWord>& words, const ocr::RgbaPicture& picture,
                                               std::uint64_t left, std::uint64_t top,
                                               const std::optional<ocr::PixelRect>& phone);
// Drops a single stray letter at either end of a line whose neighbour word has at least two characters.
void drop_stray_letters(std::vector<ocr::OcrWord>& words);

// The pass values of the shaping, from the settings' areas and the area states.
AreaPassValues area_pass_values(const config::Config& settings, const PassState& state);

// Shapes the read words into the area's text and writes the area's reading record. False: the area's bottom lines
// are not readable this pass while its line is still up, and the rest of its iteration is skipped (no record).
bool shape_area_text(const AreaShaping& shaping, AreaRead& read, AreaState& state);

// The states of areas that are no longer enabled go; a shown line of one gets its clear.
void drop_gone_areas(PassRun& run);
// Reads every area due this pass and hands each reading to the line steps.
void read_areas(PassRun& run, PassSteps& steps);

}  // namespace engine
