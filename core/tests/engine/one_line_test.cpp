// The one-line translation on a real memory: what is served, what is translated and what is stored.

#include <gtest/gtest.h>

#include "engine/one_line.h"
#include "support/translate_fixture.h"

namespace {

using Seg = memory::Segment;
using Segs = std::vector<memory::Segment>;

// The memory is read through its pointer at each run, so a test can swap in another one halfway.
class OneLine : public qv_test::TranslateFixture {
 protected:
  engine::LineTranslation run(engine::TranslateContext& c, const std::string& text) {
    return engine::translate_line(c, settings, *memory, text, {}, {}, status);
  }
};

// A reviewed entry is served without asking the service. The stored text is still passed through
// the word list, so one word differs from what was held.
TEST_F(OneLine, ReviewedHitIsServedAsStoredAndRecolouredOnlyWhenAsked) {
  hold("Move it!", "تحرك يا عاهر!", "reviewed");
  auto c = ctx();
  auto r = run(c, "Move it!");
  ASSERT_TRUE(r.segments.ok());
  EXPECT_TRUE(r.cached);
  EXPECT_EQ(*r.segments, plain("تحرك يا ساقط!"));  // the listed word replaced
  // The context notes the normalised key of the entry it served, not the line as read.
  EXPECT_EQ(c.met, std::vector<std::string>{memory::normalize_key("Move it!")});
  EXPECT_TRUE(script->recoloured.empty());
  EXPECT_TRUE(script->asked().empty());

  script->recolour_tag = "#ffd25a";
  auto recolour = ctx();
  // Recolouring needs this flag on the context; the first run left it off and the recolour step
  // was never called.
  recolour.recolour = true;
  auto coloured = run(recolour, "Move it!");
  ASSERT_TRUE(coloured.segments.ok());
  EXPECT_EQ(*coloured.segments, (Segs{{"تحرك يا ساقط!", "#ffd25a"}}));
  EXPECT_EQ(script->recoloured.size(), 1u);
}

// A phrasebook line outranks a stored machine translation: the entry is passed over, the service
// is asked and the result replaces the old entry.
TEST_F(OneLine, MachineTranslationGivesWayToThePhrasebook) {
  phrasebook.install("gta6", "ar", {{"Get in the car.", "اركب السيارة."}});
  hold("Get in the car.", "ادخل السيارة.", "deepl");
  script->answer("Get in the car.", "اركب السيارة.");
  auto c = ctx();
  auto r = run(c, "Get in the car.");
  ASSERT_TRUE(r.segments.ok());
  EXPECT_FALSE(r.cached);
  EXPECT_EQ(script->asked(), std::vector<std::string>{"Get in the car."});
  EXPECT_TRUE(c.met.empty());
  auto e = held("Get in the car.");
  ASSERT_TRUE(e);
  // The scripted answer and the phrasebook line have the same text, so the source is what tells
  // how the entry was stored.
  EXPECT_EQ(e->source, "phrasebook");
  EXPECT_EQ(e->ar, "اركب السيارة.");

  // Without the phrasebook's line the machine translation is served.
  hold("Drive to the docks.", "قد إلى الميناء.", "deepl");
  auto d = run(c, "Drive to the docks.");
  EXPECT_TRUE(d.cached);
  // Still one question in all: the second line came from memory and added none.
  EXPECT_EQ(script->asked().size(), 1u);
}

// The line is not held as a whole, but both of its sentences are. Each is served from memory, with
// a segment holding only a line break between them, and the result still counts as cached.
TEST_F(OneLine, SentencePartsComeBackJoinedByALineBreak) {
  hold("Hello there friend.", "مرحبا يا صديقي.");
  hold("How are you doing today?", "كيف حالك اليوم؟");
  auto c = engine::TranslateContext{*context, {}, {}, nullptr, false};
  auto r = run(c, "Hello there friend. How are you doing today?");
  ASSERT_TRUE(r.segments.ok()) << r.segments.error().text();
  EXPECT_TRUE(r.cached);
  EXPECT_EQ(*r.segments, (Segs{{"مرحبا يا صديقي.", std::nullopt}, {"\n", std::nullopt}, {"كيف حالك اليوم؟", std::nullopt}}));
  // Only the first sentence's key is noted, though both were served.
  EXPECT_EQ(c.met, std::vector<std::string>{memory::normalize_key("Hello there friend.")});
}

// The memory now belongs to "fa" while the target language is unchanged. Even a reviewed entry
// with the very same English must not be served, as its text is in the wrong language.
TEST_F(OneLine, MemoryOfAnotherLanguageAnswersNothingAndStoresNothing) {
  std::filesystem::create_directories(dir / "fa");
  memory = std::make_shared<memory::MemoryContext>(dir / "fa", "fa", clocks);
  hold("Move it!", "برو!", "reviewed");
  auto none = ctx(false);
  auto miss = run(none, "Move it!");
  ASSERT_FALSE(miss.segments.ok());
  EXPECT_EQ(miss.segments.error().text(), "not in the translation memory");

  script->answer("Go away.", "اذهب.");
  auto c = ctx();
  // The new translation is returned all the same; only storing it is skipped, which keeps one
  // language out of the other's files.
  auto r = run(c, "Go away.");
  ASSERT_TRUE(r.segments.ok());
  EXPECT_FALSE(held("Go away."));
}

// Offline, both failures read the same to the caller, but only the network error puts its line on
// the list. A status reply shows that the service was reached, so that line is not noted.
TEST_F(OneLine, OfflineModeNotesLinesThatCannotReachTheService) {
  settings.tesmir_offline = true;
  script->fail("Where are you going?", base::Error("request failed", "network error"));
  script->fail("Bad reply here", base::Error("deepl: status 456"));
  auto c = ctx();
  auto net = run(c, "Where are you going?");
  ASSERT_FALSE(net.segments.ok());
  EXPECT_EQ(net.segments.error().text(), "offline: not in the pack on this PC");
  auto other = run(c, "Bad reply here");
  ASSERT_FALSE(other.segments.ok());
  EXPECT_EQ(other.segments.error().text(), "offline: not in the pack on this PC");
  {
    // The list is read under its own mutex, in a block that gives the lock back before the next
    // translation runs.
    base::MutexLock lock(context->offline_seen.m);
    EXPECT_EQ(context->offline_seen.lines, std::vector<std::string>{"Where are you going?"});
  }
  EXPECT_FALSE(context->offline_seen.upload_soon.load());
  // The first translation that succeeds after the failures raises the upload flag.
  auto ok = run(c, "Fine then.");
  EXPECT_TRUE(ok.segments.ok());
  EXPECT_TRUE(context->offline_seen.upload_soon.load());

  // Online, the error comes back as it is and nothing is noted.
  settings.tesmir_offline = false;
  auto online = run(c, "Bad reply here");
  ASSERT_FALSE(online.segments.ok());
  EXPECT_EQ(online.segments.error().text(), "deepl: status 456");
}

// Two reasons to return a translation without storing it: the line is no longer current, or a term
// that must survive, here a web address, is missing from the result.
TEST_F(OneLine, OvertakenOrTermLosingTranslationsAreReturnedButNotStored) {
  auto c = ctx();
  c.still_current = [] { return false; };
  auto r = run(c, "Stay close to me.");
  ASSERT_TRUE(r.segments.ok());
  EXPECT_FALSE(held("Stay close to me."));

  // A stored translation that lost the address is not served; a new one that loses it is not stored.
  hold("Visit rockstargames.com today", "زر الموقع اليوم", "deepl");
  script->answer("Visit rockstargames.com today", "زر الموقع اليوم");
  auto d = ctx();
  auto lost = run(d, "Visit rockstargames.com today");
  ASSERT_TRUE(lost.segments.ok());
  EXPECT_FALSE(lost.cached);
  EXPECT_EQ(held("Visit rockstargames.com today")->ar, "زر الموقع اليوم");
  EXPECT_EQ(script->asked().back(), "Visit rockstargames.com today");

  // The counterpart: this answer keeps the address, so it is stored with the service as its
  // source.
  script->answer("See rockstargames.com now", "زر rockstargames.com الآن");
  auto kept = run(d, "See rockstargames.com now");
  ASSERT_TRUE(kept.segments.ok());
  auto e = held("See rockstargames.com now");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->source, "deepl");
}

// Each refused call breaks one condition: the "fa" call asks for a language the memory does not
// hold, and "Thug" has an entry that is not reviewed.
TEST_F(OneLine, ReviewedTextAnswersOnlyReviewedEntriesOfItsLanguage) {
  hold("Officer", "الضابط", "reviewed");
  hold("Thug", "البلطجي", "deepl");
  EXPECT_EQ(engine::reviewed_memory_text(*memory, "ar", "Officer"), "الضابط");
  EXPECT_EQ(engine::reviewed_memory_text(*memory, "fa", "Officer"), std::nullopt);
  EXPECT_EQ(engine::reviewed_memory_text(*memory, "ar", "Thug"), std::nullopt);
}

}  // namespace
