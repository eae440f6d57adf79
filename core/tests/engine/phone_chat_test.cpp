// The phone-chat work on a real translation memory with a scripted translator: fixed texts of the game's system
// lines, map-pin cards and contacts, emoji runs, the failure rule, the worker and local paths.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "engine/phone_chat.h"
#include "engine/phone_step.h"
#include "memory/store.h"
#include "speaker/written.h"
#include "support/translate_fixture.h"

namespace {

using engine::PhoneChatPiece;

// The position has six decimals on purpose, so that a test can see it cut to four in the result.
PhoneChatPiece piece(std::string kind, std::string text, std::string from = "") {
  PhoneChatPiece p;
  p.kind = std::move(kind);
  p.text = std::move(text);
  p.from = std::move(from);
  p.color = "#112233";
  p.x = 0.123456;
  p.y = 0.654321;
  return p;
}

class PhoneChat : public qv_test::TranslateFixture {
 protected:
  // Any engine but "local" takes the path with several workers; the test of the local path sets
  // its own engine.
  PhoneChat() { settings.engine = "deepl"; }

  // Built anew for each reading from the settings of that moment, so a test may change the engine
  // or the language between two runs.
  engine::PhoneChatWork work() {
    return engine::PhoneChatWork{*context, settings, *memory, qv_test::fake_translators(script)};
  }
  base::Result<json::Value> run(std::vector<PhoneChatPiece> pieces, std::string header = "") {
    return engine::translate_phone_chat(work(), header, std::move(pieces));
  }
  // The reading's items, which must have come.
  json::Array items(std::vector<PhoneChatPiece> pieces) {
    // ASSERT_ macros need a function that returns void, so a failed reading is noted with EXPECT_
    // and gives an empty array. Check the size before indexing the result.
    auto r = run(std::move(pieces));
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    if (!r) return {};
    return *r->find("items")->as_array();
  }
  static std::string text_of(const json::Value& item) { return *item.find("text")->as_string(); }
  // The settings and the memory must change language together: the settings choose the fixed texts
  // and the translator's target, the memory holds the remembered lines of one language at a time.
  // The lock is released at the end of this helper, before a reading needs the memory.
  void target(const std::string& lang) {
    settings.target_lang = lang;
    auto m = memory->lock();
    (void)memory::switch_language(*m, lang);
  }
};

TEST_F(PhoneChat, CardsAndNotesGetTheGamesFixedArabic) {
  // The scripted answer differs from the fixed text on purpose: if the note "New messages" went to
  // the translator, this wording would show up and the case below would fail.
  script->answer("New messages", "ترجمة أخرى");
  const struct {
    const char* kind;
    const char* en;
    std::string want;
  } cases[] = {
      {"card", "Map Pin Expired", "دبوس الخريطة منتهي"},
      {"card_alone", "Map Pin Unavailable.", "دبوس الخريطة غير متوفر"},
      {"card", "Locating...", "جارٍ تحديد الموقع…"},
      {"card", "Locating…", "جارٍ تحديد الموقع…"},
      {"note", "New messages", "رسائل جديدة"},
      {"note", "• New message.", "رسالة جديدة"},
      {"note", "You were added to the group", "تمت إضافتك إلى المحادثة الجماعية"},
      {"note", "Lucia left the group", "غادر " + speaker::name_in_lang("ar", "Lucia") + " المجموعة"},
      {"note", "Automated Machine was added to the group", "تمت إضافة الآلة المؤتمتة إلى المجموعة"},
      {"contact", "automated machine", "الآلة المؤتمتة"},
      {"contact_alone", "Lucia", speaker::name_in_lang("ar", "Lucia")},
  };
  // Each case is a reading of its own with one piece. The "en" value must be the text as read,
  // with its bullet, stop and case, even though the lookup of the fixed text ignores them.
  for (const auto& c : cases) {
    const json::Array got = items({piece(c.kind, c.en)});
    ASSERT_EQ(got.size(), 1u) << c.en;
    EXPECT_EQ(text_of(got[0]), c.want) << c.en;
    EXPECT_EQ(*got[0].find("en")->as_string(), c.en);
  }
  // «Locating» cards and contacts never reach the translator; the map pin goes as a sentence
  for (const std::string& asked : script->asked()) {
    EXPECT_EQ(asked.find("Locating"), std::string::npos) << asked;
    EXPECT_EQ(asked.find("automated"), std::string::npos) << asked;
    // Compared as a whole text, since the card's words may go out only in their sentence form,
    // such as "The map pin has expired."
    EXPECT_NE(asked, "Map Pin Expired");
  }
}

TEST_F(PhoneChat, OtherLanguagesTranslateMapPinsAndKeepReviewedLocating) {
  target("tr");
  // The answers are scripted for the full sentences, not for the card's words, so getting them
  // back proves that the card was asked as a sentence. Their own language does not matter here.
  script->answer("The map pin has expired.", "L'épingle a expiré.");
  script->answer("The map pin is unavailable.", "Épingle indisponible.");
  const std::vector<PhoneChatPiece> pieces = {piece("card", "Map Pin Expired"), piece("card", "Map Pin Unavailable"),
                                              piece("card", "Locating..."), piece("card", "Locating…"),
                                              piece("contact", "automated machine")};
  json::Array got = items(pieces);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(text_of(got[0]), "L'épingle a expiré");  // the card's final stop goes
  EXPECT_EQ(text_of(got[1]), "Épingle indisponible");
  EXPECT_EQ(text_of(got[2]), "Locating");  // no reviewed text: the English, its stops cut as on every card
  // The single ellipsis character is not cut as a stop, while the three dots of the piece before
  // it are.
  EXPECT_EQ(text_of(got[3]), "Locating…");
  EXPECT_EQ(text_of(got[4]), speaker::name_in_lang("tr", "automated machine"));
  hold("Locating...", "Konum bulunuyor…", "deepl");
  got = items(pieces);
  EXPECT_EQ(text_of(got[2]), "Locating");  // a machine translation is not used
  hold("Locating...", "Konum bulunuyor…", "reviewed");
  got = items(pieces);
  EXPECT_EQ(text_of(got[2]), "Konum bulunuyor…");
  // One reviewed entry, held under the spelling with three dots, answers the spelling with the
  // ellipsis character too.
  EXPECT_EQ(text_of(got[3]), "Konum bulunuyor…");
}

TEST_F(PhoneChat, CardStopsAndDroppedLabels) {
  // This answer ends in the Arabic full stop U+06D4 and not in a plain one, so the cut on cards
  // has to know both.
  script->answer("Meet at the docks", "اللقاء عند الرصيف۔");
  script->answer("Bring cash", "أحضر المال.");
  const json::Array got = items({piece("label", "Today 10:42"), piece("card", "Meet at the docks"),
                                 piece("msg", "Bring cash", "Lucia")});
  ASSERT_EQ(got.size(), 2u);  // the label is gone before anything else
  EXPECT_EQ(text_of(got[0]), "اللقاء عند الرصيف");
  EXPECT_EQ(text_of(got[1]), "أحضر المال.");  // a message keeps its stop
  EXPECT_EQ(*got[1].find("from")->as_string(), speaker::name_in_lang("ar", "Lucia"));
  EXPECT_EQ(*got[1].find("k")->as_string(), "msg");
  EXPECT_EQ(*got[1].find("color")->as_string(), "#112233");
  // Positions are rounded to four decimals: 0.123456 gives 0.1235 and 0.654321 gives 0.6543.
  EXPECT_DOUBLE_EQ(*got[1].find("x")->as_f64(), 0.1235);
  EXPECT_DOUBLE_EQ(*got[1].find("y")->as_f64(), 0.6543);
  EXPECT_EQ(got[1].find("failed")->as_bool(), false);
  EXPECT_TRUE(got[1].find("error")->is_null());
  for (const std::string& asked : script->asked()) EXPECT_EQ(asked.find("Today"), std::string::npos);
}

TEST_F(PhoneChat, EmojiRunsAreTranslatedApartAndLostEmojiComeBack) {
  script->answer("Hi", "مرحبا");
  script->answer("how are you", "كيف حالك");
  // The emoji at the end is asked together with its words. The scripted answer leaves it out, so
  // the 👍 expected below can only have been put back after the translation.
  script->answer("Nice one 👍", "رائع");
  const json::Array got = items({piece("msg", "Hi 😀 how are you"), piece("me", "Nice one 👍")});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(text_of(got[0]), "مرحبا 😀 كيف حالك");
  EXPECT_EQ(text_of(got[1]), "رائع 👍");
  const auto asked = script->asked();
  // Both parts are looked for anywhere in the list, so the check does not depend on the order in
  // which the workers ask.
  EXPECT_NE(std::find(asked.begin(), asked.end(), "Hi"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "how are you"), asked.end());
}

TEST_F(PhoneChat, MemoryAnswersBeforeTheTranslator) {
  hold("Where are you", "أين أنت");
  // a part of a longer remembered line is answered by that line
  hold("Meet me at the pier after dark tonight", "قابلني عند الرصيف بعد حلول الظلام الليلة");
  // The second message is the first seven words of the eight-word line held above. It gets that
  // line's whole translation, the word for "tonight" included.
  const json::Array got = items({piece("msg", "Where are you"), piece("msg", "Meet me at the pier after dark")});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(text_of(got[0]), "أين أنت");
  EXPECT_EQ(text_of(got[1]), "قابلني عند الرصيف بعد حلول الظلام الليلة");
  EXPECT_TRUE(script->asked().empty());
}

TEST_F(PhoneChat, FailuresFailTheReadingOnlyWhenNothingButCardsChanged) {
  // The scripted failure stays in force for all three readings of this test. The two parts of the
  // error are joined as "network error: timed out".
  script->fail("Where are you", base::Error("network error", "timed out"));
  // the card shows its fixed Arabic, but no other item changed: the whole reading fails
  ASSERT_FALSE(run({piece("msg", "Where are you"), piece("card", "Map Pin Expired")}));
  // a contact written in Arabic counts as a change
  ASSERT_TRUE(run({piece("msg", "Where are you"), piece("contact", "Lucia")}));
  script->answer("Hurry up", "أسرع");
  // One translated message is enough to save the reading. The failed piece stays in its place with
  // its English text and its own error.
  const json::Array got = items({piece("msg", "Where are you"), piece("msg", "Hurry up")});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].find("failed")->as_bool(), true);
  EXPECT_EQ(*got[0].find("error")->as_string(), "network error: timed out");
  EXPECT_EQ(text_of(got[0]), "Where are you");
  EXPECT_EQ(text_of(got[1]), "أسرع");
}

TEST_F(PhoneChat, AReadingOfFailuresAndCardsFailsWithTheFirstError) {
  script->fail("Where are you", base::Error("first"));
  script->fail("Come now", base::Error("second"));
  // The card between the two messages does get its fixed text, but that does not count as a
  // change. The error reported is that of the earlier piece.
  auto r = run({piece("msg", "Where are you"), piece("card", "Map Pin Expired"), piece("msg", "Come now")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "first");
}

TEST_F(PhoneChat, TitleFromTheHeader) {
  // The header ends in a comma and a space; the empty name after them is dropped. The ellipsis
  // stays on the second name, which is still looked up without it, and the names are joined with
  // the Arabic comma.
  auto r = run({piece("msg", "Hi")}, "Lucia, Jason…, ");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->find("title")->as_string(),
            speaker::name_in_lang("ar", "Lucia") + "، " + speaker::name_in_lang("ar", "Jason") + "…");
  // For a language other than Arabic the names and the plain comma stay as they were read.
  EXPECT_EQ(engine::phone_chat_title("tr", "Lucia, Jason"), "Lucia, Jason");
  EXPECT_EQ(engine::phone_chat_title("ar", ""), "");
}

TEST_F(PhoneChat, PieceSelection) {
  // What needs no translator: a lone "@" handle, a text without letters, an empty one, a
  // "Locating" card in any case and with any of these stops, and contacts, whose names are written
  // by the speaker rules.
  const struct {
    const char* kind;
    const char* text;
    bool translated;
  } cases[] = {
      {"msg", "Hello", true},          {"msg", "@lucia", false},       {"msg", "12:30 !!", false},
      {"msg", "", false},              {"card", "", false},            {"card", "LOCATING..", false},
      {"card", "...", false},          {"card", "Map Pin Expired", true}, {"card", "Safehouse", true},
      {"contact", "Lucia", false},     {"contact_alone", "Jason", false}, {"note", "New message", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::piece_needs_translation(piece(c.kind, c.text)), c.translated) << c.kind << " " << c.text;
  }
  // Everything before the first letter goes, digits included; a text without a letter gives an
  // empty one.
  EXPECT_EQ(engine::trim_start_non_letters("• 12 New"), "New");
  EXPECT_EQ(engine::trim_start_non_letters("12 !"), "");
  // Outer spaces and case do not matter. For Turkish there is no fixed name, and the contact is
  // then written like any other name.
  EXPECT_EQ(engine::automated_sender_name("ar", "  Automated MACHINE "), "الآلة المؤتمتة");
  EXPECT_EQ(engine::automated_sender_name("tr", "automated machine"), std::nullopt);
}

// A translator whose every call throws, as a broken one would.
class ThrowingTranslator final : public engine::LineTranslator {
 public:
  base::Result<std::vector<memory::Segment>> translate_text(const config::Config&, std::string_view,
                                                            const std::vector<memory::Segment>&,
                                                            const std::vector<std::string>&,
                                                            const engine::StatusCallback&) override {
    // Failures normally come back as a Result. An exception that left a worker's thread would end
    // the whole process, so the worker has to catch it.
    throw std::runtime_error("boom");
  }
  std::vector<memory::Segment> translate_segments(const config::Config&, std::vector<memory::Segment> s,
                                                  const std::vector<memory::Segment>&,
                                                  const engine::StatusCallback&) override {
    return s;
  }
  std::uint64_t lines() const override { return 0; }
  double cost() const override { return 0; }
};

TEST_F(PhoneChat, AWorkerThatThrowsFailsOnlyItsPiece) {
  engine::PhoneChatWork w = work();
  // The first translator made is the throwing one and the next a working one, in turn. Only the
  // message asks for a translation, so it meets the throwing one.
  w.translators = [this]() -> base::Result<std::unique_ptr<engine::LineTranslator>> {
    static std::atomic<int> made{0};
    if (made++ % 2 == 0) return std::unique_ptr<engine::LineTranslator>(std::make_unique<ThrowingTranslator>());
    return std::unique_ptr<engine::LineTranslator>(std::make_unique<qv_test::FakeTranslator>(script));
  };
  auto outcomes = engine::run_scoped_translate({piece("msg", "One"), piece("contact", "Lucia")}, w);
  ASSERT_TRUE(outcomes);
  ASSERT_EQ(outcomes->size(), 2u);
  // Three layers are checked: the outer Result says whether the run as a whole worked, the
  // optional whether this piece was translated at all, and the inner Result how that went. The
  // exception's own text "boom" is replaced by a fixed message.
  ASSERT_TRUE((*outcomes)[0].has_value());
  ASSERT_FALSE(*(*outcomes)[0]);
  EXPECT_EQ((*outcomes)[0]->error().text(), "the translator stopped");
  EXPECT_FALSE((*outcomes)[1].has_value());  // the contact is not translated
}

TEST_F(PhoneChat, AWorkerThatCannotStartFailsTheReadingOnItsChannel) {
  int started = 0;
  // Stands in for the start of a thread. The count is compared before it goes up, so the first
  // worker really starts and the second start throws what std::thread throws when the system has
  // no thread left.
  context->phone.start_thread = [&started](std::function<void()> body) {
    if (started++ == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  auto [sender, receiver] = engine::make_channel<engine::PhoneReply>();
  engine::PhoneChatJob job{settings, std::move(sender), qv_test::fake_translators(script), "",
                           {piece("msg", "One"), piece("msg", "Two"), piece("msg", "Three")},
                           memory, engine::phone_step_readers(), 0.0, {}};
  engine::run_phone_chat_thread(*context, std::move(job));
  std::optional<engine::PhoneReply> reply;
  // The job ran on this thread to its end, so its reply must already be waiting and no timed wait
  // is needed.
  ASSERT_EQ(receiver.try_recv(reply), engine::RecvStatus::Message);
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error().message(), "could not start a translation thread");
  EXPECT_EQ(started, 2);  // no worker after the one that could not start
}

TEST_F(PhoneChat, ThreadAddsTiltAndBox) {
  auto [sender, receiver] = engine::make_channel<engine::PhoneReply>();
  engine::PhoneChatJob job{settings, std::move(sender), qv_test::fake_translators(script), "",
                           {piece("msg", "One")}, memory, engine::phone_step_readers(), -12.25, {0.1, 0.2, 0.3, 0.4}};
  engine::run_phone_chat_thread(*context, std::move(job));
  std::optional<engine::PhoneReply> reply;
  ASSERT_EQ(receiver.try_recv(reply), engine::RecvStatus::Message);
  ASSERT_TRUE(*reply);
  // -12.25 is exact in binary and so a true tie for one decimal; rounding to even would give
  // -12.2.
  EXPECT_DOUBLE_EQ(*(**reply).find("tilt")->as_f64(), -12.3);  // half away from zero
  const json::Array& box = *(**reply).find("box")->as_array();
  ASSERT_EQ(box.size(), 4u);
  EXPECT_DOUBLE_EQ(*box[2].as_f64(), 0.3);
  // a reply end that is gone: the send fails quietly
  auto [s2, r2] = engine::make_channel<engine::PhoneReply>();
  { auto dropped = std::move(r2); }
  engine::PhoneChatJob lost{settings, std::move(s2), qv_test::fake_translators(script), "",
                            {piece("msg", "One")}, memory, engine::phone_step_readers(), 0.0, {}};
  // Nothing is expected after this call: the test passes if it returns without throwing or
  // hanging.
  engine::run_phone_chat_thread(*context, std::move(lost));
}

TEST_F(PhoneChat, LocalEngineUsesOneTranslatorInOrderUnderItsLock) {
  settings.engine = "local";
  int made = 0;
  engine::PhoneChatWork w = work();
  // Shared ownership, because the translator is kept after the reading that made it and goes on
  // writing here.
  auto order_seen = std::make_shared<std::vector<bool>>();  // per call: was the local lock held (seen from outside)
  struct Probing final : engine::LineTranslator {
    Probing(qv_test::FakeTranslator inner, engine::EngineContext& c, std::shared_ptr<std::vector<bool>> seen)
        : inner_(std::move(inner)), c_(c), seen_(std::move(seen)) {}
    base::Result<std::vector<memory::Segment>> translate_text(const config::Config& s, std::string_view t,
                                                              const std::vector<memory::Segment>& p,
                                                              const std::vector<std::string>& i,
                                                              const engine::StatusCallback& cb) override {
      // The lock is tried from another thread because the calling thread may already own it, and a
      // plain mutex must not be tried again by its owner. If the try succeeds, the lock is given
      // back at once so that the probe leaves nothing held.
      auto held = std::async(std::launch::async, [this] {
        const bool free = c_.phone.local.lock.try_lock();
        if (free) c_.phone.local.lock.unlock();
        return !free;
      });
      // Waiting for the probe before translating ties each entry to exactly one call, in call
      // order.
      seen_->push_back(held.get());
      return inner_.translate_text(s, t, p, i, cb);
    }
    std::vector<memory::Segment> translate_segments(const config::Config& s, std::vector<memory::Segment> seg,
                                                    const std::vector<memory::Segment>& p,
                                                    const engine::StatusCallback& cb) override {
      return inner_.translate_segments(s, std::move(seg), p, cb);
    }
    std::uint64_t lines() const override { return inner_.lines(); }
    double cost() const override { return inner_.cost(); }
    qv_test::FakeTranslator inner_;
    engine::EngineContext& c_;
    std::shared_ptr<std::vector<bool>> seen_;
  };
  w.translators = [&]() -> base::Result<std::unique_ptr<engine::LineTranslator>> {
    ++made;
    return std::unique_ptr<engine::LineTranslator>(
        std::make_unique<Probing>(qv_test::FakeTranslator(script), *context, order_seen));
  };
  script->memory = memory;  // every call checks that the memory is free
  // Both readings go through the same work and context. The second must find the translator of the
  // first, which is why only one is made for four messages.
  auto first = engine::translate_phone_chat(w, "", {piece("msg", "One"), piece("msg", "Two"), piece("msg", "Three")});
  auto second = engine::translate_phone_chat(w, "", {piece("msg", "Four")});
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(made, 1);
  // The exact order can be compared here, unlike on the path with several workers: the local path
  // asks one message after another.
  EXPECT_EQ(script->asked(), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
  EXPECT_EQ(*order_seen, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(script->held_while_translating.load(), 0);
}

}  // namespace
