#include "video_source/xbox_player.h"

namespace video_source {

bool xbox_player_navigation(const std::string& address, const PlayerDomainRule& allowed, const app::Launcher& launch) {
  if (allowed && allowed(address)) return true;
  (void)app::shell_open(address, launch);  // http and https only
  return false;
}

NewWindow xbox_player_new_window(const std::string& address, const PlayerDomainRule& allowed,
                                 const app::Launcher& launch) {
  return xbox_player_navigation(address, allowed, launch) ? NewWindow::Allow : NewWindow::Deny;
}

}  // namespace video_source
