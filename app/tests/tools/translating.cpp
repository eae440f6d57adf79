/*
 * Answers translation requests out of a map through a scripted HTTP server, and writes settings
 * files whose libre_url leads to such a server. The handler installed by the constructor turns a
 * request's "q" into a list of translations, and asked() later reads the texts back from the
 * requests the server recorded, so no separate log is kept. with_translation joins the two halves:
 * it takes the shared service's origin, has translating_appdata write a config.json around it, and
 * passes the new folder on as APPDATA. The test process must have APPDATA set itself, since new
 * folders are made beneath it.
 */
#include "translating.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "json/reader.h"
#include "json/writer.h"

namespace tools_fixture {

std::string unknown_answer(const std::string& text) { return "\u00AB" + text + "\u00BB"; }

DictionaryService::DictionaryService(std::map<std::string, std::string> dictionary, bool refusing) {
  // The map is moved into the handler, which owns it from here on and reads it on every request.
  server_.handle([dictionary = std::move(dictionary), refusing](const test_support::Recorded& r) {
    if (refusing || r.path != "/translate") return test_support::Reply{.status = 500, .body = "{\"error\":\"no\"}"};
    auto body = json::parse(r.body);
    if (!body) return test_support::Reply{.status = 400, .body = "{\"error\":\"bad body\"}"};
    json::Value out = json::Value::array();
    const json::Value& q = (*body)["q"];
    std::vector<std::string> texts;
    if (q.is_string()) texts.push_back(q.str());
    if (const json::Array* list = q.as_array()) {
      // An element that is not a string becomes "" instead of being dropped, so answers keep the
      // positions of their questions: with an empty dictionary, ["a", 5] gives «a» and «».
      for (const json::Value& v : *list) texts.push_back(v.is_string() ? v.str() : "");
    }
    for (const std::string& t : texts) {
      const auto it = dictionary.find(t);
      out.push_back(json::Value(it == dictionary.end() ? unknown_answer(t) : it->second));
    }
    json::Value reply = json::Value::object();
    // The reply holds an array even when "q" was a single string.
    reply["translatedText"] = std::move(out);
    return test_support::Reply{.headers = {{"Content-Type", "application/json"}}, .body = json::to_string(reply)};
  });
}

std::vector<std::string> DictionaryService::asked() const {
  std::vector<std::string> out;
  for (const auto& r : server_.requests()) {
    auto body = json::parse(r.body);
    // Unreadable bodies are passed over. Neither the path nor the answer given is looked at, so
    // texts sent to a refusing service are listed too.
    if (!body) continue;
    const json::Value& q = (*body)["q"];
    if (q.is_string()) out.push_back(q.str());
    if (const json::Array* list = q.as_array()) {
      for (const json::Value& v : *list) out.push_back(v.is_string() ? v.str() : "");
    }
  }
  return out;
}

std::filesystem::path translating_appdata(const std::string& name, const std::string& libre_url,
                                          const std::string& lang, const std::string& members) {
  const std::filesystem::path appdata = std::filesystem::path(std::getenv("APPDATA")) / name;
  std::filesystem::create_directories(appdata / "com.tesmir.pc");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the path is returned. The address and language are quoted as JSON; `members` goes in as it
  // stands.
  std::ofstream(appdata / "com.tesmir.pc" / "config.json")
      << R"({"defaults_version": 9, "engine": "libre", "libre_url": )" << json::to_string(json::Value(libre_url))
      << R"(, "target_lang": )" << json::to_string(json::Value(lang)) << members << "}";
  return appdata;
}

std::string dead_service_url() {
  // A port that was just free and is closed again: connections are refused at once.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets bind choose a free one; getsockname then reads back which it
  // was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

}  // namespace tools_fixture

namespace tools_fixture {

std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> out;
  std::istringstream in(output);
  // A final line break adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives
  // "a", "" and "b".
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

DictionaryService& shared_service() {
  static DictionaryService* service = new DictionaryService();  // left running until the program ends
  return *service;
}

std::map<std::string, std::string> with_translation(std::map<std::string, std::string> env) {
  // The folder name is fixed, so repeated calls rewrite the same settings with the same address.
  if (!env.contains("APPDATA")) env["APPDATA"] = translating_appdata("translating", shared_service().origin()).string();
  return env;
}

}  // namespace tools_fixture
