/*
 * Runs menu texts through a real translation memory, a map of answers and a job channel, and
 * checks what comes back and what is sent. A text is answered from the memory or the map; a plain
 * miss goes out as one job and is not sent again. Icons stand in a reading as numbered marks and
 * in an answer as {n}. All calls in a test share one context, so later calls see what earlier ones
 * left behind.
 */
#include "engine/menu_text.h"

#include <gtest/gtest.h>

#include "memory/keys.h"

namespace {

const std::string k1 = "\u27E6" "1" "\u27E7", k2 = "\u27E6" "2" "\u27E7", k3 = "\u27E6" "3" "\u27E7",
                  k4 = "\u27E6" "4" "\u27E7";

class MenuText : public ::testing::Test {
 protected:
  memory::TranslationMemory memory{{}, 5};
  capture::MenuTranslations answers;
  std::set<std::string, std::less<>> queued;
  std::uint64_t counter = 10;
  std::pair<engine::Sender<engine::TranslateJob>, engine::Receiver<engine::TranslateJob>> ch =
      engine::make_channel<engine::TranslateJob>();
  // Comes last because it is built from the members above. It refers to them, so a test may fill
  // the map or read the counter after a call.
  engine::MenuContext ctx{memory, answers, queued, counter, ch.first, engine::Instant{}};

  void remember(const std::string& en, const std::string& ar) {
    memory::Entry e;
    e.en = en;
    e.ar = ar;
    e.source = "deepl";
    memory::add_entry(memory, memory::normalize_key(en), e);
  }
  // Empties the channel without waiting, so a second call returns only what was sent in between.
  std::vector<engine::TranslateJob> jobs() {
    std::vector<engine::TranslateJob> out;
    for (std::optional<engine::TranslateJob> j; ch.second.try_recv(j) == engine::RecvStatus::Message && j;) {
      out.push_back(std::move(*j));
      // A moved-from optional still counts as filled; the reset makes the loop test judge the next
      // receive alone.
      j.reset();
    }
    return out;
  }
  std::optional<std::string> translate(const std::string& text, std::vector<std::string> lines = {}) {
    if (lines.empty()) lines = {text};
    return engine::translate_menu_text(ctx, {text, lines});
  }
};

// "Press" was stored with its icon as {1}, but in this box that icon is the fourth, after the
// leading {3}, so the stored {1} comes back as {4}.
TEST_F(MenuText, IconLedLinesGiveTheirIconsBackInTheBoxNumbering) {
  remember("Look behind", "T-behind");
  remember("Press " + k1 + " to jump", "J {1} jump");
  const auto r = translate("", {k1 + " " + k2 + " Look behind", k3 + " Press " + k4 + " to jump"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "{1} {2} T-behind\n{3} J {4} jump");
  EXPECT_TRUE(jobs().empty());
}

TEST_F(MenuText, AnIconLedReadingWithOneLineMissingGivesNothing) {
  remember("Look behind", "T-behind");
  remember("Aim", "A");
  // Two known lines out of three are not enough for a partial answer.
  EXPECT_FALSE(translate("", {k1 + " Look behind", k2 + " Open the map", k3 + " Aim"}));
  // The plain missing line goes out once as a menu job.
  const auto sent = jobs();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "Open the map");
}

// Both lines start with an icon and hold another inside. A text with an inner mark but no leading
// one does go out, as the last test shows.
TEST_F(MenuText, AnInnerMarkWithoutMemoryGivesNothingAndSendsNoJob) {
  EXPECT_FALSE(translate("", {k1 + " Press " + k2 + " to jump", k3 + " Press " + k4 + " to run"}));
  EXPECT_TRUE(jobs().empty());
  EXPECT_TRUE(queued.empty());
}

TEST_F(MenuText, APlainMissIsSentOnceAndAnsweredFromTheMap) {
  EXPECT_FALSE(translate("Open the map"));
  EXPECT_FALSE(translate("Open the map"));
  const auto sent = jobs();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].area, "__menu");
  EXPECT_EQ(sent[0].text, "Open the map");
  // The counter is raised before it is used, so 10 gives job 11; the repeated call takes no
  // number.
  EXPECT_EQ(sent[0].number, 11u);
  EXPECT_EQ(counter, 11u);
  answers.texts["Open the map"] = "M";
  EXPECT_EQ(translate("Open the map"), "M");
  EXPECT_TRUE(jobs().empty());
}

TEST_F(MenuText, MarksComeBackAsStoredOrAreAddedAfterTheText) {
  remember(k1 + " and " + k2 + " to zoom", "Z {1} {2}");
  EXPECT_EQ(translate(k1 + " and " + k2 + " to zoom"), "Z {1} {2}");
  // Known only from the map, without a placeholder: the icon follows the text.
  answers.texts["Hold " + k1 + " to sprint"] = "S";
  EXPECT_EQ(translate("Hold " + k1 + " to sprint"), "S {1}");
}

TEST_F(MenuText, TheMapIsAskedOnlyWithTheSingleSpacedForm) {
  answers.texts["Hold  " + k1 + "  to sprint"] = "S";
  EXPECT_FALSE(translate("Hold  " + k1 + "  to sprint"));
  const auto sent = jobs();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "Hold " + k1 + " to sprint");
}

}  // namespace
