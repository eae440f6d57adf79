// Random UTF-8 lines (0 to 300 bytes of words, names, language tags, combining marks, right-to-left text, emoji and
// stray brackets and colons) through every line and name operation: nothing throws or reads out of bounds (the test
// build runs under AddressSanitizer), every rest is a suffix of its line starting on a character boundary, and the
// bare text is never longer than the line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "speaker/colour.h"
#include "speaker/lines/detect.h"
#include "speaker/lines/tags.h"
#include "speaker/match.h"
#include "speaker/written.h"

namespace {

// Glues random pieces into lines and runs every line through the speaker functions. random_line
// builds the string; expect_rest, with on_boundary, checks the views into it that the splitting
// functions return. Functions that give back their own strings get a size check or are simply run.
// The views point into the current round's line, so none may be kept past that round.
constexpr const char* kPieces[] = {
    "JASON:", "Jason", "BAE", "LUXE:", "DREQUAN,", "Dre\u2019Quan", "In Spanish:", "in spanlsh:", "Unknown Language:",
    "In", "Klingon:", "[laughing]", "[", "]", ":", "::", "hey", "there", "Hola", "amigo", "e\u0301", "\u0301",
    "\u0645\u0631\u062D\u0628\u0627", "\u05E9\u05DC\u05D5\u05DD", "\U0001F600", "\U0001F469\u200D\U0001F467",
    "\u2026", ",", ".", ";", "-", "\u2013", "'", "\"", "?", "!", "1", "rn", "[Bae-Luxe, Roxy]", "[50%]", "\u00A0",
    "\t", "  ", "Officer", "the", "Cops", "\u00C9LODIE:", "\u0130", "\u1E9E",
};

// Stops at the first piece that would pass the byte limit, without trying a shorter one: with a
// limit of 10, "Jason " (6 bytes) and then "amigo " (6) leaves "Jason ". Pieces go in whole, so no
// character is cut, and a small limit can give an empty line.
std::string random_line(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> space(0, 3);
  std::uniform_int_distribution<std::size_t> length(0, 300);
  const std::size_t limit = length(rng);
  std::string line;
  while (true) {
    std::string piece = kPieces[pick(rng)];
    if (space(rng) != 0) piece.push_back(' ');
    if (line.size() + piece.size() > limit) break;
    line += piece;
  }
  return line;
}

// The end test comes first because line[size] is outside the view. UTF-8 continuation bytes look
// like 10xxxxxx: of the bytes C3 89, C3 masks to C0 and passes, 89 masks to 80 and fails.
bool on_boundary(std::string_view line, std::string_view rest) {
  const std::size_t at = static_cast<std::size_t>(rest.data() - line.data());
  return at == line.size() || (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80;
}

void expect_rest(std::string_view line, std::string_view rest, const char* what) {
  // Both asserts must precede on_boundary, which indexes the line and needs the rest to lie inside
  // it. An empty rest still has to point at the line's end.
  ASSERT_GE(rest.data(), line.data()) << what << ": " << line;
  ASSERT_EQ(rest.data() + rest.size(), line.data() + line.size()) << what << ": " << line;
  EXPECT_TRUE(on_boundary(line, rest)) << what << ": " << line;
}

TEST(SpeakerRandomLines, EveryOperationStaysInsideTheLine) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 2000; ++round) {
    const std::string line = random_line(rng);
    ASSERT_LE(line.size(), 300u);
    SCOPED_TRACE(line);
    // The first label is the line's own first word, or the whole line if it has no space, so names
    // that really occur are tried too.
    const std::vector<speaker::SpeakerLabel> labels = {
        {line.substr(0, line.find(' ')), "#ffd25a"}, {"Bae", "#ff7eb6"}, {"JASON:", "#ffd25a"}, {"", ""}};

    if (auto r = speaker::split_colon_prefix(line)) expect_rest(line, r->rest, "colon split");
    if (auto r = speaker::split_language_tag(line)) expect_rest(line, r->rest, "language tag");
    if (auto r = speaker::unknown_language_line(line)) expect_rest(line, r->rest, "spoken language");
    if (auto r = speaker::find_speaker(line)) expect_rest(line, r->rest, "speaker");
    if (auto r = speaker::split_at_words(line, labels)) expect_rest(line, r->rest, "split name");
    if (auto r = speaker::match_known_label(line, labels)) expect_rest(line, r->rest, "labelled speaker");
    if (auto r = speaker::line_text_only(line)) {
      expect_rest(line, *r, "spoken text");
      EXPECT_LT(r->size(), line.size());
    }

    EXPECT_LE(speaker::strip_tags(line).size(), line.size());
    if (auto tags = speaker::split_bracket_tags(line)) {
      EXPECT_LE(tags->text.size(), line.size());
      const auto segments = speaker::label_segments(*tags, {}, true, speaker::prefix_speaker_label("X", "#ffffff", {}));
      EXPECT_GE(segments.size(), 1u);
    }

    speaker::fold_name(line);
    speaker::clean_label(line);
    speaker::canonical_name(line);
    speaker::lookup_name(line);
    speaker::is_known_name(line);
    speaker::is_role_word(line);
    speaker::name_in_lang("fa", line);
    speaker::name_in_lang("ar", line, line);
    speaker::role_phrase_ar(line);
    EXPECT_EQ(speaker::name_colour(line, "").size(), 7u);
  }
}

}  // namespace
