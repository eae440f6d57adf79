#pragma once
// The error of a developer tool: its message and the causes below it (an I/O error, a decoder's or recogniser's
// text). Printed as the message and each cause in turn, joined by ": ".

#include <optional>
#include <string>
#include <vector>

namespace app {

struct ToolError {
  std::string message;
  std::vector<std::string> causes;

  ToolError() = default;
  explicit ToolError(std::string m, std::vector<std::string> c = {}) : message(std::move(m)), causes(std::move(c)) {}

  // The message and each cause, joined by ": ".
  std::string text() const {
    std::string out = message;
    for (const auto& c : causes) out += ": " + c;
    return out;
  }
};

// What a tool returns: none on success, else its error.
using ToolStatus = std::optional<ToolError>;

}  // namespace app
