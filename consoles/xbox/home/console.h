// One console of the account's console list, as the streaming service names it, and the forms in which the list
// reaches the web interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "xbox/lib/error.h"

namespace xbox::home {

struct HomeConsole {
  std::string id;     // "serverId"
  std::string name;   // "deviceName" ("Xbox" when the service gives none)
  std::string kind;   // "consoleType"
  std::string power;  // "powerState"

  // Whether the console must be woken first: its power state is "off" or "connectedstandby", in any ASCII case.
  bool is_asleep() const;
  friend bool operator==(const HomeConsole&, const HomeConsole&) = default;
};

const json::Record<HomeConsole>& json_record(const HomeConsole*);

// {"id","name","kind","power"} compact; and the xbox_consoles reply, the compact array in list order ("[]" empty).
std::string console_entry_to_json(const HomeConsole& c);
std::string console_list_to_json(const std::vector<HomeConsole>& list);

// The consoles of a console-list answer: "results" in order, entries without a string "serverId" skipped; no
// "results" array is an empty list. Text that is not JSON is "unexpected answer: …".
Result<std::vector<HomeConsole>> parse_console_list(std::string_view text);

}  // namespace xbox::home
