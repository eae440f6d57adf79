// The map window on a shell that records what it is asked: an existing window comes forward, a new one gets the
// label, page, title and sizes of the map window, and a failed creation gives its error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webview/shell.h"
#include "shell_support/recording_shell.h"
#include "tesmir_map/tesmir_map.h"

namespace {

using test_support::RecordingShell;

TEST(MapWindow, ANewWindowHasTheMapsLabelPageTitleAndSizes) {
  RecordingShell sh;
  ASSERT_TRUE(tesmir_map::open_window(sh).ok());
  ASSERT_EQ(sh.created().size(), 1u);
  const shell::WindowOptions o = sh.created()[0];
  EXPECT_EQ(o.label, "tesmir-map");
  EXPECT_EQ(o.page, "tsmap://localhost/index.html");
  EXPECT_EQ(o.title, "نقشهٔ بازی‌های تسمیر");
  EXPECT_EQ(o.width, 1200);
  EXPECT_EQ(o.height, 820);
  EXPECT_EQ(o.min_width, 600);
  EXPECT_EQ(o.min_height, 480);
  EXPECT_FALSE(o.hidden);

  (void)sh.destroy("tesmir-map");  // closed by the user
  sh.create_fails = true;
  const base::Status st = tesmir_map::open_window(sh);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "window creation failed: no display");
}

TEST(MapWindow, ABuildWithoutTheAccountServiceTellsTheMapPage) {
  // The page words a refused map for that build (as the pane's frame is told), not as a sign-in gone stale.
  RecordingShell sh;
  ASSERT_TRUE(tesmir_map::open_window(sh, false).ok());
  ASSERT_EQ(sh.created().size(), 1u);
  EXPECT_EQ(sh.created()[0].page, "tsmap://localhost/index.html?account=none");
}

TEST(MapWindow, AnExistingWindowComesForwardWhateverFails) {
  RecordingShell sh;
  sh.add_window("tesmir-map");
  EXPECT_TRUE(tesmir_map::open_window(sh).ok());
  EXPECT_EQ(sh.calls(), (std::vector<std::string>{"unminimize tesmir-map", "show tesmir-map", "focus tesmir-map"}));
  sh.clear_calls();
  sh.steps_fail = true;
  EXPECT_TRUE(tesmir_map::open_window(sh).ok());
  EXPECT_EQ(sh.calls(), (std::vector<std::string>{"unminimize tesmir-map", "show tesmir-map", "focus tesmir-map"}));
  EXPECT_TRUE(sh.created().empty());
}

}  // namespace
