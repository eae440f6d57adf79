#include "app/page_host.h"

#include "webview/shell.h"
#include "web_assets/assets.h"

namespace app {

std::optional<obs_page::Asset> ShellPageHost::asset(std::string_view name) const {
  // Only the packed table is looked up: a name never reaches the file system.
  auto a = web_assets::find(name);
  if (!a) return std::nullopt;
  return obs_page::Asset{*a->bytes, std::string(a->type)};
}

std::vector<std::string> ShellPageHost::origins() const { return {std::string(shell::kAppOrigin)}; }

}  // namespace app
