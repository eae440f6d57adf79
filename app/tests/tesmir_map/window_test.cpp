// The map window on a shell that records what it is asked: an existing window comes forward, a new one gets the
// label, page, title and sizes of the map window, and a failed creation gives its error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "tesmir_map/tesmir_map.h"

namespace {

class RecordingShell : public shell::Shell {
 public:
  std::vector<std::string> calls;
  std::vector<shell::WindowOptions> created;
  bool has_window = false;
  bool steps_fail = false;
  bool create_fails = false;

  base::Status step(const char* what) {
    calls.push_back(what);
    if (steps_fail) return base::Error("gone");
    return {};
  }
  bool emit_all(std::string_view, const json::Value&) override { return true; }
  bool emit_to(std::string_view, std::string_view, const json::Value&) override { return true; }
  capture::WindowView window(std::string_view) override { return {}; }
  void set_invoke_handler(shell::InvokeHandler) override {}
  void set_close_handler(std::function<void(const std::string&)>) override {}
  void register_scheme(std::string, shell::SchemeHandler) override {}
  base::Status create_window(const shell::WindowOptions& o) override {
    calls.push_back("create");
    created.push_back(o);
    if (create_fails) return base::Error("window creation failed", "no display");
    return {};
  }
  bool exists(std::string_view label) override { return has_window && label == "tesmir-map"; }
  std::vector<std::string> labels() override { return {}; }
  base::Status destroy(std::string_view) override { return step("destroy"); }
  base::Status set_title(std::string_view, std::string_view) override { return step("title"); }
  base::Status show(std::string_view) override { return step("show"); }
  base::Status hide(std::string_view) override { return step("hide"); }
  base::Status place(std::string_view, int, int, int, int) override { return step("place"); }
  base::Status focus(std::string_view) override { return step("focus"); }
  base::Status unminimize(std::string_view) override { return step("unminimize"); }
  base::Status set_fullscreen(std::string_view, bool) override { return step("fullscreen"); }
  base::Result<bool> is_fullscreen(std::string_view) override { return false; }
  base::Result<bool> is_focused(std::string_view) override { return false; }
  base::Status set_capture_excluded(std::string_view, bool) override { return step("exclude"); }
  base::Result<std::uint64_t> native_window(std::string_view) override { return std::uint64_t{0}; }
  void post(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  int run() override { return 0; }
};

TEST(MapWindow, ANewWindowHasTheMapsLabelPageTitleAndSizes) {
  RecordingShell sh;
  ASSERT_TRUE(tesmir_map::open_window(sh).ok());
  ASSERT_EQ(sh.created.size(), 1u);
  const shell::WindowOptions& o = sh.created[0];
  EXPECT_EQ(o.label, "tesmir-map");
  EXPECT_EQ(o.page, "tsmap://localhost/index.html");
  EXPECT_EQ(o.title, "Tesmir - نقشهٔ بازیها");
  EXPECT_EQ(o.width, 1200);
  EXPECT_EQ(o.height, 820);
  EXPECT_EQ(o.min_width, 600);
  EXPECT_EQ(o.min_height, 480);
  EXPECT_FALSE(o.hidden);

  sh.create_fails = true;
  const base::Status st = tesmir_map::open_window(sh);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "window creation failed: no display");
}

TEST(MapWindow, AnExistingWindowComesForwardWhateverFails) {
  RecordingShell sh;
  sh.has_window = true;
  EXPECT_TRUE(tesmir_map::open_window(sh).ok());
  EXPECT_EQ(sh.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
  sh.calls.clear();
  sh.steps_fail = true;
  EXPECT_TRUE(tesmir_map::open_window(sh).ok());
  EXPECT_EQ(sh.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
  EXPECT_TRUE(sh.created.empty());
}

}  // namespace
