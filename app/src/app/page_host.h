// The shell's side of the stream-recording page server: the embedded web interface as its assets, and the one origin
// under which the shell serves the program's own pages (its custom scheme; this shell has no plain-HTTP or HTTPS form).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obs_page/server.h"

namespace app {

class ShellPageHost : public obs_page::PageHost {
 public:
  std::optional<obs_page::Asset> asset(std::string_view name) const override;
  std::vector<std::string> origins() const override;
};

}  // namespace app
