// The box translator on a real memory: bracketed tags, the speaker's name (known, misread, remembered or guessed),
// language labels, role words, and the small speaker parts it uses.

#include <gtest/gtest.h>

#include "engine/box_translator.h"
#include "speaker/colour.h"
#include "speaker/lines/box_parts.h"
#include "speaker/lines/tags.h"
#include "speaker/written.h"
#include "support/translate_fixture.h"

namespace {

using namespace std::chrono_literals;
using Seg = memory::Segment;
using Segs = std::vector<memory::Segment>;

// Adds the square brackets itself, so callers pass the bare word: grey("hums") expects the shown
// text "[hums]". The brackets belong to the segment's text and the colour to its style, and both
// must match for segments to compare equal.
Seg grey(const std::string& s) { return {"[" + s + "]", "name:#b9b9b9"}; }
Seg label(const std::string& name, const std::string& colour) { return {name + ":", "name:" + colour}; }
Seg text(const std::string& s) { return {s, std::nullopt}; }
const Seg kSpace{" ", std::nullopt};

// Runs layout_box_text on the fixture's memory and checks three results: the segments, the cached
// flag and the last speaker left in the shared context. The scripted translator puts angle
// brackets round a text it has no answer for, so "<Stop>" in an expectation shows that "Stop" went
// to the translator and did not come from the memory.
class Box : public qv_test::TranslateFixture {
 protected:
  // With with_translator false the memory and the built-in words are all that can answer, which is
  // how the tests provoke a miss.
  engine::LineTranslation run(const std::string& line, const std::vector<engine::SpeakerLabel>& phrases = {},
                              bool with_translator = true) {
    auto c = ctx(with_translator);
    return engine::layout_box_text(c, settings, *memory, line, {}, phrases, status);
  }
  // The returned copy is made while the mutex is still held, so the caller never reads the shared
  // string unlocked.
  std::string last_speaker() {
    base::MutexLock lock(context->last_speaker.m);
    return context->last_speaker.name;
  }
  // Name and time are set under one lock because they are read as a pair: the time decides how
  // long the name may stand in for a misread label.
  void spoke(std::string name, engine::Instant at) {
    base::MutexLock lock(context->last_speaker.m);
    context->last_speaker.name = std::move(name);
    context->last_speaker.at = at;
  }
  // A failed result is reported here with its error text, and an empty list is returned so the
  // caller's comparison can go on without dereferencing an error.
  Segs ok(const engine::LineTranslation& r) {
    EXPECT_TRUE(r.segments.ok()) << r.segments.error().text();
    return r.segments.ok() ? *r.segments : Segs{};
  }
};

TEST_F(Box, BracketTags) {
  auto laughing = run("[laughing]");
  EXPECT_EQ(ok(laughing), (Segs{grey("يضحك")}));
  EXPECT_TRUE(laughing.cached);
  EXPECT_TRUE(script->asked().empty());

  // Tag and name both resolve without the translator, so the result counts as cached. A label with
  // no words after it does not make Jason the last speaker.
  auto label_only = run("[sighs] JASON:");
  EXPECT_EQ(ok(label_only), (Segs{grey("يتنهّد"), kSpace, label("جيسون", "#ffd25a")}));
  EXPECT_TRUE(label_only.cached);
  EXPECT_EQ(last_speaker(), "");

  // One translated part is enough to clear the cached flag, though the tag and the name were
  // known. The translator sees the spoken words alone, without tag or label.
  auto spoken = run("[laughs] JASON: Hey there");
  EXPECT_EQ(ok(spoken), (Segs{grey("يضحك"), kSpace, label("جيسون", "#ffd25a"), kSpace, text("<Hey there>")}));
  EXPECT_FALSE(spoken.cached);
  EXPECT_EQ(script->asked(), std::vector<std::string>{"Hey there"});

  // A tag with no built-in Arabic is translated; one whose translation is blank is shown as read.
  script->answer("door creaks", "صرير الباب");
  script->answer("hums", "  ");
  EXPECT_EQ(ok(run("[door creaks] [hums] Over here")),
            (Segs{grey("صرير الباب"), kSpace, grey("hums"), kSpace, text("<Over here>")}));
}

TEST_F(Box, KnownSpeakerWithItsPhraseColour) {
  auto r = run("JASON: Hey there", {{"JASON:", "#ffd25a"}});
  EXPECT_EQ(ok(r), (Segs{label("جيسون", "#ffd25a"), kSpace, text("<Hey there>")}));
  EXPECT_EQ(last_speaker(), "JASON");
  EXPECT_EQ(script->asked(), std::vector<std::string>{"Hey there"});
}

// The line is held in the memory, so the two halves differ in the label alone. An age of 10
// seconds replaces the misread label with Lucia; an age of exactly 60 seconds is already too old.
TEST_F(Box, AMisreadLabelIsTheLastSpeakerForAMinute) {
  hold("Hey there", "مرحبا");
  spoke("Lucia", now - 10s);
  const std::string lucia = speaker::name_in_lang("ar", "Lucia");
  EXPECT_EQ(ok(run("zqx vwk: Hey there")),
            (Segs{label(lucia, speaker::name_colour("Lucia", "#f2f2f2")), kSpace, text("مرحبا")}));
  EXPECT_EQ(last_speaker(), "Lucia");

  spoke("Lucia", now - 60s);
  // With no recent speaker the label itself is taken as a name, its first letter raised: "zqx vwk"
  // becomes "Zqx vwk". That guess is then stored as the last speaker.
  const std::string guessed = speaker::name_in_lang("ar", "Zqx vwk");
  EXPECT_EQ(ok(run("zqx vwk: Hey there")),
            (Segs{label(guessed, speaker::name_colour("Zqx vwk", "#f2f2f2")), kSpace, text("مرحبا")}));
  EXPECT_EQ(last_speaker(), "Zqx vwk");
}

TEST_F(Box, ANameBeforeARememberedLineOnlyInTheMemorysLanguage) {
  // (A name before one remembered line reads as that line's look-alike, which the memory answers whole.)
  hold("Hey come here now.", "تعال هنا الآن.");
  hold("We must go right away.", "يجب أن نذهب فورا.");
  // There is no colon after the name, so the split rests on both following sentences being in the
  // memory. Each sentence gives its own text segment, with a line break segment between them.
  const std::string line = "Jason Hey come here now. We must go right away.";
  auto r = run(line);
  EXPECT_EQ(ok(r), (Segs{label("جيسون", speaker::name_colour("Jason", "#f2f2f2")), kSpace, text("تعال هنا الآن."),
                         text("\n"), text("يجب أن نذهب فورا.")}));
  EXPECT_TRUE(r.cached);
  EXPECT_EQ(last_speaker(), "Jason");

  // The memory object is still the Arabic one. With another target language its lines may not be
  // used to split off the name, so the whole line, name included, goes to the translator.
  settings.target_lang = "fr";
  EXPECT_EQ(ok(run(line)), (Segs{text("<" + line + ">")}));
}

TEST_F(Box, LanguageLabels) {
  // The Arabic label is built in: the script has no answer for it, yet it comes back without angle
  // brackets.
  EXPECT_EQ(ok(run("In Spanish: Hola amigo")), speaker::prefix_name_segment("بالإسبانية:", {text("<Hola amigo>")}));
  EXPECT_EQ(ok(run("Unknown Language: Hola")), (Segs{text("<Hola>")}));

  settings.target_lang = "fr";
  script->answer("In Spanish:", "En espagnol :");
  EXPECT_EQ(ok(run("In Spanish: Hola amigo")), speaker::prefix_name_segment("En espagnol :", {text("<Hola amigo>")}));

  // Without a translator a label the memory lacks turns the box into a miss, even when the text is known.
  std::filesystem::create_directories(dir / "fr");
  // A memory is bound to its language when it is built, so the French half needs a new one;
  // changing target_lang alone would leave the Arabic one in place.
  memory = std::make_shared<memory::MemoryContext>(dir / "fr", "fr", clocks);
  hold("Hola", "Salut");
  auto miss = run("In Spanish: Hola", {}, false);
  ASSERT_FALSE(miss.segments.ok());
  EXPECT_EQ(miss.segments.error().text(), "not in the translation memory");
  EXPECT_FALSE(miss.cached);
  // Once label and text are both held, the same call that missed above succeeds.
  hold("In Spanish:", "En espagnol :");
  EXPECT_EQ(ok(run("In Spanish: Hola", {}, false)), speaker::prefix_name_segment("En espagnol :", {text("Salut")}));
}

TEST_F(Box, RoleWords) {
  settings.target_lang = "fr";
  // Spaces and punctuation round the translated role word are dropped before the label's own colon
  // is added: " Officier ! " becomes "Officier:". The colour is derived from the English word, so
  // it does not change with the target language.
  script->answer("OFFICER", " Officier ! ");
  EXPECT_EQ(ok(run("OFFICER: Stop")),
            (Segs{label("Officier", speaker::name_colour("OFFICER", "#f2f2f2")), kSpace, text("<Stop>")}));

  settings.target_lang = "ar";
  EXPECT_EQ(ok(run("OFFICER: Stop")), (Segs{label(speaker::name_in_lang("ar", "OFFICER"),
                                                   speaker::name_colour("OFFICER", "#f2f2f2")),
                                             kSpace, text("<Stop>")}));
}

TEST_F(Box, WithoutATranslatorAnUnknownLineIsAMiss) {
  auto r = run("Hey you over there", {}, false);
  ASSERT_FALSE(r.segments.ok());
  EXPECT_EQ(r.segments.error().text(), "not in the translation memory");
  // The error drops the speaker's label, but the speaker was still met.
  auto named = run("JASON: Nobody knows this", {}, false);
  ASSERT_FALSE(named.segments.ok());
  EXPECT_EQ(last_speaker(), "JASON");
}

// "J." has too few letters to be a name, and "MR. SMITH" loses its dot and keeps one capital. A
// sound tag matches whatever its case, outer spaces and closing punctuation, but as a whole:
// "laughs loudly" is not "laughs". Stripping JASON turns "JASON: Hey" into "Hey", removes the
// entry that held nothing else, and leaves "Vice" alone.
TEST(BoxParts, CapitalisedLettersAndSoundTags) {
  EXPECT_EQ(speaker::capitalised_letters("J."), std::nullopt);
  EXPECT_EQ(speaker::capitalised_letters("dr kim"), "Dr kim");
  EXPECT_EQ(speaker::capitalised_letters("MR. SMITH"), "Mr smith");
  EXPECT_EQ(speaker::sound_tag_ar("ar", " Clears Throat!? "), "يتنحنح");
  EXPECT_EQ(speaker::sound_tag_ar("fa", "laughs"), std::nullopt);
  EXPECT_EQ(speaker::sound_tag_ar("ar", "laughs loudly"), std::nullopt);
  EXPECT_EQ(speaker::strip_name_from_labels({{"JASON: Hey", "#ffd25a"}, {"JASON:", "#ffd25a"}, {"Vice", "#aaa"}},
                                            "JASON"),
            (std::vector<speaker::SpeakerLabel>{{"Hey", "#ffd25a"}, {"Vice", "#aaa"}}));
}

}  // namespace
