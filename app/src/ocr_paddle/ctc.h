#pragma once
// CTC decoding of the recognition model's output: the best class of each time step, repeats merged and blanks
// dropped, with the time steps each character was read at, and one span per character along the line.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ocr_paddle {

struct CtcChar {
  std::string text;   // the character's UTF-8 text (one label)
  int first_step = 0;
  int last_step = 0;  // the last step of its run
};

struct CtcLine {
  std::string text;
  float score = 0.0f;  // mean probability of the kept steps (0 for no characters)
  std::vector<CtcChar> chars;
};

// Decodes steps x classes probabilities (row-major). labels[k] is the text of class k; class 0 is the blank.
// Classes without a label decode as nothing. Gaps between words: when `space_class` is given, a run of steps
// between two characters in which no space won but the space class reached `space_threshold` gives a space (at the
// step where it was likeliest); the space does not count in the score.
CtcLine ctc_decode(const float* probs, int steps, int classes, const std::vector<std::string>& labels,
                   int space_class = -1, float space_threshold = 0.0f);

// One span [left, right) per character, in pixels of the recogniser's input: a character's centre is the middle
// of its run of steps (step_px pixels each); neighbours meet halfway between their centres; the outer edges lie as
// far out from the first and last centres as the nearest inner edges (half a character for a single one), within
// [0, content_px].
std::vector<std::pair<float, float>> char_spans(const CtcLine& line, float step_px, float content_px);

// The characters of a character list file: one a line, line ends (LF or CRLF) not counted; a last line without a
// line end counts.
std::vector<std::string> read_char_list(std::string_view content);

}  // namespace ocr_paddle
