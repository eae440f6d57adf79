// Folding and comparison of translated words, the accepted verbs, name colouring, highlight placement and the word
// lists with which a finished translation is checked.
#include <gtest/gtest.h>

#include "translate/arabic_words.h"

namespace {

using memory::Segment;

Segment plain(std::string text) { return Segment{std::move(text), std::nullopt}; }
Segment tagged(std::string text, std::string tag) { return Segment{std::move(text), std::move(tag)}; }

TEST(FoldLetters, UnifiesMarksVariantsAndCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"أمّة", "امه"},             // hamza alef and shadda; ta marbuta as ha
           {"إلى", "الي"},              // hamza-below alef; alef maqsura as ya
           {"آمَنَ", "امن"},            // madda alef, fathas
           {"كـــتاب", "كتاب"},         // tatweel
           {"مؤمن سائق", "مؤمنسائق"},   // ؤ and ئ stay; the space goes
           {"GTA-5 V2", "gta5v2"},      // capitals lower-cased, dash and space left out
           {"İ", "i\u0307"},            // full lower-case mapping: one character becomes two
           {"...!؟", ""},
           {"", ""},
       }) {
    EXPECT_EQ(translate::fold_arabic(c.in), c.out) << c.in;
  }
  // the appending form adds to what the buffer holds
  std::string buf = "x";
  translate::fold_arabic("أب", buf);
  EXPECT_EQ(buf, "xاب");
}

TEST(ArabicWordKey, DropsOnePrefixLetterThenTheArticle) {
  struct Case {
    const char* word;
    const char* key;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"بالسيارة", "سياره"},
           {"والسيارة", "سياره"},
           {"السيارة", "سياره"},
           {"ولد", "ولد"},        // 3 characters: nothing removed
           {"وال", "وال"},
           {"كتاب", "تاب"},       // a leading ك goes even when it belongs to the word
           {"الم", "الم"},
           {"Press", "press"},
       }) {
    EXPECT_EQ(translate::arabic_word_key(c.word), c.key) << c.word;
  }
}

TEST(TextsClose, EqualOrWithinAFifthOfTheLongerText) {
  struct Case {
    const char* a;
    const char* b;
    bool close;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"جيسون", "جيسون", true},
           {"جيسون", "جيسن", true},        // 1 of 5 characters: exactly 0.8
           {"جيسون", "جسن", false},         // 2 of 5
           {"سيارات", "سيارة", false},      // 2 of 6 (substitution and deletion)
           {"سياره", "سيارة", true},        // 1 of 5
           {"لوسيا", "لوسي", true},
           {"ab", "ab", true},              // equal short texts
           {"ab", "abc", false},            // fewer than 3 characters
           {"اب", "ابن", false},
           {"abcd", "abce", false},         // 1 of 4 is above a fifth
           {"", "", true},
       }) {
    EXPECT_EQ(translate::texts_close(c.a, c.b), c.close) << c.a << " / " << c.b;
    EXPECT_EQ(translate::texts_close(c.b, c.a), c.close) << c.b << " / " << c.a;
  }
}

TEST(ArabicVerbs, LowerCaseVerbsOfTheTableOnly) {
  using Forms = std::vector<std::string_view>;
  const auto forms = [](std::string_view verb) -> std::optional<Forms> {
    const auto got = translate::arabic_verbs_for(verb);
    if (!got) return std::nullopt;
    return Forms(got->begin(), got->end());
  };
  EXPECT_EQ(forms("press"), (Forms{"اضغط", "انقر", "ادفع"}));
  EXPECT_EQ(forms("click"), forms("press"));
  EXPECT_EQ(forms("tap"), (Forms{"انقر", "اضغط"}));
  EXPECT_EQ(forms("hold"), (Forms{"اضغط", "استمر", "امسك", "ابق"}));
  EXPECT_EQ(forms("choose"), (Forms{"اختر", "حدد"}));
  EXPECT_EQ(forms("switch"), (Forms{"بدل", "غير"}));
  EXPECT_EQ(forms("release"), (Forms{"حرر", "افلت", "اترك", "ارفع"}));
  EXPECT_EQ(forms("pull"), (Forms{"اسحب"}));
  EXPECT_EQ(forms("use"), (Forms{"استخدم", "استعمل"}));
  EXPECT_EQ(forms("Press"), std::nullopt);
  EXPECT_EQ(forms("jump"), std::nullopt);
  EXPECT_EQ(forms(""), std::nullopt);
}

TEST(ColourNames, ColoursCloseNamesAndMergesNeighbours) {
  const std::vector<translate::NameGroup> groups = {
      {{"جيسون", "جاي"}, "#ffd25a"},
      {{"لوسيا"}, "#5ad2ff"},
  };
  struct Case {
    const char* text;
    std::vector<Segment> segments;
  };
  const std::vector<Case> cases = {
      {"قال جيسون مرحبا", {plain("قال"), plain(" "), tagged("جيسون", "#ffd25a"), plain(" مرحبا")}},
      {"  لجيسون\tولوسيا  ", {tagged("لجيسون", "#ffd25a"), plain(" "), tagged("ولوسيا", "#5ad2ff")}},
      {"جيسون جيسن قال", {tagged("جيسون جيسن", "#ffd25a"), plain(" قال")}},
      {"قال   لها", {plain("قال لها")}},
      {"جا جاي", {plain("جا"), plain(" "), tagged("جاي", "#ffd25a")}},  // two characters match only equal forms
      {"", {}},
      {" \n ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(translate::colour_names(c.text, groups), c.segments) << c.text;
}

TEST(PlaceHighlights, TagsWordsCloseToAHighlightsKeys) {
  const std::vector<translate::Highlight> highlights = {
      {{translate::arabic_word_key("السيارة"), translate::arabic_word_key("الحمراء")}, "#ff0000"},
      {{translate::arabic_word_key("البيت")}, "#00ff00"},
      {{translate::arabic_word_key("سيارة")}, "#0000ff"},  // never reached: the first highlight matches first
  };
  struct Case {
    const char* line;
    std::vector<Segment> segments;
  };
  const std::vector<Case> cases = {
      {"اركب السيارة الحمراء الآن", {plain("اركب"), plain(" "), tagged("السيارة الحمراء", "#ff0000"), plain(" الآن")}},
      {"بالسيارة والبيت", {tagged("بالسيارة", "#ff0000"), plain(" "), tagged("والبيت", "#00ff00")}},
      {"اذهب  الى\nهناك", {plain("اذهب الى هناك")}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(translate::place_highlights(c.line, highlights), c.segments) << c.line;
  EXPECT_EQ(translate::place_highlights("اركب السيارة", {}), std::vector<Segment>{plain("اركب السيارة")});
}

TEST(WordLists, AsciiLetterAndAlnumWords) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(translate::ascii_letter_words("Don't go, I said"), (Words{"don", "go", "said"}));
  EXPECT_EQ(translate::ascii_letter_words("café"), (Words{"caf"}));
  EXPECT_EQ(translate::ascii_letter_words("قال OK يا Jason2"), (Words{"ok", "jason"}));
  EXPECT_EQ(translate::ascii_letter_words(""), Words{});

  EXPECT_EQ(translate::alnum_words("Élan 2x!"), (Words{"élan", "2x"}));
  EXPECT_EQ(translate::alnum_words("!!"), Words{});
  EXPECT_EQ(translate::alnum_words("ΣΟΦΊΑ x²"), (Words{"σοφία", "x²"}));
  EXPECT_EQ(translate::alnum_words("مرحبا،جيسون ٣"), (Words{"مرحبا", "جيسون", "٣"}));
}

TEST(WordLists, ArabicWordStems) {
  using Stems = std::vector<std::string_view>;
  struct Case {
    const char* text;
    Stems stems;
  };
  const std::vector<Case> cases = {
      {"وبالسيارة", {"سيارة"}},
      {"للبيت", {"بيت"}},
      {"بالك", {"الك"}},            // بال would leave one character; ب alone goes
      {"فوق", {"ق"}},                // the leading run of و and ف goes whole, as the rule says
      {"و", {""}},
      {"Hello, world", {"Hello", "world"}},
      {"ذهب بالسيارة!والبيت", {"ذهب", "سيارة", "بيت"}},
      {"لل", {"لل"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(translate::arabic_word_stems(c.text), c.stems) << c.text;
}

}  // namespace
