#pragma once
// Speakers of a subtitle block: segments by ink brightness and sentence breaks, and speaker labels (a name followed
// by a colon) at the start of a line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ocr/picture.h"
#include "ocr/word.h"

namespace ocr {

// A piece of a block spoken by one speaker: its text and its ink brightness relative to the brightest piece (0..1).
struct SpeakerSegment {
  std::string text;
  double brightness = 1.0;
  bool operator==(const SpeakerSegment&) const = default;
};

// A speaker label on the top line of a block: its text as recognised (words joined by single spaces, colon included),
// the number of words it spans (1 to 3) and its box.
struct LeadingLabel {
  std::string text;
  std::uint32_t words = 0;
  PixelRect box;
  bool operator==(const LeadingLabel&) const = default;
};

// The block's words cut into segments, top to bottom: rows (recogniser lines whose centres lie within half the median
// word height) whose brightness differs by 18 % or more, or that follow a sentence end and start with a capital,
// start a new segment. Two or more segments, or none.
std::vector<SpeakerSegment> split_speakers(const RgbaPicture& picture, const std::vector<OcrWord>& words);

// The number of leading words that form a speaker label: 1 for "GUARD:", 2 for "Sgt. Major:" or "Big 'Un:", 3 for
// "Night – Owl:"; none when the words start with no such label.
std::optional<std::uint32_t> label_word_count(const std::vector<std::string_view>& words);
std::optional<std::uint32_t> label_word_count(const std::vector<std::string>& words);

// Splits a speaker label off a line: ("GUARD:", "Let's go.") for "GUARD: Let's go.". The label's apostrophes and
// dashes are normalised (speaker::dash_marks), so "Night – Owl:" becomes "Night-Owl:".
std::optional<std::pair<std::string, std::string>> split_leading_caps_name(std::string_view text);

// The speaker label at the start of the words' top line, with its box.
std::optional<LeadingLabel> leading_label(const std::vector<OcrWord>& words);

// The name of a word that is a name followed by a colon ("GUARD:" gives "GUARD"): the name starts with an ASCII
// capital, has at least two characters, and holds only letters and the name marks (' - . ` ´ ʼ ‘ ’ and the dashes).
std::optional<std::string_view> name_before_colon(std::string_view word);

// The word without its leading apostrophe and dash marks.
std::string_view trim_leading_marks(std::string_view word);

// One or more dash characters and nothing else.
bool is_dash_token(std::string_view word);

// The word's ink brightness: of max(R, G, B) over the pixels of its box (clipped to the picture), the value at the
// 90th percentile (index min(floor(9k / 10), k - 1) of k values ascending); 0 for a box without pixels.
double word_brightness(const RgbaPicture& picture, const OcrWord& word);

}  // namespace ocr
