// The shell of a start in safe mode: its pages run with hardware acceleration off and keep their web data in the
// folder they were given.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "json/value.h"
#include "shell/dispatcher.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;

// The test gives the shell a page and a script from memory and a data folder that does not exist
// yet. The script writes a key to localStorage, reads it back and sends it with invoke, which goes
// through the dispatcher to the one command in the table. That command keeps the value and asks
// for exit code 0, while a timer thread asks for 1 if no report comes.
class SafeMode : public x11_test::XTest {};

TEST_F(SafeMode, PagesRunWithTheirWebDataInTheGivenFolder) {
  setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
  // The process id keeps parallel runs apart. Removing the parent first means the directory check
  // at the end cannot pass on leftovers.
  const fs::path data = fs::temp_directory_path() / ("qv-safe-web-" + std::to_string(::getpid())) / "EBWebView-safe";
  fs::remove_all(data.parent_path());
  const std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"t.js\"></script></head><body></body></html>";
  const std::string script =
      "localStorage.setItem('safe', 'yes'); invoke('report_results', {results: localStorage.getItem('safe')});";
  auto sh = shell::make_webkit_shell(
      [&](std::string_view path) -> std::optional<shell::PageFile> {
        if (path == "/t.html") return shell::PageFile{page, "text/html; charset=utf-8", ""};
        if (path == "/t.js") return shell::PageFile{script, "text/javascript", ""};
        return std::nullopt;
      },
      {true, data});
  ASSERT_NE(sh, nullptr);
  std::string got;
  std::atomic<bool> stopped{false};
  shell::Runtime runtime(1, 1);
  std::vector<shell::Command> table;
  table.push_back({"report_results", shell::Kind::Sync, [&](shell::Call& c) {
                     auto v = c.arg<json::Value>("results");
                     if (!v) return;
                     c.reply_null();
                     got = v->is_string() ? v->str() : "";
                     // Set before exit, so that the timer does not ask for code 1 as well.
                     stopped = true;
                     sh->exit(0);
                   }});
  shell::Dispatcher d(std::move(table), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& m) { return d.handle(m); });
  ASSERT_TRUE(sh->create_window({.label = "main", .page = "t.html", .title = "t"}));
  std::thread timer([&] {
    // 3000 naps of 10 ms give the page about 30 seconds.
    for (int i = 0; i < 3000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!stopped) sh->exit(1);
  });
  EXPECT_EQ(sh->run(), 0);
  // If run() ended without a report, this spares the join the rest of the wait.
  stopped = true;
  timer.join();
  EXPECT_EQ(got, "yes");
  EXPECT_TRUE(fs::is_directory(data)) << data;
}

}  // namespace
