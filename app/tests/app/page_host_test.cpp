#include "app/page_host.h"

#include <gtest/gtest.h>

namespace {

TEST(ShellPageHost, AssetsComeOnlyFromThePackedTable) {
  app::ShellPageHost host;
  auto index = host.asset("index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->type.substr(0, 9), "text/html");
  EXPECT_NE(index->bytes.find("<"), std::string::npos);
  // "x/../index.html" would lead to a name that exists, but names are looked up as written and not
  // resolved as paths.
  for (const char* name : {"", "no-such-file.js", "../CMakeLists.txt", "ui/index.html", "/etc/passwd", "x/../index.html"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(host.asset(name));
  }
  EXPECT_EQ(host.origins(), std::vector<std::string>{"quorvel://app"});
}

}  // namespace
