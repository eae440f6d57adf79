// The update check and an open client window on a private X server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tesmir_ps5/client_install.h"
#include "xserver.h"

namespace fs = std::filesystem;

namespace {

// Runs while globals are initialised, before main, so the environment is registered before any
// test starts. The comma discards the call's result.
const bool kInstalled = (x11_test::install_environment(), true);

class ClientWindow : public x11_test::XTest {};

}  // namespace

// The same update runs twice. While a window with the client's title is open, the copy in the data
// folder stays; once it has closed, the copy goes, although another window is open. The title
// decides, not the mere presence of windows.
TEST_F(ClientWindow, OpenClientWindowKeepsTheDataFoldersClientBesideASideCopy) {
  std::string t = (fs::temp_directory_path() / "qv-ps5-window-XXXXXX").string();
  ASSERT_NE(::mkdtemp(t.data()), nullptr);
  const fs::path root(t);
  const fs::path data = root / "data";
  const fs::path side = root / "side" / "rovend" / "rovend";
  for (const fs::path& p : {data / "rovend" / "rovend", side}) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  tesmir_ps5::Services s;  // the real window lookup; no server: a side copy never asks one
  s.side_client = [side] { return std::optional<fs::path>(side); };
  {
    auto window = x11_test::TestWindow::open({.title = std::string(tesmir_ps5::kClientWindowTitle)});
    ASSERT_NE(window, nullptr);
    tesmir_ps5::update_client(data, s);
    EXPECT_TRUE(fs::exists(data / "rovend" / "rovend")) << "kept while the client's window is open";
  }
  auto other = x11_test::TestWindow::open({.title = "some other window"});
  ASSERT_NE(other, nullptr);
  tesmir_ps5::update_client(data, s);
  EXPECT_FALSE(fs::exists(data / "rovend"));
  fs::remove_all(root);
}
