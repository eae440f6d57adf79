// The pass's line tests and measures: text distance, the memory's forms of a line, word heights, speaker segments and
// the word pickers.

#include "engine/line_predicates.h"

#include <gtest/gtest.h>

#include <set>

#include "memory/keys.h"
#include "memory/succession.h"

namespace {

using ocr::OcrWord;

OcrWord word(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
             std::uint32_t line = 0) {
  return OcrWord{std::move(text), x, y, w, h, line, 7};
}

TEST(LineTests, EditDistanceCountsCharacters) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t d;
  } cases[] = {{"abc", "", 3}, {"", "abc", 3}, {"same", "same", 0}, {"\xC3\xA9", "e", 1}, {"kitten", "sitting", 3}};
  for (const auto& c : cases) EXPECT_EQ(engine::edit_distance(c.a, c.b), c.d) << c.a << " / " << c.b;
}

TEST(LineTests, SubtitleSample) {
  EXPECT_TRUE(engine::is_subtitle_sample("This is subtitle"));
  EXPECT_TRUE(engine::is_subtitle_sample("THIS IS A SUBTITLE!"));
  EXPECT_FALSE(engine::is_subtitle_sample("This is subtitle 1"));
  EXPECT_FALSE(engine::is_subtitle_sample(""));
}

TEST(LineTests, GameWords) {
  struct Case {
    const char* text;
    bool holds;
  };
  const Case cases[] = {
      {"I", false},        // a bar or a square read as a letter
      {"the I", false},    // an article beside it adds no word of the line
      {"\u2014", false},  // a dash read from an outline or a shadow
      {"the \u2014", false},
      {"An  a", false},
      {"\u27e61\u27e7", false},  // a button icon's mark alone
      {"No.", true},       // two letters make a line
      {"Go!", true},
      {"Then", true},      // "the" only as a whole word
      {"300", true},       // a number of two digits or more
      {"7", false},
      {"a1b", false},      // letters and digits apart: "a", "1", "b"
      {"\u0633\u0644", true},  // letters of other scripts count as letters
      {"don't", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::holds_game_word(c.text), c.holds) << c.text;
}

TEST(LineTests, WordHeights) {
  std::vector<OcrWord> four{word("aaa", 0, 0, 5, 10), word("bbb", 0, 0, 5, 40), word("ccc", 0, 0, 5, 30),
                            word("ddd", 0, 0, 5, 20)};
  EXPECT_DOUBLE_EQ(engine::median_word_height(four, 1000), 0.03);  // the upper middle of 10 20 30 40
  EXPECT_EQ(engine::median_word_height(four, 0), 0.0);
  EXPECT_EQ(engine::median_word_height({}, 1000), 0.0);

  // Three words of which two have three letters: the line does not count, and nothing else is there.
  std::vector<OcrWord> short_line{word("Go", 0, 0, 5, 10, 1), word("there", 0, 0, 5, 12, 1),
                                  word("now", 0, 0, 5, 14, 1)};
  EXPECT_EQ(engine::typical_word_height(short_line, 1000, 3), std::nullopt);
  // A line of three long words counts; the short line beside it still adds nothing.
  std::vector<OcrWord> both = short_line;
  for (std::uint32_t h : {20u, 30u, 40u}) both.push_back(word("word", 0, 0, 5, h, 2));
  EXPECT_DOUBLE_EQ(*engine::typical_word_height(both, 1000, 3), 0.03);
  EXPECT_EQ(engine::typical_word_height(both, 0, 3), std::nullopt);

  EXPECT_EQ(engine::median_value({3.0, 1.0, 2.0, 4.0}), 3.0);
  EXPECT_EQ(engine::median_value({0.5}), 0.5);
}

class MemoryLines : public ::testing::Test {
 protected:
  memory::TranslationMemory m{{}, 5};
  void hold(const std::string& line) { memory::add_entry(m, memory::normalize_key(line), memory::Entry{"", "t", "deepl", std::nullopt, {}}); }
};

TEST_F(MemoryLines, UnknownCapsLines) {
  hold("GET OUT");
  std::vector<std::string> lines{"", "HEYO", "HELLO", "HELLO world", "GET OUT", "!!! ...", "A-B-C-D-E", "ÉCOLE"};
  // "A-B-C-D-E" has five letters and a key the memory lacks; "ÉCOLE" counts its accented capital.
  std::vector<bool> want{false, false, true, false, false, false, true, true};
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(engine::is_unknown_caps_line(lines, m, i), want[i]) << lines[i];
  EXPECT_EQ(engine::collect_matching_indexes(lines, m, 0, lines.size()), (std::vector<std::uint32_t>{2, 6, 7}));
  EXPECT_EQ(engine::collect_matching_indexes(lines, m, 3, 7), (std::vector<std::uint32_t>{6}));
}

TEST_F(MemoryLines, HasLineFormByForm) {
  struct Case {
    const char* held;
    const char* line;
  } cases[] = {
      {"Where are you going", "Where are you going"},       // the line itself
      {"Hey there", "JASON: Hey there"},                     // the spoken text / the rest after the colon
      {"Get in the car", "[laughs] Get in the car"},         // without tags
      {"Drive faster", "LUCIA: [shouting] Drive faster"},    // the rest without tags
  };
  for (const auto& c : cases) {
    memory::TranslationMemory fresh{{}, 5};
    memory::add_entry(fresh, memory::normalize_key(c.held), memory::Entry{"", "t", "deepl", std::nullopt, {}});
    EXPECT_TRUE(engine::memory_has_line(fresh, "subtitles", c.line)) << c.line;
    EXPECT_FALSE(engine::memory_has_line(fresh, "subtitles", "Something else entirely")) << c.held;
  }
  EXPECT_FALSE(engine::memory_has_line(m, "subtitles", "?!"));  // an empty key is never held
}

TEST_F(MemoryLines, RecentLineKeepsTheSpeaker) {
  // The area last met "where have you been"; the shared script says "Hey there" comes next.
  m.script[1] = "where have you been";
  m.line_positions["where have you been"].push_back(1);
  m.script[2] = "hey there";
  m.line_positions["hey there"].push_back(2);
  memory::note_recent(m, "p", "where have you been");
  m.last_met["subtitles"] = "p";
  EXPECT_EQ(engine::recent_line_match(m, "subtitles", "JASON: Hey thre"), "JASON: hey there");
  EXPECT_TRUE(engine::memory_has_line(m, "subtitles", "JASON: Hey thre"));
  // Another area has met nothing: no prediction to snap to.
  EXPECT_EQ(engine::recent_line_match(m, "help", "JASON: Hey thre"), std::nullopt);
}

struct FakeSpeakers final : engine::SpeakerSeam {
  std::optional<engine::LanguageTag> split_language_tag(std::string_view) const override { return std::nullopt; }
  bool is_known_name(std::string_view w) const override { return w == "JASON" || w == "LUCIA"; }
};

TEST(LineTests, NameSegmentsGatherTheirText) {
  FakeSpeakers speakers;
  using S = ocr::SpeakerSegment;
  EXPECT_EQ(engine::merge_name_segments({{"JASON.", 1.0}, {"Hey there", 0.95}, {"LUCIA.", 1.0}}, speakers),
            (std::vector<S>{{"JASON. Hey there", 1.0}, {"LUCIA.", 1.0}}));
  // Not similar enough: a segment 0.15 darker stays one of its own.
  EXPECT_EQ(engine::merge_name_segments({{"JASON.", 1.0}, {"Hey there", 0.85}}, speakers),
            (std::vector<S>{{"JASON.", 1.0}, {"Hey there", 0.85}}));
  std::vector<S> no_names{{"Hey there", 1.0}, {"Go now", 0.95}};
  EXPECT_EQ(engine::merge_name_segments(no_names, speakers), no_names);
  EXPECT_TRUE(engine::merge_name_segments({{"JASON.", 1.0}, {"Hey there", 0.98}}, speakers).empty());
}

TEST(LineTests, WordPickers) {
  std::vector<OcrWord> words{word("alpha", 0, 10, 5, 10, 0), word("bravo", 10, 20, 5, 10, 1),
                             word("charlie", 20, 10, 5, 10, 0), word("delta", 30, 0, 5, 10, 2)};
  EXPECT_EQ(engine::word_line_set(words), (std::set<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(engine::word_indexes_of_line(words, 0, 0, 4), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(engine::word_indexes_of_line(words, 0, 1, 4), (std::vector<std::size_t>{2}));
  auto picked = engine::words_at(words, {3, 0});
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0].get().text, "delta");
  EXPECT_EQ(picked[1].get().text, "alpha");
  EXPECT_EQ(engine::collect_line_texts(words, 0, 4), (std::vector<std::string>{"alpha charlie", "bravo", "delta", ""}));

  // Centre of "alpha" is exactly 15: it goes first; "delta" (centre 5) is above.
  auto [below, above] = engine::split_words_at(words, 15.0);
  ASSERT_EQ(below.size(), 3u);
  EXPECT_EQ(below[0].text, "alpha");
  EXPECT_EQ(below[0].extra, 0u);
  ASSERT_EQ(above.size(), 1u);
  EXPECT_EQ(above[0].text, "delta");
}

TEST(LineTests, KeepWordsOutside) {
  // Centres (shifted by dx 10, dy 0): 12, 22, 32 on x; all at y 5.
  std::vector<OcrWord> words{word("a", 0, 0, 4, 10), word("b", 10, 0, 4, 10), word("c", 20, 0, 4, 10)};
  ocr::PixelRect rect{10, 0, 12, 20};  // right edge at 22
  auto text_of = [](const std::vector<OcrWord>& ws) {
    std::string s;
    for (const auto& w : ws) s += w.text;
    return s;
  };
  EXPECT_EQ(text_of(engine::keep_words_outside(words, {true, true, true}, 10, 0, rect)), "c");  // 22 is inside
  EXPECT_EQ(text_of(engine::keep_words_outside(words, {true, false, true}, 10, 0, std::nullopt)), "ac");
  EXPECT_EQ(text_of(engine::keep_words_outside(words, {true, true, true}, -20, 0, rect)), "abc");  // all left of it
}

}  // namespace

namespace {

using Segments = std::vector<ocr::SpeakerSegment>;

TEST(KnownSegments, Table) {
  std::set<std::string, std::less<>> memory{"Where are you going", "Hey there", "Go home", "Hey there Go home",
                                            "Whole line known"};
  auto known = [&](std::string_view t) { return memory.count(t) > 0; };
  struct Case {
    const char* what;
    const char* line;
    Segments in;
    std::string text;
    Segments out;
  } cases[] = {
      {"joined into one, answered as text", "Where are you going", {{"Where are", 1.0}, {"you going", 0.9}},
       "Where are you going", {}},
      {"known neighbours stay apart", "Hey there, Go home", {{"Hey there", 1.0}, {"Go home", 0.5}},
       "Hey there, Go home", {{"Hey there", 1.0}, {"Go home", 0.5}}},
      {"a short unknown tail is dropped", "Hey there Go now", {{"Hey there", 1.0}, {"Go now", 0.5}}, "Hey there", {}},
      {"a long unknown tail stays", "Hey there Go now please", {{"Hey there", 1.0}, {"Go now please", 0.5}},
       "Hey there Go now please", {{"Hey there", 1.0}, {"Go now please", 0.5}}},
      {"one segment unchanged", "Anything", {{"Anything", 0.7}}, "Anything", {{"Anything", 0.7}}},
      {"the whole line known", "Whole line known", {{"Whole line", 1.0}, {"known", 0.4}}, "Whole line known", {}},
      {"the first measure stays on a join", "Where are you going now",
       {{"Where are", 0.6}, {"you going", 1.0}, {"now", 0.3}}, "Where are you going", {}},
  };
  for (const auto& c : cases) {
    auto [text, segments] = engine::merge_known_segments(known, c.line, c.in);
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(segments, c.out) << c.what;
  }
}

}  // namespace
