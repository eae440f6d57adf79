#pragma once
// The game's own chat system lines on the phone ("New messages", "Anna left the group"), and the name that some of
// them carry.

#include <string>
#include <string_view>

namespace phone_read {

struct SystemLine {
  enum class Kind { none, fixed, named };
  Kind kind = Kind::none;
  std::string name;  // for a named line: the name as written
  bool operator==(const SystemLine&) const = default;
};

SystemLine system_line_kind(std::string_view text);

}  // namespace phone_read
