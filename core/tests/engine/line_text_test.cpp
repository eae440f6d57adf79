#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/line_text.h"

namespace {

// Speaker tests as a test script sets them.
struct ScriptedSpeakers : engine::SpeakerSeam {
  // The transparent comparator lets find and count take a string_view without building a string
  // first.
  std::map<std::string, engine::LanguageTag, std::less<>> tags;
  std::set<std::string, std::less<>> names;
  mutable std::vector<std::string> asked;  // the words is_known_name was asked

  std::optional<engine::LanguageTag> split_language_tag(std::string_view line) const override {
    auto it = tags.find(line);
    if (it == tags.end()) return std::nullopt;
    return it->second;
  }
  bool is_known_name(std::string_view word) const override {
    // Logged before the answer is known, so a refused word shows up too: "Marcus" is recorded
    // although the result is false.
    asked.emplace_back(word);
    return names.count(word) > 0;
  }
};

TEST(NameLine, TellsNamesFromSpokenLines) {
  ScriptedSpeakers speakers;
  speakers.names = {"Lucia", "Jason", "Élodie"};
  // Tags match on the whole line. Both lines below carry a tag, yet only the one of kind Language
  // makes a name line; kind Name gives false, and in neither case is is_known_name asked.
  speakers.tags["In Spanish: Hola amigo"] = {engine::LanguageTag::Kind::Language, "Spanish", "Hola amigo"};
  speakers.tags["cal: hola"] = {engine::LanguageTag::Kind::Name, "Cal", "Hola"};
  struct Case {
    const char* text;
    bool name_line;
    const char* asked;  // the word handed to is_known_name, "" when it is not asked
  };
  // A word is asked about only if it starts with a capital and loses at least one closing mark.
  // "Lucia.';,?" sheds all five marks and asks for "Lucia", while "Lucia" sheds none and is
  // refused without a question. Leading blanks are skipped, and a blank or tab ends the word.
  const Case cases[] = {
      {"Lucia.", true, "Lucia"},
      {"Lucia", false, ""},          // nothing to strip
      {"lucia.", false, ""},         // not upper case
      {".", false, ""},              // nothing left
      {"Lucia?", true, "Lucia"},
      {"Lucia•", true, "Lucia"},
      {"Lucia.';,?", true, "Lucia"},
      {"Jason, get in the car", true, "Jason"},
      {"  Jason;\tgo", true, "Jason"},
      {"Marcus. Get in", false, "Marcus"},  // not a known name
      {"Élodie.", true, "Élodie"},
      {"élodie.", false, ""},
      {"Lucia:", true, ""},   // a leading name with its colon
      {"lucia:", false, ""},  // no leading name, and a colon is not stripped
      {"", false, ""},
      {"   ", false, ""},
      {"JASON: Get in the car", true, ""},  // a leading capitals name
      {"BAE LUXE: Hey", true, ""},
      {"In Spanish: Hola amigo", true, ""},  // a spoken-language tag
      {"cal: hola", false, ""},              // a name before a colon is no language tag
  };
  for (const auto& c : cases) {
    speakers.asked.clear();
    EXPECT_EQ(engine::is_name_line(c.text, speakers), c.name_line) << c.text;
    // An empty expectation becomes an empty list, so a needless question fails the case just as a
    // wrong word does.
    const std::vector<std::string> asked =
        *c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{};
    EXPECT_EQ(speakers.asked, asked) << c.text;
  }
}

// The overload without a seam uses the program's own names and tags, so these rows depend on its
// built-in data.
TEST(NameLine, TheProgramsSpeakerFunctions) {
  const struct {
    const char* text;
    bool name_line;
  } cases[] = {
      {"Lucia.", true},                 // a built-in name
      {"Bank Manager.", false},         // only the first word is asked
      {"Actor, over here", true},       // a name of the name list
      {"Marcus. Get in", false},
      {"in spanlsh: Hola amigo", true},  // a misread language tag
      {"jason: hola", false},           // a name before a colon is no language tag
      {"LUCIA: Get in", true},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::is_name_line(c.text), c.name_line) << c.text;
}

TEST(FindInLine, KeepsWhatPrecedesTheLastOccurrence) {
  struct Case {
    const char* line;
    const char* part;
    const char* replacement;
    const char* out;
  };
  // Whatever follows the match is dropped: in "Go. Go. Now" the last "Go." starts at 4, so "Go. "
  // stays, "X" is added and " Now" is lost. An empty part needs its own rule, since a search from
  // the end would match it behind the last character and keep the whole line.
  const Case cases[] = {
      {"[Lucia] Get in", "Get in", "T", "[Lucia] T"},
      {"Go. Go. Now", "Go.", "X", "Go. X"},  // twice: everything before the second
      {"Get in", "Get in", "T", "T"},
      {"Hello there", "Bye", "R", "R"},  // absent
      {"Hello there", "", "R", "R"},     // empty part
      {"JASON: Get in", "Get in", "", "JASON: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::find_in_line(c.line, c.part, c.replacement), c.out) << c.line << " / " << c.part;
  }
}

// A context that records what it was asked.
struct Recorder {
  std::map<std::string, std::string, std::less<>> cache;
  std::map<std::string, std::string> known;  // what lookup finds
  std::vector<std::string> calls;
  // Declared after the cache it refers to; entries put into the cache later are seen through it.
  // The callbacks hold this, so a copied or moved Recorder would still write into the old one.
  engine::LayoutTextContext context{cache,
                                    [this](const std::string& t) -> std::optional<std::string> {
                                      calls.push_back("lookup " + t);
                                      auto it = known.find(t);
                                      if (it == known.end()) return std::nullopt;
                                      return it->second;
                                    },
                                    [this](const std::string& t) { calls.push_back("request " + t); }};
};

// The key is the text with its capitals lowered after each word's first letter, unless the text
// already has a lower-case letter. The cache is tried with the key, then lookup with the text,
// then lookup with the key if that differs, and last the key is requested.
TEST(CollapseSpaces, CacheThenLookupThenRequest) {
  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, std::string, std::less<>> cache;
    std::map<std::string, std::string> known;
    std::optional<std::string> answer;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"capitals: the text, then its key", "PAUSE", {}, {}, std::nullopt,
       {"lookup PAUSE", "lookup Pause", "request Pause"}},
      {"a text with lower case is its own key", "Pause", {}, {}, std::nullopt, {"lookup Pause", "request Pause"}},
      {"a cache hit asks nothing", "PAUSE", {{"Pause", "إيقاف"}}, {}, "إيقاف", {}},
      {"the cache is keyed by the key", "PAUSE", {{"PAUSE", "x"}}, {}, std::nullopt,
       {"lookup PAUSE", "lookup Pause", "request Pause"}},
      {"found under the text", "PAUSE", {}, {{"PAUSE", "إيقاف"}}, "إيقاف", {"lookup PAUSE"}},
      {"found under the key", "PAUSE", {}, {{"Pause", "إيقاف"}}, "إيقاف", {"lookup PAUSE", "lookup Pause"}},
      {"runs of blanks stay", "PRESS  START", {}, {}, std::nullopt,
       {"lookup PRESS  START", "lookup Press  Start", "request Press  Start"}},
      {"full case mapping", "ÉCRAN TITRE", {}, {}, std::nullopt,
       {"lookup ÉCRAN TITRE", "lookup Écran Titre", "request Écran Titre"}},
      {"a lower-case letter above U+00A9 counts", "PAUSé", {}, {}, std::nullopt, {"lookup PAUSé", "request PAUSé"}},
      {"no letters: the key is the text", "12 / 40", {}, {}, std::nullopt, {"lookup 12 / 40", "request 12 / 40"}},
      {"edge blanks stay", " OK ", {}, {}, std::nullopt, {"lookup  OK ", "lookup  Ok ", "request  Ok "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    r.cache = c.cache;
    r.known = c.known;
    EXPECT_EQ(engine::collapse_spaces(r.context, c.text), c.answer);
    EXPECT_EQ(r.calls, c.calls);
    // The pending mark must be up exactly when the last call was a request; rfind from position 0
    // tests for the prefix.
    EXPECT_EQ(r.context.pending, !c.calls.empty() && c.calls.back().rfind("request ", 0) == 0);
  }
}

// "OPTIONS" is requested and raises the mark, and the later cache hit for "PAUSE" must not lower
// it. One context can thus serve several texts and still tell that one of them is waiting.
TEST(CollapseSpaces, AHitLeavesAnEarlierPendingMarkRaised) {
  Recorder r;
  r.cache = {{"Pause", "إيقاف"}};
  EXPECT_EQ(engine::collapse_spaces(r.context, "OPTIONS"), std::nullopt);
  EXPECT_TRUE(r.context.pending);
  EXPECT_EQ(engine::collapse_spaces(r.context, "PAUSE"), "إيقاف");
  EXPECT_TRUE(r.context.pending);
}

}  // namespace
