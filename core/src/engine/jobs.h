#pragma once
// Translation jobs: one read line on its way to translation, the English segments made from it (game-pad icons and
// coloured phrases), its English display text, and the line event that its translation becomes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "engine/clock.h"
#include "engine/line_event.h"
#include "memory/segment.h"
#include "speaker/lines/detect.h"

namespace engine {

// A coloured phrase of a subtitle line: its text and a colour text such as "#ffd25a".
using SpeakerLabel = speaker::SpeakerLabel;

struct TranslateJob {
  std::optional<BoxFraction> text_box;  // where the line was read
  std::optional<BoxFraction> game_box;  // the game's own text box around it
  std::string area;                     // an area of the profile, "__menu" or "__screen_reason"
  std::string text;                     // the English line; a game-pad icon stands as ⟦N⟧, N counting `icons` from 1
  std::vector<SpeakerLabel> phrases;    // coloured phrases: the first occurrence of each is tagged with its colour
  std::vector<std::string> icons;       // icon names the ⟦N⟧ marks refer to
  std::vector<std::pair<std::string, double>> pieces;  // the line read in pieces (text, score); empty: a plain line
  std::vector<std::string> texts;  // per piece, a text to translate in place of the piece's own (empty: its own)
  Instant read_at{};               // when the frame holding the line was read
  std::uint64_t number = 0;        // the running job number
  double line_h = 0;
  bool recolour = false;  // only look for a coloured version of a memory answer
};

// The English segments of the job: a one-piece job's text with its icons; else the pieces with an untagged "\n"
// between them (icon marks in pieces stay as written); then the phrases tagged.
std::vector<memory::Segment> job_from_line(const TranslateJob& job);

// The segments of a text with ⟦N⟧ marks: N (an optional "+" and decimal digits) from 1 to the number of icons becomes
// a segment with empty text tagged "icon:" and the icon's name; any other mark becomes U+1F3AE in the text; a ⟦ with
// no ⟧ after it stays as text.
std::vector<memory::Segment> icon_segments(std::string_view text, const std::vector<std::string>& icons);

// The segments with the first occurrence of each phrase (trimmed; blank phrases are skipped) in an untagged segment
// tagged with its colour: an exact match first, else a case-blind one that must fall on character boundaries.
std::vector<memory::Segment> tag_phrases(std::vector<memory::Segment> segments,
                                         const std::vector<SpeakerLabel>& phrases);

// The words of a text split at white space; a word from ⟦ to ⟧ becomes U+1F3AE.
std::vector<std::string> split_layout_words(std::string_view text);
// The English display text: those words joined with single spaces.
std::string layout_text(std::string_view text);

// Wall-clock Unix milliseconds of a monotonic time point: now on the wall clock less the time since `t`; 0 when that
// would fall before the epoch (a clock set back).
std::uint64_t unix_ms_at(const Clocks& clocks, Instant t);

// The line event of a job: its boxes, area, display text and line height, the source segments, and either the
// translated segments or the error (message and causes), which leaves the segments empty and `cached` false.
LineEvent make_line_event(const Clocks& clocks, const TranslateJob& job, std::vector<memory::Segment> en_segments,
                          base::Result<std::vector<memory::Segment>> translation, bool cached, std::string stats);

}  // namespace engine
