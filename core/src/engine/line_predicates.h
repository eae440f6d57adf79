#pragma once
// The small predicates and measures the pass applies to read lines: text distance, whether the translation memory knows
// a line in one of its forms, word heights, speaker segments, and pickers of words and lines out of a reading. The
// memory tests read the memory while the caller holds its lock; everything else is pure.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/speaker_seam.h"
#include "memory/memory.h"
#include "ocr/picture.h"
#include "ocr/speakers.h"
#include "ocr/word.h"

namespace engine {

// The Levenshtein distance of two texts in Unicode characters; no normalisation.
std::size_t edit_distance(std::string_view a, std::string_view b);
// The game's subtitle preview line: its alphanumerics, lower-cased, are "thisissubtitle" or "thisisasubtitle".
bool is_subtitle_sample(std::string_view text);
// Whether a read text holds a word a game's line is made of: a run of two or more letters other than the article
// "the", "a" or "an" alone, or a number of two or more digits. Marks, single letters and articles are what the
// recogniser reads from shapes beside the text ("I", "—", "the I"); such a text is never sent to a translator.
bool holds_game_word(std::string_view text);

// The line snapped to a line the memory expected next in this area (after the area's last met line), the speaker's
// name and colon kept in front; none when nothing matches.
std::optional<std::string> recent_line_match(memory::TranslationMemory& m, std::string_view area,
                                             std::string_view line);
// Whether the memory holds the line itself, its spoken text, its text without tags, or the part after a speaker's
// colon (with and without tags); else whether it snaps to a recent line.
bool memory_has_line(memory::TranslationMemory& m, std::string_view area, std::string_view line);
// An all-capital line of at least five letters whose key the memory does not hold (an empty key counts as not held).
bool is_unknown_caps_line(const std::vector<std::string>& lines, memory::TranslationMemory& m, std::size_t index);
// The indexes in [first, end) whose lines pass is_unknown_caps_line, ascending.
std::vector<std::uint32_t> collect_matching_indexes(const std::vector<std::string>& lines,
                                                    memory::TranslationMemory& m, std::size_t first, std::size_t end);

// The median of a non-empty list (the upper middle for an even count).
double median_value(std::vector<double> values);
// The median word height over the frame height; 0 without words or with a zero frame height.
double median_word_height(const std::vector<ocr::OcrWord>& words, std::uint32_t frame_height);
// The median height of the words of at least 3 letters, counted only on lines holding at least `min_words` of them,
// over the frame height; none when no line qualifies or the frame height is 0.
std::optional<double> typical_word_height(const std::vector<ocr::OcrWord>& words, std::uint32_t frame_height,
                                          std::size_t min_words);

// The recogniser's speaker segments, merged by merge_name_segments.
std::vector<ocr::SpeakerSegment> split_speaker_segments(const ocr::RgbaPicture& picture,
                                                        const std::vector<ocr::OcrWord>& words,
                                                        const SpeakerSeam& speakers = speaker_functions());
// Each character name gathers the text segments of similar brightness (within 0.1) that follow it; unchanged when no
// segment is a name; empty when the merge leaves one segment.
std::vector<ocr::SpeakerSegment> merge_name_segments(std::vector<ocr::SpeakerSegment> segments,
                                                     const SpeakerSeam& speakers = speaker_functions());

// Undoes cuts of a split line that the memory knows whole: the whole line when `known` holds for it; else
// neighbouring segments joined when their joined text is known (two known segments are never joined), and a short
// unknown tail (under 3 words) dropped. Answers the text to treat as the line and its segments; no segments when the
// line is handled as one piece.
std::pair<std::string, std::vector<ocr::SpeakerSegment>> merge_known_segments(
    const std::function<bool(std::string_view)>& known, std::string_view line,
    const std::vector<ocr::SpeakerSegment>& segments);

// Per line index in [first, end): the text of that line's words, in word order.
std::vector<std::string> collect_line_texts(const std::vector<ocr::OcrWord>& words, std::uint32_t first,
                                            std::uint32_t end);
// Per line index in [0, count) that is not left out: the text of that line's words; one text per kept index.
std::vector<std::string> collect_kept_line_texts(const std::vector<ocr::OcrWord>& words, std::uint32_t count,
                                                 const std::vector<std::uint32_t>& left_out);
std::set<std::uint32_t> word_line_set(const std::vector<ocr::OcrWord>& words);
// Positions in [first, end) of the words on `line`, ascending.
std::vector<std::size_t> word_indexes_of_line(const std::vector<ocr::OcrWord>& words, std::uint32_t line,
                                              std::size_t first, std::size_t end);
std::vector<std::reference_wrapper<const ocr::OcrWord>> words_at(const std::vector<ocr::OcrWord>& words,
                                                                 const std::vector<std::size_t>& positions);
// The words whose centre is at or below y, then those above it; copies with their last value cleared.
std::pair<std::vector<ocr::OcrWord>, std::vector<ocr::OcrWord>> split_words_at(const std::vector<ocr::OcrWord>& words,
                                                                               double y);
// The kept words whose centre, shifted by (dx, dy), lies outside the rectangle (its edges count as inside).
std::vector<ocr::OcrWord> keep_words_outside(const std::vector<ocr::OcrWord>& words, const std::vector<bool>& keep,
                                             std::int64_t dx, std::int64_t dy,
                                             const std::optional<ocr::PixelRect>& rect);

}  // namespace engine
