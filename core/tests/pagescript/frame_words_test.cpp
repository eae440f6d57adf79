// The word host functions (`__button_word`, `__tab_word`, `__menu_item_word`, `__similar`) and `__lang` over the
// program's screen words, through page code.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "json/writer.h"
#include "pagescript/calls.h"
#include "screens/word_store.h"
#include "support.h"

namespace pagescript {
namespace {

using testing_support::frame;
using testing_support::load;

// Gives each test a runtime and a word store with lists for one game and language, already
// selected. Tests alter the selection or replace s.words to see what pages then get.
class FrameWords : public ::testing::Test {
 protected:
  testing_support::RoomyLimits roomy;  // before the runtime, which reads the limits
  // The "probe" page calls the raw host functions, which answer JSON as text; "qv" calls the
  // script's wrappers, which answer real values. Expected texts are therefore doubly quoted for
  // the first and plain for the second.
  PageScripts s = load(R"(
    pages.add({ id: 'probe', present(f, a) { return globalThis[a.fn](...a.args); } });
    pages.add({ id: 'qv', present(f, a) { return qv[a.fn](...a.args); } });
  )");
  std::shared_ptr<screens::ScreenWords> words = std::make_shared<screens::ScreenWords>();
  capture::CapturedFrame f = frame(64, 64);

  void SetUp() override {
    // The three lists serve, in order, menu items, buttons and tabs. "Map" has different
    // translations as a button and as a tab, so a lookup in the wrong list shows.
    words->install_words("gta6", "ar", {{"Settings", "الإعدادات"}, {"Map", "الخريطة"}},
                         {{"SELECT", "اختيار"}, {"MAP", "خريطة"}, {"Continue", "متابعة"}, {"Back", "رجوع"}},
                         {{"Map", "الخريطة"}, {"Brief", "موجز"}});
    words->select_words_key("gta6", "ar");
    s.words = words;
  }
  // The answer of one call as compact JSON (a text answer quoted).
  std::string call(const std::string& fn, const json::Value& args, const char* page = "probe") {
    // Building the argument from values leaves the escaping of quotes and Arabic text to the JSON
    // writer.
    json::Value arg = json::Object{{"fn", json::Value(fn)}, {"args", args}};
    return json::to_string(call_page_function(s, page, "present", f, nullptr, arg));
  }
  std::string word(const std::string& fn, const std::string& read) {
    return call(fn, json::Array{json::Value(read)});
  }
};

TEST_F(FrameWords, ButtonWords) {
  struct Case {
    const char* read;
    const char* answer;
  };
  // The answer carries the list's own spelling, not the one read: "Select:" gives "SELECT". No
  // match is the text "null", hence the quotes.
  for (const Case& c : {
           Case{"Select:", R"("[\"SELECT\",\"اختيار\"]")"},   // letters lower-cased on both sides
           Case{"map.", R"("[\"MAP\",\"خريطة\"]")"},           // three letters, exact
           Case{"Mapp", "\"null\""},                           // four letters, not similar enough
           Case{"Contnue", R"("[\"Continue\",\"متابعة\"]")"}, // one letter missing of eight
           Case{"Bak", "\"null\""},                            // three letters match only exactly
           Case{"", "\"null\""},
       }) {
    EXPECT_EQ(word("__button_word", c.read), c.answer) << c.read;
  }
  EXPECT_EQ(word("__button_word", std::string(300, 'a')), "\"null\"");
  EXPECT_EQ(call("buttonWord", json::Array{json::Value("SELECT")}, "qv"), R"(["SELECT","اختيار"])");
}

TEST_F(FrameWords, TabAndMenuWords) {
  // Tab words must match exactly: a change of case or one trailing space already gives no answer.
  EXPECT_EQ(word("__tab_word", "Map"), R"("[\"Map\",\"الخريطة\"]")");
  EXPECT_EQ(word("__tab_word", "MAP"), "\"null\"");
  EXPECT_EQ(word("__tab_word", "Map "), "\"null\"");
  // Menu items tolerate a misreading, here one letter missing out of eight.
  EXPECT_EQ(word("__menu_item_word", "Setings"), R"("[\"Settings\",\"الإعدادات\"]")");
  EXPECT_EQ(word("__menu_item_word", "Quit"), "\"null\"");
  EXPECT_EQ(word("__menu_item_word", std::string(257, 'a')), "\"null\"");
  EXPECT_EQ(call("menuItemWord", json::Array{json::Value("Settings")}, "qv"), R"(["Settings","الإعدادات"])");
}

TEST_F(FrameWords, ListsOfAnotherGameOrLanguageOrNoneAnswerNull) {
  // The installed lists stay in the store, but they belong to another key, so even the exact word
  // "Map" finds nothing.
  words->select_words_key("gta6", "fa");
  for (const char* fn : {"__button_word", "__tab_word", "__menu_item_word"}) EXPECT_EQ(word(fn, "Map"), "\"null\"") << fn;
  words->select_words_key("gta7", "ar");
  for (const char* fn : {"__button_word", "__tab_word", "__menu_item_word"}) EXPECT_EQ(word(fn, "Map"), "\"null\"") << fn;
  // Having no store at all is an ordinary state for a page and answers like an unknown word.
  s.words = nullptr;
  for (const char* fn : {"__button_word", "__tab_word", "__menu_item_word"}) EXPECT_EQ(word(fn, "Map"), "\"null\"") << fn;
}

TEST_F(FrameWords, LanguageBeforeAndAfterTheKeyIsSet) {
  EXPECT_EQ(call("lang", json::Array{}, "qv"), "\"ar\"");
  // A new store has no key selected yet, so the language is empty.
  s.words = std::make_shared<screens::ScreenWords>();
  EXPECT_EQ(call("lang", json::Array{}, "qv"), "\"\"");
  s.words = nullptr;
  EXPECT_EQ(call("lang", json::Array{}, "qv"), "\"\"");
}

TEST_F(FrameWords, Similar) {
  struct Case {
    std::string a, b;
    bool similar;
  };
  // Case is ignored and one missing letter of eight is accepted, but two are too many. An empty
  // text resembles nothing, not even another empty one, and equal texts of 5000 letters are
  // refused for their length.
  for (const Case& c : {Case{"Continue", "Contnue", true}, Case{"Continue", "CONTINUE", true},
                        Case{"Continue", "", false}, Case{"", "", false}, Case{"Continue", "Contin", false},
                        Case{std::string(5000, 'a'), std::string(5000, 'a'), false}}) {
    EXPECT_EQ(call("similar", json::Array{json::Value(c.a), json::Value(c.b)}, "qv"), c.similar ? "true" : "false")
        << c.a.substr(0, 20) << " / " << c.b.substr(0, 20);
  }
}

}  // namespace
}  // namespace pagescript
