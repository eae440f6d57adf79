#include "xbox/home/console.h"

#include "json/reader.h"
#include "xbox/lib/request.h"
#include "text/text.h"

namespace xbox::home {

bool HomeConsole::is_asleep() const {
  return text::ascii_iequals(power, "off") || text::ascii_iequals(power, "connectedstandby");
}

const json::Record<HomeConsole>& json_record(const HomeConsole*) {
  static const json::Record<HomeConsole> r = json::Record<HomeConsole>("HomeConsole")
                                                 .field("id", &HomeConsole::id)
                                                 .field("name", &HomeConsole::name)
                                                 .field("kind", &HomeConsole::kind)
                                                 .field("power", &HomeConsole::power);
  return r;
}

std::string console_entry_to_json(const HomeConsole& c) { return json::to_text(c); }

std::string console_list_to_json(const std::vector<HomeConsole>& list) { return json::to_text(list); }

Result<std::vector<HomeConsole>> parse_console_list(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return lib::unexpected_answer(doc.error());
  std::vector<HomeConsole> out;
  const json::Value* results = doc->find("results");
  if (results == nullptr || !results->is_array()) return out;
  auto text_of = [](const json::Value& e, std::string_view key, std::string fallback) {
    const json::Value* v = e.find(key);
    return v != nullptr && v->is_string() ? v->str() : fallback;
  };
  for (const json::Value& e : results->arr()) {
    const json::Value* id = e.find("serverId");
    if (id == nullptr || !id->is_string()) continue;
    out.push_back(HomeConsole{id->str(), text_of(e, "deviceName", "Xbox"), text_of(e, "consoleType", ""),
                              text_of(e, "powerState", "")});
  }
  return out;
}

}  // namespace xbox::home
