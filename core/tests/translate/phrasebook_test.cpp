// The phrasebook: comparison form, matching a line against the templates, and the translation with the line's
// icons put in.
#include <gtest/gtest.h>

#include "translate/context.h"
#include "translate/phrasebook.h"

namespace {

using memory::Segment;
using Segments = std::vector<Segment>;

Segment plain(std::string text) { return Segment{std::move(text), std::nullopt}; }
Segment icon(std::string name) { return Segment{"", "icon:" + std::move(name)}; }

TEST(PhrasebookNormalize, ComparisonForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"  Press ⟦1⟧ to JUMP!  ", "press {1} to jump"},
           {"(⟦2⟧) and \"⟦7⟧,\" then ⟦x⟧", "{1} and {2} then {3}"},  // icons counted from 1 in the text's order
           {"{1} stays apart? No: {1}", "1 stays apart no 1"},         // "{digits}" is no placeholder here
           {"Don’t use C++ — it's fine", "dont use c++ it's fine"},   // no apostrophe look-alikes folded
           {"⟦ ⟧ ⟦", ""},                                            // too short to be icons, no letters either
           {"⟦⟧", "{1}"},
           {"ÉCOLE   İZMİR", "école i\u0307zmi\u0307r"},             // full lower case
           {"... !!", ""},
           {"", ""},
       }) {
    EXPECT_EQ(phrasebook::normalize(c.in), c.out) << c.in;
  }
}

class PhrasebookMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    book.install("gta5", "ar",
                 {
                     {"Press {X} to jump", "اضغط ⟦1⟧ للقفز"},
                     {"Press to jump", "اضغط للقفز"},
                     {"Hold {A} and {B}", "اضغط {2} و{1}"},
                     {"Get in the vehicle.", "اركب المركبة."},
                     {"You have one icon {X}", "⟦1⟧ و⟦2⟧"},
                 });
  }
  std::optional<Segments> match(std::string_view line, std::vector<std::string> icons = {},
                                std::string_view game = "gta5", std::string_view lang = "ar") const {
    return book.match_line(game, lang, line, icons);
  }
  phrasebook::Phrasebook book;
};

TEST_F(PhrasebookMatch, AnswersWithTheTranslationAndTheLinesIcons) {
  struct Case {
    const char* line;
    std::vector<std::string> icons;
    std::optional<Segments> out;
  };
  const std::vector<Case> cases = {
      {"Press ⟦1⟧ to jump", {"cross"}, Segments{plain("اضغط "), icon("cross"), plain(" للقفز")}},
      {"  press ⟦1⟧ to JUMP!! ", {"cross"}, Segments{plain("اضغط "), icon("cross"), plain(" للقفز")}},
      {"Press to jump", {}, Segments{plain("اضغط للقفز")}},
      {"Press 1 to jump", {}, std::nullopt},  // a digit is no icon: neither template has its form
      {"Hold ⟦1⟧ and ⟦2⟧", {"l1", "r1"}, Segments{plain("اضغط "), icon("r1"), plain(" و"), icon("l1")}},
      {"Get in the vehicle", {}, Segments{plain("اركب المركبة.")}},
      {"You have one icon ⟦1⟧", {"cross"}, Segments{icon("cross"), plain(" و")}},  // icon 2 left out
      {"Something else entirely", {}, std::nullopt},
      {"?!", {}, std::nullopt},  // empty comparison form
  };
  for (const Case& c : cases) EXPECT_EQ(match(c.line, c.icons), c.out) << c.line;
}

TEST_F(PhrasebookMatch, NearMatchesNeedAScoreOfNineTenths) {
  // one letter off a nine-letter word scores 1 - 1/9 = 0.889; off a ten-letter word 1 - 1/10 = 0.9
  phrasebook::Phrasebook words;
  words.install("g", "ar", {{"abcdefghi", "nine"}, {"abcdefghij", "ten"}});
  EXPECT_EQ(words.match_line("g", "ar", "abcdefghx", {}), std::nullopt);
  EXPECT_EQ(words.match_line("g", "ar", "abcdefghzj", {}), (Segments{plain("ten")}));
  EXPECT_EQ(words.match_line("g", "ar", "abcdefghij", {}), (Segments{plain("ten")}));

  // within the fixture's book: an extra letter in a long line still matches its template
  EXPECT_EQ(match("Get in the vehicles."), (Segments{plain("اركب المركبة.")}));
}

TEST(Phrasebook, FirstExactMatchWinsElseEarliestOfTheHighestScore) {
  phrasebook::Phrasebook book;
  book.install("g", "ar",
               {
                   {"the quick brown fox jumqs", "near-2"},   // 2 edits from the line below
                   {"the quick brown fox jumpz", "near-1a"},  // 1 edit
                   {"the quick brown fox jumpy", "near-1b"},  // 1 edit, later
                   {"The quick brown fox jumped!", "exact-1"},
                   {"the quick brown fox jumped", "exact-2"},
               });
  EXPECT_EQ(book.match_line("g", "ar", "the quick brown fox jumped", {}), (Segments{plain("exact-1")}));
  EXPECT_EQ(book.match_line("g", "ar", "the quick brown fox jumpq", {}), (Segments{plain("near-1a")}));
}

TEST(Phrasebook, KeysAndEmptyBooks) {
  phrasebook::Phrasebook book;
  EXPECT_EQ(book.match_line("", "", "anything", {}), std::nullopt);  // starts empty

  book.install("gta5", "ar", {{"Welcome home", "أهلا بك"}});
  EXPECT_TRUE(book.match_line("gta5", "ar", "Welcome home", {}));
  EXPECT_EQ(book.match_line("gta6", "ar", "Welcome home", {}), std::nullopt);
  EXPECT_EQ(book.match_line("gta5", "fa", "Welcome home", {}), std::nullopt);
  EXPECT_EQ(book.match_line("GTA5", "ar", "Welcome home", {}), std::nullopt);  // exact byte comparison

  // an empty list installed for the right keys clears it
  book.install("gta5", "ar", {});
  EXPECT_EQ(book.match_line("gta5", "ar", "Welcome home", {}), std::nullopt);

  // a new install replaces keys and entries together
  book.install("rdr2", "fa", {{"Welcome home", "خوش آمدی"}});
  EXPECT_EQ(book.match_line("gta5", "ar", "Welcome home", {}), std::nullopt);
  EXPECT_EQ(book.match_line("rdr2", "fa", "Welcome home", {}), (Segments{plain("خوش آمدی")}));
}

TEST(Phrasebook, HeldByTheTranslationContext) {
  translate::Context ctx;
  const translate::Context& reader = ctx;
  EXPECT_EQ(reader.phrasebook().match_line("gta5", "ar", "Welcome home", {}), std::nullopt);
  ctx.phrasebook().install("gta5", "ar", {{"Welcome home", "أهلا بك"}});
  EXPECT_EQ(reader.phrasebook().match_line("gta5", "ar", "Welcome home", {}), (Segments{plain("أهلا بك")}));
}

}  // namespace
