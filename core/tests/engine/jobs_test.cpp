/*
 * Checks the steps from a translate job to the event it ends in. job_from_line cuts the job's text
 * into plain and tagged segments, with icon marks becoming icon tags and speaker phrases tagging
 * parts of the plain text. layout_text and split_layout_words turn the same marks into a pad
 * character for display. make_line_event joins the job, its segments and the outcome, and
 * unix_ms_at converts the steady read time into wall-clock milliseconds. The last test feeds
 * tag_phrases random text and checks that the segments still add up to it.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/jobs.h"
#include "support.h"

namespace {

using engine::SpeakerLabel;
using engine::TranslateJob;
using memory::Segment;
using Segs = std::vector<Segment>;

// Stands in the text wherever a mark names no icon of the job, and for each mark in display text.
const std::string kPad = "\U0001F3AE";

Segment plain(std::string t) { return {std::move(t), std::nullopt}; }
Segment tagged(std::string t, std::string tag) { return {std::move(t), std::move(tag)}; }

// A phrase is trimmed and tags one occurrence. An exact match wins over an earlier case-blind one:
// " Jason " passes over JASON and tags Jason, while "jason", with no exact match, takes JASON. Two
// equal phrases tag two successive occurrences, each with its own colour.
TEST(TranslateJobs, SourceSegments) {
  struct Case {
    const char* name;
    TranslateJob job;
    Segs want;
  };
  auto one = [](std::string text, std::vector<std::string> icons, std::vector<SpeakerLabel> phrases = {}) {
    TranslateJob j;
    j.text = std::move(text);
    j.icons = std::move(icons);
    j.phrases = std::move(phrases);
    return j;
  };
  TranslateJob pieces;
  // Pieces take the place of the text, so this word must not show up. They are joined by a "\n"
  // segment, and a mark inside a piece stays literal although an icon is given.
  pieces.text = "ignored";
  pieces.pieces = {{"Hello", 1.0}, {"World \u27E61\u27E7", 0.5}};
  pieces.icons = {"cross"};
  // Mark numbers count from 1: with two icons, +2 gives circle, while 0, -1, 3, x, a lone plus and
  // an empty mark give the pad. The pad joins the plain text around it instead of starting a
  // segment. A number too large to hold also ends as the pad, and a mark without its closing sign
  // stays as written.
  const std::vector<Case> cases = {
      {"icon in the middle", one("Press \u27E61\u27E7 to talk", {"cross"}),
       {plain("Press "), tagged("", "icon:cross"), plain(" to talk")}},
      {"unusable marks", one("a\u27E6\u27E7b\u27E60\u27E7c\u27E6-1\u27E7d\u27E6x\u27E7e\u27E63\u27E7f\u27E6+\u27E7",
                             {"cross", "circle"}),
       {plain("a" + kPad + "b" + kPad + "c" + kPad + "d" + kPad + "e" + kPad + "f" + kPad)}},
      {"plus sign", one("\u27E6+2\u27E7!", {"cross", "circle"}), {tagged("", "icon:circle"), plain("!")}},
      {"overflowing number", one("\u27E699999999999999999999999\u27E7", {"cross"}), {plain(kPad)}},
      {"no closing mark", one("Press \u27E61 to talk", {"cross"}), {plain("Press \u27E61 to talk")}},
      {"closing mark before the opening one", one("\u27E7 \u27E61", {"cross"}), {plain("\u27E7 \u27E61")}},
      {"pieces", pieces, {plain("Hello"), plain("\n"), plain("World \u27E61\u27E7")}},
      {"case-blind phrase", one("Hi JASON, hi Jason", {}, {{"jason", "#ffd25a"}}),
       {plain("Hi "), tagged("JASON", "#ffd25a"), plain(", hi Jason")}},
      {"exact match first", one("Hi JASON, hi Jason", {}, {{" Jason ", "#fff"}}),
       {plain("Hi JASON, hi "), tagged("Jason", "#fff")}},
      {"blank and missing phrases", one("Hi Lucia", {}, {{" \t ", "#fff"}, {"Jason", "#fff"}}), {plain("Hi Lucia")}},
      {"phrases skip tagged segments", one("Lucia \u27E61\u27E7 Lucia", {"cross"}, {{"Lucia", "#a"}, {"Lucia", "#b"}}),
       {tagged("Lucia", "#a"), plain(" "), tagged("", "icon:cross"), plain(" "), tagged("Lucia", "#b")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::job_from_line(c.job), c.want);
  }
}

TEST(TranslateJobs, DisplayText) {
  EXPECT_EQ(engine::layout_text("  Press \t \u27E62\u27E7   to\n talk  "), "Press " + kPad + " to talk");
  // A space inside a mark breaks it into two ordinary words, whereas an empty mark is still a mark
  // and becomes the pad.
  EXPECT_EQ(engine::split_layout_words("\u27E6 x\u27E7 \u27E6\u27E7"),
            (std::vector<std::string>{"\u27E6", "x\u27E7", kPad}));
  EXPECT_EQ(engine::layout_text(""), "");
}

TEST(TranslateJobs, LineEventAndTimeStamps) {
  test_support::TestClock clock;
  const engine::Clocks clocks = clock.clock();
  TranslateJob job;
  job.area = "subtitles";
  job.text = "Get  in";
  job.line_h = 0.04;
  job.text_box = engine::BoxFraction{0.1, 0.2, 0.3, 0.4};
  // 250.6 ms before now falls at 749.4 within the second before the wall time, which rounds down
  // to 749, hence the 251 below. Cutting the age itself to 250 would give 750.
  job.read_at = clock.steady() - std::chrono::milliseconds(250) - std::chrono::microseconds(600);
  const Segs en = engine::job_from_line(job);

  const engine::LineEvent ok = engine::make_line_event(clocks, job, en, Segs{plain("ادخل")}, true, "memory hit");
  EXPECT_EQ(ok.en, "Get in");
  EXPECT_EQ(ok.segments, Segs{plain("ادخل")});
  EXPECT_TRUE(ok.cached);
  EXPECT_FALSE(ok.error);
  EXPECT_EQ(ok.at, 1'700'000'000'000u - 251);  // rounded down
  EXPECT_EQ(ok.text_box, job.text_box);
  EXPECT_EQ(ok.line_h, 0.04);

  // The cached flag is passed as true here, yet an event with an error reports false and carries
  // no segments. The cause is appended to the error after a colon.
  const engine::LineEvent failed = engine::make_line_event(
      clocks, job, en, base::Error("network error").caused_by("connection refused"), true, "");
  EXPECT_TRUE(failed.segments.empty());
  EXPECT_FALSE(failed.cached);
  EXPECT_EQ(failed.error, "network error: connection refused");

  // A read time further back than the wall clock's distance from the epoch gives 0, not a wrap-around.
  clock.set_wall(engine::WallTime(std::chrono::milliseconds(100)));
  job.read_at = clock.steady() - std::chrono::milliseconds(101);
  EXPECT_EQ(engine::unix_ms_at(clocks, job.read_at), 0u);
  job.read_at = clock.steady() - std::chrono::milliseconds(100);
  EXPECT_EQ(engine::unix_ms_at(clocks, job.read_at), 0u);
  job.read_at = clock.steady() - std::chrono::milliseconds(40);
  EXPECT_EQ(engine::unix_ms_at(clocks, job.read_at), 60u);
  clock.set_wall(engine::WallTime(-std::chrono::milliseconds(5)));
  EXPECT_EQ(engine::unix_ms_at(clocks, clock.steady()), 0u);
}

// Takes the character's length from its lead byte and requires that many bytes, the rest of them
// continuation bytes. A string that starts with a continuation byte gives n = 0 and fails, which
// is how the second half of a cut character shows.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Case-blind matches change byte lengths (İ, ẞ, Σ…): whatever the text, tagging never cuts a character and never
// loses or adds a byte.
TEST(TranslateJobs, TaggingNeverCutsACharacter) {
  // Several of these change length when their case is folded: the Kelvin sign U+212A has 3 bytes
  // and its lower-case k has 1, so an offset found in folded text does not fit the original.
  const std::vector<std::string> alphabet = {"a", "B", "i", "I", "\u0130", "\u0131", "\u1E9E", "\u00DF", "ss", "SS",
                                             "\u03A3", "\u03C3", "\u03C2", " ", "\u00C9", "e\u0301", "\u0634",
                                             "\u27E6", "\U0001F3AE", "K", "\u212A"};
  // The fixed seed and plain remainders give the same texts in each run, so a failing round can be
  // repeated.
  std::mt19937 rng(30);
  auto random_text = [&](std::size_t max) {
    std::string s;
    const std::size_t n = rng() % (max + 1);
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 5000; ++round) {
    const std::string line = random_text(12);
    // An empty line is skipped because the loop below demands that no segment is empty.
    if (line.empty()) continue;
    std::vector<SpeakerLabel> phrases;
    // Up to three pieces each, so a phrase can also be empty, blank or equal to another one.
    for (int k = 0; k < 3; ++k) phrases.push_back({random_text(3), "#c" + std::to_string(k)});
    const Segs segs = engine::tag_phrases({plain(line)}, phrases);
    std::string joined;
    for (const Segment& s : segs) {
      ASSERT_TRUE(valid_utf8(s.text)) << line;
      ASSERT_FALSE(s.text.empty()) << line;
      joined += s.text;
    }
    ASSERT_EQ(joined, line);
  }
}

}  // namespace
