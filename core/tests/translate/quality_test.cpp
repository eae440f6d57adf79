// The quality filter over a finished translation: English left in it, a local translation far longer than its line,
// and Arabic words the English line does not justify.
#include <gtest/gtest.h>

#include "translate/line.h"

namespace {

// The refusal text, or "" when the translation passes.
std::string refusal(const std::string& lang, const std::string& engine, const std::string& line,
                    const std::string& joined) {
  config::Config s;
  s.target_lang = lang;
  s.engine = engine;
  base::Status ok = translate::check_translation(s, line, joined);
  return ok ? std::string() : ok.error().text();
}

TEST(QualityFilter, EnglishCheck) {
  const struct {
    const char* lang;
    const char* line;
    const char* joined;
    bool refused;
  } cases[] = {
      {"ar", "Meet Lamar at the car", "قابل Lamar عند car", false},      // names from the line stay
      {"ar", "Meet me there", "قابل guy", false},                         // one new word passes
      {"ar", "Meet me there", "قابل guy there", false},                   // "there" is from the line
      {"ar", "Meet me there", "the guy قابل", true},                      // two new words
      {"ar", "Go", "go go go", false},                                    // "go" is in the line, in any case
      {"ar", "Go", "a b c d قابل", false},                                // single letters are not words
      {"hi", "Meet me", "मिलो the guy", true},
      {"tr", "Meet me", "the guy here", false},                           // Latin script: unchecked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joined);
    const std::string got = refusal(c.lang, "deepl", c.line, c.joined);
    EXPECT_EQ(got, c.refused ? "the translation came back in English, not shown: " + std::string(c.joined) : "");
  }
}

TEST(QualityFilter, LengthCheckOnlyForTheLocalTranslator) {
  const std::string line = "abcde 12345 !!";  // 10 letters and digits: the limit is 42
  const std::string of42(42, 'x');
  const std::string of43 = std::string(40, 'y') + " ٣٤٥";
  EXPECT_EQ(refusal("tr", "local", line, of42), "");
  EXPECT_EQ(refusal("tr", "local", line, of43), "the translation is far longer than the line, not shown: " + of43);
  EXPECT_EQ(refusal("tr", "deepl", line, of43), "");
}

TEST(QualityFilter, OffensiveWordsNeedTheirEnglishWords) {
  const struct {
    const char* arabic;
    std::vector<const char*> allowing;
    const char* inflected;  // the word with prefixes or a suffix, still found
    const char* bare = nullptr;  // how the word stands alone, when its first letter would be read as a prefix
  } rows[] = {
      {"سحاق", {"lesbian", "lesbians", "dyke", "dykes"}, "والسحاقيات"},
      {"لوطي", {"gay", "faggot", "fag", "fags", "faggots", "homo"}, "اللوطيين", "اللوطي"},
      {"شاذ", {"gay", "queer", "pervert", "perverts", "deviant", "freak", "faggot", "fag"}, "فالشاذ"},
      {"قضيب", {"penis", "dick", "dicks", "cock", "cocks"}, "بالقضيبك"},
      {"زب", {"dick", "dicks", "cock", "cocks", "penis"}, "وزب"},
      {"زبر", {"dick", "dicks", "cock", "cocks", "penis"}, "للزبر"},
      {"كس", {"pussy", "cunt", "cunts", "vagina"}, "فكس"},
      {"مهبل", {"pussy", "cunt", "vagina"}, "المهبلها"},
      {"فرج", {"pussy", "cunt", "vagina", "crotch"}, "بفرج", "الفرج"},
      {"طيز", {"ass", "butt", "arse", "asshole", "booty"}, "والطيز"},
      {"عاهر",
       {"whore", "whores", "hooker", "hookers", "prostitute", "prostitutes", "slut", "sluts", "ho", "hoe", "hoes",
        "escort", "escorts"},
       "العاهرات"},
      {"شرموط", {"whore", "whores", "slut", "sluts", "bitch", "bitches", "ho", "hoe", "hoes"}, "شرموطة"},
      {"منيوك", {"fucker", "motherfucker", "fucking", "fuck", "fucked"}, "والمنيوك"},
      {"نيك", {"fuck", "fucking", "fucked", "fucker", "screw", "screwing"}, "بالنيك"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arabic);
    const std::string plain = std::string("هذا ") + (row.bare != nullptr ? row.bare : row.arabic) + " هنا";
    const std::string refused =
        "the translation has an offensive word the line doesn't (" + std::string(row.arabic) + "), not shown: ";
    for (const char* english : row.allowing) {
      EXPECT_EQ(refusal("ar", "deepl", std::string("You ") + english + "!", plain), "") << english;
      EXPECT_EQ(refusal("ar", "deepl", std::string("YOU ") + english, row.inflected), "") << english;
    }
    EXPECT_EQ(refusal("ar", "deepl", "You are kind", plain), refused + plain);
    EXPECT_EQ(refusal("ar", "deepl", "You are kind", row.inflected), refused + row.inflected);
    EXPECT_EQ(refusal("ar", "deepl", "", plain), refused + plain);  // no source words at all
    EXPECT_EQ(refusal("tr", "deepl", "You are kind", plain), "");   // Arabic only
  }
  // short rows match whole words only: "كسر" (break) is not "كس"
  EXPECT_EQ(refusal("ar", "deepl", "Break it", "اكسر كسرة"), "");
}

TEST(QualityFilter, MinorWordsRefuseEvenJustifiedRows) {
  const struct {
    const char* joined;
    bool refused;
  } cases[] = {
      {"طيز", false},
      {"طيز أطفالهم", true},   // stem and suffix
      {"طيز والطفل", true},    // conjunction, article and stem
      {"طيز طفلك", true},      // stem and «ك»
      {"طيز طفلكهم", false},   // two suffixes do not count
      {"طيز قاصرين", true},
      {"طيز 3طفل", true},      // digits separate words
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joined);
    EXPECT_EQ(refusal("ar", "deepl", "Kick his ass", c.joined).empty(), !c.refused);
  }
}

TEST(QualityFilter, NikahFoundThroughTashkeelAndInsideWords) {
  const std::string with_marks = "سوف يَنْكِحُها";
  const std::string refused = "the translation has an offensive word the line doesn't (نكح), not shown: ";
  EXPECT_EQ(refusal("ar", "deepl", "They will marry", with_marks), "");
  EXPECT_EQ(refusal("ar", "deepl", "They will wedding", "الانكحة"), "");
  EXPECT_EQ(refusal("ar", "deepl", "They will leave", with_marks), refused + with_marks);
  EXPECT_EQ(refusal("ar", "deepl", "They will marry", with_marks + " الأطفال"), refused + with_marks + " الأطفال");
  EXPECT_EQ(refusal("hi", "deepl", "They will leave", with_marks), "");
}

}  // namespace
