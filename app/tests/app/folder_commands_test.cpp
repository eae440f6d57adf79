// The folder and LAN page commands through the dispatcher, with an xdg-open stub on PATH that records its arguments.
#include <gtest/gtest.h>
#include "support/ports.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_state.h"
#include "app/lan_wiring.h"
#include "json/reader.h"
#include "shell/dispatcher.h"

namespace {

namespace fs = std::filesystem;

struct Reply {
  bool ok = false;
  std::string text;
};

Reply call(shell::Dispatcher& d, const char* name, const char* label = "main") {
  Reply r;
  shell::InvokeMessage m;
  m.name = name;
  m.payload = json::Value::object();
  m.label = label;
  m.responder = shell::Responder([&](bool ok, std::string text) {
    r.ok = ok;
    r.text = std::move(text);
  });
  EXPECT_TRUE(d.handle(m));
  return r;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stub appends each call's arguments as one line to `log`.
class FolderCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qv-folder-cmds-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    log_ = root_ / "opened.txt";
    std::ofstream(root_ / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << log_.string()
                                               << "'\necho >> '" << log_.string() << "'\n";
    fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
    old_path_ = getenv("PATH");
    setenv("PATH", ((root_ / "bin").string() + ":" + old_path_).c_str(), 1);
    setenv("XDG_PICTURES_DIR", (root_ / "Pictures").string().c_str(), 1);
    state_.config = std::make_shared<capture::SharedSettings>(config::Config{});
    state_.frame_saver = std::make_shared<debug_frames::FrameSaverState>();
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("XDG_PICTURES_DIR");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // stubs still writing
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The stub's lines once `n` calls arrived.
  std::string opened(std::size_t n) {
    for (int i = 0; i < 400; ++i) {
      const std::string s = slurp(log_);
      if (static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) >= n) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return slurp(log_);
  }
  fs::path root_, log_;
  std::string old_path_;
  app::AppState state_;
  shell::Runtime runtime_{1, 1};
};

TEST_F(FolderCommands, EachFolderIsMadeOpenedAndRepliedTheFrameSaversOwnFolderFirst) {
  shell::Dispatcher d(app::commands(state_, nullptr), runtime_);
  const fs::path pics = root_ / "Pictures" / "Tesmir";
  struct Case {
    const char* command;
    fs::path folder;
  } cases[] = {
      {"open_frames_folder", pics / "debug-frames"},
      {"open_previews_folder", pics / "previews"},
      {"open_snapshots_folder", pics / "snapshots"},
  };
  std::string want;
  for (const auto& c : cases) {
    const Reply r = call(d, c.command);
    ASSERT_TRUE(r.ok) << c.command << r.text;
    EXPECT_EQ(json::parse(r.text)->str(), c.folder.string());
    EXPECT_TRUE(fs::is_directory(c.folder)) << c.command;
    want += c.folder.string() + "|\n";
    EXPECT_EQ(opened(std::count(want.begin(), want.end(), '\n')), want);
  }
  // The snapshots' folder as the Snapshot tab names it: replied, neither made nor opened.
  setenv("XDG_PICTURES_DIR", (root_ / "Pictures3").string().c_str(), 1);
  const Reply where = call(d, "snapshots_folder");
  ASSERT_TRUE(where.ok) << where.text;
  EXPECT_EQ(json::parse(where.text)->str(), (root_ / "Pictures3" / "Tesmir" / "snapshots").string());
  EXPECT_FALSE(fs::exists(root_ / "Pictures3"));
  // The Debug tab's folders, named the same way.
  const Reply debug = call(d, "debug_folders");
  ASSERT_TRUE(debug.ok) << debug.text;
  const auto folders = json::parse(debug.text);
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->find("frames")->str(), (root_ / "Pictures3" / "Tesmir" / "debug-frames").string());
  EXPECT_EQ(folders->find("previews")->str(), (root_ / "Pictures3" / "Tesmir" / "previews").string());
  EXPECT_FALSE(fs::exists(root_ / "Pictures3"));
  EXPECT_EQ(opened(std::count(want.begin(), want.end(), '\n')), want);
  setenv("XDG_PICTURES_DIR", (root_ / "Pictures").string().c_str(), 1);
  state_.frame_saver->folder.set(root_ / "run 1");
  EXPECT_EQ(json::parse(call(d, "open_frames_folder").text)->str(), (root_ / "run 1").string());

  // Not from another window; a folder that cannot be made replies the error's text.
  const Reply other = call(d, "open_snapshots_folder", "ov-subtitles");
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.text, "not allowed in this window");
  std::ofstream(root_ / "Pictures2");
  setenv("XDG_PICTURES_DIR", (root_ / "Pictures2").string().c_str(), 1);
  EXPECT_FALSE(call(d, "open_snapshots_folder").ok);
}

// The commands read the LAN page server the program's wiring starts: off, nothing to open; on, the address on the
// port it listens on, with its QR code, opened in the browser.
std::vector<lan_page::LocalAddress> test_adapters() { return {{"eth0", {192, 168, 1, 5}, 24}}; }

TEST_F(FolderCommands, TheLanPageOpensOnlyWhileItRunsAndItsStateIsReported) {
  state_.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  state_.lan_addresses.interfaces = &test_adapters;
  const std::uint16_t port = test_support::unused_port();
  state_.config->update([port](config::Config& c) { c.lan_port = port; });
  // The server thread never returns: it gets a state of its own that lives as long as the process (sharing the
  // settings and the server's record with the commands').
  auto* server_state = new app::AppState(state_);
  std::thread([server_state] { app::run_lan_server(*server_state, nullptr); }).detach();

  shell::Dispatcher d(app::commands(state_, nullptr), runtime_);
  const Reply off = call(d, "open_lan_page");
  EXPECT_FALSE(off.ok);
  EXPECT_EQ(off.text, "The page is not running");
  EXPECT_EQ(*json::parse(call(d, "lan_info").text),
            *json::parse(R"({"enabled":false,"running":false,"url":null,"qr":null,"error":null})"));

  state_.config->update([](config::Config& c) { c.lan_page = true; });
  auto running = [&] { return json::parse(call(d, "lan_info").text)->find("running")->get_bool(); };
  // Up to 30 s: a loaded machine with a sanitizer starts the server seconds late.
  for (int i = 0; i < 3000 && !running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto info = json::parse(call(d, "lan_info").text);
  ASSERT_TRUE(info->find("running")->get_bool()) << call(d, "lan_info").text;
  const std::string url = "http://192.168.1.5:" + std::to_string(port) + "/";
  EXPECT_EQ(info->find("url")->str(), url);
  EXPECT_EQ(info->find("qr")->str().rfind("<svg", 0), 0u);
  EXPECT_TRUE(info->find("enabled")->get_bool());
  const Reply on = call(d, "open_lan_page");
  EXPECT_TRUE(on.ok) << on.text;
  EXPECT_EQ(on.text, "null");
  EXPECT_EQ(opened(1), url + "|\n");

  // Switched off again: the server lets the port go and the page is not offered.
  state_.config->update([](config::Config& c) { c.lan_page = false; });
  for (int i = 0; i < 500 && state_.lan_server->running.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(call(d, "open_lan_page").ok);
}

}  // namespace
