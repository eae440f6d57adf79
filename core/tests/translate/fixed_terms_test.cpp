// Fixed terms of an English line, colour tags, language-model replies, listed words, English rewrites and notes.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "translate/fixed_terms.h"

namespace {

using memory::Segment;

// Markers are numbered from 1 in line order, so [n] in the rewritten line stands for terms[n-1]; a
// line without terms comes back unchanged with an empty list.
TEST(FixedTerms, FindsTermsAndRewritesTheLine) {
  struct Case {
    const char* line;
    const char* rewritten;
    std::vector<std::string> terms;
  };
  // In the first case the two letters O after the dollar sign become zeros in the stored term, and
  // the closing full stop stays outside the marker. "GTA Online" is one term made of two words, so
  // it takes a single marker, while "GTA 6" is no term at all.
  const std::vector<Case> cases = {
      {"Buy it for GTA$1OO,000.", "Buy it for [1].", {"GTA$100,000"}},
      {"Welcome to GTA Online!", "Welcome to [1]!", {"GTA Online"}},
      {"GTA 6", "GTA 6", {}},
      {"gta V, now", "[1], now", {"gta V"}},
      {"GTA (V)", "GTA (V)", {}},  // the next word's core keeps its parentheses
      {"Visit example.com/help or shop.com.", "Visit [1] or [2].", {"example.com/help", "shop.com"}},
      {"Play GTAV and GTA+ now", "Play [1] and [2] now", {"GTAV", "GTA+"}},
      {"Tesmir\u2122 rocks)", "[1] rocks)", {"Tesmir\u2122"}},
      {"Shop.COM now", "Shop.COM now", {}},  // ".com" is case-sensitive
      {"Wait...", "Wait...", {}},
      {"...", "...", {}},
      {"a  GTA$5  b", "a  [1]  b", {"GTA$5"}},  // empty words between two spaces stay in place
      {"", "", {}},
  };
  for (const Case& c : cases) {
    const translate::FixedTerms got = translate::fixed_terms(c.line);
    EXPECT_EQ(got.line, c.rewritten) << c.line;
    EXPECT_EQ(got.terms, c.terms) << c.line;
  }
}

// A translation has to contain each term in its corrected form, GTA$100,000 with zeros, and not as
// the line spells it. The isolates U+2066 and U+2069 are taken out before the comparison, so they
// may even split a term.
TEST(FixedTerms, KeptOnlyWhenEveryTermComesBackExactly) {
  struct Case {
    const char* line;
    const char* translation;
    bool kept;
  };
  // One lost term is enough to reject: the example.com line fails because shop.com is missing. A
  // line without terms has nothing to lose, so even an empty translation passes.
  const std::vector<Case> cases = {
      {"Buy it for GTA$1OO,000.", "اشترها بـ GTA$100,000.", true},
      {"Buy it for GTA$1OO,000.", "اشترها بـ GTA$100.000.", false},
      {"Buy it for GTA$1OO,000.", "اشترها بـ gta$100,000.", false},  // case-sensitive
      {"Welcome to GTA Online!", "مرحبا بك في \u2066GTA Online\u2069!", true},
      {"Welcome to GTA Online!", "مرحبا بك في GTA\u2066 Online!", true},  // isolates anywhere are removed
      {"Visit example.com/help or shop.com.", "زر example.com/help", false},
      {"Hello there", "مرحبا", true},
      {"Hello there", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(translate::keeps_fixed_terms(c.line, c.translation), c.kept) << c.translation;
}

TEST(ColourTags, RemovesColourTagsOnly) {
  // A tag is "<c" or "</c" directly followed by anything up to the next ">", which is why "<cool>"
  // vanishes whole. Without a closing ">" the text stays as it is, as in "<cx".
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"<c1>Jason</c1> runs", "Jason runs"},
      {"a < b", "a < b"},
      {"<cx", "<cx"},
      {"<cool>", ""},
      {"a < b <c2>c</c2>", "a < b c"},         // a stray "<" stays and later tags still go
      {"<c1>x</c1> and <c2 no end", "x and <c2 no end"},
      {"<b>bold</b>", "<b>bold</b>"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(translate::strip_colour_tags(in), out) << in;
}

// A refusal gives nullopt, even after usable text such as "hi", whereas a reply of another shape
// gives an empty string. Callers can therefore tell a refusal from a reply without text.
TEST(OpenAiReply, ReadsOutputTextAndRefusals) {
  struct Case {
    const char* reply;
    std::optional<std::string> text;
  };
  // The first case joins "مرحبا " and "بك" in their order with nothing added between them. It
  // skips the reasoning item, the number 42 and the part of type "other".
  const std::vector<Case> cases = {
      {R"({"output":[{"type":"reasoning","content":[{"type":"output_text","text":"no"}]},
                     {"type":"message","content":[{"type":"output_text","text":"مرحبا "},
                                                  {"type":"output_text","text":42},
                                                  {"type":"other","text":"x"},
                                                  {"type":"output_text","text":"بك"}]}]})",
       "مرحبا بك"},
      {R"({"output":[{"type":"message","content":[{"type":"output_text","text":"hi"},{"type":"refusal","refusal":"no"}]}]})",
       std::nullopt},
      {R"({"output":[{"type":"message","content":"text"}, {"type":"message"}]})", ""},
      {R"({"output":{"type":"message"}})", ""},
      {R"({"id":"x"})", ""},
      {R"([1,2])", ""},
  };
  for (const Case& c : cases) {
    const auto value = json::parse(c.reply);
    // The next line dereferences the value, so a case that does not parse has to end the test
    // here.
    ASSERT_TRUE(value.ok()) << c.reply;
    EXPECT_EQ(translate::openai_reply_text(*value), c.text) << c.reply;
  }
}

TEST(ListedWords, ReplacedInTextSegmentsOfTheirLanguageOnly) {
  // The word is also found inside longer words, and the letters around it stay, so the plural
  // keeps its article and ending. The icon segment carries the same word in its tag, which shows
  // that tags are left alone.
  const std::vector<Segment> line = {
      {"يا عاهر، أيها العاهرون", std::nullopt},
      {"", "icon:عاهر"},
      {"عاهر", "#ffd25a"},
  };
  const std::vector<Segment> softened = {
      {"يا ساقط، أيها الساقطون", std::nullopt},
      {"", "icon:عاهر"},
      {"ساقط", "#ffd25a"},
  };
  EXPECT_EQ(translate::replace_listed_words("ar", line), softened);
  // The list belongs to the language code: the same Arabic words under "fa" come back untouched.
  EXPECT_EQ(translate::replace_listed_words("fa", line), line);
  EXPECT_EQ(translate::replace_listed_words("ar", {}), std::vector<Segment>{});
}

// Both the straight and the curly apostrophe match, and the case of the first letter carries over
// to "Come" or "come". Without an apostrophe nothing is replaced.
TEST(EnglishRewrites, ExpandsCmon) {
  EXPECT_EQ(translate::expand_cmon("C\u2019mon, c'mon!"), "Come on, come on!");
  EXPECT_EQ(translate::expand_cmon("C'mon C\u2019mon c\u2019mon"), "Come on Come on come on");
  EXPECT_EQ(translate::expand_cmon("CMON cmon"), "CMON cmon");
}

TEST(NotesPrompt, KeepsTheFirst1500CharactersOfTrimmedNotes) {
  // The heading starts with a line break because the notes block is appended straight to the last
  // rule of the system text. Blank notes, including a lone U+3000, give an empty string without
  // the heading.
  const std::string head = "\nPlayer's notes (follow them, unless they conflict with the rules above):\n";
  EXPECT_EQ(translate::notes_prompt(" \t\n\u3000 "), "");
  EXPECT_EQ(translate::notes_prompt(""), "");
  EXPECT_EQ(translate::notes_prompt("  Call him Jay.\n"), head + "Call him Jay.");

  std::string latin(2000, 'a');
  EXPECT_EQ(translate::notes_prompt(latin), head + std::string(1500, 'a'));

  // Arabic letters take two bytes each: the cut counts characters, not bytes
  std::string arabic;
  for (int i = 0; i < 2000; ++i) arabic += i % 2 ? "\u0628" : "\u0627";
  // 1500 characters of two bytes each make 3000 bytes; a cut that counted bytes would keep only
  // 750 letters.
  EXPECT_EQ(translate::notes_prompt(arabic), head + arabic.substr(0, 3000));
}

}  // namespace
