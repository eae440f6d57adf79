/*
 * Runs each address through both link handlers, for navigation and for new windows, with a stub
 * launcher that records the command instead of starting a program.
 */
#include "video_source/xbox_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace video_source {
namespace {

TEST(XboxPlayerLinks, AllowedLoadsOtherWebLinksGoToTheBrowserOtherSchemesNowhere) {
  // The slash after the host belongs to the prefix; without it a longer host name that merely
  // begins the same way would match too.
  const PlayerDomainRule allowed = [](std::string_view a) { return a.starts_with("https://www.xbox.com/"); };
  struct Case {
    std::string address;
    bool loads;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://www.xbox.com/play", true, false},
      {"https://example.org/help", false, true},
      {"http://example.org/", false, true},
      {"file:///etc/passwd", false, false},
      {"ms-settings:privacy", false, false},
      {"javascript:alert(1)", false, false},
      {"/usr/bin/xterm", false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> calls;
    const app::Launcher stub = [&](const std::string& program, const std::vector<std::string>& args) {
      std::vector<std::string> call{program};
      call.insert(call.end(), args.begin(), args.end());
      calls.push_back(call);
      return true;
    };
    EXPECT_EQ(xbox_player_navigation(c.address, allowed, stub), c.loads) << c.address;
    EXPECT_EQ(xbox_player_new_window(c.address, allowed, stub), c.loads ? NewWindow::Allow : NewWindow::Deny)
        << c.address;
    if (c.opened) {
      // Two equal calls, one from each handler. Comparing whole argument lists also proves that
      // the address arrives unchanged as a single argument.
      EXPECT_EQ(calls, (std::vector<std::vector<std::string>>(2, {"xdg-open", c.address}))) << c.address;
    } else {
      EXPECT_TRUE(calls.empty()) << c.address;
    }
  }
}

}  // namespace
}  // namespace video_source
