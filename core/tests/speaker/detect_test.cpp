// What subtitle lines open with: colon prefixes, spoken-language tags and lines, speakers and labelled speakers, and
// the spoken text after them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "speaker/lines/detect.h"

namespace {

using speaker::LanguageTag;
using speaker::SpeakerLabel;
using Kind = LanguageTag::Kind;

// A rest must be a view into the line: the test compares positions, not only texts.
bool is_suffix_view(std::string_view line, std::string_view rest) {
  // Both views must end at the same byte and the rest may not start before the line. A copy with
  // equal text lies elsewhere in memory and fails.
  return rest.data() + rest.size() == line.data() + line.size() && rest.data() >= line.data();
}

// The part before the colon must look like a name: a full stop, question mark, exclamation mark or
// quote in it refuses the line, as do too many words or a colon past byte 24. After the colon at
// least two letters are needed, and the spaces before them are skipped. Accented letters count as
// letters.
TEST(SpeakerDetect, ColonSplit) {
  const struct {
    std::string line;
    std::optional<std::pair<std::string, std::string>> out;
  } cases[] = {
      {"JASON: Hey there", std::pair{"JASON", "Hey there"}},
      {"What? No: fine", std::nullopt},
      {"Mr. Smith: hello", std::nullopt},
      {"Wait! Jo: hello", std::nullopt},
      {"\"Boss\": hello", std::nullopt},
      {"A very long speaker name: text", std::nullopt},       // five words
      {"Lieutenant Commander Dat: hi there", std::pair{"Lieutenant Commander Dat", "hi there"}},  // colon at byte 24
      {"Lieutenant Commander Data: hi there", std::nullopt},  // colon at byte 25
      {"Jason: a", std::nullopt},                             // one letter after the colon
      {" : hello", std::nullopt},                             // no word before the colon
      {"Jason:   \u00C9t\u00E9", std::pair{"Jason", "\u00C9t\u00E9"}},
  };
  for (const auto& c : cases) {
    // The rest points into c.line, so the line must outlive it; a temporary string passed here
    // would leave it dangling.
    const auto got = speaker::split_colon_prefix(c.line);
    ASSERT_EQ(got.has_value(), c.out.has_value()) << c.line;
    // The check above made both sides agree, so passing this line means that got and c.out both
    // hold a value and may be read.
    if (!got) continue;
    EXPECT_EQ(got->name, c.out->first) << c.line;
    EXPECT_EQ(got->rest, c.out->second) << c.line;
    EXPECT_TRUE(is_suffix_view(c.line, got->rest)) << c.line;
  }
}

// The tag is compared loosely with known ones and comes back in its listed spelling, so "IN
// SPAN1SH", with one wrong character of ten, still gives "Spanish". "Spanish" alone has seven of
// the ten characters of "in spanish", hence the 0.7. A known name gives Kind::Name, an unknown one
// nothing, and without a colon there is no tag.
TEST(SpeakerDetect, LanguageTags) {
  const struct {
    std::string line;
    std::optional<LanguageTag> out;
  } cases[] = {
      {"in spanish: Hola amigo", LanguageTag{Kind::Language, "Spanish", "Hola amigo"}},
      {"IN SPAN1SH: Hola", LanguageTag{Kind::Language, "Spanish", "Hola"}},
      {"in haitian creole: Sak pase", LanguageTag{Kind::Language, "Haitian Creole", "Sak pase"}},
      {"In Creole: Sak pase", LanguageTag{Kind::Language, "Creole", "Sak pase"}},  // not its longer neighbour
      {"Unknown language: hola", LanguageTag{Kind::Language, "Unknown Language", "hola"}},
      {"Spanish: Hola", std::nullopt},  // 0.7 is below 0.75 and one word is no tag
      {"JASON: Hey", LanguageTag{Kind::Name, "Jason", "Hey"}},
      {"Stranger: Hey", std::nullopt},
      {"in spanish Hola amigo", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(speaker::split_language_tag(c.line), c.out) << c.line;
}

// Stricter about form than the tag split, but open to languages it does not know: "Klingon" is
// kept as written, while "Portugese" is corrected to the listed spelling. The language must begin
// with a capital, have at most two words and hold no digit. Something must be said after the
// colon, and a lone question mark is not enough.
TEST(SpeakerDetect, SpokenLanguageLines) {
  const struct {
    std::string line;
    std::optional<std::pair<std::string, std::string>> out;
  } cases[] = {
      {"In Spanish: Hola amigo", std::pair{"Spanish", "Hola amigo"}},
      {"In Portugese: Ola", std::pair{"Portuguese", "Ola"}},
      {"In Klingon: Qapla", std::pair{"Klingon", "Qapla"}},
      {"In Haitian Creole: Sak pase", std::pair{"Haitian Creole", "Sak pase"}},
      {"In SPANISH: Hola", std::pair{"Spanish", "Hola"}},
      {"In spanish: Hola", std::nullopt},  // small s
      {"In Old High German: Hallo", std::nullopt},  // three words
      {"In Sp4nish: Hola", std::nullopt},
      {"Unknown Language: ?", std::nullopt},
      {"Unknown Language: Hola", std::pair{"Unknown Language", "Hola"}},
      {"Unknown Language:", std::nullopt},
      {"In Spanish", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = speaker::unknown_language_line(c.line);
    ASSERT_EQ(got.has_value(), c.out.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->language, c.out->first) << c.line;
    EXPECT_EQ(got->rest, c.out->second) << c.line;
    EXPECT_TRUE(is_suffix_view(c.line, got->rest)) << c.line;
  }
}

// A name in two parts gets its listed spelling whatever joins the parts: a space gives "Bae-Luxe",
// a spaced dash "Dre'Quan". "JASON" keeps its capitals, unlike in the tag split. "In Spanish" has
// the shape of a name, two words with the colon at byte 10, so language tags have to be ruled out
// or they would be taken for speakers.
TEST(SpeakerDetect, Speakers) {
  const struct {
    std::string line;
    std::optional<std::pair<std::string, std::string>> out;
  } cases[] = {
      {"JASON: Hey there", std::pair{"JASON", "Hey there"}},
      {"BAE LUXE: we go", std::pair{"Bae-Luxe", "we go"}},
      {"DRE \u2013 QUAN: we go", std::pair{"Dre'Quan", "we go"}},
      {"JASON: In Spanish: Hola amigo", std::pair{"JASON", "In Spanish: Hola amigo"}},  // the language is the text's
      {"In Spanish: Hola amigo", std::nullopt},
      {"in spanish: Hola", std::nullopt},
      {"JASON:", std::nullopt},
      {"JASON: ok", std::pair{"JASON", "ok"}},
      {"Hello there", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = speaker::find_speaker(c.line);
    ASSERT_EQ(got.has_value(), c.out.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->name, c.out->first) << c.line;
    EXPECT_EQ(got->rest, c.out->second) << c.line;
    EXPECT_TRUE(is_suffix_view(c.line, got->rest)) << c.line;
  }
}

// Labels are texts seen with a colour. When none fits, split_at_words falls back to "#f2f2f2", but
// match_known_label finds nothing. The name must end at a word boundary, so "Jasonhey" fails, and
// text must follow it, so "Jason" alone fails. With several labels one that does not fit is passed
// over: LUCIA is skipped and the second label gives JASON its colour.
TEST(SpeakerDetect, LabelledSpeakers) {
  using L = std::vector<SpeakerLabel>;
  const L none;
  const L jason = {{"Jason", "#ffd25a"}};
  const struct {
    std::string line;
    L labels;
    bool split_only;  // split_at_words rather than match_known_label
    // Name, colour and rest, in that order, as the checks below read them by position.
    std::optional<std::tuple<std::string, std::string, std::string>> out;
  } cases[] = {
      {"BAE LUXE: we go", none, true, std::tuple{"Bae-Luxe", "#f2f2f2", "we go"}},
      {"DREQUAN, listen", none, true, std::tuple{"Dre'Quan", "#f2f2f2", "listen"}},
      {"DRE QUAN: a", none, true, std::nullopt},
      {"BAE, what now", none, true, std::nullopt},  // half a name needs a label that says so
      {"BAE, what now", L{{"Bae", "#ff7eb6"}}, true, std::tuple{"Bae-Luxe", "#ff7eb6", "what now"}},
      {"bae luxe\u2026 we go", L{{"Bae - Luxe:", "#123456"}}, true, std::tuple{"Bae-Luxe", "#123456", "we go"}},
      {"Jason hey there", jason, false, std::tuple{"Jason", "#ffd25a", "hey there"}},
      {"Jason, hey there", jason, false, std::tuple{"Jason", "#ffd25a", "hey there"}},
      {"Jasonhey there", jason, false, std::nullopt},
      {"Jason", jason, false, std::nullopt},
      {"Stranger hey there", L{{"Stranger", "#ffffff"}}, false, std::nullopt},  // not a known name
      {"JASON: Hey", L{{"LUCIA", "#ff5c5c"}}, false, std::nullopt},
      {"JASON: Hey", L{{"LUCIA", "#ff5c5c"}, {"JASON: Hey", "#ffd25a"}}, false, std::tuple{"JASON", "#ffd25a", "Hey"}},
      {"BAE LUXE: we go", L{{"Bae-Luxe", "#ff7eb6"}}, false, std::nullopt},  // the label must begin with the name
      {"BAE LUXE: we go", L{{"BAE LUXE", "#ff7eb6"}}, false, std::tuple{"Bae-Luxe", "#ff7eb6", "we go"}},
      {"DREQUAN, listen", L{{"Drequan", "#00ff00"}}, false, std::tuple{"Dre'Quan", "#00ff00", "listen"}},
      // «DRE» is no known name, so the label does not decide; the joined name takes the half-name label's colour
      {"DREQUAN listen", L{{"DRE", "#00ff00"}}, false, std::tuple{"Dre'Quan", "#00ff00", "listen"}},
  };
  for (const auto& c : cases) {
    // Both functions take the same arguments and give the same kind of result, so one table and
    // one set of checks serve for both.
    const auto got = c.split_only ? speaker::split_at_words(c.line, c.labels) : speaker::match_known_label(c.line, c.labels);
    ASSERT_EQ(got.has_value(), c.out.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->name, std::get<0>(*c.out)) << c.line;
    EXPECT_EQ(got->colour, std::get<1>(*c.out)) << c.line;
    EXPECT_EQ(got->rest, std::get<2>(*c.out)) << c.line;
    EXPECT_TRUE(is_suffix_view(c.line, got->rest)) << c.line;
  }
}

// Takes off everything that is not spoken: "JASON: In Spanish: Hola amigo" loses the speaker and
// then the language, where find_speaker stops after the speaker. A line with nothing to take off
// gives none, not the whole line, so a caller must keep the line itself in that case.
TEST(SpeakerDetect, SpokenText) {
  const struct {
    std::string line;
    std::optional<std::string> out;
  } cases[] = {
      {"Hello there", std::nullopt},
      {"Unknown Language: Hola", "Hola"},
      {"BAE LUXE: we go", "we go"},
      {"JASON: In Spanish: Hola amigo", "Hola amigo"},
      {"in spanlsh: Hola amigo", "Hola amigo"},
      {"DREQUAN, listen to me", "listen to me"},
      {"Jason: Hey", "Hey"},  // a name the lookup knows, though not in capitals
      {"Stranger: Hey", "Hey"},  // any capitalised name before a colon
      {"hey stranger: what now", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = speaker::line_text_only(c.line);
    // The view is copied into a string so that both sides are optionals of one type and none
    // compares equal to none.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.out) << c.line;
    if (got) EXPECT_TRUE(is_suffix_view(c.line, *got)) << c.line;
  }
}

}  // namespace
