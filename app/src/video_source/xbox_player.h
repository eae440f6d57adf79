#pragma once
// The link rules of the Xbox player window: the service's own addresses load in the window, any other web link opens
// in the user's browser, and links of other schemes go nowhere.

#include <functional>
#include <string>
#include <string_view>

#include "main/folders.h"

namespace video_source {

// Whether the player window may load an address itself (video_source::is_xbox_player_domain once it is built).
using PlayerDomainRule = std::function<bool(std::string_view address)>;

// Whether to load an address the player window is about to open. An address the rule refuses is handed to the
// browser when it is http or https (any other scheme, such as files, programs or protocol handlers, is dropped) and
// refused; a browser that cannot be started is not reported.
bool xbox_player_navigation(const std::string& address, const PlayerDomainRule& allowed,
                            const app::Launcher& launch = app::spawn_detached);

enum class NewWindow { Allow, Deny };
// The same rule for a new window the player page asks for (its window features are not looked at).
NewWindow xbox_player_new_window(const std::string& address, const PlayerDomainRule& allowed,
                                 const app::Launcher& launch = app::spawn_detached);

}  // namespace video_source
