#pragma once
// The Xbox player window: Microsoft's web player in a window of its own ("xbox", titled "Xbox — Tesmir"), which the
// capture reads by its title. Its link rules: the service's own addresses load in the window, any other web link
// opens in the user's browser, and links of other schemes go nowhere.
//
//   if (auto r = video_source::open_xbox_player(*shell, data_folder, ctx->services); !r) reply(r.error().text());

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "lib/context.h"
#include "folders/folders.h"
#include "shell/shell.h"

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

inline constexpr std::string_view kXboxPlayerLabel = "xbox";
inline constexpr std::string_view kXboxPlayerTitle = "Xbox — Tesmir";

// Whether the player window may show an address itself: "about:", "data:" and "blob:" addresses, and https addresses
// whose host is one of `domains` or ends with "." and one of them (compared without case). No host, http and any
// other scheme: no.
bool is_xbox_player_domain(std::string_view address, std::span<const std::string> domains);

// The script run at the start of every frame of the player window, before the page's own: the page always reads
// itself as shown and focused (document.hidden false, visibilityState "visible"), and listeners of the page never
// see "visibilitychange", "blur" or "pagehide" aimed at the window or the document (an element's blur still comes).
// So the player keeps playing while its window is covered, minimised or unfocused.
std::string_view player_visibility_script();

// The web engine features the player window switches so that it keeps running and playing while it is hidden,
// minimised or covered, and starts media without a gesture (WebKitGTK's counterparts of the player's browser
// switches), each with the value it is given: the timer throttling of hidden pages and of busy timers, the suspension
// of hidden pages' animations and the process suppression of hidden pages off; media stopped on hiding, the
// visibility asked for playing sound and the gestures asked for media off. The engine has nothing for occlusion
// detection (it takes a window for hidden only when it is unmapped or minimised).
std::span<const std::pair<std::string_view, bool>> player_engine_features();

// Shows the player window when it exists (restored from minimised, shown and focused; the outcome of each step is
// not looked at), else makes it on the services' start page: 1280 × 760 (at least 640 × 400), web data in "xbox-web"
// of the data folder, the visibility script, media allowed to play by themselves, the engine features above (one the
// installed engine lacks is skipped with an "[xbox] …" line on standard error and in the log), and the link rules
// above over the services' player domains. A start page that does not parse gives the URL parser's text; a window that cannot be
// made, the shell's. An open that finds the window made by another open meanwhile shows that one.
base::Status open_xbox_player(shell::Shell& sh, const std::filesystem::path& data_folder,
                              const xbox::ServiceSettings& services, const app::Launcher& launch = app::spawn_detached);

}  // namespace video_source
