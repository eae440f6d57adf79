// The update commands through the real command table and dispatcher, over an updater with loopback addresses and a
// restart that only records: the window rule, the status and progress replies, the forgotten installers, automatic
// updates switched on, the check's replies and events, and the install commands' choices and errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/update_commands.h"
#include "app_records/prefs.h"
#include "capture/state.h"
#include "support/ed25519.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "test_calls.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScriptedServer;

class Events : public capture::EventSink {
 public:
  void emit(std::string name, json::Value payload) override {
    std::lock_guard lock(m);
    sent.push_back(name + " " + json::to_text(payload));
  }
  std::vector<std::string> all() {
    std::lock_guard lock(m);
    return sent;
  }
  std::mutex m;
  std::vector<std::string> sent;
};

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class UpdateCommands : public ::testing::Test {
 protected:
  UpdateCommands() {
    updater::Settings s;
    s.key = key.public_key();
    s.manifest_origin = manifest.origin();
    s.service_base = [this] { return manifest.origin(); };
    s.page = "https://dl.example.test/app/";
    updater::Ports p;
    p.program_path = [this]() -> base::Result<fs::path> { return program; };
    state.updater = std::make_shared<updater::Updater>(s, p);
    write(program, "old");
  }
  std::string sign(const std::string& version, const std::string& file) {
    return key.sign(updater::signed_message("tesmir-pc-linux-x64", version,
                                            std::vector<std::uint8_t>(file.begin(), file.end())));
  }
  void store(const std::string& version, const std::string& file) {
    const fs::path p = updater::installer_path(data, version);
    write(p, file);
    write(updater::signature_path(p), sign(version, file));
  }
  updater::UpdateInfo found(const std::string& version, const std::string& file) {
    updater::UpdateInfo u;
    u.version = version;
    u.url = files.origin() + "/f";
    u.sig = sign(version, file);
    u.page = "https://dl.example.test/app/";
    return u;
  }
  app::test::Reply call(std::string_view name, std::string_view args = "{}", std::string_view label = "main") {
    if (!d) {
      app::Bindings b;
      app::TaskBindings t;
      app::UpdatePorts ports{data, events,
                             [this](const fs::path& p, const std::function<void()>& started) -> base::Status {
                               {
                                 std::lock_guard lock(m);
                                 restarts.push_back(p.string());
                               }
                               if (started) started();
                               std::lock_guard lock(m);
                               exits++;  // where the shell would be asked to end
                               return {};
                             }};
      app::bind_update_commands(b, t, state, ports);
      d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), std::move(t)), runtime);
    }
    return app::test::call(*d, name, args, label);
  }

  fs::path dir = test_support::fresh_dir(fs::temp_directory_path() /
                                         ("update_commands_" +
                                          std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                          "_" + std::to_string(::getpid())));
  fs::path data = dir / "data";
  fs::path program = dir / "quorvel";
  test_support::KeyPair key;
  ScriptedServer manifest, files;
  app::AppState state;
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::mutex m;
  std::vector<std::string> restarts;
  int exits = 0;
  shell::Runtime runtime{2, 2};
  std::unique_ptr<shell::Dispatcher> d;
};

TEST_F(UpdateCommands, EveryCommandButUpdateStatusRefusesOtherWindows) {
  for (const char* name : {"tesmir_update_status", "tesmir_update_progress", "tesmir_update_forget",
                           "tesmir_update_check", "tesmir_update_install", "install_update"}) {
    const auto r = call(name, "{}", "overlay-1");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.text, "not allowed in this window") << name;
  }
  EXPECT_EQ(call("tesmir_set_auto", R"({"on":true})", "overlay-1").text, "not allowed in this window");
  EXPECT_EQ(manifest.request_count(), 0u);
  const auto r = call("update_status", "{}", "overlay-1");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "null");
  state.update->set(found("0.3.0", "x"));
  EXPECT_EQ(call("update_status", "{}", "overlay-1").text,
            R"({"version":"0.3.0","notes":"","page":"https://dl.example.test/app/","app_bundle":false})");
}

TEST_F(UpdateCommands, StatusProgressAndForget) {
  EXPECT_EQ(call("tesmir_update_status").text, R"({"auto":true,"ready":false,"version":""})");
  state.update->set(found("0.3.0", "x"));
  EXPECT_EQ(call("tesmir_update_status").text, R"({"auto":true,"ready":false,"version":"0.3.0"})");
  store("0.2.20", "new");
  EXPECT_EQ(call("tesmir_update_status").text, R"({"auto":true,"ready":true,"version":"0.2.20"})");
  EXPECT_EQ(call("tesmir_update_progress").text, R"({"busy":false,"got":0,"total":0,"version":""})");

  fs::create_directories(data / "update" / "sub");
  EXPECT_TRUE(call("tesmir_update_forget").ok);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(data / "update")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"sub"});
  EXPECT_EQ(state.update->get()->version, "0.3.0");
}

TEST_F(UpdateCommands, SetAutoDownloadsOnlyWhenSwitchedOnWithAFoundUpdate) {
  files.reply({.body = "new"});
  state.update->set(found("0.3.0", "new"));
  EXPECT_TRUE(call("tesmir_set_auto", R"({"on":false})").ok);
  EXPECT_FALSE(tesmir::load_prefs(data).auto_update);
  EXPECT_TRUE(call("tesmir_set_auto", R"({"on":true})").ok);
  EXPECT_TRUE(tesmir::load_prefs(data).auto_update);
  ASSERT_TRUE(files.wait_requests(1));
  // Up to 30 s: a loaded machine with a sanitizer runs the download seconds late.
  for (int i = 0; i < 3000 && events->all().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(events->all(), std::vector<std::string>{R"(tesmir-update {"ready":true,"version":"0.3.0"})"});
  EXPECT_EQ(files.request_count(), 1u);
  EXPECT_TRUE(fs::exists(updater::installer_path(data, "0.3.0")));
}

TEST_F(UpdateCommands, ABuildWithoutTheUpdateServiceSaysSoAndOffersNoAutomaticUpdates) {
  for (const std::string origin : {"", "https://tesmir.invalid"}) {
    SCOPED_TRACE(origin);
    updater::Settings s = state.updater->settings();
    s.manifest_origin = origin;
    state.updater = std::make_shared<updater::Updater>(s, updater::Ports{});
    d.reset();
    // Not the unreachable server's words, and the ticked box of a service the build has not.
    const auto r = call("tesmir_update_check");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, updater::kNoUpdateService);
    EXPECT_EQ(call("tesmir_update_status").text, R"({"auto":false,"ready":false,"service":false,"version":""})");
  }
  EXPECT_EQ(manifest.request_count(), 0u);
}

TEST_F(UpdateCommands, CheckReplies) {
  // No answer: the service text, even with an installer stored.
  store("0.2.20", "new");
  manifest.reply({.no_answer = true});
  auto r = call("tesmir_update_check");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, updater::kNoServiceText);
  // 404 with a stored installer: ready, and the event.
  manifest.reply({.status = 404});
  r = call("tesmir_update_check");
  EXPECT_EQ(r.text, R"({"ready":true,"version":"0.2.20"})");
  EXPECT_EQ(events->all(), std::vector<std::string>{R"(tesmir-update {"ready":true,"version":"0.2.20"})"});
  // Nothing stored: the running version is the latest (an installer of the running version is ignored).
  fs::remove_all(data / "update");
  store("0.2.16", "same");
  EXPECT_EQ(call("tesmir_update_check").text, R"({"latest":true,"version":"0.2.16"})");
  // A newer version whose download fails: the page's text; the update stays found.
  manifest.reply({.body = R"({"version":"v0.2.17","url":")" + files.origin() + R"(/f","sig":")" + sign("v0.2.17", "new") + R"("})"});
  files.reply({.status = 500});
  r = call("tesmir_update_check");
  EXPECT_EQ(r.text, "دانلود نسخهٔ تازه انجام نشد (یا امضای تسمیر را نداشت)؛ دوباره بزنید یا فایل نصب را از dl.example.test/app بگیرید.");
  EXPECT_EQ(state.update->get()->version, "v0.2.17");
  // Served: ready; a second check downloads nothing more.
  files.reply({.body = "new"});
  EXPECT_EQ(call("tesmir_update_check").text, R"({"ready":true,"version":"v0.2.17"})");
  EXPECT_EQ(call("tesmir_update_check").text, R"({"ready":true,"version":"v0.2.17"})");
  EXPECT_EQ(files.request_count(), 2u);
}

TEST_F(UpdateCommands, InstallCommands) {
  EXPECT_EQ(call("tesmir_update_install").text, "no update");
  EXPECT_EQ(call("install_update").text, "no update available");
  EXPECT_TRUE(restarts.empty());

  // A stored 0.2.20 wins over a found 0.3.0, is installed, deleted and the program restarted.
  store("0.2.20", "stored program");
  files.reply({.body = "found program"});
  state.update->set(found("0.3.0", "found program"));
  // The success is answered once the new program started and before this one is asked to end: a call left
  // unanswered while the program goes down would read as a failed install on the page.
  call("tesmir_update_status");  // makes the dispatcher
  struct Answer {
    bool ok = false;
    std::string text;
    std::size_t restarts = 0;
    int exits = -1;
  };
  auto answers = std::make_shared<std::vector<Answer>>();
  shell::InvokeMessage msg;
  msg.name = "tesmir_update_install";
  msg.payload = json::Value::object();
  msg.label = "main";
  msg.responder = shell::Responder([this, answers](bool ok, std::string text) {
    std::lock_guard lock(m);
    answers->push_back({ok, std::move(text), restarts.size(), exits});
  });
  ASSERT_TRUE(d->handle(msg));
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(m);
      if (exits > 0 && !answers->empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lock(m);
    EXPECT_EQ(restarts, std::vector<std::string>{program.string()});
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_TRUE(answers->front().ok) << answers->front().text;
    EXPECT_EQ(answers->front().text, "null");
    EXPECT_EQ(answers->front().restarts, 1u) << "answered after the new program started";
    EXPECT_EQ(answers->front().exits, 0) << "answered before the exit";
  }
  std::ifstream in(program);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "stored program");
  EXPECT_FALSE(fs::exists(updater::installer_path(data, "0.2.20")));
  EXPECT_EQ(files.request_count(), 0u);

  // install_update always downloads; a failure replies the chain and restarts nothing.
  files.reply({.status = 404});
  auto r = call("install_update");
  EXPECT_EQ(r.text, "download: HTTP status 404 Not Found");
  EXPECT_EQ(restarts.size(), 1u);
}

}  // namespace
