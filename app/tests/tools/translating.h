#pragma once
// Translation for the tools' tests, never over the network: a LibreTranslate stand-in on a loopback address that
// answers from a fixed dictionary, and data folders whose settings file sends the translation there.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/http_server/server.h"

namespace tools_fixture {

// Answers each text from the dictionary, and any other text as itself between « and ». A refusing service answers
// every request with status 500.
class DictionaryService {
 public:
  explicit DictionaryService(std::map<std::string, std::string> dictionary = {}, bool refusing = false);
  std::string origin() const { return server_.origin(); }
  // The texts asked so far, in order.
  std::vector<std::string> asked() const;

 private:
  test_support::ScriptedServer server_;
};

// The answer the stand-in gives for a text it does not know.
std::string unknown_answer(const std::string& text);

// A data folder's parent (to be named by APPDATA) under the test's own APPDATA, with "com.tesmir.pc/config.json"
// holding the engine "libre" at `libre_url`, the target language `lang` and the further top-level `members` (JSON
// members with a leading comma, or empty).
std::filesystem::path translating_appdata(const std::string& name, const std::string& libre_url,
                                          const std::string& lang = "nl", const std::string& members = "");

// A LibreTranslate address where nothing answers.
std::string dead_service_url();

}  // namespace tools_fixture

namespace tools_fixture {

// The lines of a program's output, without their line breaks.
std::vector<std::string> lines_of(const std::string& output);

// The stand-in shared by the runs of a test program (an empty dictionary).
DictionaryService& shared_service();

// The environment of a run whose translation goes to the shared stand-in: `env` with APPDATA naming a data folder
// whose settings send the translation there (target language "nl"), unless `env` names an APPDATA of its own.
std::map<std::string, std::string> with_translation(std::map<std::string, std::string> env = {});

}  // namespace tools_fixture
