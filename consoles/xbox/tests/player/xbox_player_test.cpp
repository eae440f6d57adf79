#include "xbox/player/xbox_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace video_source {
namespace {

TEST(XboxPlayerLinks, AllowedLoadsOtherWebLinksGoToTheBrowserOtherSchemesNowhere) {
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
    const desktop::Launcher stub = [&](const std::string& program, const std::vector<std::string>& args) {
      std::vector<std::string> call{program};
      call.insert(call.end(), args.begin(), args.end());
      calls.push_back(call);
      return true;
    };
    EXPECT_EQ(xbox_player_navigation(c.address, allowed, stub), c.loads) << c.address;
    EXPECT_EQ(xbox_player_new_window(c.address, allowed, stub), c.loads ? NewWindow::Allow : NewWindow::Deny)
        << c.address;
    if (c.opened) {
      EXPECT_EQ(calls, (std::vector<std::vector<std::string>>(2, {"xdg-open", c.address}))) << c.address;
    } else {
      EXPECT_TRUE(calls.empty()) << c.address;
    }
  }
}


TEST(XboxPlayerDomain, TheListedDomainsAndTheirSubdomainsOverHttpsAndThePagesOwnSchemes) {
  const std::vector<std::string> domains = {"xbox.test", "Live.test"};
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      // the page's own documents and media
      {"about:blank", true},
      {"ABOUT:srcdoc", true},
      {"data:text/html,<p>x</p>", true},
      {"blob:https://www.xbox.test/5b1c-77", true},
      // https on a listed domain, or any name under it; case ignored either side
      {"https://xbox.test/play", true},
      {"https://www.xbox.test/remoteplay", true},
      {"https://a.b.LIVE.test:8443/x?y", true},
      {"HTTPS://live.test", true},
      // a name that only ends with the same letters is another domain
      {"https://evilxbox.test/", false},
      {"https://xbox.test.example/", false},
      // plain http on a listed domain, no host, and other schemes
      {"http://www.xbox.test/", false},
      {"https:///remoteplay", false},
      {"https://", false},
      {"file:///home/user/xbox.test", false},
      {"javascript:location='https://xbox.test'", false},
      {"ms-xbl-12345://xbox.test", false},
      {"xbox.test/play", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_xbox_player_domain(c.address, domains), c.allowed) << c.address;
  // An empty list (the build's default) leaves only the page's own schemes.
  EXPECT_FALSE(is_xbox_player_domain("https://www.xbox.test/", {}));
  EXPECT_TRUE(is_xbox_player_domain("about:blank", {}));
}

}  // namespace
}  // namespace video_source
