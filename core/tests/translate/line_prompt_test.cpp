// The language-model prompt and the reading of a model's answer: the system text for each dialect and language, the
// user text with the earlier lines, the icon and highlight tags, and the answer's marks turned back into segments.
#include <gtest/gtest.h>

#include "translate/context.h"
#include "translate/line.h"

namespace {

using memory::Segment;
using Segments = std::vector<Segment>;

Segment plain(std::string t) { return Segment{std::move(t), std::nullopt}; }
Segment tagged(std::string t, std::string tag) { return Segment{std::move(t), std::move(tag)}; }
// An icon is a segment with empty text whose name sits in the tag behind "icon:", so it shares the
// tag field with the colours.
Segment icon(std::string name) { return Segment{"", "icon:" + std::move(name)}; }
// The separator expected before an icon that is appended at the end because the answer did not
// place it.
const Segment kSpace{" ", std::nullopt};

// Each test gets its own translator, so the earlier lines left by one test cannot reach another.
// The context is declared before the translator and is therefore destroyed after it.
class Prompt : public ::testing::Test {
 protected:
  Prompt() {
    auto t = translate::new_translator(ctx_, "/nonexistent");
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(t.ok());
    t_ = std::make_unique<translate::Translator>(std::move(t).value());
  }
  translate::Context ctx_;
  std::unique_ptr<translate::Translator> t_;
  config::Config s_;
};

// Builds the whole expected system text, so a change to the wording of the prompt has to be made
// here too. The language name fills four places, but the example sentence stays Arabic for every
// language. The notes follow the last rule without a separator and must bring their own line
// break.
std::string system_text(const std::string& lang, const std::string& desc, const std::string& notes = "") {
  return "You translate English video-game text (subtitles and on-screen instructions) into " + lang +
         " for players reading live.\n"
         "Target language: " + desc + ".\n"
         "Rules:\n"
         "- Output ONLY the " + lang + " translation of the NEW line. No quotes, notes or English.\n"
         "- Keep it short enough to read in 2-3 seconds; meaning and tone over literal wording.\n"
         "- Translate slang, jokes and insults naturally (tone down only the most graphic slurs).\n"
         "- The line came from OCR and may have small errors; silently fix obvious ones.\n"
         "- Use earlier lines only as context; never re-translate them.\n"
         "- Words wrapped in tags like <c1>...</c1> are highlighted in the game. Wrap the " + lang + " words that\n"
         "translate them in the same tag (same number). Never add tags that weren't in the input.\n"
         "- Tags like <b1/> are controller button icons (e.g. the X or triangle button). Put each one where it\n"
         "belongs in the " + lang + " sentence, e.g. in Arabic \"Press <b1/> to jump\" -> \"اضغط <b1/> للقفز\". Keep every\n"
         "icon tag exactly once." + notes;
}

// Dialect names are case-sensitive: "Egyptian" falls back to Modern Standard Arabic while
// "egyptian" is recognised. The unknown language "xx" is treated as Arabic and still heeds the
// dialect; Hindi ignores it.
TEST_F(Prompt, SystemTextForEachDialectAndLanguage) {
  const struct {
    const char* lang;
    const char* dialect;
    const char* notes;
    std::string expected;
  } cases[] = {
      {"ar", "msa", "", system_text("Arabic", "Modern Standard Arabic (الفصحى), natural and readable, not stiff")},
      {"ar", "Egyptian", "", system_text("Arabic", "Modern Standard Arabic (الفصحى), natural and readable, not stiff")},
      {"ar", "egyptian", "", system_text("Arabic", "Egyptian Arabic dialect (اللهجة المصرية)")},
      {"ar", "gulf", "", system_text("Arabic", "Gulf Arabic dialect (اللهجة الخليجية)")},
      {"ar", "levantine", "", system_text("Arabic", "Levantine Arabic dialect (اللهجة الشامية)")},
      {"ar", "saudi", "",
       system_text("Arabic", "Saudi Arabic dialect (اللهجة السعودية): everyday speech as young Saudis talk, understood "
                             "across the Kingdom")},
      {"xx", "gulf", "", system_text("Arabic", "Gulf Arabic dialect (اللهجة الخليجية)")},
      {"hi", "egyptian", "", system_text("Hindi", "Hindi (हिन्दी), natural and readable")},
      {"ar", "msa", "  call him Boss \n",
       system_text("Arabic", "Modern Standard Arabic (الفصحى), natural and readable, not stiff",
                   "\nPlayer's notes (follow them, unless they conflict with the rules above):\ncall him Boss")},
  };
  // The settings object is shared by all cases, so each round sets all three fields; otherwise the
  // notes or dialect of one case would leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + "/" + c.dialect);
    s_.target_lang = c.lang;
    s_.dialect = c.dialect;
    s_.llm_notes = c.notes;
    EXPECT_EQ(translate::build_llm_prompt(*t_, s_, "Hi", {}, 0).system, c.expected);
  }
}

TEST_F(Prompt, UserTextWithEarlierLinesIconsAndHighlights) {
  // Without earlier lines their heading is left out as well, and the text starts at "NEW line:".
  EXPECT_EQ(translate::build_llm_prompt(*t_, s_, "Go.", {}, 0).user, "NEW line:\nGo.");

  // Each pair holds the English line first and its translation second, and the pairs are printed
  // from front to back.
  t_->earlier_lines = {{"One.", "واحد."}, {"Two.", "اثنان."}};
  s_.target_lang = "hi";  // the label stays "AR:"
  EXPECT_EQ(translate::build_llm_prompt(*t_, s_, "Go.", {}, 0).user,
            "Earlier lines:\nEN: One.\nAR: واحد.\nEN: Two.\nAR: اثنان.\n\nNEW line:\nGo.");
  // The remaining prompts expect a text that starts at "NEW line:", so the earlier lines have to
  // go first.
  t_->earlier_lines.clear();

  // twelve icons: the marks of 1 and 12 become tags (12 is not read as 1 followed by 2); 13 is above the count
  const translate::LlmPrompt icons = translate::build_llm_prompt(*t_, s_, "Press ⟦1⟧ or ⟦12⟧, not ⟦13⟧", {}, 12);
  EXPECT_EQ(icons.user, "NEW line:\nPress <b1/> or <b12/>, not ⟦13⟧");

  // a piece not found leaves its number unused; the search goes on after the last wrapped piece
  const translate::LlmPrompt marks = translate::build_llm_prompt(
      *t_, s_, "Jump to the Jump pad", {tagged("Jump", "#ff0000"), tagged("Run", "#00ff00"), tagged("Jump", "#0000ff")},
      0);
  // The first "Jump" takes number 1 and "Run" is not in the line. The third piece is searched for
  // behind the first match, so it wraps the second "Jump" and keeps its own number 3.
  EXPECT_EQ(marks.user, "NEW line:\n<c1>Jump</c1> to the <c3>Jump</c3> pad");
  // Only numbers that were really placed enter the map, which later turns a number in the answer
  // back into its colour.
  EXPECT_EQ(marks.tags, (std::map<std::string, std::string>{{"1", "#ff0000"}, {"3", "#0000ff"}}));
}

// Colour numbers are looked up in the map and icon numbers count from 1 in the icon list, so b2
// with square and circle means circle. Each icon left unplaced is appended after a space, here
// square.
TEST_F(Prompt, AnswerMarksBecomeSegments) {
  const std::map<std::string, std::string> tags{{"1", "#f00"}, {"2", "#0f0"}};
  // A colour needs a known number and a closing tag: the unclosed c2 and the unknown c9 lose their
  // tags but keep their text. An icon number out of range, such as b3 with one icon, is dropped
  // and splits the text around it. An icon inside a highlight ends the coloured segment, since a
  // segment has one tag. Blanks at the ends of the answer are trimmed.
  const struct {
    const char* answer;
    std::vector<std::string> icons;
    Segments expected;
  } cases[] = {
      {" <c1>Franklin</c1> اذهب ", {}, {tagged("Franklin", "#f00"), plain(" اذهب")}},
      {"اذهب <c2>الآن", {}, {plain("اذهب الآن")}},
      {"<c1></c1><c9>x</c9>", {}, {plain("x")}},
      {"<c1>a</c1>b<c3>c", {}, {tagged("a", "#f00"), plain("bc")}},
      {"اضغط <b1/> للقفز", {"cross"}, {plain("اضغط "), icon("cross"), plain(" للقفز")}},
      {"اضغط <b3/> للقفز", {"cross"}, {plain("اضغط "), plain(" للقفز"), kSpace, icon("cross")}},
      {"اضغط <b+1/> للقفز", {"cross"}, {plain("اضغط "), icon("cross"), plain(" للقفز")}},
      {"اضغط <b -1/> للقفز", {"cross"}, {plain("اضغط <b"), plain(" -1/> للقفز"), kSpace, icon("cross")}},
      {"اضغط <b1 للقفز", {"cross"}, {plain("اضغط <b1 للقفز"), kSpace, icon("cross")}},
      {"<b2/> ثم", {"square", "circle"}, {icon("circle"), plain(" ثم"), kSpace, icon("square")}},
      {"<c1>اضغط <b1/></c1>", {"cross"}, {tagged("اضغط ", "#f00"), icon("cross")}},
      {"<b99999999999999999999/>x", {"cross"}, {plain("<b"), plain("99999999999999999999/>x"), kSpace, icon("cross")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(translate::read_answer_marks(*t_, c.answer, tags, c.icons, "src"), c.expected);
  }
}

TEST_F(Prompt, AnswersFillTheEarlierLinesQueueUpToThree) {
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    translate::read_answer_marks(*t_, "<c1>ت" + n + "</c1> <b1/>", {{"1", "#f00"}}, {"cross"}, "line " + n);
  }
  // The stored translation is the text without colour and icon tags. The space that stood before
  // the icon remains, hence "ت2 " with a trailing blank.
  const std::deque<std::pair<std::string, std::string>> expected{
      {"line 2", "ت2 "}, {"line 3", "ت3 "}, {"line 4", "ت4 "}};
  EXPECT_EQ(t_->earlier_lines, expected);
}

}  // namespace
