#include "video_source/xbox_player.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>

#include "capture/log_ring.h"
#include "capture/status_lines.h"
#include "http/client.h"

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

namespace {

// The scheme of an address (the letters before its first ":"), lower-cased; "" when it has none.
std::string scheme_of(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(address.substr(0, colon));
  for (char& ch : scheme) {
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.')) return {};
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return scheme;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

bool is_xbox_player_domain(std::string_view address, std::span<const std::string> domains) {
  const std::string scheme = scheme_of(address);
  if (scheme == "about" || scheme == "data" || scheme == "blob") return true;
  if (scheme != "https") return false;
  const auto parts = http::parse_url(address);
  if (!parts || parts->scheme != "https" || parts->host.empty()) return false;
  const std::string host = lower(parts->host);
  return std::any_of(domains.begin(), domains.end(), [&](const std::string& d) {
    const std::string domain = lower(d);
    if (domain.empty()) return false;
    if (host == domain) return true;
    return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
  });
}

std::string_view player_visibility_script() {
  return R"JS((() => {
  try {
    const proto = Document.prototype;
    Object.defineProperty(proto, 'hidden', { configurable: true, get() { return false; } });
    Object.defineProperty(proto, 'visibilityState', { configurable: true, get() { return 'visible'; } });
    const stop = (e) => {
      if (e.target === window || e.target === document) e.stopImmediatePropagation();
    };
    for (const target of [window, document]) {
      for (const type of ['visibilitychange', 'blur', 'pagehide']) target.addEventListener(type, stop, true);
    }
  } catch (e) {}
})();
)JS";
}

std::span<const std::pair<std::string_view, bool>> player_engine_features() {
  static constexpr std::pair<std::string_view, bool> kFeatures[] = {
      // no background timer throttling
      {"HiddenPageDOMTimerThrottling", false},
      {"HiddenPageDOMTimerThrottlingAutoIncreases", false},
      {"DOMTimersThrottling", false},
      // no backgrounding of a hidden or covered window
      {"HiddenPageCSSAnimationSuspension", false},
      {"PageVisibilityBasedProcessSuppression", false},
      {"InterruptAudioOnPageVisibilityChange", false},
      {"InterruptVideoOnPageVisibilityChange", false},
      {"RequiresPageVisibilityToPlayAudio", false},
      // autoplay without a gesture (beside the window's autoplay policy)
      {"RequiresUserGestureForMediaPlayback", false},
      {"RequiresUserGestureForAudioPlayback", false},
      {"RequiresUserGestureForVideoPlayback", false},
      {"RequiresUserGestureToLoadVideo", false},
      {"InvisibleAutoplayNotPermitted", false},
  };
  return kFeatures;
}

base::Status open_xbox_player(shell::Shell& sh, const std::filesystem::path& data_folder,
                              const xbox::ServiceSettings& services, const app::Launcher& launch) {
  const std::string label(kXboxPlayerLabel);
  const auto bring_back = [&sh, &label]() -> base::Status {
    (void)sh.unminimize(label);
    (void)sh.show(label);
    (void)sh.focus(label);
    return {};
  };
  if (sh.exists(label)) return bring_back();
  if (auto parsed = http::parse_url(services.player_start_page); !parsed) return parsed.error();
  auto domains = std::make_shared<const std::vector<std::string>>(services.player_domains);
  const PlayerDomainRule allowed = [domains](std::string_view a) { return is_xbox_player_domain(a, *domains); };
  shell::WindowOptions w = shell::outside_page_window(label, services.player_start_page, std::string(kXboxPlayerTitle),
                                                      1280, 760);
  w.min_width = 640;
  w.min_height = 400;
  w.init_script = std::string(player_visibility_script());
  w.init_script_all_frames = true;
  w.autoplay = true;
  w.data_folder = data_folder / "xbox-web";
  for (const auto& [identifier, enabled] : player_engine_features()) w.engine_features.emplace_back(identifier, enabled);
  w.on_missing_feature = [](const std::string& identifier) {
    const std::string line = "the player window's web engine has no feature " + identifier + "; it is left as it is";
    capture::print_xbox_line(line);
    capture::push_log_line("[xbox] " + line);
  };
  w.allowed_page = [allowed](const std::string& a) { return allowed(a); };
  w.on_navigation = [allowed, launch](const std::string& a) { return xbox_player_navigation(a, allowed, launch); };
  w.on_new_window = [allowed, launch](const std::string& a) {
    return xbox_player_new_window(a, allowed, launch) == NewWindow::Allow;
  };
  auto made = sh.create_window(w);
  // Two opens close together (a double click) both find no window; the one that loses the race to make it brings
  // back the window the other made instead of failing.
  if (!made && sh.exists(label)) return bring_back();
  return made;
}

}  // namespace video_source
